#include "Form2.h"
#include "WorkRegistry.h"
#include "Placement.h"

#include "CompareJob.h"
#include "DbError.h"
#include "DbRecordset.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Form10.h"
#include "LockWatchPanel.h"
#include "SettingsStore.h"
#include "ToolRows.h"
#include "ToolRules.h"
#include "Twips.h"
#include "ValueSearch.h"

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

#include <exception>

namespace vantrel {

using tools::ObjectName;

namespace {

const QString kFindCaption = QStringLiteral("&Find");
const QString kCancelCaption = QStringLiteral("Cancel");

// Password boxes show "*" for each character typed.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void caption(const QString &text, QWidget *parent, int left, int top, int width)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(twipsRect(left, top, width, 240));
}

// A caption above its text box.
QLineEdit *field(const char *name, const QString &text, QWidget *parent, int left, int top, int width)
{
    caption(text, parent, left, top, width);
    return place(new QLineEdit, name, parent, left, top + 240, width, 285);
}

QLabel *statusLine(const char *name, QWidget *parent, int left, int top, int width, int height)
{
    auto *label = place(new QLabel, name, parent, left, top, width, height);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void save(const QString &section, const QString &key, const QString &value)
{
    // The inputs are kept for the user's convenience; a store that cannot be
    // written must not stop the tool.
    try {
        settings().SaveSetting(kAppName, section, key, value);
    } catch (const std::exception &) {
    }
}

QPointer<Form2> g_tools;

} // namespace

Form2::Form2(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Database Tools"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Liberation Sans"), 8));
    resize(twipsSize(DesignWidthTwips, DesignHeightTwips));

    Frame10 = place(new QGroupBox(QStringLiteral("Find Value in Sql Database")), "Frame10", this, 45, 0, 7815, 3015);
    Frame9 = place(new QGroupBox(QStringLiteral("Sql Compare")), "Frame9", this, 45, 3090, 3855, 4575);
    Frame8 = place(new QGroupBox(QStringLiteral("Sql Watch")), "Frame8", this, 4005, 3090, 3855, 4575);
    buildFindFrame();
    buildCompareFrame();
    buildWatchFrame();

    auto *stars = new StarPasswordStyle;
    stars->setParent(this);
    for (QLineEdit *password : {Text30, Text14, Text20, Text32}) {
        password->setEchoMode(QLineEdit::Password);
        password->setStyle(stars);
    }

    // Find, Connect and Compare are work of this window: each waits on the
    // server without holding up the other windows or each other. A click on
    // Find while a search runs is the quick work of cancelling it.
    connect(Command10, &QPushButton::clicked, this,
            [this] { startJob(this, QStringLiteral("Find"), {Claim::Search}, [this] { findClicked(); }); });
    connect(Command11, &QPushButton::clicked, this,
            [this] { startJob(this, QStringLiteral("Connect"), {Claim::Compare}, [this] { connectClicked(); }); });
    connect(Command9, &QPushButton::clicked, this,
            [this] { startJob(this, QStringLiteral("Compare"), {Claim::Compare}, [this] { compareClicked(); }); });
    connect(Command12, &QPushButton::clicked, this, &Form2::viewLogClicked);
    watch_ = new tools::LockWatchPanel(*this);
}

Form2::~Form2()
{
    // Work still running reads the window: it ends here, cancelled.
    WorkRegistry::instance().finishAllNow(this);
}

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
    Command10 = place(new QPushButton(kFindCaption), "Command10", f, 6720, 1035, 975, 375);
    Label39 = statusLine("Label39", f, 240, 1500, 7335, 375);
    Text29 = place(new QPlainTextEdit, "Text29", f, 240, 1980, 7335, 855);
    Text29->setLineWrapMode(QPlainTextEdit::NoWrap);
}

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
    caption(QStringLiteral("Object 1"), f, 120, 2640, 1695);
    Combo1 = place(new QComboBox, "Combo1", f, 120, 2880, 1695, 315);
    caption(QStringLiteral("Object 2"), f, 2040, 2640, 1695);
    Combo2 = place(new QComboBox, "Combo2", f, 2040, 2880, 1695, 315);
    for (QComboBox *list : {Combo1, Combo2}) {
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
    }
    Option2 = place(new QRadioButton(QStringLiteral("Stored Procedures")), "Option2", f, 120, 3270, 1815, 255);
    Option1 = place(new QRadioButton(QStringLiteral("Tables")), "Option1", f, 2040, 3270, 1095, 255);
    Option2->setChecked(true);
    Command11 = place(new QPushButton(QStringLiteral("Connect")), "Command11", f, 120, 3570, 1095, 375);
    Command9 = place(new QPushButton(QStringLiteral("Com&pare")), "Command9", f, 1320, 3570, 1095, 375);
    Command12 = place(new QPushButton(QStringLiteral("View Log")), "Command12", f, 2520, 3570, 1215, 375);
    Command9->setEnabled(false);
    Label28 = statusLine("Label28", f, 120, 3945, 3255, 615);
}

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
    Timer2->setInterval(60000);
}

