/*
 * Turns grid rows into delimited text by walking the grid one storage block at a time. For each
 * block the exact text size is worked out first, so the room is reserved once and the copy loop
 * runs without capacity checks. That loop copies fixed 16-byte pieces and advances only by the
 * real lengths, which relies on the slack RowText keeps past its end. Longer delimiters take a
 * slower path that appends piece by piece.
 */
#include "DelimitedRows.h"

#include "ResultGrid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantrel {

char *RowText::reserve(qsizetype size)
{
    // The slack is part of the need, so it exists even when the text fills its room exactly.
    // Growing by at least half keeps repeated small appends from copying the text each time.
    const qsizetype needed = size_ + size + kSlack;
    if (needed > capacity_) {
        const qsizetype capacity = std::max(needed, capacity_ + capacity_ / 2);
        auto grown = std::make_unique_for_overwrite<char[]>(size_t(capacity));
        if (size_ > 0)
            std::memcpy(grown.get(), data_.get(), size_t(size_));
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    return data_.get() + size_;
}

void RowText::append(QByteArrayView piece)
{
    char *to = reserve(piece.size());
    if (!piece.isEmpty())
        std::memcpy(to, piece.data(), size_t(piece.size()));
    commit(to + piece.size());
}

namespace {

constexpr std::uint32_t kMove = 16;
static_assert(2 * kMove <= RowText::kSlack);

void move16(char *to, const char *from)
{
    char word[kMove];
    std::memcpy(word, from, kMove);
    std::memcpy(to, word, kMove);
}

// One column's storage block as the copy loop reads it.
struct ColumnCursor {
    const char *text;
    const std::uint32_t *ends;
    int stored;
    std::uint32_t readable; // bytes of text that may be read: up to the last stored cell's end
};

std::vector<ResultGrid::CellBlock> blocksAt(const ResultGrid &grid, int row)
{
    std::vector<ResultGrid::CellBlock> columns(size_t(grid.cols()));
    for (int c = 0; c < grid.cols(); ++c)
        columns[size_t(c)] = grid.cellBlock(c, row);
    return columns;
}

// Bytes of the cells of rows first to end in a block.
qsizetype cellBytes(const ResultGrid::CellBlock &column, int first, int end)
{
    // ends holds running end offsets, so a range's size is one subtraction: with ends 3, 3, 8 and
    // firstRow 0, rows 1 to 3 hold 8 - 3 = 5 bytes. Rows past the stored ones add nothing.
    const int from = first - column.firstRow;
    const int to = std::min(end - column.firstRow, column.stored);
    if (to <= from)
        return 0;
    return qsizetype(column.ends[to - 1]) - (from ? qsizetype(column.ends[from - 1]) : 0);
}

void appendPieceByPiece(RowText &text, const std::vector<ResultGrid::CellBlock> &columns, int first, int end,
                        QByteArrayView separator)
{
    for (int r = first; r < end; ++r) {
        for (const ResultGrid::CellBlock &column : columns) {
            text.append(column.cell(r));
            text.append(separator);
        }
        text.append("\r\n");
    }
}

// Rows first to end of one storage block.
void appendBlockRows(RowText &text, const std::vector<ResultGrid::CellBlock> &columns, int first, int end,
                     QByteArrayView separator)
{
    // A longer separator would not fit paddedSeparator or the single move that writes it.
    if (separator.size() > qsizetype(kMove)) {
        appendPieceByPiece(text, columns, first, end, separator);
        return;
    }
    // Separators and line ends first: 2 rows of 3 columns with a one-byte separator need 2 * (3 *
    // 1 + 2) = 10 bytes.
    qsizetype size = qsizetype(end - first) * (qsizetype(columns.size()) * separator.size() + 2);
    for (const ResultGrid::CellBlock &column : columns)
        size += cellBytes(column, first, end);

    char paddedSeparator[kMove] = {};
    std::memcpy(paddedSeparator, separator.data(), size_t(separator.size()));
    const qsizetype separatorSize = separator.size();
    std::vector<ColumnCursor> cursors;
    cursors.reserve(columns.size());
    for (const ResultGrid::CellBlock &column : columns)
        cursors.push_back({column.text, column.ends, column.stored,
                           column.stored ? column.ends[column.stored - 1] : 0});
    const int firstRow = columns.empty() ? first : columns.front().firstRow;

    // A cell of up to two moves is copied with them: the bytes moved past
    // its end are overwritten by what follows, or lie in the slack.
    char *to = text.reserve(size);
    for (int i = first - firstRow; i < end - firstRow; ++i) {
        for (const ColumnCursor &column : cursors) {
            // A row past the column's stored cells gives an empty cell, but its separator is still
            // written below.
            if (i < column.stored) {
                const std::uint32_t start = i ? column.ends[i - 1] : 0;
                const std::uint32_t length = column.ends[i] - start;
                const char *from = column.text + start;
                // The source must also be readable for the full 32 bytes: a 5-byte cell at offset
                // 100 takes this path only if readable is at least 132. Cells near the block's end
                // are copied by exact length instead.
                if (length <= 2 * kMove && start + 2 * kMove <= column.readable) {
                    move16(to, from);
                    if (length > kMove)
                        move16(to + kMove, from + kMove);
                } else {
                    std::memcpy(to, from, length);
                }
                to += length;
            }
            move16(to, paddedSeparator);
            to += separatorSize;
        }
        to[0] = '\r';
        to[1] = '\n';
        to += 2;
    }
    // The end is the sum of the real lengths, so bytes a move left beyond it do not become part of
    // the text.
    text.commit(to);
}

} // namespace

void appendDelimitedRows(RowText &text, const ResultGrid &grid, int first, int end, QByteArrayView separator)
{
    while (first < end) {
        // The pointers from blocksAt serve one block only, so a range stops at the next block
        // boundary: with blocks of 100 rows, first 250 gives (2 + 1) * 100 = 300, or end if that
        // is lower.
        const int blockEnd = std::min(end, (first / ResultGrid::kBlockRows + 1) * ResultGrid::kBlockRows);
        appendBlockRows(text, blocksAt(grid, first), first, blockEnd, separator);
        first = blockEnd;
    }
}

} // namespace vantrel
