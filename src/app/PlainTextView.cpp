/*
 * Keeps a growing UTF-8 text in fixed-size blocks and shows it as read-only, selectable lines,
 * decoding and laying out a line when it is drawn, measured, searched or copied. Appending cuts
 * the bytes into blocks and records in lineStarts_ where lines begin; full blocks are handed to
 * storage_, which may move them to a file. Everything else reaches the bytes through line numbers,
 * so the rest need not know where a block lies. The caret and selection are the pair anchor_ and
 * cursor_, as line and UTF-16 column, with hasSelection_ updated whenever either moves. For
 * assistive technology these positions are turned into offsets over the whole text and back, using
 * line offsets counted on demand.
 */
#include "PlainTextView.h"
#include "FreshMemory.h"
#include "PlainTextAccessible.h"
#include "SpillStore.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace vantrel {

namespace {
// Pixels left of the text. Drawing adds it and the hit tests subtract it, so a new use of x has to
// do the same or clicks land beside the character.
constexpr int kMargin = 4;
constexpr qreal kTabStop = 80; // as a plain text box sets its tabs

// Shared by painting and measuring: with other wrapping or tab stops in one of them, the caret and
// the mouse would disagree with the drawn text.
QTextOption lineOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    return option;
}

// Lays out one line of the view as it is drawn.
QTextLine layOutLine(QTextLayout &layout)
{
    // The caller owns the layout and must keep it alive while it uses the returned line, because a
    // QTextLine refers to data inside its QTextLayout.
    layout.setTextOption(lineOption());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
}
} // namespace

PlainTextView::PlainTextView(QWidget *parent)
    : QAbstractScrollArea(parent), storage_(std::make_unique<SpillStore>())
{
    // A static local runs its initializer once per process, so the factory is installed with the
    // first view and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&PlainTextAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible)
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Puts the members into their empty state. storage_ must exist by now, since clear() resets
    // it.
    clear();
}

// Defined here, where SpillStore.h is included, because destroying a unique_ptr needs the complete
// type.
PlainTextView::~PlainTextView() = default;

