#pragma once

// The rows of Export Data to File below the header: each cell followed by
// the delimiter, CR LF after each row. A million-row export is ten million
// cells of a few bytes each, so the rows go out one storage block of the
// grid at a time; in the common case (cells of up to 32 bytes, a delimiter
// of up to 16) each piece is copied with one or two fixed 16-byte moves
// into room reserved for the whole block.

#include <QByteArrayView>

#include <functional>

namespace vantrel {

class BlockFileWriter;
class ResultGrid;

// Rows from `first` to the last, every column; yield is called between
// storage blocks (may be empty).
void putDelimitedRows(BlockFileWriter &out, const ResultGrid &grid, int first, QByteArrayView separator,
                      const std::function<void()> &yield);

} // namespace vantrel
