// The plain-text result box: text added in pieces shows as lines, reads
// back as the box's text, is drawn again only when it arrives in sight, can
// be selected and copied (with the mouse and the caret keys), is read by
// assistive technology, and is held in little more room than the text
// itself.

#include "PlainTextView.h"
#include "TestEnvironment.h"

#include <QAccessible>
#include <QClipboard>
#include <QScrollBar>

using namespace vantrel;

namespace {

QAccessibleTextInterface *textOf(PlainTextView &view)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    return accessible ? accessible->textInterface() : nullptr;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class PlainTextViewTest : public QObject {
    Q_OBJECT
private slots:
    void piecesBecomeLines();
    void textOutOfSightIsNotDrawnAgain();
    void selectAndCopy();
    void caretKeysSelect_data();
    void caretKeysSelect();
    void readByAssistiveTechnology();
    void compactStorage();
};

void PlainTextViewTest::piecesBecomeLines()
{
    PlainTextView view;
    view.resize(400, 200);
    view.show();
    // A piece may end inside a line; a value may hold a line break.
    view.appendText(u"id\tname\t\r\n1\tZoë Ånström\t\r\n2\t");
    view.appendText(u"two\r\nlines\t\r\n");
    QCOMPARE(view.lineCount(), 5);
    QCOMPARE(view.toPlainText(), QStringLiteral("id\tname\t\n1\tZoë Ånström\t\n2\ttwo\nlines\t\n"));
    view.clear();
    QCOMPARE(view.lineCount(), 1);
    QCOMPARE(view.toPlainText(), QString());
    view.setPlainText(QStringLiteral("😀\tx"));
    QCOMPARE(view.toPlainText(), QStringLiteral("😀\tx"));
}

void PlainTextViewTest::textOutOfSightIsNotDrawnAgain()
{
    // Rows arriving while the user reads the first lines leave those lines
    // as drawn; a line that arrives on screen, or the text under a scrolled
    // view, is drawn.
    PlainTextView view;
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PaintCounter counter(view.viewport());
    const auto lines = [](int from, int count) {
        QString text;
        for (int i = from; i < from + count; ++i)
            text += QStringLiteral("%1\tvalue\t\r\n").arg(i);
        return text;
    };
    view.appendText(lines(0, 5));
    QTRY_VERIFY(counter.paints > 0); // in sight
    view.appendText(lines(5, 500));
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 400);
    QCoreApplication::processEvents();
    const int before = counter.paints;
    view.appendText(lines(505, 500)); // far below the lines in sight
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, before);
    QVERIFY(view.verticalScrollBar()->maximum() > 900); // the scroll bar knows of them

    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY(counter.paints > before);
    const int atEnd = counter.paints;
    view.appendText(lines(1005, 1)); // the last lines are in sight now
    QTRY_VERIFY(counter.paints > atEnd);
}

void PlainTextViewTest::selectAndCopy()
{
    PlainTextView view;
    view.resize(400, 200);
    view.show();
    view.appendText(u"id\tname\t\r\n1\tZoë\t\r\n");
    QCOMPARE(view.selectedText(), QString());
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view.selectedText(), QStringLiteral("id\tname\t\r\n1\tZoë\t\r\n"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("id\tname\t\r\n1\tZoë\t\r\n"));

    // A double click on the second line's second value selects that value.
    const QFontMetrics metrics(view.font());
    const QPoint onZoe(4 + 80 + metrics.horizontalAdvance(QStringLiteral("Z")), metrics.lineSpacing() + 2);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, onZoe);
    QCOMPARE(view.selectedText(), QStringLiteral("Zoë"));
}

