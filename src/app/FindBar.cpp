/*
 * Puts a search bar inside a text box's frame, in a strip that the box's viewport margin keeps
 * free. The search itself comes in as a function from attachTo(), so the rest works the same for
 * either kind of box. Shortcuts and the field's Return key lead to find(), which searches from the
 * selection, then from the edge of the text, and reports in the label. Opening reserves the strip
 * before the bar shows, closing gives it back, and viewport events keep the bar aligned.
 */
#include "FindBar.h"

#include "PlainTextView.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>

namespace vantrel {

namespace {

// The room below a box's text is its viewport margin, which only the box
// itself may set: a member pointer named through a derived class reaches it.
struct ViewportMargins : QAbstractScrollArea {
    // setViewportMargins is overloaded, so the cast picks the QMargins form. The pointer's class
    // is QAbstractScrollArea, where the method is declared, so the box need not be a
    // ViewportMargins.
    static void set(QAbstractScrollArea *box, const QMargins &margins)
    {
        using Setter = void (QAbstractScrollArea::*)(const QMargins &);
        (box->*static_cast<Setter>(&ViewportMargins::setViewportMargins))(margins);
    }
};

bool findInEditor(QPlainTextEdit *editor, const QString &text, bool backward, Qt::CaseSensitivity cs, bool fromEdge)
{
    QTextDocument *doc = editor->document();
    QTextDocument::FindFlags flags;
    if (backward)
        flags |= QTextDocument::FindBackward;
    if (cs == Qt::CaseSensitive)
        flags |= QTextDocument::FindCaseSensitively;
    QTextCursor from = editor->textCursor();
    // Moving this copy of the cursor drops its selection and leaves the editor's own cursor alone.
    // Without the move, the search starts at the selection's end, or at its start when going
    // backward.
    if (fromEdge)
        from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    const QTextCursor found = doc->find(text, from, flags);
    if (found.isNull())
        return false;
    editor->setTextCursor(found); // and scrolls to it
    return true;
}

} // namespace

FindBar::FindBar(QAbstractScrollArea *box, Search search)
    : QWidget(box), box_(box), viewport_(box->viewport()), search_(std::move(search)), field_(new QLineEdit(this)),
      matchCase_(new QCheckBox(tr("Match case"), this)), result_(new QLabel(this))
{
    setObjectName(box->objectName() + QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    field_->setAccessibleName(tr("Find"));
    field_->setPlaceholderText(tr("Find"));
    field_->setClearButtonEnabled(true);
    field_->installEventFilter(this);
    // The label's text is its accessible name, so a reader hears the result.
    result_->setAccessibleDescription(tr("Find result"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->addWidget(field_, 1);
    row->addWidget(matchCase_);
    row->addWidget(result_, 1);
    hide();

    // The keys work in the box and in the bar (which sits in the box).
    auto keys = [box, this](const QKeySequence &sequence, auto slot) {
        // Active only with the focus in this box or its children, so two boxes in one window can
        // each have a bar with the same keys.
        return new QShortcut(sequence, box, this, slot, Qt::WidgetWithChildrenShortcut);
    };
    keys(QKeySequence::Find, [this] { open(); });
    keys(QKeySequence(Qt::Key_F3), [this] { findNext(); });
    keys(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findPrevious(); });
    escape_ = keys(QKeySequence(Qt::Key_Escape), [this] { close(); });
    escape_->setEnabled(false);
    connect(matchCase_, &QCheckBox::toggled, result_, &QLabel::clear);
    connect(field_, &QLineEdit::textEdited, result_, &QLabel::clear);
    box->viewport()->installEventFilter(this);
}

// The bar is a child of the editor and goes with it, so the captured pointer lasts as long as the
// bar and callers may drop the result.
FindBar *FindBar::attachTo(QPlainTextEdit *editor)
{
    return new FindBar(editor, [editor](const QString &text, bool backward, Qt::CaseSensitivity cs, bool fromEdge) {
        return findInEditor(editor, text, backward, cs, fromEdge);
    });
}

FindBar *FindBar::attachTo(PlainTextView *view)
{
    return new FindBar(view, [view](const QString &text, bool backward, Qt::CaseSensitivity cs, bool fromEdge) {
        return view->find(text, backward, cs, fromEdge);
    });
}

void FindBar::open()
{
    if (isHidden()) {
        setReserved(sizeHint().height());
        show();
        escape_->setEnabled(true);
    }
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void FindBar::close()
{
    if (isHidden())
        return;
    // Asked before hide(), which takes the focus off the field.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    escape_->setEnabled(false);
    setReserved(0);
    if (hadFocus)
        box_->setFocus(Qt::OtherFocusReason);
}

void FindBar::find(bool backward)
{
    const QString text = field_->text();
    // A bar closed with text still in its field opens again and searches at once; an empty field
    // only opens it.
    if (text.isEmpty() || isHidden()) {
        open(); // nothing to find yet: ask for it
        if (text.isEmpty())
            return;
    }
    const Qt::CaseSensitivity cs = matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // With a single match already selected, the first pass starts beyond it and fails; the second
    // finds it again from the edge, and the label says so.
    if (search_(text, backward, cs, false))
        result_->clear();
    else if (search_(text, backward, cs, true))
        result_->setText(backward ? tr("Went on from the bottom") : tr("Went on from the top"));
    else
        result_->setText(tr("Not found"));
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    } else if (watched == viewport_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::setReserved(int height)
{
    ViewportMargins::set(box_, QMargins(0, 0, 0, height));
    place();
}

// Just below the text, as wide as it.
void FindBar::place()
{
    // bottom() is the last row inside the rectangle: a viewport at 0 with height 100 gives 99, so
    // the bar starts at 100.
    const QRect text = box_->viewport()->geometry();
    setGeometry(text.left(), text.bottom() + 1, text.width(), sizeHint().height());
}

} // namespace vantrel
