#include "GridText.h"

#include "AppError.h"
#include "BlockFileWriter.h"
#include "EventLoop.h"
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
Task<QString> selectionText(const ResultGrid &grid, int from, int to, QString delimiter)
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
        co_await yieldSliced();
    }
    co_return QString::fromUtf8(text);
}

} // namespace

Task<QString> exportText(const ResultGrid &grid, QString delimiter, ExportForm form)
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
        co_await yieldSliced();
    }
    QString trimmed = trimmedSpacesText(text);
    if (form == ExportForm::File)
        trimmed += QStringLiteral("\r\n");
    co_return trimmed;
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

// Opens the file for an append; unless done() is called, the file is cut
// back to the size it had before when this goes (a failed append, or work
// that ended where it waited), so it leaves no broken tail (and a file it
// created is removed).
class WholeAppend {
public:
    explicit WholeAppend(QFile &file) : file_(file), path_(file.fileName()), existed_(QFileInfo::exists(path_))
    {
        openForAppending(file_);
        before_ = file_.size();
    }
    WholeAppend(const WholeAppend &) = delete;
    WholeAppend &operator=(const WholeAppend &) = delete;
    void done()
    {
        closeChecked(file_);
        done_ = true;
    }
    ~WholeAppend()
    {
        if (done_)
            return;
        // What the file still buffers is dropped with it.
        file_.close();
        if (existed_)
            QFile::resize(path_, before_);
        else
            QFile::remove(path_);
    }

private:
    QFile &file_;
    QString path_;
    bool existed_;
    qint64 before_ = 0;
    bool done_ = false;
};

} // namespace

Task<> writeExportFile(const ResultGrid &grid, QString delimiter, QString path)
{
    QFile file(path);
    const QByteArray separator = delimiter.toUtf8();
    WholeAppend append(file);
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
    co_await yieldSliced();
    // A million rows are ten million cells: see ExportRowWriter. Made
    // before it is awaited: GCC 12 mishandles temporaries in the arguments
    // of an awaited call.
    std::function<Task<>()> yield = []() -> Task<> { co_await yieldSliced(); };
    Task<> writing = writeDelimitedRows(file, grid, 1, separator, std::move(yield), failed);
    co_await std::move(writing);
    writeAll(file, "\r\n");
    append.done();
}

void appendToExportFile(const QString &path, const QString &text)
{
    QFile file(path);
    WholeAppend append(file);
    writeAll(file, encodeTextFile(text));
    append.done();
}

namespace {

GridCommandResult refused(const QString &message)
{
    GridCommandResult result;
    result.refusal = message;
    return result;
}

GridCommandResult forClipboard(QString text)
{
    GridCommandResult result;
    result.clipboard = std::move(text);
    return result;
}

} // namespace

Task<GridCommandResult> copySelectedRows(const ResultGrid &grid, QString delimiter)
{
    if (grid.rows() == 0)
        co_return GridCommandResult{};
    if (grid.colSel() != grid.cols() - 1)
        co_return refused(kCompleteRowsNeeded);
    QString text = co_await selectionText(grid, 2, grid.cols() - 1, delimiter);
    co_return forClipboard(std::move(text));
}

Task<GridCommandResult> copySelectedColumns(const ResultGrid &grid, QString delimiter)
{
    if (grid.rowSel() != grid.rows() - 1)
        co_return refused(kCompleteColumnsNeeded);
    QString text = co_await selectionText(grid, grid.col(), grid.colSel(), delimiter);
    co_return forClipboard(std::move(text));
}

Task<GridCommandResult> deleteSelectedColumns(ResultGrid &grid)
{
    if (grid.rowSel() != grid.rows() - 1)
        co_return refused(kCompleteColumnsNeeded);
    const int top = grid.row(), bottom = grid.rowSel(), left = grid.col(), right = grid.colSel();
    for (int c = left; c <= right; ++c) {
        grid.clearCells(top, bottom, c, c);
        co_await yieldSliced();
    }
    co_return GridCommandResult{};
}

Task<GridCommandResult> deleteSelectedRows(ResultGrid &grid)
{
    if (grid.colSel() != grid.cols() - 1)
        co_return refused(kCompleteRowsNeeded);
    const int top = grid.row(), bottom = grid.rowSel();
    if (bottom < top)
        co_return GridCommandResult{};
    // The rows are emptied and then removed from the bottom up while more
    // than the header row and one row remain: the lowest rows of the range
    // go, the rows above them that must stay are left empty.
    const int removed = std::max(0, std::min(bottom - top + 1, grid.rows() - 2));
    if (bottom - removed >= top && grid.cols() > 2)
        grid.clearCells(top, bottom - removed, 2, grid.cols() - 1);
    co_await yieldSliced();
    if (removed > 0)
        grid.removeRows(bottom - removed + 1, bottom);
    co_return GridCommandResult{};
}

}  // namespace vantrel
