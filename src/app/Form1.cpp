/*
 * Builds the main window and takes it down again. The constructor makes the controls at fixed
 * design places measured in twips, then the menus, then connects the handlers, and after that
 * creates the helper objects, which reach the controls through pointers or through the window
 * itself. The control members stay null until their build step has run, so the order of the steps
 * matters. The destructor ends what reads the window before it removes the data behind the views.
 * configureFromProfile() carries the profile panel's fields into a connection for work that needs
 * one.
 */
#include "AccessibleNames.h"
#include "DesignFonts.h"
#include "Dialogs.h"
#include "Form1.h"

#include "ConnectionStrings.h"
#include "FileMenu.h"
#include "FindBar.h"
#include "Form12.h"
#include "Form2.h"
#include "GridCommands.h"
#include "ImportPanel.h"
#include "DirectEditModel.h"
#include "WorkRegistry.h"
#include "ProfilePanel.h"
#include "PreviousQueriesPanel.h"
#include "QueryRun.h"
#include "QuickQueryPanel.h"
#include "RepeatPanel.h"
#include "ResultGrid.h"
#include "ResultGridModel.h"
#include "Placement.h"
#include "SqlHighlighter.h"
#include "Twips.h"

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>

#include <type_traits>

namespace vantrel {

namespace {

// Like its neighbours, hands a new control to place() with its left, top, width and height in
// twips, and returns it so the caller can keep it in a member.
QPushButton *button(QWidget *parent, const char *name, const QString &caption, int l, int t, int w, int h)
{
    return place(new QPushButton(caption), name, parent, l, t, w, h);
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, int l, int t, int w, int h)
{
    return place(new QCheckBox(caption), name, parent, l, t, w, h);
}

// Panels start hidden, so one meant to be seen from the start needs its own show(), as Frame1
// gets.
QGroupBox *panel(QWidget *parent, const char *name, const QString &caption, int l, int t, int w, int h)
{
    auto *g = place(new QGroupBox(caption), name, parent, l, t, w, h);
    g->hide();
    return g;
}

QLabel *label(QWidget *parent, const QString &text, int l, int t, int w, int h)
{
    return place(new QLabel(text), "", parent, l, t, w, h);
}

} // namespace

Form1::Form1(const Services &services, QWidget *parent)
    : QMainWindow(parent), services_(services), fileChooser_(services, this),
      mailWindow_(std::make_unique<MailWindow>(services))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vantrel 2.1"));
    // buildControls() dereferences grid_ to make the grid's model, so the data object has to exist
    // first.
    grid_ = new ResultGrid();
    buildControls();
    buildMenus();
    connectHandlers();
    quickQueries_ = new QuickQueryPanel(services_, {this, Text1, Combo2, Combo4, Text12, Command10, Command12});
    // The pointer quickQueries_ is handed over here, so the quick query panel must be made first;
    // otherwise this would pass null.
    profiles_ = new ProfilePanel(services_, {this, Text1, Combo2, Combo1, Text4, Text5, Text8, Text9, Text10, Check1, Check4,
                                  Command4, Command5, quickQueries_});
    repeat_ = new RepeatPanel(*this);
    previousQueries_ = new PreviousQueriesPanel(*this);
    run_ = new QueryRun(*this);
    // The signal names the window whose job ended, so those of other windows are ignored.
    // closeWhenIdle_ marks a close asked for while jobs ran; the close is repeated here once this
    // window has none left. With two jobs running, the end of the first changes nothing.
    connect(&WorkRegistry::instance(), &WorkRegistry::jobEnded, this, [this](QObject *window) {
        if (window == this && closeWhenIdle_ && WorkRegistry::instance().idle(this))
            close();
    });
    fileMenu_ = new FileMenu(*this);
    gridCommands_ = new GridCommands(*this);
    importPanel_ = new ImportPanel(*this);
    startUp();
    // At 15 twips to the pixel, 10530 by 7050 twips comes to 702 by 470 pixels.
    resize(twipsSize(DesignWidthTwips, DesignHeightTwips));
}

