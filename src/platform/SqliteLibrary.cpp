#include "SqliteLibrary.h"

#include <sqlite3.h>

namespace vantrel {

namespace {

thread_local sqlite3 *openedHere = nullptr;

int noteOpenedConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    openedHere = db;
    return SQLITE_OK;
}

} // namespace

void prepareSqliteLibrary()
{
    static const bool prepared = [] {
        // Both are refused (SQLITE_MISUSE) once the library is initialised:
        // it then keeps counting and locking, which costs speed only.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        // This one initialises the library, so it comes last.
        return sqlite3_auto_extension(reinterpret_cast<void (*)()>(&noteOpenedConnection)) == SQLITE_OK;
    }();
    (void)prepared;
}

sqlite3 *takeSqliteConnectionOpenedHere()
{
    sqlite3 *db = openedHere;
    openedHere = nullptr;
    return db;
}

} // namespace vantrel