// The blocks go before the store is reset, as a spilled block holds a place in that store. Caret
// and anchor return to the start because their old lines no longer exist, and shrink_to_fit asks
// for the memory back instead of keeping the capacity for the next text.
void PlainTextView::clear()
{
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
    // The file goes with the text it held.
    storage_->reset();
    lineStarts_.clear();
    longestLine_ = 0;
    lineOffsets_.clear();
    lineOffsets_.shrink_to_fit();
    anchor_ = cursor_ = {};
    hasSelection_ = selecting_ = false;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

void PlainTextView::setPlainText(const QString &text)
{
    clear();
    appendText(text);
}

void PlainTextView::appendText(QStringView text)
{
    if (!text.isEmpty())
        appendUtf8(text.toUtf8());
}

// Adds bytes at the end and indexes their lines in one pass. All blocks but the last are full, so
// the byte at offset n is at n % kBlock in block n / kBlock; the readers below depend on this. A
// character or a line may be split between two blocks or two calls, since nothing is decoded here.
void PlainTextView::appendUtf8(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return;
    const char *from = utf8.data();
    qsizetype left = utf8.size();
    // There is a line start even when the text is empty, so back() is valid right after clear().
    // The last line may still be unfinished, and carrying its start along lets its length be
    // measured across blocks and calls.
    qsizetype lastStart = lineStarts_.back();
    const qsizetype firstChangedLine = lineCount() - 1;
    while (left > 0) {
        // True when there is no block yet or the last one is full. The whole block is reserved at
        // once, so filling it does not reallocate.
        if (size_ == qsizetype(blocks_.size()) * kBlock) {
            blocks_.emplace_back();
            blocks_.back().text.reserve(kBlock);
            populateFreshMemory(blocks_.back().text.constData(), size_t(kBlock));
        }
        Block &block = blocks_.back();
        const qsizetype take = std::min(left, kBlock - block.text.size());
        // Every line break starts a line.
        for (qsizetype i = 0; i < take;) {
            const void *found = memchr(from + i, '\n', size_t(take - i));
            if (!found)
                break;
            const qsizetype at = static_cast<const char *>(found) - from;
            // Offsets count from the start of the whole text. Appending "ab\ncd" to an empty view
            // finds the break at 2, so the next line starts at 3 and the finished line is 3 - 1 -
            // 0 = 2 bytes long.
            const qsizetype next = size_ + at + 1;
            longestLine_ = std::max(longestLine_, next - 1 - lastStart);
            lineStarts_.push_back(next);
            lastStart = next;
            i = at + 1;
        }
        block.text.append(from, take);
        size_ += take;
        from += take;
        left -= take;
        if (block.text.size() == kBlock)
            settle(block);
    }
    // The unfinished last line counts too; without this, a long text with no line break would get
    // no horizontal scroll range.
    longestLine_ = std::max(longestLine_, size_ - lastStart);
    updateScrollBars();
    // Text that arrives below the lines in sight changes only the scroll
    // bars: the lines shown are not laid out and drawn again for it.
    if (firstChangedLine < endOfLinesInSight())
        viewport()->update();
}

// A block just filled: it stays in memory while the budget allows, else it
// goes to the file.
void PlainTextView::settle(Block &block)
{
    // Called for full blocks alone, so the block still being appended to has its bytes in memory.
    // When the store returns a place other than kInMemory, the bytes are dropped here and later
    // reads go through spilledData().
    block.spilledAt = storage_->settle(std::size_t(kBlock), {{block.text.constData(), std::size_t(kBlock)}});
    if (block.spilledAt != kInMemory)
        block.text = QByteArray();
}

const char *PlainTextView::spilledData(const Block &block) const { return storage_->at(block.spilledAt); }

void PlainTextView::throwSpillFailure() { storage_->throwFailure(); }

bool PlainTextView::spilled() const { return storage_->spilled(); }

// Copies the bytes from `from` up to but not including `to`, joining pieces from neighbouring
// blocks. Both must lie within the text, with from <= to.
QByteArray PlainTextView::bytes(qsizetype from, qsizetype to) const
{
    QByteArray out;
    out.reserve(to - from);
    while (from < to) {
        const qsizetype at = from % kBlock;
        const qsizetype take = std::min(to - from, kBlock - at);
        out.append(blockData(std::size_t(from / kBlock)) + at, take);
        from += take;
    }
    return out;
}

// Builds the whole text twice over, as bytes and as a string, so it is costly for a large result.
QString PlainTextView::toPlainText() const
{
    // Line ends as a text box gives them.
    return QString::fromUtf8(bytes(0, size_)).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Counts memory, not the file: a spilled block has given up its bytes and adds just its Block
// entry.
qsizetype PlainTextView::storageBytes() const
{
    qsizetype total = qsizetype(lineStarts_.bytes() + blocks_.capacity() * sizeof(Block));
    for (const Block &block : blocks_)
        total += block.text.capacity();
    return total;
}

// End of the line's text without its line break. For "ab\r\n" at offset 0 the next line starts at
// 4 and the loop steps back to 2. The check against start keeps an empty line from running into
// the line before it.
qsizetype PlainTextView::lineEnd(qsizetype line) const
{
    const qsizetype start = lineStarts_[line];
    qsizetype end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : size_;
    while (end > start && (byteAt(end - 1) == '\n' || byteAt(end - 1) == '\r'))
        --end;
    return end;
}

QString PlainTextView::lineText(qsizetype line) const
{
    return QString::fromUtf8(bytes(lineStarts_[line], lineEnd(line)));
}

// The line as drawn and measured, cut at 64 KiB so that one huge line cannot stall painting. It
// can be shorter than lineText(), so columns must be limited to its size before they index it or
// go to the layout. Copying and searching use lineText() and see the full line.
QString PlainTextView::shownText(qsizetype line) const
{
    constexpr qsizetype kShownBytes = 64 * 1024;
    const qsizetype start = lineStarts_[line];
    const qsizetype end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : size_;
    if (end - start <= kShownBytes)
        return lineText(line);
    QString text = QString::fromUtf8(bytes(start, start + kShownBytes));
    if (!text.isEmpty() && text.back() == QChar::ReplacementCharacter)
        text.chop(1); // a character cut in two
    return text;
}

// At least 1, because callers divide by it.
int PlainTextView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

qsizetype PlainTextView::endOfLinesInSight() const
{
    return std::min<qsizetype>(lineCount(), verticalScrollBar()->value() + viewport()->height() / lineHeight() + 2);
}

// The vertical bar counts lines, the horizontal one pixels. With 100 lines and 20 visible the
// range is 0 to 80, so the last page ends at the last line. It has to run again when the text, the
// viewport size or the font changes.
void PlainTextView::updateScrollBars()
{
    const int visible = std::max(1, viewport()->height() / lineHeight());
    const qsizetype lines = lineCount();
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, int(std::min<qsizetype>(std::max<qsizetype>(lines - visible, 0), INT_MAX)));
    // Widths are estimated from the longest line's length; tabs count as a
    // tab stop each.
    const qsizetype estimate =
        std::min<qsizetype>(longestLine_, 64 * 1024) * qsizetype(fontMetrics().averageCharWidth()) + 2 * kMargin;
    // Half of INT_MAX leaves room for the sums made with scroll values elsewhere.
    const int width = int(std::min<qsizetype>(estimate, INT_MAX / 2));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
}

void PlainTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void PlainTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        viewport()->update();
    }
}

void PlainTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int height = lineHeight();
    const qsizetype first = verticalScrollBar()->value();
    // Lines outside the viewport are never decoded, so the cost of painting depends on the window
    // and not on the size of the text.
    const qsizetype last = endOfLinesInSight();
    const qreal left = kMargin - horizontalScrollBar()->value();
    // The anchor may lie after the cursor when the user selected backwards, so both are put in
    // text order first.
    const Position from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
    const QTextOption option = lineOption();
    for (qsizetype line = first; line < last; ++line) {
        const QString text = shownText(line);
        QTextLayout layout(text, font());
        // These steps must match layOutLine(), which the hit tests use, or the drawn characters
        // and the measured ones drift apart.
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<QTextLayout::FormatRange> selections;
        if (hasSelection_ && line >= from.line && line <= to.line) {
            const qsizetype start = std::min(line == from.line ? from.column : 0, text.size());
            const qsizetype end = std::min(line == to.line ? to.column : text.size(), text.size());
            QTextLayout::FormatRange range;
            range.start = int(start);
            range.length = int(end - start);
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selections << range;
        }
        layout.draw(&painter, QPointF(left, qreal((line - first) * height)), selections);
        if (line == cursor_.line && hasFocus())
            layout.drawCursor(&painter, QPointF(left, qreal((line - first) * height)),
                              int(std::min(cursor_.column, text.size())));
    }
}

PlainTextView::Position PlainTextView::positionAt(const QPoint &point) const
{
    Position position;
    const qsizetype line = verticalScrollBar()->value() + std::max(0, point.y()) / lineHeight();
    position.line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    const QString text = shownText(position.line);
    QTextLayout layout(text, font());
    const QTextLine textLine = layOutLine(layout);
    position.column = textLine.xToCursor(point.x() - kMargin + horizontalScrollBar()->value());
    return position;
}

// Needs from <= to. The caller chooses the line break: "\r\n" for copied text, "\n" for ranges by
// offset, where one unit per break keeps the length in step with the offsets.
QString PlainTextView::textBetween(Position from, Position to, QStringView lineBreak) const
{
    if (from.line == to.line)
        return lineText(from.line).mid(from.column, to.column - from.column);
    QString out = lineText(from.line).mid(from.column);
    for (qsizetype line = from.line + 1; line < to.line; ++line) {
        out += lineBreak;
        out += lineText(line);
    }
    out += lineBreak;
    out += lineText(to.line).left(to.column);
    return out;
}

