#include "ExportRowWriter.h"

#include "DelimitedRows.h"
#include "ResultGrid.h"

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

int chunkEnd(int from, int rows)
{
    return std::min(rows, (from / kChunkRows + 1) * kChunkRows);
}

struct Chunk {
    long index = 0; // place in the file's order
    int first = 0;
    int end = 0;
};

// What the two threads share. Every change of state bumps `events` so a
// waiting thread looks again.
class ChunkOrder {
public:
    template <typename Condition>
    void waitFor(Condition condition)
    {
        for (;;) {
            const long seen = events_.load(std::memory_order_acquire);
            if (condition())
                return;
            events_.wait(seen, std::memory_order_acquire);
        }
    }

    void changed()
    {
        events_.fetch_add(1, std::memory_order_release);
        events_.notify_all();
    }

    // Writes a chunk's text when every chunk before it is written; nothing
    // once a write failed or the work stops.
    void writeInTurn(QFile &file, long index, QByteArrayView text)
    {
        waitFor([&] { return written.load() == index || failed.load() || stopping.load(); });
        if (written.load() != index || failed.load())
            return;
        if (file.write(text.data(), text.size()) != text.size())
            failed.store(true);
        written.store(index + 1);
        changed();
    }

    std::atomic<long> written{0}; // chunks written, in order
    std::atomic<bool> failed{false};
    std::atomic<bool> stopping{false}; // the caller's side has ended, also by an exception

private:
    std::atomic<long> events_{0};
};

// The second thread: takes one chunk at a time, puts its text together,
// and writes it in its turn.
class Helper {
public:
    Helper(QFile &file, const ResultGrid &grid, QByteArrayView separator, ChunkOrder &order)
        : file_(file), grid_(grid), separator_(separator), order_(order), thread_([this] { run(); })
    {
    }

    ~Helper()
    {
        order_.stopping.store(true);
        order_.changed();
        thread_.join();
    }

    void take(const Chunk &chunk)
    {
        chunk_ = chunk;
        handed_.store(chunk.index);
        order_.changed();
    }

    // Until the helper no longer reads the grid for the chunk handed last.
    void waitUntilRead()
    {
        const long index = handed_.load();
        order_.waitFor([&] { return read_.load() >= index; });
    }

private:
    void run()
    {
        long taken = -1;
        for (;;) {
            order_.waitFor([&] { return handed_.load() != taken || order_.stopping.load(); });
            if (order_.stopping.load())
                return;
            const Chunk chunk = chunk_;
            taken = chunk.index;
            text_.clear();
            try {
                appendDelimitedRows(text_, grid_, chunk.first, chunk.end, separator_);
            } catch (...) {
                order_.failed.store(true);
            }
            read_.store(chunk.index);
            order_.changed();
            order_.writeInTurn(file_, chunk.index, text_.bytes());
        }
    }

    QFile &file_;
    const ResultGrid &grid_;
    QByteArrayView separator_;
    ChunkOrder &order_;
    Chunk chunk_;                   // written before handed_ is raised
    std::atomic<long> handed_{-1};  // index of the chunk handed last
    std::atomic<long> read_{-1};    // index of the chunk last put together
    RowText text_;
    std::thread thread_; // last: starts once the members above exist
};

} // namespace

void writeDelimitedRows(QFile &file, const ResultGrid &grid, int first, QByteArrayView separator,
                        const std::function<void()> &yield, const std::function<void()> &failed)
{
    ChunkOrder order;
    {
        std::unique_ptr<Helper> helper; // started for a grid of more than one chunk
        RowText text;
        long index = 0;
        // Rows are counted again after every yield: the grid may have changed.
        while (first < grid.rows() && !order.failed.load()) {
            const Chunk mine{index++, first, chunkEnd(first, grid.rows())};
            Chunk helpers{index, mine.end, mine.end};
            if (helpers.first < grid.rows()) {
                helpers.end = chunkEnd(helpers.first, grid.rows());
                ++index;
                if (!helper)
                    helper = std::make_unique<Helper>(file, grid, separator, order);
                helper->take(helpers);
            }
            text.clear();
            appendDelimitedRows(text, grid, mine.first, mine.end, separator);
            order.writeInTurn(file, mine.index, text.bytes());
            if (helpers.end > helpers.first)
                helper->waitUntilRead();
            first = helpers.end;
            if (yield)
                yield();
        }
        order.waitFor([&] { return order.written.load() == index || order.failed.load(); });
    }
    if (order.failed.load())
        failed();
}

} // namespace vantrel
