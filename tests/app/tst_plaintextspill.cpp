// The plain-text result box with a text larger than the memory set aside for
// it: what goes to the file reads, draws, selects, copies and finds exactly
// as the same text held in memory; the file goes with the text; a disk that
// will not take it ends the run with a clear message and keeps the lines.

#include "Form1.h"
#include "PlainTextView.h"
#include "RecordingDialogs.h"
#include "SmallDisk.h"
#include "SpillFiles.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>

#include <cstring>
#include <memory>

#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Lines of varied length with characters of two, three and four bytes, so
// lines and characters straddle the 1 MB blocks.
QString sampleLine(int i)
{
    return QStringLiteral("%1\tcustomer %2\tMalmö ★ 😀 %3\t\r\n")
        .arg(i)
        .arg(QString(i % 37, u'é'))
        .arg(i * 7919 % 100003);
}

// About 6 MB of text, added in pieces of about 64 KB as a fetch adds them.
QString fillSample(PlainTextView &view, int lines = 100000)
{
    QString piece, all;
    for (int i = 0; i < lines; ++i) {
        piece += sampleLine(i);
        if (piece.size() > 60000 || i == lines - 1) {
            view.appendText(piece);
            all += piece;
            piece.clear();
        }
    }
    return all;
}

void setBudgetMegabytes(int megabytes) { qputenv("VANTREL_RESULT_MEMORY_MB", QByteArray::number(megabytes)); }

QImage shown(PlainTextView &view) { return view.viewport()->grab().toImage(); }

} // namespace

class PlainTextSpillTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { cacheHome_ = qgetenv("XDG_CACHE_HOME"); }
    void cleanup()
    {
        qunsetenv("VANTREL_RESULT_MEMORY_MB");
        qputenv("XDG_CACHE_HOME", cacheHome_);
        recordingDialogs().clear();
    }
    void spilledTextWorksAsInMemory();
    void fileGoesWithTheText();
    void fullDiskEndsTheRunKeepingTheLines();

private:
    QByteArray cacheHome_;
};

void PlainTextSpillTest::spilledTextWorksAsInMemory()
{
    setBudgetMegabytes(1);
    PlainTextView spilled;
    setBudgetMegabytes(1024);
    PlainTextView held;
    const QString all = fillSample(spilled);
    QCOMPARE(fillSample(held), all);
    const qsizetype utf8 = all.toUtf8().size();
    QVERIFY(utf8 > 5 << 20);

    // One block and the one being filled stay in memory, with the index.
    QVERIFY2(spilled.storageBytes() < 3 << 20, qPrintable(QString::number(spilled.storageBytes())));
    QVERIFY(held.storageBytes() > utf8);
    QCOMPARE(openSpillFiles(spillFolder()), 1);
    QVERIFY(spillFileMapped(spillFolder()));
    QCOMPARE(spillFolderEntries(spillFolder()), QStringList()); // nothing with a name

    QCOMPARE(spilled.lineCount(), held.lineCount());
    QVERIFY(spilled.toPlainText() == held.toPlainText());

    for (PlainTextView *view : {&spilled, &held}) {
        view->resize(500, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    // The same keys and clicks in each, then the same pictures and texts.
    const QFontMetrics metrics(held.font());
    const QPoint second(40, metrics.lineSpacing() + 2), fifth(200, 4 * metrics.lineSpacing() + 2);
    const auto drive = [&](PlainTextView &view) {
        QStringList seen;
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(&view, Qt::Key_PageUp);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        seen << QApplication::clipboard()->text() << QString::number(view.cursorOffset());
        view.clearFocus(); // no caret in the pictures
        const QImage keys = shown(view);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, second);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, fifth);
        seen << view.selectedText();
        view.clearFocus();
        const QImage clicks = shown(view);
        // The middle of the text, where its blocks were written to the file.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        const QImage middle = shown(view);
        seen << QString::number(view.find(QStringLiteral("99990\tcustomer"), true, Qt::CaseSensitive, true));
        seen << view.selectedText() << QString::number(view.cursorOffset());
        seen << QString::number(view.find(QStringLiteral("éé\tMALMÖ"), false, Qt::CaseInsensitive, false));
        seen << QString::number(view.cursorOffset());
        return std::tuple(seen, keys, clicks, middle);
    };
    const auto [spilledSeen, spilledKeys, spilledClicks, spilledMiddle] = drive(spilled);
    const auto [heldSeen, heldKeys, heldClicks, heldMiddle] = drive(held);
    QCOMPARE(spilledSeen, heldSeen);
    QVERIFY(!heldSeen[0].isEmpty() && !heldSeen[2].isEmpty() && heldSeen[3] == QLatin1String("1"));
    QVERIFY(spilledKeys == heldKeys);
    QVERIFY(spilledClicks == heldClicks);
    QVERIFY(spilledMiddle == heldMiddle);

    // Assistive technology reads the same text, across the blocks.
    QAccessibleTextInterface *spilledText = QAccessible::queryAccessibleInterface(&spilled)->textInterface();
    QAccessibleTextInterface *heldText = QAccessible::queryAccessibleInterface(&held)->textInterface();
    QCOMPARE(spilledText->characterCount(), heldText->characterCount());
    for (const int at : {1 << 20, 3 << 20, heldText->characterCount() - 5000})
        QCOMPARE(spilledText->text(at - 3000, at + 3000), heldText->text(at - 3000, at + 3000));

    spilled.selectAll();
    held.selectAll();
    QVERIFY(spilled.selectedText() == held.selectedText());
}

