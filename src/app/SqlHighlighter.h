#pragma once

// Colours the SQL in a plain-text editor as it is shown. Only the lines on
// the screen get their colours, just before they are painted, so a script of
// many megabytes opens, scrolls and takes typing as fast as plain text. How
// each line ends (inside a comment or a quoted text or not) is kept in the
// line itself and worked out only as far down as the screen has been.

#include "SqlLexer.h"

#include <QColor>
#include <QObject>
#include <QPalette>

class QPlainTextEdit;
class QTextBlock;

namespace vantrel {

class SqlHighlighter : public QObject {
    Q_OBJECT
public:
    // Colours editor's text from now on; ends with the editor.
    explicit SqlHighlighter(QPlainTextEdit *editor);

    // The colour of a kind of token, chosen to read well on the palette's
    // base colour.
    static QColor colourFor(SqlToken token, const QPalette &palette);

    // Colours the text as the dialect reads it from now on, the lines in
    // sight at once.
    void setDialect(SqlDialect dialect);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void contentsChanged(int position, int removed, int added);
    void colourVisibleLines();
    void workOutLineEndsUpTo(int blockNumber);
    void colourLine(QTextBlock &block, SqlLineState start);
    void startNewGeneration();

    QPlainTextEdit *editor_;
    // Compared with, never called: the editor's viewport still sends events
    // while the editor is being destroyed, when it is no text editor.
    const QObject *viewport_;
    // Lines before this one know how they end.
    int endsKnownBefore_ = 0;
    // Colours given under an older palette or dialect are given again.
    int generation_ = 1;
    SqlDialect dialect_ = SqlDialect::Standard;
};

} // namespace vantrel
