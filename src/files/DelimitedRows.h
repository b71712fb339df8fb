#pragma once

// The rows of Export Data to File below the header, one storage block of the
// grid at a time: each cell followed by the delimiter, CR LF after each row.
// A million-row export is ten million cells of a few bytes each, so the
// common case (cells and delimiter of up to 16 bytes) copies each piece
// with one fixed 16-byte move into room reserved for the whole block.

#include "ResultGrid.h"

#include <QByteArrayView>

#include <vector>

namespace vantrel {

class BlockFileWriter;

// Rows first to end (end excluded) of the storage blocks in columns, one
// entry a grid column, all holding those rows.
void putDelimitedRows(BlockFileWriter &out, const std::vector<ResultGrid::CellBlock> &columns, int first, int end,
                      QByteArrayView separator);

} // namespace vantrel