QString PlainTextView::selectedText() const
{
    if (!hasSelection_)
        return {};
    return textBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_), u"\r\n");
}

// Sets the positions directly instead of calling moveCursor(), so the view does not scroll to the
// end. An empty text yields no selection.
void PlainTextView::selectAll()
{
    anchor_ = {};
    cursor_.line = lineCount() - 1;
    cursor_.column = lineLength(cursor_.line);
    hasSelection_ = !(anchor_ == cursor_);
    selectionChanged();
    viewport()->update();
}

// Gives the length the range would have as a QString, for well-formed UTF-8 cut at character
// boundaries. Continuation bytes (10xxxxxx) add nothing, so "a" (1 byte), "é" (2) and an emoji (4)
// give 1 + 1 + 2 = 4 units.
qsizetype PlainTextView::utf16Units(qsizetype from, qsizetype to) const
{
    // One unit per character, two for a character beyond the BMP (the
    // four-byte sequences): counted on the bytes, nothing decoded.
    qsizetype units = 0;
    while (from < to) {
        const qsizetype at = from % kBlock;
        const qsizetype take = std::min(to - from, kBlock - at);
        const auto *byte = reinterpret_cast<const uchar *>(blockData(std::size_t(from / kBlock)) + at);
        for (qsizetype i = 0; i < take; ++i)
            units += ((byte[i] & 0xC0) != 0x80) + (byte[i] >= 0xF0);
        from += take;
    }
    return units;
}

// Extends the cache of line start offsets as far as asked; upToLine must be an existing line. The
// first request near the end scans the text before it, later ones just the lines added since.
void PlainTextView::countLineOffsets(qsizetype upToLine) const
{
    // Every line before the last one ends with its line break, so an offset
    // once counted stays right while text is added.
    if (lineOffsets_.empty())
        lineOffsets_.push_back(0);
    while (qsizetype(lineOffsets_.size()) <= upToLine) {
        const qsizetype line = qsizetype(lineOffsets_.size()) - 1;
        // The 1 is the "\n" that joins lines, even where the stored break is "\r\n": "ab\r\ncd"
        // gives starts 0 and 3.
        lineOffsets_.push_back(lineOffsets_.back() + lineLength(line) + 1);
    }
}

qsizetype PlainTextView::lineStartOffset(qsizetype line) const
{
    countLineOffsets(line);
    return lineOffsets_[size_t(line)];
}

qsizetype PlainTextView::lineLength(qsizetype line) const { return utf16Units(lineStarts_[line], lineEnd(line)); }

// The last line is measured afresh because it can still grow. No break is counted after it, and an
// empty text gives 0.
qsizetype PlainTextView::characterCount() const
{
    const qsizetype last = lineCount() - 1;
    return lineStartOffset(last) + lineLength(last);
}

qsizetype PlainTextView::lineOfOffset(qsizetype offset) const
{
    countLineOffsets(lineCount() - 1);
    const auto after = std::upper_bound(lineOffsets_.begin(), lineOffsets_.end(), offset);
    return std::clamp<qsizetype>(qsizetype(after - lineOffsets_.begin()) - 1, 0, lineCount() - 1);
}

qsizetype PlainTextView::offsetOf(Position position) const
{
    return lineStartOffset(position.line) + std::min(position.column, lineLength(position.line));
}

// Accepts any offset and limits it to the text. The offset of a line break becomes the end of its
// line.
PlainTextView::Position PlainTextView::positionOf(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, characterCount());
    const qsizetype line = lineOfOffset(offset);
    return {line, std::min(offset - lineStartOffset(line), lineLength(line))};
}

QString PlainTextView::textRange(qsizetype from, qsizetype to) const
{
    if (to <= from)
        return {};
    return textBetween(positionOf(from), positionOf(to), u"\n");
}

qsizetype PlainTextView::cursorOffset() const { return offsetOf(cursor_); }

