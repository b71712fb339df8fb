// The resize rules, the splitter between query box and results, and the
// window's mouse pointer.

#include "Form1.h"
#include "Twips.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

namespace vantrel {

namespace {

// Geometry of a control in twips, read and written one edge at a time.
struct Twips {
    QWidget *w;
    int left() const { return pixelsToTwips(w->x()); }
    int top() const { return pixelsToTwips(w->y()); }
    int width() const { return pixelsToTwips(w->width()); }
    int height() const { return pixelsToTwips(w->height()); }
    // A negative size is refused, like a failing layout step.
    void setLeft(int v) { w->move(twipsToPixels(v), w->y()); }
    void setTop(int v) { w->move(w->x(), twipsToPixels(v)); }
    void setWidth(int v)
    {
        if (v >= 0)
            w->resize(twipsToPixels(v), w->height());
    }
    void setHeight(int v)
    {
        if (v >= 0)
            w->resize(w->width(), twipsToPixels(v));
    }
};

} // namespace

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    layOut();
}

// The order matters: Text2's top, which the splitter sets, fixes its height, then the grid and
// Frame4 copy its place, DataGrid1 follows Frame4, and Frame2 follows the new left edge of Frame1.
// W and H measure the window with its frame and title bar, and the margins count from there.
void Form1::layOut()
{
    const int W = pixelsToTwips(frameGeometry().width());
    const int H = pixelsToTwips(frameGeometry().height());
    Twips frame1{Frame1}, text1{Text1}, text2{Text2}, grid{MSFlexGrid1}, frame2{Frame2}, frame4{Frame4},
        dataGrid{DataGrid1};
    frame1.setLeft(W - frame1.width() - 510);
    frame1.setTop(H - frame1.height() - 1310);
    // With W = 200 this would be -99, which setWidth refuses, so the box keeps its former width.
    text1.setWidth(W - 299);
    text2.setWidth(W - 299);
    // Keeps the lower edge at H - 1200: with H = 7050 and a top of 2000 the height becomes 3850.
    text2.setHeight(H - 1200 - text2.top());
    grid.setTop(text2.top());
    grid.setLeft(text2.left());
    grid.setHeight(text2.height());
    grid.setWidth(text2.width());
    Twips{Combo4}.setWidth(frame2.width() - 1700);
    Twips{Text12}.setWidth(frame2.width() - 1700);
    Twips{Command10}.setLeft(frame2.width() - 1400);
    Twips{Command12}.setLeft(frame2.width() - 1400);
    frame4.setLeft(text2.left());
    frame4.setTop(text2.top());
    frame4.setWidth(text2.width());
    frame4.setHeight(text2.height());
    dataGrid.setHeight(frame4.height() - 1200);
    dataGrid.setWidth(frame4.width());
    frame2.setLeft(frame1.left() - 50);
}

void Form1::surfaceMouseMove(Qt::MouseButtons buttons, int y)
{
    Twips text1{Text1}, text2{Text2};
    // With tops of 500 and 2000 the zone is 500 < y < 2800. It moves along with Text2 during a
    // drag.
    const bool inZone = text1.top() < y && y < text2.top() + 800;
    setCursor(inZone ? Qt::SizeVerCursor : Qt::ArrowCursor);
    if (buttons != Qt::LeftButton)
        return;
    if (cursor().shape() == Qt::SizeVerCursor) {
        // Dragging to y = 2500 with Text1's top at 500 makes it 2000 high and puts Text2 at 2600,
        // a gap of 100 twips.
        text1.setHeight(y - text1.top());
        text2.setTop(y + 100);
        Twips{MSFlexGrid1}.setTop(text2.top());
        Twips{Frame4}.setTop(text2.top());
        // layOut normally replaces this height at once. It remains when the splitter is so low
        // that layOut's own result is negative and refused.
        text2.setHeight(100);
        Twips{MSFlexGrid1}.setHeight(100);
    }
    layOut();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        auto *move = static_cast<QMouseEvent *>(event);
        if (watched == surface_)
            surfaceMouseMove(move->buttons(), pixelsToTwips(int(move->position().y())));
        else
            setCursor(Qt::ArrowCursor);
    }
    // The move is only observed, not consumed, so the watched widget still receives it.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace vantrel
