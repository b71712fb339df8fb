#include "ResultGrid.h"

#include "AppError.h"
#include "FreshMemory.h"
#include "SpillStore.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>

namespace vantrel {

// The cells of one column, in blocks of kBlockRows rows. Cells after the
// last stored one are empty. A full block is kept in memory while the
// result's budget allows, else it goes to the spill file as its ends
// followed by its text, and is read from there (see SpillStore).
struct ResultGrid::Column {
    static constexpr int kBlockShift = 10;
    static constexpr int kBlockRows = 1 << kBlockShift;
    static_assert(kBlockRows == ResultGrid::kBlockRows);
    static constexpr int kBlockMask = kBlockRows - 1;
    static constexpr size_t kAhead = 64 * 1024;
    // A block's index holds the end of each cell's text.
    using Block = SpillableBlock;

    explicit Column(SpillStore &storage) : storage(storage) {}
    ~Column()
    {
        for (Block &block : blocks)
            block.drop(storage, kBlockRows);
    }
    Column(const Column &) = delete;
    Column &operator=(const Column &) = delete;

    SpillStore &storage;
    // A deque, not a vector: growing never moves the blocks, so no pass of
    // the event loop waits while every column's block list is copied at
    // once (all columns reach the same length together).
    std::deque<Block> blocks;
    int stored = 0;

    // The block's cell count, ends and text wherever the block is.
    int count(size_t b) const
    {
        return b + 1 < blocks.size() ? kBlockRows : stored - int(b << kBlockShift);
    }
    const std::uint32_t *ends(const Block &block) const { return block.indexData(storage); }
    const char *text(const Block &block) const { return block.textData(storage, kBlockRows); }

    QByteArrayView get(int row) const
    {
        if (row >= stored)
            return {};
        const Block &block = blocks[size_t(row >> kBlockShift)];
        const int i = row & kBlockMask;
        const std::uint32_t *cellEnds = ends(block);
        const std::uint32_t start = i ? cellEnds[i - 1] : 0;
        return QByteArrayView(text(block) + start, qsizetype(cellEnds[i] - start));
    }

    // The block is about to be cut short: a part-filled block is held in
    // memory and counted only once it fills.
    void unsettle(Block &block)
    {
        block.load(storage, kBlockRows);
        storage.uncount(block.accounted);
        block.accounted = 0;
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
            // Rows of one result are much alike: a new block gets the room
            // the last one took, and rarely grows or shrinks after.
            const qsizetype likely = blocks.empty() ? 0 : blocks.back().textSize();
            blocks.emplace_back();
            Block &fresh = blocks.back();
            fresh.index.reserve(kBlockRows);
            fresh.text.reserve(likely + likely / 16);
            // Their pages are made present at once, and so are those just
            // after them, where the C library hands out the next blocks.
            populateFreshMemory(fresh.index.data(), fresh.index.capacity() * sizeof(std::uint32_t) + kAhead);
            populateFreshMemory(fresh.text.constData(), size_t(fresh.text.capacity()) + kAhead);
        }
        Block &block = blocks.back();
        checkRoom(block, text.size());
        if (pointsInto(text, block.text))
            block.text.append(text.toByteArray());
        else
            block.text.append(text);
        block.index.push_back(std::uint32_t(block.text.size()));
        ++stored;
        // A full block will not grow again: it gives back its spare room and
        // may go to the file. Done after the append, so a text taken from
        // that block stays valid while it is copied.
        if ((stored & kBlockMask) == 0)
            block.settle(storage);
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
        QByteArray owned;
        if (block.spilled()) {
            // The text may lie in the part of the file the block leaves.
            owned = text.toByteArray();
            text = owned;
            block.load(storage, kBlockRows);
        }
        const int i = row & kBlockMask;
        const std::uint32_t start = i ? block.index[size_t(i) - 1] : 0;
        const std::uint32_t end = block.index[size_t(i)];
        const qsizetype delta = text.size() - qsizetype(end - start);
        checkRoom(block, delta);
        if (pointsInto(text, block.text))
            block.text.replace(start, end - start, text.toByteArray());
        else
            block.text.replace(start, end - start, text);
        for (size_t j = size_t(i); j < block.index.size(); ++j)
            block.index[j] = std::uint32_t(qsizetype(block.index[j]) + delta);
        block.recount(storage);
    }

    void truncate(int rows)
    {
        if (rows >= stored)
            return;
        const size_t keep = size_t((rows + kBlockMask) >> kBlockShift);
        for (size_t b = keep; b < blocks.size(); ++b)
            blocks[b].drop(storage, kBlockRows);
        blocks.resize(keep);
        if (const int inLast = rows & kBlockMask) {
            Block &block = blocks.back();
            unsettle(block);
            block.index.resize(size_t(inLast));
            block.text.truncate(block.index.back());
        }
        stored = rows;
    }

    // Rebuilds the column from row first on: each row r >= first takes the
    // text keep(r) gives (a row of this column, or none for an empty cell),
    // up to row end (exclusive). The blocks before first's block stay as
    // they are; the rest are written once, into a column of their own that
    // then takes their place.
    template <typename Keep>
    void rebuildFrom(int first, int end, Keep keep)
    {
        if (first >= stored)
            return;
        const int from = first & ~kBlockMask;
        Column tail(storage);
        for (int r = from; r < first; ++r)
            tail.append(get(r));
        for (int r = first; r < end; ++r) {
            const int source = keep(r);
            tail.append(source < 0 ? QByteArrayView() : get(source));
        }
        for (size_t b = size_t(from >> kBlockShift); b < blocks.size(); ++b)
            blocks[b].drop(storage, kBlockRows);
        blocks.resize(size_t(from >> kBlockShift));
        for (Block &block : tail.blocks)
            blocks.push_back(std::move(block));
        stored = from + tail.stored;
        tail.blocks.clear();
        tail.stored = 0;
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

    // Bytes held in memory.
    std::size_t bytes() const
    {
        std::size_t total = blocks.size() * sizeof(Block);
        for (const Block &block : blocks)
            total += block.bytes();
        return total;
    }
};

ResultGrid::ResultGrid() : storage_(std::make_unique<SpillStore>()), widths_(size_t(DefaultCols), DefaultColWidth) {}

ResultGrid::~ResultGrid() { dropStorage(); }

void ResultGrid::dropStorage()
{
    // The file goes first, so the columns need not give back its space
    // block by block; the counts start again once the columns are gone.
    storage_->reset();
    columns_.clear();
    storage_->reset();
}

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
    dropStorage();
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
    const size_t b = size_t(row / kBlockRows);
    const Column::Block &block = column.blocks[b];
    cells.stored = column.count(b);
    cells.text = column.text(block);
    cells.ends = column.ends(block);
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
        column = std::make_unique<Column>(*storage_);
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

void ResultGrid::throwSpillFailure() { storage_->throwFailure(); }

bool ResultGrid::spilled() const { return storage_->spilled(); }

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