void PlainTextViewTest::caretKeysSelect_data()
{
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("caret"); // offset in the text joined by "\n"

    using K = QKeyCombination;
    const auto shift = Qt::ShiftModifier;
    const auto ctrlShift = Qt::ShiftModifier | Qt::ControlModifier;
    // The text: "id\tname\t" / "1\tZoë 😀\t" / "2\tBob\t"; the caret starts at 0.
    QTest::newRow("Shift+End selects the line") << QList<K>{K(shift, Qt::Key_End)} << "id\tname\t" << 8;
    QTest::newRow("Down, then Shift+Right three times")
        << QList<K>{K(Qt::Key_Down), K(shift, Qt::Key_Right), K(shift, Qt::Key_Right), K(shift, Qt::Key_Right)}
        << "1\tZ" << 12;
    QTest::newRow("Shift+Right over the line break") << QList<K>{K(Qt::Key_End), K(shift, Qt::Key_Right)} << "\r\n"
                                                     << 9;
    QTest::newRow("Shift+Left over a character beyond the BMP")
        << QList<K>{K(Qt::Key_Down), K(Qt::Key_End), K(shift, Qt::Key_Left), K(shift, Qt::Key_Left)}
        << "😀\t" << 15;
    QTest::newRow("Shift+Down twice") << QList<K>{K(shift, Qt::Key_Down), K(shift, Qt::Key_Down)}
                                      << "id\tname\t\r\n1\tZoë 😀\t\r\n" << 19;
    QTest::newRow("Ctrl+Shift+End from the second line")
        << QList<K>{K(Qt::Key_Down), K(ctrlShift, Qt::Key_End)} << "1\tZoë 😀\t\r\n2\tBob\t" << 25;
    QTest::newRow("Ctrl+Shift+Home back from the end")
        << QList<K>{K(Qt::ControlModifier, Qt::Key_End), K(ctrlShift, Qt::Key_Home)}
        << "id\tname\t\r\n1\tZoë 😀\t\r\n2\tBob\t" << 0;
    QTest::newRow("Shift+Home after a plain move") << QList<K>{K(Qt::Key_Down), K(Qt::Key_Right), K(Qt::Key_Right),
                                                               K(shift, Qt::Key_Home)}
                                                   << "1\t" << 9;
    QTest::newRow("a plain arrow ends the selection")
        << QList<K>{K(shift, Qt::Key_End), K(Qt::Key_Left)} << QString() << 0;
    QTest::newRow("Ctrl+Shift+Right selects a word")
        << QList<K>{K(Qt::Key_Right), K(Qt::Key_Right), K(Qt::Key_Right), K(ctrlShift, Qt::Key_Right)} << "name"
        << 7;
}

void PlainTextViewTest::caretKeysSelect()
{
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, selected);
    QFETCH(int, caret);
    PlainTextView view;
    view.resize(400, 200);
    view.show();
    view.appendText(u"id\tname\t\r\n1\tZoë 😀\t\r\n2\tBob\t");
    for (const QKeyCombination key : keys)
        QTest::keyClick(&view, key.key(), key.keyboardModifiers());
    QCOMPARE(view.selectedText(), selected);
    QCOMPARE(int(view.cursorOffset()), caret);
}

