#pragma once

// How many threads the process runs, for tests that find none left behind.

#include <QDir>
#include <QFile>
#include <QStringList>

namespace vantrel::test {

// The names of the process's threads, to tell which are left.
inline QStringList threadNames()
{
    QStringList names;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// The threads the program and its libraries started, less Qt's pooled
// threads: those come and go with Qt's own work and end by themselves once
// they have been idle a while.
inline int ownThreadCount()
{
    int count = 0;
    for (const QString &name : threadNames())
        count += name != QLatin1String("Thread (pooled)");
    return count;
}

} // namespace vantrel::test
