/*
 * Runs the file chooser window for one owner and keeps the paths it hands back. The window writes
 * through a pointer into one of the path members, set before the modal wait and taken back after
 * it, however the wait ends.
 */
#include "FileChooser.h"

#include "Dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScopeGuard>

namespace vantrel {

FileChooser::FileChooser(const Services &services, QWidget *owner) : services_(services), owner_(owner) {}

FileChooser::~FileChooser()
{
    // The pointer is already null when the owner widget has deleted the window, and then this does
    // nothing.
    delete form_.data();
}

FormFile &FileChooser::form()
{
    // One discarded by its close box is on its way out.
    if (!form_ || form_->isDiscarded())
        form_ = new FormFile(services_, owner_.data());
    return *form_;
}

void FileChooser::setOwner(QWidget *owner)
{
    owner_ = owner;
    // The flags are passed along because setParent() without them would turn the window into an
    // embedded child.
    if (form_)
        form_->setParent(owner, form_->windowFlags());
}

Task<int> FileChooser::show(FileChooserPanel panel, FileChooserTarget target)
{
    QPointer<FormFile> form = &this->form();
    form->ShowPanel(panel);
    QString &answer = slot(target);
    answer.clear();
    // While an answer is set, the window's close event leaves its deletion to this method.
    form->SetAnswer(&answer);
    form->CentreOverOwner();

    // Also when the work ends where it waits (its window went away), OK no
    // longer writes into the remembered path, and a chooser its close box
    // discarded goes.
    auto abandoned = qScopeGuard([form] {
        if (!form)
            return;
        form->SetAnswer(nullptr);
        if (form->isDiscarded())
            form->deleteLater();
    });
    const int result = co_await services_.dialogs.showModal(*form);
    // From here the normal path cleans up itself, deleting a discarded window at once.
    abandoned.dismiss();

    if (form) {
        form->SetAnswer(nullptr);
        if (form->isDiscarded())
            delete form.data();
    }
    const bool handedBack = result == QDialog::Accepted && !answer.isEmpty();
    co_return handedBack ? QDialog::Accepted : QDialog::Rejected;
}

QString FileChooser::path(FileChooserTarget target) const
{
    return target == FileChooserTarget::SelectedFile ? selectedFile_ : exportFile_;
}

void FileChooser::setPath(FileChooserTarget target, const QString &path)
{
    slot(target) = path;
}

// After the close box discarded the window, these read a new one with its starting values, such as
// "|" as the delimiter.
QString FileChooser::exportDelimiter() { return form().Text10->text(); }
bool FileChooser::exportColumnHeaders() { return form().Check1->isChecked(); }
QString FileChooser::importDelimiter() { return form().Text1->text(); }
QString FileChooser::importTableName() { return form().Text4->text(); }
bool FileChooser::importFirstRowHeaders() { return form().Check2->isChecked(); }
bool FileChooser::importCreateTable() { return form().Check4->isChecked(); }

} // namespace vantrel
