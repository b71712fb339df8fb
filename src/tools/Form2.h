#pragma once

#include "Form12.h"
#include "Services.h"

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
class ComparePanel;
class FindPanel;
class LockWatchPanel;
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

    // The tools keep their inputs in services.settings, talk to the user
    // through services.dialogs and send the lock watch's notices through
    // mail.
    explicit Form2(const Services &services = processServices(), MailWindow &mail = processMailWindow(),
                   QWidget *parent = nullptr);
    ~Form2() override;

    // "Find Value in Sql Database"
    QGroupBox *Frame10 = nullptr;
    QLineEdit *Text24 = nullptr; // Server
    QLineEdit *Text25 = nullptr; // Database
    QLineEdit *Text27 = nullptr; // User Name
    QLineEdit *Text30 = nullptr; // Password
    QLineEdit *Text28 = nullptr; // Search String
    QCheckBox *Check2 = nullptr; // Check Systems
    QCheckBox *Check3 = nullptr; // Find All
    QPushButton *Command10 = nullptr; // &Find / Cancel
    QLabel *Label39 = nullptr;         // status of the search
    QComboBox *Combo3 = nullptr;       // Database Type of the search
    QPlainTextEdit *Text29 = nullptr;  // results

    // "Sql Compare"
    QGroupBox *Frame9 = nullptr;
    QLineEdit *Text12 = nullptr; // Sql Server 1
    QLineEdit *Text13 = nullptr; // User (server 1)
    QLineEdit *Text14 = nullptr; // Password (server 1)
    QLineEdit *Text22 = nullptr; // Database 1
    QLineEdit *Text18 = nullptr; // Sql Server 2
    QLineEdit *Text19 = nullptr; // User (server 2)
    QLineEdit *Text20 = nullptr; // Password (server 2)
    QLineEdit *Text23 = nullptr; // Database 2
    QComboBox *Combo1 = nullptr; // Object 1
    QComboBox *Combo2 = nullptr; // Object 2
    QRadioButton *Option2 = nullptr; // Stored Procedures
    QRadioButton *Option1 = nullptr; // Tables
    QPushButton *Command11 = nullptr; // Connect
    QPushButton *Command9 = nullptr;  // Com&pare
    QPushButton *Command12 = nullptr; // View Log
    QLabel *Label28 = nullptr;        // status of connect and compare
    QComboBox *Combo4 = nullptr;      // Database Type of both databases

    // "Sql Watch"
    QGroupBox *Frame8 = nullptr;
    QLineEdit *Text8 = nullptr;  // Sql Server
    QLineEdit *Text9 = nullptr;  // Sql Database
    QLineEdit *Text31 = nullptr; // User Name
    QLineEdit *Text32 = nullptr; // Password
    QPushButton *Command21 = nullptr; // Email Setup
    QRadioButton *Option3 = nullptr;  // Check for Locks
    QRadioButton *Option4 = nullptr;  // Check for No Locks
    QLabel *Label6 = nullptr;         // status of the watch
    QPushButton *Command8 = nullptr;  // &Run / &Stop
    QTimer *Timer2 = nullptr;         // 60000 ms
    QComboBox *Combo5 = nullptr;      // Database Type of the watched server

    const Services &services() const { return services_; }
    MailWindow &mail() { return mail_; }

    // True once closed: the window goes as soon as its work has ended.
    bool isDiscarded() const { return discarded_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildFindFrame();
    void buildCompareFrame();
    void buildWatchFrame();

    Services services_;
    MailWindow &mail_;

    // The work of each frame, as panels of the window.
    tools::FindPanel *find_ = nullptr;       // Frame10
    tools::ComparePanel *compare_ = nullptr; // Frame9
    tools::LockWatchPanel *watch_ = nullptr; // Frame8
    bool discarded_ = false; // closed while its work ran: goes once it has unwound
};

} // namespace vantrel
