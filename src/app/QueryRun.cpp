#include "QueryRun.h"
#include "ShowFailure.h"

#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbRelease.h"
#include "ConnectionProfile.h"
#include "Dialogs.h"
#include "DirectEditModel.h"
#include "EventLoop.h"
#include "LineEnds.h"
#include "FormFile.h"
#include "Form1.h"
#include "ResultFetch.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "StatementComposer.h"
#include "Twips.h"
#include "WorkRegistry.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>

namespace vantrel {

namespace {

void showStatus(QLabel *panel, const QString &caption, qint64 value)
{
    panel->setFixedWidth(twipsToPixels(200 * int((caption + QString::number(value)).size())));
    panel->setText(caption + QLatin1Char(' ') + QString::number(value));
}

} // namespace

void QueryRun::run()
{
    Form1 &w = w_;
    w.StatusPanel1->clear();
    w.StatusPanel2->clear();
    if (w.Check1->isChecked()) {
        if (w.Combo2->currentText().isEmpty()) {
            dialogs().message(QStringLiteral("You must select a profile name"));
            return;
        }
        // A name that cannot have a section of its own stores nothing, so the
        // profile list itself is never written to.
        keepSetting([&] {
            saveProfileField(settings(), w.Combo2->currentText(), ProfileKey::RunQueryText, withCrLf(w.Text1->toPlainText()));
        });
    }
    w.Command9->setEnabled(true);
    w.Command1->setEnabled(false);
    yieldOnce();

    auto connection = std::make_unique<DbConnection>();
    // While the database works the window keeps running; Cancel reaches it.
    connection->setWaitHook([&w] { return !w.Command9->isEnabled(); });
    if (!w.configureFromProfile(*connection, ConnectionPurpose::QueryRun))
        return;

    // Seconds count from the statement's start, or from here when the run
    // ends before the statement starts.
    qint64 start = QDateTime::currentSecsSinceEpoch();
    std::unique_ptr<DbRecordset> rows;
    try {
        w.Text2->clear();
        w.grid().clear();
        connection->Open();
        if (w.Check4->isChecked())
            w.LogStatement();
        const QTextCursor cursor = w.Text1->textCursor();
        const bool onlySelected = w.RunOnlySelectedText->isChecked() && cursor.hasSelection();
        if (onlySelected)
            w.Text1->setFocus();
        const ComposedStatement statement =
            composeStatement(w.Text1->toPlainText(), cursor.selectedText().replace(QChar::ParagraphSeparator, QStringLiteral("\r\n")),
                    onlySelected, w.Combo1->currentText());
        start = QDateTime::currentSecsSinceEpoch();

        const bool directEdit = w.DirectEdit->isChecked();
        if (directEdit) {
            rows = std::make_unique<DbRecordset>();
            rows->CursorLocation = DbRecordset::UseClient;
            rows->Open(statement.text, *connection, 2, 3);
            w.Frame4->show();
            w.Frame4->raise();
            if (auto *model = w.directEditModel())
                model->setReadOnly(true);
        } else {
            w.Frame4->hide();
            rows = connection->Execute(statement.text);
        }
        if (statement.countSuffix)
            rows = rows->NextRecordset();
        w.Text2->clear();
        w.grid().clear();
        const long taken = present(*rows, statement.countSuffix);
        // The statements after the first result run to their end; the first
        // failure among them ends the run, after the rows shown. A cancelled
        // fetch leaves them.
        if (w.Command9->isEnabled()) {
            if (std::optional<DbError> later = rows->drainResults())
                throw *later;
        }
        if (directEdit && rows->State() != 0) {
            rows->MoveFirst();
            auto *model = new DirectEditModel(std::move(rows), std::move(connection));
            model->setReadOnly(true);
            w.bindDirectEdit(model);
        }
        showStatus(w.StatusPanel1, QStringLiteral("Rows:"), taken);
        releaseInBackground(std::move(rows), std::move(connection));
        finish(taken, start);
    } catch (const DbError &error) {
        // A connection whose server stopped answering may still block its
        // thread: it is closed in the background, never here.
        releaseInBackground(std::move(rows), std::move(connection));
        if (error.cancelled()) {
            // Cancelled while the database still worked: like a cancelled fetch.
            showStatus(w.StatusPanel1, QStringLiteral("Rows:"), 0);
            finish(0, start);
            return;
        }
        fail(error);
    } catch (const AppError &error) {
        releaseInBackground(std::move(rows), std::move(connection));
        fail(error);
    }
}

long QueryRun::present(DbRecordset &rows, bool countSuffix)
{
    Form1 &w = w_;
    FetchControl control;
    control.keepGoing = [&w] { return w.Command9->isEnabled(); };
    control.yield = [] { yieldSliced(); };
    if (w.PlainText->isChecked())
        return fetchPlainText(rows, [&w](QByteArrayView piece) { w.Text2->appendUtf8(piece); }, control);
    if (w.DataOutputtoFile->isChecked()) {
        const long taken = fetchToFile(rows, ExportFilePath(), exportDelimiter(), control);
        dialogs().message(QStringLiteral("Export Complete"));
        return taken;
    }
    return fetchIntoGrid(rows, w.grid(), *w.gridModel_, countSuffix, control);
}

void QueryRun::fail(const AppError &error)
{
    Form1 &w = w_;
    showFailure(error);
    w.Text22->setText(QStringLiteral("0"));
    w.Command1->setEnabled(true);
    w.Command9->setEnabled(false);
}

void QueryRun::finish(long, qint64 startSeconds)
{
    Form1 &w = w_;
    const qint64 seconds = QDateTime::currentSecsSinceEpoch() - startSeconds;
    showStatus(w.StatusPanel2, QStringLiteral("Seconds:"), seconds);
    w.Command1->setEnabled(true);
    w.Command9->setEnabled(false);
}

void Form1::runQuery()
{
    startWork(QStringLiteral("Run"), {Claim::Run}, {Claim::Run, Claim::EditWrite, Claim::Import, Claim::GridRead},
              [this] { run_->run(); });
}

void Form1::runQueryHere()
{
    if (Job::current())
        run_->run();
    else
        runQuery();
}

void Form1::cancelQuery() { Command9->setEnabled(false); }

} // namespace vantrel
