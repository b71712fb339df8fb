#include "FormFile.h"
#include "AccessibleNames.h"
#include "Placement.h"

#include "DesignFonts.h"
#include "Dialogs.h"
#include "SettingsStore.h"
#include "Twips.h"
#include "WorkRegistry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <exception>
#include <optional>

namespace vantrel {

namespace {

const QString kDelimiterLabel =
    QStringLiteral("Specifiy Delimiter (Make sure the delimeter is not in the data)");
const QString kBlankMeansTab = QStringLiteral("\"Leave Delimiter Blank to use Tab Delimeter\"");
const QString kDefaultDelimiter = QStringLiteral("|");

QLabel *label(const char *name, const QString &text, QWidget *parent, int left, int top,
              int width, int height)
{
    auto *l = place(new QLabel(text), name, parent, left, top, width, height);
    l->setWordWrap(height > 300);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A one-line caption a few pixels wider than its designed box (the
    // window font is a little wider than the one it was drawn for) grows to
    // the right rather than losing its end.
    if (!l->wordWrap() && l->sizeHint().width() > l->width())
        l->resize(l->sizeHint().width(), l->height());
    return l;
}

}  // namespace

FormFile::FormFile(const Services &services, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint),
      services_(services)
{
    setObjectName(QStringLiteral("FormFile"));
    setWindowTitle(QStringLiteral("File"));
    setSizeGripEnabled(false);
    setFont(designWindowFont());
    buildControls();
    resize(twipsSize(DesignWidthTwips, DesignHeightTwips));

    connect(Drive1, &DriveList::driveChanged, this, &FormFile::driveChanged);
    connect(Dir1, &FolderList::pathChanged, this, &FormFile::folderChanged);
    connect(File1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { fileClicked(item->text()); });
    // Moving through the list with the keyboard picks files as clicks do.
    connect(File1, &QListWidget::itemSelectionChanged, this, [this] {
        const auto picked = File1->selectedItems();
        if (!picked.isEmpty())
            fileClicked(picked.first()->text());
    });
    connect(Command1, &QPushButton::clicked, this, &FormFile::okClicked);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    Text10->installEventFilter(this);

    // The lists start at the user's home folder until the settings say
    // otherwise.
    Dir1->setPath(QDir::homePath());
    restorePaths();
}

void FormFile::buildControls()
{
    const FileChooserLayout &l = layout_;
    const auto at = [](auto *w, const char *name, QWidget *parent, const QRect &r) {
        return place(w, name, parent, r.x(), r.y(), r.width(), r.height());
    };
    Text2 = at(new QLineEdit, "Text2", this, l.text2);
    Drive1 = at(new DriveList, "Drive1", this, l.drive1);
    Dir1 = at(new FolderList, "Dir1", this, l.dir1);
    File1 = at(new FileList, "File1", this, l.file1);
    nameControl(Text2, QStringLiteral("File path"));
    nameControl(Drive1, QStringLiteral("Drives"));
    nameControl(Dir1, QStringLiteral("Folders"));
    nameControl(File1, QStringLiteral("Files"));
    Frame2 = at(new QFrame, "Frame2", this, l.frame2);
    Frame2->setFrameShape(QFrame::NoFrame);

    Command1 = place(new QPushButton(QStringLiteral("OK")), "Command1", Frame2, 240, 0, 2055, 255);
    Command1->setDefault(true);
    Command2 =
        place(new QPushButton(QStringLiteral("Cancel")), "Command2", Frame2, 2760, 0, 2055, 255);

    Frame4 = place(new QGroupBox(QStringLiteral("Import Options")), "Frame4", Frame2, 120, 240,
                   5055, 1335);
    Check2 = place(new QCheckBox(QStringLiteral("Make first row Column headers")), "Check2",
                   Frame4, 240, 240, 3255, 255);
    Label2 = label("Label2", kDelimiterLabel, Frame4, 600, 480, 4335, 255);
    Text1 = place(new QLineEdit(kDefaultDelimiter), "Text1", Frame4, 240, 600, 255, 285);
    Label3 = label("Label3", kBlankMeansTab, Frame4, 960, 720, 3735, 495);
    Label5 = label("Label5", QStringLiteral("Table Name to Import to"), Frame4, 240, 960, 2055, 255);
    Text4 = place(new QLineEdit(QStringLiteral("TableName")), "Text4", Frame4, 2040, 960, 1215, 285);
    captionFor(Label2, Text1);
    captionFor(Label5, Text4);
    Check4 =
        place(new QCheckBox(QStringLiteral("Create Table?")), "Check4", Frame4, 3480, 960, 1335, 255);

    Frame1 = place(new QGroupBox(QStringLiteral("Export Options")), "Frame1", Frame2, 120, 240,
                   5055, 975);
    Check1 = place(new QCheckBox(QStringLiteral("Export the Column Headers")), "Check1", Frame1,
                   120, 240, 3255, 255);
    Check1->setChecked(true);
    Text10 = place(new QLineEdit(kDefaultDelimiter), "Text10", Frame1, 120, 480, 255, 285);
    Label4 = label("Label4", kDelimiterLabel, Frame1, 480, 525, 4335, 225);
    Label1 = label("Label1", kBlankMeansTab, Frame1, 840, 720, 3735, 495);
    captionFor(Label4, Text10);

    // Labels lie over the boxes; the boxes stay on top so they can be clicked.
    Text1->raise();
    Text10->raise();
}

void FormFile::restorePaths()
{
    // A store that cannot be read leaves the boxes empty.
    auto stored = [this](const QString &key) {
        return readSetting(services_.settings, FormFile::kSettingsSection, key, QString());
    };
    Text2->setText(stored(QStringLiteral("FilePath")));
    Drive1->setDrive(stored(QStringLiteral("Drive1Drive")));
    Dir1->setPath(stored(QStringLiteral("Dir1Path")));
    // Written "File1Path" by OK; keys compare without regard to case.
    File1->setPath(stored(QStringLiteral("file1Path")));
}

void FormFile::ShowPanel(FileChooserPanel panel)
{
    Frame4->setVisible(panel == FileChooserPanel::Import);
    Frame1->setVisible(panel == FileChooserPanel::Export);
}

void FormFile::CentreOverOwner()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner)
        area = owner->frameGeometry();
    else if (QScreen *s = screen())
        area = s->availableGeometry();
    else
        return;
    const QSize own = frameGeometry().size();
    move(area.center() - QPoint(own.width() / 2, own.height() / 2));
}

