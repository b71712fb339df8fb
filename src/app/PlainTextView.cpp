#include "PlainTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>

namespace vantrel {

namespace {
constexpr int kMargin = 4;
constexpr qreal kTabStop = 80; // as a plain text box sets its tabs

QTextOption lineOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    return option;
}
} // namespace

PlainTextView::PlainTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    clear();
}

void PlainTextView::clear()
{
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
    lineStarts_.assign(1, 0);
    lineStarts_.shrink_to_fit();
    longestLine_ = 0;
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

void PlainTextView::appendUtf8(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return;
    const char *from = utf8.data();
    qsizetype left = utf8.size();
    while (left > 0) {
        if (blocks_.empty() || blocks_.back().size() == kBlock) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlock);
        }
        QByteArray &block = blocks_.back();
        const qsizetype take = std::min(left, kBlock - block.size());
        const qsizetype blockStart = size_ - block.size();
        // Every line break starts a line.
        for (qsizetype i = 0; i < take;) {
            const void *found = memchr(from + i, '\n', size_t(take - i));
            if (!found)
                break;
            const qsizetype at = static_cast<const char *>(found) - from;
            const qsizetype next = blockStart + block.size() + at + 1;
            longestLine_ = std::max(longestLine_, next - 1 - lineStarts_.back());
            lineStarts_.push_back(next);
            i = at + 1;
        }
        block.append(from, take);
        size_ += take;
        from += take;
        left -= take;
    }
    longestLine_ = std::max(longestLine_, size_ - lineStarts_.back());
    updateScrollBars();
    viewport()->update();
}

QByteArray PlainTextView::bytes(qsizetype from, qsizetype to) const
{
    QByteArray out;
    out.reserve(to - from);
    while (from < to) {
        const QByteArray &block = blocks_[size_t(from / kBlock)];
        const qsizetype at = from % kBlock;
        const qsizetype take = std::min(to - from, block.size() - at);
        out.append(block.constData() + at, take);
        from += take;
    }
    return out;
}

QString PlainTextView::toPlainText() const
{
    // Line ends as a text box gives them.
    return QString::fromUtf8(bytes(0, size_)).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

qsizetype PlainTextView::storageBytes() const
{
    qsizetype total = qsizetype(lineStarts_.capacity() * sizeof(qsizetype));
    for (const QByteArray &block : blocks_)
        total += block.capacity();
    return total;
}

QString PlainTextView::lineText(qsizetype line) const
{
    const qsizetype start = lineStarts_[size_t(line)];
    qsizetype end = size_t(line) + 1 < lineStarts_.size() ? lineStarts_[size_t(line) + 1] : size_;
    while (end > start && (byteAt(end - 1) == '\n' || byteAt(end - 1) == '\r'))
        --end;
    return QString::fromUtf8(bytes(start, end));
}

QString PlainTextView::shownText(qsizetype line) const
{
    constexpr qsizetype kShownBytes = 64 * 1024;
    const qsizetype start = lineStarts_[size_t(line)];
    const qsizetype end = size_t(line) + 1 < lineStarts_.size() ? lineStarts_[size_t(line) + 1] : size_;
    if (end - start <= kShownBytes)
        return lineText(line);
    QString text = QString::fromUtf8(bytes(start, start + kShownBytes));
    if (!text.isEmpty() && text.back() == QChar::ReplacementCharacter)
        text.chop(1); // a character cut in two
    return text;
}

int PlainTextView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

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
    const qsizetype last = std::min<qsizetype>(lineCount(), first + viewport()->height() / height + 2);
    const qreal left = kMargin - horizontalScrollBar()->value();
    const Position from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
    const QTextOption option = lineOption();
    for (qsizetype line = first; line < last; ++line) {
        const QString text = shownText(line);
        QTextLayout layout(text, font());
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
    }
}

PlainTextView::Position PlainTextView::positionAt(const QPoint &point) const
{
    Position position;
    const qsizetype line = verticalScrollBar()->value() + std::max(0, point.y()) / lineHeight();
    position.line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    const QString text = shownText(position.line);
    QTextLayout layout(text, font());
    layout.setTextOption(lineOption());
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    layout.endLayout();
    position.column = textLine.xToCursor(point.x() - kMargin + horizontalScrollBar()->value());
    return position;
}

QString PlainTextView::textBetween(Position from, Position to) const
{
    if (from.line == to.line)
        return lineText(from.line).mid(from.column, to.column - from.column);
    QString out = lineText(from.line).mid(from.column);
    for (qsizetype line = from.line + 1; line < to.line; ++line)
        out += QStringLiteral("\r\n") + lineText(line);
    out += QStringLiteral("\r\n") + lineText(to.line).left(to.column);
    return out;
}

QString PlainTextView::selectedText() const
{
    if (!hasSelection_)
        return {};
    return textBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

void PlainTextView::selectAll()
{
    anchor_ = {};
    cursor_.line = lineCount() - 1;
    cursor_.column = lineText(cursor_.line).size();
    hasSelection_ = !(anchor_ == cursor_);
    viewport()->update();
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
    cursor_ = positionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = cursor_;
    hasSelection_ = !(anchor_ == cursor_);
    selecting_ = true;
    viewport()->update();
}

void PlainTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    cursor_ = positionAt(point);
    hasSelection_ = !(anchor_ == cursor_);
    viewport()->update();
}

void PlainTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click selects the value under the pointer (up to the tabs).
    const Position at = positionAt(event->position().toPoint());
    const QString text = shownText(at.line);
    qsizetype start = std::min(at.column, text.size()), end = start;
    while (start > 0 && text[start - 1] != u'\t')
        --start;
    while (end < text.size() && text[end] != u'\t')
        ++end;
    anchor_ = {at.line, start};
    cursor_ = {at.line, end};
    hasSelection_ = end > start;
    selecting_ = false;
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
    QScrollBar *v = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier)
            v->setValue(0);
        horizontalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            v->setValue(v->maximum());
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void PlainTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &PlainTextView::copy);
    copyAction->setEnabled(hasSelection_);
    menu.addAction(tr("Select All"), this, &PlainTextView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace vantrel
