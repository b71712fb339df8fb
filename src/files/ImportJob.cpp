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
    if (position_ < buffer_.size())
        return true;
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
    }
    if (utf16_) {
        // Decoded piece by piece: a character cut by the chunk's end is
        // completed by the next one.
        buffer_ = QString((*utf16_)(QByteArrayView(bytes).sliced(start))).toUtf8();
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
    return position_ < buffer_.size();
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

QString ImportJob::createTableText() const { return createTableStatement(options_.tableName(), columnNames()); }

void ImportJob::createTable() { connection_.Execute(createTableText()); }

bool ImportJob::bindsValues() const
{
    // The Access and Oracle drivers take the quoted literals; their text
    // literals know no escape character, so doubling the quotes is enough.
    const QString type = options_.typeText.toUpper();
    return type != QLatin1String("ACCESS") && type != QLatin1String("ORACLE");
}

bool ImportJob::secondPassStep()
{
    if (!secondPassStarted_) {
        secondPassStarted_ = true;
        reader_ = std::make_unique<DelimitedLineReader>(path_);
        k_ = 0;
        sinceCommit_.start();
    }
    if (!reader_ || reader_->atEnd()) {
        reader_.reset();
        flush();
        return false;
    }
    const QString line = decode(reader_->readLine());
    ++lineNumber_;
    if (onlySpaces(line))
        return true;
    handleLine(line);
    return true;
}

void ImportJob::handleLine(const QString &line)
{
    const bool headerRow = k_ == 0 && options_.firstRowHeaders && options_.firstRowHeaders();
    if (headerRow)
        columnList_ = insertColumnList(columnNames());
    const QString table = options_.tableName();
    if (!headerRow) {
        if (bindsValues()) {
            QStringList fields = splitFields(line, options_.delimiter);
            const QString statement = insertStatement(table, columnList_, parameterMarkers(int(fields.size())));
            if (!pending_ || pending_->statement != statement) {
                // The lines before go in first, in file order.
                flush();
                pending_.reset();
                auto next = std::make_unique<Pending>();
                next->statement = statement;
                next->batch = std::make_unique<DbParameterBatch>(connection_, statement, int(fields.size()));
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
                flush();
                longest.assign(size_t(fields.size()), 0);
                for (qsizetype p = 0; p < fields.size(); ++p)
                    longest[size_t(p)] = fields.at(p).size();
            }
            pending_->longest = std::move(longest);
            pending_->rows.push_back(std::move(fields));
            pending_->lines.push_back(lineNumber_);
            if (sinceCommit_.elapsed() >= kCommitEveryMs || pending_->rows.size() >= kMostRowsPerArray)
                flush();
        } else {
            connection_.Execute(insertStatement(table, columnList_, literalValues(line, options_.delimiter,
                                                                                  options_.typeText)));
        }
    }
    if (k_ % 10 == 0 && onPercentage)
        onPercentage(QString::number(importPercentage(k_, lineCount_)) + QLatin1Char('%'));
    ++k_;
}

void ImportJob::finish()
{
    reader_.reset();
    flush();
}

namespace {

// The failure with what the user must check: the rows whose fate the
// database did not make known.
DbError withUnknownLines(const DbError &failure, long first, long last)
{
    const QString lines = first == last ? QStringLiteral("The row of line %1 may or may not have been stored.").arg(first)
                                        : QStringLiteral("The rows of lines %1 to %2 may or may not have been stored.")
                                              .arg(first)
                                              .arg(last);
    return DbError(failure.number(), failure.description() + QLatin1Char(' ') + lines);
}

} // namespace

void ImportJob::flush()
{
    sinceCommit_.restart();
    if (!pending_ || pending_->rows.empty())
        return;
    std::vector<QStringList> rows = std::move(pending_->rows);
    std::vector<long> lines = std::move(pending_->lines);
    pending_->rows.clear();
    pending_->lines.clear();
    pending_->longest.clear();
    DbParameterBatch &batch = *pending_->batch;

    // Every row goes to the database once. What the driver reports as done
    // is committed, whatever came after it: a table that cannot roll back
    // keeps its rows anyway, and a row is never sent again unless the
    // driver says it never ran.
    for (;;) {
        connection_.BeginTrans();
        BatchResult result;
        try {
            result = batch.execute(rows);
        } catch (const DbError &) {
            // Not sent: no row ran.
            try {
                connection_.RollbackTrans();
            } catch (const DbError &) {
            }
            throw;
        }
        const std::vector<RowOutcome> &outcome = result.rows;
        size_t firstNotDone = 0;
        while (firstNotDone < outcome.size() && outcome[firstNotDone] == RowOutcome::Done)
            ++firstNotDone;
        // The last row that ran or may have.
        size_t lastTouched = outcome.size();
        while (lastTouched > 0 && outcome[lastTouched - 1] == RowOutcome::NotRun)
            --lastTouched;
        try {
            connection_.CommitTrans();
        } catch (const DbError &failure) {
            // A commit that failed may still have taken effect.
            if (lastTouched == 0)
                throw;
            throw withUnknownLines(failure, lines.front(), lines[lastTouched - 1]);
        }
        if (firstNotDone == outcome.size())
            return;
        const DbError failure = result.failure.value_or(
            DbError(DbError::NotFound, QStringLiteral("The driver did not tell which rows of the statement it ran.")));
        const bool restNotRun = std::all_of(outcome.begin() + qsizetype(firstNotDone) + 1, outcome.end(),
                                            [](RowOutcome o) { return o == RowOutcome::NotRun; });
        if (restNotRun && outcome[firstNotDone] == RowOutcome::Failed)
            throw failure;
        if (restNotRun && outcome[firstNotDone] == RowOutcome::NotRun) {
            if (firstNotDone == 0)
                throw DbError(failure.number(), QStringLiteral("The driver ran none of the rows sent to it."));
            // The rows it did not get to are sent again.
            rows.erase(rows.begin(), rows.begin() + qsizetype(firstNotDone));
            lines.erase(lines.begin(), lines.begin() + qsizetype(firstNotDone));
            continue;
        }
        throw withUnknownLines(failure, lines[firstNotDone], lines[lastTouched - 1]);
    }
}

}  // namespace vantrel
