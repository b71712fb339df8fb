#pragma once

#include "PlainTextView.h"
#include "ResultGridView.h"

#include "ConnectionStrings.h"
#include "FileChooser.h"
#include "Services.h"
#include "Task.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QSystemTrayIcon;
class QTableView;
class QTextEdit;

namespace vantrel {

class ResultGrid;
class ResultGridModel;
class DirectEditModel;
class QueryRun;
class ProfilePanel;
class QuickQueryPanel;
class RepeatPanel;
class PreviousQueriesPanel;
class FileMenu;
class GridCommands;
class ImportPanel;
class Form2;
class MailWindow;

// The main window: the program opens it first and ends when it closes.
// Its handlers live in several files, one concern each: the controls and
// menus (Form1.cpp), which handler answers what (Form1Handlers.cpp), start-up
// and end (Form1Lifecycle.cpp), layout and splitter (Form1Layout.cpp),
// options, fonts, output modes and direct edit (Form1Options.cpp), the run
// (QueryRun.cpp) and the import's percentage text (ImportPanel.cpp). The keys
// of its own settings are in Form1Settings.h.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int DesignWidthTwips = 10530;
    static constexpr int DesignHeightTwips = 7050;

    // The window keeps its settings in services.settings and talks to the
    // user through services.dialogs, and hands both to every window and
    // panel it makes.
    explicit Form1(const Services &services = processServices(), QWidget *parent = nullptr);
    ~Form1() override;

    // Buttons and boxes along the top.
    QPushButton *Command1 = nullptr; // Run
    QPushButton *Command9 = nullptr; // Cancel
    QPushButton *Command8 = nullptr; // Minimize
    QPushButton *Command2 = nullptr; // Tools
    QCheckBox *Check2 = nullptr;     // Show / Hide Profile Menu
    QCheckBox *Check5 = nullptr;     // Show / Hide Quick Query

    // Query box and result area.
    QPlainTextEdit *Text1 = nullptr;
    PlainTextView *Text2 = nullptr; // the plain-text result box
    ResultGridView *MSFlexGrid1 = nullptr;
    QRadioButton *Option1 = nullptr; // Plain Text (never visible)
    QRadioButton *Option2 = nullptr; // Data Grid (never visible)

    // Profile panel.
    QGroupBox *Frame1 = nullptr;
    QComboBox *Combo2 = nullptr; // profile name
    QComboBox *Combo1 = nullptr; // database type
    QLineEdit *Text4 = nullptr;  // user name
    QLineEdit *Text5 = nullptr;  // password
    QLineEdit *Text8 = nullptr;  // location
    QLineEdit *Text9 = nullptr;  // database name
    QLineEdit *Text10 = nullptr; // DB password
    QCheckBox *Check1 = nullptr; // save current statement
    QCheckBox *Check4 = nullptr; // save all statements
    QPushButton *Command4 = nullptr; // Save Profile
    QPushButton *Command5 = nullptr; // Delete Profile

    // Quick query panel.
    QGroupBox *Frame2 = nullptr;
    QComboBox *Combo4 = nullptr;
    QLineEdit *Text12 = nullptr;
    QPushButton *Command10 = nullptr;
    QPushButton *Command12 = nullptr;

    // Font settings panel.
    QGroupBox *Frame5 = nullptr;
    QLineEdit *Text14 = nullptr;
    QLineEdit *Text15 = nullptr;
    QPushButton *Command14 = nullptr;
    QPushButton *Command15 = nullptr;

    // Panels that later features fill.
    QGroupBox *Frame8 = nullptr;  // previous queries
    QGroupBox *Frame14 = nullptr; // repeat
    QLineEdit *Text22 = nullptr;  // repeat count
    QFrame *Frame9 = nullptr;     // import progress

    // Direct edit panel.
    QFrame *Frame4 = nullptr;
    QRadioButton *Option4 = nullptr; // Read Only
    QRadioButton *Option5 = nullptr; // Read/Write
    QLabel *WarningLabel = nullptr;
    QTableView *DataGrid1 = nullptr;
    QMenu *UndoMenu = nullptr;
    QMenu *Rmenu = nullptr;

    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel1 = nullptr;
    QLabel *StatusPanel2 = nullptr;

