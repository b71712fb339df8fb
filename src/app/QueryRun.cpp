/*
 * Carries one run of the query from the window's controls to its outcome. run() configures a
 * connection, takes a snapshot of the controls with request(), wraps the window's reactions with
 * steps() and hands all three to runStatement, then shows the failure or the row count and time.
 * Run and Cancel are switched over before the connection is configured, and ready() switches them
 * back once the outcome has been shown. The Form1 methods at the end start this work, run it
 * inside other work, or cancel it.
 */
#include "QueryRun.h"
#include "ShowFailure.h"

#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "ConnectionProfile.h"
#include "Dialogs.h"
#include "DirectEditModel.h"
#include "EventLoop.h"
#include "LineEnds.h"
#include "FileChooser.h"
#include "Form1.h"
#include "RunSequence.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "Twips.h"
#include "WorkRegistry.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPushButton>
#include <QCheckBox>

namespace vantrel {

namespace {

// Allows 200 twips for each character of caption and number, without the space between: "Rows:"
// with 1234 makes 9 characters, so 1800 twips.
void showStatus(QLabel *panel, const QString &caption, qint64 value)
{
    panel->setFixedWidth(twipsToPixels(200 * int((caption + QString::number(value)).size())));
    panel->setText(caption + QLatin1Char(' ') + QString::number(value));
}

} // namespace

Task<> QueryRun::run()
{
    Form1 &w = w_;
    w.StatusPanel1->clear();
    w.StatusPanel2->clear();
    if (w.Check1->isChecked()) {
        if (w.Combo2->currentText().isEmpty()) {
            co_await w_.dialogs().message(QStringLiteral("You must select a profile name"));
            co_return;
        }
        // A name that cannot have a section of its own stores nothing, so the
        // profile list itself is never written to.
        keepSetting(w_.services(), [&] {
            // Saves the whole query box, even when only the selection is to run.
            saveProfileField(w_.settings(), w.Combo2->currentText(), ProfileKey::RunQueryText, withCrLf(w.Text1->toPlainText()));
        });
    }
    // A run repeated by Repeat starts without the cancel of the run before:
    // a Cancel ends the run under way only.
    const WorkToken token = co_await workToken();
    token.forgetCancel();
    w.Command9->setEnabled(true);
    w.Command1->setEnabled(false);
    co_await yieldOnce();

    auto connection = std::make_unique<DbConnection>();
    const bool configured = co_await w.configureFromProfile(*connection, ConnectionPurpose::QueryRun);
    if (!configured)
        co_return;

    // The controls are read here, after the wait for the profile, so edits made during the
    // statement do not change this request.
    RunRequest asked = request();
    RunSteps shown = steps(token);
    Task<RunOutcome> running = runStatement(std::move(connection), std::move(asked), std::move(shown));
    RunOutcome outcome = co_await std::move(running);
    if (outcome.failure) {
        co_await showFailure(w_.dialogs(), *outcome.failure);
        // Text22 is the repeat count, which repeatRuns reads again before each run: after a third
        // run, 0 > 3 is false and the repetition ends.
        w.Text22->setText(QStringLiteral("0"));
        ready();
        co_return;
    }
    if (outcome.editModel) {
        // After release() the outcome no longer deletes the model; bindDirectEdit receives the
        // bare pointer.
        auto *model = outcome.editModel.release();
        model->setReadOnly(true);
        w.bindDirectEdit(model);
    }
    // A run cancelled while the database still worked shows no rows.
    showStatus(w.StatusPanel1, QStringLiteral("Rows:"), outcome.rows);
    const qint64 seconds = QDateTime::currentSecsSinceEpoch() - outcome.startSeconds;
    showStatus(w.StatusPanel2, QStringLiteral("Seconds:"), seconds);
    ready();
}

RunRequest QueryRun::request() const
{
    Form1 &w = w_;
    RunRequest request;
    const QTextCursor cursor = w.Text1->textCursor();
    request.queryText = w.Text1->toPlainText();
    // Qt's selectedText() marks line breaks with U+2029 instead of a line feed, so a selection
    // over two lines needs them put back as CR LF.
    request.selection = cursor.selectedText().replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    request.onlySelected = w.RunOnlySelectedText->isChecked() && cursor.hasSelection();
    request.databaseType = w.Combo1->currentText();
    request.directEdit = w.DirectEdit->isChecked();
    if (w.PlainText->isChecked()) {
        request.presentation = RunPresentation::PlainText;
        request.appendText = [&w](QByteArrayView piece) {
            w.Text2->appendUtf8(piece);
            // A disk that would not take the text beyond the memory budget
            // ends the fetch after a piece of whole lines; the lines stay.
            w.Text2->throwSpillFailure();
        };
    } else if (w.DataOutputtoFile->isChecked()) {
        request.presentation = RunPresentation::File;
        request.filePath = w_.fileChooser().exportFilePath();
        request.delimiter = w_.fileChooser().exportDelimiter();
    } else {
        request.grid = &w.grid();
        request.gridModel = &w.gridModel();
    }
    return request;
}

RunSteps QueryRun::steps(const WorkToken &token) const
{
    Form1 &w = w_;
    RunSteps steps;
    // w is itself a reference, so the capture refers to the window, not to a local that ends with
    // steps(). The window must outlive the steps.
    steps.clearResults = [&w] {
        w.Text2->clear();
        w.grid().clear();
    };
    steps.opened = [&w] {
        if (w.Check4->isChecked())
            w.LogStatement();
    };
    steps.selectionRuns = [&w] { w.Text1->setFocus(); };
    steps.statementStarts = [&w](bool directEdit) {
        if (!directEdit) {
            w.Frame4->hide();
            return;
        }
        w.Frame4->show();
        w.Frame4->raise();
        if (auto *model = w.directEditModel())
            model->setReadOnly(true);
    };
    // The coroutine reaches its capture through the lambda object, so the RunSteps holding it must
    // live until the task has finished.
    steps.fileWritten = [&w]() -> Task<> { co_await w.dialogs().message(QStringLiteral("Export Complete")); };
    // The token is copied, so the check does not depend on the caller's reference.
    steps.keepGoing = [token] { return !token.cancelRequested(); };
    return steps;
}

void QueryRun::ready()
{
    w_.Command1->setEnabled(true);
    w_.Command9->setEnabled(false);
}

void Form1::runQuery()
{
    startWork(QStringLiteral("Run"), {Claim::Run}, {Claim::Run, Claim::EditWrite, Claim::Import, Claim::GridRead},
              [this]() -> Task<> { co_await run_->run(); });
}

// Runs inside the caller's own work instead of starting another: the repetition already holds
// Claim::Run, so cancelQuery reaches its runs too.
Task<> Form1::runQueryHere() { co_await run_->run(); }

void Form1::cancelQuery()
{
    Command9->setEnabled(false);
    WorkRegistry::instance().cancelHolders(this, {Claim::Run});
}

} // namespace vantrel
