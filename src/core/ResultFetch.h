#pragma once

// The three ways a query run takes the rows of its row set: into the result
// grid, into plain text, and appended to an output file. Each takes the open
// row set (a closed one, from a statement without rows, gives no rows) and
// returns the number of rows it took. Errors of the row set propagate as
// DbError (file errors as AppError); what was already taken stays in the grid or the file.

#include "AppError.h"
#include "Task.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace vantrel {

class DbRecordset;
class ResultGrid;
class ResultGridModel;

struct FetchControl {
    // Read before every row; the fetch stops when it returns false (the
    // window passes "Cancel is still enabled"). Empty: never stops.
    std::function<bool()> keepGoing;
    // Awaited before every row. Empty: the fetch takes the time-sliced
    // yield itself (co_await yieldSliced()), which costs nothing per row
    // while no yield is due.
    std::function<Task<>()> yield;
};

// Errors of the output file, raised as AppError with these numbers and the
// descriptions "Path/File access error" and "Path not found".
constexpr long FileAccessError = AppError::FileAccessError;
constexpr long PathNotFound = AppError::PathNotFound;

// The grid grows by one row per row: columns field count + 2, rows taken + 2.
// The field names go into row 0 together with the first row (a result without
// rows leaves the grid as cleared, counts unchanged), which also sets column 0
// to 200 twips; with countSuffix (the affected-row query was appended) every
// row sets column 2 to 1500 twips. The model publishes the growth at each
// event-loop pass and once more at the end.
// The row set, grid and model must outlive the task.
Task<long> fetchIntoGrid(DbRecordset &rows, ResultGrid &grid, ResultGridModel &model, bool countSuffix,
                         FetchControl control);

// Header line once (before the first row, so a result without rows gives
// empty text), then one line per row; every field followed by a tab, every
// line ended by CR LF. The text is handed to append as UTF-8 in pieces of whole lines
// as it arrives: when a piece has grown to some thousands of characters, or
// some milliseconds have passed since the last one, and at the end. A
// cancelled or failed fetch has handed over every row it took.
Task<long> fetchPlainText(DbRecordset &rows, std::function<void(QByteArrayView)> append, FetchControl control);
// The same, collected into text (set at the end; text must outlive the task).
Task<long> fetchPlainText(DbRecordset &rows, QString &text, FetchControl control);

// Appends one block to the file at path (created when missing, UTF-8): the
// header line and one line per row, every field followed by delimiter,
// every line ended by CR LF; the block is trimmed of leading and trailing
// spaces and followed by one more CR LF, so it ends in an empty line. A
// closed row set appends just that empty line. The file is opened before any
// row is read, so a bad path fails without taking rows. The fetch stops at
// the next row when keepGoing says so; the rows taken so far stay written.
Task<long> fetchToFile(DbRecordset &rows, QString path, QString delimiter, FetchControl control);

} // namespace vantrel
