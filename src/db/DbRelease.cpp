#include "DbRelease.h"

#include "DbConnection.h"
#include "DbRecordset.h"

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
        std::lock_guard lock(releaseMutex);
        ++releasesRunning;
    }
    std::thread([rows = std::move(rows), connection = std::move(connection)]() mutable {
        rows.reset();
        connection.reset();
        std::lock_guard lock(releaseMutex);
        --releasesRunning;
        releaseDone.notify_all();
    }).detach();
}

void waitForReleases()
{
    std::unique_lock lock(releaseMutex);
    releaseDone.wait(lock, [] { return releasesRunning == 0; });
}

} // namespace vantrel
