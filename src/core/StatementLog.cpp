/*
 * Builds, searches, appends and splits the text of the daily log. Writing and the search for
 * duplicates both go through storedStatement(), so a text is compared in exactly the form it would
 * be written. Appending reads the whole file first and writes only if no complete record matches.
 */
#include "StatementLog.h"

#include "AppError.h"
#include "FileError.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kRecordStart = QStringLiteral("\r\n\r\n");


// Only an LF without a CR before it is expanded, so text that already has CR LF passes unchanged;
// a lone CR is kept.
QString withCrLf(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.count(QLatin1Char('\n')));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r')))
            out += kCrLf;
        else
            out += c;
    }
    return out;
}

} // namespace

QString statementLogFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vantrel/log");
}

QString statementLogFileName(const QDate &day)
{
    return day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

QString statementLogPath(const QDate &day)
{
    return statementLogFolder() + QLatin1Char('/') + statementLogFileName(day);
}

QString storedStatement(const QString &statement)
{
    QString text = withCrLf(statement);
    qsizetype end = text.size();
    // Trimming stops at the first character that is not a space, so a final line break stays,
    // along with spaces before it.
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

QByteArray statementLogRecord(const QString &statement)
{
    return (kRecordStart + storedStatement(statement) + kCrLf).toUtf8();
}

bool statementLogHolds(const QString &content, const QString &statement)
{
    const QString record = kRecordStart + storedStatement(statement) + kCrLf;
    // The search resumes one character on, because a match inside a statement must not hide a real
    // record later. With "a", a blank line and "b" logged as one statement, looking for "b"
    // matches at 5, but the two characters before it are LF and "a", so it is rejected.
    for (qsizetype at = content.indexOf(record); at >= 0; at = content.indexOf(record, at + 1)) {
        // A record starts the file or follows the CR LF that ended the one
        // before, and ends the file or is followed by the next record.
        const bool startsRecord = at == 0 || QStringView(content).mid(at - 2, 2) == kCrLf;
        const qsizetype end = at + record.size();
        const bool endsRecord = end == content.size() || QStringView(content).mid(end).startsWith(kRecordStart);
        if (startsRecord && endsRecord)
            return true;
    }
    return false;
}

bool appendToStatementLog(const QString &path, const QString &statement)
{
    QString content;
    {
        // The inner scope closes this reading handle before the file is opened again for
        // appending.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            content = QString::fromUtf8(file.readAll());
    }
    // Checked before anything is created, so a repeated statement leaves folder and file
    // untouched.
    if (statementLogHolds(content, statement))
        return false;
    makePrivateFolder(QFileInfo(path).absolutePath());
    createPrivateFile(path);
    QFile file(path);
    if (file.open(QIODevice::Append)) {
        // One write, so a record is never split between two runs.
        file.write(statementLogRecord(statement));
        file.close();
    }
    return true;
}

QStringList statementLogPieces(const QString &content)
{
    QStringList statements;
    // Records "a" and "b" split into an empty piece, "a", and "b" with a CR LF on both sides: the
    // CR LF ending the first record is taken as part of the separator. A statement with a blank
    // line inside comes back as several pieces.
    for (const QString &piece : content.split(kRecordStart)) {
        bool blank = true;
        for (const QChar c : piece) {
            if (c != QLatin1Char(' ')) {
                blank = false;
                break;
            }
        }
        if (!blank)
            statements << piece;
    }
    return statements;
}

QString readStatementFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw fileError(AppError::FileNotFound, path);
    QFile file(path);
    // Tested before opening, so that a directory gets this message rather than the one from a
    // failed open.
    if (info.isDir())
        throw fileError(AppError::FileAccessError, path, QStringLiteral("Is a directory"));
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(AppError::FileAccessError, file);
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got and reports no failure itself, so a read broken off midway
    // shows only here.
    if (file.error() != QFileDevice::NoError)
        throw fileError(AppError::FileAccessError, file);
    return QString::fromUtf8(bytes);
}

} // namespace vantrel
