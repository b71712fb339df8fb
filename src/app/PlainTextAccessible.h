#pragma once

// What assistive technology sees of the plain-text result box: a read-only,
// multi-line editable-text box whose text, caret and selection it can read
// and set through the text interface. Offsets count UTF-16 units of the
// lines joined by "\n". A request reads only the lines it covers, so a
// screen reader moving through a result of a million lines does not copy
// the whole text each time (only a request for the whole text does).

#include <QAccessibleWidget>

namespace vantrel {

class PlainTextView;

class PlainTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PlainTextAccessible(PlainTextView *view);

    // The factory that QAccessible asks for the box's interface.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    PlainTextView *view() const;
    enum class Side { Before, At, After };
    QString around(Side side, int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                   int *endOffset) const;
};

} // namespace vantrel
