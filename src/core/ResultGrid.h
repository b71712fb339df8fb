#pragma once

// The read-only result grid: a table of text cells addressed by row and
// column from 0. Row 0 holds the field names, field k of a fetched row lies
// in column k + 2, columns 0 and 1 stay empty. Row 0 and column 0 are the
// fixed (heading) row and column.
//
// Cell texts are kept per column in blocks of rows: one contiguous UTF-8
// buffer per block plus a 32-bit end offset per cell, so a million rows of a
// wide result cost little more than their text, and the text goes to a file
// or the clipboard without a conversion. Writing cells row after row
// (what a fetch does) only appends; changing a cell in the middle rewrites
// its block.
//
// Full blocks stay in memory up to the result's budget; the blocks beyond
// go to a file of the result's own (see SpillStore) and are read from there, so a result of any size the disk holds shows in a
// fixed amount of memory.

#include "AppError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {

class SpillStore;

class ResultGrid {
public:
    // A column's width when nothing set it, in twips.
    static constexpr int DefaultColWidth = 1200;
    // The counts of a new grid: one fixed row and column and one cell.
    static constexpr int DefaultRows = 2;
    static constexpr int DefaultCols = 2;
    // Raised (as AppError) for a row or column outside the counts.
    static constexpr long SubscriptOutOfRange = AppError::SubscriptOutOfRange;

    // Told about every change, so a view model can follow the grid. Growth
    // and cell changes may be gathered and published later; removals and
    // clearing are announced before and after they happen.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void gridGrew() = 0;                 // rows or columns were added
        virtual void cellChanged(int row, int col) = 0;
        virtual void colWidthChanged(int col) = 0;
        virtual void aboutToRemoveRows(int first, int last) = 0;
        virtual void rowsRemoved() = 0;
        virtual void aboutToRemoveCols(int first, int last) = 0;
        virtual void colsRemoved() = 0;
        virtual void aboutToReset() = 0;             // clear
        virtual void reset() = 0;
    };

    ResultGrid();
    ~ResultGrid();
    ResultGrid(const ResultGrid &) = delete;
    ResultGrid &operator=(const ResultGrid &) = delete;

    void setObserver(Observer *observer) { observer_ = observer; }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // Fewer rows or columns drop the texts beyond; more add empty cells.
    void setRows(int rows);
    void setCols(int cols);

    // Empties every cell text; counts and widths stay.
    void clear();

    // The cell's text as UTF-8; the view is valid until the grid next changes.
    QByteArrayView utf8(int row, int col) const;
    QString text(int row, int col) const { return QString::fromUtf8(utf8(row, col)); }
    void setText(int row, int col, QStringView text);
    // utf8 must be valid UTF-8 (as the row reader gives it).
    void setUtf8(int row, int col, QByteArrayView utf8);

    // Removes one row; the rows below move up. The last remaining row cannot
    // be removed (raised as AppError SubscriptOutOfRange, as for a bad index).
    void removeRow(int row) { removeRows(row, row); }
    // Removes rows first to last in one pass over each column (a range of a
    // large grid would otherwise move the rows below once per row). At least
    // one row must remain.
    void removeRows(int first, int last);
    // Empties the cells of rows top to bottom in columns left to right, one
    // pass over each column.
    void clearCells(int top, int bottom, int left, int right);

    // Widths in twips; they persist while the counts change.
    int colWidth(int col) const;
    void setColWidth(int col, int twips);

    // Current cell and the far corner of the selection. Setting the current
    // cell collapses the selection onto it.
    int row() const { return row_; }
    int col() const { return col_; }
    int rowSel() const { return rowSel_; }
    int colSel() const { return colSel_; }
    void setCurrentCell(int row, int col);
    void setSelectionEnd(int rowSel, int colSel);
    QString currentText() const { return text(row_, col_); }

    // Reading many rows in order (exports) without the checks of utf8():
    // the cells of one column in the storage block that holds a row.
    static constexpr int kBlockRows = 1024;
    struct CellBlock {
        int firstRow = 0; // a multiple of kBlockRows
        int stored = 0;   // cells of the block that hold text; the rest are empty
        const char *text = nullptr;
        const std::uint32_t *ends = nullptr; // end of each stored cell's text
        QByteArrayView cell(int row) const
        {
            const int i = row - firstRow;
            if (i >= stored)
                return {};
            const std::uint32_t start = i ? ends[i - 1] : 0;
            return QByteArrayView(text + start, qsizetype(ends[i] - start));
        }
    };
    // Valid until the grid next changes.
    CellBlock cellBlock(int col, int row) const;

    // Bytes held in memory for cell texts and their offsets (for memory
    // measurements).
    std::size_t storageBytes() const;
    // Whether blocks went to the file.
    bool spilled() const;
    // When the disk would not take a block since the last call, raises why
    // (the grid keeps every cell, in memory); a fetch calls it after each row.
    void throwSpillFailure();

private:
    struct Column;

    void checkCell(int row, int col) const;
    void truncateRows(int rows);
    void clampCurrent();
    void dropStorage();

    // Declared before the columns, which use it until they go.
    std::unique_ptr<SpillStore> storage_;
    std::vector<std::unique_ptr<Column>> columns_;
    std::vector<int> widths_;
    int rows_ = DefaultRows;
    int cols_ = DefaultCols;
    int row_ = 1, col_ = 1, rowSel_ = 1, colSel_ = 1;
    Observer *observer_ = nullptr;
};

} // namespace vantrel
