#include "QtDialogs.h"

#include "SettingsStore.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace vantrel {

void QtDialogs::message(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, kAppName, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void QtDialogs::message(const QString &text, Icon icon)
{
    const QMessageBox::Icon shown = icon == Icon::Information ? QMessageBox::Information
                                    : icon == Icon::Warning   ? QMessageBox::Warning
                                                              : QMessageBox::NoIcon;
    QMessageBox box(shown, kAppName, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool QtDialogs::question(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

int QtDialogs::showModal(QDialog &dialog)
{
    return dialog.exec();
}

}  // namespace vantrel
