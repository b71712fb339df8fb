// Connection profiles through the real window: selecting, saving and deleting
// profiles, the handlers that write through the store, the passwords kept
// for the run only, and the sample profile of a first run.

#include "ConnectionProfile.h"
#include "Form1.h"
#include "FormFile.h"
#include "PanelTesting.h"
#include "RecordingDialogs.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Every field differs from what an empty form shows. Both save flags are off, so selecting this
// profile has to untick both boxes, and the query carries a CRLF line break to exercise the
// conversion between store and text box.
ConnectionProfile alpha()
{
    ConnectionProfile p;
    p.name = QStringLiteral("Alpha");
    p.queryText = QStringLiteral("select *\r\nfrom people");
    p.userName = QStringLiteral("ann");
    p.location = QStringLiteral("db.example:1433");
    p.databaseName = QStringLiteral("sales");
    p.typeText = QStringLiteral("SQL Express");
    p.saveCurrent = false;
    p.saveAll = false;
    return p;
}

// Leaves the query, the database name and both save flags at the defaults of ConnectionProfile.
// The tests expect both boxes ticked after selecting it, so they rely on those flags defaulting to
// true.
ConnectionProfile beta()
{
    ConnectionProfile p;
    p.name = QStringLiteral("Beta");
    p.userName = QStringLiteral("bob");
    p.location = QStringLiteral("/data/beta.db");
    p.typeText = QStringLiteral("SQLite");
    return p;
}

// A snapshot of the connection fields, compared as a whole so that one QCOMPARE also catches a
// field that should have stayed empty. It is filled by position here and in the tests, so
// reordering members means reordering every initializer, and two swapped strings would still
// compile.
struct Fields {
    QString query, user, location, database, type;
    bool check1, check4;
    QString password, dbPassword;
    bool operator==(const Fields &) const = default;
};

Fields fieldsOf(const Form1 &w)
{
    // toPlainText() separates lines with \n, so a query stored with \r\n compares here as \n.
    return {w.Text1->toPlainText(), w.Text4->text(),       w.Text8->text(),        w.Text9->text(),
            w.Combo1->currentText(), w.Check1->isChecked(), w.Check4->isChecked(), w.Text5->text(),
            w.Text10->text()};
}

// Joins the members in declaration order, so a failed comparison can be read field by field. The
// two flags become words because the other parts are strings.
char *describe(const Fields &f)
{
    const QStringList parts{f.query,  f.user,     f.location,
                            f.database, f.type,   QLatin1String(f.check1 ? "ticked" : "unticked"),
                            QLatin1String(f.check4 ? "ticked" : "unticked"), f.password, f.dbPassword};
    // QTest releases the result of toString() with delete[], so the text must be a new[] copy,
    // which qstrdup() makes.
    return qstrdup(parts.join(QLatin1String(" | ")).toUtf8().constData());
}

// Types into a password box as the user does.
void typePassword(QLineEdit *box, const QString &text)
{
    // Clearing by key press rather than setText() makes the box emit textEdited as well as
    // textChanged, just as a real user would. In an empty box the Delete key simply has no effect.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    for (QChar c : text) { // keyClicks takes ASCII only
        // The line edit inserts the event's text, so the key code need not match the character.
        // Each QChar is one UTF-16 unit: a letter such as ä goes in whole, while a character
        // outside the basic plane would arrive as two halves.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
}

} // namespace

namespace QTest {
// Has to be declared before the first QCOMPARE on Fields, otherwise a failure could not print the
// two snapshots.
template <> char *toString(const Fields &f) { return describe(f); }
} // namespace QTest

