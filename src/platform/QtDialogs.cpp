#include "QtDialogs.h"

#include "Job.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace vantrel {

namespace {

// Shows the dialog window-modal and waits for the user: the work steps aside
// until the dialog is finished, so the window goes on painting and other
// work goes on, and no event loop runs inside this one. Work destroyed
// while it waits takes the dialog along.
Task<> awaitFinished(QDialog &dialog)
{
    const WorkToken token = co_await workToken();
    auto finished = std::make_shared<bool>(false);
    const QMetaObject::Connection connection = QObject::connect(&dialog, &QDialog::finished, [finished, token] {
        *finished = true;
        token.wake();
    });
    struct Disconnect {
        QMetaObject::Connection connection;
        ~Disconnect() { QObject::disconnect(connection); }
    } disconnectAtEnd{connection};
    dialog.setWindowModality(dialog.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.open();
    while (!*finished)
        co_await park();
}

// The window a box is shown over: the window of the work that asks, else
// the active window. Never another box: boxes of two jobs are answered in
// any order, and a box that owned another would take it along when it
// goes, although the other belongs to its own job.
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

Task<> showMessage(QMessageBox::Icon icon, QString text)
{
    QMessageBox box(icon, kAppName, text, QMessageBox::Ok, boxOwner());
    co_await awaitFinished(box);
}

} // namespace

Task<> QtDialogs::message(const QString &text) { return showMessage(QMessageBox::NoIcon, text); }

void QtDialogs::tell(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, kAppName, text, QMessageBox::Ok, boxOwner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

Task<> QtDialogs::message(const QString &text, Icon icon)
{
    const QMessageBox::Icon shown = icon == Icon::Information ? QMessageBox::Information
                                    : icon == Icon::Warning   ? QMessageBox::Warning
                                                              : QMessageBox::NoIcon;
    return showMessage(shown, text);
}

Task<bool> QtDialogs::question(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No, boxOwner());
    box.setDefaultButton(QMessageBox::Yes);
    co_await awaitFinished(box);
    co_return box.standardButton(box.clickedButton()) == QMessageBox::Yes;
}

Task<int> QtDialogs::showModal(QDialog &dialog)
{
    co_await awaitFinished(dialog);
    co_return dialog.result();
}

}  // namespace vantrel
