#pragma once

// The texts the result grid gives out: the delimited export of the whole
// grid (to a file or the clipboard) and the copies of selected rows and
// columns, and the two deletes of the grid's context menu. Plain rules on a
// ResultGrid; the window adds the clipboard, the chooser and the messages.

#include "Task.h"

#include <QString>

#include <optional>

namespace vantrel {

class ResultGrid;

// The loops over rows take the time-sliced yield (co_await yieldSliced())
// after each row, so a long one keeps the window alive; the grid passed in
// must outlive the task.

enum class ExportForm {
    File,      // every column (each line starts with the two empty cells), one more CR LF after the text
    Clipboard, // the field columns only
};

// The delimited export text of every row: each cell followed by the
// delimiter (the last one too), CR LF after each row, the spaces at the very
// start and very end of the whole text removed; the file form ends with one
// more CR LF. Nothing is quoted or escaped.
Task<QString> exportText(const ResultGrid &grid, QString delimiter, ExportForm form);

// Export Data to File without holding the text: appends the file form of
// exportText() to the file at path piece by piece, as UTF-8. Raises the
// errors of appendToExportFile(), before writing anything when the file
// cannot be opened; a write that fails half-way cuts the file back to the
// size it had before.
Task<> writeExportFile(const ResultGrid &grid, QString delimiter, QString path);

// Appends text to the file at path, creating it when missing (UTF-8).
// Raises AppError 76 "Path not found" (no such folder) or 75 "Path/File
// access error" (a folder, no access, a failed write), each naming the file
// and the system's reason (see FileError.h).
void appendToExportFile(const QString &path, const QString &text);

inline const QString kCompleteRowsNeeded = QStringLiteral("A complete row(s) must be selected to use this feature");
inline const QString kCompleteColumnsNeeded =
    QStringLiteral("A complete column(s) must be selected to use this feature");

// What a context-menu command did: the text for the clipboard, or the
// message that refused it; neither when it did nothing.
struct GridCommandResult {
    std::optional<QString> clipboard;
    std::optional<QString> refusal;
};

// The selected rows (current row to selection end row, fields 2 to the
// last), each cell but the last of a row followed by the delimiter, CR LF
// after each row. Needs a selection that reaches the last column.
Task<GridCommandResult> copySelectedRows(const ResultGrid &grid, QString delimiter);

// The selected rows of the selected columns in the same form. Needs a
// selection that reaches the last row.
Task<GridCommandResult> copySelectedColumns(const ResultGrid &grid, QString delimiter);

// Empties the data cells of the selected columns (their header names stay).
Task<GridCommandResult> deleteSelectedColumns(ResultGrid &grid);

// Empties and removes the selected rows; the rows below move up.
Task<GridCommandResult> deleteSelectedRows(ResultGrid &grid);

}  // namespace vantrel
