// An Access profile through the real window, on Jet 4 files written by the
// tests' own writer and read through the Access ODBC driver: the rows as the
// driver gives them in every presentation, runs that end without a message,
// and one clear message for what cannot be done (a file that cannot be
// opened, writes to a driver that only reads).

#include "DirectEditModel.h"
#include "Form1.h"
#include "FormFile.h"
#include "JetFileWriter.h"
#include "RecordingDialogs.h"
#include "ResultGrid.h"
#include "SettingsStore.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Type = JetFileWriter::Type;

const QString kNotFound = QStringLiteral("-2147467259\r\n");
const QString kReadOnly =
    QStringLiteral("The database driver on this machine can only read this database: nothing was changed.");

ProfileFields accessProfile(const QString &file)
{
    ProfileFields f;
    f.typeText = QStringLiteral("Access");
    f.location = file;
    return f;
}

QString pathFor(const QString &name) { return QDir(TestEnvironment::root()).filePath(name); }

// A table with every column type Access offers, Nulls in all but the
// Yes/No column, and text beyond ASCII: kept compressed where every
// character is below U+0100, as plain UCS-2 where one is not ("Łódź").
QString writeDishes()
{
    JetFileWriter writer;
    writer.addTable(QStringLiteral("Dishes"),
                    {{QStringLiteral("Id"), Type::LongInteger},
                     {QStringLiteral("Name"), Type::Text, 40},
                     {QStringLiteral("Notes"), Type::Memo},
                     {QStringLiteral("Portions"), Type::Integer},
                     {QStringLiteral("Weight"), Type::Double},
                     {QStringLiteral("Price"), Type::Currency},
                     {QStringLiteral("Served"), Type::DateTime},
                     {QStringLiteral("Vegan"), Type::YesNo}},
                    {{1, QStringLiteral("Crème Brûlée"), QStringLiteral("Caramel on top"), 4, 0.25,
                      QStringLiteral("6.5"), QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)), true},
                     {2, QStringLiteral("Åsa Öberg's pierogi"), QVariant(), QVariant(), QVariant(), QVariant(),
                      QVariant(), false},
                     {3, QStringLiteral("Soup from Łódź"), QStringLiteral("Łódź, ÅÄÖ"), -7, -1.5,
                      QStringLiteral("-1234.5678"), QDate(1999, 12, 31), true}});
    QList<JetFileWriter::Row> counted;
    for (int i = 1; i <= 300; ++i)
        counted.append({i, QStringLiteral("line %1").arg(i)});
    writer.addTable(QStringLiteral("Counted"),
                    {{QStringLiteral("N"), Type::LongInteger}, {QStringLiteral("Label"), Type::Text, 20}}, counted);
    const QString path = pathFor(QStringLiteral("dishes.mdb"));
    if (!writer.write(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The values as the driver gives them as text (isql and mdb-export show the
// same): currency with four decimals, Date/Time as "yyyy-mm-dd hh:mm:ss",
// Yes/No as 1 and 0, a Null as nothing.
const QList<QStringList> kDishes{
    {"Id", "Name", "Notes", "Portions", "Weight", "Price", "Served", "Vegan"},
    {"1", "Crème Brûlée", "Caramel on top", "4", "0.25", "6.5000", "2024-03-05 14:30:15", "1"},
    {"2", "Åsa Öberg's pierogi", "", "", "", "", "", "0"},
    {"3", "Soup from Łódź", "Łódź, ÅÄÖ", "-7", "-1.5", "-1234.5678", "1999-12-31 00:00:00", "1"},
};
const QString kSelectDishes = QStringLiteral("select * from Dishes");

QList<QStringList> gridContent(Form1 &w)
{
    QList<QStringList> rows;
    for (QStringList row : contentOf(w.grid()))
        rows << row.mid(2); // columns 0 and 1 stay empty
    return rows;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class AccessProfileTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Each test starts the window from an empty store.
        deleteSettingSections({"Options", "Profiles"});
        recordingDialogs().clear();
        database_ = writeDishes();
    }

    void rowsInTheGridThenNoMessage()
    {
        Form1 w;
        fill(w, accessProfile(database_));
        runText(w, kSelectDishes);
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(gridContent(w), kDishes);
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 3"));
        QVERIFY(idle(w));

        // Rows over several data pages, found through the table's usage map.
        runText(w, QStringLiteral("select N, Label from Counted"));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.grid().rows(), 301);
        QCOMPARE(gridContent(w).last(), QStringList({"300", "line 300"}));
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 300"));
    }

    void rowsAsPlainText()
    {
        Form1 w;
        fill(w, accessProfile(database_));
        w.PlainText->trigger();
        runText(w, kSelectDishes);
        QCOMPARE(recordingDialogs().messages, QStringList());
        QString expected;
        for (const QStringList &row : kDishes)
            expected += row.join(QLatin1Char('\t')) + QStringLiteral("\t\n");
        QCOMPARE(w.Text2->toPlainText(), expected);
        QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 3"));
        QVERIFY(idle(w));
    }

    void rowsIntoTheOutputFile()
    {
        Form1 w;
        fill(w, accessProfile(database_));
        const QString path = pathFor(QStringLiteral("dishes.txt"));
        answerFileChooserWith(path);
        w.DataOutputtoFile->trigger();
        QVERIFY(settle());
        QVERIFY(w.DataOutputtoFile->isChecked());
        runText(w, kSelectDishes);
        QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("Export Complete")});
        QString expected;
        for (const QStringList &row : kDishes)
            expected += row.join(QLatin1Char('|')) + QStringLiteral("|\r\n");
        QCOMPARE(QString::fromUtf8(bytesOf(path)), expected + QStringLiteral("\r\n"));
        QVERIFY(idle(w));
    }

    void onlySelectedTextRuns()
    {
        Form1 w;
        fill(w, accessProfile(database_));
        QVERIFY(w.RunOnlySelectedText->isChecked());
        const QString first = QStringLiteral("select Name from Dishes where Id = 1");
        const QString second = QStringLiteral("select Name from Dishes where Id = 3");
        w.Text1->setPlainText(first + QLatin1Char('\n') + second);
        QTextCursor cursor = w.Text1->textCursor();
        cursor.setPosition(int(first.size()) + 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        w.Text1->setTextCursor(cursor);
        w.Command1->click();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(gridContent(w), QList<QStringList>({{"Name"}, {"Soup from Łódź"}}));
        QVERIFY(idle(w));
    }

    void fileThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // Tests run as root, who reads any file: a file that is not a Jet
        // database and a folder stand for one that cannot be read.
        QTest::newRow("missing") << "missing.mdb" << "Could not find file '%1'.";
        QTest::newRow("not a Jet file") << "notes.mdb" << "The connection could not be opened.";
        QTest::newRow("a folder") << "folder.mdb" << "The connection could not be opened.";
    }

    void fileThatCannotBeOpened()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        const QString path = pathFor(name);
        if (name == QLatin1String("notes.mdb")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(3 * JetFileWriter::kPageSize, 'x'));
        } else if (name == QLatin1String("folder.mdb")) {
            QVERIFY(QDir().mkpath(path));
        }
        Form1 w;
        fill(w, accessProfile(path));
        runText(w, kSelectDishes);
        QCOMPARE(recordingDialogs().messages, QStringList{kNotFound + description.arg(path)});
        QCOMPARE(w.StatusPanel1->text(), QString());
        QVERIFY(idle(w));
    }

    // The driver only reads: a write from the editable grid is refused with
    // a message that says so, the cell shows its value again, the file stays.
    void directEditWriteIsRefused()
    {
        const QByteArray before = bytesOf(database_);
        Form1 w;
        fill(w, accessProfile(database_));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.DirectEdit->trigger();
        runText(w, QStringLiteral("select Id, Name from Dishes"));
        QCOMPARE(recordingDialogs().messages, QStringList());
        DirectEditModel *model = w.directEditModel();
        QVERIFY(model);
        w.Option5->click();
        QVERIFY(!model->isReadOnly());

        QTableView *grid = w.DataGrid1;
        const QModelIndex cell = model->index(0, 1);
        QCOMPARE(model->data(cell).toString(), QStringLiteral("Crème Brûlée"));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QCOMPARE(grid->currentIndex(), cell);
        QTest::keyClick(grid, Qt::Key_F2);
        auto *editor = grid->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Pudding"));
        QTest::keyClick(editor, Qt::Key_Return); // the grid commits the edit once events run
        QTRY_VERIFY(!recordingDialogs().messages.isEmpty());
        QVERIFY(settle());

        QCOMPARE(recordingDialogs().messages, QStringList{kNotFound + kReadOnly});
        QCOMPARE(model->data(cell).toString(), QStringLiteral("Crème Brûlée"));
        QCOMPARE(bytesOf(database_), before);
        QVERIFY(idle(w));
    }

    void importIsRefused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("create");
        QTest::newRow("into a table") << "Dishes" << false;
        QTest::newRow("into a new table") << "Fresh" << true;
    }

    void importIsRefused()
    {
        QFETCH(QString, table);
        QFETCH(bool, create);
        const QByteArray before = bytesOf(database_);
        const QString lines = pathFor(QStringLiteral("lines.txt"));
        {
            QFile file(lines);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("7|Tea\r\n8|Cake\r\n");
        }
        Form1 w;
        fill(w, accessProfile(database_));
        recordingDialogs().modalHandler = [&](QDialog &dialog) {
            auto &chooser = static_cast<FormFile &>(dialog);
            chooser.Text2->setText(lines);
            chooser.Text1->setText(QStringLiteral("|"));
            chooser.Text4->setText(table);
            chooser.Check2->setChecked(false);
            chooser.Check4->setChecked(create);
            chooser.Command1->click();
            return int(QDialog::Accepted);
        };
        w.MImportFile->trigger();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList{kNotFound + kReadOnly});
        QCOMPARE(bytesOf(database_), before);
        QVERIFY(idle(w));
    }

private:
    QString database_;
};

VANTREL_TEST_MAIN(AccessProfileTest)
#include "tst_accessprofile.moc"
