#pragma once

// The Run button's sequence without a window: opens the connection, sends the
// composed statement, takes its first result into the chosen presentation and
// runs the later statements to their end. The window says what it shows
// between the steps (RunSteps) and maps the outcome onto its widgets.

#include "AppError.h"
#include "Task.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class DbConnection;
class DirectEditModel;
class ResultGrid;
class ResultGridModel;

enum class RunPresentation { Grid, PlainText, File };

struct RunRequest {
    QString queryText;    // the whole query box
    QString selection;    // its selected text, lines ended by CR LF
    bool onlySelected = false; // only the selection runs
    QString databaseType; // the profile's type text
    bool directEdit = false;   // the rows also come back as an editable row set
    RunPresentation presentation = RunPresentation::Grid;
    ResultGrid *grid = nullptr;           // Grid
    ResultGridModel *gridModel = nullptr; // Grid
    std::function<void(QByteArrayView)> appendText; // PlainText: UTF-8 pieces of whole lines
    QString filePath;  // File
    QString delimiter; // File
};

// What the window does at the visible steps, in the order they come. Every
// member may be empty.
struct RunSteps {
    std::function<void()> clearResults; // before the connection opens, and again before the rows
    std::function<void()> opened;       // the connection is open (the statement log)
    std::function<void()> selectionRuns; // only the selection runs (it takes the focus)
    // Direct edit: the statement's editable row set is open. Otherwise: just
    // before the statement is sent.
    std::function<void(bool directEdit)> statementStarts;
    std::function<Task<>()> fileWritten; // the rows are in the output file (the window tells the user)
    std::function<bool()> keepGoing;    // false once the user cancelled
};

struct RunOutcome {
    long rows = 0;
    // When the statement started, or when the run ended if it never started.
    qint64 startSeconds = 0;
    bool cancelled = false; // cancelled while the database still worked: no rows count
    std::optional<AppError> failure;   // the run ended in this error
    std::unique_ptr<DirectEditModel> editModel; // direct edit with an open row set
};

// Runs as part of the calling job; every wait on the database steps aside.
// The connection is configured but not open; it is released in the
// background at the end unless the edit model keeps it.
Task<RunOutcome> runStatement(std::unique_ptr<DbConnection> connection, RunRequest request, RunSteps steps);

} // namespace vantrel
