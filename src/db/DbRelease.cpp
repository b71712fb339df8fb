/*
 * Closes row sets and connections on detached threads and counts those still running under one
 * mutex, so a waiter can sleep until the count is zero.
 */
#include "DbRelease.h"

#include "DbConnection.h"
#include "DbRecordset.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantrel {

namespace {
std::mutex releaseMutex;
std::condition_variable releaseDone;
int releasesRunning = 0;
} // namespace

void releaseInBackground(std::unique_ptr<DbRecordset> rows, std::unique_ptr<DbConnection> connection)
{
    if (connection)
        connection->setWaitHook({}); // nothing may call into the window from that thread
    {
        // Counted before the thread starts, so a wait begun right after this call cannot miss it.
        std::lock_guard lock(releaseMutex);
        ++releasesRunning;
    }
    std::thread([rows = std::move(rows), connection = std::move(connection)]() mutable {
        // The row set goes first, as its Close still frees its statement on the connection's
        // thread.
        rows.reset();
        connection.reset();
        // Locked only after the slow closes, so they hold up neither new releases nor a timed
        // wait.
        std::lock_guard lock(releaseMutex);
        --releasesRunning;
        releaseDone.notify_all();
    }).detach();
}

bool waitForReleases(int limitMs)
{
    std::unique_lock lock(releaseMutex);
    const auto finished = [] { return releasesRunning == 0; };
    if (limitMs < 0) {
        releaseDone.wait(lock, finished);
        return true;
    }
    // A limit of 0 only checks the count; false means some release is still running.
    return releaseDone.wait_for(lock, std::chrono::milliseconds(limitMs), finished);
}

} // namespace vantrel
