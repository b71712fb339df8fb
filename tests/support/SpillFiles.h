#pragma once

// What a test needs to see where a result's spilled blocks went: the files
// of the cache folder this process holds open. A spill file has no name, so
// only its open descriptor shows it.

#include "SpillFile.h"

#include <QDir>
#include <QFileInfo>

namespace vantrel::test {

inline int openSpillFiles()
{
    const QString folder = QFileInfo(spillFolder()).canonicalFilePath();
    if (folder.isEmpty())
        return 0;
    int open = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : descriptors.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/')))
            ++open;
    }
    return open;
}

// The files left in the cache folder (none, as spill files are unnamed).
inline QStringList spillFolderEntries()
{
    return QDir(spillFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace vantrel::test
