#pragma once

// The plain-text result box: a read-only view over compact text (UTF-8 with
// the start of every line), so a result of a million lines shows as it
// arrives, scrolls at once and takes little more memory than its text. Only
// the visible lines are laid out. Text is selected with the mouse or the
// keyboard (Ctrl+A) and copied with Ctrl+C or the context menu.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

namespace vantrel {

class PlainTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PlainTextView(QWidget *parent = nullptr);

    void clear();
    void setPlainText(const QString &text);
    // Adds text at the end; the view shows it at its next paint.
    void appendText(QStringView text);
    // The same for text already in UTF-8 (must be valid UTF-8).
    void appendUtf8(QByteArrayView utf8);
    QString toPlainText() const;

    qsizetype lineCount() const { return qsizetype(lineStarts_.size()); }
    // Bytes held for the text and its line index.
    qsizetype storageBytes() const;

    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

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
    QString textBetween(Position from, Position to) const;
    void updateScrollBars();
    int lineHeight() const;

    // The text as UTF-8 in blocks of a fixed size, so it grows without ever
    // being moved; offsets count from the start of the first block.
    static constexpr qsizetype kBlock = 1 << 20;
    std::vector<QByteArray> blocks_;
    qsizetype size_ = 0;
    QByteArray bytes(qsizetype from, qsizetype to) const;
    char byteAt(qsizetype at) const { return blocks_[size_t(at / kBlock)][at % kBlock]; }
    std::vector<qsizetype> lineStarts_; // byte offset of every line
    qsizetype longestLine_ = 0;          // in bytes
    Position anchor_, cursor_;
    bool selecting_ = false;
    bool hasSelection_ = false;
};

} // namespace vantrel
