/*
 * Presents a PlainTextView to accessibility clients as read-only text of many lines, answering
 * from the view by character offset. Lines and paragraphs are found through the view's line index.
 * For characters, words and sentences around() copies a single line into a LineText, lets Qt's
 * default searches run over it and shifts the offsets found back to the whole text. Selection and
 * cursor calls go straight to the view, which holds that state.
 */
#include "PlainTextAccessible.h"
#include "PlainTextView.h"

#include <utility>

namespace vantrel {

namespace {

// The text of one line (with its line break) as a text interface, so the
// word, sentence and character searches of the base class run over that
// line rather than over the whole text.
class LineText : public QAccessibleTextInterface {
public:
    // Offsets in this object count from the start of its line; the caller adds the line's own
    // start.
    explicit LineText(QString text) : text_(std::move(text)) {}
    QString text(int startOffset, int endOffset) const override { return text_.mid(startOffset, endOffset - startOffset); }
    int characterCount() const override { return int(text_.size()); }

    // The base class's boundary searches read only text() and characterCount(). The other
    // functions are pure virtual and need a body, so they give fixed empty answers.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    QString text_;
};

} // namespace

// The role is that of an edit field; state() adds that it is read-only.
PlainTextAccessible::PlainTextAccessible(PlainTextView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

QAccessibleInterface *PlainTextAccessible::create(const QString &className, QObject *object)
{
    // Qt asks factories for each class name up the inheritance chain, so a subclass is served when
    // its turn comes to PlainTextView. Null leaves the object to other factories.
    if (className != QLatin1String(PlainTextView::staticMetaObject.className()))
        return nullptr;
    auto *view = qobject_cast<PlainTextView *>(object);
    return view ? new PlainTextAccessible(view) : nullptr;
}

// The cast holds because the constructor accepts nothing but a PlainTextView.
PlainTextView *PlainTextAccessible::view() const { return static_cast<PlainTextView *>(widget()); }

QAccessible::State PlainTextAccessible::state() const
{
    // Starts from the widget's own state, so that flags such as focused or invisible are kept.
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString PlainTextAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Value)
        return QAccessibleWidget::text(t);
    // The value of a text box is its text; of a very long one its beginning
    // (the text interface reads the rest).
    constexpr int kValueChars = 1 << 20;
    // At most 1,048,576 characters are copied: a text of 5,000 comes whole, one of 3,000,000 is
    // cut there.
    return view()->textRange(0, std::min<qsizetype>(view()->characterCount(), kValueChars));
}

void *PlainTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the conversion to void*. With two base classes the text interface
    // lies at another address than this, and the caller casts the pointer back without any
    // adjustment.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void PlainTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    qsizetype from = 0, to = 0;
    // There is at most one selection, numbered 0. Another index, or no selection, gives the empty
    // range 0 to 0.
    if (selectionIndex != 0 || !view()->selectionOffsets(from, to))
        from = to = 0;
    *startOffset = int(from);
    *endOffset = int(to);
}

int PlainTextAccessible::selectionCount() const
{
    qsizetype from, to;
    // The offsets are needed only for the call; the result alone tells whether something is
    // selected.
    return view()->selectionOffsets(from, to) ? 1 : 0;
}

// As the view holds one selection, adding one replaces what was there.
void PlainTextAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void PlainTextAccessible::removeSelection(int selectionIndex)
{
    // A selection that starts and ends at the cursor is empty, so the marking goes and the cursor
    // stays in place.
    if (selectionIndex == 0)
        view()->setSelectionOffsets(view()->cursorOffset(), view()->cursorOffset());
}

void PlainTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view()->setSelectionOffsets(startOffset, endOffset);
}

int PlainTextAccessible::cursorPosition() const { return int(view()->cursorOffset()); }

void PlainTextAccessible::setCursorPosition(int position) { view()->setSelectionOffsets(position, position); }

QString PlainTextAccessible::text(int startOffset, int endOffset) const
{
    return view()->textRange(std::max(0, startOffset), endOffset);
}

int PlainTextAccessible::characterCount() const { return int(view()->characterCount()); }

QString PlainTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int *startOffset, int *endOffset) const
{
    return around(Side::Before, offset, boundaryType, startOffset, endOffset);
}

