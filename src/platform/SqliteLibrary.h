#pragma once

namespace vantrel {

// Sets up the SQLite library the SQLite ODBC driver shares with this
// process, before its first use: without the library's count of its own
// memory, which takes a process-wide lock around every allocation (the
// driver allocates for every value of every row it reads). Later calls, and
// a library already in use, leave it as it is.
void prepareSqliteLibrary();

} // namespace vantrel
