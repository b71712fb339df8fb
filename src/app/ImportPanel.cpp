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
#include "Job.h"
#include "ResultGrid.h"
#include "Twips.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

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

void ImportPanel::cancelImport() { w_.Frame9->hide(); }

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
                 [this] { importFileWork(); });
}

void ImportPanel::importFileWork()
{
    Form1 &w = w_;
    auto connection = std::make_unique<DbConnection>();
    const QString typeText = w.Combo1->currentText();
    if (!w.configureFromProfile(*connection, ConnectionPurpose::Import))
        return;

    QPointer<QFrame> frame = w.Frame9;
    // A window that closes stops the import at its next line, like Cancel
    // Import, and is shown nothing more.
    const auto windowGoing = [this] { return w_.closing() || Job::cancelled(); };
    // Closed on a thread of its own: nothing waits for a server that stopped.
    const auto release = [&connection] {
        if (connection)
            releaseInBackground(nullptr, std::move(connection));
    };
    std::unique_ptr<ImportJob> job;
    try {
        w.Text2->clear();
        w.grid().clear();
        w_.fileChooser().show(FileChooserPanel::Import, FileChooserTarget::ExportFile);
        if (w_.fileChooser().exportFilePath().isEmpty()) {
            if (!windowGoing())
                w_.dialogs().message(QStringLiteral("Please Select a File  "));
            w.Frame9->hide();
            return;
        }
        const QString path = w_.fileChooser().exportFilePath();
        w_.fileChooser().forgetPath(FileChooserTarget::ExportFile);
        showPanel();
        connection->Open();
        connection->requireWritable();

        ImportOptions options;
        options.delimiter = w_.fileChooser().importDelimiter();
        options.typeText = typeText;
        options.tableName = [this] { return w_.fileChooser().importTableName(); };
        options.firstRowHeaders = [this] { return w_.fileChooser().importFirstRowHeaders(); };
        job = std::make_unique<ImportJob>(*connection, path, std::move(options));
        job->onPercentage = [this](const QString &tag) { setTag(tag); };

        // First pass: counts the lines and takes the names; a cancel now
        // takes effect in the second pass.
        for (;;) {
            yieldSliced();
            if (windowGoing() || !job->firstPassStep())
                break;
        }
        if (!windowGoing() && w_.fileChooser().importCreateTable()) {
            for (qsizetype i = 0; i < job->columnNames().size(); ++i)
                yieldSliced();
            job->createTable();
        }

        yieldOnce();
        for (;;) {
            if (!frame || frame->isHidden() || windowGoing()) {
                job->finish();
                break;
            }
            yieldSliced();
            if (!job->secondPassStep())
                break;
            // Enabling a running timer must not restart its interval.
            if (!Timer2->isActive())
                Timer2->start();
        }
        job.reset();
        release();
        if (frame)
            frame->hide();
        if (!windowGoing())
            w_.dialogs().message(QStringLiteral("Import Complete"));
    } catch (...) {
        // The lines before the failure stay in the table, committed; any
        // failure, also one that is not the program's own (out of memory),
        // ends the import the same way and is shown as a failure.
        if (job) {
            try {
                job->finish();
            } catch (const AppError &) {
            }
        }
        job.reset();
        release();
        if (frame)
            frame->hide();
        try {
            throw;
        } catch (const AppError &error) {
            if (!windowGoing())
                showFailure(w_.dialogs(), error);
        }
        // Anything else goes on to the failure policy of all work.
    }
}

QString Form1::RemoveIt(const QString &text) const { return removeExponentText(text); }

} // namespace vantrel
