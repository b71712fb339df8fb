#include "ExportRowWriter.h"

#include "DelimitedRows.h"
#include "FileError.h"
#include "ResultGrid.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace vantrel {

namespace {

// Four storage blocks: for rows of some dozens of bytes a chunk's text stays
// in the core's own cache until it is written; larger chunks were measured
// slower, smaller ones lose more time handing over.
constexpr int kChunkRows = 4 * ResultGrid::kBlockRows;

// What the two threads share. Chunk k holds rows k * kChunkRows to the next
// multiple (from `first` for the first one), as many as the grid has. Each
// thread takes the next chunk not taken yet, below `limit`, so the faster
// thread does more of them; the texts reach the file in chunk order. Every
// change of state bumps `events_` so a waiting thread looks again.
class ChunkOrder {
public:
    ChunkOrder(const ResultGrid &grid, int first, QByteArrayView separator)
        : grid_(grid), first_(first), separator_(separator)
    {
    }

    template <typename Condition>
    void waitFor(Condition condition)
    {
        for (;;) {
            const long seen = events_.load();
            if (condition())
                return;
            events_.wait(seen);
        }
    }

    void changed()
    {
        events_.fetch_add(1);
        events_.notify_all();
    }

    // Lets chunks be taken up to the grid's current end; the caller's
    // thread only, while the helper does not read the grid.
    void openUpToTheGridsEnd()
    {
        const int rows = grid_.rows();
        rows_.store(rows);
        limit_.store(rows > first_ ? long((rows - 1) / kChunkRows + 1) : 0);
        changed();
    }

    // No chunks are taken from here on until openUpToTheGridsEnd().
    void close()
    {
        limit_.store(next_.load());
        changed();
    }

    bool canTake() const { return next_.load() < limit_.load(); }
    long left() const { return limit_.load() - next_.load(); }
    long taken() const { return next_.load(); }

    // The next chunk's index, or -1 when none may be taken.
    long take()
    {
        long chunk = next_.load();
        while (chunk < limit_.load())
            if (next_.compare_exchange_weak(chunk, chunk + 1))
                return chunk;
        return -1;
    }

    void putTogether(RowText &text, long chunk) const
    {
        const int from = std::max(first_, int(chunk * kChunkRows));
        const int to = std::min(rows_.load(), int((chunk + 1) * kChunkRows));
        text.clear();
        appendDelimitedRows(text, grid_, from, to, separator_);
    }

    // Writes a chunk's text when every chunk before it is written; nothing
    // once a write failed or the work stops.
    void writeInTurn(QFile &file, long chunk, QByteArrayView text)
    {
        waitFor([&] { return written.load() == chunk || failed.load() || stopping.load(); });
        if (written.load() != chunk || failed.load())
            return;
        if (!writeFully(file, text))
            failed.store(true);
        written.store(chunk + 1);
        changed();
    }

    std::atomic<long> written{0}; // chunks written, in order
    std::atomic<bool> failed{false};
    std::atomic<bool> stopping{false}; // the caller's side has ended, also by an exception

private:
    const ResultGrid &grid_;
    const int first_;
    const QByteArrayView separator_;
    std::atomic<int> rows_{0};
    std::atomic<long> next_{0};
    std::atomic<long> limit_{0};
    std::atomic<long> events_{0};
};

// The second thread: takes chunks while there are any, puts their text
// together and writes it in its turn.
class Helper {
public:
    Helper(QFile &file, ChunkOrder &order) : file_(file), order_(order), thread_([this] { run(); }) {}

    ~Helper()
    {
        order_.stopping.store(true);
        order_.changed();
        thread_.join();
    }

    // Until the helper no longer reads the grid (after ChunkOrder::close()).
    void waitUntilNotReading()
    {
        order_.waitFor([&] { return !reading_.load(); });
    }

private:
    void run()
    {
        while (!order_.stopping.load()) {
            // Marked before taking: a close() that comes first makes the
            // take fail; one that comes after waits for the chunk.
            reading_.store(true);
            const long chunk = order_.take();
            if (chunk < 0) {
                reading_.store(false);
                order_.changed();
                order_.waitFor([&] { return order_.canTake() || order_.stopping.load(); });
                continue;
            }
            try {
                order_.putTogether(text_, chunk);
            } catch (...) {
                order_.failed.store(true);
            }
            reading_.store(false);
            order_.changed();
            order_.writeInTurn(file_, chunk, text_.bytes());
        }
    }

    QFile &file_;
    ChunkOrder &order_;
    std::atomic<bool> reading_{false};
    RowText text_;
    std::thread thread_; // last: starts once the members above exist
};

} // namespace

Task<> writeDelimitedRows(QFile &file, const ResultGrid &grid, int first, QByteArray separator,
                          std::function<Task<>()> yield, std::function<void()> failed, int yieldEveryMs)
{
    ChunkOrder order(grid, first, separator);
    {
        order.openUpToTheGridsEnd();
        // Destroyed first, also when the task ends where it yields: the
        // helper thread stops before the rest goes.
        std::unique_ptr<Helper> helper; // for a grid of more than one chunk
        RowText text;
        QElapsedTimer sinceYield;
        sinceYield.start();
        while (!order.failed.load()) {
            const long chunk = order.take();
            if (chunk < 0)
                break;
            // The helper starts once this thread holds a chunk of its own, so
            // this thread always gets to its yield, however fast the helper is.
            if (!helper && order.left() > 0)
                helper = std::make_unique<Helper>(file, order);
            order.putTogether(text, chunk);
            order.writeInTurn(file, chunk, text.bytes());
            if (sinceYield.elapsed() >= yieldEveryMs) {
                // The grid may change during the yield: the helper stops
                // reading it first, and the rows are counted again after.
                order.close();
                if (helper)
                    helper->waitUntilNotReading();
                if (yield)
                    co_await yield();
                order.openUpToTheGridsEnd();
                sinceYield.start();
            }
        }
        order.waitFor([&] { return order.written.load() == order.taken() || order.failed.load(); });
    }
    if (order.failed.load())
        failed();
}

} // namespace vantrel
