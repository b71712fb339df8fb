// The Run button through the real window: the run's steps, its messages and
// every way of presenting rows, on SQLite, MariaDB and the TDS test server.

#include "DbSteps.h"
#include "AwaitTask.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "DirectEditModel.h"
#include "Form1.h"
#include "FormFile.h"
#include "StatementComposer.h"
#include "RecordingDialogs.h"
#include "QtDialogs.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QRegularExpression>
#include <QTimer>

#include <sqlite3.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The tests rely on these exact rows: the NULL name shows how a missing value is presented, and
// the non-ASCII names show that text survives the trip. The recursive query fills big with the
// numbers 1 to 200000, enough rows for a run to be cancelled while they are still being fetched.
const char *kPeople = R"(
CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(40));
INSERT INTO people VALUES (1, 'Zoë Ånström', 'Malmö');
INSERT INTO people VALUES (2, NULL, 'Oslo');
INSERT INTO people VALUES (3, 'Kai', 'Bergen');
CREATE TABLE big (n INTEGER);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 200000) INSERT INTO big SELECT i FROM s;
)";

QString panel1(Form1 &w) { return w.StatusPanel1->text(); }

// Returns every cell of the row, including the two columns in front of the data. Expected lists
// therefore start with two empty strings, and the first field of a result is at column 2. Row 0 is
// the header.
QStringList gridRow(Form1 &w, int row)
{
    QStringList cells;
    for (int c = 0; c < w.grid().cols(); ++c)
        cells << w.grid().text(row, c);
    return cells;
}

} // namespace

