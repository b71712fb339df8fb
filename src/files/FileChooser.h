#pragma once

#include "FormFile.h"
#include "Services.h"
#include "Task.h"

#include <QPointer>
#include <QString>

namespace vantrel {

// The file chooser of one main window: the chooser window, made hidden on
// first use and made anew after its close box discarded it, and the two
// remembered paths through which it hands back the file the user accepted.
// Both paths start empty and live as long as this object; the operations
// read and clear them as they need. Only the one named by the opening
// operation is ever written by the chooser.
class FileChooser {
public:
    explicit FileChooser(const Services &services, QWidget *owner = nullptr);
    ~FileChooser();
    FileChooser(const FileChooser &) = delete;
    FileChooser &operator=(const FileChooser &) = delete;

    // The chooser window, made (hidden) when there is none.
    FormFile &form();

    // The window the chooser is centred over and owned by (the main
    // window). A chooser that already exists moves to the new owner.
    void setOwner(QWidget *owner);

    // Asks the user for a file: empties the target's remembered path, shows
    // the given option panel and runs the chooser modally through the
    // dialog service. Returns QDialog::Accepted when OK handed a path into
    // the remembered path (then non-empty), QDialog::Rejected after Cancel,
    // the close box or OK with an empty path box.
    // The FileChooser must outlive the task.
    Task<int> show(FileChooserPanel panel, FileChooserTarget target);

    QString path(FileChooserTarget target) const;
    void setPath(FileChooserTarget target, const QString &path);
    void forgetPath(FileChooserTarget target) { setPath(target, QString()); }
    QString selectedFilePath() const { return selectedFile_; }
    QString exportFilePath() const { return exportFile_; }

    // The option boxes, read when an operation needs them, whether or not
    // the chooser is shown; each makes the chooser (hidden) when there is
    // none yet.
    QString exportDelimiter();    // export delimiter box, as it stands
    bool exportColumnHeaders();   // "Export the Column Headers"
    QString importDelimiter();    // import delimiter box, as it stands (may be empty)
    QString importTableName();    // "Table Name to Import to"
    bool importFirstRowHeaders(); // "Make first row Column headers"
    bool importCreateTable();     // "Create Table?"

private:
    QString &slot(FileChooserTarget target)
    {
        return target == FileChooserTarget::SelectedFile ? selectedFile_ : exportFile_;
    }

    Services services_;
    QPointer<QWidget> owner_;
    QPointer<FormFile> form_;
    QString selectedFile_;
    QString exportFile_;
};

} // namespace vantrel
