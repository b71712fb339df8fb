#include "GridText.h"

#include "AppError.h"
#include "ResultGrid.h"
#include "TextFileEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <memory>

namespace vantrel {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

void yieldWith(const GridYield &yield)
{
    if (yield)
        yield();
}

void trimSpacesInPlace(QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    qsizetype first = 0;
    while (first < text.size() && text.at(first) == QLatin1Char(' '))
        ++first;
    if (first > 0)
        text.remove(0, first);
}

// Rows row() to rowSel() (none when the end lies above), columns from
// `from` to `to` (none when `to` lies left), the delimiter after every cell
// but the one in column `to`.
QString selectionText(const ResultGrid &grid, int from, int to, const QString &delimiter, const GridYield &yield)
{
    // Taken once: a click during a yield must not move the range.
    const int top = grid.row(), bottom = grid.rowSel(), last = grid.colSel();
    QString text;
    for (int r = top; r <= bottom; ++r) {
        for (int c = from; c <= to; ++c) {
            text += grid.textView(r, c);
            if (c != last)
                text += delimiter;
        }
        text += kCrLf;
        yieldWith(yield);
    }
    return text;
}

} // namespace

QString exportText(const ResultGrid &grid, const QString &delimiter, ExportForm form, const GridYield &yield)
{
    const int firstCol = form == ExportForm::File ? 0 : 2;
    QString text;
    for (int r = 0; r < grid.rows(); ++r) {
        for (int c = firstCol; c < grid.cols(); ++c) {
            text += grid.textView(r, c);
            text += delimiter;
        }
        text += kCrLf;
        yieldWith(yield);
    }
    trimSpacesInPlace(text);
    if (form == ExportForm::File)
        text += kCrLf;
    return text;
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

// Writes pieces of text to a file as UTF-8 in large blocks, leaving out the
// spaces at the very start and the very end of the whole: leading spaces
// are dropped until something else comes, and a run of spaces is held back
// until something other than a space follows it.
class TrimmedExportWriter {
public:
    explicit TrimmedExportWriter(QFile &file) : file_(file), block_(new char[kBlock]) {}

    void put(QStringView piece)
    {
        if (piece.isEmpty())
            return;
        if (!started_) {
            qsizetype first = 0;
            while (first < piece.size() && piece.at(first) == QLatin1Char(' '))
                ++first;
            piece = piece.mid(first);
            if (piece.isEmpty())
                return;
            started_ = true;
        }
        const char16_t *in = piece.utf16();
        qsizetype end = piece.size();
        while (end > 0 && in[end - 1] == u' ')
            --end;
        if (end == 0) {
            held_ += piece.size();
            return;
        }
        releaseHeld();
        appendUtf8(in, end);
        held_ = piece.size() - end;
    }

    // A piece that neither starts nor ends with a space, given as its
    // text and its UTF-8 bytes.
    void putSolid(QStringView piece, const QByteArray &utf8)
    {
        if (!started_) {
            put(piece);
            return;
        }
        releaseHeld();
        appendBytes(utf8.constData(), utf8.size());
    }

    // Ends the text: held spaces are dropped; then the bytes that follow
    // the trimmed text.
    void finish(const QByteArray &after)
    {
        held_ = 0;
        appendBytes(after.constData(), after.size());
        flush();
    }

private:
    static constexpr qsizetype kBlock = 1 << 20;

    void releaseHeld()
    {
        for (; held_ > 0; --held_)
            appendBytes(" ", 1);
    }

    void appendBytes(const char *bytes, qsizetype size)
    {
        if (used_ + size > kBlock)
            flush();
        if (size > kBlock) {
            writeAll(file_, QByteArray::fromRawData(bytes, size));
            return;
        }
        std::memcpy(block_.get() + used_, bytes, size_t(size));
        used_ += size;
    }

    void appendUtf8(const char16_t *in, qsizetype size)
    {
        if (used_ + size > kBlock)
            flush();
        if (size <= kBlock) {
            char *out = block_.get() + used_;
            qsizetype i = 0;
            while (i < size && in[i] < 0x80) {
                out[i] = char(in[i]);
                ++i;
            }
            if (i == size) {
                used_ += size;
                return;
            }
        }
        const QByteArray utf8 = QStringView(in, size).toUtf8();
        appendBytes(utf8.constData(), utf8.size());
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
};

} // namespace

void writeExportFile(const ResultGrid &grid, const QString &delimiter, const QString &path, const GridYield &yield)
{
    QFile file(path);
    openForAppending(file);
    TrimmedExportWriter out(file);
    const QByteArray delimiterBytes = delimiter.toUtf8();
    const bool solid = !delimiter.isEmpty() && !delimiter.startsWith(QLatin1Char(' ')) &&
                       !delimiter.endsWith(QLatin1Char(' '));
    const QByteArray crLf = QByteArrayLiteral("\r\n");
    // The time-sliced yield once per row keeps the window alive; a million
    // rows never wait on an event-loop pass per cell.
    for (int r = 0; r < grid.rows(); ++r) {
        for (int c = 0; c < grid.cols(); ++c) {
            out.put(grid.textView(r, c));
            if (solid)
                out.putSolid(delimiter, delimiterBytes);
            else
                out.put(delimiter);
        }
        out.putSolid(kCrLf, crLf);
        yieldWith(yield);
    }
    out.finish(QByteArrayLiteral("\r\n"));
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