// The order matters: waiting work ends first, then the objects that use the window, then the
// models. The members and child widgets still exist throughout, since they go only after this
// body.
Form1::~Form1()
{
    // Work still waiting reads the window: it ends here, where it waits.
    WorkRegistry::instance().abandonAll(this);
    // The tools window uses the mail window, which goes with this one.
    delete tools_.data();
    delete run_;
    // The direct-edit row set and its connection end with the window.
    DataGrid1->setModel(nullptr);
    delete directEdit_;
    // The view is a child widget that the base class destroys later, so it lets go of the model
    // first. The model was built on *grid_, so grid_ goes last.
    MSFlexGrid1->setModel(nullptr);
    delete gridModel_;
    delete grid_;
}

// In Qt, siblings made later lie on top, so the order here is also the stacking order: where they
// overlap, the profile panel covers the result area and the direct edit panel, made after it,
// covers both.
void Form1::buildControls()
{
    setFont(designWindowFont());
    surface_ = new QWidget(this);
    surface_->setObjectName(QStringLiteral("Surface"));
    // Without tracking, mouse moves would reach the event filter only while a button is held.
    surface_->setMouseTracking(true);
    surface_->installEventFilter(this);
    setCentralWidget(surface_);
    QWidget *s = surface_;

    Command1 = button(s, "Command1", QStringLiteral("&Run"), 120, 0, 1215, 255);
    Command9 = button(s, "Command9", QStringLiteral("Cancel"), 1440, 0, 1215, 255);
    // Run ready and Cancel off is the state that configureFromProfile() returns to when it gives
    // up.
    Command9->setEnabled(false);
    Command8 = button(s, "Command8", QStringLiteral("Minimize"), 2760, 0, 1215, 255);
    Command2 = button(s, "Command2", QStringLiteral("Tools"), 4080, 0, 1215, 255);
    Check2 = checkBox(s, "Check2", QStringLiteral("Show / Hide Profile Menu"), 5400, 0, 2295, 255);
    // Matches Frame1, which is shown when built; Check5 stays unticked because Frame2 starts
    // hidden.
    Check2->setChecked(true);
    Check5 = checkBox(s, "Check5", QStringLiteral("Show / Hide Quick Query"), 7680, 0, 2295, 255);

    Text1 = place(new QPlainTextEdit, "Text1", s, 120, 360, 9735, 1815);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setFont(designSansFont(10));
    nameControl(Text1, QStringLiteral("Query"));
    auto *highlighter = new SqlHighlighter(Text1);
    Text2 = place(new PlainTextView, "Text2", s, 120, 2280, 9735, 1215);
    nameControl(Text2, QStringLiteral("Result text"));
    // The bar derives its object name from the box's, so the box has to be named before this. The
    // box owns the bar, so no pointer is kept.
    FindBar::attachTo(Text1);
    FindBar::attachTo(Text2);

    MSFlexGrid1 = place(new ResultGridView, "MSFlexGrid1", s, 120, 2280, 3255, 2175);
    nameControl(MSFlexGrid1, QStringLiteral("Result grid"));
    gridModel_ = new ResultGridModel(*grid_);
    MSFlexGrid1->setModel(gridModel_);
    connect(gridModel_, &ResultGridModel::columnWidthChanged, MSFlexGrid1,
            [this](int column, int twips) { MSFlexGrid1->setColumnWidth(column, twipsToPixels(twips)); });
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->setRowPitch(twipsToPixels(240));
    // Lets a column shrink to nothing; the header would otherwise hold it at a minimum width.
    MSFlexGrid1->horizontalHeader()->setMinimumSectionSize(0);
    // Makes the view emit a signal on a right click instead of handling the menu itself. Rmenu is
    // still empty at this point.
    MSFlexGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    Rmenu = new QMenu(this);
    Rmenu->setObjectName(QStringLiteral("Rmenu"));

    // Radio buttons with the same parent exclude each other even while hidden, so ticking one of
    // these two unticks the other.
    Option2 = place(new QRadioButton, "Option2", s, 2040, 600, 975, 255);
    Option2->setText(QStringLiteral("Data Grid"));
    Option2->hide();
    Option1 = place(new QRadioButton, "Option1", s, 3120, 600, 975, 255);
    Option1->setText(QStringLiteral("Plain Text"));
    Option1->hide();

    buildPanels();
    buildProfilePanel();
    // The query box reads SQL as the profile's database type writes it.
    connect(Combo1, &QComboBox::currentTextChanged, highlighter,
            [highlighter](const QString &type) { highlighter->setDialect(sqlDialectOf(recogniseType(type))); });
    buildDirectEditPanel();

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(twipsToPixels(255));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel2 = new QLabel(StatusBar1);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusBar1->addWidget(StatusPanel1);
    StatusBar1->addWidget(StatusPanel2);
}

