#pragma once

// Where every line of a long text starts, in four bytes a line: the low 32
// bits of each byte offset, kept in chunks of a fixed size (so the index
// grows without ever being moved or doubled), and for every 4 GB of text
// the first line that starts beyond it. Twenty million lines take 80 MB.

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {

class LineStarts {
public:
    LineStarts() { clear(); }

    // Back to one line, starting at 0.
    void clear()
    {
        chunks_.clear();
        chunks_.shrink_to_fit();
        firstLineOfHigh_.clear();
        count_ = 0;
        push_back(0);
    }

    // Starts must come in ascending order.
    void push_back(qsizetype start)
    {
        if ((count_ & kChunkMask) == 0)
            chunks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kChunkLines));
        const auto high = std::size_t(std::uint64_t(start) >> 32);
        while (firstLineOfHigh_.size() <= high)
            firstLineOfHigh_.push_back(count_);
        chunks_.back()[count_ & kChunkMask] = std::uint32_t(start);
        ++count_;
    }

    qsizetype operator[](qsizetype line) const
    {
        const qsizetype low = chunks_[std::size_t(line >> kChunkShift)][line & kChunkMask];
        if (firstLineOfHigh_.size() == 1)
            return low;
        // The last 4 GB whose first line is at or before this one.
        const auto after = std::upper_bound(firstLineOfHigh_.begin(), firstLineOfHigh_.end(), line);
        return (qsizetype(after - firstLineOfHigh_.begin() - 1) << 32) | low;
    }

    qsizetype size() const { return count_; }
    qsizetype back() const { return (*this)[count_ - 1]; }

    // Bytes held.
    std::size_t bytes() const
    {
        return chunks_.size() * kChunkLines * sizeof(std::uint32_t) +
               chunks_.capacity() * sizeof(chunks_[0]) + firstLineOfHigh_.capacity() * sizeof(qsizetype);
    }

private:
    static constexpr int kChunkShift = 14; // 64 KB a chunk
    static constexpr qsizetype kChunkLines = qsizetype(1) << kChunkShift;
    static constexpr qsizetype kChunkMask = kChunkLines - 1;

    std::vector<std::unique_ptr<std::uint32_t[]>> chunks_;
    std::vector<qsizetype> firstLineOfHigh_;
    qsizetype count_ = 0;
};

} // namespace vantrel