QString PlainTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    return around(Side::After, offset, boundaryType, startOffset, endOffset);
}

QString PlainTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                          int *endOffset) const
{
    return around(Side::At, offset, boundaryType, startOffset, endOffset);
}

// The piece of text before, at or after an offset: a line (or paragraph,
// the same in plain text) is found from the line index; characters, words
// and sentences are looked for in the line that holds the offset, and in
// the line before or after it when they lie beyond its ends (the last piece
// of the line before, the first of the line after).
QString PlainTextAccessible::around(Side side, int offset, QAccessible::TextBoundaryType boundaryType,
                                    int *startOffset, int *endOffset) const
{
    const PlainTextView &v = *view();
    const qsizetype count = v.characterCount();
    *startOffset = *endOffset = -1;
    // By Qt's convention -1 stands for the end of the text. The offset count itself is valid too,
    // as the position after the last character.
    if (offset == -1)
        offset = int(count);
    if (offset < 0 || offset > count)
        return {};
    const qsizetype lines = v.lineCount();
    const auto lineStart = [&](qsizetype line) { return line < lines ? v.lineStartOffset(line) : count; };
    const auto lineRange = [&](qsizetype line) {
        *startOffset = int(lineStart(line));
        *endOffset = int(lineStart(line + 1));
        return v.textRange(*startOffset, *endOffset);
    };
    const qsizetype line = v.lineOfOffset(offset);
    switch (boundaryType) {
    // Without a boundary, Before gives everything up to the offset, After everything from it on,
    // and At the whole text.
    case QAccessible::NoBoundary:
        *startOffset = side == Side::After ? offset : 0;
        *endOffset = side == Side::Before ? offset : int(count);
        return v.textRange(*startOffset, *endOffset);
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        // The first line has none before it and the last none after it. The result is then empty
        // and both offsets keep the -1 set at the top.
        if (side == Side::Before)
            return line > 0 ? lineRange(line - 1) : QString();
        if (side == Side::After)
            return line + 1 < lines ? lineRange(line + 1) : QString();
        return lineRange(line);
    default:
        break;
    }
    // Searches one line with an offset local to it. A search that finds nothing leaves -1 in the
    // offsets, and that must not be shifted, or it would look like a real position.
    const auto inLine = [&](qsizetype at, int local, Side which) {
        const qsizetype start = lineStart(at);
        const LineText piece(v.textRange(start, lineStart(at + 1)));
        QString found;
        switch (which) {
        case Side::Before: found = piece.textBeforeOffset(local, boundaryType, startOffset, endOffset); break;
        case Side::At: found = piece.textAtOffset(local, boundaryType, startOffset, endOffset); break;
        case Side::After: found = piece.textAfterOffset(local, boundaryType, startOffset, endOffset); break;
        }
        if (*startOffset >= 0) {
            *startOffset += int(start);
            *endOffset += int(start);
        }
        return found;
    };
    QString found = inLine(line, int(offset - lineStart(line)), side);
    if (found.isEmpty() && side == Side::Before && line > 0)
        found = inLine(line - 1, int(lineStart(line) - lineStart(line - 1)), Side::Before);
    else if (found.isEmpty() && side == Side::After && line + 1 < lines)
        found = inLine(line + 1, 0, Side::At);
    return found;
}

QRect PlainTextAccessible::characterRect(int offset) const
{
    // The view answers in viewport coordinates while accessibility clients expect screen
    // coordinates. Only the corner needs mapping, as the size stays the same.
    const QRect inViewport = view()->characterRect(offset);
    return QRect(view()->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

int PlainTextAccessible::offsetAtPoint(const QPoint &point) const
{
    // The reverse of characterRect(): the screen point is mapped into the viewport before the view
    // looks up the offset.
    return int(view()->offsetAt(view()->viewport()->mapFromGlobal(point)));
}

// Only the start of the substring is brought into view; its end is not taken into account.
void PlainTextAccessible::scrollToSubstring(int startIndex, int) { view()->scrollToOffset(startIndex); }

QString PlainTextAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    // One run of plain text without attributes.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

} // namespace vantrel
