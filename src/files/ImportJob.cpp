#include "ImportJob.h"

#include "AppError.h"
#include "DbConnection.h"
#include "DbParameterBatch.h"
#include "DbRecordset.h"
#include "FileError.h"
#include "ImportTexts.h"

#include <QFileInfo>

#include <algorithm>

namespace vantrel {

namespace {
constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kCommitEveryMs = 200;
constexpr size_t kMostRowsPerArray = 5000;
// Every row of an array takes the width of the longest value of each
// column: one long field would otherwise make thousands of rows that wide.
constexpr size_t kMostArrayBytes = 16 * 1024 * 1024;


// The failure of one row, told with the file's line it came from.
DbError atLine(const DbError &failure, long line)
{
    return DbError(failure.number(), failure.description() + QStringLiteral(" (line %1)").arg(line),
                   failure.cancelled());
}

bool onlySpaces(const QString &line)
{
    for (const QChar c : line) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}
} // namespace

// ---- DelimitedLineReader ----

DelimitedLineReader::DelimitedLineReader(const QString &path) : file_(path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw fileError(AppError::FileNotFound, path);
    if (info.isDir())
        throw fileError(AppError::FileAccessError, path, QStringLiteral("Is a directory"));
    if (!file_.open(QIODevice::ReadOnly))
        throw fileError(AppError::FileAccessError, file_);
}

bool DelimitedLineReader::fill()
{
    while (position_ >= buffer_.size()) {
        QByteArray bytes = file_.read(kChunkBytes);
        if (file_.error() != QFileDevice::NoError)
            throw fileError(AppError::FileAccessError, file_);
        qsizetype start = 0;
        if (first_) {
            first_ = false;
            bom_ = textBom(bytes);
            start = bomSize(bom_);
            if (bom_ == TextBom::Utf16LE || bom_ == TextBom::Utf16BE)
                utf16_.emplace(bom_ == TextBom::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        } else if (bytes.isEmpty() && heldBack_.isEmpty()) {
            return false;
        }
        if (utf16_) {
            // Decoded piece by piece: a code unit cut by the chunk's end is
            // completed by the decoder, a character of two units (a high
            // surrogate the chunk ends with) by the next piece.
            QString text = heldBack_ + (*utf16_)(QByteArrayView(bytes).sliced(std::min(start, bytes.size())));
            heldBack_.clear();
            if (!bytes.isEmpty() && !text.isEmpty() && text.back().isHighSurrogate()) {
                heldBack_ = text.back();
                text.chop(1);
            }
            buffer_ = text.toUtf8();
            position_ = 0;
        } else {
            // The check sees the bytes as they are, line ends and all.
            validator_.feed(bytes);
            buffer_ = std::move(bytes);
            position_ = start;
        }
        if (skipLineFeed_ && position_ < buffer_.size()) {
            skipLineFeed_ = false;
            if (buffer_.at(position_) == '\n')
                ++position_;
        }
    }
    return true;
}

bool DelimitedLineReader::atEnd() { return !fill(); }

QByteArray DelimitedLineReader::readLine()
{
    QByteArray line;
    while (fill()) {
        const char *data = buffer_.constData();
        qsizetype end = position_;
        while (end < buffer_.size() && data[end] != '\r' && data[end] != '\n')
            ++end;
        line.append(data + position_, end - position_);
        if (end == buffer_.size()) {
            position_ = end;
            continue;
        }
        const char terminator = data[end];
        position_ = end + 1;
        if (terminator == '\r') {
            if (position_ < buffer_.size()) {
                if (data[position_] == '\n')
                    ++position_;
            } else {
                skipLineFeed_ = true;
            }
        }
        return line;
    }
    return line;
}

// ---- ImportJob ----

struct ImportJob::Pending {
    QString statement;
    std::unique_ptr<DbParameterBatch> batch;
    std::vector<QStringList> rows;
    std::vector<long> lines; // the file's line number of each row
    std::vector<qsizetype> longest; // of each parameter, in the rows held
    bool rollsBack = true; // the table undoes rows a rollback takes back
};

ImportJob::ImportJob(DbConnection &connection, QString path, ImportOptions options)
    : connection_(connection), path_(std::move(path)), options_(std::move(options))
{
    if (options_.delimiter.isEmpty())
        options_.delimiter = QStringLiteral("\t");
}

ImportJob::~ImportJob() = default;

QString ImportJob::decode(const QByteArray &bytes) const
{
    return utf8_ ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
}

bool ImportJob::firstPassStep()
{
    if (!reader_)
        reader_ = std::make_unique<DelimitedLineReader>(path_);
    if (reader_->atEnd()) {
        utf8_ = reader_->isUtf8();
        reader_.reset();
        if (lineCount_ > 0)
            header_ = headerText(splitFields(decode(headerLine_), options_.delimiter));
        return false;
    }
    const QByteArray line = reader_->readLine();
    if (lineCount_ == 0) {
        // The column names come from the first line; there are none to take.
        if (line.isEmpty())
            throw AppError(9, QStringLiteral("Subscript out of range"));
        headerLine_ = line;
    }
    ++lineCount_;
    return true;
}

QStringList ImportJob::columnNames() const { return headerNames(header_); }

QString ImportJob::createTableText() const
{
    return createTableStatement(options_.tableName(), columnNames(), importDialectOf(options_.typeText));
}

Task<> ImportJob::createTable()
{
    auto created = co_await connection_.Execute(createTableText());
    (void)created;
}

bool ImportJob::bindsValues() const
{
    // The Access and Oracle drivers take the quoted literals; their text
    // literals know no escape character, so doubling the quotes is enough.
    const QString type = options_.typeText.toUpper();
    return type != QLatin1String("ACCESS") && type != QLatin1String("ORACLE");
}

Task<bool> ImportJob::secondPassStep()
{
    if (!secondPassStarted_) {
        secondPassStarted_ = true;
        reader_ = std::make_unique<DelimitedLineReader>(path_);
        k_ = 0;
        sinceCommit_.start();
    }
    if (!reader_ || reader_->atEnd()) {
        reader_.reset();
        co_await flush();
        co_return false;
    }
    QString line = decode(reader_->readLine());
    ++lineNumber_;
    if (onlySpaces(line))
        co_return true;
    co_await handleLine(std::move(line));
    co_return true;
}

Task<> ImportJob::handleLine(QString line)
{
    const bool headerRow = k_ == 0 && options_.firstRowHeaders && options_.firstRowHeaders();
    if (headerRow)
        columnList_ = insertColumnList(columnNames(), importDialectOf(options_.typeText));
    const QString table = options_.tableName();
    if (!headerRow) {
        if (bindsValues()) {
            QStringList fields = splitFields(line, options_.delimiter);
            const QString statement = insertStatement(table, columnList_, parameterMarkers(int(fields.size())));
            if (!pending_ || pending_->statement != statement) {
                // The lines before go in first, in file order.
                co_await flush();
                pending_.reset();
                auto next = std::make_unique<Pending>();
                next->statement = statement;
                next->rollsBack = co_await tableRollsBack(table);
                std::optional<DbError> refused;
                try {
                    next->batch = std::make_unique<DbParameterBatch>(connection_, statement, int(fields.size()));
                    co_await next->batch->prepare();
                } catch (const DbError &error) {
                    refused = error;
                }
                if (refused)
                    throw atLine(*refused, lineNumber_);
                pending_ = std::move(next);
            }
            std::vector<qsizetype> longest = pending_->longest;
            longest.resize(size_t(fields.size()), 0);
            for (qsizetype p = 0; p < fields.size(); ++p)
                longest[size_t(p)] = std::max(longest[size_t(p)], fields.at(p).size());
            if (!pending_->rows.empty() &&
                DbParameterBatch::arrayBytes(longest, pending_->rows.size() + 1) > kMostArrayBytes) {
                // The rows held go first; this one starts the next array,
                // alone when it is that large by itself.
                co_await flush();
                longest.assign(size_t(fields.size()), 0);
                for (qsizetype p = 0; p < fields.size(); ++p)
                    longest[size_t(p)] = fields.at(p).size();
            }
            pending_->longest = std::move(longest);
            pending_->rows.push_back(std::move(fields));
            pending_->lines.push_back(lineNumber_);
            if (sinceCommit_.elapsed() >= kCommitEveryMs || pending_->rows.size() >= kMostRowsPerArray)
                co_await flush();
        } else {
            const QString insert =
                insertStatement(table, columnList_, literalValues(line, options_.delimiter, options_.typeText));
            auto inserted = co_await connection_.Execute(insert);
            (void)inserted;
        }
    }
    if (k_ % 10 == 0 && onPercentage)
        onPercentage(QString::number(importPercentage(k_, lineCount_)) + QLatin1Char('%'));
    ++k_;
}

Task<> ImportJob::finish()
{
    reader_.reset();
    co_await flush();
}

namespace {

// The failure with what the user must check: the rows whose fate no one can
// know (a commit whose answer was lost, a call given up on).
DbError withUnknownLines(const DbError &failure, long first, long last)
{
    const QString lines = first == last ? QStringLiteral("The row of line %1 may or may not have been stored.").arg(first)
                                        : QStringLiteral("The rows of lines %1 to %2 may or may not have been stored.")
                                              .arg(first)
                                              .arg(last);
    return DbError(failure.number(), failure.description() + QLatin1Char(' ') + lines, failure.cancelled());
}

size_t leadingDone(const std::vector<RowOutcome> &rows)
{
    size_t done = 0;
    while (done < rows.size() && rows[done] == RowOutcome::Done)
        ++done;
    return done;
}

bool allNotRun(const std::vector<RowOutcome> &rows, size_t from)
{
    return std::all_of(rows.begin() + qsizetype(from), rows.end(), [](RowOutcome o) { return o == RowOutcome::NotRun; });
}

// A text literal for the MariaDB server, whose literals take the backslash
// as an escape character.
QString mySqlLiteral(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString unquotedName(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('`')) && name.endsWith(QLatin1Char('`')))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("``"), QLatin1String("`"));
    return name;
}

} // namespace

