#pragma once

// What a benchmark program sets up before its QApplication: the offscreen
// platform unless one was chosen, and the window's settings and logs kept in
// the bench folder (VANTREL_BENCH_DIR, else the temporary folder), never in
// the user's.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtGlobal>

namespace vantrel::bench {

// Returns the bench folder.
inline QString prepareBenchHome()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString folder = qEnvironmentVariable("VANTREL_BENCH_DIR", QDir::tempPath());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = QDir(folder).filePath(QLatin1String(name));
        QDir().mkpath(dir);
        qputenv(name, dir.toUtf8());
    }
    return folder;
}

} // namespace vantrel::bench
