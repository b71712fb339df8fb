#include "RowReader.h"

#include "Odbc.h"

#include <sqlext.h>

namespace vantrel {

void RowBuffer::setText(int field, QStringView value)
{
    // Rebuild the buffer with the field's new text; used only by edits.
    const int count = int(fieldCount());
    QString rebuilt;
    std::vector<qsizetype> starts(starts_.size(), 0);
    for (int i = 0; i < count; ++i) {
        if (i != field && isNull(i)) {
            starts[size_t(i)] = -1;
            continue;
        }
        starts[size_t(i)] = rebuilt.size();
        rebuilt += (i == field) ? value : text(i);
    }
    starts.back() = rebuilt.size();
    text_ = std::move(rebuilt);
    starts_ = std::move(starts);
}

namespace {
bool isBinaryType(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}
} // namespace

std::vector<ColumnInfo> RowReader::describe()
{
    SQLSMALLINT count = 0;
    odbc::check(SQLNumResultCols(statement_, &count), SQL_HANDLE_STMT, statement_, "SQLNumResultCols");
    std::vector<ColumnInfo> columns(size_t(std::max<SQLSMALLINT>(count, 0)));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[512] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        odbc::check(SQLDescribeColW(statement_, SQLUSMALLINT(i + 1), name, 512, &nameLength, &type, &size, &digits,
                                    &nullable),
                    SQL_HANDLE_STMT, statement_, "SQLDescribeCol");
        ColumnInfo &column = columns[size_t(i)];
        column.name = odbc::fromWide(name, std::min<SQLSMALLINT>(nameLength, 511));
        column.sqlType = type;
        column.binary = isBinaryType(type);
    }
    return columns;
}

bool RowReader::fetch(RowBuffer &row, const std::vector<ColumnInfo> &columns)
{
    SQLRETURN rc = SQLFetch(statement_);
    if (rc == SQL_NO_DATA)
        return false;
    odbc::check(rc, SQL_HANDLE_STMT, statement_, "SQLFetch");
    const int count = int(columns.size());
    row.clear(count);
    for (int i = 0; i < count; ++i) {
        if (columns[size_t(i)].binary)
            readBinary(row, i);
        else
            readText(row, i);
    }
    row.finish();
    return true;
}

namespace {

// Reads one field with SQLGetData in pieces of the buffer's size, handing
// each piece's byte length to onPiece (first tells the first piece). A NULL
// marks the field; a driver that knows no total is read until it is done.
template <typename OnPiece>
void readPieces(SQLHSTMT statement, RowBuffer &row, int field, SQLSMALLINT cType, void *buffer, SQLLEN bufferBytes,
                SQLLEN terminatorBytes, OnPiece onPiece)
{
    const auto column = SQLUSMALLINT(field + 1);
    const SQLLEN room = bufferBytes - terminatorBytes;
    row.begin(field);
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(statement, column, cType, buffer, bufferBytes, &indicator);
        if (rc == SQL_NO_DATA)
            return;
        odbc::check(rc, SQL_HANDLE_STMT, statement, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            row.setNull(field);
            return;
        }
        const bool truncated = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > room);
        onPiece(truncated ? room : indicator, first);
        if (!truncated)
            return;
    }
}

} // namespace

void RowReader::readText(RowBuffer &row, int field)
{
    readPieces(statement_, row, field, SQL_C_WCHAR, chunk_.data(), SQLLEN(chunk_.size() * sizeof(SQLWCHAR)),
               SQLLEN(sizeof(SQLWCHAR)), [&](SQLLEN bytes, bool) {
                   row.data().append(QStringView(reinterpret_cast<const char16_t *>(chunk_.data()),
                                                 qsizetype(bytes) / qsizetype(sizeof(SQLWCHAR))));
               });
}

void RowReader::readBinary(RowBuffer &row, int field)
{
    static const char digits[] = "0123456789ABCDEF";
    unsigned char bytes[8192];
    readPieces(statement_, row, field, SQL_C_BINARY, bytes, SQLLEN(sizeof(bytes)), 0, [&](SQLLEN length, bool first) {
        QString &out = row.data();
        if (first)
            out.append(QLatin1String("0x"));
        for (SQLLEN i = 0; i < length; ++i) {
            out.append(QLatin1Char(digits[bytes[i] >> 4]));
            out.append(QLatin1Char(digits[bytes[i] & 0x0F]));
        }
    });
}

} // namespace vantrel
