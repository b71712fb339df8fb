/*
 * Buffers small pieces in a 1 MiB block before they reach the file; flush() must be called last,
 * since destruction writes nothing.
 */
#include "BlockFileWriter.h"

#include "FileError.h"

namespace vantrel {

BlockFileWriter::BlockFileWriter(QFile &file, std::function<void()> failed)
    : file_(file), failed_(std::move(failed)), block_(new char[kBlock])
{
}

BlockFileWriter::~BlockFileWriter() = default;

void BlockFileWriter::putTrimmingStart(QByteArrayView piece)
{
    if (!started_) {
        qsizetype first = 0;
        while (first < piece.size() && piece[first] == ' ')
            ++first;
        piece = piece.sliced(first);
        // A piece of spaces alone leaves started_ false, so trimming goes on in the next piece.
        if (piece.isEmpty())
            return;
        started_ = true;
    }
    put(piece);
}

void BlockFileWriter::putLarge(QByteArrayView piece)
{
    // Earlier bytes must reach the file first to keep the order.
    flush();
    if (piece.size() <= kBlock) {
        put(piece);
        return;
    }
    if (!writeFully(file_, piece))
        failed_();
}

void BlockFileWriter::flush()
{
    if (used_ > 0 && !writeFully(file_, QByteArrayView(block_.get(), used_)))
        failed_();
    used_ = 0;
}

} // namespace vantrel