    // Menu items, by their design names.
    QAction *FileOpen = nullptr, *FileSave = nullptr, *FileSaveAsSpecify = nullptr;
    QAction *ExportData = nullptr, *ExportClipboard = nullptr, *MImportFile = nullptr, *Exitm = nullptr;
    QAction *AutomacticallySaveSqlStatements = nullptr, *AutomaticallySaveAllSQLStatements = nullptr;
    QAction *RunOnlySelectedText = nullptr, *IncludeHeaders = nullptr, *StayonTopWindow = nullptr;
    QAction *LoadLastProfileonStartup = nullptr, *MFontSettings = nullptr, *MQuerys = nullptr;
    QAction *RepeatQuery = nullptr;
    QAction *DataGrid = nullptr, *PlainText = nullptr, *DirectEdit = nullptr, *DataOutputtoFile = nullptr;
    QAction *About = nullptr, *Help = nullptr;

    const Services &services() const { return services_; }
    SettingsStore &settings() const { return services_.settings; }
    Dialogs &dialogs() const { return services_.dialogs; }
    // The file chooser with this window's remembered paths.
    FileChooser &fileChooser() { return fileChooser_; }
    // The tools window, made on the first Tools click and made anew after
    // its close box discarded it; shown and brought to the front.
    Form2 *showTools();
    // The mail setup window the lock watch sends its notices through.
    MailWindow &mailWindow() { return *mailWindow_; }

    ResultGrid &grid() { return *grid_; }
    ResultGridModel &gridModel() { return *gridModel_; }
    DirectEditModel *directEditModel() const { return directEdit_; }

    // Public methods other windows and features call.
    void LoadProfiles();
    void LogStatement();
    void AddIconTray();
    void DataGridReadWrite();
    bool trayIconShown() const;
    // One guard for everything that must not start inside a run: Run, its
    // keys, Repeat, and closing the window.
    bool runInProgress() const;
    // Closed while work ran: the window goes once that work has unwound.
    bool closing() const { return closeWhenIdle_; }
    // Starts long work of this window holding claims, unless a running job
    // holds one of conflicts: then the user is told what still runs and
    // false comes back. Work that is already the window's own does not start
    // more: it co_awaits the step itself (as Repeat awaits runQueryHere()).
    bool startWork(const QString &name, const QStringList &claims, const QStringList &conflicts,
                   std::function<Task<>()> body);
    // The Run button's work within the work that asks for it (Repeat).
    Task<> runQueryHere();
    // Configures the connection from the profile panel's fields. Without a
    // database type it says so, makes Run ready again and returns false.
    Task<bool> configureFromProfile(DbConnection &connection, ConnectionPurpose purpose);
    // Exponent notation to plain decimal text (the import's percentage).
    QString RemoveIt(const QString &text) const;

    // Handlers, public so that tests and the repeat loop can call them.
    void runQuery();                // Run
    void cancelQuery();             // Cancel
    void minimizeToTray();          // Minimize
    void trayPressed(int xTwips);   // a notification-icon mouse message as X in twips
    void selectProfile();           // profile selection (stored fields into the panel)
    void optionPlainText();         // Option1 Click
    void optionDataGrid();          // Option2 Click
    void toggleDirectEdit();
    Task<> toggleDataOutputToFile();
    void toggleStayOnTop();
    void fontSettings();
    void fontSettingsOk();
    void exitAsked();
    void layOut();                  // the resize rules
    void surfaceMouseMove(Qt::MouseButtons buttons, int yTwips);
    void bindDirectEdit(DirectEditModel *model);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildProfilePanel();
    void buildPanels();
    void buildDirectEditPanel();
    void buildMenus();
    void connectHandlers();
    void startUp();
    void setStatus(QLabel *panel, const QString &text);

    Services services_;
    FileChooser fileChooser_;
    std::unique_ptr<MailWindow> mailWindow_;
    QPointer<Form2> tools_;
    QWidget *surface_ = nullptr; // the client area all design places refer to
    ResultGrid *grid_ = nullptr;
    ResultGridModel *gridModel_ = nullptr;
    DirectEditModel *directEdit_ = nullptr;
    QSystemTrayIcon *tray_ = nullptr;
    QueryRun *run_ = nullptr;
    ProfilePanel *profiles_ = nullptr;
    QuickQueryPanel *quickQueries_ = nullptr;
    RepeatPanel *repeat_ = nullptr;
    PreviousQueriesPanel *previousQueries_ = nullptr;
    bool closeWhenIdle_ = false; // closed while jobs ran: goes once they have unwound
    FileMenu *fileMenu_ = nullptr;         // script open and save, export
    GridCommands *gridCommands_ = nullptr; // Rmenu, UndoMenu
    ImportPanel *importPanel_ = nullptr;   // Import File and Frame9
};

} // namespace vantrel