Task<bool> ImportJob::tableRollsBack(QString table)
{
    // Only the MariaDB server mixes tables that roll back with tables that
    // keep every row the moment it is written; the others always roll back.
    if (options_.typeText.toUpper() != QLatin1String("MYSQL"))
        co_return true;
    const qsizetype dot = table.indexOf(QLatin1Char('.'));
    const QString schema = dot < 0 ? QStringLiteral("DATABASE()") : mySqlLiteral(unquotedName(table.left(dot)));
    const QString name = mySqlLiteral(unquotedName(dot < 0 ? table : table.mid(dot + 1)));
    const QString question =
        QStringLiteral("SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
                       "ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_NAME = %2")
            .arg(schema, name);
    try {
        auto answer = co_await connection_.Execute(question);
        co_return answer->State() == 1 && !answer->Eof() &&
            answer->text(0).compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
    } catch (const DbError &error) {
        if (error.cancelled() || error.number() == DbError::Timeout)
            throw;
    }
    co_return false; // not known: the rows go one at a time
}

Task<> ImportJob::rollBack()
{
    try {
        co_await connection_.RollbackTrans();
    } catch (const DbError &) {
        // The connection is closed next, and the close rolls back.
    }
}

Task<> ImportJob::flush()
{
    sinceCommit_.restart();
    if (!pending_ || pending_->rows.empty())
        co_return;
    std::vector<QStringList> rows = std::move(pending_->rows);
    std::vector<long> lines = std::move(pending_->lines);
    pending_->rows.clear();
    pending_->lines.clear();
    pending_->longest.clear();
    if (pending_->rollsBack)
        co_await storeRollingBack(rows, lines);
    else
        co_await storeOneByOne(rows, lines);
}

