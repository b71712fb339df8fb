#pragma once

// The delimited import as a job: a first pass that counts the lines and
// takes the column names, the optional CREATE TABLE, and a second pass that
// inserts one row per non-empty line, in file order. The window drives it
// one line per step, yields between steps and decides when it is
// cancelled; the job never touches a widget.
//
// The rows go in through a statement prepared once with its values bound as
// parameters, so no byte of a field can change the statement. Consecutive
// lines are sent together as one parameter array inside a transaction that
// is committed at least every 200 ms and at every ending (end of file,
// cancel, failure): the rows of every line before the current one are
// committed whenever the job hands control back for good, each exactly
// once, and no row of a line after a failing one.

#include "Task.h"
#include "TextFileEncoding.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class DbConnection;
class DbParameterBatch;

// Reads a file line by line, never holding it whole: a line ends at CR, CR
// LF or LF, and the terminator is not part of it. A byte-order mark at the
// start says how the file is encoded: a UTF-16 file (either byte order)
// comes out as UTF-8 lines, a UTF-8 mark is skipped.
class DelimitedLineReader {
public:
    // Raises AppError 53 "File not found" or 75 "Path/File access error".
    explicit DelimitedLineReader(const QString &path);
    bool atEnd();
    // The next line's bytes; raises AppError 75 on a read failure.
    QByteArray readLine();
    // Whether the text read so far is UTF-8: the file says so by its mark,
    // or all of its bytes, line ends included, are valid UTF-8.
    bool isUtf8() const { return bom_ != TextBom::None || validator_.valid(); }

private:
    bool fill();

    QFile file_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    bool skipLineFeed_ = false;
    bool first_ = true;
    TextBom bom_ = TextBom::None;
    std::optional<QStringDecoder> utf16_;
    QString heldBack_; // the first half of a character the last piece cut
    Utf8Validator validator_;
};

struct ImportOptions {
    QString delimiter;                       // empty means tab
    QString typeText;                        // the profile's database type
    std::function<QString()> tableName;      // read for CREATE TABLE and every INSERT
    std::function<bool()> firstRowHeaders;   // read at the first row
    bool createTable = false;
};

class ImportJob {
public:
    ImportJob(DbConnection &connection, QString path, ImportOptions options);
    ~ImportJob();

    // First pass, one line per call; false once the file has ended. Raises
    // AppError for an empty first line or a read failure.
    bool firstPassStep();
    long lineCount() const { return lineCount_; }
    QStringList columnNames() const;

    // The CREATE TABLE statement, executed.
    QString createTableText() const;
    Task<> createTable();

    // Second pass, one line per call; false once the file has ended. Raises
    // the failure of the line (or of an earlier held-back line), after
    // committing the rows of every line before it.
    Task<bool> secondPassStep();
    // Commits every line handled so far; call at the end or on a cancel.
    Task<> finish();

    // Told the percentage text ("37%") at k = 0, 10, 20, ...
    std::function<void(const QString &)> onPercentage;

private:
    struct Pending;
    QString decode(const QByteArray &bytes) const;
    Task<> handleLine(QString line);
    Task<> flush();
    Task<> storeRollingBack(std::vector<QStringList> &rows, std::vector<long> &lines);
    Task<> storeOneByOne(std::vector<QStringList> &rows, std::vector<long> &lines);
    Task<> rollBack();
    Task<bool> tableRollsBack(QString table);
    bool bindsValues() const;

    DbConnection &connection_;
    QString path_;
    ImportOptions options_;
    std::unique_ptr<DelimitedLineReader> reader_;
    bool utf8_ = true; // decided by the first pass, for the whole file
    long lineCount_ = 0;
    QString header_;
    bool secondPassStarted_ = false;
    long k_ = 0;
    long lineNumber_ = 0; // of the line read last in the second pass
    QString columnList_;
    QByteArray headerLine_;
    std::unique_ptr<Pending> pending_;
    QElapsedTimer sinceCommit_;
};

}  // namespace vantrel
