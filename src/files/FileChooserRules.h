#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace vantrel {

// The path a click on a file of the file list puts into the path box: the
// folder, the separator and the name, with each doubled separator reduced
// to one, so a file in "/" gives "/name" rather than "//name".
QString chosenFilePath(const QString &folder, const QString &fileName);

// The table name the import suggests for a path: the file name part (after
// the last "/") up to, not including, its first "."; nothing when the name
// holds no ".".
std::optional<QString> tableNameFromPath(const QString &path);

// The places of the controls that move when the chooser is resized, in
// twips relative to their container.
struct FileChooserLayout {
    QRect text2;   // path box
    QRect drive1;  // drive list
    QRect dir1;    // folder list
    QRect file1;   // file list
    QRect frame2;  // buttons and option panels

    static FileChooserLayout design();
    friend bool operator==(const FileChooserLayout &, const FileChooserLayout &) = default;
};

// Fits the layout to a window of width w and height h (twips). Widths follow
// w on every resize; heights and the button panel's top follow h only when
// h is above 4080, so a very low window keeps its lists as they were. An
// assignment that would give a negative size is skipped and leaves that
// size as it was.
void fitFileChooserLayout(FileChooserLayout &layout, int w, int h);

}  // namespace vantrel
