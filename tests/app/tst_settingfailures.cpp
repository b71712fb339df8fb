// A settings store that refuses writes (a full disk) never ends the program:
// each handler that writes says once that the setting could not be kept. The
// query box, stored at each key while its profile saves it, is stored whole
// once the disk has room again.
// The setup helper tells a failed write as a failure.

#include "ConnectionProfile.h"
#include "Form1.h"
#include "RecordingDialogs.h"
#include "SettingsStore.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QProcess>

#include <functional>

using namespace vantrel;
using namespace vantrel::test;

// Runs writes against a disk with no room left or made read-only, and judges the program by its
// messages and stored values. The data-driven test puts its own store in place of the current one,
// builds a window while there is still room, fills the disk, then runs one row's action and
// typing. The setup test starts the helper as a separate process and goes by its exit code and
// output.
class SettingFailuresTest : public QObject {
    Q_OBJECT
private slots:
    void handlersGoOnWhenTheStoreIsFull_data()
    {
        // The action takes the window as an argument because no window exists while the rows are
        // built; the test makes a new one for each.
        QTest::addColumn<std::function<void(Form1 &)>>("action");
        QTest::addColumn<QString>("typed"); // into the query box after the action
        auto row = [](const char *name, std::function<void(Form1 &)> action, const QString &typed = {}) {
            QTest::newRow(name) << action << typed;
        };
        row("Plain Text", [](Form1 &w) { w.PlainText->trigger(); });
        row("Font Settings OK", [](Form1 &w) {
            w.Text14->setText(QStringLiteral("12"));
            w.Text15->setText(QStringLiteral("14"));
            w.Command14->click();
        });
        row("Run Only Selected Text", [](Form1 &w) { w.RunOnlySelectedText->trigger(); });
        row("Include Headers", [](Form1 &w) { w.IncludeHeaders->trigger(); });
        row("Load Last Profile", [](Form1 &w) { w.LoadLastProfileonStartup->trigger(); });
        row("Show / Hide Quick Query", [](Form1 &w) { w.Check5->toggle(); });
        // Each key stores the whole query box; one message for them all.
        row("Automatically Save Current SQL Statements", [](Form1 &w) {
            // The test reads the stored query back under this same profile name, "p".
            w.Combo2->setEditText(QStringLiteral("p"));
            w.Check1->setChecked(true);
        }, QStringLiteral(", kept"));
    }

    void handlersGoOnWhenTheStoreIsFull()
    {
        QFETCH(std::function<void(Form1 &)>, action);
        QFETCH(QString, typed);
        VANTREL_REQUIRE_SMALL_DISK(disk, 1024);
        SettingsStore store(disk.path() + QStringLiteral("/settings.sqlite"));
        SettingsStore *previous = useSettingsStore(&store);
        {
            Form1 w;
            w.Text1->setPlainText(QStringLiteral("unsaved work"));
            disk.fill();
            // Cleared only once the window is built and the disk filled, so the counts below cover
            // just the action and the typing.
            recordingDialogs().clear();
            action(w);
            // setPlainText leaves the cursor at the start; without this move the keys would land
            // in front of "unsaved work".
            w.Text1->moveCursor(QTextCursor::End);
            // ", kept" goes in as six key presses, so a message for each key would break the count
            // of one; the other rows type nothing.
            QTest::keyClicks(w.Text1, typed);
            QCOMPARE(recordingDialogs().messages.size(), 1);
            QVERIFY2(recordingDialogs().messages.first().startsWith(QStringLiteral("This setting could not be kept:")),
                     qPrintable(recordingDialogs().messages.first()));
            QCOMPARE(w.Text1->toPlainText(), QStringLiteral("unsaved work") + typed);
            if (!typed.isEmpty()) {
                disk.makeRoom();
                // No key is pressed after room is made, so the window has to store the text by
                // itself; the check polls until it has.
                QTRY_COMPARE(profileField(store, QStringLiteral("p"), ProfileKey::QueryText),
                             QStringLiteral("unsaved work") + typed);
                QCOMPARE(recordingDialogs().messages.size(), 1);
            }
        }
        useSettingsStore(previous);
    }

    void setupHelperReportsAFailedWrite()
    {
        VANTREL_REQUIRE_SMALL_DISK(disk, 1024);
        const QString config = disk.path() + QStringLiteral("/config");
        {
            // The block ends the store's life before the disk turns read-only, leaving a settings
            // file already in place for the helper.
            SettingsStore store(config + QStringLiteral("/vantrel/settings.sqlite"));
            store.SaveSetting(kAppName, QStringLiteral("Options"), QStringLiteral("OptionBox"), QStringLiteral("2"));
        }
        QVERIFY2(disk.makeReadOnly(), qPrintable(disk.failure()));
        QProcess setup;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set in the child's copy of the environment only; the store above lies in the vantrel
        // folder beneath it.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        setup.setProcessEnvironment(environment);
        setup.start(QStringLiteral(SETUP_PATH), {QStringLiteral("sample-profile")});
        QVERIFY(setup.waitForFinished(60000));
        const QString output = QString::fromUtf8(setup.readAllStandardOutput() + setup.readAllStandardError());
        QVERIFY2(setup.exitCode() != 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("could not be stored")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("Added the profile")), qPrintable(output));
    }
};

VANTREL_TEST_MAIN(SettingFailuresTest)
#include "tst_settingfailures.moc"
