#include "SqliteLibrary.h"

#include <sqlite3.h>

namespace vantrel {

void prepareSqliteLibrary()
{
    static const bool prepared = [] {
        // Refused (SQLITE_MISUSE) once the library is initialised: it then
        // keeps counting, which costs speed only.
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)prepared;
}

} // namespace vantrel
