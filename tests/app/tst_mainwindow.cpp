// The main window's start, layout, splitter and option panels, through the
// real window.

#include "Form1.h"
#include "FormFile.h"
#include "RecordingDialogs.h"
#include "SettingsStore.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "Twips.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace vantrel;
using namespace vantrel::test;

namespace {

QString stored(const char *section, const char *key)
{
    return settings().GetSetting(kAppName, QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
}

// Writes through the same shared settings() that stored() reads. A test that wants a window to
// start from these values must call this before it builds the Form1.
void store(const char *section, const char *key, const char *value)
{
    settings().SaveSetting(kAppName, QLatin1String(section), QLatin1String(key), QLatin1String(value));
}

// Gives position in the parent's coordinates and size, both converted from whole pixels. A layout
// value that falls between two pixels therefore comes back rounded, and expected values must go
// through the same conversion.
QRect twips(QWidget *w)
{
    return QRect(pixelsToTwips(w->x()), pixelsToTwips(w->y()), pixelsToTwips(w->width()),
                 pixelsToTwips(w->height()));
}

// A test that writes to another section of the shared store has to add it here, or its values
// carry over into the tests that run after it.
void clearStore()
{
    deleteSettingSections({"Options", "Profiles", "ProfilesData", "check5", "QuickQuery"});
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before every test function, so each test starts without the options,
    // messages, questions or queued answers of the one before.
    void init()
    {
        clearStore();
        recordingDialogs().clear();
    }

    void startsFromEmptyStore()
    {
        Form1 w;
        // Nothing was stored beforehand, so this value was written while the window was being
        // built: the data grid choice is the default and is saved at once.
        QCOMPARE(stored("Options", "OptionBox"), QStringLiteral("2"));
        QVERIFY(w.DataGrid->isChecked());
        QVERIFY(!w.PlainText->isChecked());
        QVERIFY(!w.LoadLastProfileonStartup->isChecked());
        QVERIFY(!w.Check5->isChecked());
        // isHidden() is used because the window is never shown here. isVisible() would be false
        // for every child, whatever the panel's own state.
        QVERIFY(w.Frame2->isHidden());
        QVERIFY(!w.Frame1->isHidden());
        QCOMPARE(w.Text1->font().pointSizeF(), 10.0);
        QCOMPARE(w.MSFlexGrid1->font().pointSizeF(), 10.0);
        QVERIFY(!w.IncludeHeaders->isChecked());
        QVERIFY(w.RunOnlySelectedText->isChecked());
        QCOMPARE(w.Combo2->count(), 0);
        QCOMPARE(w.Combo1->count(), 8);
        QCOMPARE(w.Combo1->itemText(5), QStringLiteral("SQL Express"));
        QCOMPARE(w.Combo1->itemText(7), QStringLiteral("PostgreSQL"));
        QVERIFY(!w.Command9->isEnabled());
        QCOMPARE(w.Command1->text(), QStringLiteral("&Run"));
    }

    void startsFromFilledStore()
    {
        // All values are stored before the window exists, because the test expects construction
        // alone to pick them up; nothing is clicked or triggered afterwards.
        store("Options", "OptionBox", "1");
        store("Options", "FontSizeText1", "12");
        store("Options", "FontSizeMSFlexGrid1", "14");
        store("Profiles", "LoadProfile", "1");
        store("Profiles", "ProfileName", "Shop");
        store("Profiles", "IncludeHeaders", "True");
        store("Profiles", "OnlyText", "False");
        // A profile takes two parts: its name under ProfilesData, which fills the list in Combo2,
        // and its fields in a section of its own, named with a backslash and the profile name.
        store("ProfilesData", "Shop", "Shop");
        store("ProfilesData\\Shop", "Text1", "select 1");
        store("ProfilesData\\Shop", "Text8", "/data/shop.db");
        store("ProfilesData\\Shop", "Combo1", "SQLite");
        store("ProfilesData\\Shop", "CheckBox1", "0");
        store("check5", "showhide", "1");
        store("QuickQuery", "counts", "select count(*) from t");

        Form1 w;
        QVERIFY(w.PlainText->isChecked());
        QVERIFY(!w.Text2->isHidden());
        QVERIFY(w.MSFlexGrid1->isHidden());
        QVERIFY(w.LoadLastProfileonStartup->isChecked());
        QCOMPARE(w.Combo2->currentText(), QStringLiteral("Shop"));
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select 1"));
        QCOMPARE(w.Text8->text(), QStringLiteral("/data/shop.db"));
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("SQLite"));
        QVERIFY(!w.Check1->isChecked());
        // The profile above stores no value for this box, so this checks the state it has when the
        // key is missing.
        QVERIFY(w.Check4->isChecked());
        QVERIFY(!w.Frame2->isHidden());
        QCOMPARE(w.Combo4->count(), 1);
        QCOMPARE(w.Text1->font().pointSizeF(), 12.0);
        QCOMPARE(w.MSFlexGrid1->font().pointSizeF(), 14.0);
        QVERIFY(w.IncludeHeaders->isChecked());
        QVERIFY(!w.RunOnlySelectedText->isChecked());
    }

    void menusAsDesigned()
    {
        Form1 w;
        // Flattens the menu bar into one list: a menu's title, then its items indented by two
        // spaces, with "-" for a separator. A single comparison then covers order, nesting and
        // exact wording, including odd spellings and the trailing space in one label.
        QStringList shown;
        for (QAction *menu : w.menuBar()->actions()) {
            shown << menu->text();
            for (QAction *item : menu->menu()->actions())
                shown << (item->isSeparator() ? QStringLiteral("-") : QStringLiteral("  ") + item->text());
        }
        QCOMPARE(shown, QStringList({"File", "  File Open", "  File Save", "  File Save As (Specify)", "-",
                                     "  Export Data to File", "  Export Data to Clipboard", "-", "  Import File", "-",
                                     "  Exit", "Options", "  Automactically Save Current Sql Statements",
                                     "  Automatically Save All SQL Statements", "  Run Only Selected Text",
                                     "  Include Headers on Data Select", "  Vantrel Stay on Top ",
                                     "  Load Last Profile on Startup", "  Font Settings", "  Previous Querys",
                                     "  Repeat Query", "-", "  Data Grid", "  Plain Text", "  Direct Edit",
                                     "  Data Output to File", "Help", "  About", "  Help"}));
    }

    void resizeKeepsPanelsInPlace()
    {
        Form1 w;
        w.show();
        const QRect frame1 = twips(w.Frame1), text1 = twips(w.Text1), text2 = twips(w.Text2);
        const QRect frame2 = twips(w.Frame2);
        // Both steps are multiples of 15, the twips in a pixel at 96 dpi (1440 / 96): 1005 is 67
        // pixels and 495 is 33. At that scale the differences below come out exact, with no
        // rounding.
        w.resize(w.width() + twipsToPixels(1005), w.height() + twipsToPixels(495));
        QCOMPARE(twips(w.Frame1).left() - frame1.left(), 1005);
        QCOMPARE(twips(w.Frame1).top() - frame1.top(), 495);
        QCOMPARE(twips(w.Frame2).left() - frame2.left(), 1005);
        QCOMPARE(twips(w.Text1).width() - text1.width(), 1005);
        // The upper editor grows in width alone; the whole gain in height goes to the result area
        // below it.
        QCOMPARE(twips(w.Text1).height(), text1.height());
        QCOMPARE(twips(w.Text2).height() - text2.height(), 495);
        // The grid, the text view and the direct edit frame share one rectangle, so a layout
        // change to one has to be made to the others too.
        QCOMPARE(twips(w.MSFlexGrid1), twips(w.Text2));
        QCOMPARE(twips(w.Frame4), twips(w.Text2));
        // Frame2 sits 50 twips left of Frame1's left edge. As 50 is not a multiple of 15, the
        // expected value takes the same trip through whole pixels as the real position.
        QCOMPARE(twips(w.Frame2).left(), pixelsToTwips(twipsToPixels(twips(w.Frame1).left() - 50)));
    }

    void splitterDrag()
    {
        Form1 w;
        w.show();
        // With no button held, being over the splitter just changes the cursor. The next two moves
        // have the left button down, first at the same height and then at 3000, which makes the
        // drag.
        w.surfaceMouseMove(Qt::NoButton, 2505);
        QCOMPARE(w.cursor().shape(), Qt::SizeVerCursor);
        w.surfaceMouseMove(Qt::LeftButton, 2505);
        w.surfaceMouseMove(Qt::LeftButton, 3000);
        QCOMPARE(twips(w.Text1).top(), 360);
        // The editor's top stays at 360 and its bottom follows the mouse, giving 3000 - 360 = 2640
        // twips. The result area starts 100 twips lower, at 3100.
        QCOMPARE(twips(w.Text1).height(), 3000 - 360);
        QCOMPARE(twips(w.Text2).top(), pixelsToTwips(twipsToPixels(3100))); // 3100 twips, on whole pixels
        QCOMPARE(twips(w.MSFlexGrid1).top(), twips(w.Text2).top());
        // 200 is far above the splitter, which now lies near 3000, so the cursor must return to
        // the arrow.
        w.surfaceMouseMove(Qt::NoButton, 200);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }

    void fontPanel()
    {
        Form1 w;
        w.MFontSettings->trigger();
        QVERIFY(!w.Frame5->isHidden());
        QCOMPARE(w.Text14->text(), QStringLiteral("10"));
        w.Text14->setText(QStringLiteral("abc"));
        w.Command14->click();
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("The font size must be a numeric value ")});
        QVERIFY(!w.Frame5->isHidden());
        QCOMPARE(stored("Options", "FontSizeText1"), QStringLiteral("<none>"));