void Form1::buildProfilePanel()
{
    Frame1 = panel(surface_, "Frame1", QStringLiteral("Profile Options"), 5880, 1920, 3975, 3975);
    Frame1->show();
    QWidget *f = Frame1;
    const int labelLeft = 120, boxLeft = 1560, boxWidth = 2280, rowHeight = 285;
    // Each row moves top down by 360. Seven rows take it from 240 to 2760, so the tick boxes land
    // at 2760 and 3060 and the buttons at 3420, inside the frame's height of 3975.
    int top = 240;
    // One row: the caption on the left, the control beside it, named by it.
    auto row = [&](auto *control, const char *name, const QString &caption, int height) {
        QLabel *shown = label(f, caption, labelLeft, top, 1400, 255);
        place(control, name, f, boxLeft, top, boxWidth, height);
        // Decided at compile time, because QLineEdit lacks these methods and an ordinary if would
        // not compile for it. NoInsert keeps typed text from being added to the list.
        if constexpr (std::is_same_v<decltype(control), QComboBox *>) {
            control->setEditable(true);
            control->setInsertPolicy(QComboBox::NoInsert);
        }
        captionFor(shown, control);
        top += 360;
        return control;
    };
    Combo2 = row(new QComboBox, "Combo2", QStringLiteral("Profile Name"), 315);
    Combo1 = row(new QComboBox, "Combo1", QStringLiteral("Database Type"), 315);
    Text4 = row(new QLineEdit, "Text4", QStringLiteral("User Name"), rowHeight);
    Text5 = row(new QLineEdit, "Text5", QStringLiteral("Password"), rowHeight);
    Text5->setEchoMode(QLineEdit::Password);
    Text8 = row(new QLineEdit, "Text8", QStringLiteral("Location"), rowHeight);
    Text9 = row(new QLineEdit, "Text9", QStringLiteral("Database Name"), rowHeight);
    Text10 = row(new QLineEdit, "Text10", QStringLiteral("DB Password"), rowHeight);
    Text10->setEchoMode(QLineEdit::Password);
    Check1 = checkBox(f, "Check1", QStringLiteral("Automatically Save Current SQL Statements."), labelLeft, top,
                      3735, 255);
    Check4 = checkBox(f, "Check4", QStringLiteral("Automatically Save All SQL Statements."), labelLeft, top + 300,
                      3735, 255);
    Command4 = button(f, "Command4", QStringLiteral("Save Profile"), labelLeft, top + 660, 1695, 255);
    Command5 = button(f, "Command5", QStringLiteral("Delete Profile"), 2040, top + 660, 1695, 255);
}

