/*
 * Turns a failed file operation into an AppError whose text joins a fixed start, the path and the
 * reason, and writes byte ranges out completely across short writes.
 */
#include "FileError.h"

#include <QDir>
#include <QFileDevice>

namespace vantrel {

namespace {
QString start(long number)
{
    switch (number) {
    case AppError::PathNotFound:
        return QStringLiteral("Path not found");
    case AppError::FileNotFound:
        return QStringLiteral("File not found");
    default:
        return QStringLiteral("Path/File access error");
    }
}
} // namespace

AppError fileError(long number, const QString &path, const QString &reason)
{
    QString description = start(number);
    if (!path.isEmpty())
        description += QStringLiteral(": ") + QDir::toNativeSeparators(path);
    if (!reason.isEmpty())
        description += QStringLiteral(": ") + reason;
    return AppError(number, description);
}

AppError fileError(long number, const QFileDevice &file) { return fileError(number, file.fileName(), file.errorString()); }

bool writeFully(QFileDevice &file, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 written = file.write(bytes.data(), bytes.size());
        // Zero counts as failure too, or the loop would spin on a file that takes nothing.
        if (written <= 0)
            return false;
        // If 60 of 100 bytes were taken, the next write gets the remaining 40.
        bytes = bytes.sliced(written);
    }
    return true;
}

} // namespace vantrel
