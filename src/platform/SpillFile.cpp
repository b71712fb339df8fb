#include "SpillFile.h"

#include "AppError.h"
#include "PrivateFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vantrel {

namespace {

// The mapping is made once, this large, so it never moves while the file
// grows; it costs address space only. The thread checker leaves programs
// about 1.5 TiB for their mappings: there a result keeps at most 32 GiB, so
// that several results can be spilled at once.
#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kMappedBytes = std::uint64_t(1) << 35;
#else
constexpr std::uint64_t kMappedBytes = std::uint64_t(1) << 40;
#endif

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

AppError spillError(const QString &folder, int error)
{
    return AppError(AppError::FileAccessError,
                    QStringLiteral("The rows beyond the memory set aside for a result could not be kept in %1: %2")
                        .arg(QDir::toNativeSeparators(folder), systemReason(error)));
}

} // namespace

std::size_t resultMemoryBudget()
{
    bool ok = false;
    const qlonglong megabytes = qEnvironmentVariableIntValue("VANTREL_RESULT_MEMORY_MB", &ok);
    if (ok && megabytes >= 0) // 0 keeps nothing in memory: tests spill at once
        return std::size_t(megabytes) << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    const std::size_t quarter = pages > 0 && pageSize > 0 ? std::size_t(pages) * std::size_t(pageSize) / 4 : 0;
    constexpr std::size_t kMost = std::size_t(2) << 30;
    return quarter ? std::min(quarter, kMost) : kMost;
}

QString spillFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/vantrel/results");
}

SpillFile::SpillFile(QString folder) : folder_(std::move(folder)) {}

namespace {

// Past this size the file is closed on a thread of its own.
constexpr std::uint64_t kCloseAsideBytes = 64 << 20;

// Closing the last descriptor of a file without a name frees its pages and
// its blocks before close returns: about a fifth of a second per gigabyte.
// A large result's file is closed aside, so clearing the result or closing
// the window does not wait for it.
void closeAside(int fd)
{
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error &) {
        ::close(fd);
    }
}

} // namespace

SpillFile::~SpillFile()
{
    if (base_)
        munmap(base_, kMappedBytes);
    if (fd_ < 0)
        return;
    if (end_ >= kCloseAsideBytes)
        closeAside(fd_);
    else
        ::close(fd_);
}

void SpillFile::open()
{
    errno = 0;
    if (!makePrivateFolder(folder_))
        throw spillError(folder_, errno ? errno : EACCES);
    const QByteArray path = QFile::encodeName(folder_);
    // A file without a name cannot be left behind; where the file system
    // cannot make one, a named file is unlinked as soon as it is open.
    int fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray name = path + "/result-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0)
        throw spillError(folder_, errno);
    void *base = mmap(nullptr, kMappedBytes, PROT_READ, MAP_SHARED | MAP_NORESERVE, fd, 0);
    if (base == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        throw spillError(folder_, error);
    }
    fd_ = fd;
    base_ = static_cast<char *>(base);
}

std::uint64_t SpillFile::append(std::initializer_list<Part> parts)
{
    if (fd_ < 0)
        open();
    const std::uint64_t start = (end_ + 7) & ~std::uint64_t(7);
    std::uint64_t at = start;
    for (const Part &part : parts) {
        const char *data = static_cast<const char *>(part.data);
        std::size_t left = part.size;
        while (left > 0) {
            if (at + left > kMappedBytes)
                throw spillError(folder_, EFBIG);
            const ssize_t written = ::pwrite(fd_, data, left, off_t(at));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write the disk cut short is carried on until the system
                // says why; then the file goes back to what it held.
                const int error = written < 0 ? errno : ENOSPC;
                if (::ftruncate(fd_, off_t(end_)) != 0) {
                    // The bytes beyond end_ are never read; only the disk
                    // space they take stays until the result goes.
                }
                throw spillError(folder_, error);
            }
            data += written;
            left -= std::size_t(written);
            at += std::uint64_t(written);
        }
    }
    end_ = at;
    return start;
}

const char *SpillFile::at(std::uint64_t offset) const
{
    noteRead(offset);
    return base_ + offset;
}

void SpillFile::noteRead(std::uint64_t offset) const
{
    const std::uint64_t window = offset >> kWindowShift;
    if (lastWindow_.load(std::memory_order_relaxed) == window)
        return;
    std::lock_guard lock(windowsLock_);
    lastWindow_.store(window, std::memory_order_relaxed);
    const auto known = std::find(windows_.begin(), windows_.end(), window);
    if (known != windows_.end())
        windows_.erase(known);
    windows_.push_back(window);
    if (windows_.size() > kResidentWindows) {
        // The pages stay in the page cache; a pointer into them still reads
        // the same bytes, only after a fault.
        madvise(base_ + (windows_.front() << kWindowShift), std::size_t(1) << kWindowShift, MADV_DONTNEED);
        windows_.erase(windows_.begin());
    }
}

void SpillFile::release(std::uint64_t offset, std::size_t size)
{
    if (fd_ < 0 || size == 0)
        return;
    // Where the file system cannot punch holes the space stays taken until
    // the result goes; nothing is lost either way.
    (void)fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(size));
}

} // namespace vantrel