// Leaves from and to untouched when nothing is selected, which selectionChanged() relies on.
bool PlainTextView::selectionOffsets(qsizetype &from, qsizetype &to) const
{
    if (!hasSelection_)
        return false;
    from = offsetOf(std::min(anchor_, cursor_));
    to = offsetOf(std::max(anchor_, cursor_));
    return true;
}

void PlainTextView::setSelectionOffsets(qsizetype anchor, qsizetype cursor)
{
    // The anchor is set first, as moveCursor() with extend keeps it and compares it with the new
    // cursor. Equal offsets therefore end the selection, and an anchor after the cursor stays that
    // way round.
    anchor_ = positionOf(anchor);
    moveCursor(positionOf(cursor), true);
}

// In viewport coordinates, so a character scrolled out of sight may have a negative top or left.
// At the end of a line there is no character to measure, and the rectangle is one pixel wide.
QRect PlainTextView::characterRect(qsizetype offset) const
{
    const Position at = positionOf(offset);
    const int height = lineHeight();
    const qreal left = xOf(at);
    const qreal right = at.column < lineLength(at.line) ? xOf({at.line, at.column + 1}) : left + 1;
    const int top = int((at.line - verticalScrollBar()->value()) * height);
    return QRect(int(left), top, std::max(1, int(right - left)), height);
}

// Gives -1 outside the viewport; inside it, a point beyond the text gets the offset of the nearest
// position.
qsizetype PlainTextView::offsetAt(const QPoint &point) const
{
    if (!viewport()->rect().contains(point))
        return -1;
    return offsetOf(positionAt(point));
}

void PlainTextView::scrollToOffset(qsizetype offset) { ensureVisible(positionOf(offset)); }

// The x of a position in the viewport, as the line is drawn.
qreal PlainTextView::xOf(Position position) const
{
    const QString text = shownText(position.line);
    QTextLayout layout(text, font());
    const QTextLine textLine = layOutLine(layout);
    return kMargin - horizontalScrollBar()->value() +
           textLine.cursorToX(int(std::min(position.column, text.size())));
}

// The reverse of xOf() for a chosen line: it lets Up and Down keep the caret's x rather than its
// column, which matters with proportional fonts and tabs.
qsizetype PlainTextView::columnAtX(qsizetype line, qreal x) const
{
    const QString text = shownText(line);
    QTextLayout layout(text, font());
    const QTextLine textLine = layOutLine(layout);
    return textLine.xToCursor(x - kMargin + horizontalScrollBar()->value());
}

void PlainTextView::ensureVisible(Position position)
{
    QScrollBar *v = verticalScrollBar();
    const qsizetype visible = std::max(1, viewport()->height() / lineHeight());
    if (position.line < v->value())
        v->setValue(int(position.line));
    else if (position.line >= v->value() + visible)
        v->setValue(int(std::min<qsizetype>(position.line - visible + 1, INT_MAX)));
    QScrollBar *h = horizontalScrollBar();
    // Relative to the viewport, so the current scroll value is added back below. At scroll value
    // 100 and width 500, x = 620 needs 100 + 620 - 500 + 4 = 224.
    const qreal x = xOf(position);
    if (x < kMargin)
        h->setValue(h->value() + int(x) - kMargin);
    else if (x > viewport()->width() - kMargin) {
        // A scroll bar limits its value to its maximum, so the maximum has to grow before the
        // value is set.
        if (h->maximum() < h->value() + int(x) - viewport()->width() + kMargin)
            h->setMaximum(h->value() + int(x) - viewport()->width() + kMargin); // beyond the estimate
        h->setValue(h->value() + int(x) - viewport()->width() + kMargin);
    }
}

