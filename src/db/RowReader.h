#pragma once

// Reads the columns and rows of one ODBC result into compact row buffers.

#include "CacheLines.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QByteArrayView>

#include <sql.h>

#include <atomic>
#include <memory>
#include <vector>

namespace vantrel {

struct ColumnInfo {
    QString name;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0; // as the driver describes it; 0 when it does not know
    bool binary = false;
    QString baseCatalog; // of the base table, as the driver reports them; may be empty
    QString baseSchema;
    QString baseTable;  // as the driver reports it; may be empty
    QString baseColumn; // empty means: the column name
};

// One row's value texts as UTF-8, seen where a RowBuffer holds them: a start
// offset per field (-1 for NULL) and the end of the last field. UTF-8 is
// what the results mostly arrive as and what files and the grid keep, so a
// value is converted to UTF-16 only where a QString is asked for. Valid while
// the buffer is left as it is.
class RowView {
public:
    RowView(const char *bytes, const qsizetype *starts, int fields) : bytes_(bytes), starts_(starts), fields_(fields)
    {
    }
    bool isNull(int field) const { return starts_[field] < 0; }
    QByteArrayView utf8(int field) const
    {
        const qsizetype start = starts_[field];
        if (start < 0)
            return {};
        return QByteArrayView(bytes_ + start, endOf(field) - start);
    }
    QString text(int field) const { return QString::fromUtf8(utf8(field)); }
    int fieldCount() const { return fields_; }

private:
    qsizetype endOf(int field) const
    {
        for (int next = field + 1; next < fields_; ++next) {
            if (starts_[next] >= 0)
                return starts_[next];
        }
        return starts_[fields_];
    }
    const char *bytes_;
    const qsizetype *starts_;
    int fields_;
};

// Rows' value texts as UTF-8, one row after another in one buffer, with
// their starts in another. A batch of rows read ahead lies together in
// memory: the reader's thread writes it, and the window's thread reads it,
// front to back, instead of chasing two small allocations a row.
class RowBuffer {
public:
    // Empties the buffer, keeping its room.
    void clear()
    {
        bytes_.resize(0);
        starts_.clear();
    }
    size_t rowCount() const { return starts_.size() / entries(); }
    // Done with on this thread before another thread fills it again: see
    // evictFromCache().
    void evictFromCache() const
    {
        vantrel::evictFromCache(bytes_.constData(), size_t(bytes_.size()));
        vantrel::evictFromCache(starts_.data(), starts_.size() * sizeof(starts_[0]));
    }
    qsizetype byteCount() const { return bytes_.size(); }
    RowView row(size_t i) const { return RowView(bytes_.constData(), starts_.data() + i * entries(), fields_); }

    // Writing a row at the end: startRow(), then each field begun (its
    // bytes appended to data()) or set NULL, then finish(). All rows have
    // the first row's field count.
    void startRow(int fields)
    {
        if (starts_.empty())
            fields_ = fields;
        starts_.resize(starts_.size() + entries(), 0);
    }
    QByteArray &data() { return bytes_; }
    void begin(int field) { inRow(field) = bytes_.size(); }
    void beginAt(int field, qsizetype start) { inRow(field) = start; }
    void setNull(int field) { inRow(field) = -1; }
    void finish() { inRow(fields_) = bytes_.size(); }

private:
    size_t entries() const { return size_t(fields_) + 1; }
    qsizetype &inRow(int field) { return starts_[starts_.size() - entries() + size_t(field)]; }
    QByteArray bytes_;
    std::vector<qsizetype> starts_;
    int fields_ = 0;
};

// Describes the columns of the current result and reads its rows.
//
// Rows arrive in blocks: the columns are bound to buffers that hold a
// rowset of many rows per SQLFetch, as UTF-8 text where the driver gives
// UTF-8 (SQLite, MariaDB with a UTF-8 character set) and as UTF-16
// otherwise; bytes are bound as bytes. A value longer than its buffer, and a
// column the driver cannot bind (long values of no known size, drivers that
// refuse), is read with SQLGetData in as few calls as the driver allows.
// Every ODBC call runs on the connection's thread; only cancel() is called
// from another.
class RowReader {
public:
    // Without the connection, the reader knows nothing of the driver: it
    // binds what has a known size, as UTF-16, one row per fetch.
    explicit RowReader(SQLHSTMT statement, SQLHDBC connection = SQL_NULL_HANDLE);
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // Columns of the current result; empty when it has no row set. Call it
    // again after SQLMoreResults: it starts the reading afresh.
    std::vector<ColumnInfo> describe();
    // Fetches the next row and adds it at the end of rows; false at the end
    // of the result.
    bool fetch(RowBuffer &rows, const std::vector<ColumnInfo> &columns);

    // Cancels what runs on statement (any thread). On a driver that cannot
    // take a cancel while it hands over values (the SQLite driver frees the
    // statement under the running call), the cancel reaches the driver only
    // while it computes rows (inside SQLFetch); otherwise the reader stops
    // by itself at its next step and raises the cancelled error.
    static void cancel(SQLHSTMT statement);

    // How the current result is read (for tests and benchmarks).
    SQLULEN rowsetSize() const { return rowsetSize_; }
    bool readsNarrowText() const { return narrowUtf8_; }

private:
    struct Column;
    void learnDriver();
    void plan(const std::vector<ColumnInfo> &columns);
    void release();
    bool nextRow();
    void readCell(RowBuffer &row, int field, Column &column);
    bool readBoundUtf8Row(RowBuffer &row);
    bool readWhole(SQLUSMALLINT column, SQLSMALLINT cType);
    void growWhole(size_t capacity, size_t keep);
    void appendValue(RowBuffer &row, SQLSMALLINT cType, const char *bytes, size_t length);
    SQLRETURN fetchInterruptibly();
    void stopWhenAsked();

    SQLHSTMT statement_;
    SQLHDBC connection_;
    bool driverKnown_ = false;
    bool narrowUtf8_ = false;   // SQL_C_CHAR gives UTF-8
    bool getDataBound_ = false; // SQLGetData works on bound columns
    bool getDataAny_ = false;   // SQLGetData on any column, in any order
    bool getDataBlock_ = false; // SQLGetData after a positioned block fetch

    std::vector<Column> columns_;
    bool allBoundUtf8_ = false; // every column bound as UTF-8 text
    bool planned_ = false;
    bool bound_ = false;
    SQLULEN rowsetSize_ = 1;
    SQLULEN rowsFetched_ = 0;
    SQLULEN rowInSet_ = 0;
    bool finished_ = false;
    std::unique_ptr<char[]> whole_; // a value read with SQLGetData
    size_t wholeCapacity_ = 0;
    size_t wholeLength_ = 0;

public:
    struct Gate;

private:
    std::shared_ptr<Gate> gate_;
};

} // namespace vantrel
