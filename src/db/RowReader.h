#pragma once

// Reads the columns and rows of one ODBC result into compact row buffers.

#include <QString>
#include <QStringView>

#include <sql.h>

#include <vector>

namespace vantrel {

struct ColumnInfo {
    QString name;
    SQLSMALLINT sqlType = 0;
    bool binary = false;
    QString baseCatalog; // of the base table, as the driver reports them; may be empty
    QString baseSchema;
    QString baseTable;  // as the driver reports it; may be empty
    QString baseColumn; // empty means: the column name
};

// One row's value texts: all in one buffer, a start offset per field
// (-1 for NULL) and the end of the last field.
class RowBuffer {
public:
    void clear(int fields)
    {
        text_.resize(0);
        starts_.assign(size_t(fields) + 1, 0);
    }
    bool isNull(int field) const { return starts_[size_t(field)] < 0; }
    QStringView text(int field) const
    {
        const qsizetype start = starts_[size_t(field)];
        if (start < 0)
            return {};
        return QStringView(text_).mid(start, endOf(field) - start);
    }
    QString &data() { return text_; }
    void begin(int field) { starts_[size_t(field)] = text_.size(); }
    void setNull(int field) { starts_[size_t(field)] = -1; }
    void finish() { starts_.back() = text_.size(); }
    void setText(int field, QStringView value);
    qsizetype fieldCount() const { return qsizetype(starts_.size()) - 1; }

private:
    qsizetype endOf(int field) const
    {
        for (size_t next = size_t(field) + 1; next < starts_.size(); ++next) {
            if (starts_[next] >= 0)
                return starts_[next];
        }
        return text_.size();
    }
    QString text_;
    std::vector<qsizetype> starts_;
};

// Describes the columns of the current result and reads its rows.
class RowReader {
public:
    explicit RowReader(SQLHSTMT statement) : statement_(statement) {}

    // Columns of the current result; empty when it has no row set.
    std::vector<ColumnInfo> describe();
    // Fetches the next row into row; false at the end of the result.
    bool fetch(RowBuffer &row, const std::vector<ColumnInfo> &columns);

private:
    void readText(RowBuffer &row, int field);
    void readBinary(RowBuffer &row, int field);

    SQLHSTMT statement_;
    std::vector<SQLWCHAR> chunk_ = std::vector<SQLWCHAR>(8192);
};

} // namespace vantrel
