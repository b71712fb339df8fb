#pragma once

namespace vantrel {

// Sets up the SQLite library, which the settings store and the program's
// SQLite connections share, before its first use:
// - without the library's count of its own memory, which takes a
//   process-wide lock around every allocation (every value of every row
//   read allocates);
// - without a lock on each connection, which the library would take and
//   give back dozens of times a row. Each of the program's connections is
//   used by one thread at a time; a cancel from another thread goes to the
//   library's interrupt, which needs no lock (see db/SqliteCancel.h).
// Later calls, and a library already in use, leave it as it is.
void prepareSqliteLibrary();

} // namespace vantrel
