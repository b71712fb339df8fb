#pragma once

struct sqlite3;

namespace vantrel {

// Sets up the SQLite library the SQLite ODBC driver shares with this
// process, before its first use:
// - without the library's count of its own memory, which takes a
//   process-wide lock around every allocation (the driver allocates for
//   every value of every row it reads);
// - without a lock on each connection, which the library would take and
//   give back dozens of times a row. Each of the program's connections is
//   used by one thread at a time; a cancel from another thread goes to the
//   library's interrupt, which needs no lock (see db/SqliteCancel.h);
// - noting each connection the library opens, so the program can find the
//   one behind a SQLite ODBC connection.
// Later calls, and a library already in use, leave it as it is.
void prepareSqliteLibrary();

// The library's connection opened last on the calling thread since the last
// call, or nullptr; the note is cleared.
sqlite3 *takeSqliteConnectionOpenedHere();

} // namespace vantrel
