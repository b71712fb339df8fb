#include "RowReader.h"

#include "ValueTexts.h"

#include "DbError.h"
#include "Odbc.h"

#include <QStringEncoder>

#include <sqlext.h>

#include <langinfo.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace vantrel {

namespace {

// A rowset holds up to this many rows, and its buffers about this many bytes.
constexpr SQLULEN kMaxRowset = 1000;
constexpr size_t kRowsetBytes = 4 << 20;
// Columns described as longer than this (or of no known size) are long.
constexpr SQLULEN kLongChars = 4000;
// Room bound for a long value; a longer one is read with SQLGetData.
constexpr SQLLEN kLongBytes = 512;
// Room a number or a date may need beyond its described size (sign,
// decimal point, exponent, fraction of seconds).
constexpr SQLULEN kSlackChars = 32;
// The first piece SQLGetData is asked for; it tells the whole length.
constexpr size_t kFirstPiece = 64 * 1024;

bool isBinaryType(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

bool isCharacterType(SQLSMALLINT type)
{
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

bool isLongType(SQLSMALLINT type)
{
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
}

SQLLEN terminatorBytes(SQLSMALLINT cType)
{
    return cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? SQLLEN(sizeof(SQLWCHAR)) : 0;
}

// Readers by statement, for cancels that arrive from another thread. The
// registry's lock is held only to look a reader up: a driver's cancel may
// block (the MariaDB driver opens a connection of its own for it), and every
// new statement takes this lock.
std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::unordered_map<SQLHSTMT, std::shared_ptr<RowReader::Gate>> &registry()
{
    static std::unordered_map<SQLHSTMT, std::shared_ptr<RowReader::Gate>> readers;
    return readers;
}

QString infoText(SQLHDBC connection, SQLUSMALLINT what)
{
    SQLWCHAR text[256] = {};
    SQLSMALLINT length = 0;
    if (!odbc::succeeded(SQLGetInfoW(connection, what, text, SQLSMALLINT(sizeof(text)), &length)))
        return {};
    return odbc::fromWide(text, std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 255));
}

[[noreturn]] void cancelledError()
{
    throw DbError(DbError::Cancelled, QStringLiteral("Operation cancelled"), true);
}

} // namespace

struct RowReader::Column {
    SQLSMALLINT cType = SQL_C_WCHAR;
    bool bound = false;
    SQLLEN width = 0; // bytes per row in buffer
    std::vector<char> buffer;
    std::vector<SQLLEN> indicators;
};

// What a cancel from another thread shares with one reader. Its lock keeps
// the statement alive while a cancel reaches it; no other statement needs it.
struct RowReader::Gate {
    std::mutex mutex;
    bool cancelOnlyInFetch = false;
    bool inFetch = false;
    std::atomic<bool> stopAsked{false};
};

RowReader::RowReader(SQLHSTMT statement, SQLHDBC connection)
    : statement_(statement), connection_(connection), gate_(std::make_shared<Gate>())
{
    std::lock_guard lock(registryMutex());
    registry()[statement_] = gate_;
}

RowReader::~RowReader()
{
    {
        std::lock_guard lock(registryMutex());
        registry().erase(statement_);
    }
    // A cancel under way ends before the statement can go.
    std::lock_guard gate(gate_->mutex);
}

void RowReader::cancel(SQLHSTMT statement)
{
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(registryMutex());
        const auto found = registry().find(statement);
        if (found != registry().end())
            gate = found->second;
    }
    if (!gate) {
        SQLCancel(statement);
        return;
    }
    std::lock_guard lock(gate->mutex);
    if (!gate->cancelOnlyInFetch || gate->inFetch)
        SQLCancel(statement);
    if (gate->cancelOnlyInFetch)
        gate->stopAsked = true;
}

namespace {
bool localeIsUtf8()
{
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0);
}
} // namespace