// QtTest runs each private slot as a test, once per row where a matching _data slot exists, with
// init() before every run. The cases share one settings store, so each fills it with what it needs
// and then creates its own Form1, which reads the profile list while being constructed.
class ProfilesTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Sections that do not exist are no problem: clearStore() catches the SettingsError for
        // each one separately and carries on with the next.
        clearStore();
        recordingDialogs().clear();
    }

    void selectionFillsEveryField()
    {
        saveProfile(settings(), alpha());
        saveProfile(settings(), beta());
        // Adds only the list entry, not the section with the values, to get a name that is listed
        // but has no data.
        settings().SaveSetting(kAppName, QStringLiteral("ProfilesData"), QStringLiteral("Ghost"),
                               QStringLiteral("Ghost"));
        Form1 w;
        QCOMPARE(listOf(w.Combo2), QStringList({"Alpha", "Beta", "Ghost"}));
        // Listing profiles does not select one: the name stays blank until the user chooses.
        QCOMPARE(w.Combo2->currentText(), QString());

        QVERIFY(choose(w.Combo2, QStringLiteral("Alpha")));
        QCOMPARE(fieldsOf(w), (Fields{"select *\nfrom people", "ann", "db.example:1433", "sales", "SQL Express",
                                      false, false, "", ""}));
        // Selecting also records the name in the store, even for Ghost below, which has no data.
        QCOMPARE(settings().GetSetting(kAppName, "Profiles", "ProfileName"), QStringLiteral("Alpha"));

        // Beta was saved with an empty query box: selecting it empties the box.
        QVERIFY(choose(w.Combo2, QStringLiteral("Beta")));
        QCOMPARE(fieldsOf(w), (Fields{"", "bob", "/data/beta.db", "", "SQLite", true, true, "", ""}));

        // A listed name without a section of its own: empty fields, both ticked.
        w.Check1->setChecked(false);
        // Beta left both boxes ticked. Without unticking them first, the ticks expected for Ghost
        // could merely be left over.
        w.Check4->setChecked(false);
        QVERIFY(choose(w.Combo2, QStringLiteral("Ghost")));
        QCOMPARE(fieldsOf(w), (Fields{"", "", "", "", "", true, true, "", ""}));
        QCOMPARE(settings().GetSetting(kAppName, "Profiles", "ProfileName"), QStringLiteral("Ghost"));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    void saveWritesEveryKeyAndNoPassword()
    {
        Form1 w;
        w.Combo2->setEditText(QStringLiteral("New one"));
        w.Text1->setPlainText(QStringLiteral("select 1\nselect 2"));
        w.Text4->setText(QStringLiteral("user"));
        w.Text8->setText(QStringLiteral("host,1433"));
        w.Text9->setText(QStringLiteral("master"));
        w.Combo1->setEditText(QStringLiteral("Typed type"));
        w.Check1->setChecked(false);
        w.Check4->setChecked(true);
        // Both passwords are typed so that a save which wrote them would add keys. The comparison
        // below lists the section's complete contents and would fail on one extra key.
        typePassword(w.Text5, QStringLiteral("user-secret"));
        typePassword(w.Text10, QStringLiteral("db-secret"));
        w.Command4->click();

        QCOMPARE(recordingDialogs().messages, QStringList());
        // (The check box handler created "CheckBox4" before the save did.)
        QStringList keys = stored(QStringLiteral("ProfilesData\\New one"));
        // stored() returns creation order, which depends on which handler wrote first, so the keys
        // are sorted before comparing.
        keys.sort();
        // The box's \n is stored as \r\n, the reverse of what selecting a profile does.
        QCOMPARE(keys, QStringList({"CheckBox1=0", "CheckBox4=1", "Combo1=Typed type", "Text1=select 1\r\nselect 2",
                                    "Text4=user", "Text8=host,1433", "Text9=master"}));
        // The list section holds one pair per profile, with the name as both key and value.
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList{"New one=New one"});
        // The list shows a new name only at its next refill.
        QCOMPARE(listOf(w.Combo2), QStringList());
        QCOMPARE(w.Combo2->currentText(), QStringLiteral("New one"));
    }

    // QtTest calls this before saveRefusesUnusableNames() and runs that test once per row. QFETCH
    // finds the columns by these names, so they must match the variables there.
    void saveRefusesUnusableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString blank = QStringLiteral("Please type a name for the profile in the Profile Name box first.");
        const QString backslash =
            QStringLiteral("A profile name cannot contain a backslash (\\). Please choose another name.");
        QTest::newRow("empty") << "" << blank;
        // A name of spaces only counts as blank and gets the same message as an empty one.
        QTest::newRow("spaces") << "   " << blank;
        // The backslash separates section levels, as in "ProfilesData\\Beta", so a name containing
        // one would point at a deeper section instead of a profile.
        QTest::newRow("backslash inside") << "team\\prod" << backslash;
        QTest::newRow("backslash alone") << "\\" << backslash;
    }

    void saveRefusesUnusableNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        saveProfile(settings(), beta());
        Form1 w;
        // Choosing Beta first fills the fields, so a save that was not refused would have real
        // values to write under the bad name.
        QVERIFY(choose(w.Combo2, QStringLiteral("Beta")));
        w.Combo2->setEditText(name);
        w.Command4->click();
        QCOMPARE(recordingDialogs().messages, QStringList{message});
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList{"Beta=Beta"});
        QCOMPARE(stored(QStringLiteral("ProfilesData\\team")), QStringList());
    }

    void deleteAsksFirst()
    {
        saveProfile(settings(), alpha());
        saveProfile(settings(), beta());
        Form1 w;
        QVERIFY(choose(w.Combo2, QStringLiteral("Alpha")));
        // Taken before the question, to show that answering no leaves the profile's values
        // untouched as well as its place in the list.
        const QStringList alphaKeys = stored(QStringLiteral("ProfilesData\\Alpha"));

        // The answer has to be queued before the click, because the question is asked and answered
        // while click() is still running.
        recordingDialogs().queueAnswers({false});
        w.Command5->click();
        QCOMPARE(recordingDialogs().questions, QStringList{"Are You sure you want to Delete this Profile?"});
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList({"Alpha=Alpha", "Beta=Beta"}));
        QCOMPARE(stored(QStringLiteral("ProfilesData\\Alpha")), alphaKeys);
        QCOMPARE(listOf(w.Combo2), QStringList({"Alpha", "Beta"}));
        QCOMPARE(w.Combo2->currentText(), QStringLiteral("Alpha"));

        recordingDialogs().queueAnswers({true});
        w.Command5->click();
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList{"Beta=Beta"});
        QCOMPARE(stored(QStringLiteral("ProfilesData\\Alpha")), QStringList());
        // Alpha was saved with this box unticked, so a leftover value would read "0". Getting the
        // default of 1 back shows that the value is gone.
        QCOMPARE(settings().GetSetting(kAppName, "ProfilesData\\Alpha", "checkbox1", 1), QStringLiteral("1"));
        // Deleting refills the list at once, whereas saving a new name leaves it as it was.
        QCOMPARE(listOf(w.Combo2), QStringList{"Beta"});
        QCOMPARE(w.Combo2->currentText(), QString());
        // The other fields still show the deleted profile.
        QCOMPARE(w.Text4->text(), QStringLiteral("ann"));
        QCOMPARE(w.Text9->text(), QStringLiteral("sales"));

        // With no name there is nothing to delete, and above all not the
        // whole profile list.
        recordingDialogs().clear();
        w.Command5->click();
        QCOMPARE(recordingDialogs().unscriptedQuestions, QStringList());
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList{"Beta=Beta"});
        // Seven is the full set a save writes: two check boxes, the type, and the query, user,
        // location and database texts.
        QCOMPARE(stored(QStringLiteral("ProfilesData\\Beta")).size(), 7);
    }

    void boxesWriteThroughTheStore()
    {
        saveProfile(settings(), beta());
        Form1 w;
        QVERIFY(choose(w.Combo2, QStringLiteral("Beta")));
        // The query box is stored only while Check1 is ticked, so the typing below depends on
        // this.
        QVERIFY(w.Check1->isChecked());
        const QString section = QStringLiteral("ProfilesData\\Beta");

        // Every change of the query box is stored at once while Check1 is ticked.
        QStringList seen;
        // Qt calls slots in the order they were connected. This one is connected after the
        // window's own handler, so it reads the store once that handler has written. Typing "sel"
        // therefore gives "s", "se" and "sel"; a write delayed to a later moment would show up as
        // a lagging value.
        connect(w.Text1, &QPlainTextEdit::textChanged, this,
                [&] { seen << settings().GetSetting(kAppName, section, QStringLiteral("Text1")); });
        QTest::keyClicks(w.Text1, QStringLiteral("sel"));
        QCOMPARE(seen, QStringList({"s", "se", "sel"}));

        // Unticking is itself stored, and it stops further query writes: after "ect" the box reads
        // "select" while the store still holds "sel".
        w.Check1->click();
        QCOMPARE(settings().GetSetting(kAppName, section, QStringLiteral("checkbox1")), QStringLiteral("0"));
        QTest::keyClicks(w.Text1, QStringLiteral("ect"));
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select"));
        QCOMPARE(settings().GetSetting(kAppName, section, QStringLiteral("Text1")), QStringLiteral("sel"));

        // Beta starts with Check4 ticked, so the first click stores 0 and the second stores 1.
        w.Check4->click();
        QCOMPARE(settings().GetSetting(kAppName, section, QStringLiteral("CheckBox4")), QStringLiteral("0"));
        w.Check4->click();
        QCOMPARE(settings().GetSetting(kAppName, section, QStringLiteral("CheckBox4")), QStringLiteral("1"));

        // Without a profile name nothing is written, so the profile list
        // gains no stray entries.
        w.Combo2->setEditText(QString());
        // Check1 was unticked above, so this click ticks it again. The typing that follows would
        // then be stored if a profile were named, which leaves the blank name as the only thing
        // preventing it.
        w.Check1->click();
        QTest::keyClicks(w.Text1, QStringLiteral(" 1"));
        w.Check4->click();
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList{"Beta=Beta"});
    }

    void passwordsComeBackForTheirProfile()
    {
        saveProfile(settings(), alpha());
        saveProfile(settings(), beta());
        Form1 w;
        QVERIFY(choose(w.Combo2, QStringLiteral("Alpha")));
        typePassword(w.Text5, QStringLiteral("a-user"));
        typePassword(w.Text10, QStringLiteral("a-db"));
        QVERIFY(choose(w.Combo2, QStringLiteral("Beta")));
        // Beta has no passwords yet, so the boxes must be emptied; keeping Alpha's would offer
        // them for the wrong profile.
        QCOMPARE(w.Text5->text(), QString());
        QCOMPARE(w.Text10->text(), QString());
        // Only one of the two is typed, to check further down that the two passwords are
        // remembered independently.
        typePassword(w.Text10, QStringLiteral("b-db"));
        QVERIFY(choose(w.Combo2, QStringLiteral("Alpha")));
        QCOMPARE(w.Text5->text(), QStringLiteral("a-user"));
        QCOMPARE(w.Text10->text(), QStringLiteral("a-db"));
        QVERIFY(choose(w.Combo2, QStringLiteral("Beta")));
        QCOMPARE(w.Text5->text(), QString());
        QCOMPARE(w.Text10->text(), QStringLiteral("b-db"));

        // Passwords typed before the name is: kept for the name saved.
        w.Combo2->setEditText(QString());
        typePassword(w.Text5, QStringLiteral("c-user"));
        typePassword(w.Text10, QStringLiteral("c-db"));
        w.Combo2->setEditText(QStringLiteral("Gamma"));
        w.Command4->click();
        // Moving to Alpha replaces both passwords in the boxes, so seeing Gamma's again means they
        // were really looked up.
        QVERIFY(choose(w.Combo2, QStringLiteral("Alpha")));
        w.Combo2->setEditText(QStringLiteral("Gamma"));
        // Called directly because Gamma is not in the drop-down list until its next refill, so
        // choose() would return false.
        w.selectProfile();
        QCOMPARE(w.Text5->text(), QStringLiteral("c-user"));
        QCOMPARE(w.Text10->text(), QStringLiteral("c-db"));

        // Far more names than a fixed table would hold.
        for (int i = 0; i < 150; ++i) {
            w.Combo2->setEditText(QStringLiteral("p%1").arg(i));
            // None of these names is ever saved. The passwords are found by the text in the name
            // box alone, and a name not seen before starts with an empty box.
            w.selectProfile();
            QCOMPARE(w.Text10->text(), QString());
            typePassword(w.Text10, QStringLiteral("db%1").arg(i));
        }
        // Checks the first and last names and the pair on either side of one hundred entries,
        // after all 150 have been added, so an early entry that was overwritten or dropped would
        // show.
        for (int i : {0, 99, 100, 149}) {
            w.Combo2->setEditText(QStringLiteral("p%1").arg(i));
            w.selectProfile();
            QCOMPARE(w.Text10->text(), QStringLiteral("db%1").arg(i));
        }
    }

    void leavingDatabaseNameFillsBlankProfileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty") << "" << "sales";
        QTest::newRow("spaces") << "  " << "sales";
        QTest::newRow("named") << "Alpha" << "Alpha";
    }

    void leavingDatabaseNameFillsBlankProfileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, after);
        Form1 w;
        w.show();
        // Focus events reach the fields only while the window is active. Without this wait,
        // leaving a box might not run its handler and the test would fail at random.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Combo2->setEditText(name);
        w.Text9->setFocus();
        QTest::keyClicks(w.Text9, QStringLiteral("sales"));
        // Typing alone must not change the profile name; the copy happens when focus moves on to
        // Text4.
        QCOMPARE(w.Combo2->currentText(), name);
        w.Text4->setFocus();
        QCOMPARE(w.Combo2->currentText(), after);
        // The name is only filled into the box. No profile is created until the user saves.
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList());
    }

    void leavingProfileNameRefillsQuickQueries()
    {
        Form1 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // This entry is in the box but not in the store, so it disappears only if the refill
        // clears the list before adding.
        w.Combo4->addItem(QStringLiteral("gone"));
        // Both are saved after the window was built, so they can only come from the refill. Zeta
        // is saved first yet expected last, and a plain character-code sort would also put it
        // first, so the order has to be alphabetical regardless of case.
        settings().SaveSetting(kAppName, "QuickQuery", "Zeta", "select 26");
        settings().SaveSetting(kAppName, "QuickQuery", "alpha", "select 1");
        // The handler reacts to focus leaving the profile name, so the box must have focus before
        // it can lose it.
        w.Combo2->setFocus();
        w.Text9->setFocus();
        QCOMPARE(listOf(w.Combo4), QStringList({"alpha", "Zeta"}));
    }

    void suggestionShowsMessage()
    {
        Form1 w;
        w.Combo1->setEditText(QStringLiteral("MySql"));
        QVERIFY(choose(w.Combo1, QStringLiteral("MySql")));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QVERIFY(choose(w.Combo1, QStringLiteral("Suggestion")));
        QCOMPARE(w.Combo1->currentText(), QStringLiteral("Suggestion"));
        // The first message was shown with no address stored and uses the built-in one. Storing an
        // address now changes the next message in the same window, so it is read each time the
        // entry is chosen.
        settings().SaveSetting(kAppName, "About", "SuggestionAddress", "ideas@example.net");
        QVERIFY(choose(w.Combo1, QStringLiteral("Suggestion")));
        const QString text = QStringLiteral("Please e-mail any suggestions about new database types to access, or "
                                            "about other features, to %1.");
        QCOMPARE(recordingDialogs().messages,
                 QStringList({text.arg("vantrel@example.org"), text.arg("ideas@example.net")}));
    }

    void noPasswordReachesAnyFile()
    {
        // A whole session with both passwords typed: nothing under the
        // test's folders (store, statement log, output file) may hold them.
        const QString userPassword = QStringLiteral("Usr-Pässwort-7f3Qz");
        const QString dbPassword = QStringLiteral("Db-Secret-9kLmX");
        const QString database = makeSqliteFile(QStringLiteral("secret.db"),
                                                QStringLiteral("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (42);"));
        {
            // The inner block destroys the window before the files are scanned, so whatever is
            // written while it closes is searched too.
            Form1 w;
            w.Combo2->setEditText(QStringLiteral("Secret"));
            w.Combo1->setEditText(QStringLiteral("SQLite"));
            w.Text8->setText(database);
            w.Text4->setText(QStringLiteral("someone"));
            w.Check1->setChecked(true);
            w.Check4->setChecked(true);
            typePassword(w.Text5, userPassword);
            typePassword(w.Text10, dbPassword);
            w.Text1->setPlainText(QStringLiteral("select a from t"));
            w.Command4->click();
            // Refills the list, since a newly saved name is not in it yet and choose() would fail.
            w.LoadProfiles();
            QVERIFY(choose(w.Combo2, QStringLiteral("Secret")));
            // Confirms that the window still holds both passwords, so their absence from the files
            // is not just because they were lost.
            QCOMPARE(w.Text5->text(), userPassword);
            QCOMPARE(w.Text10->text(), dbPassword);

            const QString output = TestEnvironment::root() + QStringLiteral("/secret-out.txt");
            // Has to be set before the action is triggered, as it stands in for the user while the
            // dialog is open. The casts are unchecked and hold only because FormFile is the dialog
            // this action opens.
            recordingDialogs().modalHandler = [&](QDialog &dialog) {
                static_cast<FormFile &>(dialog).Text2->setText(output);
                static_cast<FormFile &>(dialog).Command1->click();
                return int(QDialog::Accepted);
            };
            w.DataOutputtoFile->trigger();
            QVERIFY(settle());
            w.Command1->click();
            QVERIFY(settle());
            QCOMPARE(recordingDialogs().messages, QStringList{"Export Complete"});
            QVERIFY(QFile::exists(output));
            w.Text12->setText(QStringLiteral("mine"));
            w.Command10->click();
        }

        QStringList scanned;
        // Hidden and system files have to be asked for explicitly, or the iterator would pass over
        // them.
        QDirIterator files(TestEnvironment::root(), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            // Recorded only after the file was opened and read, so the checks at the end count
            // files that were actually searched.
            scanned << path;
            for (const QString &secret : {userPassword, dbPassword}) {
                // The user password contains ä, which is two bytes in UTF-8 (C3 A4) but one in
                // Latin-1 (E4), so each encoding needs its own search. This form copies the
                // string's 16-bit units in the machine's byte order, two bytes per QChar.
                const auto utf16le = QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
                QByteArray utf16be;
                // Writes the high byte first, so ä (U+00E4) becomes 00 E4.
                for (QChar c : secret)
                    utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
                for (const QByteArray &form : {secret.toUtf8(), secret.toLatin1(), utf16le, utf16be})
                    QVERIFY2(!bytes.contains(form), qPrintable(path));
            }
        }
        // Guards against passing on an empty or wrong folder, where no password could be found
        // either. The store's own file must be among those read.
        QVERIFY2(scanned.size() >= 3, qPrintable(scanned.join(QLatin1Char('\n'))));
        QVERIFY(scanned.contains(settings().filePath()));
    }

    void sampleProfileForAFirstRun()
    {
        // Runs the setup program as a separate process and waits up to two minutes. It yields
        // false if the program does not start, does not finish in time or reports a non-zero exit
        // code.
        auto setup = [] {
            QProcess process;
            process.start(QStringLiteral(SETUP_PATH), {QStringLiteral("sample-profile")});
            return process.waitForFinished(120000) && process.exitCode() == 0;
        };
        QVERIFY(setup());
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList{"Sample=Sample"});
        QCOMPARE(settings().GetSetting(kAppName, "Profiles", "LoadProfile"), QStringLiteral("1"));
        {
            // With LoadProfile set to 1, a new window opens with the profile already selected, so
            // nothing has to be chosen here.
            Form1 w;
            QCOMPARE(w.Combo2->currentText(), QStringLiteral("Sample"));
            QCOMPARE(w.Combo1->currentText(), QStringLiteral("SQLite"));
            QVERIFY(QFile::exists(w.Text8->text()));
            w.Command1->click();
            QCOMPARE(recordingDialogs().messages, QStringList());
            QVERIFY(w.grid().rows() > 1);
        }

        // Once a profile exists the helper leaves the store alone.
        settings().SaveSetting(kAppName, "Profiles", "LoadProfile", "0");
        // Replaces Sample with Beta, after LoadProfile was set to 0. Had the second run written
        // its sample again, Sample would be back in the list or the flag would read 1.
        settings().DeleteSection(kAppName, "ProfilesData");
        saveProfile(settings(), beta());
        QVERIFY(setup());
        QCOMPARE(stored(QStringLiteral("ProfilesData")), QStringList{"Beta=Beta"});
        QCOMPARE(settings().GetSetting(kAppName, "Profiles", "LoadProfile"), QStringLiteral("0"));
    }
};

VANTREL_TEST_MAIN(ProfilesTest)
#include "tst_profiles.moc"