void PlainTextViewTest::readByAssistiveTechnology()
{
    PlainTextView view;
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.appendText(u"id\tname\t\r\n1\tZoë 😀\t\r\n");
    view.appendText(u"2\tBob\t");
    const QString all = QStringLiteral("id\tname\t\n1\tZoë 😀\t\n2\tBob\t");

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().readOnly);
    QVERIFY(accessible->state().multiLine);
    QVERIFY(accessible->state().focusable);
    QCOMPARE(accessible->text(QAccessible::Value), all);
    QAccessibleTextInterface *text = textOf(view);
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(all.size()));
    QCOMPARE(text->text(0, text->characterCount()), all);
    QCOMPARE(text->text(11, 17), all.mid(11, 6));

    // Lines, words and characters around an offset, as a reader walks them.
    int start = -1, end = -1;
    const int zoe = int(all.indexOf(u"Zoë"));
    QCOMPARE(text->textAtOffset(zoe + 1, QAccessible::LineBoundary, &start, &end), QStringLiteral("1\tZoë 😀\t\n"));
    QCOMPARE(QPair(start, end), QPair(9, 19));
    QCOMPARE(text->textAtOffset(zoe + 1, QAccessible::WordBoundary, &start, &end), QStringLiteral("Zoë"));
    QCOMPARE(QPair(start, end), QPair(zoe, zoe + 3));
    QCOMPARE(text->textBeforeOffset(zoe, QAccessible::LineBoundary, &start, &end), QStringLiteral("id\tname\t\n"));
    QCOMPARE(text->textAfterOffset(zoe, QAccessible::LineBoundary, &start, &end), QStringLiteral("2\tBob\t"));
    QCOMPARE(QPair(start, end), QPair(19, int(all.size())));
    QCOMPARE(text->textAtOffset(zoe + 4, QAccessible::CharBoundary, &start, &end), QStringLiteral("😀"));
    QCOMPARE(text->textBeforeOffset(9, QAccessible::CharBoundary, &start, &end), QStringLiteral("\n"));
    QCOMPARE(text->textAfterOffset(all.size() - 1, QAccessible::LineBoundary, &start, &end), QString());
    QCOMPARE(text->textAtOffset(-1, QAccessible::WordBoundary, &start, &end), QStringLiteral("\t"));

    // The caret and the selection made with the keyboard, as the reader
    // reads them.
    QCOMPARE(text->cursorPosition(), 0);
    QCOMPARE(text->selectionCount(), 0);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(QPair(start, end), QPair(9, 18));
    QCOMPARE(text->cursorPosition(), 18);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    text->selection(0, &start, &end);
    QCOMPARE(QPair(start, end), QPair(0, int(all.size())));

    // The reader sets the selection and the caret; the box shows them.
    text->setSelection(0, 3, 7);
    QCOMPARE(view.selectedText(), QStringLiteral("name"));
    QCOMPARE(text->cursorPosition(), 7);
    text->setSelection(0, 17, 11); // made backwards: the caret at its start
    QCOMPARE(view.selectedText(), QStringLiteral("Zoë 😀"));
    QCOMPARE(text->cursorPosition(), 11);
    text->setCursorPosition(int(all.size()));
    QCOMPARE(text->selectionCount(), 0);
    QCOMPARE(text->cursorPosition(), int(all.size()));
    text->addSelection(0, 2);
    QCOMPARE(view.selectedText(), QStringLiteral("id"));
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);

    // Where a character is drawn and which one lies at a point.
    const QRect onZoe = text->characterRect(zoe);
    QVERIFY(!onZoe.isEmpty());
    QCOMPARE(text->offsetAtPoint(onZoe.center() - QPoint(onZoe.width() / 4, 0)), zoe);
}

void PlainTextViewTest::compactStorage()
{
    // Over several blocks of storage, lines that cross from one block to
    // the next read back whole.
    PlainTextView view;
    QString piece, all;
    qsizetype utf8 = 0;
    for (int i = 0; i < 200000; ++i) {
        piece += QStringLiteral("%1\tcustomer number %2\tMalmö\t\r\n").arg(i).arg(i % 9973);
        if (piece.size() > 60000) {
            all += piece;
            utf8 += piece.toUtf8().size();
            view.appendText(piece);
            piece.clear();
        }
    }
    all += piece;
    utf8 += piece.toUtf8().size();
    view.appendText(piece);
    QCOMPARE(view.lineCount(), 200001);
    QVERIFY(utf8 > 3 << 20);
    QVERIFY(view.toPlainText() == all.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    view.resize(600, 300);
    view.show();
    // Assistive technology counts and reads it without reading all of it
    // each time: a line deep in the text, the caret at the end.
    QAccessibleTextInterface *text = textOf(view);
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(all.size()));
    const QString line = QStringLiteral("150000\tcustomer number %1\tMalmö\t\n").arg(150000 % 9973);
    const int at = int(all.indexOf(line));
    int start = -1, end = -1;
    QCOMPARE(text->textAtOffset(at + 3, QAccessible::LineBoundary, &start, &end), line);
    QCOMPARE(QPair(start, end), QPair(at, at + int(line.size())));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(text->cursorPosition(), int(all.size()));
    view.selectAll();
    QVERIFY(view.selectedText() == all.replace(QLatin1String("\n"), QLatin1String("\r\n")));
    QVERIFY2(view.storageBytes() < utf8 * 2 + 200001 * 16,
             qPrintable(QStringLiteral("%1 bytes for %2 of text").arg(view.storageBytes()).arg(utf8)));
}

VANTREL_TEST_MAIN(PlainTextViewTest)
#include "tst_plaintextview.moc"
