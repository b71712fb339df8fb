#include "SqlHighlighter.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Lines past the bottom of the screen coloured too, so a line scrolled in
// by the arrow keys is ready.
constexpr int kLinesPastScreen = 3;

// What a line keeps in its user state: how it ends (low 12 bits), the state
// it started in when it was coloured (next 12 bits) and the generation of
// its colours (the 7 bits above; 0 = not coloured, or its text changed
// since). -1 is a line never read. A state packs its construct in 3 bits and
// its comment depth in 9; comments nested deeper than that count as that
// deep.
constexpr int kStateBits = 12;
constexpr int kStateMask = (1 << kStateBits) - 1;
constexpr int kMaxDepth = (1 << (kStateBits - 3)) - 1;
constexpr int kGenerations = 1 << (31 - 2 * kStateBits);

int packState(SqlLineState state)
{
    return int(state.construct) | (std::min(state.commentDepth, kMaxDepth) << 3);
}
SqlLineState unpackState(int bits) { return {SqlConstruct(bits & 7), (bits & kStateMask) >> 3}; }

struct LineMark {
    SqlLineState end;
    SqlLineState colouredFrom;
    int generation = 0;

    static LineMark of(const QTextBlock &block)
    {
        const int state = block.userState();
        if (state < 0)
            return {};
        return {unpackState(state), unpackState(state >> kStateBits), state >> (2 * kStateBits)};
    }
    int packed() const
    {
        return packState(end) | (packState(colouredFrom) << kStateBits) | (generation << (2 * kStateBits));
    }
};

SqlLineState endOf(const QTextBlock &block)
{
    return block.isValid() ? LineMark::of(block).end : SqlLineState{};
}

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

SqlHighlighter::SqlHighlighter(QPlainTextEdit *editor) : QObject(editor), editor_(editor), viewport_(editor->viewport())
{
    connect(editor->document(), &QTextDocument::contentsChange, this, &SqlHighlighter::contentsChanged);
    editor->viewport()->installEventFilter(this);
    editor->installEventFilter(this);
}

QColor SqlHighlighter::colourFor(SqlToken token, const QPalette &palette)
{
    const bool dark = luminance(palette.color(QPalette::Base)) < 0.4;
    switch (token) {
    case SqlToken::Keyword:
        return dark ? QColor(0x56, 0x9c, 0xd6) : QColor(0x00, 0x33, 0xb3);
    case SqlToken::String:
        return dark ? QColor(0xce, 0x91, 0x78) : QColor(0xa3, 0x15, 0x15);
    case SqlToken::Number:
        return dark ? QColor(0xb5, 0xce, 0xa8) : QColor(0x09, 0x6b, 0x48);
    case SqlToken::Comment:
        return dark ? QColor(0x6a, 0x99, 0x55) : QColor(0x00, 0x6e, 0x00);
    case SqlToken::QuotedName:
        return dark ? QColor(0xc5, 0x86, 0xc0) : QColor(0x7a, 0x3e, 0x9d);
    }
    return palette.color(QPalette::Text);
}

bool SqlHighlighter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport_ && event->type() == QEvent::Paint)
        colourVisibleLines();
    else if (watched == editor_ && event->type() == QEvent::PaletteChange)
        startNewGeneration();
    return QObject::eventFilter(watched, event);
}

void SqlHighlighter::setDialect(SqlDialect dialect)
{
    if (dialect == dialect_)
        return;
    dialect_ = dialect;
    // Every line may now end otherwise and read otherwise.
    endsKnownBefore_ = 0;
    startNewGeneration();
    editor_->viewport()->update();
}

void SqlHighlighter::startNewGeneration()
{
    if (++generation_ < kGenerations)
        return;
    // The generations go round: no line may keep one that would pass for
    // the new one.
    generation_ = 1;
    for (QTextBlock block = editor_->document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.userState() < 0)
            continue;
        LineMark mark = LineMark::of(block);
        mark.generation = 0;
        block.setUserState(mark.packed());
    }
}

void SqlHighlighter::contentsChanged(int position, int /*removed*/, int added)
{
    QTextDocument *doc = editor_->document();
    QTextBlock first = doc->findBlock(position);
    if (!first.isValid())
        first = doc->lastBlock();
    endsKnownBefore_ = std::min(endsKnownBefore_, first.blockNumber());
    // The lines the change touched lose their colours; lines it added in
    // between are new and have none. The layout of a changed line is
    // redone right after this, so its old colours go now.
    const QTextBlock last = doc->findBlock(position + added);
    for (QTextBlock block : {first, last}) {
        if (!block.isValid() || block.userState() < 0)
            continue;
        LineMark mark = LineMark::of(block);
        mark.generation = 0;
        block.setUserState(mark.packed());
        block.layout()->clearFormats();
    }
}

void SqlHighlighter::workOutLineEndsUpTo(int blockNumber)
{
    if (endsKnownBefore_ > blockNumber)
        return;
    QTextBlock block = editor_->document()->findBlockByNumber(endsKnownBefore_);
    SqlLineState state = endOf(block.previous());
    QList<SqlSpan> spans;
    for (int number = endsKnownBefore_; block.isValid() && number <= blockNumber; ++number) {
        spans.clear();
        state = lexSqlLine(block.text(), state, spans, dialect_);
        LineMark mark = LineMark::of(block);
        mark.end = state;
        block.setUserState(mark.packed());
        block = block.next();
    }
    endsKnownBefore_ = blockNumber + 1;
}

void SqlHighlighter::colourVisibleLines()
{
    const int height = editor_->viewport()->height();
    QTextBlock block = editor_->cursorForPosition(QPoint(0, 0)).block();
    const int lastNumber = editor_->cursorForPosition(QPoint(0, height)).block().blockNumber() + kLinesPastScreen;
    workOutLineEndsUpTo(lastNumber);
    for (int number = block.blockNumber(); block.isValid() && number <= lastNumber; ++number) {
        const SqlLineState start = endOf(block.previous());
        const LineMark mark = LineMark::of(block);
        if (mark.generation != generation_ || mark.colouredFrom != start)
            colourLine(block, start);
        block = block.next();
    }
}

void SqlHighlighter::colourLine(QTextBlock &block, SqlLineState start)
{
    QList<SqlSpan> spans;
    const SqlLineState end = lexSqlLine(block.text(), start, spans, dialect_);
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(spans.size());
    const QPalette palette = editor_->palette();
    for (const SqlSpan &span : spans) {
        QTextLayout::FormatRange range;
        range.start = int(span.start);
        range.length = int(span.length);
        range.format.setForeground(colourFor(span.token, palette));
        formats.append(range);
    }
    block.layout()->setFormats(formats);
    block.setUserState(LineMark{end, start, generation_}.packed());
    // Lays the line out again with its colours before it is painted.
    editor_->document()->markContentsDirty(block.position(), block.length());
}

} // namespace vantrel
