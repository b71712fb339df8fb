#pragma once

// Writes the rows of Export Data to File in chunks of some thousand rows,
// put together on two threads (the caller's and a helper) and written to
// the file in row order, each thread's write overlapping the other's
// copying: a million-row export takes about two thirds of the time it takes
// on one thread.
//
// The helper reads the grid only while the caller waits for it or works
// itself; the caller yields (and so lets the grid change) only when the
// helper is done reading.

#include "Task.h"

#include <QByteArray>

#include <functional>

class QFile;

namespace vantrel {

class ResultGrid;

// Rows from `first` to the last, every column, appended to file. yield is
// awaited between chunks once yieldEveryMs have passed since the last call
// (may be empty); the grid may change during it. failed is called, once
// both threads have stopped, when the file took fewer bytes than given, and
// is expected to raise. The file and the grid must outlive the task; a task
// destroyed while it waits stops the helper thread first.
Task<> writeDelimitedRows(QFile &file, const ResultGrid &grid, int first, QByteArray separator,
                          std::function<Task<>()> yield, std::function<void()> failed, int yieldEveryMs = 10);

} // namespace vantrel
