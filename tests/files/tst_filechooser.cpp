// The file chooser as the user meets it: lists, clicks, typed paths, the
// option boxes, the remembered folder and the answer it hands back.

#include "AwaitTask.h"
#include "FileChooser.h"
#include "FormFile.h"
#include "SettingsStore.h"
#include "TestEnvironment.h"
#include "Twips.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using namespace vantrel;

// addColumn and QFETCH pass these values through QVariant, so both types are declared as metatypes
// for the data table of theAnswerGoesToTheOpeningOperationOnly.
Q_DECLARE_METATYPE(FileChooserPanel)
Q_DECLARE_METATYPE(FileChooserTarget)

namespace {

// The section init() empties and okRemembersTheFolderForTheNextRun() reads back. It has to be the
// one the chooser itself writes to, or remembered folders would leak from one test into the next.
const QString kSection = QStringLiteral("FileSettings");

// Opening for writing creates the file or empties an existing one, and the QFile destructor closes
// it. A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
// runs on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Clicks a file of the file list as the user would.
void clickFile(FileList *list, const QString &name)
{
    // Matches the whole name, and the count of one catches both a missing file and a list that was
    // filled twice.
    const auto items = list->findItems(name, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    // visualItemRect gives viewport coordinates, so an item scrolled out of view would put the
    // click outside the viewport.
    list->scrollToItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.first()).center());
}

// Double-clicks the folder list's entry for path.
void openFolder(FolderList *list, const QString &path)
{
    // Entries are compared by their full path, because the chain and the subfolders share one list
    // and a bare folder name could fit more than one entry.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (FolderList::entryPath(item) == path) {
            list->scrollToItem(item);
            const QPoint at = list->visualItemRect(item).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            // The rectangle is read again here, so that a shift of the list caused by the single
            // click does not make the double click miss.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               list->visualItemRect(item).center());
            // Opening a folder changes the entries of this list, so neither the item pointer nor
            // the loop index is used after it.
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no folder entry for ") + path));
}

// Simulated clicks and item rectangles need a window that is really on screen and laid out, so a
// test that clicks in a form it made itself calls this first.
void showAndWait(QWidget &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

// What the modal handler saw while the window was open. It has to be noted there, because the form
// is hidden again once show() has finished and isVisible() would then be false for both panels.
struct ChooserRun {
    bool importShown = false;
    bool exportShown = false;
};

}  // namespace

// Each test, and each row of a data table, starts with an empty settings section and a new chooser
// from init(). The folder tree is made once and shared, so a test that changes it must put it
// back. Tests either build a FormFile directly or await chooser_->show(), in which case
// recordingDialogs().modalHandler plays the user: it gets the open dialog, acts on it and returns
// the dialog's result.
class FileChooserTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FileChooser> chooser_;  // made afresh for each test
    QString folder_;  // <root>/chooser: members.2007.txt, README, a.b.c, sub/inner.txt

