// The repeat panel through the real window: how many runs a count gives,
// the progress text, the three ways a repetition ends early (a count that
// is not a number, a failing run, the panel hidden between runs), and a
// Cancel that ends only the run under way.

#include "Form1.h"
#include "RecordingDialogs.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sqlite3.h>

#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Calls back each time a run starts (Run disables itself), with the number
// of runs started so far.
class RunWatcher : public QObject {
public:
    // The filter sees the button's change event while the disabling call is still in progress, so
    // the callback acts inside the start of a run, not after it. The tests rely on this to read
    // the progress text, hide the panel or take a lock at a known point of a given run.
    RunWatcher(QPushButton *run, std::function<void(int)> started) : started_(std::move(started))
    {
        run->installEventFilter(this);
    }
    int runs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The same event type arrives when the button is enabled again, so the state is checked to
        // count one per run. The count goes up before the call, so the first run is reported as 1.
        if (event->type() == QEvent::EnabledChange && !static_cast<QWidget *>(watched)->isEnabled())
            started_(++runs);
        // False passes the event on, so the button still handles its own change of state.
        return false;
    }

private:
    std::function<void(int)> started_;
};

// Reads the first column of the first row over a connection separate from the window's, so it sees
// what the runs really committed. Any failure, such as a statement that does not prepare, ends as
// -1, which no row count can equal.
int scalar(const QString &database, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(database.toUtf8().constData(), &db);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    const int value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    // The statement goes first: sqlite3_close refuses with SQLITE_BUSY while one is still open,
    // and the connection would stay.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Finds the panel's widgets by object name, so these strings must match the names set in the form;
// findChild gives null for a name it does not find. The widgets belong to the form, so a Panel is
// declared after its form and used only while that lives.
struct Panel {
    explicit Panel(Form1 &w)
        : repeat(w.findChild<QPushButton *>(QStringLiteral("Command28"))),
          cancel(w.findChild<QPushButton *>(QStringLiteral("Command23"))),
          progress(w.findChild<QLabel *>(QStringLiteral("Label20")))
    {
    }
    QPushButton *repeat;
    QPushButton *cancel;
    QLabel *progress;
};

} // namespace

