#include "ResultGrid.h"

#include "AppError.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace vantrel {

// The cells of one column, in blocks of kBlockRows rows. Cells after the
// last stored one are empty.
struct ResultGrid::Column {
    static constexpr int kBlockShift = 10;
    static constexpr int kBlockRows = 1 << kBlockShift;
    static_assert(kBlockRows == ResultGrid::kBlockRows);
    static constexpr int kBlockMask = kBlockRows - 1;

    struct Block {
        QByteArray text;
        std::vector<std::uint32_t> ends; // end of each cell's text in text
    };

    std::vector<Block> blocks;
    int stored = 0;

    QByteArrayView get(int row) const
    {
        if (row >= stored)
            return {};
        const Block &block = blocks[size_t(row >> kBlockShift)];
        const int i = row & kBlockMask;
        const std::uint32_t start = i ? block.ends[size_t(i) - 1] : 0;
        return QByteArrayView(block.text.constData() + start, qsizetype(block.ends[size_t(i)] - start));
    }

    static bool pointsInto(QByteArrayView text, const QByteArray &buffer)
    {
        const std::less<const char *> before;
        return !text.isEmpty() && !before(text.data(), buffer.constData()) &&
               before(text.data(), buffer.constData() + buffer.size());
    }

    static void checkRoom(const Block &block, qsizetype growth)
    {
        if (block.text.size() + growth > qsizetype(std::numeric_limits<std::uint32_t>::max()))
            throw AppError(AppError::OutOfMemory, QStringLiteral("Out of memory"));
    }

    void append(QByteArrayView text)
    {
        if ((stored & kBlockMask) == 0) {
            blocks.emplace_back();
            blocks.back().ends.reserve(kBlockRows);
        }
        Block &block = blocks.back();
        checkRoom(block, text.size());
        if (pointsInto(text, block.text))
            block.text.append(text.toByteArray());
        else
            block.text.append(text);
        block.ends.push_back(std::uint32_t(block.text.size()));
        ++stored;
        // A full block will not grow again: give back its spare room. Done
        // after the append, so a text taken from that block stays valid
        // while it is copied.
        if ((stored & kBlockMask) == 0)
            block.text.squeeze();
    }

    void set(int row, QByteArrayView text)
    {
        if (row > stored && text.isEmpty())
            return; // already empty
        while (stored < row)
            append({});
        if (row == stored) {
            append(text);
            return;
        }
        Block &block = blocks[size_t(row >> kBlockShift)];
        const int i = row & kBlockMask;
        const std::uint32_t start = i ? block.ends[size_t(i) - 1] : 0;
        const std::uint32_t end = block.ends[size_t(i)];
        const qsizetype delta = text.size() - qsizetype(end - start);
        checkRoom(block, delta);
        if (pointsInto(text, block.text))
            block.text.replace(start, end - start, text.toByteArray());
        else
            block.text.replace(start, end - start, text);
        for (size_t j = size_t(i); j < block.ends.size(); ++j)
            block.ends[j] = std::uint32_t(qsizetype(block.ends[j]) + delta);
    }

    void truncate(int rows)
    {
        if (rows >= stored)
            return;
        blocks.resize(size_t((rows + kBlockMask) >> kBlockShift));
        if (const int inLast = rows & kBlockMask) {
            Block &block = blocks.back();
            block.ends.resize(size_t(inLast));
            block.text.truncate(block.ends.back());
        }
        stored = rows;
    }

    // Rebuilds the column from row first on: each row r >= first takes the
    // text keep(r) gives (a row of this column, or none for an empty cell),
    // up to row end (exclusive).
    template <typename Keep>
    void rebuildFrom(int first, int end, Keep keep)
    {
        if (first >= stored)
            return;
        Column tail;
        for (int r = first; r < end; ++r) {
            const int from = keep(r);
            tail.append(from < 0 ? QByteArrayView() : get(from));
        }
        truncate(first);
        for (int r = 0; r < tail.stored; ++r)
            append(tail.get(r));
        // Trailing empty cells need no storage.
        while (stored > first && get(stored - 1).isEmpty())
            truncate(stored - 1);
    }

    void removeRange(int first, int last)
    {
        const int count = last - first + 1;
        rebuildFrom(first, std::max(first, stored - count), [count](int r) { return r + count; });
    }

    void clearRange(int top, int bottom)
    {
        rebuildFrom(top, stored, [bottom](int r) { return r <= bottom ? -1 : r; });
    }

    std::size_t bytes() const
    {
        std::size_t total = blocks.capacity() * sizeof(Block);
        for (const Block &block : blocks)
            total += size_t(block.text.capacity()) + block.ends.capacity() * sizeof(std::uint32_t);
        return total;
    }
};

ResultGrid::ResultGrid() : widths_(size_t(DefaultCols), DefaultColWidth) {}

ResultGrid::~ResultGrid() = default;

