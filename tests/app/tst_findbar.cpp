// Find in the query box and in the plain-text result: Ctrl+F opens a bar
// under the text, Enter and F3 find forward, Shift+F3 backward, the search
// goes on from the other end, Match case narrows it, "Not found" shows in
// the bar (never a message box), Escape closes it, and the field and the
// result are read by assistive technology.

#include "FindBar.h"
#include "Form1.h"
#include "TestEnvironment.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

using namespace vantrel;
using namespace Qt::StringLiterals;

namespace {

FindBar *barOf(QWidget *box) { return box->findChild<FindBar *>(); }

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Ctrl+F in the box, the text typed into the bar's field, Enter.
void findFrom(QWidget *box, const QString &text)
{
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_F, Qt::ControlModifier);
    FindBar *bar = barOf(box);
    QVERIFY(bar && bar->isVisible());
    QTRY_VERIFY(bar->field()->hasFocus());
    QTest::keyClicks(bar->field(), text);
    QTest::keyClick(bar->field(), Qt::Key_Return);
}

struct Shown {
    Form1 w;
    Shown()
    {
        w.show();
        w.activateWindow();
    }
};

} // namespace

class FindBarTest : public QObject {
    Q_OBJECT
private slots:
    void findInQueryBox();
    void notFoundAndEscape();
    void findInMillionLineResult();
};

