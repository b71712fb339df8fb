#pragma once

// The million-row table the benchmarks read, on SQLite, MariaDB and PostgreSQL.

#include "ConnectionStrings.h"

#include <QString>

#include <optional>

namespace vantrel::bench {

constexpr int kRows = 1000000;

// Creates (once) a SQLite file holding table bench_rows with the given
// number of rows; returns its profile.
ProfileFields sqliteTable(const QString &folder, int rows = kRows);

// Fills table bench_rows on the MariaDB server named by the environment
// (scripts/bench starts one); nullopt when there is none. Another number of
// rows has a database of its own (bench_<rows>), made once.
std::optional<ProfileFields> mariaDbTable(int rows = kRows);

// The same on the PostgreSQL server named by the environment; another number
// of rows has a database of its own (bench_<rows>), made once.
std::optional<ProfileFields> postgresTable(int rows = kRows);

// The ODBC connection string for the same database, for the plain loop.
QString odbcStringFor(const ProfileFields &fields);

} // namespace vantrel::bench
