#pragma once

// What a test needs to see where a result's spilled blocks went: the files
// of the spill folder this process holds open or mapped. A spill file has no
// name, so only its descriptor and its mapping show it.

#include "SpillFile.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace vantrel::test {

// Descriptors of this process open on files in the folder.
inline int openSpillFiles(const QString &folder = spillFolder())
{
    const QString canonical = QDir(folder).canonicalPath();
    if (canonical.isEmpty())
        return 0;
    const QByteArray prefix = QFile::encodeName(canonical) + '/';
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        if (length > 0 && QByteArrayView(target, length).startsWith(prefix))
            ++count;
    }
    return count;
}

// Whether this process maps a file of the folder (a mapping keeps the file
// as a descriptor does).
inline bool spillFileMapped(const QString &folder = spillFolder())
{
    const QString canonical = QDir(folder).canonicalPath();
    QFile maps(QStringLiteral("/proc/self/maps"));
    return !canonical.isEmpty() && maps.open(QIODevice::ReadOnly) &&
           maps.readAll().contains(" " + QFile::encodeName(canonical) + '/');
}

// The files left in the folder (none, as spill files are unnamed).
inline QStringList spillFolderEntries(const QString &folder = spillFolder())
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace vantrel::test
