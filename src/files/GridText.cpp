#include "GridText.h"

#include "AppError.h"
#include "BlockFileWriter.h"
#include "ExportRowWriter.h"
#include "FileError.h"
#include "ResultGrid.h"
#include "TextFileEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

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

void openForAppending(QFile &file)
{
    const QString path = file.fileName();
    const QFileInfo info(path);
    if (path.isEmpty())
        throw fileError(AppError::FileAccessError);
    if (!info.absoluteDir().exists())
        throw fileError(AppError::PathNotFound, path, QStringLiteral("No such file or directory"));
    if (info.isDir())
        throw fileError(AppError::FileAccessError, path, QStringLiteral("Is a directory"));
    if (!file.open(QIODevice::Append))
        throw fileError(AppError::FileAccessError, file);
}

void writeAll(QFile &file, const QByteArray &bytes)
{
    if (!writeFully(file, bytes))
        throw fileError(AppError::FileAccessError, file);
}

void closeChecked(QFile &file)
{
    if (!file.flush())
        throw fileError(AppError::FileAccessError, file);
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw fileError(AppError::FileAccessError, file);
}

// Runs an append to the file; when it fails, the file is cut back to the
// size it had before, so a failed append leaves no broken tail (and a file
// it created is removed).
void appendWhole(QFile &file, const std::function<void()> &append)
{
    const QString path = file.fileName();
    const bool existed = QFileInfo::exists(path);
    openForAppending(file);
    const qint64 before = file.size();
    try {
        append();
        closeChecked(file);
    } catch (...) {
        // What the file still buffers is dropped with it.
        file.close();
        if (existed)
            QFile::resize(path, before);
        else
            QFile::remove(path);
        throw;
    }
}

} // namespace

void writeExportFile(const ResultGrid &grid, const QString &delimiter, const QString &path, const GridYield &yield)
{
    QFile file(path);
    const QByteArray separator = delimiter.toUtf8();
    appendWhole(file, [&] {
        const auto failed = [&file] { throw fileError(AppError::FileAccessError, file); };
        {
            BlockFileWriter header(file, failed);
            for (int c = 0; c < grid.cols(); ++c) {
                header.putTrimmingStart(grid.utf8(0, c));
                header.putTrimmingStart(separator);
            }
            header.putTrimmingStart("\r\n");
            header.flush();
        }
        yieldWith(yield);
        // A million rows are ten million cells: see ExportRowWriter.
        writeDelimitedRows(file, grid, 1, separator, yield, failed);
        writeAll(file, "\r\n");
    });
}

void appendToExportFile(const QString &path, const QString &text)
{
    QFile file(path);
    appendWhole(file, [&] { writeAll(file, encodeTextFile(text)); });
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
    for (int c = left; c <= right; ++c) {
        grid.clearCells(top, bottom, c, c);
        yieldWith(yield);
    }
    return {};
}

GridCommandResult deleteSelectedRows(ResultGrid &grid, const GridYield &yield)
{
    if (grid.colSel() != grid.cols() - 1)
        return {std::nullopt, kCompleteRowsNeeded};
    const int top = grid.row(), bottom = grid.rowSel();
    if (bottom < top)
        return {};
    // The rows are emptied and then removed from the bottom up while more
    // than the header row and one row remain: the lowest rows of the range
    // go, the rows above them that must stay are left empty.
    const int removed = std::max(0, std::min(bottom - top + 1, grid.rows() - 2));
    if (bottom - removed >= top && grid.cols() > 2)
        grid.clearCells(top, bottom - removed, 2, grid.cols() - 1);
    yieldWith(yield);
    if (removed > 0)
        grid.removeRows(bottom - removed + 1, bottom);
    return {};
}

}  // namespace vantrel
