#include "SqliteLibrary.h"

#include <sqlite3.h>

namespace vantrel {

void prepareSqliteLibrary()
{
    static const bool prepared = [] {
        // Both are refused (SQLITE_MISUSE) once the library is initialised:
        // it then keeps counting and locking, which costs speed only.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)prepared;
}

} // namespace vantrel
