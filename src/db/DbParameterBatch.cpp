#include "DbParameterBatch.h"

#include "ConnectionCore.h"
#include "DbConnection.h"

#include <algorithm>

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

namespace {

// Everything the driver reads or writes while an array runs: the parameter
// buffers, the row status array, the processed count and the statement.
// The posted call owns it, so a call that outlives its wait (a server that
// stopped answering) still writes into memory that is there.
struct ArrayCall {
    std::shared_ptr<odbc::Handle> statement;
    int params = 0;
    SQLULEN count = 0;
    std::vector<SQLLEN> widths;
    std::vector<std::vector<SQLWCHAR>> buffers;
    std::vector<std::vector<SQLLEN>> lengths;
    std::vector<SQLUSMALLINT> status;
    SQLULEN processed = SQLULEN(kProcessedNotSet);

    // What the call found, read once it has ended.
    std::optional<DbError> notSent;      // binding failed: no row ran
    std::optional<DbError> failure;      // the execute or a later result failed
    std::vector<DbDiagnostic> rowErrors; // the errors reported along the way

    void run();
    void keepErrors(SQLHSTMT statement);
};

bool isWarning(const DbDiagnostic &record) { return record.sqlState.startsWith(QLatin1String("01")); }

void ArrayCall::keepErrors(SQLHSTMT statement)
{
    for (DbDiagnostic &record : odbc::diagnostics(SQL_HANDLE_STMT, statement)) {
        if (!isWarning(record))
            rowErrors.push_back(std::move(record));
    }
}

void ArrayCall::run()
{
    SQLHSTMT stmt = statement->get();
    try {
        auto attr = [stmt](SQLINTEGER attribute, SQLPOINTER value, const char *what) {
            odbc::check(SQLSetStmtAttrW(stmt, attribute, value, 0), SQL_HANDLE_STMT, stmt, what);
        };
        attr(SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN),
             "SQLSetStmtAttr(SQL_ATTR_PARAM_BIND_TYPE)");
        attr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), "SQLSetStmtAttr(SQL_ATTR_PARAMSET_SIZE)");
        attr(SQL_ATTR_PARAM_STATUS_PTR, status.data(), "SQLSetStmtAttr(SQL_ATTR_PARAM_STATUS_PTR)");
        attr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, "SQLSetStmtAttr(SQL_ATTR_PARAMS_PROCESSED_PTR)");
        for (int p = 0; p < params; ++p) {
            const SQLLEN width = widths[size_t(p)];
            const SQLSMALLINT sqlType = width > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            odbc::check(SQLBindParameter(stmt, SQLUSMALLINT(p + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType,
                                         SQLULEN(width), 0, buffers[size_t(p)].data(),
                                         SQLLEN((width + 1) * SQLLEN(sizeof(SQLWCHAR))), lengths[size_t(p)].data()),
                        SQL_HANDLE_STMT, stmt, "SQLBindParameter");
        }
    } catch (const DbError &error) {
        notSent = error;
    }
    if (!notSent) {
        SQLRETURN rc = SQLExecute(stmt);
        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
            failure = odbc::errorFrom(SQL_HANDLE_STMT, stmt, QStringLiteral("SQLExecute failed."));
        else if (rc == SQL_SUCCESS_WITH_INFO)
            keepErrors(stmt);
        // Later rows of an array may report their errors with the results
        // that follow. A driver without SQLMoreResults (IM001) has no more.
        while (!failure && rc != SQL_NO_DATA && (rc = SQLMoreResults(stmt)) != SQL_NO_DATA) {
            if (rc == SQL_SUCCESS_WITH_INFO) {
                keepErrors(stmt);
                continue;
            }
            if (odbc::succeeded(rc))
                continue;
            const std::vector<DbDiagnostic> records = odbc::diagnostics(SQL_HANDLE_STMT, stmt);
            if (std::any_of(records.begin(), records.end(),
                            [](const DbDiagnostic &r) { return r.sqlState == QLatin1String("IM001"); }))
                break;
            failure = records.empty() ? DbError(DbError::NotFound, QStringLiteral("SQLMoreResults failed."))
                                      : DbError(errorNumberFor(records), describe(records));
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // The status arrays live only for this call.
    SQLSetStmtAttrW(stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttrW(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
}

} // namespace

DbParameterBatch::DbParameterBatch(DbConnection &connection, QString text, int parameterCount)
    : core_(connection.core()), text_(std::move(text)), parameterCount_(parameterCount)
{
}

Task<> DbParameterBatch::prepare()
{
    core_->requireUsable();
    if (statement_)
        throw DbError(DbError::NotFound, QStringLiteral("The statement is prepared already."));
    odbc::Handle made = co_await core_->newStatement();
    statement_ = std::make_shared<odbc::Handle>(std::move(made));
    // A driver that takes its texts as UTF-8 gets this one so too (see
    // odbc::prepare). Preparing may ask the server: it has the command
    // time-out and the work's cancel, and owns what it touches.
    auto prepareCall = [statement = statement_, sql = text_, utf8 = core_->utf8Texts] {
        return odbc::check(odbc::prepare(statement->get(), sql, utf8), SQL_HANDLE_STMT, statement->get(),
                           "SQLPrepare");
    };
    co_await core_->runStatement(statement_->get(), std::move(prepareCall));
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
    auto call = std::make_shared<ArrayCall>();
    call->statement = statement_;
    call->params = parameterCount_;
    call->count = rows.size();
    const int params = parameterCount_;
    const SQLULEN count = call->count;

    // Column-wise buffers: one array of fixed-width UTF-16 texts and one of
    // lengths per parameter.
    call->widths.assign(size_t(params), 1);
    for (const QStringList &row : rows) {
        for (int p = 0; p < params; ++p)
            call->widths[size_t(p)] = std::max<SQLLEN>(call->widths[size_t(p)], row.value(p).size());
    }
    call->buffers.resize(size_t(params));
    call->lengths.resize(size_t(params), std::vector<SQLLEN>(count));
    for (int p = 0; p < params; ++p) {
        const size_t stride = size_t(call->widths[size_t(p)]) + 1;
        std::vector<SQLWCHAR> &buffer = call->buffers[size_t(p)];
        buffer.assign(stride * count, 0);
        for (size_t r = 0; r < count; ++r) {
            const QString value = rows[r].value(p);
            std::copy_n(reinterpret_cast<const SQLWCHAR *>(value.utf16()), value.size(), buffer.data() + r * stride);
            call->lengths[size_t(p)][r] = SQLLEN(value.size() * sizeof(SQLWCHAR));
        }
    }
    // Marked so that what the driver leaves unset is seen as unset.
    call->status.assign(count, kStatusNotSet);

    // Raises the cancel, the time-out or the give-up: then whatever the
    // driver reported is not taken as an answer.
    auto runArray = [call] {
        call->run();
        return SQLRETURN(SQL_SUCCESS);
    };
    co_await core_->runStatement(statement_->get(), std::move(runArray));
    if (call->notSent)
        throw *call->notSent;
    BatchResult result;
    result.rows = rowOutcomes(std::vector<unsigned short>(call->status.begin(), call->status.end()), call->processed,
                              !call->failure);
    result.failure = call->failure;
    if (!result.failure && std::find(result.rows.begin(), result.rows.end(), RowOutcome::Failed) != result.rows.end())
        result.failure = call->rowErrors.empty()
                             ? DbError(DbError::NotFound, QStringLiteral("A row of the statement failed."))
                             : DbError(errorNumberFor(call->rowErrors), describe(call->rowErrors));
    co_return result;
}

} // namespace vantrel