// ---- Find ----

void Form2::findClicked()
{
    Label39->clear();
    const QString section = QStringLiteral("Find");
    save(section, QStringLiteral("ServerName"), Text24->text());
    save(section, QStringLiteral("DataBase"), Text25->text());
    save(section, QStringLiteral("UserName"), Text27->text());
    if (Text28->text().trimmed().isEmpty()) {
        dialogs().message(QStringLiteral("Please enter a search string"));
        return;
    }
    if (Command10->text() == kCancelCaption) {
        // A search runs: it stops before its next row.
        Command10->setText(kFindCaption);
        if (search_)
            search_->cancel();
        return;
    }
    Command10->setText(kCancelCaption);
    enterWork();
    yieldOnce();

    tools::ValueSearch search(tools::connectionString(Text24->text(), Text27->text(), Text30->text(), Text25->text()),
                              Text28->text());
    search.findAll = [this] { return Check3->isChecked(); };
    search.checkSystems = [this] { return Check2->isChecked(); };
    search.showStatus = [this](const QString &text) { Label39->setText(text); };
    search.addResult = [this](const QString &block) {
        Text29->moveCursor(QTextCursor::End);
        Text29->insertPlainText(block);
    };
    search_ = &search;
    if (closing_ || Command10->text() != kCancelCaption)
        search.cancel(); // cancelled during the first yield
    try {
        search.open();
        Text29->clear();
        while (!closing_ && search.step())
            yieldSliced();
        Command10->setText(kFindCaption);
        Label39->setText(QStringLiteral("Complete"));
    } catch (const AppError &error) {
        // A statement or login that ends because Cancel was clicked while the
        // server worked ends the search as a cancel between rows does.
        const auto *dbError = dynamic_cast<const DbError *>(&error);
        if ((dbError && dbError->cancelled()) || search.isCancelled()) {
            Label39->setText(QStringLiteral("Complete"));
        } else if (!closing_) {
            dialogs().message(tools::failureMessage(error.number(), QStringLiteral("Error ")));
        }
        Command10->setText(kFindCaption);
    }
    search_ = nullptr;
    leaveWork();
}

// ---- Connect ----

void Form2::connectClicked()
{
    Command11->setEnabled(false);
    const QString section = QStringLiteral("Compare");
    save(section, QStringLiteral("ServerName1"), Text12->text());
    save(section, QStringLiteral("DataBase1"), Text22->text());
    save(section, QStringLiteral("UserName1"), Text13->text());
    save(section, QStringLiteral("ServerName2"), Text18->text());
    save(section, QStringLiteral("DataBase2"), Text23->text());
    save(section, QStringLiteral("UserName2"), Text19->text());
    enterWork();
    yieldOnce();
    const auto hook = [this] { return closing_; };
    try {
        const QString connection1 = tools::connectionString(Text12->text(), Text13->text(), Text14->text(), Text22->text());
        const QString connection2 = tools::connectionString(Text18->text(), Text19->text(), Text20->text(), Text23->text());
        tools::ToolRows listing1 = tools::ToolRows::open(QStringLiteral("sp_help"), connection1, hook);
        tools::ToolRows listing2 = tools::ToolRows::open(QStringLiteral("sp_help"), connection2, hook);
        Combo1->clear();
        Combo2->clear();
        // Each list stands on its first entry.
        for (QComboBox *list : {Combo1, Combo2}) {
            list->addItem(QStringLiteral("All"));
            list->setCurrentIndex(0);
            list->setEditText(QStringLiteral("All"));
        }
        const QString kind = tools::objectKindText(Option1->isChecked());
        for (auto [listing, list] : {std::pair{&listing1, Combo1}, std::pair{&listing2, Combo2}}) {
            while (!listing->atEnd() && !closing_) {
                const DbFields fields = (*listing)->Fields();
                if (tools::isListedObject(fields.Item(QStringLiteral("OBJECT_TYPE")).Value(), kind)) {
                    const QString owner = fields.Item(QStringLiteral("Owner")).Value();
                    const QString name = fields.Item(QStringLiteral("Name")).Value();
                    list->addItem(tools::objectEntry(owner, name), QStringList{owner, name});
                }
                (*listing)->MoveNext();
                yieldSliced();
            }
        }
        Label28->setText(QStringLiteral("Connected"));
        Command11->setEnabled(true);
        Command9->setEnabled(true);
    } catch (const AppError &error) {
        if (!closing_)
            dialogs().message(tools::failureMessage(error.number(), QStringLiteral("Error 1422-")));
        Label28->setText(QStringLiteral("Error ") + QString::number(error.number()));
        Command11->setEnabled(true);
    }
    leaveWork();
}

