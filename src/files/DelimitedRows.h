#pragma once

// The rows of Export Data to File below the header as delimited text: each
// cell followed by the delimiter, CR LF after each row. A million-row export
// is ten million cells of a few bytes each, so the rows are put together a
// storage block of the grid at a time; in the common case (cells of up to
// 32 bytes, a delimiter of up to 16) each piece is copied with one or two
// fixed 16-byte moves into room reserved for the whole block.

#include <QByteArrayView>

#include <memory>

namespace vantrel {

class ResultGrid;

// A piece of the export text, kept with room past its end for the fixed
// moves.
class RowText {
public:
    static constexpr qsizetype kSlack = 64; // bytes past the end the moves may touch

    void clear() { size_ = 0; }
    QByteArrayView bytes() const { return {data_.get(), size_}; }

    // Room for size more bytes and the slack; commit() takes the end of
    // what was written there.
    char *reserve(qsizetype size);
    void commit(const char *end) { size_ = end - data_.get(); }
    void append(QByteArrayView piece);

private:
    std::unique_ptr<char[]> data_;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};

// Appends rows first to end (end excluded) of every column.
void appendDelimitedRows(RowText &text, const ResultGrid &grid, int first, int end, QByteArrayView separator);

} // namespace vantrel
