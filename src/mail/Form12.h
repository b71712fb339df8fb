#pragma once

#include "Services.h"
#include "SmtpDialogue.h"
#include "Task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel {

class MailSender;

// "Mail Setup": the SMTP server, sender and recipient of the notice mails,
// stored under the section "Mail", and the socket the mails go out over.
// Subject and body are hidden fields that the sender of a notice fills
// before it calls SendMail().
//
// The window is made once (see MailWindow) and lives as long as its holder: OK saves and
// hides it, Cancel reads the stored values back, and the fields keep what
// they hold meanwhile. Its close box discards it with its fields and its
// socket (a mail being sent is cut off); the next use makes a fresh,
// hidden one with empty fields.
class Form12 : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidthTwips = 3495;
    static constexpr int DesignHeightTwips = 2490;
    static inline const QString kSettingsSection = QStringLiteral("Mail");

    explicit Form12(const Services &services = processServices(), QWidget *parent = nullptr);
    ~Form12() override;

    // Starts sending a mail with what the fields hold now and returns at
    // once; see MailSender::send().
    void SendMail();
    // The same for work that waits: see MailSender::sendFromWork().
    Task<> sendMailFromWork();

    // Closes the socket; a dialogue in progress ends silently.
    void CloseMailSocket();

    MailSender &sender() { return *sender_; }

    // True once the close box discarded this window.
    bool isDiscarded() const { return discarded_; }

    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;  // SMTP server: host or host:port
    QLabel *Label2 = nullptr;
    QLineEdit *Text2 = nullptr;  // sender
    QLabel *Label5 = nullptr;
    QLineEdit *Text5 = nullptr;  // recipient
    QLabel *Label3 = nullptr;    // hidden
    QLineEdit *Text3 = nullptr;  // subject, hidden
    QLabel *Label4 = nullptr;    // hidden
    QLineEdit *Text4 = nullptr;  // body, hidden
    QPushButton *Command1 = nullptr;  // OK
    QPushButton *Command2 = nullptr;  // Cancel

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    MailNotice notice() const;
    void okClicked();
    void cancelClicked();

    Services services_;
    MailSender *sender_;
    bool discarded_ = false;
};

// Holds the mail setup window of a main window's tools: made hidden and
// empty on first use, and made anew after its close box discarded it.
class MailWindow {
public:
    explicit MailWindow(const Services &services) : services_(services) {}
    ~MailWindow();
    MailWindow(const MailWindow &) = delete;
    MailWindow &operator=(const MailWindow &) = delete;

    Form12 &form();
    // The window if it exists and was not discarded, else nullptr.
    Form12 *existing() const;

    // Sends a mail through the window's server, making the window (hidden)
    // first when there is none: a notice's sender puts the subject in Text3
    // and the body in Text4, then calls this. It returns at once; the
    // dialogue runs in the window's socket handlers. The server is Text1,
    // the sender Text2 and the recipient Text5.
    void SendMail() { form().SendMail(); }
    Task<> sendMailFromWork() { return form().sendMailFromWork(); }

private:
    Services services_;
    QPointer<Form12> form_;
};

// The process's own mail window, for the main window main() makes and for
// tools windows made without one.
MailWindow &processMailWindow();

// Shorthands for processMailWindow().
inline Form12 &form12() { return processMailWindow().form(); }
inline Form12 *existingForm12() { return processMailWindow().existing(); }
inline void SendMail() { processMailWindow().SendMail(); }

}  // namespace vantrel