void RowReader::learnDriver()
{
    if (driverKnown_ || connection_ == SQL_NULL_HANDLE)
        return;
    driverKnown_ = true;
    const QString driver = infoText(connection_, SQL_DRIVER_NAME);
    SQLUINTEGER getData = 0;
    if (odbc::succeeded(SQLGetInfoW(connection_, SQL_GETDATA_EXTENSIONS, &getData, sizeof(getData), nullptr))) {
        getDataAny_ = (getData & SQL_GD_ANY_COLUMN) && (getData & SQL_GD_ANY_ORDER);
        getDataBound_ = getData & SQL_GD_BOUND;
        getDataBlock_ = getData & SQL_GD_BLOCK;
    }
    if (driver.contains(QLatin1String("sqlite3odbc"), Qt::CaseInsensitive)) {
        // SQLite keeps its text in UTF-8 and the driver hands it over as is.
        narrowUtf8_ = true;
        std::lock_guard lock(gate_->mutex);
        gate_->cancelOnlyInFetch = true;
    } else if (driver.contains(QLatin1String("maodbc"), Qt::CaseInsensitive)) {
        // The MariaDB driver gives narrow text in the connection's character
        // set, which it names as its collation.
        narrowUtf8_ = infoText(connection_, SQL_COLLATION_SEQ).startsWith(QLatin1String("utf8"), Qt::CaseInsensitive);
    } else if (driver.contains(QLatin1String("psqlodbcw"), Qt::CaseInsensitive)) {
        // The PostgreSQL Unicode driver converts narrow text from the
        // server's encoding into the program's locale: UTF-8 as it is when
        // the locale is UTF-8, and wide text is asked for otherwise.
        narrowUtf8_ = localeIsUtf8();
    }
}

std::vector<ColumnInfo> RowReader::describe()
{
    learnDriver();
    release();
    gate_->stopAsked = false;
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
        column.size = size;
        column.binary = isBinaryType(type);
    }
    return columns;
}

