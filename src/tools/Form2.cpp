/*
 * Builds the database tools window and decides when it may be destroyed. The constructor lays out
 * three frames in twips, sets up the password boxes and then creates one panel per frame, which
 * drives that frame's controls. The panels' work is tracked in the shared WorkRegistry under this
 * window. An idle window is deleted as it closes; a busy one is hidden and its work cancelled, and
 * the end of its last job triggers the deletion.
 */
#include "Form2.h"
#include "AccessibleNames.h"
#include "WorkRegistry.h"
#include "Placement.h"

#include "ComparePanel.h"
#include "FindPanel.h"
#include "LockWatchPanel.h"
#include "ToolEngine.h"
#include "Twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>


namespace vantrel {

namespace {

// Password boxes show "*" for each character typed.
class StarPasswordStyle : public QProxyStyle {
public:
    // Changes a single hint, the character drawn in password boxes; the other hints go to the base
    // style, so the boxes otherwise look like the rest of the window.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Positions are in twips relative to the parent. The fixed height of 240 is also the offset
// field() uses to put a box directly under its caption.
QLabel *caption(const QString &text, QWidget *parent, int left, int top, int width)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(twipsRect(left, top, width, 240));
    return label;
}

// A caption above its text box.
QLineEdit *field(const char *name, const QString &text, QWidget *parent, int left, int top, int width)
{
    // A field at top 240 has its caption at 240 and its box from 480 to 765, so rows 600 twips
    // apart (240, 840, 1440) do not overlap.
    QLabel *shown = caption(text, parent, left, top, width);
    auto *box = place(new QLineEdit, name, parent, left, top + 240, width, 285);
    captionFor(shown, box);
    return box;
}

// The label has a fixed size, so a long message wraps and starts at the top left instead of
// widening the label.
QLabel *statusLine(const char *name, QWidget *parent, int left, int top, int width, int height)
{
    auto *label = place(new QLabel, name, parent, left, top, width, height);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The kind of server a frame works with, "SQL" first and chosen. It sits
// in the frame's caption row, right-aligned, clear of the designed controls.
QComboBox *typeBox(const char *name, QWidget *frame, int left, int width, bool withSqlite)
{
    // Top 0 puts the box in the caption row, above the first row of fields at 240. Its height of
    // 240 ends exactly where that row begins.
    auto *box = place(new QComboBox, name, frame, left, 0, width, 240);
    box->addItems(tools::engineChoices(withSqlite));
    box->setCurrentIndex(0);
    nameControl(box, QStringLiteral("Database Type"));
    box->setToolTip(QStringLiteral("Database Type"));
    return box;
}

} // namespace

// The order matters: frames first, since the builders use them as parents, then the controls, then
// the panels. LockWatchPanel, for one, sets up the timer and connects the buttons in its
// constructor, so these must exist by then.
Form2::Form2(const Services &services, MailWindow &mail, QWidget *parent)
    : QWidget(parent, Qt::Window), services_(services), mail_(mail)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Database Tools"));
    // Qt deletes the window only after an accepted close. closeEvent() relies on this when idle
    // and on the jobEnded handler below when it refuses the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Liberation Sans"), 8));
    resize(twipsSize(DesignWidthTwips, DesignHeightTwips));

    Frame10 = place(new QGroupBox(QStringLiteral("Find Value in Sql Database")), "Frame10", this, 45, 0, 7815, 3015);
    Frame9 = place(new QGroupBox(QStringLiteral("Sql Compare")), "Frame9", this, 45, 3090, 3855, 4575);
    Frame8 = place(new QGroupBox(QStringLiteral("Sql Watch")), "Frame8", this, 4005, 3090, 3855, 4575);
    buildFindFrame();
    buildCompareFrame();
    buildWatchFrame();

    // QWidget::setStyle() does not take ownership, so the window is made the parent of the one
    // style that the four boxes share.
    auto *stars = new StarPasswordStyle;
    stars->setParent(this);
    for (QLineEdit *password : {Text30, Text14, Text20, Text32}) {
        password->setEchoMode(QLineEdit::Password);
        password->setStyle(stars);
    }