// Searches line by line, so a text containing "\n" is not found. It goes on from the far edge of
// the selection in the search direction, which makes repeated calls step through the matches;
// fromEdge starts at the end of the text instead. There is no wrapping round, and without a match
// the selection stays as it was.
bool PlainTextView::find(const QString &text, bool backward, Qt::CaseSensitivity cs, bool fromEdge)
{
    if (text.isEmpty())
        return false;
    const Position selectionStart = std::min(anchor_, cursor_);
    const Position selectionEnd = std::max(anchor_, cursor_);
    auto select = [this, &text](qsizetype line, qsizetype column) {
        anchor_ = {line, column};
        moveCursor({line, column + text.size()}, true);
        return true;
    };
    if (!backward) {
        const Position from = fromEdge ? Position{} : selectionEnd;
        for (qsizetype line = from.line; line < lineCount(); ++line) {
            const qsizetype column = lineText(line).indexOf(text, line == from.line ? from.column : 0, cs);
            if (column >= 0)
                return select(line, column);
        }
        return false;
    }
    const qsizetype last = lineCount() - 1;
    const Position before = fromEdge ? Position{last, lineLength(last)} : selectionStart;
    for (qsizetype line = before.line; line >= 0; --line) {
        const QString lineString = lineText(line);
        // A match must end where the search starts.
        const qsizetype latestStart = (line == before.line ? before.column : lineString.size()) - text.size();
        // A line too short for the match is skipped. A negative start must not reach
        // lastIndexOf(), which would count it from the end of the string.
        if (latestStart < 0)
            continue;
        const qsizetype column = lineString.lastIndexOf(text, latestStart, cs);
        if (column >= 0)
            return select(line, column);
    }
    return false;
}

// With extend the anchor stays and the text between it and the new cursor is selected; without it
// both move together and the selection ends.
void PlainTextView::moveCursor(Position to, bool extend)
{
    cursor_ = to;
    if (!extend)
        anchor_ = to;
    hasSelection_ = !(anchor_ == cursor_);
    ensureVisible(cursor_);
    selectionChanged();
    viewport()->update();
}

// Tells assistive technology where the caret and the selection are now.
void PlainTextView::selectionChanged()
{
    if (!QAccessible::isActive())
        return; // no reader: the offsets are not counted
    const int cursor = int(cursorOffset());
    QAccessibleTextCursorEvent moved(this, cursor);
    QAccessible::updateAccessibility(&moved);
    // Starting both at the caret reports an empty range there when nothing is selected, so a
    // reader learns that a selection has ended.
    qsizetype from = cursor, to = cursor;
    selectionOffsets(from, to);
    QAccessibleTextSelectionEvent selected(this, int(from), int(to));
    QAccessible::updateAccessibility(&selected);
}