void Form1::buildPanels()
{
    Frame2 = panel(surface_, "Frame2", QStringLiteral("Quick Query"), 5880, 360, 3735, 975);
    Combo4 = place(new QComboBox, "Combo4", Frame2, 120, 240, 2175, 315);
    Combo4->setEditable(true);
    Combo4->setInsertPolicy(QComboBox::NoInsert);
    nameControl(Combo4, QStringLiteral("Quick queries"));
    Text12 = place(new QLineEdit, "Text12", Frame2, 120, 600, 2175, 285);
    nameControl(Text12, QStringLiteral("Quick query name"));
    Command10 = button(Frame2, "Command10", QStringLiteral("Add Query"), 2400, 240, 1215, 255);
    Command12 = button(Frame2, "Command12", QStringLiteral("Remove Query"), 2400, 600, 1215, 255);

    Frame5 = panel(surface_, "Frame5", QStringLiteral("Font Settings"), 2280, 480, 2895, 1335);
    QLabel *queryFontCaption = label(Frame5, QStringLiteral("Query Box Font Size:"), 240, 240, 1935, 255);
    Text14 = place(new QLineEdit, "Text14", Frame5, 2040, 240, 615, 285);
    captionFor(queryFontCaption, Text14);
    // The starting size of 10 is the one buildControls() gives Text1, so the two have to change
    // together.
    Text14->setText(QStringLiteral("10"));
    QLabel *outputFontCaption = label(Frame5, QStringLiteral("Query Output Data Box:"), 240, 600, 1935, 255);
    Text15 = place(new QLineEdit, "Text15", Frame5, 2040, 600, 615, 285);
    captionFor(outputFontCaption, Text15);
    Text15->setText(QStringLiteral("10"));
    Command14 = button(Frame5, "Command14", QStringLiteral("OK"), 480, 960, 855, 255);
    Command15 = button(Frame5, "Command15", QStringLiteral("Cancel"), 1560, 960, 855, 255);

    Frame8 = panel(surface_, "Frame8", QStringLiteral("Querys"), 6480, 1440, 3375, 3975);
    Frame14 = panel(surface_, "Frame14", QStringLiteral("Repeat It"), 120, 5040, 2415, 1695);
    Text22 = place(new QLineEdit, "Text22", Frame14, 120, 360, 975, 285);
    nameControl(Text22, QStringLiteral("Run count"));
    Frame9 = place(new QFrame, "Frame9", surface_, 9720, 4920, 7815, 4695);
    Frame9->hide();
}

void Form1::buildDirectEditPanel()
{
    Frame4 = place(new QFrame, "Frame4", surface_, 3960, 5280, 9855, 4575);
    Frame4->setFrameShape(QFrame::NoFrame);
    // The panel covers what lies below it (the result grid, the profile
    // panel's labels).
    Frame4->setAutoFillBackground(true);
    Frame4->hide();
    Option4 = place(new QRadioButton, "Option4", Frame4, 120, 120, 1335, 255);
    Option4->setText(QStringLiteral("Read Only"));
    // Starts on Read Only; Option5 shares the parent, so picking it clears this one.
    Option4->setChecked(true);
    Option5 = place(new QRadioButton, "Option5", Frame4, 1560, 120, 1335, 255);
    Option5->setText(QStringLiteral("Read/Write"));
    // The object name is Label1, unlike the member's name, so a lookup by name has to ask for
    // that.
    WarningLabel = place(new QLabel, "Label1", Frame4, 120, 480, 9495, 615);
    WarningLabel->setText(QStringLiteral(
        "Warning: These changes are made directly to the database. The right click undo may not always restore "
        "the data, So do not make any changes unless you are sure you want to update the database.  "));
    WarningLabel->setWordWrap(true);
    WarningLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    // No model is set here and directEdit_ starts null, so code that reads this grid's model must
    // allow for none.
    DataGrid1 = place(new QTableView, "DataGrid1", Frame4, 0, 1200, 9735, 3375);
    nameControl(DataGrid1, QStringLiteral("Direct Edit grid"));
    DataGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    UndoMenu = new QMenu(this);
    UndoMenu->setObjectName(QStringLiteral("UndoMenu"));
}

