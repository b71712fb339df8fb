#pragma once

// The program's errors for what the SQLite library reports.

#include "DbError.h"

struct sqlite3;

namespace vantrel {

// The error of a call on db that returned result code rc, with the
// library's own message: "[SQLite]<message> (<code>)", as SQLite errors have
// always read here. The number is the one the program's messages rely on:
// a missing table, a syntax error and a refused constraint have their own,
// everything else (a lock held too long among them) is a general failure.
DbError sqliteError(sqlite3 *db, int rc);

// The program's number for a result code and the library's message.
long sqliteErrorNumber(int rc, const QString &message);

// The error of a call that a cancel stopped.
DbError sqliteCancelled();

} // namespace vantrel
