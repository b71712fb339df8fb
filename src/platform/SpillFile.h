#pragma once

// Where a result's storage puts what does not fit the memory set aside for
// it. One file per result, created readable by its owner only in the
// per-user cache folder and without a name (or unlinked at once where the
// file system cannot do that), so it goes with its last descriptor: when
// the result is cleared, its window closes or the program is killed.
//
// Bytes are appended and read back through one read-only mapping of the
// whole file, so a pointer to spilled bytes stays valid as long as the
// file lives, however much is appended after it. Pages that were read are
// handed back to the system once a few windows further on are read, so
// reading a large result through keeps the process small; a pointer into
// them stays valid (its pages come back from the page cache).

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vantrel {

// Bytes a result's storage keeps in memory before it spills: the value of
// VANTREL_RESULT_MEMORY_MB when set (0 spills every full block), else a quarter of the physical memory,
// at most 2 GB.
std::size_t resultMemoryBudget();

// The folder spilled results go to: "results" in the per-user cache folder.
QString spillFolder();

class SpillFile {
public:
    explicit SpillFile(QString folder = spillFolder());
    ~SpillFile();
    SpillFile(const SpillFile &) = delete;
    SpillFile &operator=(const SpillFile &) = delete;

    // Appends the parts one after another, the first at a multiple of 8,
    // and returns where the first starts. The file is made on the first
    // call. Raises AppError naming the folder and the system's reason when
    // the file cannot be made or the disk will not take the bytes; nothing
    // is appended then.
    struct Part {
        const void *data;
        std::size_t size;
    };
    std::uint64_t append(std::initializer_list<Part> parts);

    // The bytes appended at offset. Safe from several threads.
    const char *at(std::uint64_t offset) const;

    // The bytes from offset on are no longer needed: their disk space is
    // given back (the file keeps its size).
    void release(std::uint64_t offset, std::size_t size);

    // Bytes appended so far.
    std::uint64_t size() const { return end_; }
    const QString &folder() const { return folder_; }

private:
    void open();
    void noteRead(std::uint64_t offset) const;

    QString folder_;
    int fd_ = -1;
    char *base_ = nullptr;
    std::uint64_t end_ = 0;

    // The windows of the mapping read lately, most recent last; the oldest
    // is handed back when there are more than kResidentWindows.
    static constexpr unsigned kWindowShift = 24; // 16 MB
    static constexpr std::size_t kResidentWindows = 4;
    mutable std::atomic<std::uint64_t> lastWindow_{~std::uint64_t(0)};
    mutable std::mutex windowsLock_;
    mutable std::vector<std::uint64_t> windows_;
};

} // namespace vantrel
