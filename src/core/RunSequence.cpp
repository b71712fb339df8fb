#include "RunSequence.h"

#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbRelease.h"
#include "DirectEditModel.h"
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

Task<long> present(DbRecordset &rows, const RunRequest &request, const RunSteps &steps, bool countSuffix,
                   FetchControl control)
{
    // Each fetch is made before it is awaited: GCC 12 mishandles temporaries
    // in the arguments of an awaited call.
    switch (request.presentation) {
    case RunPresentation::PlainText: {
        Task<long> fetching = fetchPlainText(rows, request.appendText, std::move(control));
        co_return co_await std::move(fetching);
    }
    case RunPresentation::File: {
        Task<long> fetching = fetchToFile(rows, request.filePath, request.delimiter, std::move(control));
        const long taken = co_await std::move(fetching);
        if (steps.fileWritten)
            co_await steps.fileWritten();
        co_return taken;
    }
    case RunPresentation::Grid:
        break;
    }
    Task<long> fetching = fetchIntoGrid(rows, *request.grid, *request.gridModel, countSuffix, std::move(control));
    co_return co_await std::move(fetching);
}

// A connection whose server stopped answering may still block its thread:
// the row set and the connection are closed in the background, never here,
// also when the run ends where it waits (its window went away).
struct ReleasedInBackground {
    std::unique_ptr<DbRecordset> rows;
    std::unique_ptr<DbConnection> connection;
    void release()
    {
        if (rows || connection)
            releaseInBackground(std::move(rows), std::move(connection));
    }
    ~ReleasedInBackground() { release(); }
};

} // namespace

Task<RunOutcome> runStatement(std::unique_ptr<DbConnection> connection, RunRequest request, RunSteps steps)
{
    // A copy: the connection (and its hook) may outlive the run in the edit model.
    const auto keepGoing = [asked = steps.keepGoing] { return !asked || asked(); };
    // While the database works the window keeps running; Cancel reaches it.
    connection->setWaitHook([keepGoing] { return !keepGoing(); });

    RunOutcome outcome;
    outcome.startSeconds = QDateTime::currentSecsSinceEpoch();
    ReleasedInBackground held{nullptr, std::move(connection)};
    std::unique_ptr<DbRecordset> &rows = held.rows;
    try {
        call(steps.clearResults);
        co_await held.connection->Open();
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
            co_await rows->Open(statement.text, *held.connection, DbRecordset::OpenDynamic, DbRecordset::LockOptimistic);
            if (steps.statementStarts)
                steps.statementStarts(true);
        } else {
            if (steps.statementStarts)
                steps.statementStarts(false);
            rows = co_await held.connection->Execute(statement.text);
        }
        if (statement.countSuffix) {
            auto next = co_await rows->NextRecordset();
            rows = std::move(next);
        }
        call(steps.clearResults);

        FetchControl control;
        control.keepGoing = keepGoing; // the fetch takes the time-sliced yield itself
        Task<long> presenting = present(*rows, request, steps, statement.countSuffix, std::move(control));
        outcome.rows = co_await std::move(presenting);
        // The statements after the first result run to their end; the first
        // failure among them ends the run, after the rows shown. A cancelled
        // fetch leaves them.
        if (keepGoing()) {
            std::optional<DbError> later = co_await rows->drainResults();
            if (later)
                throw *later;
        }
        if (request.directEdit && rows->State() != DbState::Closed) {
            rows->MoveFirst();
            outcome.editModel = std::make_unique<DirectEditModel>(std::move(rows), std::move(held.connection));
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
    held.release();
    co_return outcome;
}

} // namespace vantrel
