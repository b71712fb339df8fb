#include "DbParameterBatch.h"

#include "ConnectionCore.h"
#include "DbConnection.h"

#include <algorithm>

#include <sql.h>
#include <sqlext.h>

namespace vantrel {

std::vector<RowOutcome> rowOutcomes(const std::vector<unsigned short> &status, unsigned long long processed,
                                    bool executeSucceeded)
{
    const size_t count = status.size();
    const bool processedKnown = processed != kProcessedNotSet;
    const bool reported = std::any_of(status.begin(), status.end(), [](unsigned short s) { return s != kStatusNotSet; });
    std::vector<RowOutcome> rows(count, RowOutcome::Unknown);
    if (!reported) {
        if (count == 1) {
            // One statement: its own result is the row's.
            rows[0] = executeSucceeded ? RowOutcome::Done : RowOutcome::Failed;
        } else if (executeSucceeded && processedKnown) {
            for (size_t i = 0; i < count; ++i)
                rows[i] = i < processed ? RowOutcome::Done : RowOutcome::NotRun;
        } else if (processedKnown) {
            // Stopped by a failure: the processed count takes in the failed
            // row or, with some drivers, ends just before it.
            for (size_t i = 0; i < count; ++i)
                rows[i] = i + 1 < processed ? RowOutcome::Done : i > processed ? RowOutcome::NotRun : RowOutcome::Unknown;
        }
        // Otherwise no row is known: a driver that tells neither may have
        // run one row or all of them.
        return rows;
    }
    // A driver that stops at a failed row marks that one. The PostgreSQL
    // driver sends an array in groups of rows and marks every row of the
    // group that failed: where several are marked, none is known to be it.
    const bool failedRowNamed = std::count(status.begin(), status.end(), SQL_PARAM_ERROR) == 1;
    for (size_t i = 0; i < count; ++i) {
        switch (status[i]) {
        case SQL_PARAM_SUCCESS:
        case SQL_PARAM_SUCCESS_WITH_INFO:
            rows[i] = RowOutcome::Done;
            break;
        case SQL_PARAM_ERROR:
            rows[i] = failedRowNamed ? RowOutcome::Failed : RowOutcome::Unknown;
            break;
        case SQL_PARAM_UNUSED:
            // Counted as processed yet marked unused: the driver contradicts itself.
            rows[i] = processedKnown && i < processed ? RowOutcome::Unknown : RowOutcome::NotRun;
            break;
        case kStatusNotSet:
            rows[i] = processedKnown && i >= processed ? RowOutcome::NotRun : RowOutcome::Unknown;
            break;
        default: // SQL_PARAM_DIAG_UNAVAILABLE, or what no driver should write
            rows[i] = RowOutcome::Unknown;
            break;
        }
    }
    return rows;
}

DbParameterBatch::DbParameterBatch(DbConnection &connection, QString text, int parameterCount)
    : core_(connection.core()), text_(std::move(text)), parameterCount_(parameterCount)
{
}

Task<> DbParameterBatch::prepare()
{
    core_->requireUsable();
    if (statement_)
        throw DbError(DbError::NotFound, QStringLiteral("The statement is prepared already."));
    statement_ = co_await core_->newStatement();
    // Preparing may ask the server: it has the command time-out and the
    // work's cancel, and owns what it touches.
    auto prepareCall = [sql = text_, count = parameterCount_](EngineStatement &statement) {
        statement.prepare(sql, count);
        return true;
    };
    co_await core_->runStatement(statement_, std::move(prepareCall));
}

DbParameterBatch::~DbParameterBatch()
{
    // Freed on the connection's thread once what runs there now has ended,
    // like every other call on it, and once no cancel that may still be
    // running on a thread of its own uses it; nothing waits for it here.
    if (statement_) {
        core_->executor.post([core = core_.get(), statement = std::move(statement_)]() mutable {
            core->awaitCancels();
            statement.reset();
        });
    }
    letGo(core_);
}

size_t DbParameterBatch::arrayBytes(const std::vector<qsizetype> &longest, size_t rows)
{
    size_t perRow = 0;
    for (const qsizetype width : longest)
        perRow += (size_t(std::max<qsizetype>(width, 1)) + 1) * sizeof(SQLWCHAR) + sizeof(SQLLEN);
    return perRow * rows;
}

Task<BatchResult> DbParameterBatch::execute(std::vector<QStringList> rows)
{
    if (rows.empty())
        co_return BatchResult{};
    if (!statement_)
        throw DbError(DbError::NotFound, QStringLiteral("The statement is not prepared."));
    // The call owns the rows and its answer: a call given up on still reads
    // and writes memory that is there. The cancel, the time-out or the
    // give-up are raised in place of whatever the engine reported.
    auto result = std::make_shared<BatchResult>();
    auto runArray = [rows = std::move(rows), result](EngineStatement &statement) {
        *result = statement.executeArray(rows);
        return true;
    };
    co_await core_->runStatement(statement_, std::move(runArray));
    co_return std::move(*result);
}

} // namespace vantrel
