#pragma once

// A small find bar along the bottom of a text box: Ctrl+F opens it, F3 and
// Shift+F3 find the next and the previous place, Enter and Shift+Enter in
// its field do the same, Escape closes it. Case-blind unless Match case is
// ticked. The place found is selected and scrolled into view; when there is
// none the bar says so. The bar lives inside the box's frame, below the
// text, so the box keeps its place and size and no line hides behind it.

#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShortcut;

namespace vantrel {

class PlainTextView;

class FindBar : public QWidget {
    Q_OBJECT
public:
    // Finds text after the box's selection (before it, backward) or from
    // the edge of the whole text; selects it and returns true when found.
    using Search = std::function<bool(const QString &text, bool backward, Qt::CaseSensitivity, bool fromEdge)>;

    FindBar(QAbstractScrollArea *box, Search search);
    static FindBar *attachTo(QPlainTextEdit *editor);
    static FindBar *attachTo(PlainTextView *view);

    QLineEdit *field() const { return field_; }
    QCheckBox *matchCase() const { return matchCase_; }
    QLabel *result() const { return result_; }

    void open();
    void close();
    void findNext() { find(false); }
    void findPrevious() { find(true); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void find(bool backward);
    void setReserved(int height);
    void place();

    QAbstractScrollArea *box_;
    // Compared with, never called: the box's viewport still sends events
    // while the box is being destroyed, when the box is no scroll area.
    const QObject *viewport_;
    Search search_;
    QLineEdit *field_;
    QCheckBox *matchCase_;
    QLabel *result_;
    QShortcut *escape_;
};

} // namespace vantrel