        w.Text14->setText(QStringLiteral("12"));
        w.Text15->setText(QStringLiteral("14"));
        w.Command14->click();
        QVERIFY(w.Frame5->isHidden());
        QCOMPARE(w.Text1->font().pointSizeF(), 12.0);
        QCOMPARE(w.MSFlexGrid1->font().pointSizeF(), 14.0);
        QCOMPARE(stored("Options", "FontSizeText1"), QStringLiteral("12"));
        QCOMPARE(stored("Options", "FontSizeMSFlexGrid1"), QStringLiteral("14"));

        // Reopens the panel and leaves through Command15 instead of Command14: the typed 30 is
        // dropped and the font stays at 12.
        w.MFontSettings->trigger();
        w.Text14->setText(QStringLiteral("30"));
        w.Command15->click();
        QCOMPARE(w.Text1->font().pointSizeF(), 12.0);
    }

    void optionTicksAreStored()
    {
        Form1 w;
        w.PlainText->trigger();
        QCOMPARE(stored("Options", "OptionBox"), QStringLiteral("1"));
        // This option starts ticked and IncludeHeaders starts unticked, so one trigger of each
        // gives "False" here and "True" there. LoadProfile and showhide are stored as "0" and "1"
        // instead.
        w.RunOnlySelectedText->trigger();
        QCOMPARE(stored("Profiles", "OnlyText"), QStringLiteral("False"));
        w.IncludeHeaders->trigger();
        QCOMPARE(stored("Profiles", "IncludeHeaders"), QStringLiteral("True"));
        // Triggered twice to end unticked, so the "0" has to be written by the second change and
        // is not just a missing key.
        w.LoadLastProfileonStartup->trigger();
        w.LoadLastProfileonStartup->trigger();
        QVERIFY(!w.LoadLastProfileonStartup->isChecked());
        QCOMPARE(stored("Profiles", "LoadProfile"), QStringLiteral("0"));
        w.Check5->click();
        QCOMPARE(stored("check5", "showhide"), QStringLiteral("1"));
        w.Check2->click();
        QVERIFY(w.Frame1->isHidden());
    }

    void exitAsksFirst()
    {
        Form1 w;
        // The answer is queued before the action, so it is waiting when the question comes. False
        // declines the exit, and comparing the whole list also shows that the question was asked
        // just once.
        recordingDialogs().queueAnswers({false});
        w.Exitm->trigger();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().questions, QStringList{QStringLiteral("Are You sure you want to Exit")});
    }

    void stayOnTopKeepsGeometry()
    {
        Form1 w;
        w.show();
        const QRect before = w.geometry();
        // Changing the window flags of a visible widget hides it in Qt and can move it, so the
        // test switches the option on and off again and expects the first geometry back.
        w.StayonTopWindow->trigger();
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        w.StayonTopWindow->trigger();
        QVERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(w.geometry(), before);
    }

    void trayPressesRestore()
    {
        Form1 w;
        w.show();
        w.hide();
        // These three values must leave the window hidden, even one after another; 7740 then
        // brings it back.
        for (int x : {7680, 7710, 7725})
            w.trayPressed(x);
        QVERIFY(w.isHidden());
        w.trayPressed(7740);
        QVERIFY(w.isVisible());
    }

    // Each window keeps its options in its own store, answers through its
    // own dialog service and remembers its own output file.
    void twoWindowsKeepTheirOwnState()
    {
        const QString root = TestEnvironment::root();
        // Stores and dialogs are declared before the windows that use them. Locals are destroyed
        // in reverse order, so both windows are gone before the services they were given.
        SettingsStore storeA(root + QStringLiteral("/a.sqlite")), storeB(root + QStringLiteral("/b.sqlite"));
        RecordingDialogs dialogsA, dialogsB;
        Form1 a(Services{storeA, dialogsA});
        Form1 b(Services{storeB, dialogsB});
        const auto in = [](SettingsStore &store, const char *section, const char *key) {
            return store.GetSetting(kAppName, QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
        };

        a.IncludeHeaders->trigger();
        QCOMPARE(in(storeA, "Profiles", "IncludeHeaders"), QStringLiteral("True"));
        QCOMPARE(in(storeB, "Profiles", "IncludeHeaders"), QStringLiteral("<none>"));
        // The shared store must stay untouched as well, which shows that the window does not fall
        // back to settings() once it has its own.
        QCOMPARE(stored("Profiles", "IncludeHeaders"), QStringLiteral("<none>"));

        const QString output = root + QStringLiteral("/a-out.txt");
        // Plays the user inside the modal file chooser: enters the path, clicks Command1 and hands
        // back the dialog's result. The cast is unchecked, so while this handler is set, a
        // FormFile must be the one kind of dialog that dialogsA opens.
        dialogsA.modalHandler = [&](QDialog &dialog) {
            auto &chooser = static_cast<FormFile &>(dialog);
            chooser.Text2->setText(output);
            QTest::mouseClick(chooser.Command1, Qt::LeftButton);
            return chooser.result();
        };
        a.DataOutputtoFile->trigger();
        QVERIFY(settle());
        QCOMPARE(dialogsA.modalCount, 1);
        QCOMPARE(a.fileChooser().exportFilePath(), output);
        QCOMPARE(in(storeA, "FileSettings", "FilePath"), output);
        QCOMPARE(b.fileChooser().exportFilePath(), QString());
        QCOMPARE(in(storeB, "FileSettings", "FilePath"), QStringLiteral("<none>"));
        QVERIFY(b.fileChooser().form().Text2->text().isEmpty());

        // Run without a database type: told in b's window only.
        b.Command1->click();
        QVERIFY(settle());
        QCOMPARE(dialogsB.messages, QStringList{QStringLiteral("Please Select a database type")});
        QVERIFY(dialogsA.messages.isEmpty());
        // The shared dialog service is checked too, so a message or chooser sent there instead of
        // to the window's own service fails the test.
        QVERIFY(recordingDialogs().messages.isEmpty());
        QVERIFY(recordingDialogs().modalCount == 0);
    }
};

VANTREL_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
