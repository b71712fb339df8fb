// A single value of 50 MB through the window, in each presentation: it
// arrives whole (the program once crashed inside the SQLite driver here),
// and the views are handed only what they can show of it.

#include "Form1.h"
#include "FormFile.h"
#include "RecordingDialogs.h"
#include "ResultGrid.h"
#include "ResultGridModel.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kLarge = QStringLiteral("select hex(zeroblob(26214400)) as big, 'after' as next");
constexpr qsizetype kChars = 52428800;

void prepare(Form1 &w, const QString &database)
{
    w.Combo1->setEditText(sqliteProfile(database).typeText);
    w.Text8->setText(sqliteProfile(database).location);
    w.Check1->setChecked(false);
    w.Check4->setChecked(false);
    w.Text1->setPlainText(kLarge);
}

} // namespace

class LargeValuesTest : public QObject {
    Q_OBJECT
private slots:
    void fiftyMegabytesInEachPresentation();
};

void LargeValuesTest::fiftyMegabytesInEachPresentation()
{
    const QString database = makeSqliteFile(QStringLiteral("large.db"), QStringLiteral("CREATE TABLE t (x INTEGER);"));
    Form1 w;
    prepare(w, database);
    w.show();

    w.Command1->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QCOMPARE(w.StatusPanel1->text(), QStringLiteral("Rows: 1"));
    QCOMPARE(w.grid().utf8(1, 2).size(), kChars); // hex digits: one byte each
    QCOMPARE(w.grid().text(1, 3), QStringLiteral("after"));
    const QAbstractItemModel *model = w.MSFlexGrid1->model();
    const QString shown = model->data(model->index(0, 2)).toString();
    QCOMPARE(shown.size(), ResultGridModel::kShownChars + 1);
    QVERIFY(shown.startsWith(QLatin1String("0000")) && shown.endsWith(QChar(0x2026)));
    w.MSFlexGrid1->viewport()->repaint(); // painted with the value in view

    w.PlainText->trigger();
    w.Command1->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QCOMPARE(w.Text2->lineCount(), 3);
    const QString text = w.Text2->toPlainText();
    QCOMPARE(text.size(), kChars + 18); // two lines: "big\tnext\t\n" and the value, "\tafter\t\n"
    QVERIFY(text.startsWith(QLatin1String("big\tnext\t\n0000")) && text.endsWith(QLatin1String("0000\tafter\t\n")));
    w.Text2->viewport()->repaint();

    w.DataGrid->trigger();
    const QString path = TestEnvironment::root() + QStringLiteral("/large.txt");
    answerFileChooserWith(path);
    w.DataOutputtoFile->trigger();
    QVERIFY(settle());
    QVERIFY(w.DataOutputtoFile->isChecked());
    w.Command1->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("Export Complete")});
    // Header and row, each field followed by the delimiter and each line by
    // CR LF, then the empty line that ends the block.
    const qint64 delimiter = w.fileChooser().exportDelimiter().toUtf8().size();
    QCOMPARE(QFileInfo(path).size(), qint64(kChars) + (3 + 4 + 2 * delimiter + 2) + (5 + 2 * delimiter + 2) + 2);
}

VANTREL_TEST_MAIN(LargeValuesTest)
#include "tst_largevalues.moc"
