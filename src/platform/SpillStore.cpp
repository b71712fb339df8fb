/*
 * Keeps filled blocks in memory until a byte budget is reached, then appends further ones to a
 * single file. A block settles once full, can be loaded back to be changed, and is dropped at the
 * end. Its accounted bytes must match its share of the store's count.
 */
#include "SpillStore.h"

namespace vantrel {

std::uint64_t SpillStore::settle(std::size_t bytes, std::initializer_list<SpillFile::Part> parts)
{
    // With a budget of 100 and 90 held, a block of 10 stays and one of 11 spills.
    if (inMemory_ + bytes > budget_ && !broken_) {
        try {
            if (!file_)
                file_ = std::make_unique<SpillFile>();
            return file_->append(parts);
        } catch (const AppError &error) {
            failure_ = error;
            // No later block tries the file again until reset(), even after throwFailure() has
            // cleared the failure.
            broken_ = true;
        }
    }
    inMemory_ += bytes;
    return kInMemory;
}

void SpillStore::throwFailure()
{
    if (!failure_)
        return;
    const AppError failure = *failure_;
    failure_.reset();
    throw failure;
}

void SpillStore::reset()
{
    file_.reset();
    inMemory_ = 0;
    failure_.reset();
    broken_ = false;
}

void SpillableBlock::settle(SpillStore &store)
{
    // Spare room beyond an eighth is given back; a block that goes to the
    // file gives it all back anyway.
    if (text.capacity() - text.size() > text.size() / 8)
        text.squeeze();
    const std::size_t held = bytes();
    // The index goes first because append() aligns only the first part, to 8 bytes.
    spilledAt = store.settle(held, {{index.data(), index.size() * sizeof(std::uint32_t)},
                                    {text.constData(), std::size_t(text.size())}});
    if (!spilled()) {
        accounted = held;
        return;
    }
    spilledTextSize = std::uint32_t(text.size());
    text = QByteArray();
    std::vector<std::uint32_t>().swap(index);
}

void SpillableBlock::load(SpillStore &store, std::size_t indexCount)
{
    if (!spilled())
        return;
    const std::uint32_t *from = indexData(store);
    std::vector<std::uint32_t> loadedIndex(from, from + indexCount);
    QByteArray loadedText(textData(store, indexCount), qsizetype(spilledTextSize));
    // Both copies must exist by now: drop() gives up the file range and clears spilledAt.
    drop(store, indexCount);
    index = std::move(loadedIndex);
    text = std::move(loadedText);
    accounted = bytes();
    store.count(accounted);
}

void SpillableBlock::drop(SpillStore &store, std::size_t indexCount)
{
    store.uncount(accounted);
    accounted = 0;
    if (spilled())
        store.release(spilledAt, indexCount * sizeof(std::uint32_t) + spilledTextSize);
    spilledAt = SpillStore::kInMemory;
}

void SpillableBlock::recount(SpillStore &store)
{
    // Zero means spilled or not yet settled, so there is no count to correct.
    if (!accounted)
        return;
    store.uncount(accounted);
    accounted = bytes();
    store.count(accounted);
}

} // namespace vantrel
