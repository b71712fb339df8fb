#pragma once

// The rule a result's storage follows for its blocks: a block that filled
// stays in memory while the result's budget (resultMemoryBudget()) allows;
// beyond it, it goes to the result's spill file and is read from there.
// When the disk will not take a block, the block stays in memory, every
// later one too, and the failure is kept for the fetch to raise where it can
// end cleanly (after a whole row or line).

#include "AppError.h"
#include "SpillFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class SpillStore {
public:
    static constexpr std::uint64_t kInMemory = ~std::uint64_t(0);

    SpillStore() : budget_(resultMemoryBudget()) {}

    // A block of `bytes` in memory just filled. Returns where its parts now
    // lie in the file, or kInMemory when it stays in memory, counted.
    std::uint64_t settle(std::size_t bytes, std::initializer_list<SpillFile::Part> parts);

    // Blocks in memory that were counted grew, shrank, came back from the
    // file or went.
    void count(std::size_t bytes) { inMemory_ += bytes; }
    void uncount(std::size_t bytes) { inMemory_ -= bytes; }

    const char *at(std::uint64_t offset) const { return file_->at(offset); }
    // A spilled block is no longer needed.
    void release(std::uint64_t offset, std::size_t size)
    {
        if (file_)
            file_->release(offset, size);
    }

    // Raises the failure kept since the last call, if any.
    void throwFailure();
    bool hasFailure() const { return failure_.has_value(); }
    // Whether blocks went to the file.
    bool spilled() const { return file_ && file_->size() > 0; }
    std::size_t inMemory() const { return inMemory_; }

    // The result is gone: the file and the counts go with it (the blocks must
    // be gone or dropped without release()).
    void reset();

private:
    std::size_t budget_;
    std::size_t inMemory_ = 0;
    std::unique_ptr<SpillFile> file_;
    std::optional<AppError> failure_;
    bool broken_ = false;
};

// A block of a result's storage: its UTF-8 text and a 32-bit index into it
// (the grid's cell ends, the direct-edit rows' field starts), in memory or
// in the spill file as the index followed by the text. A spilled block's
// index has the entries a full block has (indexCount).
struct SpillableBlock {
    QByteArray text;
    std::vector<std::uint32_t> index;
    std::uint64_t spilledAt = SpillStore::kInMemory;
    std::uint32_t spilledTextSize = 0;
    std::size_t accounted = 0; // bytes counted against the budget

    bool spilled() const { return spilledAt != SpillStore::kInMemory; }
    qsizetype textSize() const { return spilled() ? qsizetype(spilledTextSize) : text.size(); }
    std::size_t bytes() const { return std::size_t(text.capacity()) + index.capacity() * sizeof(std::uint32_t); }

    // The index and the text wherever the block is.
    const std::uint32_t *indexData(const SpillStore &store) const
    {
        return spilled() ? reinterpret_cast<const std::uint32_t *>(store.at(spilledAt)) : index.data();
    }
    const char *textData(const SpillStore &store, std::size_t indexCount) const
    {
        return spilled() ? store.at(spilledAt) + indexCount * sizeof(std::uint32_t) : text.constData();
    }

    // The block just filled: it stays in memory while the budget allows,
    // else it goes to the file.
    void settle(SpillStore &store);
    // Brings a spilled block back into memory to be changed; the budget
    // counts it again.
    void load(SpillStore &store, std::size_t indexCount);
    // The block is no longer needed: gives back its count or its place in
    // the file.
    void drop(SpillStore &store, std::size_t indexCount);
    // A counted block changed size.
    void recount(SpillStore &store);
};

} // namespace vantrel
