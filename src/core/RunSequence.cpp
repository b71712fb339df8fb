/*
 * Carries one statement from an unopened connection to a filled RunOutcome, reporting the visible
 * steps through optional callbacks. composeStatement() supplies the text, a client cursor or a
 * plain Execute supplies the row set, and present() moves its rows into the grid, a text sink or a
 * file. One keepGoing test serves the wait hook, the fetch and the choice to run later statements.
 * Caught errors become fields of the outcome, and rows and connection end up either in the edit
 * model or in the background release.
 */
#include "RunSequence.h"

#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbRelease.h"
#include "DirectEditModel.h"
#include "EventLoop.h"
#include "ResultFetch.h"
#include "StatementComposer.h"

#include <QDateTime>

#include <new>

namespace vantrel {

namespace {

void call(const std::function<void()> &step)
{
    if (step)
        step();
}

long present(DbRecordset &rows, const RunRequest &request, const RunSteps &steps, bool countSuffix,
             const FetchControl &control)
{
    switch (request.presentation) {
    case RunPresentation::PlainText:
        return fetchPlainText(rows, request.appendText, control);
    case RunPresentation::File: {
        const long taken = fetchToFile(rows, request.filePath, request.delimiter, control);
        // Follows a normal return of the fetch; an exception from it skips this step.
        call(steps.fileWritten);
        return taken;
    }
    case RunPresentation::Grid:
        break;
    }
    // A Grid request must have both grid and gridModel set, since they are dereferenced here.
    return fetchIntoGrid(rows, *request.grid, *request.gridModel, countSuffix, control);
}

} // namespace

RunOutcome runStatement(std::unique_ptr<DbConnection> connection, const RunRequest &request, const RunSteps &steps)
{
    // With no keepGoing callback the run counts as never cancelled. The wait hook below has the
    // opposite sense: true asks for a cancel.
    const auto keepGoing = [&steps] { return !steps.keepGoing || steps.keepGoing(); };
    // While the database works the window keeps running; Cancel reaches it.
    connection->setWaitHook([keepGoing] { return !keepGoing(); });

    RunOutcome outcome;
    // A first value, so that a run failing in Open() still carries a time; it is replaced once the
    // statement is composed.
    outcome.startSeconds = QDateTime::currentSecsSinceEpoch();
    // Declared outside the try block so that the release at the end still reaches the row set
    // after an exception.
    std::unique_ptr<DbRecordset> rows;
    try {
        call(steps.clearResults);
        connection->Open();
        call(steps.opened);
        const bool onlySelected = request.onlySelected && !request.selection.isEmpty();
        if (onlySelected)
            call(steps.selectionRuns);
        const ComposedStatement statement =
            composeStatement(request.queryText, request.selection, onlySelected, request.databaseType);
        outcome.startSeconds = QDateTime::currentSecsSinceEpoch();

        if (request.directEdit) {
            rows = std::make_unique<DbRecordset>();
            rows->CursorLocation = DbRecordset::UseClient;
            rows->Open(statement.text, *connection, DbRecordset::OpenDynamic, DbRecordset::LockOptimistic);
            if (steps.statementStarts)
                steps.statementStarts(true);
        } else {
            if (steps.statementStarts)
                steps.statementStarts(false);
            rows = connection->Execute(statement.text);
        }
        // The insert or update comes first in the batch, so the appended count query's rows are in
        // the next result.
        if (statement.countSuffix)
            rows = rows->NextRecordset();
        call(steps.clearResults);

        FetchControl control;
        control.keepGoing = keepGoing;
        control.yield = [] { yieldSliced(); };
        outcome.rows = present(*rows, request, steps, statement.countSuffix, control);
        // The statements after the first result run to their end; the first
        // failure among them ends the run, after the rows shown. A cancelled
        // fetch leaves them.
        if (keepGoing()) {
            // drainResults() hands the error back as a value; thrown here, it takes the same path
            // as other failures, with outcome.rows already set.
            if (std::optional<DbError> later = rows->drainResults())
                throw *later;
        }
        if (request.directEdit && rows->State() != DbState::Closed) {
            // The fetch has moved through the rows, so the edit model gets the set back at its
            // first row. Both pointers are moved from here, which leaves the release below nothing
            // to close.
            rows->MoveFirst();
            outcome.editModel = std::make_unique<DirectEditModel>(std::move(rows), std::move(connection));
        }
    } catch (const DbError &error) {
        if (error.cancelled()) {
            outcome.cancelled = true;
            outcome.rows = 0;
        }
        else
            outcome.failure = error;
    } catch (const AppError &error) {
        outcome.failure = error;
    } catch (const std::bad_alloc &) {
        // What was fetched before stays; the program goes on.
        outcome.failure = AppError(AppError::OutOfMemory, QStringLiteral("Out of memory; the rows fetched so far are shown"));
    }
    // A connection whose server stopped answering may still block its
    // thread: it is closed in the background, never here.
    releaseInBackground(std::move(rows), std::move(connection));
    return outcome;
}

} // namespace vantrel
