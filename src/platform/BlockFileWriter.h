#pragma once

// Writes text to a file through a large block, for outputs of millions of
// small pieces (the cells of a result or of the grid): the pieces are copied
// into the block and the file sees a few large writes.
//
// The delimited outputs lose the spaces at the two ends of the whole text.
// Each of their lines ends with CR LF, so only the start can hold spaces to
// drop: putTrimmingStart() drops them until something else comes.

#include <QByteArrayView>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace vantrel {

class BlockFileWriter {
public:
    // failed is called when the file takes fewer bytes than given; it is
    // expected to raise.
    BlockFileWriter(QFile &file, std::function<void()> failed);
    ~BlockFileWriter();
    BlockFileWriter(const BlockFileWriter &) = delete;
    BlockFileWriter &operator=(const BlockFileWriter &) = delete;

    // Leading spaces of the whole text are dropped.
    void putTrimmingStart(QByteArrayView piece);

    void put(QByteArrayView piece)
    {
        if (kBlock - used_ < piece.size()) {
            putLarge(piece);
            return;
        }
        copyShort(block_.get() + used_, piece.data(), piece.size());
        used_ += piece.size();
    }

    // Hands what the block holds to the file.
    void flush();

private:
    static constexpr qsizetype kBlock = 1 << 20;

    void putLarge(QByteArrayView piece);

    // Most pieces are a few bytes: fixed-size moves beat a call to memcpy
    // per piece. Never reads or writes outside the two ranges.
    static void copyShort(char *to, const char *from, qsizetype size)
    {
        if (size > 16) {
            std::memcpy(to, from, size_t(size));
        } else if (size >= 8) {
            copyHeadAndTail<std::uint64_t>(to, from, size);
        } else if (size >= 4) {
            copyHeadAndTail<std::uint32_t>(to, from, size);
        } else if (size > 0) {
            to[0] = from[0];
            to[size / 2] = from[size / 2];
            to[size - 1] = from[size - 1];
        }
    }

    // size bytes, size between one and two words: the first word and the
    // last word, which overlap where size is less than two words.
    template <typename Word>
    static void copyHeadAndTail(char *to, const char *from, qsizetype size)
    {
        Word head, tail;
        std::memcpy(&head, from, sizeof(Word));
        std::memcpy(&tail, from + size - qsizetype(sizeof(Word)), sizeof(Word));
        std::memcpy(to, &head, sizeof(Word));
        std::memcpy(to + size - qsizetype(sizeof(Word)), &tail, sizeof(Word));
    }

    QFile &file_;
    std::function<void()> failed_;
    std::unique_ptr<char[]> block_;
    qsizetype used_ = 0;
    bool started_ = false;
};

} // namespace vantrel
