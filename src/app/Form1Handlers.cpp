// Which handler answers each control, menu item and key of the main window.

#include "ConnectionProfile.h"
#include "Dialogs.h"
#include "Form1.h"
#include "Form1Settings.h"
#include "Form2.h"
#include "SettingsStore.h"
#include "WorkRegistry.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableView>
#include <QUrl>

namespace vantrel {

namespace {
// Supplies kAppName, so the callers below name only the section, the key and the text to fall back
// on.
QString setting(SettingsStore &store, const QString &section, const QString &key, const QString &fallback)
{
    return store.GetSetting(kAppName, section, key, fallback);
}
} // namespace

// The tools window is built on first use and handed back by later calls, so tools_ refers to one
// window at a time. A discarded one is only replaced here, not deleted. The caller gets the window
// that was just shown.
Form2 *Form1::showTools()
{
    // A window closed while its work ended is on its way out.
    if (!tools_ || tools_->isDiscarded())
        tools_ = new Form2(services_, *mailWindow_, this);
    // A window that is already open may be minimised to the back of others; show() alone would not
    // bring it forward or give it the keyboard.
    tools_->show();
    tools_->raise();
    tools_->activateWindow();
    return tools_;
}

// Needs every widget, action and menu named below to exist already, since the pointers are used at
// once. It must run once per window: a second call would double the connections, and one click
// would then call its handler twice.
void Form1::connectHandlers()
{
    connect(Command1, &QPushButton::clicked, this, &Form1::runQuery);
    // F5 and Ctrl+Enter run the query too, like Alt+R; only while Run is enabled.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Key_Return is the main Enter key and Key_Enter the one on the keypad, hence two entries
        // for Ctrl+Enter. Each shortcut is a child of the window and is deleted with it.
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (Command1->isEnabled())
                Command1->click();
        });
    }
    connect(Command9, &QPushButton::clicked, this, &Form1::cancelQuery);
    connect(Command8, &QPushButton::clicked, this, &Form1::minimizeToTray);
    connect(Command2, &QPushButton::clicked, this, [this] { showTools(); });
    connect(Check2, &QCheckBox::toggled, Frame1, &QWidget::setVisible);
    // toggled also fires when code changes the box, so once this is connected, the setChecked in
    // startUp shows the frame through here as well. The value is "1" or "0" because startUp reads
    // it back as a number.
    connect(Check5, &QCheckBox::toggled, this, [this](bool on) {
        Frame2->setVisible(on);
        keepWindowSetting(services_, WindowKey::ShowQuickQuery, on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(Option1, &QRadioButton::clicked, this, &Form1::optionPlainText);
    connect(Option2, &QRadioButton::clicked, this, &Form1::optionDataGrid);
    // triggered is not emitted by setChecked, so the ticks that optionPlainText and optionDataGrid
    // set on these two items do not call the handlers again.
    connect(PlainText, &QAction::triggered, this, &Form1::optionPlainText);
    connect(DataGrid, &QAction::triggered, this, &Form1::optionDataGrid);
    connect(DirectEdit, &QAction::triggered, this, &Form1::toggleDirectEdit);
    connect(DataOutputtoFile, &QAction::triggered, this, [this] {
        // The first list is what the job holds while the file chooser is open, the second what
        // must be free before it starts. With an import or another dialog going on, startWork
        // tells the user and the body never runs.
        startWork(QStringLiteral("Data Output to File"), {Claim::Dialog}, {Claim::Import, Claim::Dialog},
                  [this]() -> Task<> { co_await toggleDataOutputToFile(); });
    });
    // Toggled, not clicked: a choice made through the keyboard or a screen
    // reader switches the grid too.
    connect(Option4, &QRadioButton::toggled, this, &Form1::DataGridReadWrite);
    // Switching between the two buttons can fire both connections. DataGridReadWrite takes no
    // argument and reads the buttons themselves, so a second call sets the same mode again.
    connect(Option5, &QRadioButton::toggled, this, &Form1::DataGridReadWrite);
    // A scroll area reports this position in its viewport's coordinates, so the viewport has to do
    // the mapping; mapping from DataGrid1 itself would shift the menu by the size of the headers.
    connect(DataGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { UndoMenu->popup(DataGrid1->viewport()->mapToGlobal(at)); });
    // For a checkable item, on is the state after the choice. The spelling matters: startUp
    // compares the stored text with "True", and anything else reads as off.
    connect(RunOnlySelectedText, &QAction::triggered, this, [this](bool on) {
        keepWindowSetting(services_, WindowKey::RunOnlySelectedText, on ? QStringLiteral("True") : QStringLiteral("False"));
    });
    connect(IncludeHeaders, &QAction::triggered, this, [this](bool on) {
        keepWindowSetting(services_, WindowKey::IncludeHeaders, on ? QStringLiteral("True") : QStringLiteral("False"));
    });
    connect(LoadLastProfileonStartup, &QAction::triggered, this,
            [this](bool on) { keepSetting(services_, [this, on] { saveLoadsLastProfile(settings(), on); }); });
    // A choice sets the box as the item's tick was before the choice; the
    // tick then shows the opposite, as designed.
    connect(AutomacticallySaveSqlStatements, &QAction::triggered, this, [this](bool on) { Check1->setChecked(!on); });
    connect(AutomaticallySaveAllSQLStatements, &QAction::triggered, this,
            [this](bool on) { Check4->setChecked(!on); });
    connect(StayonTopWindow, &QAction::triggered, this, &Form1::toggleStayOnTop);
    connect(MFontSettings, &QAction::triggered, this, &Form1::fontSettings);
    connect(Command14, &QPushButton::clicked, this, &Form1::fontSettingsOk);
    // Closes the font panel without applying it. Nothing has to be put back, because fontSettings
    // fills both size boxes from the fonts in use each time it opens the panel.
    connect(Command15, &QPushButton::clicked, Frame5, &QWidget::hide);
    connect(Exitm, &QAction::triggered, this, &Form1::exitAsked);
    // The lines under the version are looked up each time the item is chosen; the texts given here
    // are their fallbacks.
    connect(About, &QAction::triggered, this, [this] {
        tellUser(dialogs(), QStringLiteral("Vantrel 2.1\n\n") +
                           setting(settings(), QStringLiteral("About"), QStringLiteral("Rights"),
                                   QStringLiteral("Copyright the Vantrel developers. All rights reserved.")) +
                           QLatin1Char('\n') +
                           setting(settings(), QStringLiteral("About"), QStringLiteral("Author"),
                                   QStringLiteral("Written by the Vantrel developers")) +
                           QLatin1Char('\n') +
                           setting(settings(), QStringLiteral("About"), QStringLiteral("Contact"),
                                   QStringLiteral("vantrel@example.org")) +
                           QLatin1Char('\n') +
                           setting(settings(), QStringLiteral("About"), QStringLiteral("WebPage"),
                                   QStringLiteral("https://vantrel.example.org/")));
    });
    connect(Help, &QAction::triggered, this, [this] {
        QDesktopServices::openUrl(QUrl(setting(settings(), QStringLiteral("About"), QStringLiteral("HelpPage"),
                                               QStringLiteral("https://vantrel.example.org/help"))));
    });
    // The casts give the list one element type; without them the braces mix several widget classes
    // and the loop does not compile.
    for (QWidget *arrowOver : {static_cast<QWidget *>(Frame1), static_cast<QWidget *>(Frame2),
                               static_cast<QWidget *>(Frame8), static_cast<QWidget *>(Text1),
                               static_cast<QWidget *>(Text2), MSFlexGrid1->viewport(),
                               static_cast<QWidget *>(MSFlexGrid1->horizontalHeader())}) {
        // Without tracking, a widget gets move events only while a mouse button is down; the
        // filter below has to see plain hovering too.
        arrowOver->setMouseTracking(true);
        arrowOver->installEventFilter(this);
    }
}

} // namespace vantrel
