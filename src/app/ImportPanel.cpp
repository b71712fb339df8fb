#include "ImportPanel.h"
#include "Placement.h"
#include "ShowFailure.h"
#include "WorkRegistry.h"

#include "AppError.h"
#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbRelease.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Form1.h"
#include "FileChooser.h"
#include "ImportJob.h"
#include "ImportTexts.h"
#include "ResultGrid.h"
#include "Twips.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <exception>
#include <optional>

namespace vantrel {

ImportPanel::ImportPanel(Form1 &window) : QObject(&window), w_(window)
{
    QFrame *frame = w_.Frame9;
    frame->setAutoFillBackground(true);
    Label19 = place(new QLabel, "Label19", frame, 240, 840, 7335, 2295);
    Label19->setText(kImportingCaption);
    Label19->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label19->setWordWrap(true);
    QFont font(QStringLiteral("Courier New"), 12);
    font.setBold(true);
    Label19->setFont(font);
    Command22 = place(new QPushButton(QStringLiteral("Cancel Import")), "Command22", frame, 1320, 3600, 5655, 495);
    Timer2 = new QTimer(frame);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(500);

    connect(w_.MImportFile, &QAction::triggered, this, &ImportPanel::importFile);
    connect(Command22, &QPushButton::clicked, this, &ImportPanel::cancelImport);
    connect(Timer2, &QTimer::timeout, this, &ImportPanel::animate);
}

void ImportPanel::setTag(const QString &tag)
{
    tag_ = tag;
    Label19->setProperty("Tag", tag);
    emit tagSet(tag);
}

void ImportPanel::cancelImport()
{
    // The import stops at its next line; the lines before are stored.
    w_.Frame9->hide();
    WorkRegistry::instance().stopHolders(&w_, {Claim::Import});
}

void ImportPanel::animate()
{
    if (w_.Frame9->isHidden()) {
        Timer2->stop();
        return;
    }
    Label19->setText(nextImportCaption(Label19->text(), tag_));
}

void ImportPanel::showPanel()
{
    QFrame *frame = w_.Frame9;
    // Covers the window's whole client area.
    frame->setGeometry(0, 0, w_.width(), w_.height());
    frame->show();
    frame->raise();
    Timer2->start();
    setTag(QString());
    Label19->clear();
}

void ImportPanel::importFile()
{
    // One import at a time, never beside a run or a direct-edit write: the
    // menus stay usable while one runs.
    w_.startWork(QStringLiteral("Import"), {Claim::Import}, {Claim::Import, Claim::Run, Claim::EditWrite, Claim::GridRead},
                 [this]() -> Task<> { co_await importFileWork(); });
}

namespace {
// The import's connection, closed on a thread of its own whenever the
// import lets go of it, also when its work ends where it waits: nothing
// waits for a server that stopped.
struct ImportConnection {
    std::unique_ptr<DbConnection> connection = std::make_unique<DbConnection>();
    ImportConnection() = default;
    ImportConnection(const ImportConnection &) = delete;
    ImportConnection &operator=(const ImportConnection &) = delete;
    ~ImportConnection() { release(); }
    void release()
    {
        if (connection)
            releaseInBackground(nullptr, std::move(connection));
    }
};
} // namespace

Task<> ImportPanel::importFileWork()
{
    Form1 &w = w_;
    ImportConnection held;
    DbConnection &connection = *held.connection;
    const QString typeText = w.Combo1->currentText();
    const bool configured = co_await w.configureFromProfile(connection, ConnectionPurpose::Import);
    if (!configured) {
        held.connection.reset(); // never opened: nothing to wait for
        co_return;
    }

    // Cancel Import and a window that closes stop the import at its next
    // line (the window shows nothing more); a window that goes cancels it.
    const WorkToken token = co_await workToken();
    const auto windowGoing = [this, token] { return w_.closing() || token.cancelRequested(); };
    // Declared after the connection, so it goes first.
    std::unique_ptr<ImportJob> job;
    std::exception_ptr failure;
    try {
        w.Text2->clear();
        w.grid().clear();
        co_await w_.fileChooser().show(FileChooserPanel::Import, FileChooserTarget::ExportFile);
        if (w_.fileChooser().exportFilePath().isEmpty()) {
            if (!windowGoing())
                co_await w_.dialogs().message(QStringLiteral("Please Select a File  "));
            w.Frame9->hide();
            held.connection.reset(); // never opened: nothing to wait for
            co_return;
        }
        const QString path = w_.fileChooser().exportFilePath();
        w_.fileChooser().forgetPath(FileChooserTarget::ExportFile);
        showPanel();
        co_await connection.Open();
        connection.requireWritable();

        ImportOptions options;
        options.delimiter = w_.fileChooser().importDelimiter();
        options.typeText = typeText;
        options.tableName = [this] { return w_.fileChooser().importTableName(); };
        options.firstRowHeaders = [this] { return w_.fileChooser().importFirstRowHeaders(); };
        job = std::make_unique<ImportJob>(connection, path, std::move(options));
        job->onPercentage = [this](const QString &tag) { setTag(tag); };

        // First pass: counts the lines and takes the names; a cancel now
        // takes effect in the second pass.
        for (;;) {
            co_await yieldSliced();
            if (windowGoing() || !job->firstPassStep())
                break;
        }
        if (!windowGoing() && w_.fileChooser().importCreateTable()) {
            for (qsizetype i = 0; i < job->columnNames().size(); ++i)
                co_await yieldSliced();
            co_await job->createTable();
        }

        co_await yieldOnce();
        for (;;) {
            if (token.stopRequested() || windowGoing()) {
                co_await job->finish();
                break;
            }
            co_await yieldSliced();
            const bool more = co_await job->secondPassStep();
            if (!more)
                break;
            // Enabling a running timer must not restart its interval.
            if (!Timer2->isActive())
                Timer2->start();
        }
        job.reset();
        held.release();
        w.Frame9->hide();
        if (!windowGoing())
            co_await w_.dialogs().message(QStringLiteral("Import Complete"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The lines before the failure stay in the table, committed; any
    // failure, also one that is not the program's own (out of memory),
    // ends the import the same way and is shown as a failure.
    if (job) {
        try {
            co_await job->finish();
        } catch (const AppError &) {
        }
    }
    job.reset();
    held.release();
    w.Frame9->hide();
    // Anything but the program's own failures goes on to the failure policy
    // of all work.
    std::optional<AppError> shown;
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &error) {
        shown = error;
    }
    if (!windowGoing())
        co_await showFailure(w_.dialogs(), *shown);
}

QString Form1::RemoveIt(const QString &text) const { return removeExponentText(text); }

} // namespace vantrel
