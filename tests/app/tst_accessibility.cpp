// What a screen reader finds in every window, opened the way a user opens
// it: each control a user reads or operates has a name to say.

#include "Form1.h"
#include "Form2.h"
#include "FormFile.h"
#include "RecordingDialogs.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WindowTesting.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Roles of the controls a user types into, picks from, ticks or presses.
bool operable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// How a failure names a control: its design name, or for a part without
// one (a drop-down box's text field) the name of what holds it.
QString nameOf(QObject *object)
{
    QStringList path;
    for (QObject *o = object; o && path.size() < 3; o = o->parent()) {
        path.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
        if (!o->objectName().isEmpty())
            break;
    }
    return path.join(QLatin1Char('/'));
}

// A label beside the control names it: the reader says the label's text
// when it reaches the control.
bool labelledByCaption(QAccessibleInterface *node)
{
    for (const auto &[label, relation] : node->relations(QAccessible::Label))
        if (label && qobject_cast<QLabel *>(label->object()) && !label->text(QAccessible::Name).trimmed().isEmpty())
            return true;
    return false;
}

// What QAccessible says when nobody named a control is no name: a control
// in a framed panel gets the panel's caption, so every field there sounds
// alike, and on this platform a drop-down box gets its current text.
bool named(QAccessibleInterface *node)
{
    auto *widget = qobject_cast<QWidget *>(node->object());
    if ((widget && !widget->accessibleName().trimmed().isEmpty()) || labelledByCaption(node))
        return true;
    const QString name = node->text(QAccessible::Name).trimmed();
    if (name.isEmpty() || node->role() == QAccessible::ComboBox)
        return false;
    auto *panel = widget ? qobject_cast<QGroupBox *>(widget->parentWidget()) : nullptr;
    return !panel || name != panel->title();
}

void collectUnnamed(QAccessibleInterface *node, QStringList &unnamed, int depth = 0)
{
    if (!node || node->state().invisible || depth > 40)
        return;
    const QAccessible::Role role = node->role();
    if (operable(role) && !named(node))
        unnamed << nameOf(node->object());
    // The rows and cells of lists and grids are named by their own text.
    if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        collectUnnamed(node->child(i), unnamed, depth + 1);
}

// Every shown control of the window that a reader cannot name.
QStringList unnamedIn(QWidget *window)
{
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), unnamed);
    unnamed.removeDuplicates();
    return unnamed;
}

QString report(const QStringList &unnamed)
{
    return QStringLiteral("controls without an accessible name: ") + unnamed.join(QStringLiteral(", "));
}

