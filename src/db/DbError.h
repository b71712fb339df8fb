#pragma once

#include "AppError.h"

#include <QString>

#include <vector>

namespace vantrel {

// One diagnostic record of a failing call: the engine's SQLSTATE, its own
// error number and its text.
struct DbDiagnostic {
    QString sqlState;
    long nativeError = 0;
    QString message;
};

// The error every data access operation raises: a number the program's
// messages rely on, and the driver's own description.
class DbError : public AppError {
public:
    // The numbers callers look for.
    static constexpr long NotFound = -2147467259;        // server, database, driver or file
    static constexpr long LoginFailed = -2147217843;
    static constexpr long NoSuchTable = -2147217865;
    static constexpr long Syntax = -2147217900;
    static constexpr long Timeout = -2147217871;
    static constexpr long Constraint = -2147217873;
    static constexpr long RowNotFoundForUpdate = -2147217864;
    static constexpr long Cancelled = -2147217842;
    // Misuse of a row set.
    static constexpr long NoSuchItem = -2146825023;     // a field number or name the row set does not have
    static constexpr long ObjectClosed = -2146824584;   // the row set or its connection is closed
    static constexpr long NoCurrentRow = -2146825267;   // at the end of the rows, or before any
    static constexpr long NoBackwardFetch = -2147217884; // MoveFirst on a forward-only row set
    static constexpr long NotEditable = -2146825037;    // a write to a row set that cannot take it

    DbError(long number, QString description, bool cancelled = false);

    // True when the statement ended because the program cancelled it,
    // not because it failed.
    bool cancelled() const { return cancelled_; }

private:
    bool cancelled_;
};

// The program's error number for a set of diagnostic records: native numbers
// first, SQLSTATE classes second, the first rule that matches any record wins.
long errorNumberFor(const std::vector<DbDiagnostic> &records);

// The driver's messages joined into one description.
QString describe(const std::vector<DbDiagnostic> &records);

} // namespace vantrel