void PlainTextSpillTest::fileGoesWithTheText()
{
    setBudgetMegabytes(1);
    auto view = std::make_unique<PlainTextView>();
    fillSample(*view);
    QCOMPARE(openSpillFiles(spillFolder()), 1);
    QVERIFY(spillFileMapped(spillFolder()));
    view->clear();
    QCOMPARE(openSpillFiles(spillFolder()), 0);
    QVERIFY(!spillFileMapped(spillFolder()));
    QCOMPARE(spillFolderEntries(spillFolder()), QStringList());

    // Cleared, the box takes a new text and spills it again.
    const QString again = fillSample(*view, 120000);
    QCOMPARE(openSpillFiles(spillFolder()), 1);
    QVERIFY(view->toPlainText() == QString(again).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    view.reset();
    QCOMPARE(openSpillFiles(spillFolder()), 0);
    QVERIFY(!spillFileMapped(spillFolder()));
    QCOMPARE(spillFolderEntries(spillFolder()), QStringList());
}

void PlainTextSpillTest::fullDiskEndsTheRunKeepingTheLines()
{
    VANTREL_REQUIRE_SMALL_DISK(disk, 3072);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(disk.path()));
    setBudgetMegabytes(1);
    const QString database = makeSqliteFile(QStringLiteral("spill.db"), QStringLiteral("CREATE TABLE t (x INTEGER);"));
    {
        Form1 w;
        fill(w, sqliteProfile(database));
        w.PlainText->trigger();
        w.show();
        // About 12 MB of text: a megabyte in memory, three on the disk, and
        // the rest has nowhere to go.
        runText(w, QStringLiteral("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 200000) "
                                  "SELECT i AS n, printf('%050d', i) AS padded FROM s"));
        QVERIFY(idle(w));
        QCOMPARE(recordingDialogs().messages.size(), 1);
        const QString message = recordingDialogs().messages[0];
        QVERIFY2(message.contains(QDir::toNativeSeparators(disk.path())) &&
                     message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(message));

        // Whole lines, each once and in order, as far as the fetch came.
        const QString text = w.Text2->toPlainText();
        QVERIFY(text.endsWith(u'\n'));
        const QStringList lines = text.split(u'\n');
        QVERIFY2(lines.size() > 40000 && lines.size() < 200000, qPrintable(QString::number(lines.size())));
        QCOMPARE(lines[0], QStringLiteral("n\tpadded\t"));
        for (int i = 1; i < lines.size() - 1; ++i) {
            if (lines[i] != QStringLiteral("%1\t%2\t").arg(i).arg(i, 50, 10, QLatin1Char('0')))
                QFAIL(qPrintable(QStringLiteral("line %1 reads %2").arg(i).arg(lines[i])));
        }

        // The lines so far stay usable: selected and copied with the keys.
        QTest::keyClick(w.Text2, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(w.Text2, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(w.Text2, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QApplication::clipboard()->text() == QString(text).replace(u'\n', QLatin1String("\r\n")));

        // The next run clears the box, and its file goes.
        recordingDialogs().clear();
        runText(w, QStringLiteral("SELECT 1 AS one"));
        QCOMPARE(recordingDialogs().messages, QStringList());
        QCOMPARE(w.Text2->toPlainText(), QStringLiteral("one\t\n1\t\n"));
        QCOMPARE(openSpillFiles(disk.path() + QStringLiteral("/vantrel/results")), 0);
        QVERIFY(!spillFileMapped(disk.path() + QStringLiteral("/vantrel/results")));
    }
}

VANTREL_TEST_MAIN(PlainTextSpillTest)
#include "tst_plaintextspill.moc"
