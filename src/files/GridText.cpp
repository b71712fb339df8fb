#include "GridText.h"

#include "AppError.h"
#include "ResultGrid.h"
#include "TextFileEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vantrel {

namespace {

void yieldWith(const GridYield &yield)
{
    if (yield)
        yield();
}

// The grid keeps UTF-8: the texts are put together as bytes and turned into
// a QString once, at the end.
QString trimmedSpacesText(QByteArrayView text)
{
    qsizetype first = 0, end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    while (first < end && text[first] == ' ')
        ++first;
    return QString::fromUtf8(text.sliced(first, end - first));
}

// Rows row() to rowSel() (none when the end lies above), columns from
// `from` to `to` (none when `to` lies left), the delimiter after every cell
// but the one in column `to`.
QString selectionText(const ResultGrid &grid, int from, int to, const QString &delimiter, const GridYield &yield)
{
    // Taken once: a click during a yield must not move the range.
    const int top = grid.row(), bottom = grid.rowSel(), last = grid.colSel();
    const QByteArray separator = delimiter.toUtf8();
    QByteArray text;
    for (int r = top; r <= bottom; ++r) {
        for (int c = from; c <= to; ++c) {
            text += grid.utf8(r, c);
            if (c != last)
                text += separator;
        }
        text += "\r\n";
        yieldWith(yield);
    }
    return QString::fromUtf8(text);
}

} // namespace

QString exportText(const ResultGrid &grid, const QString &delimiter, ExportForm form, const GridYield &yield)
{
    const int firstCol = form == ExportForm::File ? 0 : 2;
    const QByteArray separator = delimiter.toUtf8();
    QByteArray text;
    for (int r = 0; r < grid.rows(); ++r) {
        for (int c = firstCol; c < grid.cols(); ++c) {
            text += grid.utf8(r, c);
            text += separator;
        }
        text += "\r\n";
        yieldWith(yield);
    }
    QString trimmed = trimmedSpacesText(text);
    if (form == ExportForm::File)
        trimmed += QStringLiteral("\r\n");
    return trimmed;
}

namespace {

[[noreturn]] void accessError()
{
    throw AppError(AppError::FileAccessError, QStringLiteral("Path/File access error"));
}

void openForAppending(QFile &file)
{
    const QString path = file.fileName();
    const QFileInfo info(path);
    if (path.isEmpty())
        accessError();
    if (!info.absoluteDir().exists())
        throw AppError(AppError::PathNotFound, QStringLiteral("Path not found"));
    if (info.isDir() || !file.open(QIODevice::Append))
        accessError();
}

void writeAll(QFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size())
        accessError();
}

void closeChecked(QFile &file)
{
    if (!file.flush())
        accessError();
    file.close();
    if (file.error() != QFileDevice::NoError)
        accessError();
}

// Writes pieces of UTF-8 text to a file in large blocks, leaving out the
// spaces at the very start and the very end of the whole: leading spaces
// are dropped until something else comes, and a run of spaces is held back
// until something other than a space follows it.
class TrimmedExportWriter {
public:
    explicit TrimmedExportWriter(QFile &file) : file_(file), block_(new char[kBlock]) {}

    void put(QByteArrayView piece)
    {
        if (piece.isEmpty())
            return;
        if (!started_) {
            qsizetype first = 0;
            while (first < piece.size() && piece[first] == ' ')
                ++first;
            piece = piece.sliced(first);
            if (piece.isEmpty())
                return;
            started_ = true;
        }
        qsizetype end = piece.size();
        while (end > 0 && piece[end - 1] == ' ')
            --end;
        if (end == 0) {
            held_ += piece.size();
            return;
        }
        releaseHeld();
        appendBytes(piece.data(), end);
        held_ = piece.size() - end;
    }

    // The rows from first to the end of its storage block, once a line end
    // has been put: after it nothing is trimmed or held back any more, since
    // every row ends with CR LF, so the cells go out as they are. Returns the
    // row after the last one put. This is the export's inner loop: a million
    // rows are ten million cells, so it copies through a local pointer.
    int putRows(const ResultGrid &grid, int first, QByteArrayView separator)
    {
        const int end = std::min(grid.rows(), (first / ResultGrid::kBlockRows + 1) * ResultGrid::kBlockRows);
        const int cols = grid.cols();
        cells_.resize(size_t(cols));
        for (int c = 0; c < cols; ++c)
            cells_[size_t(c)] = grid.cellBlock(c, first);
        const qsizetype separatorSize = separator.size();
        if (separatorSize > kBlock / 4) { // a delimiter of megabytes: no room is ever assured
            for (int r = first; r < end; ++r) {
                for (const ResultGrid::CellBlock &cells : cells_) {
                    const QByteArrayView cell = cells.cell(r);
                    appendBytes(cell.data(), cell.size());
                    appendBytes(separator.data(), separatorSize);
                }
                appendBytes("\r\n", 2);
            }
            return end;
        }
        char *out = block_.get() + used_;
        for (int r = first; r < end; ++r) {
            for (const ResultGrid::CellBlock &cells : cells_) {
                const QByteArrayView cell = cells.cell(r);
                const qsizetype size = cell.size();
                if (block_.get() + kBlock - out < size + separatorSize + 2) {
                    used_ = out - block_.get();
                    appendBytes(cell.data(), size); // flushes; a huge cell goes out whole
                    if (kBlock - used_ < separatorSize + 2)
                        flush();
                    out = block_.get() + used_;
                } else {
                    copyShort(out, cell.data(), size);
                    out += size;
                }
                copyShort(out, separator.data(), separatorSize);
                out += separatorSize;
            }
            *out++ = '\r';
            *out++ = '\n';
        }
        used_ = out - block_.get();
        return end;
    }

