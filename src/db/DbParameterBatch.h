#pragma once

#include "DbError.h"
#include "Task.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class DbConnection;
class EngineStatement;
struct ConnectionCore;

// What became of one row of a parameter array.
enum class RowOutcome {
    Done,    // the driver says it took effect
    Failed,  // the driver says it failed
    NotRun,  // the driver never got to it
    Unknown, // the driver does not say
};

// Reads the driver's answer for an array of `count` rows: the row status
// array (each entry left at kStatusNotSet by a driver that does not fill
// it), the processed count (kProcessedNotSet when not set) and whether the
// execute as a whole succeeded. Nothing the driver leaves unsaid is taken
// for a success or for a row not run.
constexpr unsigned short kStatusNotSet = 0xFFFF;
constexpr unsigned long long kProcessedNotSet = ~0ULL;
std::vector<RowOutcome> rowOutcomes(const std::vector<unsigned short> &status, unsigned long long processed,
                                    bool executeSucceeded);

// What running an array did: each row's outcome and, when a row failed or
// the execute did, the driver's error.
struct BatchResult {
    std::vector<RowOutcome> rows;
    std::optional<DbError> failure;
};

// A statement with "?" parameters, prepared once (prepare()) on an open
// connection and
// run with every parameter bound as text (never written into the statement
// text), several rows at a time as one parameter array. The values reach
// the database exactly as given, whatever characters they hold.
class DbParameterBatch {
public:
    // Takes the statement; nothing is sent until prepare().
    DbParameterBatch(DbConnection &connection, QString text, int parameterCount);
    ~DbParameterBatch();
    DbParameterBatch(const DbParameterBatch &) = delete;
    DbParameterBatch &operator=(const DbParameterBatch &) = delete;

    int parameterCount() const { return parameterCount_; }

    // Prepares the statement on the connection, under the command time-out
    // and the work's cancel; raises the driver's error. Once, before
    // execute().
    Task<> prepare();

    // The bytes the buffers of an array of `rows` rows take, each parameter
    // as wide as its longest value (longest[p] characters).
    static size_t arrayBytes(const std::vector<qsizetype> &longest, size_t rows);

    // Runs the statement once for each row (parameterCount texts each), in
    // order, and tells what became of each row; a failed row comes with the
    // server's own text. Raises when the array could not be sent at all
    // (then no row ran) and when the call was cancelled, timed out or given
    // up on (then any row may have run, none is reported).
    Task<BatchResult> execute(std::vector<QStringList> rows);

private:
    std::shared_ptr<ConnectionCore> core_;
    // Shared with the calls posted on the connection's thread: a call given
    // up on still owns the statement it runs on.
    std::shared_ptr<EngineStatement> statement_;
    QString text_;
    int parameterCount_;
};

} // namespace vantrel