private slots:
    void initTestCase()
    {
        folder_ = TestEnvironment::root() + QStringLiteral("/chooser");
        QVERIFY(QDir().mkpath(folder_ + QStringLiteral("/sub")));
        // The hidden folder and the hidden file .profile exist to be left out:
        // listsShowFoldersAndFilesOfTheFolder() expects neither of them in the lists.
        QVERIFY(QDir().mkpath(folder_ + QStringLiteral("/.hidden")));
        touch(folder_ + QStringLiteral("/members.2007.txt"));
        touch(folder_ + QStringLiteral("/README"));
        touch(folder_ + QStringLiteral("/a.b.c"));
        touch(folder_ + QStringLiteral("/.profile"));
        touch(folder_ + QStringLiteral("/sub/inner.txt"));
    }

    // The section is emptied before the chooser is made, since a form takes its starting path and
    // folders from the settings.
    void init()
    {
        try {
            settings().DeleteSection(kAppName, kSection);
        } catch (const SettingsError &) {
            // nothing stored yet
        }
        // Messages are compared as a whole list, so those recorded by an earlier row must not be
        // there any more.
        recordingDialogs().clear();
        chooser_ = std::make_unique<FileChooser>(processServices());
    }

    // Runs after failed tests too, so a chooser does not outlive the test that used it.
    void cleanup() { chooser_.reset(); }

    // With nothing stored, the form must fall back to the home folder and to the designed contents
    // of its boxes.
    void firstUseShowsTheDesignedWindowAndDefaults()
    {
        FormFile form;
        QCOMPARE(form.objectName(), QStringLiteral("FormFile"));
        QCOMPARE(form.windowTitle(), QStringLiteral("File"));
        // testFlag wants all bits of the value. Qt::Tool is 0xb and Qt::Dialog 0x3, so a plain
        // dialog would not pass.
        QVERIFY(form.windowFlags().testFlag(Qt::Tool));
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // Sizes are given in twips, 1440 to the inch. At 96 pixels per inch 5460 x 4350 would be
        // 364 x 290 pixels; twipsSize does the conversion, so no pixel figure is fixed here.
        QCOMPARE(form.size(), twipsSize(5460, 4350));

        QCOMPARE(form.Text2->text(), QString());
        QCOMPARE(form.Drive1->itemText(0), QStringLiteral("/"));
        QCOMPARE(form.Dir1->path(), QDir::homePath());
        QCOMPARE(form.File1->path(), QDir::homePath());
        // The home folder may lie on a mount point of its own, so the expected drive is asked for
        // with driveOf and not assumed to be "/".
        QCOMPARE(form.Drive1->drive(), form.Drive1->driveOf(QDir::homePath()));

        QCOMPARE(form.Text1->text(), QStringLiteral("|"));
        QCOMPARE(form.Text10->text(), QStringLiteral("|"));
        QCOMPARE(form.Text4->text(), QStringLiteral("TableName"));
        QVERIFY(form.Check1->isChecked());
        QVERIFY(!form.Check2->isChecked());
        QVERIFY(!form.Check4->isChecked());

        // Texts exactly as designed, found by their design names.
        const QString delimiterText =
            QStringLiteral("Specifiy Delimiter (Make sure the delimeter is not in the data)");
        const QString blankText = QStringLiteral("\"Leave Delimiter Blank to use Tab Delimeter\"");
        // findChild looks for both the object name and the widget class and returns null if either
        // differs, so the design names must stay as they are.
        QCOMPARE(form.findChild<QPushButton *>("Command1")->text(), QStringLiteral("OK"));
        QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QStringLiteral("Cancel"));
        QCOMPARE(form.findChild<QGroupBox *>("Frame4")->title(), QStringLiteral("Import Options"));
        QCOMPARE(form.findChild<QGroupBox *>("Frame1")->title(), QStringLiteral("Export Options"));
        QCOMPARE(form.findChild<QCheckBox *>("Check2")->text(),
                 QStringLiteral("Make first row Column headers"));
        QCOMPARE(form.findChild<QCheckBox *>("Check4")->text(), QStringLiteral("Create Table?"));
        QCOMPARE(form.findChild<QCheckBox *>("Check1")->text(),
                 QStringLiteral("Export the Column Headers"));
        QCOMPARE(form.findChild<QLabel *>("Label2")->text(), delimiterText);
        QCOMPARE(form.findChild<QLabel *>("Label4")->text(), delimiterText);
        QCOMPARE(form.findChild<QLabel *>("Label3")->text(), blankText);
        QCOMPARE(form.findChild<QLabel *>("Label1")->text(), blankText);
        QCOMPARE(form.findChild<QLabel *>("Label5")->text(), QStringLiteral("Table Name to Import to"));

        // Places inside the panels, in twips.
        QCOMPARE(form.Frame4->parentWidget(), form.Frame2);
        // Both option panels sit in Frame2, so moving that one frame on a resize carries them
        // along.
        QCOMPARE(form.Frame1->parentWidget(), form.Frame2);
        // geometry() is relative to the parent widget, so these figures hold wherever the resize
        // puts the panels.
        QCOMPARE(form.Text4->geometry(), twipsRect(2040, 960, 1215, 285));
        QCOMPARE(form.Text10->geometry(), twipsRect(120, 480, 255, 285));
        QCOMPARE(form.Command2->geometry(), twipsRect(2760, 0, 2055, 255));
    }

    void listsShowFoldersAndFilesOfTheFolder()
    {
        FormFile form;
        QVERIFY(form.Dir1->setPath(folder_));
        // The order ignores letter case: by character code "README" would come before "a.b.c".
        // Only Dir1 was set, so this also shows that File1 follows it.
        QCOMPARE(form.File1->fileNames(),
                 (QStringList{"a.b.c", "members.2007.txt", "README"}));

        // Chain from the root down, then the subfolders; hidden ones left out.
        QStringList entries;
        for (int i = 0; i < form.Dir1->count(); ++i)
            entries << FolderList::entryPath(form.Dir1->item(i));
        QCOMPARE(entries.first(), QStringLiteral("/"));
        QCOMPARE(entries.last(), folder_ + QStringLiteral("/sub"));
        // The chooser folder has one visible subfolder, so the list ends with the folder itself
        // and then "sub".
        QCOMPARE(entries.at(entries.size() - 2), folder_);

        // A path that does not exist is refused with false, and neither list may move.
        QVERIFY(!form.Dir1->setPath(folder_ + QStringLiteral("/missing")));
        QCOMPARE(form.Dir1->path(), folder_);
        QCOMPARE(form.File1->path(), folder_);
    }

    // The table name is the file name up to its first dot, so "members.2007.txt" gives "members"
    // and "a.b.c" gives "a".
    void clickingAFileFillsPathAndTableName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::newRow("name and extension") << "members.2007.txt" << "members";
        QTest::newRow("several dots") << "a.b.c" << "a";
        QTest::newRow("no dot keeps the table name") << "README" << "Earlier";
    }

    void clickingAFileFillsPathAndTableName()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        FormFile form;
        form.ShowPanel(FileChooserPanel::Export);  // filled even with its panel hidden
        showAndWait(form);
        QVERIFY(form.Dir1->setPath(folder_));
        // Differs from the default "TableName", so the README row can tell a box that was left
        // alone from one that was reset.
        form.Text4->setText(QStringLiteral("Earlier"));

        clickFile(form.File1, file);
        QCOMPARE(form.Text2->text(), folder_ + QLatin1Char('/') + file);
        QCOMPARE(form.Text4->text(), table);
    }

    void pathRules_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("table");  // "-" for none
        // Joining "/" and the file name with another slash would give "//members.2007.txt"; the
        // folder's own separator has to be enough.
        QTest::newRow("root folder gives one separator") << "/" << "members.2007.txt"
                                                         << "/members.2007.txt" << "members";
        QTest::newRow("plain folder") << "/srv/data" << "x.csv" << "/srv/data/x.csv" << "x";
        QTest::newRow("no dot") << "/srv" << "Makefile" << "/srv/Makefile" << "-";
        // The dot of "v1.2" must not count: only the part after the last slash is searched, and
        // "list" has no dot, so there is no table name.
        QTest::newRow("dot in the folder only") << "/srv/v1.2" << "list" << "/srv/v1.2/list" << "-";
    }

    void pathRules()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, path);
        QFETCH(QString, table);
        QCOMPARE(chosenFilePath(folder, file), path);
        // "-" stands for an empty optional, which keeps "no table name" apart from a name that is
        // an empty string.
        QCOMPARE(tableNameFromPath(path).value_or(QStringLiteral("-")), table);
    }

    void openingFoldersMovesBothLists()
    {
        FormFile form;
        showAndWait(form);
        QVERIFY(form.Dir1->setPath(folder_));

        openFolder(form.Dir1, folder_ + QStringLiteral("/sub"));
        QCOMPARE(form.Dir1->path(), folder_ + QStringLiteral("/sub"));
        // File1 is never told about the new folder here; it has to follow the folder list.
        QCOMPARE(form.File1->fileNames(), QStringList{"inner.txt"});
        clickFile(form.File1, QStringLiteral("inner.txt"));
        QCOMPARE(form.Text2->text(), folder_ + QStringLiteral("/sub/inner.txt"));
        QCOMPARE(form.Text4->text(), QStringLiteral("inner"));

        openFolder(form.Dir1, folder_);  // an entry of the chain above
        QCOMPARE(form.Dir1->path(), folder_);
        // Back in the parent folder the three visible files are listed again; .profile is not
        // counted.
        QCOMPARE(form.File1->fileNames().size(), 3);
    }

    void changingTheDriveMovesTheFolderList()
    {
        FormFile form;
        QVERIFY(form.Dir1->setPath(folder_));
        // The name refers to the mount point that holds the test folder, as the next line checks,
        // and not to the user's home folder.
        const QString home = form.Drive1->drive();
        QCOMPARE(home, form.Drive1->driveOf(folder_));

        // An unknown drive is refused with false and leaves the folder list where it was.
        QVERIFY(!form.Drive1->setDrive(QStringLiteral("/no/such/mount")));
        QCOMPARE(form.Dir1->path(), folder_);

        // Takes the first other mount point that can be read; the loop stops as soon as one is
        // found. Unreadable ones are passed over, as their folder could not be listed.
        QString other;
        for (int i = 0; i < form.Drive1->count() && other.isEmpty(); ++i) {
            const QString drive = form.Drive1->itemText(i);
            if (drive != home && QFileInfo(drive).isReadable())
                other = drive;
        }
        if (other.isEmpty())
            QSKIP("this machine lists a single mount point");
        // A drive not visited before opens at its own root, so the folder path equals the mount
        // point.
        QVERIFY(form.Drive1->setDrive(other));
        QCOMPARE(form.Dir1->path(), other);
        QCOMPARE(form.File1->path(), other);
        // Back on the first drive, its folder is where the user left it.
        QVERIFY(form.Drive1->setDrive(home));
        QCOMPARE(form.Dir1->path(), folder_);
    }

    // Goes through the whole round: OK writes the settings, a second form reads them back, and a
    // third one meets a stored folder that no longer exists.
    void okRemembersTheFolderForTheNextRun()
    {
        SettingsStore &store = settings();
        // An entry written by an earlier version in the other letter case.
        store.SaveSetting(kAppName, kSection, QStringLiteral("file1Path"), QStringLiteral("/old"));
        const QString sub = folder_ + QStringLiteral("/sub");
        QString drive;
        // The handler runs inside the awaited show() call, so the locals it captures by reference
        // are still alive and drive is filled by the time the call returns.
        recordingDialogs().modalHandler = [&](QDialog &dialog) {
            auto &form = static_cast<FormFile &>(dialog);
            form.Dir1->setPath(sub);
            // Read after setPath, since moving to another folder can also change the drive.
            drive = form.Drive1->drive();
            clickFile(form.File1, QStringLiteral("inner.txt"));
            QTest::mouseClick(form.Command1, Qt::LeftButton);
            return form.result();
        };
        QCOMPARE(awaitTask(chooser_->show(FileChooserPanel::Import, FileChooserTarget::ExportFile)),
                 int(QDialog::Accepted));
        const QString file = sub + QStringLiteral("/inner.txt");
        QCOMPARE(chooser_->exportFilePath(), file);

        // One entry per key; the old one keeps its letter case and its place.
        const SettingsStore::Pairs expected{{"file1Path", sub},
                                            {"Drive1Drive", drive},
                                            {"Dir1Path", sub},
                                            {"FilePath", file}};
        // value_or turns a missing section into an empty list, so the check fails with a
        // comparison and does not read an empty optional.
        QCOMPARE(store.GetAllSettings(kAppName, kSection).value_or(SettingsStore::Pairs{}), expected);

        // Built while chooser_ still exists, which shows that the settings are written on OK and
        // not when the chooser goes away.
        FormFile next;
        QCOMPARE(next.Text2->text(), file);
        QCOMPARE(next.Drive1->drive(), drive);
        QCOMPARE(next.Dir1->path(), sub);
        QCOMPARE(next.File1->path(), sub);

        // A remembered folder that is gone leaves the lists where they start;
        // the path box still shows the stored path.
        QVERIFY(QDir(sub).removeRecursively());
        FormFile afterRemoval;
        QCOMPARE(afterRemoval.Text2->text(), file);
        QCOMPARE(afterRemoval.Dir1->path(), QDir::homePath());
        QCOMPARE(afterRemoval.File1->path(), QDir::homePath());
        // Puts the shared folder tree back; initTestCase() does not run again and other tests rely
        // on sub/inner.txt.
        QVERIFY(QDir().mkpath(sub));
        touch(sub + QStringLiteral("/inner.txt"));
    }

    void theAnswerGoesToTheOpeningOperationOnly_data()
    {
        QTest::addColumn<FileChooserPanel>("panel");
        QTest::addColumn<FileChooserTarget>("target");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");  // "ok", "cancel", "close"
        QTest::addColumn<bool>("handedBack");
        QTest::addColumn<QStringList>("messages");

        // Panel and target are independent of each other: the "save as" row opens with the import
        // panel, yet its answer belongs to SelectedFile.
        const auto exp = FileChooserPanel::Export;
        const auto imp = FileChooserPanel::Import;
        const auto script = FileChooserTarget::SelectedFile;
        const auto data = FileChooserTarget::ExportFile;
        // The path is typed and not picked from the list, so OK must hand it back as it stands,
        // blank included.
        const QString typed = QStringLiteral("/srv/typed name.sql");
        QTest::newRow("file open, OK") << exp << script << typed << "ok" << true << QStringList();
        QTest::newRow("save as, OK") << imp << script << typed << "ok" << true << QStringList();
        QTest::newRow("export, OK") << exp << data << typed << "ok" << true << QStringList();
        QTest::newRow("import, Cancel") << imp << data << typed << "cancel" << false << QStringList();
        QTest::newRow("file open, close box")
            << exp << script << typed << "close" << false << QStringList();
        // The message is compared character by character, so its spelling and the blank at its end
        // are part of what is expected.
        QTest::newRow("export, OK with empty path")
            << exp << data << QString() << "ok" << false << QStringList{"Please Speicify a file "};
    }

    void theAnswerGoesToTheOpeningOperationOnly()
    {
        QFETCH(FileChooserPanel, panel);
        QFETCH(FileChooserTarget, target);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(bool, handedBack);
        QFETCH(QStringList, messages);

        const auto other = target == FileChooserTarget::SelectedFile
                               ? FileChooserTarget::ExportFile
                               : FileChooserTarget::SelectedFile;
        // Both answers are filled beforehand. The one for target must be replaced or emptied by
        // this run, while the other must come through unchanged.
        chooser_->setPath(target, QStringLiteral("/earlier/answer"));
        chooser_->setPath(other, QStringLiteral("/other/answer"));

        ChooserRun seen;
        recordingDialogs().modalHandler = [&](QDialog &dialog) {
            auto &form = static_cast<FormFile &>(dialog);
            seen.importShown = form.Frame4->isVisible();
            seen.exportShown = form.Frame1->isVisible();
            QTest::keyClicks(form.Text2, QString());  // focus the path box
            form.Text2->setText(typed);
            if (button == QLatin1String("ok"))
                QTest::mouseClick(form.Command1, Qt::LeftButton);
            else if (button == QLatin1String("cancel"))
                QTest::mouseClick(form.Command2, Qt::LeftButton);
            else
                form.close();
            return form.result();
        };
        const int result = awaitTask(chooser_->show(panel, target));

        QCOMPARE(seen.importShown, panel == FileChooserPanel::Import);
        QCOMPARE(seen.exportShown, panel == FileChooserPanel::Export);
        QCOMPARE(result, int(handedBack ? QDialog::Accepted : QDialog::Rejected));
        // A run without an answer empties the target's path and does not leave "/earlier/answer",
        // so a caller cannot take an old choice for a new one.
        QCOMPARE(chooser_->path(target), handedBack ? typed : QString());
        QCOMPARE(chooser_->path(other), QStringLiteral("/other/answer"));
        QCOMPARE(recordingDialogs().messages, messages);
        QVERIFY(!chooser_->form().isVisible());
    }

    void optionBoxesLastForTheRunUnlessClosed()
    {
        // The address is kept to check that Cancel leaves the same form object in use, with the
        // contents of its boxes.
        FormFile *first = &chooser_->form();
        recordingDialogs().modalHandler = [](QDialog &dialog) {
            auto &form = static_cast<FormFile &>(dialog);
            form.Text10->setText(QStringLiteral(";"));
            form.Text4->setText(QStringLiteral("Orders"));
            form.Check1->setChecked(false);
            QTest::mouseClick(form.Command2, Qt::LeftButton);
            return form.result();
        };
        awaitTask(chooser_->show(FileChooserPanel::Export, FileChooserTarget::ExportFile));
        QCOMPARE(&chooser_->form(), first);
        // Cancel withholds the path only; what was changed in the option boxes stays and is read
        // through the chooser.
        QCOMPARE(chooser_->exportDelimiter(), QStringLiteral(";"));
        QCOMPARE(chooser_->importTableName(), QStringLiteral("Orders"));
        QVERIFY(!chooser_->exportColumnHeaders());

        // The close box discards the chooser; the next use starts afresh.
        recordingDialogs().modalHandler = [](QDialog &dialog) {
            dialog.close();
            return dialog.result();
        };
        awaitTask(chooser_->show(FileChooserPanel::Export, FileChooserTarget::ExportFile));
        // The defaults show that the form is a new one. Comparing addresses would prove nothing,
        // because a new object can land where the old one was.
        QCOMPARE(chooser_->exportDelimiter(), QStringLiteral("|"));
        QCOMPARE(chooser_->importTableName(), QStringLiteral("TableName"));
        QVERIFY(chooser_->exportColumnHeaders());
        QCOMPARE(chooser_->importDelimiter(), QStringLiteral("|"));
        QVERIFY(!chooser_->importFirstRowHeaders());
        QVERIFY(!chooser_->importCreateTable());
    }

    void emptiedDelimitersWhenFocusLeaves()
    {
        recordingDialogs().modalHandler = [](QDialog &dialog) {
            auto &form = static_cast<FormFile &>(dialog);
            // Focus events reach only an active window. Without this wait the boxes would not
            // notice losing the focus, and the rule for an empty export delimiter would not run.
            form.activateWindow();
            if (!QTest::qWaitForWindowActive(&form))
                return int(QDialog::Rejected);
            // The import delimiter may stay empty.
            form.Text1->setFocus();
            form.Text1->clear();
            form.Text10->setFocus();
            form.Text10->clear();
            // setText does not move the focus, so Text10 still has it when OK is clicked and the
            // tab must be in place by the time the answer is read. The path is needed because OK
            // refuses an empty one.
            form.Text2->setText(QStringLiteral("/srv/out.txt"));
            QTest::mouseClick(form.Command1, Qt::LeftButton);
            return form.result();
        };
        QCOMPARE(awaitTask(chooser_->show(FileChooserPanel::Export, FileChooserTarget::ExportFile)),
                 int(QDialog::Accepted));
        // The two boxes differ on purpose: an emptied export delimiter turns into a tab, while an
        // emptied import delimiter stays empty.
        QCOMPARE(chooser_->exportDelimiter(), QStringLiteral("\t"));
        QCOMPARE(chooser_->importDelimiter(), QString());

        // A delimiter that is not empty is kept as typed, longer ones too.
        FormFile &form = chooser_->form();
        // Shown directly and without a modal handler: the chooser's getters read the boxes of its
        // form at the moment of the call.
        showAndWait(form);
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.Text10->setFocus();
        form.Text10->setText(QStringLiteral("~~"));
        form.Text2->setFocus();
        QCOMPARE(chooser_->exportDelimiter(), QStringLiteral("~~"));
        form.Text10->setFocus();
        form.Text10->clear();
        form.Text2->setFocus();
        QCOMPARE(chooser_->exportDelimiter(), QStringLiteral("\t"));
        // Hidden and not closed, because closing would make the chooser discard this form.
        form.hide();
    }

    // Sizes the window several times in a row and compares the five movable parts with figures
    // worked out by hand.
    void resizeMovesAndStretchesTheLists()
    {
        FormFile form;
        showAndWait(form);
        // Expected places in twips. With W and H for the window size, Text2 is W - 300 wide,
        // Drive1 and Dir1 are W / 2 wide, and File1 starts at W / 2 + 200 with a width of W / 2 -
        // 400. Dir1 is H - 2780 high, File1 H - 2350, and Frame2 starts at H - 1770. For 5460 x
        // 4350 that gives 5160, 2730, 2930, 2330, 1570, 2000 and 2580. At W = 450 the width of
        // File1 would be -175, so it keeps 2600.
        struct Expect {
            int w, h;
            QRect text2, drive1, dir1, file1, frame2;
        };
        // In order: each row starts from the one before, as heights stay put
        // when the window is 4080 twips high or less.
        const Expect rows[] = {
            {5460, 4350, {120, 120, 5160, 285}, {120, 480, 2730, 315}, {120, 840, 2730, 1570},
             {2930, 480, 2330, 2000}, {0, 2580, 5175, 1695}},
            {7500, 6000, {120, 120, 7200, 285}, {120, 480, 3750, 315}, {120, 840, 3750, 3220},
             {3950, 480, 3350, 3650}, {0, 4230, 5175, 1695}},
            {6000, 4050, {120, 120, 5700, 285}, {120, 480, 3000, 315}, {120, 840, 3000, 3220},
             {3200, 480, 2600, 3650}, {0, 4230, 5175, 1695}},
            // Too narrow for the file list: its width stays as it was.
            {450, 4500, {120, 120, 150, 285}, {120, 480, 225, 315}, {120, 840, 225, 1720},
             {425, 480, 2600, 2150}, {0, 2730, 5175, 1695}},
        };
        for (const Expect &e : rows) {
            // The rows are not a data table, as they depend on each other, so the failure text has
            // to name the size itself.
            const QByteArray at = QByteArray::number(e.w) + " x " + QByteArray::number(e.h);
            form.resize(twipsSize(e.w, e.h));
            // The window system may apply a new size a little later, so the check is repeated
            // until it fits or times out.
            QTRY_COMPARE(form.size(), twipsSize(e.w, e.h));
            // The layout is compared in twips first, since rounding to whole pixels could hide a
            // small difference; after that the widgets are checked against the same figures in
            // pixels.
            const FileChooserLayout &l = form.layoutTwips();
            QVERIFY2(l.text2 == e.text2 && l.drive1 == e.drive1 && l.dir1 == e.dir1
                         && l.file1 == e.file1 && l.frame2 == e.frame2,
                     at.constData());
            QCOMPARE(form.Text2->geometry(), twipsToPixels(e.text2));
            QCOMPARE(form.Drive1->geometry(), twipsToPixels(e.drive1));
            QCOMPARE(form.Dir1->geometry(), twipsToPixels(e.dir1));
            QCOMPARE(form.File1->geometry(), twipsToPixels(e.file1));
            QCOMPARE(form.Frame2->geometry(), twipsToPixels(e.frame2));
        }
    }

    void opensCentredOverItsOwnerAndEndsWithIt()
    {
        // QPointer turns null when its object is deleted, so the form can be asked about after its
        // owner is gone.
        QPointer<FormFile> chooser;
        {
            // Lives on the stack of the inner block, so the closing brace destroys it together
            // with its child widgets.
            QWidget owner;
            owner.setGeometry(200, 150, 900, 600);
            showAndWait(owner);
            chooser_->setOwner(&owner);
            QPoint centre;
            recordingDialogs().modalHandler = [&](QDialog &dialog) {
                // Measured while the dialog is open, as this is the place the user sees.
                centre = dialog.frameGeometry().center();
                dialog.reject();
                return dialog.result();
            };
            awaitTask(chooser_->show(FileChooserPanel::Export, FileChooserTarget::SelectedFile));
            // manhattanLength adds both distances, so one pixel of rounding on each axis is still
            // accepted.
            QVERIFY((centre - owner.frameGeometry().center()).manhattanLength() <= 2);
            chooser = &chooser_->form();
            QCOMPARE(chooser->parentWidget(), &owner);
        }
        QVERIFY(chooser.isNull());
        // form() must notice that the old form went with its owner and make a new one, not return
        // a pointer to a deleted object.
        QVERIFY(chooser_->form().parentWidget() == nullptr);  // a fresh one, no owner left
    }
};

VANTREL_TEST_MAIN(FileChooserTest)
#include "tst_filechooser.moc"
