/*
 * Holds the chooser's path rules and its resize arithmetic, free of any widget.
 */
#include "FileChooserRules.h"

#include <QtMath>

namespace vantrel {

QString chosenFilePath(const QString &folder, const QString &fileName)
{
    QString path = folder + QLatin1Char('/') + fileName;
    path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

std::optional<QString> tableNameFromPath(const QString &path)
{
    // Without a "/" lastIndexOf gives -1 and the whole text is the name. "/a/sales.2.csv" gives
    // "sales"; "/a/.csv" gives an empty name, not nullopt.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    return name.left(dot);
}

FileChooserLayout FileChooserLayout::design()
{
    return {
        QRect(120, 120, 4935, 285),
        QRect(120, 480, 2415, 315),
        QRect(120, 840, 2415, 1440),
        QRect(2640, 480, 2415, 1845),
        QRect(0, 2520, 5175, 1695),
    };
}

namespace {

void setWidth(QRect &rect, int width)
{
    if (width >= 0)
        rect.setWidth(width);
}

void setHeight(QRect &rect, int height)
{
    if (height >= 0)
        rect.setHeight(height);
}

}  // namespace

void fitFileChooserLayout(FileChooserLayout &l, int w, int h)
{
    // With the design's left edge of 120 the margin is 300, so w = 6000 makes the path box 5700
    // and the file list 2600 wide.
    const double margin = 2.5 * l.text2.left();
    setWidth(l.text2, qRound(w - margin));
    setWidth(l.file1, qRound(w / 2.0 - margin - 100));
    setWidth(l.dir1, qRound(w / 2.0));
    setWidth(l.drive1, l.dir1.width());
    l.file1.moveLeft(l.dir1.width() + 200);
    if (h <= 4080)
        return;
    setHeight(l.dir1, h - 2580 - 200);
    setHeight(l.file1, h - 2500 - 50 + 200);
    // Comes after the file list's new height, which it builds on: h = 5000 gives 2650, so the
    // panel's top is 480 + 2650 + 100 = 3230.
    l.frame2.moveTop(l.file1.top() + l.file1.height() + 100);
}

}  // namespace vantrel