// The tests share one pattern: fill in driver, file and statement, open the panel, install the
// watcher, click Repeat, then let settle() wait for the end before anything is checked. The
// watcher has to be in place before the click or the first run is missed.
class RepeatTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row. The row counts checked below
    // are absolute, so they depend on the tables being empty at every start.
    void init()
    {
        recordingDialogs().clear();
        // A check constraint lets the second insert fail.
        database_ = makeSqliteFile(QStringLiteral("repeat.db"),
                                   QStringLiteral("CREATE TABLE hits (n INTEGER);"
                                                  "CREATE TABLE once (n INTEGER CHECK (n < 1));"));
    }

    void panelShownAndHidden()
    {
        Form1 w;
        Panel p(w);
        // The window is not shown in this test, so isVisible() would be false whatever the panel's
        // state; isHidden() tells the panel's own state.
        QVERIFY(w.Frame14->isHidden());
        QCOMPARE(w.Frame14->title(), QStringLiteral("Repeat It"));
        QCOMPARE(w.Text22->text(), QStringLiteral("5"));
        QCOMPARE(p.repeat->text(), QStringLiteral("Repeat"));
        QCOMPARE(p.cancel->text(), QStringLiteral("Cancel"));
        w.RepeatQuery->trigger();
        QVERIFY(!w.Frame14->isHidden());
        w.RepeatQuery->trigger();
        QVERIFY(w.Frame14->isHidden());
        // Opened once more so that Cancel has a shown panel to hide.
        w.RepeatQuery->trigger();
        p.cancel->click();
        QVERIFY(w.Frame14->isHidden());
    }

    void counts_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("countAfter");
        QTest::newRow("five") << "5" << 5 << QStringList() << "5";
        // A started fraction counts as a whole run: 2.5 gives three, and the box keeps the text as
        // typed.
        QTest::newRow("fraction rounds up") << "2.5" << 3 << QStringList() << "2.5";
        // Zero and negative counts are valid numbers: no run, no message, and the box is left
        // alone. The refused texts below give one message and set the box to 0.
        QTest::newRow("zero") << "0" << 0 << QStringList() << "0";
        QTest::newRow("negative") << "-3" << 0 << QStringList() << "-3";
        QTest::newRow("letters") << "abc" << 0 << QStringList{"The value must be a number"} << "0";
        QTest::newRow("empty") << "" << 0 << QStringList{"The value must be a number"} << "0";
        QTest::newRow("infinity") << "inf" << 0 << QStringList{"The value must be a number"} << "0";
    }

    void counts()
    {
        QFETCH(QString, count);
        QFETCH(int, runs);
        QFETCH(QStringList, messages);
        Form1 w;
        Panel p(w);
        w.Combo1->setEditText(QStringLiteral("SQLite"));
        w.Text8->setText(database_);
        w.Text1->setPlainText(QStringLiteral("insert into hits values (1)"));
        w.RepeatQuery->trigger();
        w.Text22->setText(count);
        QStringList progressAtRun;
        // Takes the label's text as each run starts, which requires the progress to be written
        // before Run is disabled.
        RunWatcher watcher(w.Command1, [&](int) { progressAtRun << p.progress->text(); });
        p.repeat->click();
        QVERIFY(settle());

        QCOMPARE(recordingDialogs().messages, messages);
        QCOMPARE(scalar(database_, "select count(*) from hits"), runs);
        QTEST(w.Text22->text(), "countAfter");
        QCOMPARE(progressAtRun.size(), runs);
        for (int i = 0; i < runs; ++i) {
            const QStringList lines = progressAtRun[i].split(QStringLiteral("\r\n"));
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0], QStringLiteral("Running:%1").arg(i + 1));
            // The prefix " at:" is four characters long, so a size above 4 means that something
            // follows it.
            QVERIFY(lines[1].startsWith(QLatin1String(" at:")) && lines[1].size() > 4);
        }
        // A count of zero or less still ends in "Complete at:" although nothing ran; a refused
        // count leaves the label empty. The prefix is 12 characters long, hence the size check.
        if (messages.isEmpty())
            QVERIFY2(p.progress->text().startsWith(QLatin1String("Complete at:")) && p.progress->text().size() > 12,
                     qPrintable(p.progress->text()));
        else
            QCOMPARE(p.progress->text(), QString());
        QVERIFY(p.repeat->isEnabled());
        QVERIFY(w.Command1->isEnabled());
    }

    void failingRunEndsRepetition()
    {
        Form1 w;
        Panel p(w);
        w.Combo1->setEditText(QStringLiteral("SQLite"));
        w.Text8->setText(database_);
        // The first run inserts 0, the second would insert 1 and fails.
        w.Text1->setPlainText(QStringLiteral("insert into once select count(*) from once"));
        w.RepeatQuery->trigger();
        RunWatcher watcher(w.Command1, [](int) {});
        p.repeat->click();
        QVERIFY(settle());
        // The box still holds its default of 5, so stopping at 2 shows that the failure dropped
        // the other three runs.
        QCOMPARE(watcher.runs, 2);
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY2(recordingDialogs().messages[0].contains(QLatin1String("constraint")),
                 qPrintable(recordingDialogs().messages[0]));
        QCOMPARE(w.Text22->text(), QStringLiteral("0"));
        // A failed run still closes the repetition with the completion text, unlike a hidden
        // panel, which leaves the last "Running" text standing.
        QVERIFY(p.progress->text().startsWith(QLatin1String("Complete at:")));
        QVERIFY(p.repeat->isEnabled());
    }

    void hidingThePanelEndsRepetition_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Repeat Query menu item") << true;
    }

    void hidingThePanelEndsRepetition()
    {
        QFETCH(bool, byMenu);
        Form1 w;
        Panel p(w);
        w.Combo1->setEditText(QStringLiteral("SQLite"));
        w.Text8->setText(database_);
        w.Text1->setPlainText(QStringLiteral("insert into hits values (1)"));
        w.RepeatQuery->trigger();
        // Hidden while the third of five runs is under way.
        RunWatcher watcher(w.Command1, [&](int run) {
            if (run == 3) {
                QVERIFY(!p.repeat->isEnabled());
                if (byMenu)
                    w.RepeatQuery->trigger();
                else
                    p.cancel->click();
            }
        });
        p.repeat->click();
        QVERIFY(settle());
        QCOMPARE(watcher.runs, 3);
        // The third run was already under way when the panel went, and its insert still counts:
        // hiding stops the runs after it, not the run itself.
        QCOMPARE(scalar(database_, "select count(*) from hits"), 3);
        QVERIFY(p.progress->text().startsWith(QLatin1String("Running:3\r\n at:")));
        QVERIFY(p.repeat->isEnabled());
        QCOMPARE(recordingDialogs().messages, QStringList());

        // Shown again, it repeats from the start.
        w.RepeatQuery->trigger();
        // The watcher is still installed and goes on counting, so this run is number 4 and does
        // not hide the panel again.
        w.Text22->setText(QStringLiteral("1"));
        p.repeat->click();
        QVERIFY(settle());
        QCOMPARE(scalar(database_, "select count(*) from hits"), 4);
    }

    void closingTheWindowEndsRepetition()
    {
        Form1 w;
        Panel p(w);
        w.Combo1->setEditText(QStringLiteral("SQLite"));
        w.Text8->setText(database_);
        w.Text1->setPlainText(QStringLiteral("insert into hits values (1)"));
        w.show();
        w.RepeatQuery->trigger();
        RunWatcher watcher(w.Command1, [&](int run) {
            if (run == 2)
                w.close();
        });
        p.repeat->click();
        QVERIFY(settle());
        // Closing during the second of the default five runs lets no third one start. Whether the
        // second insert went through is not checked here.
        QCOMPARE(watcher.runs, 2);
    }

    // Cancel ends the run under way, not the repetition: the second of
    // three runs waits for the lock another program holds and is cancelled
    // there, and the third runs as usual.
    void cancelEndsOnlyTheRunUnderWay()
    {
        Form1 w;
        Panel p(w);
        w.Combo1->setEditText(QStringLiteral("SQLite"));
        w.Text8->setText(database_);
        w.Text1->setPlainText(QStringLiteral("insert into hits values (1)"));
        w.RepeatQuery->trigger();
        w.Text22->setText(QStringLiteral("3"));
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(database_.toUtf8().constData(), &other), SQLITE_OK);
        RunWatcher watcher(w.Command1, [&](int run) {
            if (run == 2) {
                // Taken as the second run starts: the first insert is already in, and the second
                // one meets the lock.
                QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
                // The user's click comes from the event loop, once the run waits.
                QTimer::singleShot(0, w.Command9, &QPushButton::click);
            } else if (run == 3) {
                // Released before the third run gets to its insert, which would otherwise wait as
                // the second did.
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        });
        p.repeat->click();
        QVERIFY(settle());
        sqlite3_close(other);
        QCOMPARE(watcher.runs, 3);
        // Runs 1 and 3 each add a row; the cancelled run 2 adds none and, as checked below, brings
        // up no message.
        QCOMPARE(scalar(database_, "select count(*) from hits"), 2);
        QVERIFY(p.progress->text().startsWith(QLatin1String("Complete at:")));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    void countEditedDuringRepetition()
    {
        Form1 w;
        Panel p(w);
        w.Combo1->setEditText(QStringLiteral("SQLite"));
        w.Text8->setText(database_);
        w.Text1->setPlainText(QStringLiteral("insert into hits values (1)"));
        w.RepeatQuery->trigger();
        w.Text22->setText(QStringLiteral("2"));
        RunWatcher watcher(w.Command1, [&](int run) {
            if (run == 1)
                w.Text22->setText(QStringLiteral("4"));
        });
        p.repeat->click();
        QVERIFY(settle());
        // The box said 2 at the click and 4 from the first run on. Four runs show that the count
        // is read again during the repetition, not fixed when Repeat is clicked.
        QCOMPARE(watcher.runs, 4);
    }

private:
    // Path of the file made by init(), used both by the window under test and by the tests' own
    // connections.
    QString database_;
};

VANTREL_TEST_MAIN(RepeatTest)
#include "tst_repeat.moc"