void Form1::buildMenus()
{
    // Takes the member pointer by reference and fills it, so one call both adds the entry and
    // stores its action.
    auto item = [this](QMenu *menu, QAction *&action, const char *name, const QString &caption) {
        action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
    };
    auto tickable = [&](QMenu *menu, QAction *&action, const char *name, const QString &caption) {
        item(menu, action, name, caption);
        action->setCheckable(true);
    };
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    item(file, FileOpen, "FileOpen", QStringLiteral("File Open"));
    item(file, FileSave, "FileSave", QStringLiteral("File Save"));
    item(file, FileSaveAsSpecify, "FileSaveAsSpecify", QStringLiteral("File Save As (Specify)"));
    file->addSeparator();
    item(file, ExportData, "ExportData", QStringLiteral("Export Data to File"));
    item(file, ExportClipboard, "ExportClipboard", QStringLiteral("Export Data to Clipboard"));
    file->addSeparator();
    item(file, MImportFile, "MImportFile", QStringLiteral("Import File"));
    file->addSeparator();
    item(file, Exitm, "Exitm", QStringLiteral("Exit"));

    QMenu *options = menuBar()->addMenu(QStringLiteral("Options"));
    tickable(options, AutomacticallySaveSqlStatements, "AutomacticallySaveSqlStatements",
             QStringLiteral("Automactically Save Current Sql Statements"));
    tickable(options, AutomaticallySaveAllSQLStatements, "AutomaticallySaveAllSQLStatements",
             QStringLiteral("Automatically Save All SQL Statements"));
    tickable(options, RunOnlySelectedText, "RunOnlySelectedText", QStringLiteral("Run Only Selected Text"));
    // The one option ticked at build time. connectHandlers() runs later, so nothing it connects
    // hears this change.
    RunOnlySelectedText->setChecked(true);
    tickable(options, IncludeHeaders, "IncludeHeaders", QStringLiteral("Include Headers on Data Select"));
    tickable(options, StayonTopWindow, "StayonTopWindow", QStringLiteral("Vantrel Stay on Top "));
    tickable(options, LoadLastProfileonStartup, "LoadLastProfileonStartup",
             QStringLiteral("Load Last Profile on Startup"));
    item(options, MFontSettings, "MFontSettings", QStringLiteral("Font Settings"));
    item(options, MQuerys, "MQuerys", QStringLiteral("Previous Querys"));
    item(options, RepeatQuery, "RepeatQuery", QStringLiteral("Repeat Query"));
    options->addSeparator();
    tickable(options, DataGrid, "DataGrid", QStringLiteral("Data Grid"));
    tickable(options, PlainText, "PlainText", QStringLiteral("Plain Text"));
    tickable(options, DirectEdit, "DirectEdit", QStringLiteral("Direct Edit"));
    tickable(options, DataOutputtoFile, "DataOutputtoFile", QStringLiteral("Data Output to File"));

    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    item(help, About, "About", QStringLiteral("About"));
    item(help, Help, "Help", QStringLiteral("Help"));
}

void Form1::setStatus(QLabel *panel, const QString &text)
{
    panel->setText(text);
}

// The fields are read before the one point where this can wait, the message. True means only that
// the outcome was something other than NoType. The connection is held by reference, so it must
// outlive the task.
Task<bool> Form1::configureFromProfile(DbConnection &connection, ConnectionPurpose purpose)
{
    // Filled by position: all six values are strings, so a swapped pair would still compile and
    // could send the password as the location.
    const ProfileFields fields{Combo1->currentText(), Text4->text(), Text5->text(),
                               Text8->text(),         Text9->text(), Text10->text()};
    const ConfigureResult configured = ConfigureConnection(connection, fields, purpose);
    // Applies whatever the outcome, and nothing in this method turns the button back on.
    if (configured.disableTools)
        Command2->setEnabled(false);
    if (configured.outcome == ConfigureOutcome::NoType) {
        co_await dialogs().message(QStringLiteral("Please Select a database type"));
        // The buttons change only once the awaited message is done, and end as they were built:
        // Cancel off, Run on.
        Command9->setEnabled(false);
        Command1->setEnabled(true);
        co_return false;
    }
    co_return true;
}

} // namespace vantrel
