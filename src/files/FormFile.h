#pragma once

#include "FileChooserRules.h"
#include "FileLists.h"
#include "Services.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel {

// Which option panel the chooser shows below its buttons.
enum class FileChooserPanel { Import, Export };

// Which remembered path receives the chooser's answer.
enum class FileChooserTarget {
    SelectedFile,  // the script commands and the previous queries import
    ExportFile,    // export, import and the output file
};

// The file chooser: path box, drive, folder and file lists, OK and Cancel,
// and one of two option panels. It is made once (see FileChooser) and OK and
// Cancel only hide it, so everything the user typed or picked stays for the
// rest of the run; only the four path settings of the "FileSettings"
// section outlast it. Closing it with the close box discards it: the next
// use makes a fresh one with default options.
class FormFile : public QDialog {
    Q_OBJECT
public:
    static constexpr int DesignWidthTwips = 5460;
    static constexpr int DesignHeightTwips = 4350;
    static inline const QString kSettingsSection = QStringLiteral("FileSettings");
    static inline const QString kPleaseSpecify = QStringLiteral("Please Speicify a file ");

    // Builds the window and restores the path box, drive, folder and file
    // list folder from the settings; a value that cannot be restored (a
    // folder that no longer exists, an unplugged drive) is passed over.
    explicit FormFile(const Services &services = processServices(), QWidget *parent = nullptr);

    // Shows the import or the export option panel and hides the other.
    void ShowPanel(FileChooserPanel panel);

    // Where OK writes the path while a FileChooser waits on this window;
    // nullptr means OK hands the path to no one.
    void SetAnswer(QString *path) { answer_ = path; }

    // Places the window centred over its owner (or the screen).
    void CentreOverOwner();

    // The current places of the moving controls, in twips.
    const FileChooserLayout &layoutTwips() const { return layout_; }

    // True once the close box discarded this window.
    bool isDiscarded() const { return discarded_; }

    // Path box, lists and buttons.
    QLineEdit *Text2 = nullptr;
    DriveList *Drive1;
    FolderList *Dir1;
    FileList *File1;
    QFrame *Frame2 = nullptr;
    QPushButton *Command1 = nullptr;  // OK
    QPushButton *Command2 = nullptr;  // Cancel

    // "Import Options"
    QGroupBox *Frame4 = nullptr;
    QCheckBox *Check2 = nullptr;  // first row holds the column names
    QLabel *Label2 = nullptr;
    QLineEdit *Text1 = nullptr;   // import delimiter
    QLabel *Label3 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *Text4 = nullptr;   // table name
    QCheckBox *Check4 = nullptr;  // create the table

    // "Export Options"
    QGroupBox *Frame1 = nullptr;
    QCheckBox *Check1 = nullptr;  // export the column names
    QLineEdit *Text10 = nullptr;  // export delimiter
    QLabel *Label4 = nullptr;
    QLabel *Label1 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void restorePaths();
    void applyLayout();
    void driveChanged(const QString &drive);
    void folderChanged(const QString &path);
    void fileClicked(const QString &fileName);
    void okClicked();
    // Shows text, then runs finish (accept or reject) unless the chooser went meanwhile.
    void tellThenFinish(const QString &text, std::function<void()> finish);
    void fillExportDelimiter();

    FileChooserLayout layout_ = FileChooserLayout::design();
    QHash<QString, QString> driveFolders_;  // last folder shown on each drive
    Services services_;
    QString *answer_ = nullptr;
    bool discarded_ = false;
};

}  // namespace vantrel
