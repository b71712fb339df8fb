#pragma once

// A small file system of the test's own (tmpfs), to play a full disk or a
// read-only folder in a way that holds for root too.

#include <QString>

namespace vantrel::test {

class SmallDisk {
public:
    // Mounts a tmpfs of the given size at a new folder below the test's
    // temporary folder; isMounted() tells whether that worked.
    explicit SmallDisk(int kilobytes = 512);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return mounted_; }
    QString path() const { return path_; }
    QString failure() const { return failure_; }

    // Writes a filler file until the disk has no room left.
    void fill();
    // Removes what fill() wrote: the disk has room again.
    void makeRoom();
    // Remounts the file system read-only (no file may be open for writing).
    bool makeReadOnly();

private:
    QString path_;
    QString failure_;
    bool mounted_ = false;
};

} // namespace vantrel::test

// Mounting needs root; a test that cannot mount fails under CI and skips on
// a developer's machine, saying why.
#define VANTREL_REQUIRE_SMALL_DISK(var, kilobytes)                                                  \
    vantrel::test::SmallDisk var(kilobytes);                                                        \
    if (!var.isMounted()) {                                                                         \
        if (qgetenv("CI") == "true")                                                                \
            QFAIL(qPrintable(var.failure()));                                                       \
        QSKIP(qPrintable(var.failure()));                                                           \
    }
