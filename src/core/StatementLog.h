#pragma once

// The daily statement log: one text file per day holding the distinct query
// texts run that day, and the reading back of such a file into statements.
// Plain functions, so the record format and the rule for "already logged"
// can be used and tested without a window.
//
// A record is written in one piece: CR LF, CR LF, the statement with its
// trailing space characters removed, CR LF. Line breaks inside a statement
// are written as CR LF. Files are UTF-8 and only ever grow.

#include "AppError.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace vantrel {

// The folder of the log files: "vantrel/log" in the per-user data folder.
QString statementLogFolder();

// "yyyymmdd.log" for the day, e.g. "20240131.log".
QString statementLogFileName(const QDate &day);

// The folder, a slash and the file name of the day.
QString statementLogPath(const QDate &day);

// The statement as it is stored: line breaks as CR LF, trailing space
// characters removed.
QString storedStatement(const QString &statement);

// The bytes of one record for the statement.
QByteArray statementLogRecord(const QString &statement);

// True when the log content holds a whole record of the statement (compared
// as stored: exact, case-sensitive, after removing trailing spaces). A record
// only counts from its start to its end: a shorter statement that merely
// begins an earlier record, or text inside a record, is not "already there".
bool statementLogHolds(const QString &content, const QString &statement);

// Appends the statement to the log file at path unless the file already holds
// it (a missing or unreadable file holds nothing); creates the folder and the
// file when missing. Returns true when the statement was not there before,
// whether or not the write then succeeded: writing failures are ignored.
bool appendToStatementLog(const QString &path, const QString &statement);

// The statements of a log file's content, for loading them back: the content
// split at every CR LF CR LF, pieces that hold nothing but space characters
// left out, the others kept unchanged (not trimmed).
QStringList statementLogPieces(const QString &content);

// The whole file as text (UTF-8). Raises AppError 53 "File not found" when it
// does not exist and 75 "Path/File access error" when it cannot be read.
QString readStatementFile(const QString &path);

} // namespace vantrel