Task<> ImportJob::storeRollingBack(std::vector<QStringList> &rows, std::vector<long> &lines)
{
    DbParameterBatch &batch = *pending_->batch;
    // Every array runs in a transaction of its own. An array the driver
    // reports whole is committed. Any other is rolled back, which undoes
    // every row of it whatever the driver told, and the rows before the
    // failing one are sent again: up to a row the driver names as failed,
    // or, when it names none, half of them at a time, down to the one row
    // whose own statement fails. No row of a line after the failing one is
    // kept, and none is stored twice.
    std::optional<DbError> failingRow; // to raise once the rows before it are in
    size_t limit = rows.size();
    while (!rows.empty()) {
        const size_t n = std::min(limit, rows.size());
        std::vector<QStringList> piece(rows.begin(), rows.begin() + qsizetype(n));
        co_await connection_.BeginTrans();
        BatchResult result;
        std::exception_ptr notSent;
        try {
            Task<BatchResult> executing = batch.execute(std::move(piece));
            result = co_await std::move(executing);
        } catch (const DbError &) {
            notSent = std::current_exception();
        }
        if (notSent) {
            // Not sent, or interrupted: uncommitted, so none of it stays.
            co_await rollBack();
            std::rethrow_exception(notSent);
        }
        const size_t done = leadingDone(result.rows);
        const bool knownFailure = done < n && result.rows[done] == RowOutcome::Failed;
        if (done == n || (knownFailure && allNotRun(result.rows, done + 1)) ||
            (done > 0 && allNotRun(result.rows, done))) {
            // The driver says which rows ran and nothing ran after them.
            try {
                co_await connection_.CommitTrans();
            } catch (const DbError &failure) {
                if (done == 0)
                    throw;
                throw withUnknownLines(failure, lines.front(), lines[done - 1]);
            }
            if (knownFailure)
                throw atLine(*result.failure, lines[done]);
            rows.erase(rows.begin(), rows.begin() + qsizetype(done));
            lines.erase(lines.begin(), lines.begin() + qsizetype(done));
            continue;
        }
        co_await rollBack();
        if (knownFailure) {
            failingRow = atLine(*result.failure, lines[done]);
            rows.resize(done);
            lines.resize(done);
            limit = done;
            continue;
        }
        if (n == 1) {
            // One row that neither went in nor failed: the driver ran none.
            throw atLine(result.failure.value_or(
                             DbError(DbError::NotFound, QStringLiteral("The driver ran none of the rows sent to it."))),
                         lines.front());
        }
        limit = (n + 1) / 2;
    }
    if (failingRow)
        throw *failingRow;
}

Task<> ImportJob::storeOneByOne(std::vector<QStringList> &rows, std::vector<long> &lines)
{
    // A table that keeps every row the moment it is written cannot be made
    // to forget an array's rows, and the driver does not tell which of them
    // went in: there each row is a statement of its own, whose result is
    // the row's.
    DbParameterBatch &batch = *pending_->batch;
    co_await connection_.BeginTrans();
    for (size_t i = 0; i < rows.size(); ++i) {
        BatchResult result;
        std::optional<DbError> failed;
        try {
            Task<BatchResult> executing = batch.execute(std::vector<QStringList>{rows[i]});
            result = co_await std::move(executing);
        } catch (const DbError &failure) {
            failed = failure;
        }
        if (failed) {
            co_await rollBack();
            if (failed->cancelled() || failed->number() == DbError::Timeout)
                throw withUnknownLines(*failed, lines[i], lines[i]);
            throw *failed;
        }
        if (result.rows.front() != RowOutcome::Done) {
            co_await connection_.CommitTrans();
            throw atLine(result.failure.value_or(DbError(DbError::NotFound, QStringLiteral("The row was not stored."))),
                         lines[i]);
        }
    }
    co_await connection_.CommitTrans();
}

}  // namespace vantrel
