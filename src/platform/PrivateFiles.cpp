/*
 * Creates folders and files with owner-only modes, leaving a file that already exists untouched.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), S_IRWXU);
    return true;
}

void createPrivateFile(const QString &path)
{
    // O_EXCL makes open fail on an existing file, which so keeps its mode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
}

} // namespace vantrel
