#pragma once

// The user's gestures on the main window's result grid: clicks and drags on
// cells and heads, a right click that opens the context menu, a command
// chosen from it.

#include "Form1.h"
#include "Settle.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace vantrel::test {

inline QPoint cellPoint(QTableView *view, int row, int col)
{
    return view->visualRect(view->model()->index(row, col)).center();
}

// The middle of a head: a column head where its header puts it, a row head
// beside its row (the result grid's row heads keep no sections).
inline QPoint headerPoint(QHeaderView *header, int section)
{
    if (header->orientation() == Qt::Horizontal)
        return {header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2};
    auto *view = qobject_cast<QTableView *>(header->parentWidget());
    return {header->width() / 2, view->visualRect(view->model()->index(section, 0)).center().y()};
}

inline void drag(QWidget *on, QPoint from, QPoint to)
{
    QTest::mousePress(on, Qt::LeftButton, {}, from);
    QTest::mouseMove(on, to);
    QTest::mouseRelease(on, Qt::LeftButton, {}, to);
}

inline void clickCell(QTableView *view, int row, int col, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cellPoint(view, row, col));
}

inline void clickHead(QHeaderView *head, int section, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(head->viewport(), Qt::LeftButton, modifiers, headerPoint(head, section));
}

// A right click on a cell as the window system delivers it: press, release,
// then the context-menu event.
inline void rightClick(Form1 &w, int row, int col)
{
    QWidget *viewport = w.MSFlexGrid1->viewport();
    const QPoint at = cellPoint(w.MSFlexGrid1, row, col);
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menuEvent);
    QTRY_VERIFY(w.Rmenu->isVisible());
}

// A click on an item of the open context menu.
inline void choose(Form1 &w, const char *item)
{
    auto *action = w.Rmenu->findChild<QAction *>(QLatin1String(item));
    QVERIFY(action);
    const QPoint on = w.Rmenu->actionGeometry(action).center();
    QTest::mouseMove(w.Rmenu, on);
    QTest::mouseClick(w.Rmenu, Qt::LeftButton, {}, on);
    QVERIFY(settle());
}

} // namespace vantrel::test
