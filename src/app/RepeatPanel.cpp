#include "RepeatPanel.h"
#include "WorkRegistry.h"

#include "Dialogs.h"
#include "EventLoop.h"
#include "Form1.h"
#include "Placement.h"

#include <QAction>
#include <QDateTime>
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
    Command28 = place(new QPushButton(QStringLiteral("Repeat")), "Command28", w_.Frame14, 1200, 360, 1095, 285);
    Command23 = place(new QPushButton(QStringLiteral("Cancel")), "Command23", w_.Frame14, 1200, 720, 1095, 285);
    Label20 = place(new QLabel, "Label20", w_.Frame14, 120, 1080, 2175, 495);

    connect(w_.RepeatQuery, &QAction::triggered, this, [this] {
        if (w_.Frame14->isHidden())
            w_.Frame14->show();
        else
            closePanel();
    });
    connect(Command23, &QPushButton::clicked, this, &RepeatPanel::closePanel);
    connect(Command28, &QPushButton::clicked, this, &RepeatPanel::Repeat);
}

void RepeatPanel::closePanel()
{
    // The repetition ends before its next run; the run under way goes on.
    w_.Frame14->hide();
    WorkRegistry::instance().stopHolders(&w_, {Claim::Repeat});
}

std::optional<double> RepeatPanel::count(const QString &text)
{
    bool ok = false;
    // The C locale makes the point the decimal sign whatever the system's language is. It also
    // reads "inf" and "nan" as numbers, hence the test for a finite value.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void RepeatPanel::Repeat()
{
    w_.startWork(QStringLiteral("Repeat"), {Claim::Run, Claim::Repeat},
                 {Claim::Run, Claim::EditWrite, Claim::Import, Claim::GridRead},
                 [this]() -> Task<> { co_await repeatRuns(); });
}

Task<> RepeatPanel::repeatRuns()
{
    if (!count(w_.Text22->text())) {
        co_await w_.dialogs().message(QStringLiteral("The value must be a number"));
        w_.Text22->setText(QStringLiteral("0"));
        co_return;
    }
    Command28->setEnabled(false);
    const WorkToken token = co_await workToken();
    qint16 counter = 0;
    // The count is read anew before every run, so an edit during the
    // repetition counts at once; a count that stops being a number ends it,
    // and so does the counter's limit.
    while (counter < std::numeric_limits<qint16>::max() && count(w_.Text22->text()).value_or(0) > counter) {
        co_await yieldOnce();
        // Asked to stop: the panel closed, or the window.
        if (token.stopRequested()) {
            Command28->setEnabled(true);
            co_return;
        }
        ++counter;
        Label20->setText(QStringLiteral("Running:") + QString::number(counter) + QStringLiteral("\r\n at:") + now());
        co_await w_.runQueryHere();
    }
    Label20->setText(QStringLiteral("Complete at:") + now());
    Command28->setEnabled(true);
}

} // namespace vantrel