// ---- Compare ----

ObjectName Form2::objectNameOf(const QComboBox *list) const
{
    // An entry of the list is named by its owner and name as the server
    // gave them; any other text is a name typed by the user.
    const QString text = list->currentText().trimmed();
    for (int index = 1; index < list->count(); ++index) {
        const QStringList parts = list->itemData(index).toStringList();
        if (list->itemText(index) == text && parts.size() == 2)
            return ObjectName::listed(parts[0], parts[1]);
    }
    return ObjectName::typed(text);
}

void Form2::compareClicked()
{
    const QString text1 = Combo1->currentText().trimmed();
    const QString text2 = Combo2->currentText().trimmed();
    if (text1.isEmpty() || text2.isEmpty()) {
        dialogs().message(QStringLiteral("Please enter objects to compare."));
        return;
    }
    const bool tables = Option1->isChecked();
    Command9->setEnabled(false);
    Label28->setText(QStringLiteral("Conecting ..."));
    enterWork();
    yieldOnce();

    tools::CompareRequest request;
    request.tables = tables;
    request.connection1 = tools::connectionString(Text12->text(), Text13->text(), Text14->text(), Text22->text());
    request.connection2 = tools::connectionString(Text18->text(), Text19->text(), Text20->text(), Text23->text());
    request.database1 = Text22->text();
    request.database2 = Text23->text();
    const bool all = text1.toUpper() == QLatin1String("ALL");
    request.wholeDatabase = Combo1->currentIndex() == 0 && Combo2->currentIndex() == 0 && all &&
                            text2.toUpper() == QLatin1String("ALL");
    ObjectName name1;
    ObjectName name2;
    if (request.wholeDatabase) {
        for (auto [list, names] : {std::pair{Combo1, &request.list1}, std::pair{Combo2, &request.list2}}) {
            for (int index = 1; index < list->count(); ++index) {
                const QStringList parts = list->itemData(index).toStringList();
                names->push_back(parts.size() == 2 ? ObjectName::listed(parts[0], parts[1])
                                                   : ObjectName::typed(list->itemText(index)));
            }
        }
    } else {
        name1 = objectNameOf(Combo1);
        name2 = objectNameOf(Combo2);
        request.list1.push_back(name1);
        request.list2.push_back(name2);
    }

    tools::CompareJob job(std::move(request));
    job.showStatus = [this](const QString &status) { Label28->setText(status); };
    compare_ = &job;
    try {
        yieldOnce();
        while (!closing_ && job.step())
            yieldSliced();
        if (!closing_) {
            form10(parentWidget()).SetLog(job.logLines() + QStringLiteral("\r\n") + job.notFoundLines());
            const tools::CompareOutcome outcome = tools::compareOutcome(tables, job.difference(), all, name1.text,
                                                                        name2.text);
            dialogs().message(outcome.message, outcome.icon);
            Label28->setText(outcome.status);
        }
        Command9->setEnabled(true);
        Command12->setEnabled(true);
    } catch (const AppError &error) {
        const QString text = QStringLiteral("Error ") + QString::number(error.number());
        if (!closing_)
            dialogs().message(text);
        Label28->setText(text);
        Command9->setEnabled(true);
    }
    compare_ = nullptr;
    leaveWork();
}

void Form2::viewLogClicked()
{
    Form10 &log = form10(parentWidget());
    log.show();
    log.raise();
}

// ---- closing ----

void Form2::closeEvent(QCloseEvent *event)
{
    if (busy_ == 0) {
        event->accept();
        return;
    }
    // Work is running inside a handler further down: it stops at its next
    // step and the window goes when it has ended.
    event->ignore();
    closing_ = true;
    WorkRegistry::instance().cancelAll(this);
    if (search_)
        search_->cancel();
    if (compare_)
        compare_->abandon();
    hide();
}

void Form2::leaveWork()
{
    if (--busy_ == 0 && closing_)
        deleteLater();
}

Form2 *showForm2(QWidget *owner)
{
    // A window closed while its work ended is on its way out.
    if (!g_tools || g_tools->isDiscarded())
        g_tools = new Form2(owner);
    g_tools->show();
    g_tools->raise();
    g_tools->activateWindow();
    return g_tools;
}

} // namespace vantrel