    // Ends the text: held spaces are dropped; then the bytes that follow
    // the trimmed text.
    void finish(QByteArrayView after)
    {
        held_ = 0;
        appendBytes(after.data(), after.size());
        flush();
    }

private:
    static constexpr qsizetype kBlock = 1 << 20;

    void releaseHeld()
    {
        for (; held_ > 0; --held_)
            appendBytes(" ", 1);
    }

    // Most cells are a few bytes: copying them with fixed-size moves beats a
    // call to memcpy per cell. Never reads or writes outside the two ranges.
    static void copyShort(char *to, const char *from, qsizetype size)
    {
        if (size > 16) {
            std::memcpy(to, from, size_t(size));
        } else if (size >= 8) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + size - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + size - 8, &tail, 8);
        } else if (size >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + size - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + size - 4, &tail, 4);
        } else if (size > 0) {
            to[0] = from[0];
            to[size / 2] = from[size / 2];
            to[size - 1] = from[size - 1];
        }
    }

    void appendBytes(const char *bytes, qsizetype size)
    {
        if (used_ + size > kBlock) {
            flush();
            if (size > kBlock) {
                writeAll(file_, QByteArray::fromRawData(bytes, size));
                return;
            }
        }
        std::memcpy(block_.get() + used_, bytes, size_t(size));
        used_ += size;
    }

    void flush()
    {
        if (used_ > 0)
            writeAll(file_, QByteArray::fromRawData(block_.get(), used_));
        used_ = 0;
    }

    QFile &file_;
    std::unique_ptr<char[]> block_;
    qsizetype used_ = 0;
    qsizetype held_ = 0;
    bool started_ = false;
    std::vector<ResultGrid::CellBlock> cells_;
};

} // namespace

void writeExportFile(const ResultGrid &grid, const QString &delimiter, const QString &path, const GridYield &yield)
{
    QFile file(path);
    openForAppending(file);
    TrimmedExportWriter out(file);
    const QByteArray separator = delimiter.toUtf8();
    // The header row is where trimming can happen; the rows below go out a
    // storage block at a time, with the time-sliced yield between blocks.
    for (int c = 0; c < grid.cols(); ++c) {
        out.put(grid.utf8(0, c));
        out.put(separator);
    }
    out.put("\r\n");
    yieldWith(yield);
    for (int r = 1; r < grid.rows();) {
        r = out.putRows(grid, r, separator);
        yieldWith(yield);
    }
    out.finish("\r\n");
    closeChecked(file);
}

void appendToExportFile(const QString &path, const QString &text)
{
    QFile file(path);
    openForAppending(file);
    writeAll(file, encodeTextFile(text));
    closeChecked(file);
}

GridCommandResult copySelectedRows(const ResultGrid &grid, const QString &delimiter, const GridYield &yield)
{
    if (grid.rows() == 0)
        return {};
    if (grid.colSel() != grid.cols() - 1)
        return {std::nullopt, kCompleteRowsNeeded};
    return {selectionText(grid, 2, grid.cols() - 1, delimiter, yield), std::nullopt};
}

GridCommandResult copySelectedColumns(const ResultGrid &grid, const QString &delimiter, const GridYield &yield)
{
    if (grid.rowSel() != grid.rows() - 1)
        return {std::nullopt, kCompleteColumnsNeeded};
    return {selectionText(grid, grid.col(), grid.colSel(), delimiter, yield), std::nullopt};
}

GridCommandResult deleteSelectedColumns(ResultGrid &grid, const GridYield &yield)
{
    if (grid.rowSel() != grid.rows() - 1)
        return {std::nullopt, kCompleteColumnsNeeded};
    const int top = grid.row(), bottom = grid.rowSel(), left = grid.col(), right = grid.colSel();
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            grid.setText(r, c, QStringView());
            yieldWith(yield);
        }
    }
    return {};
}

GridCommandResult deleteSelectedRows(ResultGrid &grid, const GridYield &yield)
{
    if (grid.colSel() != grid.cols() - 1)
        return {std::nullopt, kCompleteRowsNeeded};
    const int top = grid.row(), bottom = grid.rowSel();
    for (int r = top; r <= bottom; ++r) {
        for (int c = 2; c < grid.cols(); ++c) {
            grid.setText(r, c, QStringView());
            yieldWith(yield);
        }
    }
    for (int r = bottom; r >= top; --r) {
        // The grid keeps its header row and never loses its last row.
        if (r >= grid.rows() || grid.rows() <= 2)
            continue;
        grid.removeRow(r);
        yieldWith(yield);
    }
    return {};
}

}  // namespace vantrel