void FindBarTest::findInQueryBox()
{
    Shown shown;
    Form1 &w = shown.w;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QStringList lines{u"SELECT a"_s, u"select b"_s, u"SeLeCt c"_s};
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("-- filler %1").arg(i);
    lines << u"select z -- far down"_s;
    w.Text1->setPlainText(lines.join(u'\n'));
    auto selection = [&w] {
        const QTextCursor c = w.Text1->textCursor();
        return std::pair(c.blockNumber(), c.selectedText());
    };

    // Forward: the first place from the caret, case-blind.
    findFrom(w.Text1, u"select"_s);
    FindBar *bar = barOf(w.Text1);
    QCOMPARE(selection(), std::pair(0, u"SELECT"_s));
    QCOMPARE(bar->result()->text(), QString());
    QTest::keyClick(bar->field(), Qt::Key_F3);
    QCOMPARE(selection(), std::pair(1, u"select"_s));
    QTest::keyClick(bar->field(), Qt::Key_F3);
    QCOMPARE(selection(), std::pair(2, u"SeLeCt"_s));
    // F3 works from the box too, and scrolls the match into view.
    w.Text1->setFocus();
    QTest::keyClick(w.Text1, Qt::Key_F3);
    QCOMPARE(selection(), std::pair(2003, u"select"_s));
    QVERIFY(w.Text1->viewport()->rect().contains(w.Text1->cursorRect()));
    // Past the last one it goes on from the top and says so.
    QTest::keyClick(w.Text1, Qt::Key_F3);
    QCOMPARE(selection(), std::pair(0, u"SELECT"_s));
    QCOMPARE(bar->result()->text(), u"Went on from the top"_s);
    QVERIFY(w.Text1->viewport()->rect().contains(w.Text1->cursorRect()));

    // Backward from the first goes on from the bottom.
    QTest::keyClick(w.Text1, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(selection(), std::pair(2003, u"select"_s));
    QCOMPARE(bar->result()->text(), u"Went on from the bottom"_s);
    QTest::keyClick(w.Text1, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(selection(), std::pair(2, u"SeLeCt"_s));
    QCOMPARE(bar->result()->text(), QString());
    // Shift+Enter in the field is backward too.
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(selection(), std::pair(1, u"select"_s));

    // Match case passes over the other spellings.
    QTest::mouseClick(bar->matchCase(), Qt::LeftButton);
    QVERIFY(bar->matchCase()->isChecked());
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QCOMPARE(selection(), std::pair(2003, u"select"_s));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QCOMPARE(selection(), std::pair(1, u"select"_s));
    QCOMPARE(bar->result()->text(), u"Went on from the top"_s);
    QCOMPARE(w.Text1->toPlainText(), lines.join(u'\n')); // find never edits
}

void FindBarTest::notFoundAndEscape()
{
    Shown shown;
    Form1 &w = shown.w;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Text1->setPlainText(u"SELECT 1\nFROM t"_s);
    const int textHeight = w.Text1->viewport()->height();
    const QRect boxGeometry = w.Text1->geometry();
    findFrom(w.Text1, u"FROM"_s);
    FindBar *bar = barOf(w.Text1);
    QCOMPARE(w.Text1->textCursor().selectedText(), u"FROM"_s);
    // The bar sits below the text, inside the box, which keeps its place.
    QCOMPARE(w.Text1->geometry(), boxGeometry);
    QVERIFY(w.Text1->viewport()->height() < textHeight);
    QVERIFY(bar->geometry().top() >= w.Text1->viewport()->geometry().bottom());
    QCOMPARE(accessibleName(bar->field()), u"Find"_s);

    QTest::keyClick(bar->field(), Qt::Key_Backspace);
    QTest::keyClicks(bar->field(), u"X"_s);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QCOMPARE(bar->result()->text(), u"Not found"_s);
    QCOMPARE(accessibleName(bar->result()), u"Not found"_s);
    QCOMPARE(w.Text1->textCursor().selectedText(), u"FROM"_s);
    QVERIFY(recordingDialogs().messages.isEmpty());

    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QTRY_VERIFY(w.Text1->hasFocus());
    QCOMPARE(w.Text1->viewport()->height(), textHeight);
}

void FindBarTest::findInMillionLineResult()
{
    Shown shown;
    Form1 &w = shown.w;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.PlainText->trigger();
    QVERIFY(w.Text2->isVisible());
    QString text;
    text.reserve(30'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        text += QStringLiteral("row %1:\tcustomer %2\r\n").arg(i).arg(i % 9973 == 0 ? u"Ölund"_s : u"ölund"_s);
    w.Text2->appendText(text);
    QCOMPARE(w.Text2->lineCount(), 1'000'001);
    auto selected = [&w] { return w.Text2->selectedText(); };
    auto topLine = [&w] { return w.Text2->verticalScrollBar()->value(); };

    findFrom(w.Text2, u"row 700000:"_s);
    FindBar *bar = barOf(w.Text2);
    QCOMPARE(selected(), u"row 700000:"_s);
    QVERIFY(topLine() <= 700000 && 700000 < topLine() + 30);

    // Match case: only every 9973rd line has the capital.
    bar->field()->clear();
    QTest::keyClicks(bar->field(), u"Ölund"_s);
    QTest::mouseClick(bar->matchCase(), Qt::LeftButton);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    qsizetype from = 0, to = 0;
    QVERIFY(w.Text2->selectionOffsets(from, to));
    const qsizetype line = w.Text2->lineOfOffset(from);
    QCOMPARE(line, 9973 * 71); // the first multiple of 9973 after 700000
    QVERIFY(topLine() <= line && line < topLine() + 30);
    // Backward twice, then forward past the end goes on from the top.
    QTest::keyClick(w.Text2, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(w.Text2, Qt::Key_F3, Qt::ShiftModifier);
    QVERIFY(w.Text2->selectionOffsets(from, to));
    QCOMPARE(w.Text2->lineOfOffset(from), 9973 * 69);
    QVERIFY(topLine() <= 9973 * 69 && 9973 * 69 < topLine() + 30);
    for (int i = 0; i < 100 - 69; ++i)
        QTest::keyClick(w.Text2, Qt::Key_F3);
    QVERIFY(w.Text2->selectionOffsets(from, to));
    QCOMPARE(w.Text2->lineOfOffset(from), 9973 * 100);
    QCOMPARE(bar->result()->text(), QString());
    QTest::keyClick(w.Text2, Qt::Key_F3);
    QVERIFY(w.Text2->selectionOffsets(from, to));
    QCOMPARE(w.Text2->lineOfOffset(from), 0);
    QCOMPARE(bar->result()->text(), u"Went on from the top"_s);
    QCOMPARE(selected(), u"Ölund"_s);
    // Case-blind finds the next line's small letter.
    QTest::mouseClick(bar->matchCase(), Qt::LeftButton);
    QTest::keyClick(w.Text2, Qt::Key_F3);
    QCOMPARE(selected(), u"ölund"_s);
    QVERIFY(w.Text2->selectionOffsets(from, to));
    QCOMPARE(w.Text2->lineOfOffset(from), 1);

    bar->field()->clear();
    QTest::keyClicks(bar->field(), u"no such"_s);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QCOMPARE(bar->result()->text(), u"Not found"_s);
    QCOMPARE(selected(), u"ölund"_s);
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
}

VANTREL_TEST_MAIN(FindBarTest)
#include "tst_findbar.moc"