// Each test builds its own Form1, fills in a connection profile, runs text through the window and
// then compares the recorded messages, the grid and the status panels. Tests with a _data function
// repeat for each kind of server or each input.
class QueryRunTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Each test starts the window from an empty store.
        deleteSettingSections({"Options", "Profiles"});
        // Qt Test calls init() before every test and every data row. The database is made anew
        // along with the recorder because several tests change its rows or add tables.
        recordingDialogs().clear();
        database_ = makeSqliteFile(QStringLiteral("run.db"), QString::fromUtf8(kPeople));
    }

    void earlyStops()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // With Check1 ticked, an empty Combo2 stops the run. Once it is unticked, the empty Combo1
        // is what stops it. In both cases the window must be idle again afterwards, as a stop that
        // left it busy would block the next run.
        w.Check1->setChecked(true);
        w.Combo2->setEditText(QString());
        runText(w, QStringLiteral("select 1"));
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("You must select a profile name")});
        // Still empty, so the run stopped before it reported any row count.
        QCOMPARE(panel1(w), QString());
        QVERIFY(idle(w));

        recordingDialogs().clear();
        w.Check1->setChecked(false);
        w.Combo1->setEditText(QString());
        runText(w, QStringLiteral("select 1"));
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("Please Select a database type")});
        QVERIFY(idle(w));
    }

    void gridShowsFirstResult()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // The leading blanks and the second statement are deliberate: the blanks must do no harm,
        // and only the result of the first statement may reach the grid.
        runText(w, QStringLiteral("  select id, name from people order by id; select 'second'"));
        QCOMPARE(recordingDialogs().messages, QStringList());
        // Four rows are the header and three people. Four columns are the two in front and the
        // fields id and name.
        QCOMPARE(w.grid().rows(), 4);
        QCOMPARE(w.grid().cols(), 4);
        QCOMPARE(gridRow(w, 0), QStringList({"", "", "id", "name"}));
        QCOMPARE(gridRow(w, 1), QStringList({"", "", "1", "Zoë Ånström"}));
        // The name of person 2 is NULL and shows as an empty cell.
        QCOMPARE(gridRow(w, 2), QStringList({"", "", "2", ""}));
        QCOMPARE(w.grid().colWidth(0), 200);
        QCOMPARE(panel1(w), QStringLiteral("Rows: 3"));
        QCOMPARE(w.StatusPanel2->text(), QStringLiteral("Seconds: 0"));
        QVERIFY(idle(w));

        // No rows: no header, the shape of the previous run stays.
        runText(w, QStringLiteral("select id, name, city from people where id > 99"));
        // Three fields would need 2 + 3 = 5 columns, but without rows the grid is not reshaped and
        // keeps the 4 columns of the first run. Only its cells are emptied.
        QCOMPARE(w.grid().rows(), 4);
        QCOMPARE(w.grid().cols(), 4);
        QCOMPARE(gridRow(w, 0), QStringList({"", "", "", ""}));
        QCOMPARE(panel1(w), QStringLiteral("Rows: 0"));

        // A statement that returns no result set at all ends like an empty one, with a count of
        // zero and no message.
        runText(w, QStringLiteral("create table made (x int)"));
        QCOMPARE(panel1(w), QStringLiteral("Rows: 0"));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    void onlySelectedText()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        w.Text1->setPlainText(QStringLiteral("select 'all'\nselect 'part'"));
        QTextCursor cursor = w.Text1->textCursor();
        // "select 'all'" takes positions 0 to 11 and the line break position 12, so the second
        // statement runs from 13 up to 26.
        cursor.setPosition(13);
        cursor.setPosition(26, QTextCursor::KeepAnchor);
        w.Text1->setTextCursor(cursor);
        w.Command1->click();
        QVERIFY(settle());
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("part"));

        w.RunOnlySelectedText->trigger(); // off: the whole box runs
        // The same selection is set again, so the option alone makes the difference. The whole box
        // is two selects with no semicolon between them, which SQLite rejects as a syntax error.
        w.Text1->setTextCursor(cursor);
        w.Command1->click();
        QVERIFY(settle());
        QVERIFY2(!recordingDialogs().messages.isEmpty(), "two statements in one line fail on SQLite");
    }

    // The rows pin down when the row count query is added: the text, after leading blanks, starts
    // with a lower-case insert or update, and the type is "SQL" in either case. Upper-case text, a
    // leading line break or a longer type name such as "SQL Express" each rule it out.
    void countSuffixRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("suffix");
        QTest::newRow("lower update, blanks") << "   update t set a = 1  " << "SQL" << true;
        QTest::newRow("insert, type in lower case") << "insert into t values (1)" << "sql" << true;
        QTest::newRow("upper case") << "UPDATE t set a = 1" << "SQL" << false;
        QTest::newRow("leading line break") << "\nupdate t set a = 1" << "SQL" << false;
        QTest::newRow("other type") << "update t set a = 1" << "SQL Express" << false;
        QTest::newRow("select") << "select 1" << "SQL" << false;
    }

    void countSuffixRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(bool, suffix);
        // Calls the composer directly, with no window or server, so the rule is tested apart from
        // its effect on a run.
        const ComposedStatement s = composeStatement(text, {}, false, type);
        QCOMPARE(s.countSuffix, suffix);
        QCOMPARE(s.text.endsWith(QLatin1String(" select @@RowCount as 'Affected Rows' ")), suffix);
        // Leading blanks are removed whether or not the suffix is added. A leading line break is
        // not a blank in this sense, so that row passes as well.
        QVERIFY(!s.text.startsWith(QLatin1Char(' ')));
    }

    void countSuffixOnSqlServer()
    {
        VANTREL_START_TDS_SERVER(server, QStringLiteral("create table t (id int primary key, a int);"
                                                        "insert into t values (1, 0); insert into t values (2, 0);"));
        Form1 w;
        fill(w, server.profile(QStringLiteral("SQL")));
        // The type "SQL" and the lower-case update behind blanks meet the suffix rule, so the
        // update is followed by a query for its row count.
        runText(w, QStringLiteral("  update t set a = 5"));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(gridRow(w, 0), QStringList({"", "", "Affected Rows"}));
        QCOMPARE(gridRow(w, 1), QStringList({"", "", "2"}));
        QCOMPARE(w.grid().colWidth(2), 1500);
        // The update changed two rows, which is the value in the cell. The panel counts the rows
        // of the result shown, and that is the single row holding the count.
        QCOMPARE(panel1(w), QStringLiteral("Rows: 1"));
    }

    // The timer can only fire if the window keeps handling events while rows are fetched, so this
    // also covers the window staying responsive during a long run.
    void cancelKeepsRowsFetched()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, &w, [&] {
            // Waits until enough rows have arrived, so that the click falls in the middle of the
            // fetching and not before it.
            if (w.grid().rows() > 1000 && w.Command9->isEnabled())
                w.Command9->click();
        });
        watcher.start(1);
        runText(w, QStringLiteral("select n from big"));
        // The header is not a fetched row, so it is taken off. The upper bound proves that the
        // cancel cut the run short, as big has 200000 rows.
        const int taken = w.grid().rows() - 1;
        QVERIFY2(taken > 1000 && taken < 200000, qPrintable(QString::number(taken)));
        QCOMPARE(panel1(w), QStringLiteral("Rows: %1").arg(taken));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QVERIFY(idle(w));
    }

    void cancelDuringExecution_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mariadb") << "mariadb";
        QTest::newRow("sql server") << "tds";
    }

    void cancelDuringExecution()
    {
        QFETCH(QString, kind);
        // Declared outside the branch so that the server keeps running until the end of the test.
        // It stays null for MariaDB.
        std::unique_ptr<TdsTestServer> tds;
        ProfileFields fields;
        QString slow;
        if (kind == QLatin1String("mariadb")) {
            VANTREL_REQUIRE_MARIADB(server);
            fields = mySqlProfile(server);
            slow = QStringLiteral("select sleep(60)");
        } else {
            tds = std::make_unique<TdsTestServer>();
            QVERIFY(tds->isRunning());
            fields = tds->profile(QStringLiteral("SQL"));
            slow = QStringLiteral("select sleep_ms(60000)");
        }
        Form1 w;
        fill(w, fields);
        // Cancel is clicked while the statement still runs on the server.
        QTimer::singleShot(300, w.Command9, [&w] { w.Command9->click(); });
        runText(w, slow);
        // A cancel is not an error: no message appears and the run ends with zero rows. The
        // statements would sleep for 60 seconds, so an end without a cancel would take that long.
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(panel1(w), QStringLiteral("Rows: 0"));
        QVERIFY(idle(w));
        // A second run on the same window shows that the cancelled statement left nothing behind
        // that blocks or spoils the next one.
        runText(w, QStringLiteral("select 5"));
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("5"));
    }

    void functionKeysRun()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Text1->setPlainText(QStringLiteral("select 'f5'"));
        // The keys are sent to the query box, which would otherwise handle Ctrl+Return as typing,
        // so both keys must start a run from there.
        w.Text1->setFocus();
        QTest::keyClick(w.Text1, Qt::Key_F5);
        QVERIFY(settle());
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("f5"));
        w.Text1->setPlainText(QStringLiteral("select 'ctrl enter'"));
        QTest::keyClick(w.Text1, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(settle());
        QCOMPARE(w.grid().text(1, 2), QStringLiteral("ctrl enter"));
    }

    // A wrong password makes the connection fail. The message is built as the error number, a line
    // break and the description, so the start and the driver's text are checked separately.
    void failureShowsNumberAndDescription()
    {
        Form1 w;
        VANTREL_REQUIRE_MARIADB(server);
        ProfileFields fields = mySqlProfile(server);
        fields.password = QStringLiteral("wrong");
        fill(w, fields);
        // Starts from a value other than zero, so the check below shows that the failed run reset
        // the box.
        w.Text22->setText(QStringLiteral("5"));
        runText(w, QStringLiteral("select 1"));
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY(recordingDialogs().messages[0].startsWith(QStringLiteral("-2147217843\r\n")));
        QVERIFY(recordingDialogs().messages[0].contains(QLatin1String("Access denied")));
        QCOMPARE(w.Text22->text(), QStringLiteral("0"));
        QVERIFY(idle(w));
        QVERIFY(!w.Command2->isEnabled()); // a MySql run leaves Tools disabled
    }

    void plainText()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        w.PlainText->trigger();
        runText(w, QStringLiteral("select id, name from people where id <= 2 order by id"));
        // Every field is followed by a tab, the last one too, and every line by a line break. The
        // NULL name of person 2 leaves nothing between its two tabs: "2\t\t\n".
        QCOMPARE(w.Text2->toPlainText(), QStringLiteral("id\tname\t\n1\tZoë Ånström\t\n2\t\t\n"));
        QCOMPARE(panel1(w), QStringLiteral("Rows: 2"));
        // An empty result writes no header and also removes the text of the previous run.
        runText(w, QStringLiteral("select id from people where id > 9"));
        QCOMPARE(w.Text2->toPlainText(), QString());
    }

    void outputFile()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        const QString path = TestEnvironment::root() + QStringLiteral("/out.txt");
        // The answer has to be in place before the action is triggered, because ticking the item
        // opens the chooser.
        answerFileChooserWith(path);
        w.DataOutputtoFile->trigger();
        QVERIFY(settle());
        QVERIFY(w.DataOutputtoFile->isChecked());
        QCOMPARE(w.fileChooser().exportFilePath(), path);
        const QString sql = QStringLiteral("select id, name from people where id <= 2 order by id");
        runText(w, sql);
        // The same run twice shows that a run adds to the file and does not replace it, so the
        // file must hold the block two times.
        runText(w, sql);
        QCOMPARE(recordingDialogs().messages,
                 QStringList({QStringLiteral("Export Complete"), QStringLiteral("Export Complete")}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The chooser's export delimiter starts as a vertical bar.
        const QByteArray block = QStringLiteral("id|name|\r\n1|Zoë Ånström|\r\n2||\r\n\r\n").toUtf8();
        QCOMPARE(file.readAll(), block + block);

        // A cancelled chooser leaves the item ticked with no file: the run fails.
        recordingDialogs().clear();
        recordingDialogs().modalHandler = [](QDialog &dialog) {
            dialog.reject();
            return int(QDialog::Rejected);
        };
        w.DataOutputtoFile->trigger(); // untick
        QVERIFY(settle());
        w.DataOutputtoFile->trigger(); // tick, chooser cancelled
        QVERIFY(settle());
        QVERIFY(w.DataOutputtoFile->isChecked());
        QCOMPARE(w.fileChooser().exportFilePath(), QString());
        runText(w, sql);
        QCOMPARE(recordingDialogs().messages.size(), 1);
        // With no path to write to, the run reports error 75 in place of "Export Complete".
        QVERIFY(recordingDialogs().messages[0].startsWith(QStringLiteral("75\r\n")));
    }

    void directEdit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
        QTest::newRow("sql server") << "tds";
        QTest::newRow("postgresql") << "postgresql";
    }

    void directEdit()
    {
        QFETCH(QString, kind);
        std::unique_ptr<TdsTestServer> tds;
        // SQLite is the default; the other branches replace the profile, and where needed the
        // table, and prepare a table with the same three columns. The steps after that are shared
        // by all kinds.
        ProfileFields fields = sqliteProfile(database_);
        QString table = QStringLiteral("people");
        if (kind == QLatin1String("mariadb")) {
            VANTREL_REQUIRE_MARIADB(server);
            fields = mySqlProfile(server);
            table = QStringLiteral("edit_people");
            DbConnection setup;
            ConfigureConnection(setup, fields, ConnectionPurpose::Import);
            awaitTask(setup.Open());
            awaitTask(setup.Execute(QStringLiteral("DROP TABLE IF EXISTS edit_people")));
            awaitTask(setup.Execute(QStringLiteral("CREATE TABLE edit_people (id INT PRIMARY KEY, name VARCHAR(40), city "
                                                   "VARCHAR(40))")));
            awaitTask(setup.Execute(QStringLiteral("INSERT INTO edit_people VALUES (1, 'Ann', 'Oslo'), (2, 'Bob', 'Lund')")));
        } else if (kind == QLatin1String("postgresql")) {
            VANTREL_REQUIRE_POSTGRES(server);
            fields = postgresProfile(server);
            table = QStringLiteral("edit_people");
            // The temporary connection lives until the end of this full statement, so it stays
            // open for the whole script.
            runScript(*openConnection(fields),
                      QStringLiteral("DROP TABLE IF EXISTS edit_people; CREATE TABLE edit_people (id INT PRIMARY KEY, "
                                     "name VARCHAR(40), city VARCHAR(40)); INSERT INTO edit_people VALUES (1, 'Ann', "
                                     "'Oslo'), (2, 'Bob', 'Lund')"));
        } else if (kind == QLatin1String("tds")) {
            tds = std::make_unique<TdsTestServer>(QStringLiteral(
                "create table people (id int primary key, name nvarchar(40), city nvarchar(40));"
                "insert into people values (1, 'Ann', 'Oslo'); insert into people values (2, 'Bob', 'Lund');"));
            QVERIFY(tds->isRunning());
            fields = tds->profile(QStringLiteral("SQL Express"));
        }
        Form1 w;
        fill(w, fields);
        w.DirectEdit->trigger();
        w.Option5->click(); // Read/Write before the run: the run makes it read-only again
        runText(w, QStringLiteral("select id, name, city from %1 order by id").arg(table));
        QVERIFY(!w.Frame4->isHidden());
        DirectEditModel *model = w.directEditModel();
        QVERIFY(model);
        // Checked both on the model and on a cell's flags, since the flags are what the view uses
        // to decide whether a cell can be edited.
        QVERIFY(model->isReadOnly());
        QVERIFY(!(model->flags(model->index(0, 2)) & Qt::ItemIsEditable));
        QVERIFY(w.DataGrid1->model() == model);
        QCOMPARE(w.grid().rows(), model->rowCount() + 1); // the rows are presented in the grid as well

        // Going through Option4 first makes the click on Option5 a real change, whichever of the
        // two the run left selected.
        w.Option4->click();
        w.Option5->click();
        QVERIFY(!model->isReadOnly());
        // setData() accepts the value at once and the write to the database follows as work of the
        // window, so settle() has to come before any check of the outcome.
        QVERIFY(model->setData(model->index(0, 2), QStringLiteral("Tromsø")));
        QVERIFY(settle());

        // A row changed behind the grid's back: the write fails, shown as an error.
        {
            // A second connection plays the other program. It changes the row with id 2, which is
            // row 1 of the model, after the model has read it.
            DbConnection other;
            ConfigureConnection(other, fields, ConnectionPurpose::Import);
            awaitTask(other.Open());
            awaitTask(other.Execute(QStringLiteral("update %1 set city = 'Elsewhere' where id = 2").arg(table)));
        }
        const QString asRead = model->data(model->index(1, 2)).toString();
        // The write is work of the window: it is refused once it has run.
        QVERIFY(model->setData(model->index(1, 2), QStringLiteral("Mine")));
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages.size(), 1);
        QVERIFY(recordingDialogs().messages[0].startsWith(QStringLiteral("-2147217864\r\n")));
        // The refused value is taken back: the cell shows what was read at the run, neither "Mine"
        // nor the other program's "Elsewhere".
        QCOMPARE(model->data(model->index(1, 2)).toString(), asRead);

        // Reads the table through a fresh connection, so the values are those stored and not those
        // held by the model. The first edit arrived, and the refused one did not overwrite the
        // other program's change.
        DbConnection check;
        ConfigureConnection(check, fields, ConnectionPurpose::Import);
        awaitTask(check.Open());
        auto rows = awaitTask(check.Execute(QStringLiteral("select city from %1 order by id").arg(table)));
        QCOMPARE(rows->Fields().Item(0).Value(), QStringLiteral("Tromsø"));
        test::moveNext(*rows);
        QCOMPARE(rows->Fields().Item(0).Value(), QStringLiteral("Elsewhere"));
    }

    // A refused direct-edit write and a refusal that other work reports,
    // each awaited in a real message box and answered first in, first out,
    // then the window closed: the window is left with no signal in
    // delivery and goes without a fault. While a refusal is unanswered the
    // edit is still held, so Run is refused.
    void refusalsAwaitedOutOfOrder()
    {
        // sender() is protected in QObject. Making it public here lets the test ask whether the
        // window is still inside a slot.
        struct Window : Form1 {
            using QObject::sender;
        };
        // Finds an open box by the start of its text, because several boxes are open at once here
        // and the active window alone would not tell them apart.
        const auto shownBox = [](const QString &start) -> QMessageBox * {
            for (QWidget *widget : QApplication::allWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->isVisible() && box->text().startsWith(start))
                    return box;
            }
            return nullptr;
        };
        // Created on the heap so that the test can delete the window at a chosen point, after the
        // boxes have been answered.
        auto *w = new Window;
        fill(*w, sqliteProfile(database_));
        w->show();
        w->activateWindow();
        w->DirectEdit->trigger();
        runText(*w, QStringLiteral("select id, name, city from people order by id"));
        w->Option5->click();
        DirectEditModel *model = w->directEditModel();
        QVERIFY(model);
        // Changes the row behind the model's back, so that the edit of the same row below is
        // refused.
        awaitTask(openConnection(sqliteProfile(database_))
                      ->Execute(QStringLiteral("update people set city = 'Elsewhere' where id = 2")));

        QtDialogs real;
        // Real message boxes replace the recorder, which would answer at once and never leave two
        // of them waiting. The recorder has to be put back before real goes out of scope at the
        // end of the test.
        setDialogs(&real);
        QVERIFY(model->setData(model->index(1, 2), QStringLiteral("Mine")));
        QMessageBox *refused = nullptr;
        // QTRY_VERIFY keeps events running until the box appears, so the test goes on while the
        // box is still waiting for its answer.
        QTRY_VERIFY((refused = shownBox(QStringLiteral("-2147217864\r\n"))));
        // Emits the model's failure signal from a second job while the first box is still open, so
        // two refusals wait at the same time.
        startJob(w, QStringLiteral("other"), {}, [model]() -> Task<> {
            emit model->writeFailed(7, QStringLiteral("Out of memory"));
            co_return;
        });
        QMessageBox *other = nullptr;
        QTRY_VERIFY((other = shownBox(QStringLiteral("7\r\nOut of memory"))));
        w->Command1->click();
        QMessageBox *runRefused = nullptr;
        QTRY_VERIFY((runRefused = shownBox(QStringLiteral("Run cannot start while The change to the grid"))));
        runRefused->button(QMessageBox::Ok)->click();

        // The box opened first is answered first, so the older wait ends while the newer one is
        // still open. Waits nested inside each other could only end the other way round.
        refused->button(QMessageBox::Ok)->click();
        other->button(QMessageBox::Ok)->click();
        QVERIFY(settle());
        setDialogs(&recordingDialogs());
        // A null sender means that no slot of the window is still running, which must hold before
        // the window is deleted.
        QCOMPARE(w->sender(), nullptr);
        // Person 2 was read with the city Oslo, and the refused edit puts that value back.
        QCOMPARE(model->data(model->index(1, 2)).toString(), QStringLiteral("Oslo"));
        delete w;
    }

    void everyStatementRuns_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
        QTest::newRow("sql server") << "tds";
        QTest::newRow("postgresql") << "postgresql";
    }

    // Several statements in one text must all take effect, although only the first result is
    // shown. The table needs a primary key so that a repeated id can make a later statement fail.
    void everyStatementRuns()
    {
        QFETCH(QString, kind);
        std::unique_ptr<TdsTestServer> tds;
        ProfileFields fields = sqliteProfile(database_);
        QString table = QStringLiteral("t");
        if (kind == QLatin1String("mariadb")) {
            VANTREL_REQUIRE_MARIADB(server);
            fields = mySqlProfile(server);
            table = QStringLiteral("run_keyed");
            auto setup = openConnection(fields);
            runScript(*setup, QStringLiteral("DROP TABLE IF EXISTS run_keyed; CREATE TABLE run_keyed (id INT PRIMARY KEY)"));
        } else if (kind == QLatin1String("postgresql")) {
            VANTREL_REQUIRE_POSTGRES(server);
            fields = postgresProfile(server);
            table = QStringLiteral("run_keyed");
            runScript(*openConnection(fields),
                      QStringLiteral("DROP TABLE IF EXISTS run_keyed; CREATE TABLE run_keyed (id INT PRIMARY KEY)"));
        } else if (kind == QLatin1String("tds")) {
            tds = std::make_unique<TdsTestServer>(QStringLiteral("create table t (id int primary key);"));
            QVERIFY2(tds->isRunning(), qPrintable(tds->failure()));
            fields = tds->profile(QStringLiteral("SQL Express"));
        } else {
            auto setup = openConnection(fields);
            awaitTask(setup->Execute(QStringLiteral("create table t (id integer primary key)")));
        }
        // Opens a new connection for each count, so it sees what is stored whatever state the
        // window's own connection is in.
        auto count = [&] {
            auto check = openConnection(fields);
            return awaitTask(check->Execute(QStringLiteral("select count(*) from %1").arg(table)))->Fields().Item(0).Value();
        };
        Form1 w;
        fill(w, fields);
        runText(w, QStringLiteral("insert into %1 values (1); insert into %1 values (2); insert into %1 values (3)")
                       .arg(table));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(count(), QStringLiteral("3"));
        QVERIFY(idle(w));

        // A later statement fails: the error is shown, what ran before stays.
        auto failsWithMessage = [&](const QString &text) {
            recordingDialogs().clear();
            w.Text22->setText(QStringLiteral("4"));
            runText(w, text.arg(table));
            QCOMPARE(recordingDialogs().messages.size(), 1);
            const QString message = recordingDialogs().messages[0];
            // Drivers word the error differently, so only the form is checked: a number, possibly
            // negative, a line break and some description.
            QVERIFY2(QRegularExpression(QStringLiteral("^-?\\d+\r\n\\S")).match(message).hasMatch(), qPrintable(message));
            QCOMPARE(w.Text22->text(), QStringLiteral("0"));
            QVERIFY(idle(w));
        };
        // The first insert adds id 4 and the second repeats it and fails. Three rows plus one make
        // 4, so the failure did not undo the insert before it.
        failsWithMessage(QStringLiteral("insert into %1 values (4); insert into %1 values (4)"));
        QCOMPARE(count(), QStringLiteral("4"));
        if (kind == QLatin1String("mariadb"))
            return; // its driver reports such a failure when it runs the text, before any rows
        // The first result is presented, then the error.
        failsWithMessage(QStringLiteral("select id from %1 order by id; insert into %1 values (5); insert into %1 values (1)"));
        // The select runs before the inserts and finds ids 1 to 4, which with the header makes 5
        // rows. Id 5 is then added and the repeated id 1 fails, so the table ends with 5 rows.
        QCOMPARE(w.grid().rows(), 5);
        QCOMPARE(gridRow(w, 4), QStringList({"", "", "4"}));
        QCOMPARE(count(), QStringLiteral("5"));
    }

    void textsOutsideTheBmp()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // The emoji takes two UTF-16 units in a QString and four bytes in UTF-8, so code that
        // converts text unit by unit would break it. The accented letter needs only one unit.
        runText(w, QStringLiteral("select 'smile 😀' as t, 'Gdańsk' as city"));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(gridRow(w, 1), QStringList({"", "", "smile 😀", "Gdańsk"}));
    }

    void editWaitsForALockWithTheWindowAlive()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        w.DirectEdit->trigger();
        runText(w, QStringLiteral("select id, city from people order by id"));
        DirectEditModel *model = w.directEditModel();
        QVERIFY(model);
        w.Option5->click();

        // Another program holds a read lock that the commit must wait for;
        // it lets go after a while, which it can only do while the window runs.
        sqlite3 *reader = nullptr;
        QCOMPARE(sqlite3_open(database_.toUtf8().constData(), &reader), SQLITE_OK);
        // BEGIN alone takes no lock in SQLite; the SELECT takes the read lock, and the open
        // transaction keeps it until the COMMIT.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM people;", nullptr, nullptr, nullptr), SQLITE_OK);
        bool released = false;
        // The timer runs on the window's own thread. If the waiting write blocked that thread, the
        // COMMIT could never run and the lock would never be released.
        QTimer::singleShot(500, [&] { released = sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK; });
        QVERIFY(model->setData(model->index(0, 1), QStringLiteral("Lund")));
        QVERIFY(settle());
        // Shows that settle() returned only after the lock was released, so the write really
        // waited and did not finish early.
        QVERIFY(released);
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("Lund"));
        sqlite3_close(reader);
        // The model already shows the new value, so the stored one is read through another
        // connection to prove that the commit went through.
        auto check = openConnection(sqliteProfile(database_));
        QCOMPARE(awaitTask(check->Execute(QStringLiteral("select city from people where id = 1")))->Fields().Item(0).Value(),
                 QStringLiteral("Lund"));
    }

private:
    // Path of the SQLite file that init() makes before each test.
    QString database_;
};

VANTREL_TEST_MAIN(QueryRunTest)
#include "tst_queryrun.moc"