// The caret keys of a text box: the arrows (Ctrl: a word to the side),
// Home/End (Ctrl: the whole text), Page Up/Down; with Shift they select.
bool PlainTextView::moveByKey(const QKeyEvent *event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const qsizetype last = lineCount() - 1;
    const qsizetype page = std::max(1, viewport()->height() / lineHeight());
    Position to = cursor_;
    const auto otherLine = [&](qsizetype line) {
        line = std::clamp<qsizetype>(line, 0, last);
        // Line-up and page moves past either end stop at the first or last line. The column is
        // limited to the length of the target line.
        return Position{line, std::min(columnAtX(line, xOf(cursor_)), lineLength(line))};
    };
    const auto word = [&](bool forward) {
        const QString text = lineText(to.line);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        finder.setPosition(to.column);
        // Steps at least once, then passes boundaries that do not end a word (forward) or start
        // one (backward). In "foo bar", Ctrl+Right from 0 stops at 3, then at 7; Ctrl+Left from 7
        // stops at 4, then at 0. Running out of boundaries leaves the position negative, which
        // becomes the edge of the line.
        do {
            if ((forward ? finder.toNextBoundary() : finder.toPreviousBoundary()) < 0)
                break;
        } while (!(finder.boundaryReasons() & (forward ? QTextBoundaryFinder::EndOfItem
                                                        : QTextBoundaryFinder::StartOfItem)));
        return finder.position() < 0 ? (forward ? text.size() : 0) : finder.position();
    };
    switch (event->key()) {
    case Qt::Key_Left:
        // With a selection, a plain arrow drops it and goes to its edge without moving further;
        // with Ctrl or Shift the caret moves from where it is.
        if (!extend && hasSelection_ && !ctrl)
            to = std::min(anchor_, cursor_);
        else if (to.column > 0) {
            const QString text = lineText(to.line);
            // A character beyond the BMP takes two UTF-16 units, and stepping by one would leave
            // the caret inside the pair.
            to.column = ctrl ? word(false) : to.column - (text[to.column - 1].isLowSurrogate() && to.column > 1 ? 2 : 1);
        } else if (to.line > 0)
            to = {to.line - 1, lineLength(to.line - 1)};
        break;
    case Qt::Key_Right:
        if (!extend && hasSelection_ && !ctrl)
            to = std::max(anchor_, cursor_);
        else if (to.column < lineLength(to.line)) {
            const QString text = lineText(to.line);
            to.column = ctrl ? word(true) : to.column + (text[to.column].isHighSurrogate() ? 2 : 1);
        } else if (to.line < last)
            to = {to.line + 1, 0};
        break;
    case Qt::Key_Up:
        to = otherLine(to.line - 1);
        break;
    case Qt::Key_Down:
        to = otherLine(to.line + 1);
        break;
    case Qt::Key_PageUp:
        to = otherLine(to.line - page);
        break;
    case Qt::Key_PageDown:
        to = otherLine(to.line + page);
        break;
    case Qt::Key_Home:
        to = ctrl ? Position{} : Position{to.line, 0};
        break;
    case Qt::Key_End:
        to = ctrl ? Position{last, lineLength(last)} : Position{to.line, lineLength(to.line)};
        break;
    default:
        // Tells keyPressEvent() that the key was not used, so the base class gets it.
        return false;
    }
    moveCursor(to, extend);
    return true;
}

void PlainTextView::copy() const
{
    if (hasSelection_)
        QApplication::clipboard()->setText(selectedText());
}

void PlainTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // Shift keeps the old anchor, so a click with it extends the selection to the pointer.
    cursor_ = positionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = cursor_;
    hasSelection_ = !(anchor_ == cursor_);
    selecting_ = true;
    selectionChanged();
    viewport()->update();
}

void PlainTextView::mouseMoveEvent(QMouseEvent *event)
{
    // The button state is checked at each move, so a drag stops changing the selection once the
    // left button is up.
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    // Scrolling comes before positionAt(), which adds the scroll value, so the selection reaches
    // the line just brought into view. One step is one line.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    cursor_ = positionAt(point);
    hasSelection_ = !(anchor_ == cursor_);
    selectionChanged();
    viewport()->update();
}

void PlainTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click selects the value under the pointer (up to the tabs).
    const Position at = positionAt(event->position().toPoint());
    const QString text = shownText(at.line);
    // In "a\tbcd\te" a double click at column 3 runs back to 2 and on to 5, selecting "bcd". An
    // empty value between two tabs selects nothing.
    qsizetype start = std::min(at.column, text.size()), end = start;
    while (start > 0 && text[start - 1] != u'\t')
        --start;
    while (end < text.size() && text[end] != u'\t')
        ++end;
    anchor_ = {at.line, start};
    cursor_ = {at.line, end};
    hasSelection_ = end > start;
    // Ends the drag begun by the first press, so a small move with the button still down does not
    // change the selected value.
    selecting_ = false;
    selectionChanged();
    viewport()->update();
}

void PlainTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Combinations with Alt or Meta are left to the base class, so shortcuts such as Alt+Left do
    // not move the caret.
    if (!(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) && moveByKey(event))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

void PlainTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(); // the caret
}

void PlainTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void PlainTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &PlainTextView::copy);
    // Set once as the menu opens, and exec() then waits until it closes.
    copyAction->setEnabled(hasSelection_);
    menu.addAction(tr("Select All"), this, &PlainTextView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace vantrel