void RowReader::release()
{
    if (bound_) {
        SQLFreeStmt(statement_, SQL_UNBIND);
        SQLSetStmtAttr(statement_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
        SQLSetStmtAttr(statement_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
    bound_ = false;
    planned_ = false;
    columns_.clear();
    rowsetSize_ = 1;
    rowsFetched_ = rowInSet_ = 0;
    finished_ = false;
}

void RowReader::plan(const std::vector<ColumnInfo> &columns)
{
    planned_ = true;
    allBoundUtf8_ = false;
    columns_.assign(columns.size(), Column{});
    // Which columns get buffers: those of a known size; long ones too where
    // the driver can read a bound column again with SQLGetData. A driver
    // that reads unbound columns only after the bound ones gets buffers for
    // the columns before the first long one.
    const bool canReread = getDataAny_ && getDataBound_;
    bool allBound = true;
    bool allKnown = true;
    size_t rowBytes = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnInfo &info = columns[i];
        Column &column = columns_[i];
        column.cType = info.binary ? SQL_C_BINARY : narrowUtf8_ ? SQL_C_CHAR : SQL_C_WCHAR;
        const bool known = info.size > 0 && info.size <= kLongChars && !isLongType(info.sqlType);
        allKnown = allKnown && known;
        column.bound = (allBound || getDataAny_) && (known || canReread);
        if (!column.bound) {
            allBound = false;
            continue;
        }
        if (!known) {
            column.width = kLongBytes;
        } else if (info.binary) {
            column.width = SQLLEN(info.size);
        } else if (column.cType == SQL_C_CHAR) {
            // UTF-8 takes up to 4 bytes a character of text; numbers and
            // dates are ASCII. No more than that: the SQLite driver fills
            // the rest of the buffer with zeros on every row.
            column.width = (isCharacterType(info.sqlType) ? SQLLEN(info.size) * 4 : SQLLEN(info.size + kSlackChars)) +
                           terminatorBytes(column.cType);
        } else {
            // UTF-16 counts units as the size does.
            column.width = SQLLEN(info.size + kSlackChars) * SQLLEN(sizeof(SQLWCHAR)) + terminatorBytes(column.cType);
        }
        rowBytes += size_t(column.width) + sizeof(SQLLEN);
    }
    // Many rows per fetch where every column has a buffer of its described
    // size and the driver keeps to the sizes it describes (one that reads
    // values in blocks; the SQLite driver describes declared sizes that the
    // values need not keep). One row per fetch otherwise: a value longer
    // than its buffer is then read again with SQLGetData.
    const bool blocks = allBound && allKnown && getDataBlock_ && !columns.empty();
    rowsetSize_ = blocks ? std::clamp<SQLULEN>(kRowsetBytes / std::max<size_t>(rowBytes, 1), 1, kMaxRowset) : 1;

    bool refused = false;
    if (rowsetSize_ > 1) {
        refused = !odbc::succeeded(SQLSetStmtAttr(statement_, SQL_ATTR_ROW_BIND_TYPE,
                                                  reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_BIND_BY_COLUMN)), 0)) ||
                  !odbc::succeeded(SQLSetStmtAttr(statement_, SQL_ATTR_ROW_ARRAY_SIZE,
                                                  reinterpret_cast<SQLPOINTER>(rowsetSize_), 0));
        if (refused)
            rowsetSize_ = 1;
    }
    bound_ = true;
    allBoundUtf8_ = std::all_of(columns_.begin(), columns_.end(),
                                [](const Column &column) { return column.bound && column.cType == SQL_C_CHAR; });
    if (!odbc::succeeded(SQLSetStmtAttr(statement_, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched_, 0)))
        refused = true;
    for (size_t i = 0; i < columns_.size() && !refused; ++i) {
        Column &column = columns_[i];
        if (!column.bound)
            continue;
        column.buffer.assign(size_t(column.width) * rowsetSize_, 0);
        column.indicators.assign(rowsetSize_, 0);
        if (!odbc::succeeded(SQLBindCol(statement_, SQLUSMALLINT(i + 1), column.cType, column.buffer.data(),
                                        column.width, column.indicators.data())))
            refused = true;
    }
    if (refused) {
        // A driver that will not bind: one row at a time, every value read
        // with SQLGetData.
        SQLFreeStmt(statement_, SQL_UNBIND);
        SQLSetStmtAttr(statement_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
        SQLSetStmtAttr(statement_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        rowsetSize_ = 1;
        allBoundUtf8_ = false;
        for (Column &column : columns_) {
            column.bound = false;
            column.buffer = {};
            column.indicators = {};
        }
    }
}

void RowReader::stopWhenAsked()
{
    if (gate_->stopAsked.load(std::memory_order_relaxed))
        cancelledError();
}

SQLRETURN RowReader::fetchInterruptibly()
{
    bool onlyInFetch = false;
    {
        std::lock_guard lock(gate_->mutex);
        onlyInFetch = gate_->cancelOnlyInFetch;
        gate_->inFetch = onlyInFetch;
    }
    // The fetch itself runs without the lock, so a cancel can reach it.
    if (!onlyInFetch)
        return SQLFetch(statement_);
    const SQLRETURN rc = SQLFetch(statement_);
    std::lock_guard lock(gate_->mutex);
    gate_->inFetch = false;
    return rc;
}

bool RowReader::nextRow()
{
    if (rowInSet_ + 1 < rowsFetched_) {
        ++rowInSet_;
        return true;
    }
    if (finished_)
        return false;
    rowsFetched_ = 0;
    const SQLRETURN rc = fetchInterruptibly();
    if (rc == SQL_NO_DATA) {
        finished_ = true;
        return false;
    }
    odbc::check(rc, SQL_HANDLE_STMT, statement_, "SQLFetch");
    if (rowsetSize_ == 1)
        rowsFetched_ = 1; // whether or not the driver counts
    rowInSet_ = 0;
    if (rowsFetched_ == 0) {
        finished_ = true;
        return false;
    }
    return true;
}

bool RowReader::fetch(RowBuffer &rows, const std::vector<ColumnInfo> &columns)
{
    if (!planned_)
        plan(columns);
    stopWhenAsked();
    if (!nextRow())
        return false;
    const int count = int(columns_.size());
    rows.startRow(count);
    if (!readBoundUtf8Row(rows)) {
        for (int i = 0; i < count; ++i)
            readCell(rows, i, columns_[size_t(i)]);
    }
    rows.finish();
    return true;
}

// Most rows: every column bound as UTF-8 text and every value inside its
// buffer. The row's bytes are sized once and checked as UTF-8 once; a row
// with anything else (a long value, a malformed sequence) is left as it was
// begun, to be read cell by cell instead.
bool RowReader::readBoundUtf8Row(RowBuffer &row)
{
    if (!allBoundUtf8_)
        return false;
    qsizetype total = 0;
    for (const Column &column : columns_) {
        const SQLLEN indicator = column.indicators[rowInSet_];
        if (indicator == SQL_NULL_DATA)
            continue;
        if (indicator < 0 || indicator > column.width - terminatorBytes(SQL_C_CHAR))
            return false;
        total += qsizetype(indicator);
    }
    QByteArray &out = row.data();
    const qsizetype rowStart = out.size();
    out.resize(rowStart + total);
    char *to = out.data() + rowStart;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column &column = columns_[i];
        const SQLLEN indicator = column.indicators[rowInSet_];
        if (indicator == SQL_NULL_DATA) {
            row.setNull(int(i));
            continue;
        }
        row.beginAt(int(i), qsizetype(to - out.constData()));
        std::memcpy(to, column.buffer.data() + size_t(column.width) * rowInSet_, size_t(indicator));
        to += indicator;
    }
    if (QByteArrayView(out.constData() + rowStart, total).isValidUtf8())
        return true;
    out.resize(rowStart); // read again cell by cell, each cell begun anew
    return false;
}

void RowReader::readCell(RowBuffer &row, int field, Column &column)
{
    const auto number = SQLUSMALLINT(field + 1);
    if (column.bound) {
        const SQLLEN indicator = column.indicators[rowInSet_];
        if (indicator == SQL_NULL_DATA) {
            row.setNull(field);
            return;
        }
        const SQLLEN room = column.width - terminatorBytes(column.cType);
        if (indicator != SQL_NO_TOTAL && indicator <= room) {
            row.begin(field);
            appendValue(row, column.cType, column.buffer.data() + size_t(column.width) * rowInSet_, size_t(indicator));
            return;
        }
        // Longer than its buffer: read it whole. In a rowset of many rows
        // that cannot be (drivers lose their place when positioned inside
        // one), and a value longer than its column's described size is
        // reported rather than cut short.
        if (rowsetSize_ > 1)
            throw DbError(DbError::NotFound,
                          QStringLiteral("A value of column %1 is longer than the driver says the column's values "
                                         "can be.")
                              .arg(field + 1));
    }
    if (!readWhole(number, column.cType)) {
        row.setNull(field);
        return;
    }
    row.begin(field);
    appendValue(row, column.cType, whole_.get(), wholeLength_);
    if (wholeCapacity_ > (4u << 20)) {
        whole_.reset(); // a large value's buffer does not outlive it
        wholeCapacity_ = 0;
    }
}

void RowReader::growWhole(size_t capacity, size_t keep)
{
    // Not zeroed: the driver writes what is read.
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (keep)
        std::memcpy(grown.get(), whole_.get(), keep);
    whole_ = std::move(grown);
    wholeCapacity_ = capacity;
}

bool RowReader::readWhole(SQLUSMALLINT column, SQLSMALLINT cType)
{
    // The first call tells the value's length where the driver knows it;
    // the rest then comes in one more call. A driver that does not tell is
    // read into a buffer that doubles, so reading stays linear in the size.
    const SQLLEN terminator = terminatorBytes(cType);
    if (wholeCapacity_ < kFirstPiece)
        growWhole(kFirstPiece, 0);
    size_t offset = 0;
    for (;;) {
        const SQLLEN available = SQLLEN(wholeCapacity_ - offset);
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement_, column, cType, whole_.get() + offset, available, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        odbc::check(rc, SQL_HANDLE_STMT, statement_, "SQLGetData");
        if (indicator == SQL_NULL_DATA)
            return false;
        SQLLEN room = available - terminator;
        if (cType == SQL_C_WCHAR)
            room -= room % SQLLEN(sizeof(SQLWCHAR));
        const bool truncated = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > room);
        if (!truncated) {
            offset += size_t(std::max<SQLLEN>(indicator, 0));
            break;
        }
        offset += size_t(room);
        stopWhenAsked();
        const size_t needed = indicator == SQL_NO_TOTAL ? wholeCapacity_ * 2
                                                        : offset + size_t(indicator - room) + size_t(terminator);
        growWhole(std::max(needed, wholeCapacity_ + 1), offset);
    }
    wholeLength_ = offset;
    return true;
}

void RowReader::appendValue(RowBuffer &row, SQLSMALLINT cType, const char *bytes, size_t length)
{
    QByteArray &out = row.data();
    const qsizetype old = out.size();
    if (cType == SQL_C_WCHAR) {
        // At most three UTF-8 bytes for each UTF-16 unit.
        const QStringView text(reinterpret_cast<const char16_t *>(bytes), qsizetype(length / sizeof(char16_t)));
        out.resize(old + text.size() * 3);
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        char *end = utf8.appendToBuffer(out.data() + old, text);
        out.resize(qsizetype(end - out.constData()));
        return;
    }
    if (cType == SQL_C_BINARY) {
        appendHex(out, bytes, length);
        return;
    }
    appendText(out, bytes, length); // UTF-8 as the driver gave it
}

} // namespace vantrel
