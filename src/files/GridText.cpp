#include "GridText.h"

#include "AppError.h"
#include "ResultGrid.h"
#include "TextFileEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
            yieldWith(yield);
        }
        text += kCrLf;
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
            yieldWith(yield);
        }
        text += kCrLf;
    }
    trimSpacesInPlace(text);
    if (form == ExportForm::File)
        text += kCrLf;
    return text;
}

void appendToExportFile(const QString &path, const QString &text)
{
    const QFileInfo info(path);
    if (path.isEmpty())
        throw AppError(AppError::FileAccessError, QStringLiteral("Path/File access error"));
    if (!info.absoluteDir().exists())
        throw AppError(AppError::PathNotFound, QStringLiteral("Path not found"));
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::Append))
        throw AppError(AppError::FileAccessError, QStringLiteral("Path/File access error"));
    const QByteArray bytes = encodeTextFile(text);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw AppError(AppError::FileAccessError, QStringLiteral("Path/File access error"));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw AppError(AppError::FileAccessError, QStringLiteral("Path/File access error"));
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
