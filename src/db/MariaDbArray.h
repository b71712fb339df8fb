#pragma once

// Rows of parameters run through one prepared statement of MariaDB's client
// library: as arrays (one execute each) where the server takes them, else a
// row at a time.

#include "DbParameterBatch.h"
#include "MariaDbLink.h"

#include <functional>

namespace vantrel::mariadb {

// Runs statement (prepared with parameterCount parameters) once for each of
// rows, in order, on link's connection, which must be free. failureOf turns
// the statement's last error into the error to report. Raises when the
// first rows could not be sent at all (then no row ran).
BatchResult executeRows(Link &link, MYSQL_STMT *statement, int parameterCount, const std::vector<QStringList> &rows,
                        const std::function<DbError(MYSQL_STMT *)> &failureOf);

} // namespace vantrel::mariadb
