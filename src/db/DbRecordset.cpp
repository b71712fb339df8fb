#include "DbRecordset.h"

#include "ConnectionCore.h"
#include "DbCommand.h"
#include "DbConnection.h"
#include "RowWriteBack.h"
#include "StatementSplitter.h"
#include "Job.h"

#include <chrono>

namespace vantrel {

struct RowReaderState {
    RowReaderState(odbc::Handle handle, SQLHDBC connection)
        : statement(std::move(handle)), reader(statement.get(), connection)
    {
    }
    odbc::Handle statement;
    RowReader reader;
};

// ---- fields ----

QString DbField::Name() const { return recordset_->fieldName(index_); }
QString DbField::Value() const { return recordset_->text(index_); }
bool DbField::isNull() const { return recordset_->isNull(index_); }

int DbFields::Count() const { return recordset_->fieldCount(); }

DbField DbFields::Item(int index) const
{
    if (index < 0 || index >= recordset_->fieldCount())
        throw DbError(DbError::NoSuchItem, QStringLiteral("Item cannot be found in the collection corresponding to the "
                                                  "requested name or ordinal."));
    return DbField(*recordset_, index);
}

DbField DbFields::Item(const QString &name) const
{
    const int index = recordset_->fieldIndex(name);
    return Item(index < 0 ? recordset_->fieldCount() : index);
}

// ---- row set ----

DbRecordset::DbRecordset() = default;
DbRecordset::~DbRecordset()
{
    Close();
    letGo(core_);
}

void DbRecordset::Open(const QString &source, DbConnection &connection, int, int)
{
    if (connection.State() != DbState::Open)
        throw DbError(DbError::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    openOn(connection.core(), source, CursorLocation == UseClient);
}

void DbRecordset::Open(const QString &source, const QString &connectionString, int, int)
{
    auto connection = std::make_unique<DbConnection>();
    connection->Open(connectionString);
    openOn(connection->core(), source, CursorLocation == UseClient);
    ownConnection_ = std::move(connection);
}

void DbRecordset::Open(DbCommand &command, int, int)
{
    if (!command.ActiveConnection || command.ActiveConnection->State() != DbState::Open)
        throw DbError(DbError::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    openOn(command.ActiveConnection->core(), command.CommandText, CursorLocation == UseClient);
}

void DbRecordset::openOn(std::shared_ptr<ConnectionCore> core, const QString &source, bool clientSide)
{
    Close();
    core_ = std::move(core);
    source_ = source;
    clientSide_ = clientSide;
    pending_ = core_->oneStatementPerCall     ? splitSqliteStatements(source)
               : core_->postgreSqlStatements ? splitPostgreSqlStatements(source)
                                             : QStringList{source};
    executeNextPending();
}

void DbRecordset::executeNextPending()
{
    QString text = pending_.takeFirst();
    reader_ = std::make_shared<RowReaderState>(core_->newStatement(), core_->connection.get());
    SQLHSTMT statement = reader_->statement.get();
    const bool utf8 = core_->utf8Texts;
    SQLRETURN rc = core_->runStatement(statement, [statement, text, utf8] {
        return odbc::check(odbc::execDirect(statement, text, utf8), SQL_HANDLE_STMT, statement, "SQLExecDirect");
    });
    if (rc == SQL_NO_DATA) {
        // A statement without rows and without count: nothing more to read.
        columns_.clear();
        open_ = false;
        eof_ = true;
        return;
    }
    loadResult();
}

void DbRecordset::loadResult()
{
    core_->run([this] { columns_ = reader_->reader.describe(); });
    open_ = !columns_.empty();
    eof_ = !open_;
    rows_.reset(int(columns_.size()));
    currentRowAt_ = SIZE_MAX;
    batchSize_ = batchIndex_ = 0;
    exhausted_ = !open_;
    firstBatch_ = true;
    position_ = 0;
    if (!open_)
        return;
    if (clientSide_) {
        readAllRows();
        return;
    }
    fillBatch();
    eof_ = batchSize_ == 0;
}

// Rows read ahead on the connection's thread while this thread uses the
// batch before.
struct DbRecordset::ReadAhead {
    RowBuffer rows;
    bool exhausted = false;
    DbExecutor::Ticket ticket;
};

void DbRecordset::startReadAhead()
{
    // A batch ends after a few thousand rows, a few MB or about 10 ms,
    // whichever comes first, so the window gets its turn while a slow result
    // arrives.
    using Clock = std::chrono::steady_clock;
    auto ahead = std::make_shared<ReadAhead>();
    ahead->rows = std::move(spare_);
    // The task owns what it reads with and into: a fetch given up on (a
    // server that stopped answering) ends later without this row set.
    std::weak_ptr<ReadAhead> weakAhead = ahead;
    std::shared_ptr<RowReaderState> state = reader_;
    auto columns = std::make_shared<const std::vector<ColumnInfo>>(columns_);
    ahead->ticket = core_->executor.post([weakAhead, state, columns] {
        const std::shared_ptr<ReadAhead> into = weakAhead.lock();
        if (!into)
            return;
        RowReader *reader = &state->reader;
        const auto start = Clock::now();
        RowBuffer &rows = into->rows;
        rows.clear();
        for (size_t count = 1; count <= kBatchRows; ++count) {
            if (!reader->fetch(rows, *columns)) {
                into->exhausted = true;
                break;
            }
            if (rows.byteCount() > kBatchBytes ||
                (count % 32 == 0 && Clock::now() - start > std::chrono::milliseconds(10)))
                break;
        }
    });
    readAhead_ = std::move(ahead);
}

void DbRecordset::fillBatch()
{
    batchSize_ = batchIndex_ = 0;
    if (!readAhead_) {
        if (exhausted_)
            return;
        startReadAhead();
    }
    const std::shared_ptr<ReadAhead> ahead = std::move(readAhead_);
    // The first rows are where a statement does its work; a cancel may reach
    // it there on every driver. A fetch that does not end after its cancel
    // is given up on like an execute.
    {
        // While the fetch is waited for, the task needs the rows it fills.
        std::shared_ptr<ReadAhead> held = ahead;
        core_->awaitStatement(reader_->statement.get(), ahead->ticket, core_->cancelsDuringFetch || firstBatch_,
                              true);
    }
    firstBatch_ = false;
    spare_ = std::move(batch_);
    batch_ = std::move(ahead->rows);
    batchSize_ = batch_.rowCount();
    exhausted_ = ahead->exhausted;
    if (!exhausted_)
        startReadAhead();
}

void DbRecordset::readAllRows()
{
    while (!exhausted_) {
        fillBatch();
        for (size_t i = 0; i < batchSize_; ++i)
            rows_.append(batch_.row(i));
        rows_.throwSpillFailure();
    }
    batch_ = {};
    spare_ = {};
    batchSize_ = 0;
    core_->run([this] { resolveBaseColumns(reader_->statement.get(), columns_); });
    position_ = 0;
    eof_ = rows_.empty();
}

RowView DbRecordset::current() const
{
    if (eof_ || !open_)
        throw DbError(DbError::NoCurrentRow, QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                                  "deleted. Requested operation requires a current record."));
    if (!clientSide_)
        return batch_.row(batchIndex_);
    if (currentRowAt_ != position_) {
        rows_.read(position_, currentRow_);
        currentRowAt_ = position_;
    }
    return currentRow_.row(0);
}

bool DbRecordset::Eof() const { return eof_; }

void DbRecordset::MoveNext()
{
    if (!open_ || eof_)
        throw DbError(DbError::NoCurrentRow, QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                                  "deleted. Requested operation requires a current record."));
    if (clientSide_) {
        ++position_;
        eof_ = position_ >= rows_.size();
        return;
    }
    if (++batchIndex_ < batchSize_)
        return;
    eof_ = true; // until the next rows are there: a failed read leaves no current row
    fillBatch();
    eof_ = batchSize_ == 0;
}

void DbRecordset::MoveFirst()
{
    if (!open_)
        throw DbError(DbError::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    if (!clientSide_) {
        throw DbError(DbError::NoBackwardFetch, QStringLiteral("Rowset does not support fetching backward."));
    }
    position_ = 0;
    eof_ = rows_.empty();
}

std::unique_ptr<DbRecordset> DbRecordset::NextRecordset()
{
    auto next = std::make_unique<DbRecordset>();
    if (!reader_)
        return next;
    SQLHSTMT statement = reader_->statement.get();
    SQLRETURN rc = SQL_ERROR;
    core_->run([&] { rc = odbc::moreResults(statement); });
    if (rc == SQL_NO_DATA && pending_.isEmpty()) {
        Close();
        return next;
    }
    odbc::check(rc, SQL_HANDLE_STMT, statement, "SQLMoreResults");
    next->core_ = core_;
    next->source_ = source_;
    next->clientSide_ = clientSide_;
    next->pending_ = std::move(pending_);
    next->ownConnection_ = std::move(ownConnection_);
    if (rc == SQL_NO_DATA) {
        next->executeNextPending();
    } else {
        next->reader_ = std::move(reader_);
        next->loadResult();
    }
    Close();
    return next;
}

std::optional<DbError> DbRecordset::drainResults()
{
    std::optional<DbError> first;
    if (!reader_)
        return first;
    finishReadAhead();
    if (!clientSide_) {
        batchSize_ = batchIndex_ = 0;
        exhausted_ = eof_ = true;
    }
    const bool utf8 = core_->utf8Texts;
    odbc::Handle later; // a statement of the text sent after this one's
    SQLHSTMT statement = reader_->statement.get();
    int failuresInARow = 0;
    try {
        for (;;) {
            SQLRETURN rc = SQL_NO_DATA;
            try {
                rc = core_->runStatement(statement, [statement] {
                    return odbc::check(odbc::moreResults(statement), SQL_HANDLE_STMT, statement, "SQLMoreResults");
                });
                failuresInARow = 0;
            } catch (const DbError &error) {
                if (error.cancelled() || error.number() == DbError::Timeout || core_->abandoned)
                    throw;
                if (!first)
                    first = error;
                // A server that goes on after a failed statement offers the
                // next results; a driver that only repeats its failure is left.
                if (++failuresInARow < 1000)
                    continue;
            }
            if (rc != SQL_NO_DATA)
                continue;
            // Statements sent one at a time stop at the first failure, as a
            // server stops a text of several statements.
            if (pending_.isEmpty() || first)
                break;
            const QString text = pending_.takeFirst();
            releaseStatement(std::move(later));
            later = core_->newStatement();
            statement = later.get();
            try {
                core_->runStatement(statement, [statement, text, utf8] {
                    return odbc::check(odbc::execDirect(statement, text, utf8), SQL_HANDLE_STMT, statement,
                                       "SQLExecDirect");
                });
            } catch (const DbError &error) {
                if (error.cancelled())
                    throw;
                first = error;
                break;
            }
        }
    } catch (const DbError &error) {
        // Cancelled: the user stopped the run. A time-out or a connection
        // given up on ends the text too, and says so.
        if (!error.cancelled() && !first)
            first = error;
    }
    pending_.clear();
    releaseStatement(std::move(later));
    return first;
}

long DbRecordset::RecordCount() const { return clientSide_ && open_ ? long(rows_.size()) : -1; }

int DbRecordset::State() const { return open_ ? DbState::Open : DbState::Closed; }

void DbRecordset::finishReadAhead()
{
    if (!readAhead_)
        return;
    // What it reads is not wanted: it ends by itself within a batch, or is
    // cancelled and given up on when the job was asked to stop.
    const std::shared_ptr<ReadAhead> ahead = std::move(readAhead_);
    if (core_->abandoned || !reader_)
        return;
    try {
        core_->awaitStatement(reader_->statement.get(), ahead->ticket, Job::current() && Job::current()->cancelRequested(),
                              true);
    } catch (const DbError &) {
    }
}

void DbRecordset::releaseStatement(odbc::Handle statement)
{
    if (!statement)
        return;
    if (core_->abandoned) {
        auto held = std::make_shared<odbc::Handle>(std::move(statement));
        core_->executor.post([held] { held->reset(); });
        return;
    }
    core_->run([&statement] { statement.reset(); });
}

void DbRecordset::Close()
{
    finishReadAhead();
    if (reader_) {
        if (core_->abandoned) {
            // The connection's thread may still be blocked in a call on this
            // statement: it is freed there once that call has ended.
            // The core outlives the job: closing it queues behind the job.
            std::shared_ptr<RowReaderState> reader(std::move(reader_));
            ConnectionCore *core = core_.get();
            core_->executor.post([reader, core]() mutable {
                core->awaitCancels();
                reader.reset();
            });
        } else {
            core_->run([this] {
                core_->awaitCancels();
                reader_.reset();
            });
        }
    }
    pending_.clear();
    ownConnection_.reset();
    columns_.clear();
    rows_.reset(0);
    currentRowAt_ = SIZE_MAX;
    open_ = false;
    eof_ = true;
}

int DbRecordset::fieldIndex(const QString &name) const
{
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void DbRecordset::updateValue(long row, int field, const std::optional<QString> &value)
{
    if (!clientSide_ || !open_ || row < 0 || row >= rowCount() || field < 0 || field >= fieldCount())
        throw DbError(DbError::NotEditable, QStringLiteral("The cell cannot be updated: the row set is not editable."));
    if (writing_)
        throw DbError(DbError::NotFound, QStringLiteral("The previous change is still being written."));
    // The write keeps the window alive while the database works (a lock held
    // by someone else), under the command time-out. Nothing cancels it from
    // the window: the run's Cancel button has no say over an edit.
    struct Writing {
        DbRecordset &rs;
        DbWaitHook saved;
        explicit Writing(DbRecordset &r) : rs(r), saved(r.core_->waitHook)
        {
            rs.writing_ = true;
            rs.core_->waitHook = [hook = saved] {
                if (hook)
                    hook();
                return false;
            };
        }
        ~Writing()
        {
            rs.core_->waitHook = saved;
            rs.writing_ = false;
        }
    } writing(*this);
    RowBuffer read;
    rows_.read(size_t(row), read);
    writeBack(*core_, source_, columns_, read.row(0), field, value);
    rows_.setField(size_t(row), field, value);
    currentRowAt_ = SIZE_MAX;
}

} // namespace vantrel
