#pragma once

#include <memory>

namespace vantrel {

class DbConnection;
class DbRecordset;

// Closes a row set and its connection on a thread of their own, so the
// window need not wait while a driver throws away rows it had still to send
// (the MariaDB driver frees a whole stored result when a cancelled row set
// closes).
void releaseInBackground(std::unique_ptr<DbRecordset> rows, std::unique_ptr<DbConnection> connection);

// Waits until every release has finished (before the program ends), at most
// limitMs when it is not negative; returns whether all have finished. A
// connection to a server that stopped answering may never finish.
bool waitForReleases(int limitMs = -1);

} // namespace vantrel
