/*
 * Turns the metadata and rows of a text-protocol result into the program's own column descriptions
 * and row buffers. columnsOf decides once per result which columns hold bytes, and appendRow
 * relies on that decision for every row, so the columns it gets must describe the result the row
 * came from. copyRow takes rows that are already converted and moves them between buffers as they
 * are.
 */
#include "MariaDbRows.h"

#include "ValueTexts.h"

#include <sqlext.h>

#include <cstring>

namespace vantrel::mariadb {

namespace {

// The server's number of the "binary" character set: a string or blob
// column of it holds bytes, not text. Numbers and dates carry it too.
constexpr unsigned int kBinaryCharset = 63;

bool isStringType(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return true;
    default:
        return false;
    }
}

bool isBlobType(enum_field_types type)
{
    return type == MYSQL_TYPE_TINY_BLOB || type == MYSQL_TYPE_MEDIUM_BLOB || type == MYSQL_TYPE_LONG_BLOB ||
           type == MYSQL_TYPE_BLOB;
}

// BIT and GEOMETRY count as bytes whatever their character set. For string types the set decides:
// BLOB and TEXT both arrive as a blob type, and only the BLOB carries the binary set.
bool holdsBytes(const MYSQL_FIELD &field)
{
    if (field.type == MYSQL_TYPE_BIT || field.type == MYSQL_TYPE_GEOMETRY)
        return true;
    return isStringType(field.type) && field.charsetnr == kBinaryCharset;
}

// The ODBC type a column would be described as, for callers that look.
SQLSMALLINT sqlTypeOf(const MYSQL_FIELD &field, bool bytes)
{
    // Tested before the type, because BINARY and CHAR share MYSQL_TYPE_STRING: with the binary set
    // it becomes SQL_VARBINARY here, not SQL_CHAR below.
    if (bytes)
        return isBlobType(field.type) || field.type == MYSQL_TYPE_GEOMETRY ? SQL_LONGVARBINARY : SQL_VARBINARY;
    switch (field.type) {
    case MYSQL_TYPE_TINY:
        return SQL_TINYINT;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
        return SQL_SMALLINT;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
        return SQL_INTEGER;
    case MYSQL_TYPE_LONGLONG:
        return SQL_BIGINT;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return SQL_DECIMAL;
    case MYSQL_TYPE_FLOAT:
        return SQL_REAL;
    case MYSQL_TYPE_DOUBLE:
        return SQL_DOUBLE;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return SQL_TYPE_DATE;
    case MYSQL_TYPE_TIME:
        return SQL_TYPE_TIME;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return SQL_TYPE_TIMESTAMP;
    case MYSQL_TYPE_STRING:
        return SQL_CHAR;
    default:
        // TEXT columns land here, being blob types that hold text; a type not listed above is
        // described as SQL_VARCHAR.
        return isBlobType(field.type) ? SQL_LONGVARCHAR : SQL_VARCHAR;
    }
}

QString text(const char *bytes, unsigned int length)
{
    return bytes ? QString::fromUtf8(bytes, qsizetype(length)) : QString();
}

} // namespace

ResultColumns columnsOf(MYSQL_RES *result)
{
    ResultColumns described;
    const unsigned int count = mysql_num_fields(result);
    const MYSQL_FIELD *fields = mysql_fetch_fields(result);
    described.columns.resize(count);
    described.bases.resize(count);
    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD &field = fields[i];
        ColumnInfo &column = described.columns[i];
        // text() copies the name, so the description stays valid after the result and its field
        // array are freed.
        column.name = text(field.name, field.name_length);
        column.binary = holdsBytes(field);
        column.sqlType = sqlTypeOf(field, column.binary);
        column.size = field.length;
        // A single binary column turns off the whole-row path of appendRow for this result.
        described.anyBinary = described.anyBinary || column.binary;
        BaseColumn &base = described.bases[i];
        base.catalog = text(field.db, field.db_length);
        base.table = text(field.org_table, field.org_table_length);
        base.column = text(field.org_name, field.org_name_length);
    }
    return described;
}

void appendRow(RowBuffer &rows, const ResultColumns &columns, MYSQL_ROW row, const unsigned long *lengths)
{
    const int count = int(columns.columns.size());
    rows.startRow(count);
    const auto valueOf = [row, lengths](int i) { return std::pair<const char *, size_t>(row[i], lengths[i]); };
    // When this returns true, the row needs neither the loop nor finish(). Otherwise the loop
    // writes the row that startRow has already begun, so startRow is not called again.
    if (!columns.anyBinary && appendUtf8Row(rows, count, valueOf))
        return;
    QByteArray &out = rows.data();
    for (int i = 0; i < count; ++i) {
        // NULL is a null pointer; an empty string is a valid pointer with length 0 and goes on to
        // begin().
        if (!row[i]) {
            rows.setNull(i);
            continue;
        }
        rows.begin(i);
        // The length comes from the library, not from a terminator, so zero bytes inside a value
        // are kept: the bytes 0A 00 become 0x0A00.
        if (columns.columns[size_t(i)].binary)
            appendHex(out, row[i], lengths[i]);
        else
            appendText(out, row[i], lengths[i]);
    }
    rows.finish();
}

// Needs no column descriptions, since binary values are already hex text in the source. The source
// must be a different buffer from rows, because view is still read while rows grows.
void copyRow(RowBuffer &rows, const RowBuffer &from, size_t index)
{
    const RowView view = from.row(index);
    const int count = view.fieldCount();
    rows.startRow(count);
    QByteArray &out = rows.data();
    for (int i = 0; i < count; ++i) {
        if (view.isNull(i)) {
            rows.setNull(i);
            continue;
        }
        rows.begin(i);
        const QByteArrayView value = view.utf8(i);
        out.append(value.data(), value.size());
    }
    rows.finish();
}

} // namespace vantrel::mariadb
