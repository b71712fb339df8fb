// The previous queries panel through the real window: showing and hiding it,
// importing a log file through the file chooser, and picking a statement
// back into the query box.

#include "Form1.h"
#include "FormFile.h"
#include "RecordingDialogs.h"
#include "StatementLog.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Replaces a file of the same name under the test root. The local QFile closes when the function
// returns, so the bytes are on disk before the caller uses the path.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = TestEnvironment::root() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

// The chooser answers with the path typed into its path box and OK.
void chooseFile(const QString &path)
{
    answerFileChooserWith(path);
}

// Finds the panel's widgets by object name, which works for children that Form1 has no public
// member for. The window owns the widgets, so a Panel must not outlive its Form1. A renamed widget
// gives a null pointer here.
struct Panel {
    explicit Panel(Form1 &w)
        : list(w.findChild<QListWidget *>(QStringLiteral("List1"))),
          import(w.findChild<QPushButton *>(QStringLiteral("Command19"))),
          hide(w.findChild<QPushButton *>(QStringLiteral("Command20")))
    {
    }
    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    QListWidget *list;
    QPushButton *import;
    QPushButton *hide;
};

} // namespace

class PreviousQueriesTest : public QObject {
    Q_OBJECT
private slots:
    // The recorder is shared by all the tests, and they compare its whole message list, so
    // leftovers from one test would fail the next.
    void init() { recordingDialogs().clear(); }

    void showAndHide()
    {
        Form1 w;
        Panel p(w);
        QVERIFY(w.Frame8->isHidden());
        QCOMPARE(w.Frame8->title(), QStringLiteral("Querys"));
        QCOMPARE(p.import->text(), QStringLiteral("Import"));
        QCOMPARE(p.hide->text(), QStringLiteral("Hide"));
        w.MQuerys->trigger();
        w.MQuerys->trigger(); // shows, never hides
        QVERIFY(!w.Frame8->isHidden());
        p.hide->click();
        QVERIFY(w.Frame8->isHidden());
    }

    // Two line breaks in a row, "\r\n\r\n", separate the items. In the first row, three line
    // breaks stand between A and B: two are the separator and the third stays in front of B,
    // giving "\r\nB". The empty piece before A makes no item.
    void importSplitsAtEmptyLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("log of three statements")
            << QByteArray("\r\n\r\nA\r\n\r\n\r\nB\r\n\r\n\r\nC\r\n") << QStringList{"A", "\r\nB", "\r\nC\r\n"};
        QTest::newRow("no empty line: one item") << QByteArray("select 1\r\nfrom t") << QStringList{"select 1\r\nfrom t"};
        QTest::newRow("empty file") << QByteArray() << QStringList();
        // Splitting gives "A", three spaces, "B" and "\r\n". The piece of spaces is dropped, while
        // the piece that is only a line break stays as an item.
        QTest::newRow("spaces skipped, line breaks kept")
            << QByteArray("A\r\n\r\n   \r\n\r\nB\r\n\r\n\r\n") << QStringList{"A", "B", "\r\n"};
        QTest::newRow("UTF-8") << QByteArray("\r\n\r\nselect 'Zoë'\r\n") << QStringList{QStringLiteral("select 'Zoë'\r\n")};
    }

    void importSplitsAtEmptyLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, items);
        Form1 w;
        Panel p(w);
        // An item that is there beforehand shows that an import appends to the list and does not
        // replace it.
        p.list->addItem(QStringLiteral("already there"));
        chooseFile(writeFile(QStringLiteral("import.log"), file));
        p.import->click();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(p.items(), QStringList{QStringLiteral("already there")} + items);
        QCOMPARE(w.fileChooser().selectedFilePath(), TestEnvironment::root() + QStringLiteral("/import.log"));
        QVERIFY(!w.fileChooser().form().Frame1->isHidden()); // export options shown
        QVERIFY(w.fileChooser().form().Frame4->isHidden());
    }

    void importErrors()
    {
        Form1 w;
        Panel p(w);
        p.list->addItem(QStringLiteral("kept"));

        // Cancelled chooser.
        recordingDialogs().modalHandler = [](QDialog &dialog) {
            dialog.reject();
            return int(QDialog::Rejected);
        };
        p.import->click();
        QVERIFY(settle());
        // Cancelling does not end the import silently: it is reported as an invalid file, and the
        // list keeps its item.
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("Invalid File")});
        QCOMPARE(p.items(), QStringList{QStringLiteral("kept")});

        // The chosen file is gone before it is read: its error, the list
        // unchanged.
        recordingDialogs().clear();
        const QString path = writeFile(QStringLiteral("gone.log"), QByteArray("\r\n\r\nA\r\n"));
        recordingDialogs().modalHandler = [path](QDialog &dialog) {
            // The cast relies on the import opening no dialog but a FormFile. Command1 accepts the
            // path while the file still exists, and only then is the file removed, so the failure
            // comes from the reading and not from the chooser.
            static_cast<FormFile &>(dialog).Text2->setText(path);
            static_cast<FormFile &>(dialog).Command1->click();
            QFile::remove(path);
            return int(QDialog::Accepted);
        };
        p.import->click();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("53\r\nFile not found: ") + path});
        QCOMPARE(p.items(), QStringList{QStringLiteral("kept")});
    }

    void logThenImportThenPick()
    {
        // What the statement log writes comes back as the statements run,
        // and a click puts one into the query box.
        const QString database = makeSqliteFile(QStringLiteral("pick.db"), QStringLiteral("CREATE TABLE t (a INT);"));
        Form1 w;
        Panel p(w);
        w.Combo1->setEditText(QStringLiteral("SQLite"));
        w.Text8->setText(database);
        w.Check4->setChecked(true);
        for (const char *sql : {"select 1", "select a\nfrom t", "select 2"}) {
            w.Text1->setPlainText(QString::fromLatin1(sql));
            w.Command1->click();
            QVERIFY(settle());
        }
        // Logged while the panel is hidden: the items are there at once.
        QCOMPARE(p.items(), QStringList({"select 1", "select a\nfrom t", "select 2"}));

        // Emptied so that the items compared below can come only from the import.
        p.list->clear();
        chooseFile(statementLogPath(QDate::currentDate()));
        w.MQuerys->trigger();
        p.import->click();
        QVERIFY(settle());
        // The log separates statements by three line breaks, so all but the first item keep one in
        // front, as in the import test. The "\n" inside the second statement comes back as "\r\n".
        QCOMPARE(p.items(), QStringList({"select 1", "\r\nselect a\r\nfrom t", "\r\nselect 2\r\n"}));

        // The click below is aimed at an item's rectangle, so the window has to be on screen and
        // laid out first.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QListWidgetItem *second = p.list->item(1);
        // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not
        // to the list itself.
        QTest::mouseClick(p.list->viewport(), Qt::LeftButton, {}, p.list->visualItemRect(second).center());
        // The query box holds line breaks as "\n", so both "\r\n" pairs of the item read back as
        // one character each.
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("\nselect a\nfrom t"));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }
};

VANTREL_TEST_MAIN(PreviousQueriesTest)
#include "tst_previousqueries.moc"
