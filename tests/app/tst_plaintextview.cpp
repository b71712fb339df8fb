// The plain-text result box: text added in pieces shows as lines, reads
// back as the box's text, can be selected and copied, and is held in little
// more room than the text itself.

#include "PlainTextView.h"
#include "TestEnvironment.h"

#include <QClipboard>

using namespace vantrel;

class PlainTextViewTest : public QObject {
    Q_OBJECT
private slots:
    void piecesBecomeLines();
    void selectAndCopy();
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
    view.selectAll();
    QVERIFY(view.selectedText() == all.replace(QLatin1String("\n"), QLatin1String("\r\n")));
    QVERIFY2(view.storageBytes() < utf8 * 2 + 200001 * 16,
             qPrintable(QStringLiteral("%1 bytes for %2 of text").arg(view.storageBytes()).arg(utf8)));
}

VANTREL_TEST_MAIN(PlainTextViewTest)
#include "tst_plaintextview.moc"
