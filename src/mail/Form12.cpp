#include "Form12.h"
#include "AccessibleNames.h"
#include "Placement.h"

#include "DesignFonts.h"
#include "Dialogs.h"
#include "MailSender.h"
#include "SettingsStore.h"
#include "Twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <exception>

namespace vantrel {

namespace {

QLabel *label(const char *name, const QString &text, QWidget *parent, int top)
{
    // The left edge of 120 and the width of 3255 leave 120 free at the right of the design width
    // of 3495.
    return place(new QLabel(text), name, parent, 120, top, 3255, 255);
}

QLineEdit *box(const char *name, QWidget *parent, int top)
{
    return place(new QLineEdit, name, parent, 120, top, 3255, 285);
}

}  // namespace

Form12::Form12(const Services &services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      services_(services), sender_(new MailSender(services.dialogs, this))
{
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(QStringLiteral("Mail Setup"));
    setFont(designWindowFont());
    setFixedSize(twipsSize(DesignWidthTwips, DesignHeightTwips));
    // Closing it never ends the program, even when the main window is
    // hidden in the notification area.
    setAttribute(Qt::WA_QuitOnClose, false);

    Label1 = label("Label1", QStringLiteral("Email SMTP Server"), this, 120);
    Text1 = box("Text1", this, 360);
    Label2 = label("Label2", QStringLiteral("Email From:"), this, 720);
    Text2 = box("Text2", this, 960);
    Label5 = label("Label5", QStringLiteral("Email To:"), this, 1320);
    Text5 = box("Text5", this, 1560);
    Command1 = place(new QPushButton(QStringLiteral("OK")), "Command1", this, 120, 1980, 1455, 375);
    Command2 =
        place(new QPushButton(QStringLiteral("Cancel")), "Command2", this, 1920, 1980, 1455, 375);

    // Filled by the sender of a notice, never by the user.
    Label3 = label("Label3", QStringLiteral("Email Subject"), this, 120);
    Text3 = box("Text3", this, 360);
    Label4 = label("Label4", QStringLiteral("Email Message"), this, 720);
    Text4 = box("Text4", this, 960);
    for (QWidget *hidden : {static_cast<QWidget *>(Label3), static_cast<QWidget *>(Text3),
                            static_cast<QWidget *>(Label4), static_cast<QWidget *>(Text4)})
        hidden->hide();

    captionFor(Label1, Text1);
    captionFor(Label2, Text2);
    captionFor(Label5, Text5);
    captionFor(Label3, Text3);
    captionFor(Label4, Text4);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text5);
    setTabOrder(Text5, Command1);
    setTabOrder(Command1, Command2);

    connect(Command1, &QPushButton::clicked, this, &Form12::okClicked);
    connect(Command2, &QPushButton::clicked, this, &Form12::cancelClicked);
}

Form12::~Form12() = default;

void Form12::okClicked()
{
    try {
        SettingsStore &store = services_.settings;
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("ServerName"), Text1->text());
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("UserName"), Text2->text());
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("Subject"), Text3->text());
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("Body"), Text4->text());
        store.SaveSetting(kAppName, kSettingsSection, QStringLiteral("from"), Text5->text());
    } catch (const std::exception &e) {
        // Not saved: the window stays open with what the user typed.
        tellUser(services_.dialogs, QString::fromUtf8(e.what()));
        return;
    }
    hide();
}

void Form12::cancelClicked()
{
    try {
        SettingsStore &store = services_.settings;
        const auto stored = [&store](const char *key) {
            return store.GetSetting(kAppName, kSettingsSection, QString::fromLatin1(key), QString());
        };
        const QString server = stored("ServerName");
        const QString sender = stored("UserName");
        const QString subject = stored("Subject");
        const QString body = stored("Body");
        const QString recipient = stored("From");  // saved as "from"; keys ignore case
        Text1->setText(server);
        Text2->setText(sender);
        Text3->setText(subject);
        Text4->setText(body);
        Text5->setText(recipient);
    } catch (const std::exception &e) {
        tellUser(services_.dialogs, QString::fromUtf8(e.what()));
    }
}

MailNotice Form12::notice() const
{
    MailNotice notice;
    notice.server = Text1->text();
    notice.sender = Text2->text();
    notice.recipient = Text5->text();
    notice.subject = Text3->text();
    notice.body = Text4->text();
    return notice;
}

void Form12::SendMail()
{
    sender_->send(notice());
}

Task<> Form12::sendMailFromWork()
{
    return sender_->sendFromWork(notice());
}

void Form12::CloseMailSocket()
{
    // This does not drop waiting mails: the sender goes on to the next one after the socket has
    // closed.
    sender_->CloseMailSocket();
}

void Form12::closeEvent(QCloseEvent *event)
{
    // The close box discards the window; the next use makes a new one.
    discarded_ = true;
    // Discarding shows a message for each mail still waiting, and a message box lets other events
    // run. The flag is already set by then, so a call to form() in the meantime makes a new window
    // instead of reusing this one.
    sender_->discard();
    QWidget::closeEvent(event);
    // Deletion is deferred because the window is still handling its own close event.
    deleteLater();
}

MailWindow::~MailWindow()
{
    // The pointer is null if the window has already been destroyed, and deleting null does
    // nothing.
    delete form_.data();
}

Form12 &MailWindow::form()
{
    // Overwriting the pointer leaks nothing: a window that is still there but discarded has its
    // own deletion scheduled by closeEvent.
    if (!existing())
        form_ = new Form12(services_);
    return *form_;
}

Form12 *MailWindow::existing() const
{
    // Both tests are needed, since the pointer becomes null only at the deferred deletion, some
    // time after the close.
    return form_ && !form_->isDiscarded() ? form_.data() : nullptr;
}

MailWindow &processMailWindow()
{
    // Never deleted: its window may outlive the application object.
    static auto *window = new MailWindow(processServices());
    return *window;
}

}  // namespace vantrel