    find_ = new tools::FindPanel(*this);
    compare_ = new tools::ComparePanel(*this);
    watch_ = new tools::LockWatchPanel(*this);
    // The registry reports jobs of any window, hence the first test. discarded_ keeps an open
    // window alive when a job ends normally, and idle() holds the deletion back while other work
    // of this window remains. deleteLater() lets the signal finish before the window is destroyed.
    connect(&WorkRegistry::instance(), &WorkRegistry::jobEnded, this, [this](QObject *window) {
        if (window == this && discarded_ && WorkRegistry::instance().idle(this))
            deleteLater();
    });
}

// The panels are children of this window, so Qt deletes them in the base class destructor, after
// this body. Work abandoned here therefore still finds its panel and the window's members in
// place.
Form2::~Form2()
{
    // Work still waiting reads the window: it ends here, where it waits.
    WorkRegistry::instance().abandonAll(this);
}

// The top row has four columns 1815 wide, starting 1920 apart: 120, 2040, 3960 and 5880. The type
// box takes the last column's left edge and width, so it lines up with the password field below
// it.
void Form2::buildFindFrame()
{
    QWidget *f = Frame10;
    Text24 = field("Text24", QStringLiteral("Server"), f, 120, 240, 1815);
    Text25 = field("Text25", QStringLiteral("Database"), f, 2040, 240, 1815);
    Text27 = field("Text27", QStringLiteral("User Name"), f, 3960, 240, 1815);
    Text30 = field("Text30", QStringLiteral("Password"), f, 5880, 240, 1815);
    Text28 = field("Text28", QStringLiteral("Search String"), f, 120, 840, 3735);
    Check2 = place(new QCheckBox(QStringLiteral("Check Systems")), "Check2", f, 3960, 1080, 1455, 285);
    Check3 = place(new QCheckBox(QStringLiteral("Find All")), "Check3", f, 5520, 1080, 1095, 285);
    Command10 = place(new QPushButton, "Command10", f, 6720, 1035, 975, 375);
    Label39 = statusLine("Label39", f, 240, 1500, 7335, 375);
    Text29 = place(new QPlainTextEdit, "Text29", f, 240, 1980, 7335, 855);
    Text29->setLineWrapMode(QPlainTextEdit::NoWrap);
    nameControl(Text29, QStringLiteral("Search results"));
    Combo3 = typeBox("Combo3", f, 5880, 1815, true);
}

// Qt's default tab order follows the order in which the controls are made, so reordering these
// lines would change how the keyboard moves through the frame. The type box is made last and so
// comes last, although it sits at the top.
void Form2::buildCompareFrame()
{
    QWidget *f = Frame9;
    // Server 1 on the left, server 2 on the right, each top to bottom:
    // server, user, password, database, object.
    Text12 = field("Text12", QStringLiteral("Sql Server 1"), f, 120, 240, 1695);
    Text13 = field("Text13", QStringLiteral("User"), f, 120, 840, 1695);
    Text14 = field("Text14", QStringLiteral("Password"), f, 120, 1440, 1695);
    Text22 = field("Text22", QStringLiteral("Database 1"), f, 120, 2040, 1695);
    Text18 = field("Text18", QStringLiteral("Sql Server 2"), f, 2040, 240, 1695);
    Text19 = field("Text19", QStringLiteral("User"), f, 2040, 840, 1695);
    Text20 = field("Text20", QStringLiteral("Password"), f, 2040, 1440, 1695);
    Text23 = field("Text23", QStringLiteral("Database 2"), f, 2040, 2040, 1695);
    // Both servers' login fields have the same captions; the reader also
    // says which server one belongs to.
    for (QLineEdit *login : {Text13, Text14})
        login->setAccessibleDescription(QStringLiteral("Sql Server 1"));
    for (QLineEdit *login : {Text19, Text20})
        login->setAccessibleDescription(QStringLiteral("Sql Server 2"));
    QLabel *object1 = caption(QStringLiteral("Object 1"), f, 120, 2640, 1695);
    Combo1 = place(new QComboBox, "Combo1", f, 120, 2880, 1695, 315);
    QLabel *object2 = caption(QStringLiteral("Object 2"), f, 2040, 2640, 1695);
    Combo2 = place(new QComboBox, "Combo2", f, 2040, 2880, 1695, 315);
    // The user may type an object name that is not listed; NoInsert keeps Enter from adding it to
    // the list.
    for (QComboBox *list : {Combo1, Combo2}) {
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
    }
    captionFor(object1, Combo1);
    captionFor(object2, Combo2);
    // Radio buttons with the same parent exclude each other. Option1 and Option2 share Frame9, so
    // they do not affect Option3 and Option4 in Frame8.
    Option2 = place(new QRadioButton(QStringLiteral("Stored Procedures")), "Option2", f, 120, 3270, 1815, 255);
    Option1 = place(new QRadioButton(QStringLiteral("Tables")), "Option1", f, 2040, 3270, 1095, 255);
    Option2->setChecked(true);
    Command11 = place(new QPushButton(QStringLiteral("Connect")), "Command11", f, 120, 3570, 1095, 375);
    Command9 = place(new QPushButton(QStringLiteral("Com&pare")), "Command9", f, 1320, 3570, 1095, 375);
    Command12 = place(new QPushButton(QStringLiteral("View Log")), "Command12", f, 2520, 3570, 1215, 375);
    Command9->setEnabled(false);
    // Starts where the buttons end (3570 + 375 = 3945) and ends at 4560, just inside the frame's
    // height of 4575. A taller label would be cut off by the frame.
    Label28 = statusLine("Label28", f, 120, 3945, 3255, 615);
    Combo4 = typeBox("Combo4", f, 2040, 1695, true);
}

// Lays out the controls and creates the timer without starting it; LockWatchPanel starts and stops
// it as the watch changes state.
void Form2::buildWatchFrame()
{
    QWidget *f = Frame8;
    Text8 = field("Text8", QStringLiteral("Sql Server"), f, 120, 240, 3615);
    Text9 = field("Text9", QStringLiteral("Sql Database"), f, 120, 840, 3615);
    Text31 = field("Text31", QStringLiteral("User Name"), f, 120, 1440, 3615);
    Text32 = field("Text32", QStringLiteral("Password"), f, 120, 2040, 3615);
    Command21 = place(new QPushButton(QStringLiteral("Email Setup")), "Command21", f, 120, 2700, 1575, 375);
    Option3 = place(new QRadioButton(QStringLiteral("Check for Locks")), "Option3", f, 120, 3195, 1695, 255);
    Option4 = place(new QRadioButton(QStringLiteral("Check for No Locks")), "Option4", f, 1920, 3195, 1815, 255);
    Option3->setChecked(true);
    Command8 = place(new QPushButton(QStringLiteral("&Run")), "Command8", f, 120, 3570, 1095, 375);
    Label6 = statusLine("Label6", f, 120, 4065, 3015, 375);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    // LockWatchPanel's constructor sets the interval again from kWatchIntervalMs, so a change made
    // here alone has no effect.
    Timer2->setInterval(60000);
    // The one type box made without the SQLite choice.
    Combo5 = typeBox("Combo5", f, 2040, 1695, false);
}

// ---- closing ----

void Form2::closeEvent(QCloseEvent *event)
{
    WorkRegistry &work = WorkRegistry::instance();
    if (work.idle(this)) {
        // The accepted close leads to deletion through WA_DeleteOnClose.
        event->accept();
        return;
    }
    // Its work is cancelled and stops at its next step; the window goes
    // once the last of it has unwound.
    event->ignore();
    // Set before cancelAll(), so that a job ending during that call already finds the flag in the
    // jobEnded handler. The panels can also read it through isDiscarded().
    discarded_ = true;
    work.cancelAll(this);
    hide();
}

} // namespace vantrel
