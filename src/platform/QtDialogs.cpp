#include "QtDialogs.h"

#include "Job.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace vantrel {

namespace {

enum class Awaited { Finished, NotShown };

// Shows the dialog window-modal and waits for the user: the job steps aside
// until the dialog is finished, so the window goes on painting and other
// work goes on, and no event loop runs inside this one. Work whose window
// is going away (draining) shows nothing.
Awaited awaitFinished(QDialog &dialog)
{
    Job *job = Job::current();
    if (!job || job->draining())
        return Awaited::NotShown;
    bool finished = false;
    const QMetaObject::Connection connection = QObject::connect(&dialog, &QDialog::finished, [&finished, job] {
        finished = true;
        job->wake();
    });
    dialog.setWindowModality(dialog.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.open();
    while (!finished && !job->draining())
        job->suspend();
    QObject::disconnect(connection);
    if (!finished) {
        dialog.reject();
        return Awaited::NotShown;
    }
    return Awaited::Finished;
}

// The window a box is shown over: the window of the work that asks, else
// the active window. Never another box: boxes of two jobs are answered in
// any order, and a box that owned another would take it along when it
// goes, although the other lives on its own job's stack.
QWidget *boxOwner()
{
    if (const Job *job = Job::current()) {
        if (auto *window = qobject_cast<QWidget *>(job->window()))
            return window->window();
    }
    QWidget *owner = QApplication::activeWindow();
    while (owner && qobject_cast<QMessageBox *>(owner))
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    return owner;
}

// A message shown outside any work: nothing waits for it.
void showAndGoOn(QMessageBox::Icon icon, const QString &text)
{
    auto *box = new QMessageBox(icon, kAppName, text, QMessageBox::Ok, boxOwner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void showMessage(QMessageBox::Icon icon, const QString &text)
{
    if (!Job::current()) {
        showAndGoOn(icon, text);
        return;
    }
    QMessageBox box(icon, kAppName, text, QMessageBox::Ok, boxOwner());
    awaitFinished(box);
}

} // namespace

void QtDialogs::message(const QString &text) { showMessage(QMessageBox::NoIcon, text); }

void QtDialogs::message(const QString &text, Icon icon)
{
    const QMessageBox::Icon shown = icon == Icon::Information ? QMessageBox::Information
                                    : icon == Icon::Warning   ? QMessageBox::Warning
                                                              : QMessageBox::NoIcon;
    showMessage(shown, text);
}

bool QtDialogs::question(const QString &text)
{
    // A question is always asked by work (a job) that waits for the answer.
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No, boxOwner());
    box.setDefaultButton(QMessageBox::Yes);
    if (awaitFinished(box) != Awaited::Finished)
        return false;
    return box.standardButton(box.clickedButton()) == QMessageBox::Yes;
}

int QtDialogs::showModal(QDialog &dialog)
{
    if (awaitFinished(dialog) != Awaited::Finished)
        return QDialog::Rejected;
    return dialog.result();
}

}  // namespace vantrel
