/*
 * Runs the system's mount command to put a size-limited tmpfs on a new folder, which a test can
 * then fill, empty or turn read-only. The destructor unmounts only what the constructor mounted.
 */
#include "SmallDisk.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

namespace vantrel::test {

namespace {

bool runMount(const QStringList &args, QString *failure)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"), args);
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
        *failure = QStringLiteral("mount %1 failed (it needs root): %2")
                       .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

} // namespace

SmallDisk::SmallDisk(int kilobytes)
{
    // Part of a random UUID names the folder, so several disks in one test do not mount over each
    // other.
    path_ = TestEnvironment::root() + QStringLiteral("/disk-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(path_);
    mounted_ = runMount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=%1k,mode=0755").arg(kilobytes), QStringLiteral("tmpfs"), path_},
                        &failure_);
}

SmallDisk::~SmallDisk()
{
    // -l detaches the folder at once, even if a file on it is still open.
    if (mounted_)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path_});
}

void SmallDisk::fill()
{
    QFile filler(path_ + QStringLiteral("/filler"));
    // Append lets a second fill() continue the filler; truncating it would free the space first.
    if (!filler.open(QIODevice::Append))
        return;
    const QByteArray block(4096, 'x');
    // QFile buffers writes, so only flush() shows whether the block reached the disk. The first
    // failure ends the loop.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

void SmallDisk::makeRoom()
{
    QFile::remove(path_ + QStringLiteral("/filler"));
}

bool SmallDisk::makeReadOnly()
{
    // A failed remount leaves its reason in failure_; mounted_ stays true, so the destructor still
    // unmounts.
    return runMount({QStringLiteral("-o"), QStringLiteral("remount,ro"), path_}, &failure_);
}

} // namespace vantrel::test
