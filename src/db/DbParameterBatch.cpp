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
    for (size_t i = 0; i < count; ++i) {
        switch (status[i]) {
        case SQL_PARAM_SUCCESS:
        case SQL_PARAM_SUCCESS_WITH_INFO:
            rows[i] = RowOutcome::Done;
            break;
        case SQL_PARAM_ERROR:
            rows[i] = RowOutcome::Failed;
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

struct DbParameterBatch::Statement {
    odbc::Handle handle;
};

DbParameterBatch::DbParameterBatch(DbConnection &connection, const QString &text, int parameterCount)
    : core_(connection.core()), statement_(std::make_unique<Statement>()), parameterCount_(parameterCount)
{
    statement_->handle = core_->newStatement();
    SQLHSTMT statement = statement_->handle.get();
    const QString sql = text;
    // A driver that takes its texts as UTF-8 gets this one so too (see
    // odbc::prepare). Preparing may ask the server: the window keeps
    // running meanwhile.
    const bool utf8 = core_->utf8Texts;
    const WatchOutcome outcome = core_->executor.runWatched(
        [statement, &sql, utf8] {
            odbc::check(odbc::prepare(statement, sql, utf8), SQL_HANDLE_STMT, statement, "SQLPrepare");
        },
        {}, 0, core_->waitHook);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

DbParameterBatch::~DbParameterBatch()
{
    // Freed on the connection's thread, like every other call on it.
    auto statement = std::make_shared<Statement>(std::move(*statement_));
    try {
        core_->run([statement] { statement->handle.reset(); });
    } catch (...) {
    }
}

size_t DbParameterBatch::arrayBytes(const std::vector<qsizetype> &longest, size_t rows)
{
    size_t perRow = 0;
    for (const qsizetype width : longest)
        perRow += (size_t(std::max<qsizetype>(width, 1)) + 1) * sizeof(SQLWCHAR) + sizeof(SQLLEN);
    return perRow * rows;
}

BatchResult DbParameterBatch::execute(const std::vector<QStringList> &rows)
{
    if (rows.empty())
        return {};
    const SQLULEN count = rows.size();
    const int params = parameterCount_;

    // Column-wise buffers: one array of fixed-width UTF-16 texts and one of
    // lengths per parameter.
    std::vector<SQLLEN> widths(size_t(params), 1);
    for (const QStringList &row : rows) {
        for (int p = 0; p < params; ++p)
            widths[size_t(p)] = std::max<SQLLEN>(widths[size_t(p)], row.value(p).size());
    }
    std::vector<std::vector<SQLWCHAR>> buffers;
    std::vector<std::vector<SQLLEN>> lengths;
    buffers.resize(size_t(params));
    lengths.resize(size_t(params), std::vector<SQLLEN>(count));
    for (int p = 0; p < params; ++p) {
        const size_t stride = size_t(widths[size_t(p)]) + 1;
        std::vector<SQLWCHAR> &buffer = buffers[size_t(p)];
        buffer.assign(stride * count, 0);
        for (size_t r = 0; r < count; ++r) {
            const QString value = rows[r].value(p);
            std::copy_n(reinterpret_cast<const SQLWCHAR *>(value.utf16()), value.size(), buffer.data() + r * stride);
            lengths[size_t(p)][r] = SQLLEN(value.size() * sizeof(SQLWCHAR));
        }
    }
    // Marked so that what the driver leaves unset is seen as unset.
    std::vector<SQLUSMALLINT> status(count, kStatusNotSet);
    SQLULEN processed = SQLULEN(kProcessedNotSet);

    SQLHSTMT statement = statement_->handle.get();
    core_->run([&] {
        auto attr = [statement](SQLINTEGER attribute, SQLPOINTER value, const char *what) {
            odbc::check(SQLSetStmtAttrW(statement, attribute, value, 0), SQL_HANDLE_STMT, statement, what);
        };
        attr(SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN),
             "SQLSetStmtAttr(SQL_ATTR_PARAM_BIND_TYPE)");
        attr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), "SQLSetStmtAttr(SQL_ATTR_PARAMSET_SIZE)");
        attr(SQL_ATTR_PARAM_STATUS_PTR, status.data(), "SQLSetStmtAttr(SQL_ATTR_PARAM_STATUS_PTR)");
        attr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, "SQLSetStmtAttr(SQL_ATTR_PARAMS_PROCESSED_PTR)");
        for (int p = 0; p < params; ++p) {
            const SQLLEN width = widths[size_t(p)];
            const SQLSMALLINT sqlType = width > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            odbc::check(SQLBindParameter(statement, SQLUSMALLINT(p + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType,
                                         SQLULEN(width), 0, buffers[size_t(p)].data(),
                                         SQLLEN((width + 1) * SQLLEN(sizeof(SQLWCHAR))), lengths[size_t(p)].data()),
                        SQL_HANDLE_STMT, statement, "SQLBindParameter");
        }
    });

    const auto cleanUp = [this, statement] {
        core_->run([statement] {
            SQLFreeStmt(statement, SQL_CLOSE);
            SQLFreeStmt(statement, SQL_RESET_PARAMS);
            // The status arrays live only for this call.
            SQLSetStmtAttrW(statement, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
            SQLSetStmtAttrW(statement, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
        });
    };
    BatchResult result;
    bool succeeded = true;
    try {
        core_->runStatement(statement, [statement] {
            SQLRETURN rc = SQLExecute(statement);
            if (rc == SQL_NO_DATA)
                return rc;
            odbc::check(rc, SQL_HANDLE_STMT, statement, "SQLExecute");
            // Later rows of an array may report their errors with the
            // results that follow.
            while ((rc = SQLMoreResults(statement)) != SQL_NO_DATA)
                odbc::check(rc, SQL_HANDLE_STMT, statement, "SQLMoreResults");
            return rc;
        });
    } catch (const DbError &error) {
        succeeded = false;
        result.failure = error;
    } catch (...) {
        cleanUp();
        throw;
    }
    result.rows = rowOutcomes(std::vector<unsigned short>(status.begin(), status.end()), processed, succeeded);
    if (!result.failure && std::find(result.rows.begin(), result.rows.end(), RowOutcome::Failed) != result.rows.end())
        result.failure = DbError(DbError::NotFound, QStringLiteral("A row of the statement failed."));
    cleanUp();
    return result;
}

} // namespace vantrel
