#pragma once

// The columns and rows of a MariaDB text-protocol result as the layer keeps
// them: value texts in UTF-8, bytes as "0x" and upper-case hex, NULL as NULL.

#include "RowReader.h"

#include <mysql.h>

#include <vector>

namespace vantrel::mariadb {

// Where a column's values come from, as the server names it.
struct BaseColumn {
    QString catalog; // the database
    QString table;   // the table (or view) itself, not its alias
    QString column;  // the column itself, not its alias
};

// A result's columns: what describe() tells and what resolveBaseColumns()
// adds later, kept apart because the result itself may be gone by then.
struct ResultColumns {
    std::vector<ColumnInfo> columns;
    std::vector<BaseColumn> bases;
    bool anyBinary = false;
};

ResultColumns columnsOf(MYSQL_RES *result);

// Adds one row of the text protocol at the end of rows.
void appendRow(RowBuffer &rows, const ResultColumns &columns, MYSQL_ROW row, const unsigned long *lengths);

// Adds row `index` of from at the end of rows.
void copyRow(RowBuffer &rows, const RowBuffer &from, size_t index);

} // namespace vantrel::mariadb
