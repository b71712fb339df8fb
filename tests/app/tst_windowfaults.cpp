// The main window's own faults: pointer, panels, captions, line ends of
// stored query texts, private files, file errors that name the file, and
// nothing left behind when the window goes.

#include "DirectEditModel.h"
#include "Form1.h"
#include "Form12.h"
#include "Form2.h"
#include "FormFile.h"
#include "RecordingDialogs.h"
#include "SettingsStore.h"
#include "SmallDisk.h"
#include "StatementLog.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "ThreadCount.h"
#include "WindowTesting.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTimer>

#include <stdexcept>

using namespace vantrel;
using namespace vantrel::test;

namespace {


// Keeps just the group and other bits, so an empty result means nobody but the owner has rights. A
// file with mode 0644 gives ReadGroup and ReadOther, one with 0600 gives nothing.
QFileDevice::Permissions othersMay(const QString &path)
{
    return QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// The width a caption needs inside its control.
int neededWidth(QWidget *control, const QString &caption)
{
    // Measured with the control's own font, since a control may differ from its window.
    const QFontMetrics metrics(control->font());
    // The ampersand marks the shortcut letter and is not drawn, so "&Run" is measured as "Run".
    // The caption is copied first because remove() changes the string it is called on.
    const int text = metrics.horizontalAdvance(QString(caption).remove(QLatin1Char('&')));
    // A check box draws its indicator and a gap before the text, and both widths come from the
    // style in use. The option is filled from the box so that the style answers for this very
    // control.
    if (auto *box = qobject_cast<QCheckBox *>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        return text + box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
               box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
    }
    // Radio buttons have indicator and spacing metrics of their own, so the check box sum cannot
    // be reused.
    if (auto *radio = qobject_cast<QRadioButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        return text + radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, radio) +
               radio->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, radio);
    }
    // A push button gets 4 pixels on top of its text. Labels and group boxes fall through to the
    // bare text width.
    if (qobject_cast<QPushButton *>(control))
        return text + 4;
    return text;
}

} // namespace

