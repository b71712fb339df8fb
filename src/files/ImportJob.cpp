#include "ImportJob.h"

#include "AppError.h"
#include "DbConnection.h"
#include "DbParameterBatch.h"
#include "DbRecordset.h"
#include "ImportTexts.h"

#include <QFileInfo>

namespace vantrel {

namespace {
constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kCommitEveryMs = 200;
constexpr size_t kMostRowsPerArray = 5000;

[[noreturn]] void accessError()
{
    throw AppError(AppError::FileAccessError, QStringLiteral("Path/File access error"));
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
        throw AppError(AppError::FileNotFound, QStringLiteral("File not found"));
    if (info.isDir() || !file_.open(QIODevice::ReadOnly))
        accessError();
}

bool DelimitedLineReader::fill()
{
    if (position_ < buffer_.size())
        return true;
    buffer_ = file_.read(kChunkBytes);
    position_ = 0;
    if (file_.error() != QFileDevice::NoError)
        accessError();
    if (first_) {
        first_ = false;
        if (buffer_.startsWith("\xEF\xBB\xBF"))
            position_ = 3;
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
        reader_.reset();
        utf8_ = utf8_ && validator_.valid();
        if (lineCount_ > 0)
            header_ = headerText(splitFields(decode(headerLine_), options_.delimiter));
        return false;
    }
    const QByteArray line = reader_->readLine();
    if (utf8_) {
        validator_.feed(line);
        utf8_ = validator_.valid();
    }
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
            pending_->rows.push_back(std::move(fields));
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

void ImportJob::flush()
{
    sinceCommit_.restart();
    if (!pending_ || pending_->rows.empty())
        return;
    try {
        connection_.BeginTrans();
        pending_->batch->execute(pending_->rows);
        connection_.CommitTrans();
    } catch (const DbError &) {
        try {
            connection_.RollbackTrans();
        } catch (const DbError &) {
        }
        runPendingOneByOne();
    }
    pending_->rows.clear();
    sinceCommit_.restart();
}

// After an array failed: the rows again one at a time, to find the line
// that fails and keep exactly the lines before it.
void ImportJob::runPendingOneByOne()
{
    std::vector<QStringList> rows = std::move(pending_->rows);
    pending_->rows.clear();
    DbParameterBatch &batch = *pending_->batch;
    connection_.BeginTrans();
    for (size_t i = 0; i < rows.size(); ++i) {
        try {
            batch.execute({rows[i]});
        } catch (const DbError &failure) {
            // Some databases end the whole transaction on a failed
            // statement: the rows before are run again and committed alone.
            try {
                connection_.RollbackTrans();
            } catch (const DbError &) {
            }
            connection_.BeginTrans();
            for (size_t j = 0; j < i; ++j)
                batch.execute({rows[j]});
            connection_.CommitTrans();
            throw failure;
        }
    }
    connection_.CommitTrans();
}

}  // namespace vantrel
