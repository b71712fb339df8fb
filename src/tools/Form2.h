#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vantrel {

namespace tools {
class CompareJob;
class LockWatchPanel;
class ValueSearch;
struct ObjectName;
} // namespace tools

// The tools window "Database Tools": the value search (Frame10), the
// comparison of two servers (Frame9) and the lock watch (Frame8). Closing it
// discards it with everything typed; the tools save their inputs in the
// settings store but never read them back. Passwords are never saved.
class Form2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidthTwips = 7905;
    static constexpr int DesignHeightTwips = 7800;

    explicit Form2(QWidget *parent = nullptr);
    ~Form2() override;

    // "Find Value in Sql Database"
    QGroupBox *Frame10;
    QLineEdit *Text24; // Server
    QLineEdit *Text25; // Database
    QLineEdit *Text27; // User Name
    QLineEdit *Text30; // Password
    QLineEdit *Text28; // Search String
    QCheckBox *Check2; // Check Systems
    QCheckBox *Check3; // Find All
    QPushButton *Command10; // &Find / Cancel
    QLabel *Label39;         // status of the search
    QPlainTextEdit *Text29;  // results

    // "Sql Compare"
    QGroupBox *Frame9;
    QLineEdit *Text12; // Sql Server 1
    QLineEdit *Text13; // User (server 1)
    QLineEdit *Text14; // Password (server 1)
    QLineEdit *Text22; // Database 1
    QLineEdit *Text18; // Sql Server 2
    QLineEdit *Text19; // User (server 2)
    QLineEdit *Text20; // Password (server 2)
    QLineEdit *Text23; // Database 2
    QComboBox *Combo1; // Object 1
    QComboBox *Combo2; // Object 2
    QRadioButton *Option2; // Stored Procedures
    QRadioButton *Option1; // Tables
    QPushButton *Command11; // Connect
    QPushButton *Command9;  // Com&pare
    QPushButton *Command12; // View Log
    QLabel *Label28;        // status of connect and compare

    // "Sql Watch"
    QGroupBox *Frame8;
    QLineEdit *Text8;  // Sql Server
    QLineEdit *Text9;  // Sql Database
    QLineEdit *Text31; // User Name
    QLineEdit *Text32; // Password
    QPushButton *Command21; // Email Setup
    QRadioButton *Option3;  // Check for Locks
    QRadioButton *Option4;  // Check for No Locks
    QLabel *Label6;         // status of the watch
    QPushButton *Command8;  // &Run / &Stop
    QTimer *Timer2;         // 60000 ms

    void findClicked();
    void connectClicked();
    void compareClicked();
    void viewLogClicked();

    // True once closed: the window goes as soon as its work has ended.
    bool isDiscarded() const { return closing_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class tools::LockWatchPanel;

    void buildFindFrame();
    void buildCompareFrame();
    void buildWatchFrame();
    void fillList(QComboBox *list, const QString &connectionString, const QString &kind);
    tools::ObjectName objectNameOf(const QComboBox *list) const;
    // Work started by a handler; a window closed meanwhile goes once the
    // last one has ended.
    void enterWork() { ++busy_; }
    void leaveWork();

    tools::ValueSearch *search_ = nullptr;
    tools::CompareJob *compare_ = nullptr;
    tools::LockWatchPanel *watch_ = nullptr; // Frame8's lock watch
    int busy_ = 0;
    bool closing_ = false;
};

// Shows the tools window, modeless, over owner; a window closed before is
// made afresh.
Form2 *showForm2(QWidget *owner);

} // namespace vantrel