void ResultGrid::checkCell(int row, int col) const
{
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
        throw AppError(SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
}

void ResultGrid::clampCurrent()
{
    row_ = std::min(row_, rows_ - 1);
    rowSel_ = std::min(rowSel_, rows_ - 1);
    col_ = std::min(col_, cols_ - 1);
    colSel_ = std::min(colSel_, cols_ - 1);
}

void ResultGrid::setRows(int rows)
{
    if (rows < 1)
        throw AppError(SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    if (rows == rows_)
        return;
    if (rows > rows_) {
        rows_ = rows;
        if (observer_)
            observer_->gridGrew();
        return;
    }
    if (observer_)
        observer_->aboutToRemoveRows(rows, rows_ - 1);
    truncateRows(rows);
    rows_ = rows;
    clampCurrent();
    if (observer_)
        observer_->rowsRemoved();
}

void ResultGrid::truncateRows(int rows)
{
    for (auto &column : columns_) {
        if (column)
            column->truncate(rows);
    }
}

void ResultGrid::setCols(int cols)
{
    if (cols < 1)
        throw AppError(SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    if (cols == cols_)
        return;
    if (size_t(cols) > widths_.size())
        widths_.resize(size_t(cols), DefaultColWidth);
    if (cols > cols_) {
        cols_ = cols;
        if (observer_)
            observer_->gridGrew();
        return;
    }
    if (observer_)
        observer_->aboutToRemoveCols(cols, cols_ - 1);
    if (columns_.size() > size_t(cols))
        columns_.resize(size_t(cols));
    cols_ = cols;
    clampCurrent();
    if (observer_)
        observer_->colsRemoved();
}

void ResultGrid::clear()
{
    if (observer_)
        observer_->aboutToReset();
    columns_.clear();
    if (observer_)
        observer_->reset();
}

QByteArrayView ResultGrid::utf8(int row, int col) const
{
    checkCell(row, col);
    if (size_t(col) >= columns_.size() || !columns_[size_t(col)])
        return {};
    return columns_[size_t(col)]->get(row);
}

ResultGrid::CellBlock ResultGrid::cellBlock(int col, int row) const
{
    checkCell(row, col);
    CellBlock cells;
    cells.firstRow = row & ~(kBlockRows - 1);
    if (size_t(col) >= columns_.size() || !columns_[size_t(col)])
        return cells;
    const Column &column = *columns_[size_t(col)];
    if (cells.firstRow >= column.stored)
        return cells;
    const Column::Block &block = column.blocks[size_t(row / kBlockRows)];
    cells.stored = int(block.ends.size());
    cells.text = block.text.constData();
    cells.ends = block.ends.data();
    return cells;
}

void ResultGrid::setText(int row, int col, QStringView text)
{
    checkCell(row, col);
    setUtf8(row, col, text.toUtf8());
}

void ResultGrid::setUtf8(int row, int col, QByteArrayView text)
{
    checkCell(row, col);
    if (size_t(col) >= columns_.size())
        columns_.resize(size_t(col) + 1);
    auto &column = columns_[size_t(col)];
    if (!column) {
        if (text.isEmpty())
            return;
        column = std::make_unique<Column>();
    }
    column->set(row, text);
    if (observer_)
        observer_->cellChanged(row, col);
}

void ResultGrid::removeRows(int first, int last)
{
    checkCell(first, 0);
    checkCell(last, 0);
    if (last < first)
        return;
    if (last - first + 1 >= rows_)
        throw AppError(SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    if (observer_)
        observer_->aboutToRemoveRows(first, last);
    for (auto &column : columns_) {
        if (column)
            column->removeRange(first, last);
    }
    rows_ -= last - first + 1;
    clampCurrent();
    if (observer_)
        observer_->rowsRemoved();
}

void ResultGrid::clearCells(int top, int bottom, int left, int right)
{
    checkCell(top, left);
    checkCell(bottom, right);
    if (bottom < top || right < left)
        return;
    for (int c = left; c <= right && size_t(c) < columns_.size(); ++c) {
        if (columns_[size_t(c)])
            columns_[size_t(c)]->clearRange(top, bottom);
    }
    if (observer_) {
        // The corners are enough: a view repaints the rectangle they span.
        observer_->cellChanged(top, left);
        observer_->cellChanged(bottom, right);
    }
}

int ResultGrid::colWidth(int col) const
{
    checkCell(0, col);
    return widths_[size_t(col)];
}

void ResultGrid::setColWidth(int col, int twips)
{
    checkCell(0, col);
    if (widths_[size_t(col)] == twips)
        return;
    widths_[size_t(col)] = twips;
    if (observer_)
        observer_->colWidthChanged(col);
}

void ResultGrid::setCurrentCell(int row, int col)
{
    checkCell(row, col);
    row_ = rowSel_ = row;
    col_ = colSel_ = col;
}

void ResultGrid::setSelectionEnd(int rowSel, int colSel)
{
    checkCell(rowSel, colSel);
    rowSel_ = rowSel;
    colSel_ = colSel;
}

std::size_t ResultGrid::storageBytes() const
{
    std::size_t total = columns_.capacity() * sizeof(std::unique_ptr<Column>);
    for (const auto &column : columns_) {
        if (column)
            total += sizeof(Column) + column->bytes();
    }
    return total;
}

} // namespace vantrel