QWidget *shownWindow(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

void click(QWidget *control)
{
    QVERIFY2(control->isVisible() && control->isEnabled(), qPrintable(nameOf(control)));
    QTest::mouseClick(control, Qt::LeftButton);
}

// Collects the unnamed controls of a panel the moment it is shown.
class OnShow : public QObject {
public:
    OnShow(QWidget *panel, QStringList &unnamed) : panel_(panel), unnamed_(unnamed) { panel->installEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == panel_ && event->type() == QEvent::Show) {
            seen = true;
            unnamed_ << unnamedIn(panel_->window());
        }
        return false;
    }

private:
    QWidget *panel_;
    QStringList &unnamed_;
};

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QAccessible::setActive(true); }

    void init() { recordingDialogs().clear(); }

    // The top row, the query box, both result views, the direct-edit grid,
    // the find bar and every panel the menus and boxes show.
    void mainWindow()
    {
        const QString database = makeSqliteFile(QStringLiteral("names.db"),
                                                QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                                                               "INSERT INTO t VALUES (1, 'one');"));
        Form1 w;
        w.show();
        w.activateWindow(); // the find keys work in the active window
        QVERIFY(QTest::qWaitForWindowActive(&w));
        fill(w, sqliteProfile(database));
        QStringList unnamed;

        click(w.Check5);
        QTRY_VERIFY(w.Frame2->isVisible());
        w.MFontSettings->trigger();
        w.MQuerys->trigger();
        w.RepeatQuery->trigger();
        QTRY_VERIFY(w.Frame5->isVisible() && w.Frame8->isVisible() && w.Frame14->isVisible());
        runText(w, QStringLiteral("select id, name from t"));
        QTRY_VERIFY(w.MSFlexGrid1->isVisible());
        w.Text1->setFocus();
        QTest::keySequence(w.Text1, QKeySequence::Find);
        QTRY_VERIFY(w.findChild<QWidget *>(QStringLiteral("Text1FindBar"))->isVisible());
        unnamed << unnamedIn(&w);

        w.PlainText->trigger();
        QTRY_VERIFY(w.Text2->isVisible());
        w.Text2->setFocus();
        QTest::keySequence(w.Text2, QKeySequence::Find);
        QTRY_VERIFY(w.findChild<QWidget *>(QStringLiteral("Text2FindBar"))->isVisible());
        unnamed << unnamedIn(&w);

        w.DirectEdit->trigger();
        runText(w, QStringLiteral("select id, name from t"));
        QTRY_VERIFY(w.DataGrid1->isVisible());
        unnamed << unnamedIn(&w);

        // The import's progress panel, while the import runs.
        const QString file = QDir(TestEnvironment::root()).filePath(QStringLiteral("rows.txt"));
        QFile rows(file);
        QVERIFY(rows.open(QIODevice::WriteOnly) && rows.write("id|name\r\n2|two\r\n") > 0);
        rows.close();
        recordingDialogs().modalHandler = [file](QDialog &dialog) {
            auto &chooser = static_cast<FormFile &>(dialog);
            chooser.Text2->setText(file);
            chooser.Text4->setText(QStringLiteral("t"));
            chooser.Check2->setChecked(true);
            chooser.Command1->click();
            return dialog.result();
        };
        OnShow progress(w.Frame9, unnamed);
        w.MImportFile->trigger();
        QVERIFY(settle());
        QVERIFY(progress.seen);

        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(), qPrintable(report(unnamed)));
    }

    // The chooser in its import form and in its export form.
    void fileChooser()
    {
        Form1 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        fill(w, sqliteProfile(makeSqliteFile(QStringLiteral("chooser.db"), QStringLiteral("CREATE TABLE t (id INT);"))));
        QStringList unnamed;
        int shown = 0;
        recordingDialogs().modalHandler = [&](QDialog &dialog) {
            ++shown;
            unnamed << unnamedIn(&dialog);
            dialog.reject();
            return int(QDialog::Rejected);
        };
        w.MImportFile->trigger();
        QVERIFY(settle());
        w.DataOutputtoFile->trigger();
        QVERIFY(settle());
        QCOMPARE(shown, 2);
        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(), qPrintable(report(unnamed)));
    }

    // The tools window with its three frames, then the compare log and the
    // mail setup window it opens.
    void toolsWindows()
    {
        Form1 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        click(w.Command2);
        QPointer<QWidget> tools;
        QTRY_VERIFY((tools = shownWindow(QStringLiteral("Form2"))));
        QVERIFY(QTest::qWaitForWindowExposed(tools));
        QStringList unnamed = unnamedIn(tools);

        click(tools->findChild<QPushButton *>(QStringLiteral("Command12")));
        QWidget *log = nullptr;
        QTRY_VERIFY((log = shownWindow(QStringLiteral("Form10"))));
        unnamed << unnamedIn(log);

        click(tools->findChild<QPushButton *>(QStringLiteral("Command21")));
        QWidget *mail = nullptr;
        QTRY_VERIFY((mail = shownWindow(QStringLiteral("Form12"))));
        unnamed << unnamedIn(mail);

        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(), qPrintable(report(unnamed)));
    }
};

VANTREL_TEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
