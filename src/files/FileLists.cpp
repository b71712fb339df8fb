/*
 * Fills the chooser's three lists from the file system: mount points, the folder chain with its
 * subfolders, and the files of a folder. The folder and file lists accept a path only after
 * readableFolder has checked and normalised it, then rebuild their entries from the stored path.
 * Moves are announced by signals, while followFolder changes the drive entry silently, so that a
 * drive list following the folder list does not send a drive change back.
 */
#include "FileLists.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>
#include <optional>

namespace vantrel {

namespace {

constexpr int kPathRole = Qt::UserRole;

bool isListedMount(const QStorageInfo &volume)
{
    const QString root = volume.rootPath();
    if (root.isEmpty() || !volume.isValid() || !volume.isReady())
        return false;
    // Accepted before the type check at the end, so "/" counts even when it is itself a squashfs
    // image.
    if (root == QLatin1String("/"))
        return true;
    // Containers bind single files such as /etc/hosts; those are no drives.
    if (!QFileInfo(root).isDir())
        return false;
    const auto under = [&root](const char *area) {
        const QString a = QString::fromLatin1(area);
        // The added "/" keeps a mount such as "/devices" from counting as part of "/dev".
        return root == a || root.startsWith(a + QLatin1Char('/'));
    };
    if (under("/proc") || under("/sys") || under("/dev"))
        return false;
    if (under("/run") && !under("/run/media"))
        return false;
    return volume.fileSystemType() != "squashfs";
}

// An existing folder that can be listed, as an absolute clean path.
std::optional<QString> readableFolder(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    // On a folder, the execute permission is what allows entering it; read permission alone gives
    // only the names.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

}  // namespace

// ---------------------------------------------------------------- DriveList

DriveList::DriveList(QWidget *parent) : QComboBox(parent)
{
    // Filled before the connection is made, so the first entry becoming current emits no
    // driveChanged.
    addItems(mountPoints());
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            emit driveChanged(itemText(index));
    });
}

QStringList DriveList::mountPoints()
{
    QStringList others;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (isListedMount(volume) && volume.rootPath() != QLatin1String("/"))
            others << volume.rootPath();
    }
    std::sort(others.begin(), others.end());
    // The same mount point can be reported more than once when mounts are stacked; unique needs
    // the sorted order, as it drops only neighbours.
    others.erase(std::unique(others.begin(), others.end()), others.end());
    return QStringList{QStringLiteral("/")} + others;
}

QString DriveList::drive() const
{
    return currentText();
}

bool DriveList::setDrive(const QString &drive)
{
    const int index = findText(drive);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

QString DriveList::driveOf(const QString &path) const
{
    // The longest match wins: with "/", "/media" and "/media/usb" listed, "/media/usb/a" belongs
    // to "/media/usb". The "/" test keeps "/media/usb2" out of it.
    QString best;
    for (int i = 0; i < count(); ++i) {
        const QString mount = itemText(i);
        const bool holds = mount == QLatin1String("/") || path == mount
                           || path.startsWith(mount + QLatin1Char('/'));
        if (holds && mount.size() > best.size())
            best = mount;
    }
    return best;
}

void DriveList::followFolder(const QString &path)
{
    const int index = findText(driveOf(path));
    if (index < 0 || index == currentIndex())
        return;
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

// --------------------------------------------------------------- FolderList

FolderList::FolderList(QWidget *parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // setPath clears the list and so deletes the item; entryPath has by then returned the path
        // as a string of its own.
        setPath(entryPath(item));
    });
}

QString FolderList::entryPath(const QListWidgetItem *item)
{
    return item ? item->data(kPathRole).toString() : QString();
}

bool FolderList::setPath(const QString &path)
{
    const auto folder = readableFolder(path);
    if (!folder)
        return false;
    const bool moved = *folder != path_;
    path_ = *folder;
    // Filled even when the folder is the same, so setting it again also refreshes the list. The
    // signal comes last, so receivers find the new path and entries in place.
    fill();
    if (moved)
        emit pathChanged(path_);
    return true;
}

void FolderList::refresh()
{
    fill();
}

void FolderList::fill()
{
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // The chain from the root down to the current folder.
    QStringList names = path_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString chainPath = QStringLiteral("/");
    auto *rootItem = new QListWidgetItem(open, QStringLiteral("/"), this);
    rootItem->setData(kPathRole, chainPath);
    int level = 1;
    for (const QString &name : names) {
        // The first step joins "/" and "/" and the name; cleanPath reduces the doubled separator.
        chainPath = QDir::cleanPath(chainPath + QLatin1Char('/') + name);
        // Two blanks per level: for "/home/ann", "home" gets 2, "ann" 4 and the subfolders 6. The
        // blanks are in the text only; the real path is kept under kPathRole.
        auto *item = new QListWidgetItem(open, QString(2 * level, QLatin1Char(' ')) + name, this);
        item->setData(kPathRole, chainPath);
        ++level;
    }
    // Must run before the subfolders are added: at this point the last row is the current folder.
    setCurrentRow(count() - 1);

    const QDir dir(path_);
    const QStringList subfolders =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : subfolders) {
        auto *item = new QListWidgetItem(closed, QString(2 * level, QLatin1Char(' ')) + name, this);
        item->setData(kPathRole, QDir::cleanPath(path_ + QLatin1Char('/') + name));
    }
}

// ----------------------------------------------------------------- FileList

FileList::FileList(QWidget *parent) : QListWidget(parent) {}

bool FileList::setPath(const QString &path)
{
    const auto folder = readableFolder(path);
    if (!folder)
        return false;
    path_ = *folder;
    fill();
    return true;
}

void FileList::refresh()
{
    fill();
}

QStringList FileList::fileNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << item(i)->text();
    return names;
}

void FileList::fill()
{
    clear();
    const QDir dir(path_);
    // Without QDir::Hidden in the filter, entryList leaves hidden files out.
    addItems(dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

}  // namespace vantrel
