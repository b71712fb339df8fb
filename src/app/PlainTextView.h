#pragma once

// The plain-text result box: a read-only view over compact text (UTF-8 with
// the start of every line), so a result of a million lines shows as it
// arrives, scrolls at once and takes little more memory than its text. Only
// the visible lines are laid out. Text is selected with the mouse or the
// keyboard (Shift with the arrows, Home/End, Page Up/Down; Ctrl+A) and
// copied with Ctrl+C or the context menu. A caret shows where the keyboard
// works; assistive technology reads the text, the caret and the selection
// through PlainTextAccessible.
//
// Full blocks of text stay in memory up to the result's budget; the blocks
// beyond go to a file of the view's own (see SpillStore)
// and are read from there, so a text of any size the disk holds shows in a
// fixed amount of memory.

#include "LineStarts.h"
#include "SpillStore.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {

class PlainTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PlainTextView(QWidget *parent = nullptr);
    ~PlainTextView() override;

    void clear();
    void setPlainText(const QString &text);
    // Adds text at the end; the view shows it at its next paint.
    void appendText(QStringView text);
    // The same for text already in UTF-8 (must be valid UTF-8).
    void appendUtf8(QByteArrayView utf8);
    QString toPlainText() const;

    qsizetype lineCount() const { return lineStarts_.size(); }
    // Bytes held in memory for the text and its line index.
    qsizetype storageBytes() const;
    // Whether text went to the file.
    bool spilled() const;
    // When the disk would not take the text beyond the memory budget since
    // the last call, raises why (the view keeps all its text, in memory
    // from then on); a fetch calls it after each piece of whole lines.
    void throwSpillFailure();

    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The text as assistive technology reads it: the lines joined by "\n",
    // addressed by UTF-16 offsets. The offsets of the lines are counted the
    // first time they are asked for (and then as text arrives), so a view
    // nobody reads this way pays nothing for them.
    qsizetype characterCount() const;
    QString textRange(qsizetype from, qsizetype to) const;
    qsizetype lineOfOffset(qsizetype offset) const;
    qsizetype lineStartOffset(qsizetype line) const;
    qsizetype lineLength(qsizetype line) const; // without its line break
    qsizetype cursorOffset() const;
    // The selection as offsets, from < to; false when nothing is selected.
    bool selectionOffsets(qsizetype &from, qsizetype &to) const;
    // Selects from anchor to cursor (the caret); nothing when they meet.
    void setSelectionOffsets(qsizetype anchor, qsizetype cursor);
    // Where a character is drawn and which one lies under a point, in the
    // viewport's coordinates (-1 when none).
    QRect characterRect(qsizetype offset) const;
    qsizetype offsetAt(const QPoint &point) const;
    void scrollToOffset(qsizetype offset);

    // Selects the next place text occurs after the selection (before it,
    // backward), or the first (last) in the whole text from its edge, and
    // scrolls to it; false when there is none. Text is found within a line.
    bool find(const QString &text, bool backward, Qt::CaseSensitivity cs, bool fromEdge);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0; // in UTF-16 units of the line's text
        bool operator<(const Position &o) const { return line < o.line || (line == o.line && column < o.column); }
        bool operator==(const Position &o) const { return line == o.line && column == o.column; }
    };

    QString lineText(qsizetype line) const;
    // The part of a line that is laid out and drawn: a line of many
    // megabytes shows its beginning (selecting and copying take it whole).
    QString shownText(qsizetype line) const;
    Position positionAt(const QPoint &point) const;
    QString textBetween(Position from, Position to, QStringView lineBreak) const;
    void updateScrollBars();
    int lineHeight() const;
    // One past the last line drawn (a part-shown line counts).
    qsizetype endOfLinesInSight() const;
    qsizetype lineEnd(qsizetype line) const; // byte offset after the text, before the line break
    qsizetype utf16Units(qsizetype from, qsizetype to) const; // of the UTF-8 bytes from to to
    qsizetype columnAtX(qsizetype line, qreal x) const;       // x as xOf() gives it
    qsizetype offsetOf(Position position) const;
    Position positionOf(qsizetype offset) const;
    // Moves the caret; with extend the selection's anchor stays.
    void moveCursor(Position to, bool extend);
    bool moveByKey(const QKeyEvent *event);
    void ensureVisible(Position position);
    qreal xOf(Position position) const;
    void selectionChanged();
    void countLineOffsets(qsizetype upToLine) const;

    // The text as UTF-8 in blocks of a fixed size, so it grows without ever
    // being moved; offsets count from the start of the first block. A full
    // block is kept in memory while the budget allows, else it goes to the
    // spill file and is read from there.
    static constexpr qsizetype kBlock = 1 << 20;
    static constexpr std::uint64_t kInMemory = SpillStore::kInMemory;
    struct Block {
        QByteArray text;                     // empty once spilled
        std::uint64_t spilledAt = kInMemory; // where in the spill file
    };
    std::vector<Block> blocks_;
    qsizetype size_ = 0;
    std::unique_ptr<SpillStore> storage_;
    void settle(Block &block);
    const char *blockData(std::size_t b) const
    {
        const Block &block = blocks_[b];
        return block.spilledAt == kInMemory ? block.text.constData() : spilledData(block);
    }
    const char *spilledData(const Block &block) const;
    QByteArray bytes(qsizetype from, qsizetype to) const;
    char byteAt(qsizetype at) const { return blockData(std::size_t(at / kBlock))[at % kBlock]; }
    LineStarts lineStarts_;     // byte offset of every line
    qsizetype longestLine_ = 0; // in bytes
    // UTF-16 offset of each line's start in the text joined by "\n", for the
    // first lines as far as they were asked for.
    mutable std::vector<qsizetype> lineOffsets_;
    Position anchor_, cursor_;
    bool selecting_ = false;
    bool hasSelection_ = false;
};

} // namespace vantrel