// Each test builds its own Form1 as a local, so the window is destroyed when the test ends. What
// outlives a test is shared: the recorded dialogs, the settings and the database file whose path
// is in database_.
class WindowFaultsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function. The recorded messages have to go, because
    // several tests compare the whole list and a message from an earlier test would make them
    // fail.
    void init()
    {
        recordingDialogs().clear();
        database_ = makeSqliteFile(QStringLiteral("faults.db"),
                                   QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                                                  "INSERT INTO t VALUES (1, 'one');"));
    }

    void pointerOverTheGridIsAnArrow()
    {
        Form1 w;
        w.show();
        // The window gets the sizing pointer first; otherwise the arrow at the end could simply be
        // the shape it started with.
        w.surfaceMouseMove(Qt::NoButton, 2505); // on the sizing strip
        QCOMPARE(w.cursor().shape(), Qt::SizeVerCursor);
        QWidget *viewport = w.MSFlexGrid1->viewport();
        // The event goes to the viewport, the widget inside the table view that receives the
        // mouse. sendEvent delivers it before returning, so the shape can be compared at once.
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }

    void directEditPanel()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // Direct edit is switched on before the run, because it is the run that creates the model
        // checked below.
        w.DirectEdit->trigger();
        runText(w, QStringLiteral("select id, name from t"));
        // The panel paints its own background over what lies below it.
        QVERIFY(w.Frame4->autoFillBackground());
        DirectEditModel *model = w.directEditModel();
        QVERIFY(model);
        QVERIFY(model->isReadOnly());
        // Read/Write chosen the way a screen reader chooses it.
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(w.Option5);
        QVERIFY(button && button->actionInterface());
        const QStringList actions = button->actionInterface()->actionNames();
        // Which action a radio button offers is up to its accessibility interface, so toggle is
        // taken where it is listed and press otherwise.
        const QString action = actions.contains(QAccessibleActionInterface::toggleAction())
                                   ? QAccessibleActionInterface::toggleAction()
                                   : QAccessibleActionInterface::pressAction();
        button->actionInterface()->doAction(action);
        QVERIFY(w.Option5->isChecked());
        // Checking the button is not enough: the choice has to reach the model that is already
        // open.
        QVERIFY(!model->isReadOnly());
    }

    // Walks the named controls of four windows and collects each caption that is too wide, so that
    // one run reports them all instead of stopping at the first.
    void captionsFitTheirControls()
    {
        Form1 w;
        w.show();
        Form2 tools;
        tools.show();
        // Text widths depend on the font. With a substitute font the comparison below would say
        // nothing, so family and size are settled first.
        QCOMPARE(QFontInfo(w.Check2->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(w.Check2->font()).pointSize(), 8);
        QStringList cut;
        // The casts give the list one element type; without them the loop could not deduce it from
        // four different pointers.
        for (QWidget *window : {static_cast<QWidget *>(&w), static_cast<QWidget *>(&w.fileChooser().form()),
                                static_cast<QWidget *>(&form12()), static_cast<QWidget *>(&tools)}) {
            for (QWidget *control : window->findChildren<QWidget *>()) {
                QString caption;
                // A label with word wrap breaks its text over several lines, so a one-line width
                // does not apply. Its caption stays empty and the control is skipped below.
                if (auto *button = qobject_cast<QAbstractButton *>(control))
                    caption = button->text();
                else if (auto *label = qobject_cast<QLabel *>(control); label && !label->wordWrap())
                    caption = label->text();
                else if (auto *group = qobject_cast<QGroupBox *>(control))
                    caption = group->title();
                if (caption.isEmpty() || control->objectName().isEmpty() || control->objectName().startsWith(u"qt_"))
                    continue;
                // The two output option buttons are never shown; the menu stands for them.
                if (control == w.Option1 || control == w.Option2)
                    continue;
                // A caption exactly as wide as its control passes. One that needs 52 pixels in a
                // control of 48 is listed with "52 > 48" at the end.
                if (neededWidth(control, caption) > control->width())
                    cut << QStringLiteral("%1 %2 \"%3\": %4 > %5")
                               .arg(window->objectName(), control->objectName(), caption)
                               .arg(neededWidth(control, caption))
                               .arg(control->width());
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    void storedQueryTextsKeepCrLf()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // The name typed here becomes part of the settings key read below, ProfilesData\Lines.
        w.Combo2->setEditText(QStringLiteral("Lines"));
        w.Command4->click(); // Save Profile
        // With Check1 on, a change of the query text reaches the stored profile without another
        // click, so the box is checked before the text is set.
        w.Check1->setChecked(true);
        w.Text1->setPlainText(QStringLiteral("select 1\nunion select 2"));
        const QString stored = QStringLiteral("select 1\r\nunion select 2");
        QCOMPARE(settings().GetSetting(kAppName, QStringLiteral("ProfilesData\\Lines"), QStringLiteral("Text1")), stored);
        // Storing a second time must give the same text, not line ends that grow with each save.
        w.Command1->click(); // Run stores it too
        QVERIFY(settle());
        QCOMPARE(settings().GetSetting(kAppName, QStringLiteral("ProfilesData\\Lines"), QStringLiteral("Text1")), stored);
        // Text12 holds the name under which the text of Text1 is kept in QuickQuery.
        w.Text12->setText(QStringLiteral("two lines"));
        w.Command10->click(); // Add quick query
        QCOMPARE(settings().GetSetting(kAppName, QStringLiteral("QuickQuery"), QStringLiteral("two lines")), stored);
        // Read back, the box holds the lines as it had them.
        w.Check1->setChecked(false);
        // Check1 was switched off just before, or emptying the box would overwrite the stored text
        // that selectProfile() is to read back.
        w.Text1->clear();
        w.Combo2->setEditText(QStringLiteral("Lines"));
        w.selectProfile();
        QCOMPARE(w.Text1->toPlainText(), QStringLiteral("select 1\nunion select 2"));
        QCOMPARE(recordingDialogs().messages, QStringList());
    }

    void statementLogIsTheOwnersOnly()
    {
        Form1 w;
        fill(w, sqliteProfile(database_));
        // The log has to be switched on before the run, since the run writes it.
        w.Check4->setChecked(true);
        runText(w, QStringLiteral("select 'logged'"));
        const QString log = statementLogPath(QDate::currentDate());
        QVERIFY(QFileInfo::exists(log));
        QCOMPARE(othersMay(log), QFileDevice::Permissions());
        // The folder is checked as well as the file, because an open folder would still show
        // others the names in it.
        QCOMPARE(othersMay(QFileInfo(log).absolutePath()), QFileDevice::Permissions());
    }

    // A handler of the window that runs out of memory (or fails in any way
    // not the program's own) is shown as a failure; the program goes on.
    void aHandlersFailureIsShownNotFatal()
    {
        Form1 w;
        w.show();
        // Both timers fire from the event loop, so the exceptions leave a handler there and not
        // this function. The window is the context object, which drops a pending call if the
        // window goes first.
        QTimer::singleShot(0, &w, [] { throw std::bad_alloc(); });
        QTimer::singleShot(0, &w, [] { throw std::runtime_error("disk on fire"); });
        // Waits in the event loop until both messages are there, in the order the timers were
        // started. Memory failure is shown with number 7, another standard exception with its own
        // text alone.
        QTRY_COMPARE(recordingDialogs().messages,
                     QStringList({QStringLiteral("7\r\nOut of memory"), QStringLiteral("disk on fire")}));
        QVERIFY(w.isVisible());
    }

    void outputFileErrorNamesFileAndReason()
    {
        VANTREL_REQUIRE_SMALL_DISK(disk, 256);
        disk.fill();
        const QString path = disk.path() + QStringLiteral("/out.txt");
        Form1 w;
        fill(w, sqliteProfile(database_));
        // The answer is laid down before the menu action, which opens the chooser.
        answerFileChooserWith(path);
        w.DataOutputtoFile->trigger();
        QVERIFY(settle());
        // Only messages of the run itself are to be compared.
        recordingDialogs().clear();
        // 20000 rows with 26 characters of text each come to over 520000 bytes, written to a disk
        // that is already full.
        runText(w, QStringLiteral("with recursive s(i) as (select 1 union all select i + 1 from s where i < 20000) "
                                  "select i, 'some text to fill the disk' from s"));
        QCOMPARE(recordingDialogs().messages,
                 QStringList{QStringLiteral("75\r\nPath/File access error: %1: No space left on device").arg(path)});
        QVERIFY(!QFileInfo::exists(path)); // no empty file left behind
        // The Run button is usable again, so the failed run has ended properly.
        QVERIFY(w.Command1->isEnabled());
    }

    void theWindowTakesItsConnectionsAlong()
    {
        waitForReleases(); // what an earlier test let go is gone
        // The process has threads that do not belong to the window, so the later count is compared
        // with this one and not with zero.
        const int before = ownThreadCount();
        {
            // The inner block ends the window's life before the threads are counted again.
            Form1 w;
            fill(w, sqliteProfile(database_));
            w.DirectEdit->trigger();
            runText(w, QStringLiteral("select id, name from t"));
            QVERIFY(w.directEditModel());
            QVERIFY(ownThreadCount() > before); // the direct-edit connection's thread
        }
        waitForReleases();
        // A thread may end slightly after its connection was released, so the count is retried for
        // a while.
        QTRY_COMPARE(ownThreadCount(), before);
    }

private:
    // Path of the SQLite file, set anew by init() before each test.
    QString database_;
};

// The test class is defined in this source file, so the moc output is included below; without it
// the class would have no meta-object code.
VANTREL_TEST_MAIN(WindowFaultsTest)
#include "tst_windowfaults.moc"
