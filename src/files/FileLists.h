#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace vantrel {

// The drive list of the file chooser. This system has no drive letters, so
// its entries are the machine's mount points, "/" first and the others in
// path order; an entry's text is its mount point, and that text is what
// drive() returns and setDrive() accepts.
class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget *parent = nullptr);

    // The mount points offered: "/" first, then the others sorted. Kernel
    // and runtime areas (/proc, /sys, /dev, /run apart from /run/media) and
    // read-only package images (squashfs) are left out.
    static QStringList mountPoints();

    QString drive() const;

    // Makes the given mount point current; false (and no change) when it is
    // not listed. Emits driveChanged when the current entry changes.
    bool setDrive(const QString &drive);

    // Shows the mount point that holds path without emitting driveChanged,
    // so the list follows the folder list.
    void followFolder(const QString &path);

    // The mount point that holds path, among the listed ones.
    QString driveOf(const QString &path) const;

signals:
    void driveChanged(const QString &drive);
};

// The folder list: the chain of folders from "/" down to the current folder,
// indented by level, followed by the current folder's subfolders. Activating
// an entry (double-click or Enter) makes it the current folder. Hidden
// folders are not listed; they can still be reached by setPath.
class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(QWidget *parent = nullptr);

    // The current folder, an absolute clean path ("/" for the root).
    QString path() const { return path_; }

    // Moves to the folder and lists it; false (and no change) when path is
    // not an existing, readable folder. Emits pathChanged when it moves.
    bool setPath(const QString &path);

    // Lists the current folder again, for folders made or removed meanwhile.
    void refresh();

    // The full path of an entry.
    static QString entryPath(const QListWidgetItem *item);

signals:
    void pathChanged(const QString &path);

private:
    void fill();

    QString path_;
};

// The file list: every file of one folder (hidden files excepted), sorted
// without regard to letter case.
class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget *parent = nullptr);

    QString path() const { return path_; }

    // Lists the folder's files; false (and no change) when path is not an
    // existing, readable folder.
    bool setPath(const QString &path);

    void refresh();

    // The file names shown, in order.
    QStringList fileNames() const;

private:
    void fill();

    QString path_;
};

}  // namespace vantrel
