#pragma once

#include <QString>

namespace vantrel::bench {

struct LoopResult {
    long rows = 0;
    long long textBytes = 0; // UTF-16 bytes of all value texts
};

// The yardstick: SQLExecDirect, then SQLFetch and SQLGetData of every column
// as wide text into one buffer, nothing else.
LoopResult plainOdbcLoop(const QString &odbcConnectionString, const QString &statement);

} // namespace vantrel::bench
