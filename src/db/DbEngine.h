#pragma once

// What the data access layer asks of the engine behind one connection: an
// ODBC driver (OdbcEngine), or an engine's own client library (SqliteEngine,
// MariaDbEngine). DbConnection, DbRecordset, DbParameterBatch and the
// write-back of an edit use nothing else, so every engine gives the same
// row sets, error numbers, cancels and time-outs.
//
// Every call runs on the connection's thread (see DbExecutor), one at a
// time, except cancel(), which comes from any thread while another call
// runs. A failure raises DbError with the program's error number (see
// errorNumberFor) and the engine's own text.

#include "DbError.h"
#include "DbParameterBatch.h"
#include "RowReader.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// How the layer has to treat an engine.
struct EngineTraits {
    // Takes one statement per call: a text of several is split with
    // splitSqliteStatements and sent a statement at a time.
    bool oneStatementPerCall = false;
    // Runs a text of several statements as one transaction: split with
    // splitPostgreSqlStatements, so each commits on its own.
    bool postgreSqlStatements = false;
    // cancel() may block (it reaches the server over a connection of its
    // own): the layer calls it on a thread of its own.
    bool cancelMayBlock = false;
    // cancel() is safe only once the call it stops has been under way a
    // while (kCancelAfterCallMs): the layer holds it back until then.
    bool cancelNeedsTheCallUnderWay = false;
    // A cancel may reach a fetch of later rows; otherwise only the first
    // rows (where a statement does its work) are cancelled and later
    // batches are left to end by themselves.
    bool cancelsDuringFetch = true;
    // The engine reads the database and cannot change it.
    bool readOnly = false;
    // Texts of values are UTF-8 on the way in (for the ODBC layer's narrow
    // entry points).
    bool utf8Texts = false;
    QString identifierQuote = QStringLiteral("\"");
};

// Where a batch of rows read ahead ends: after this many rows, once the rows
// hold more than this many bytes, or (looked at every 32 rows) at a moment,
// whichever comes first.
struct BatchLimits {
    size_t rows = 0;
    qsizetype bytes = 0;
    std::chrono::steady_clock::time_point until;
};

// One statement on a session: a text run directly, or one prepared with
// "?" parameters.
class EngineStatement {
public:
    virtual ~EngineStatement() = default;

    // Runs text. False when it gave neither rows nor a count of rows (there
    // is nothing to describe); true otherwise, with the first result current.
    virtual bool execute(const QString &text) = 0;
    // The columns of the current result; empty when it has no rows (a
    // statement that changed data). Called once per result, before fetch.
    virtual std::vector<ColumnInfo> describe() = 0;
    // Adds the next row of the current result at the end of rows (value
    // texts as UTF-8: numbers and dates in the engine's text form, NULL set
    // as NULL, bytes as "0x" and upper-case hex); false at its end. Raises
    // the cancelled error when a cancel stopped it.
    virtual bool fetch(RowBuffer &rows, const std::vector<ColumnInfo> &columns) = 0;
    // Adds a batch of rows at the end of rows, within limits, as fetch does;
    // false once the result has ended. The layer reads ahead this way; an
    // engine that reads a batch more cheaply than row by row does it here.
    virtual bool fetchBatch(RowBuffer &rows, const std::vector<ColumnInfo> &columns, const BatchLimits &limits)
    {
        for (size_t count = 1; count <= limits.rows; ++count) {
            if (!fetch(rows, columns))
                return false;
            if (rows.byteCount() > limits.bytes ||
                (count % 32 == 0 && std::chrono::steady_clock::now() > limits.until))
                break;
        }
        return true;
    }
    // Goes to the next result of the text, past what is left of this one;
    // false when none is left. Raises the failure of a later statement.
    virtual bool moreResults() = 0;
    // Fills each column's base catalog, schema, table and column of the
    // current result, where the engine knows them.
    virtual void resolveBaseColumns(std::vector<ColumnInfo> &columns) = 0;
    // The primary key columns of a table, in key order; empty when the
    // table has none or the engine does not tell. Empty parts are the
    // connection's own.
    virtual std::vector<QString> primaryKeyColumns(const QString &catalog, const QString &schema,
                                                   const QString &table) = 0;

    // Runs text once with "?" parameters bound to values (NULL where a
    // value is missing), never written into the text; returns how many rows
    // it found (matched, changed or not).
    virtual long long executeWith(const QString &text, const std::vector<std::optional<QString>> &values) = 0;

    // Prepares text with parameterCount "?" parameters for executeArray.
    virtual void prepare(const QString &text, int parameterCount) = 0;
    // Runs the prepared statement once for each row, in order, as one array
    // where the engine can, and tells what became of each row. Raises when
    // the array could not be sent at all (then no row ran).
    virtual BatchResult executeArray(const std::vector<QStringList> &rows) = 0;

    // Any thread: asks what runs on this statement (an execute, a fetch, a
    // wait for a lock) to stop soon with the cancelled error. It does not
    // stop a call that starts after it.
    virtual void cancel() = 0;
};

// An open connection of one engine.
class EngineSession {
public:
    virtual ~EngineSession() = default;

    virtual const EngineTraits &traits() const = 0;
    virtual std::unique_ptr<EngineStatement> newStatement() = 0;

    // Autocommit off starts a transaction that lasts until endTransaction;
    // autocommit on commits each statement.
    virtual void setAutocommit(bool on) = 0;
    // Commits or rolls back the transaction; autocommit stays as it is.
    virtual void endTransaction(bool commit) = 0;

    // Rolls back a transaction left open and closes the connection. Later
    // calls do nothing; statements that outlive it free only their own
    // memory.
    virtual void disconnect() = 0;
};

} // namespace vantrel
