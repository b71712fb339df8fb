#include "DbRecordset.h"

#include "ConnectionCore.h"
#include "DbCommand.h"
#include "DbConnection.h"
#include "RowWriteBack.h"
#include "StatementSplitter.h"

#include <chrono>

namespace vantrel {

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

Task<> DbRecordset::Open(QString source, DbConnection &connection, int, int)
{
    if (connection.State() != DbState::Open)
        throw DbError(DbError::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    co_await openOn(connection.core(), std::move(source), CursorLocation == UseClient);
}

Task<> DbRecordset::Open(QString source, QString connectionString, int, int)
{
    auto connection = std::make_unique<DbConnection>();
    co_await connection->Open(std::move(connectionString));
    co_await openOn(connection->core(), std::move(source), CursorLocation == UseClient);
    ownConnection_ = std::move(connection);
}

Task<> DbRecordset::Open(DbCommand &command, int, int)
{
    if (!command.ActiveConnection || command.ActiveConnection->State() != DbState::Open)
        throw DbError(DbError::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    co_await openOn(command.ActiveConnection->core(), command.CommandText, CursorLocation == UseClient);
}

Task<> DbRecordset::openOn(std::shared_ptr<ConnectionCore> core, QString source, bool clientSide)
{
    token_ = co_await workToken();
    co_await finishReadAhead();
    Close();
    core_ = std::move(core);
    source_ = source;
    clientSide_ = clientSide;
    pending_ = core_->traits.oneStatementPerCall     ? splitSqliteStatements(source)
               : core_->traits.postgreSqlStatements ? splitPostgreSqlStatements(source)
                                                    : QStringList{source};
    co_await executeNextPending();
}

Task<> DbRecordset::executeNextPending()
{
    QString text = pending_.takeFirst();
    statement_ = co_await core_->newStatement();
    auto execute = [text](EngineStatement &statement) { return statement.execute(text); };
    const bool hasResult = co_await core_->runStatement(statement_, std::move(execute));
    if (!hasResult) {
        // A statement without rows and without count: nothing more to read.
        columns_.clear();
        open_ = false;
        eof_ = true;
        co_return;
    }
    co_await loadResult();
}

Task<> DbRecordset::loadResult()
{
    auto describe = [this] { columns_ = statement_->describe(); };
    co_await core_->run(std::move(describe));
    open_ = !columns_.empty();
    eof_ = !open_;
    rows_.reset(int(columns_.size()));
    currentRowAt_ = SIZE_MAX;
    batchSize_ = batchIndex_ = 0;
    exhausted_ = !open_;
    firstBatch_ = true;
    position_ = 0;
    if (!open_)
        co_return;
    if (clientSide_) {
        co_await readAllRows();
        co_return;
    }
    co_await fillBatch();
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
    std::shared_ptr<EngineStatement> statement = statement_;
    auto columns = std::make_shared<const std::vector<ColumnInfo>>(columns_);
    ahead->ticket = core_->executor.post([weakAhead, statement, columns] {
        const std::shared_ptr<ReadAhead> into = weakAhead.lock();
        if (!into)
            return;
        RowBuffer &rows = into->rows;
        rows.clear();
        const BatchLimits limits{kBatchRows, kBatchBytes, Clock::now() + std::chrono::milliseconds(10)};
        into->exhausted = !statement->fetchBatch(rows, *columns, limits);
    });
    readAheads_.push_back(std::move(ahead));
}

Task<> DbRecordset::fillBatch()
{
    batchSize_ = batchIndex_ = 0;
    if (readAheads_.empty()) {
        if (exhausted_)
            co_return;
        startReadAhead();
    }
    const std::shared_ptr<ReadAhead> ahead = std::move(readAheads_.front());
    readAheads_.pop_front();
    // The first rows are where a statement does its work; a cancel may reach
    // it there on every driver. A fetch that does not end after its cancel
    // is given up on like an execute.
    {
        // While the fetch is waited for, the task needs the rows it fills.
        std::shared_ptr<ReadAhead> held = ahead;
        co_await core_->awaitStatement(statement_.get(), ahead->ticket,
                                       core_->traits.cancelsDuringFetch || firstBatch_, true);
    }
    firstBatch_ = false;
    // The rows used here go back to the connection's thread to be filled
    // again; it writes them faster when this core no longer holds them.
    batch_.evictFromCache();
    spare_ = std::move(batch_);
    batch_ = std::move(ahead->rows);
    batchSize_ = batch_.rowCount();
    exhausted_ = ahead->exhausted;
    // The connection's thread reads on while these rows are used: with two
    // batches asked for, it need not wait for this thread between them.
    while (!exhausted_ && readAheads_.size() < kReadAheads)
        startReadAhead();
}

Task<> DbRecordset::readAllRows()
{
    while (!exhausted_) {
        co_await fillBatch();
        for (size_t i = 0; i < batchSize_; ++i)
            rows_.append(batch_.row(i));
        rows_.throwSpillFailure();
    }
    batch_ = {};
    spare_ = {};
    batchSize_ = 0;
    auto resolve = [this] { statement_->resolveBaseColumns(columns_); };
    co_await core_->run(std::move(resolve));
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

MoveNextAwaiter DbRecordset::MoveNext() { return MoveNextAwaiter(*this); }

bool DbRecordset::moveWithinBatch()
{
    if (!open_ || eof_)
        throw DbError(DbError::NoCurrentRow, QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                                  "deleted. Requested operation requires a current record."));
    if (clientSide_) {
        ++position_;
        eof_ = position_ >= rows_.size();
        return true;
    }
    if (++batchIndex_ < batchSize_)
        return true;
    eof_ = true; // until the next rows are there: a failed read leaves no current row
    return false;
}

Task<> DbRecordset::moveToNextBatch()
{
    token_ = co_await workToken();
    co_await fillBatch();
    eof_ = batchSize_ == 0;
}

bool MoveNextAwaiter::await_ready() { return rows_.moveWithinBatch(); }

Task<> MoveNextAwaiter::moveWaiting() { return rows_.moveToNextBatch(); }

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

Task<std::unique_ptr<DbRecordset>> DbRecordset::NextRecordset()
{
    auto next = std::make_unique<DbRecordset>();
    if (!statement_)
        co_return next;
    next->token_ = co_await workToken();
    auto more = std::make_shared<bool>(false);
    auto moreResults = [more, statement = statement_] { *more = statement->moreResults(); };
    co_await core_->run(std::move(moreResults));
    if (!*more && pending_.isEmpty()) {
        Close();
        co_return next;
    }
    next->core_ = core_;
    next->source_ = source_;
    next->clientSide_ = clientSide_;
    next->pending_ = std::move(pending_);
    next->ownConnection_ = std::move(ownConnection_);
    if (!*more) {
        co_await next->executeNextPending();
    } else {
        next->statement_ = std::move(statement_);
        co_await next->loadResult();
    }
    Close();
    co_return next;
}

Task<std::optional<DbError>> DbRecordset::drainResults()
{
    std::optional<DbError> first;
    if (!statement_)
        co_return first;
    co_await finishReadAhead();
    if (!clientSide_) {
        batchSize_ = batchIndex_ = 0;
        exhausted_ = eof_ = true;
    }
    // A statement of the text sent after this one's.
    std::optional<HeldStatement> later;
    std::shared_ptr<EngineStatement> statement = statement_;
    int failuresInARow = 0;
    try {
        for (;;) {
            bool more = false;
            try {
                auto moreResults = [](EngineStatement &on) { return on.moreResults(); };
                more = co_await core_->runStatement(statement, std::move(moreResults));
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
            if (more)
                continue;
            // Statements sent one at a time stop at the first failure, as a
            // server stops a text of several statements.
            if (pending_.isEmpty() || first)
                break;
            const QString text = pending_.takeFirst();
            if (later)
                co_await later->release();
            std::shared_ptr<EngineStatement> made = co_await core_->newStatement();
            later.emplace(*core_, std::move(made));
            statement = later->get();
            try {
                auto execute = [text](EngineStatement &on) { return on.execute(text); };
                co_await core_->runStatement(statement, std::move(execute));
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
    if (later)
        co_await later->release();
    co_return first;
}

long DbRecordset::RecordCount() const { return clientSide_ && open_ ? long(rows_.size()) : -1; }

int DbRecordset::State() const { return open_ ? DbState::Open : DbState::Closed; }

std::shared_ptr<DbRecordset::ReadAhead> DbRecordset::takeReadAheads()
{
    if (readAheads_.empty())
        return nullptr;
    // The connection's thread runs them in turn: the last asked for ends last.
    std::shared_ptr<ReadAhead> last = std::move(readAheads_.back());
    readAheads_.clear();
    if (core_->abandoned || !statement_)
        return nullptr;
    return last;
}

Task<> DbRecordset::finishReadAhead()
{
    // What they read is not wanted: they end by themselves within a batch,
    // or are cancelled and given up on when the work was asked to stop.
    const std::shared_ptr<ReadAhead> ahead = takeReadAheads();
    if (!ahead)
        co_return;
    const WorkToken token = co_await workToken();
    try {
        co_await core_->awaitStatement(statement_.get(), ahead->ticket, token.cancelRequested(), true);
    } catch (const DbError &) {
    }
}

void DbRecordset::finishReadAheadHere()
{
    // As finishReadAhead(), with the thread blocked meanwhile: what the last
    // work that moved these rows asks decides whether it is cancelled.
    const std::shared_ptr<ReadAhead> ahead = takeReadAheads();
    if (!ahead)
        return;
    std::function<void()> cancel;
    if (token_.cancelRequested())
        cancel = [core = core_.get(), statement = statement_.get()] { core->cancelOnItsOwnThread(statement); };
    if (core_->executor.finishHere(ahead->ticket, cancel, ConnectionCore::kAbandonAfterMs))
        core_->abandoned = true;
}

void DbRecordset::Close()
{
    // Close() cannot wait: it blocks while a read-ahead still runs (it ends
    // within a batch) and while the statement is freed.
    finishReadAheadHere();
    if (statement_) {
        if (core_->abandoned) {
            // The connection's thread may still be blocked in a call on this
            // statement: it is freed there once that call has ended.
            // The core outlives the job: closing it queues behind the job.
            ConnectionCore *core = core_.get();
            core_->executor.post([statement = std::move(statement_), core]() mutable {
                core->awaitCancels();
                statement.reset();
            });
        } else {
            core_->executor.runToEndHere([this] {
                core_->awaitCancels();
                statement_.reset();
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

Task<> DbRecordset::updateValue(long row, int field, std::optional<QString> value)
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
    co_await writeBack(*core_, source_, columns_, read.row(0), field, value);
    rows_.setField(size_t(row), field, value);
    currentRowAt_ = SIZE_MAX;
}

} // namespace vantrel
