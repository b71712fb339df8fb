#pragma once

// Writing an edited cell of a client-side row set back to its base table.

#include "RowReader.h"
#include "Task.h"

#include <QString>

#include <optional>
#include <vector>

namespace vantrel {

struct ConnectionCore;

// The table a statement reads, when it reads exactly one ("select ... from t
// where ..."); empty otherwise. Name parts come unquoted.
QStringList singleSourceTable(const QString &statement);

// Runs one parameterised UPDATE of the cell: the table's key columns and the
// cell's original value in the WHERE clause (every original value of the
// table's columns when it has no key). Raises RowNotFoundForUpdate when no
// row matched, and changes nothing then. No value writes NULL.
Task<> writeBack(ConnectionCore &core, QString statement, std::vector<ColumnInfo> columns, RowView original,
                 int field, std::optional<QString> value);

} // namespace vantrel
