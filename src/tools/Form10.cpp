/*
 * Shows a comparison log in one reusable window. SetLog() keeps the caller's text unchanged for
 * Log() and gives the text box a copy with plain line feeds, which it then centres. Both OK and
 * the close box hide the window, and resizing fits the controls to the outer frame. form10() hands
 * out the shared instance through a guarded pointer.
 */
#include "Form10.h"
#include "AccessibleNames.h"
#include "Placement.h"

#include "Twips.h"

#include <QCloseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

namespace vantrel {

namespace {
QPointer<Form10> g_log;
} // namespace

Form10::Form10(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form10"));
    setWindowTitle(QStringLiteral("Vid Urizo Compare Log"));
    setFont(QFont(QStringLiteral("Liberation Sans"), 8));

    Text1 = place(new QTextEdit, "Text1", this, 120, 240, 8295, 5295);
    Text1->setFont(QFont(QStringLiteral("Liberation Mono"), 9.75));
    Text1->setLineWrapMode(QTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setAcceptRichText(false);
    nameControl(Text1, QStringLiteral("Compare log"));

    Command1 = place(new QPushButton(QStringLiteral("&OK")), "Command1", this, 2760, 5880, 2655, 375);
    connect(Command1, &QPushButton::clicked, this, &QWidget::hide);

    resize(twipsSize(DesignWidthTwips, DesignHeightTwips));
}

void Form10::SetLog(const QString &text)
{
    log_ = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text1->setPlainText(shown);
    // The centring is merged into the blocks that exist at this moment, so it must follow
    // setPlainText().
    QTextCursor all(Text1->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
}

void Form10::closeEvent(QCloseEvent *event)
{
    // The close box only hides the window, as OK does.
    event->ignore();
    hide();
}

// With the box's top at 240 twips, its bottom lands at outer height - 1210 and the button at outer
// height - 980, a gap of 230. An outer width of 300 gives 300 - 120 - 220 = -40, so the width
// stays as it was.
void Form10::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The outer size in twips; a step that would give a negative size is
    // left out and the next still runs.
    const QSize outer = pixelsToTwips(frameGeometry().size());
    const QRect text = pixelsToTwips(Text1->geometry());
    const int textWidth = outer.width() - text.left() - 220;
    const int textHeight = outer.height() - 1450;
    if (textWidth >= 0)
        Text1->resize(twipsToPixels(textWidth), Text1->height());
    if (textHeight >= 0)
        Text1->resize(Text1->width(), twipsToPixels(textHeight));
    // A place may be negative: only sizes can fail.
    Command1->move(twipsToPixels((outer.width() - 3880) / 2), twipsToPixels(outer.height() - 980));
}

Form10 &form10(QWidget *owner)
{
    // QPointer turns null when the owner deletes the window, so a later call makes a new one. The
    // owner passed matters on a creating call alone.
    if (!g_log)
        g_log = new Form10(owner);
    return *g_log;
}

} // namespace vantrel
