#include "RepeatPanel.h"
#include "WorkRegistry.h"

#include "Dialogs.h"
#include "EventLoop.h"
#include "Form1.h"
#include "Twips.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace vantrel {

namespace {

QString now()
{
    return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

} // namespace

RepeatPanel::RepeatPanel(Form1 &window) : QObject(&window), w_(window)
{
    w_.Text22->setText(QStringLiteral("5"));
    Command28 = new QPushButton(QStringLiteral("Repeat"), w_.Frame14);
    Command28->setObjectName(QStringLiteral("Command28"));
    Command28->setGeometry(twipsRect(1200, 360, 1095, 285));
    Command23 = new QPushButton(QStringLiteral("Cancel"), w_.Frame14);
    Command23->setObjectName(QStringLiteral("Command23"));
    Command23->setGeometry(twipsRect(1200, 720, 1095, 285));
    Label20 = new QLabel(w_.Frame14);
    Label20->setObjectName(QStringLiteral("Label20"));
    Label20->setGeometry(twipsRect(120, 1080, 2175, 495));

    connect(w_.RepeatQuery, &QAction::triggered, this, [this] { w_.Frame14->setVisible(w_.Frame14->isHidden()); });
    connect(Command23, &QPushButton::clicked, w_.Frame14, &QWidget::hide);
    connect(Command28, &QPushButton::clicked, this, &RepeatPanel::Repeat);
    w_.installEventFilter(this);
}

bool RepeatPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &w_ && event->type() == QEvent::Close)
        windowClosed_ = true;
    return false;
}

std::optional<double> RepeatPanel::count(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void RepeatPanel::Repeat()
{
    w_.startWork(QStringLiteral("Repeat"), {Claim::Run}, {Claim::Run, Claim::EditWrite, Claim::Import, Claim::GridRead},
                 [this] { repeatRuns(); });
}

void RepeatPanel::repeatRuns()
{
    if (!count(w_.Text22->text())) {
        dialogs().message(QStringLiteral("The value must be a number"));
        w_.Text22->setText(QStringLiteral("0"));
        return;
    }
    Command28->setEnabled(false);
    windowClosed_ = false;
    qint16 counter = 0;
    // The count is read anew before every run, so an edit during the
    // repetition counts at once; a count that stops being a number ends it,
    // and so does the counter's limit.
    while (counter < std::numeric_limits<qint16>::max() && count(w_.Text22->text()).value_or(0) > counter) {
        yieldOnce();
        if (w_.Frame14->isHidden() || windowClosed_) {
            Command28->setEnabled(true);
            return;
        }
        ++counter;
        Label20->setText(QStringLiteral("Running:") + QString::number(counter) + QStringLiteral("\r\n at:") + now());
        w_.runQueryHere();
    }
    Label20->setText(QStringLiteral("Complete at:") + now());
    Command28->setEnabled(true);
}

} // namespace vantrel
