#include "DelimitedRows.h"

#include "BlockFileWriter.h"
#include "ResultGrid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantrel {

namespace {

constexpr std::uint32_t kMove = 16;
static_assert(2 * kMove <= BlockFileWriter::kSlack);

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
    const int from = first - column.firstRow;
    const int to = std::min(end - column.firstRow, column.stored);
    if (to <= from)
        return 0;
    return qsizetype(column.ends[to - 1]) - (from ? qsizetype(column.ends[from - 1]) : 0);
}

// The copy reads the block in row order across all columns, which the
// memory prefetcher follows badly: the texts and ends are asked for column
// by column first.
void prefetch(const std::vector<ColumnCursor> &columns)
{
    for (const ColumnCursor &column : columns) {
        for (std::uint32_t at = 0; at < column.readable; at += 64)
            __builtin_prefetch(column.text + at);
        for (int i = 0; i < column.stored; i += 16)
            __builtin_prefetch(column.ends + i);
    }
}

void putPieceByPiece(BlockFileWriter &out, const std::vector<ResultGrid::CellBlock> &columns, int first, int end,
                     QByteArrayView separator)
{
    for (int r = first; r < end; ++r) {
        for (const ResultGrid::CellBlock &column : columns) {
            out.put(column.cell(r));
            out.put(separator);
        }
        out.put("\r\n");
    }
}

void putBlockRows(BlockFileWriter &out, const std::vector<ResultGrid::CellBlock> &columns, int first, int end,
                  QByteArrayView separator)
{
    qsizetype size = qsizetype(end - first) * (qsizetype(columns.size()) * separator.size() + 2);
    for (const ResultGrid::CellBlock &column : columns)
        size += cellBytes(column, first, end);
    if (separator.size() > qsizetype(kMove) || size > BlockFileWriter::kRoom) {
        putPieceByPiece(out, columns, first, end, separator);
        return;
    }

    char paddedSeparator[kMove] = {};
    std::memcpy(paddedSeparator, separator.data(), size_t(separator.size()));
    const qsizetype separatorSize = separator.size();
    std::vector<ColumnCursor> cursors;
    cursors.reserve(columns.size());
    for (const ResultGrid::CellBlock &column : columns)
        cursors.push_back({column.text, column.ends, column.stored,
                           column.stored ? column.ends[column.stored - 1] : 0});
    prefetch(cursors);
    const int firstRow = columns.empty() ? first : columns.front().firstRow;

    // A cell of up to two moves is copied with them: the bytes moved past
    // its end are overwritten by what follows, or lie in the writer's slack.
    char *to = out.reserve(size);
    for (int i = first - firstRow; i < end - firstRow; ++i) {
        for (const ColumnCursor &column : cursors) {
            if (i < column.stored) {
                const std::uint32_t start = i ? column.ends[i - 1] : 0;
                const std::uint32_t length = column.ends[i] - start;
                const char *from = column.text + start;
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
    out.commit(to);
}

} // namespace

void putDelimitedRows(BlockFileWriter &out, const ResultGrid &grid, int first, QByteArrayView separator,
                      const std::function<void()> &yield)
{
    // The cells are looked up again after every yield: the grid may have
    // changed meanwhile.
    while (first < grid.rows()) {
        const int end = std::min(grid.rows(), (first / ResultGrid::kBlockRows + 1) * ResultGrid::kBlockRows);
        putBlockRows(out, blocksAt(grid, first), first, end, separator);
        first = end;
        if (yield)
            yield();
    }
}

} // namespace vantrel