void FormFile::driveChanged(const QString &drive)
{
    // The drive's own current folder is the last one shown on it, else its
    // mount point. A drive that cannot be read leaves the folder list alone.
    const QString last = driveFolders_.value(drive);
    if (last.isEmpty() || !Dir1->setPath(last))
        Dir1->setPath(drive);
}

void FormFile::folderChanged(const QString &path)
{
    File1->setPath(path);
    Drive1->followFolder(path);
    driveFolders_.insert(Drive1->drive(), path);
}

void FormFile::fileClicked(const QString &fileName)
{
    // The file lies in the folder the file list shows.
    Text2->setText(chosenFilePath(File1->path(), fileName));
    if (const auto table = tableNameFromPath(Text2->text()))
        Text4->setText(*table);
}

void FormFile::okClicked()
{
    const QString path = Text2->text();
    if (path.isEmpty()) {
        // The chooser stays up under the message and closes once it is read.
        tellThenFinish(kPleaseSpecify, [this] { reject(); });
        return;
    }
    std::optional<QString> notSaved;
    try {
        SettingsStore &store = services_.settings;
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("Drive1Drive"), Drive1->drive());
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("Dir1Path"), Dir1->path());
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("File1Path"), File1->path());
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("FilePath"), path);
    } catch (const std::exception &e) {
        notSaved = QString::fromUtf8(e.what());
    }
    const auto handBack = [this, path] {
        if (answer_)
            *answer_ = path;
        accept();
    };
    if (!notSaved) {
        handBack();
        return;
    }
    // Not remembering the folder for the next run does not stop this use.
    tellThenFinish(*notSaved, handBack);
}

void FormFile::tellThenFinish(const QString &text, std::function<void()> finish)
{
    // A click cannot wait for the user: the message is work of its own,
    // which ends the chooser's use once the user has closed it.
    QPointer<FormFile> self(this);
    Dialogs &dialogs = services_.dialogs;
    runAsWorkOfItsOwn(this, QStringLiteral("The file chooser"), {}, [self, &dialogs, text, finish]() -> Task<> {
        co_await dialogs.message(text);
        if (self)
            finish();
    });
}

void FormFile::fillExportDelimiter()
{
    if (Text10->text().isEmpty())
        Text10->setText(QStringLiteral("\t"));
}

bool FormFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text10 && event->type() == QEvent::FocusOut)
        fillExportDelimiter();
    return QDialog::eventFilter(watched, event);
}

void FormFile::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitFileChooserLayout(layout_, pixelsToTwips(event->size().width()),
                         pixelsToTwips(event->size().height()));
    applyLayout();
}

void FormFile::applyLayout()
{
    Text2->setGeometry(twipsToPixels(layout_.text2));
    Drive1->setGeometry(twipsToPixels(layout_.drive1));
    Dir1->setGeometry(twipsToPixels(layout_.dir1));
    File1->setGeometry(twipsToPixels(layout_.file1));
    Frame2->setGeometry(twipsToPixels(layout_.frame2));
}

void FormFile::hideEvent(QHideEvent *event)
{
    // Hiding takes the focus from the export delimiter box as well.
    fillExportDelimiter();
    QDialog::hideEvent(event);
}

void FormFile::closeEvent(QCloseEvent *event)
{
    // The close box discards the chooser; the next use makes a new one.
    discarded_ = true;
    QDialog::closeEvent(event);
    // A chooser a FileChooser waits on is deleted by it once the wait ends.
    if (!answer_)
        deleteLater();
}

}  // namespace vantrel
