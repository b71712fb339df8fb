#pragma once

// Every row of a client-side row set (the direct-edit grid's), kept the way
// the result grid keeps its cells: in blocks of kBlockRows rows, each one
// buffer of the rows' UTF-8 text plus a 32-bit start per field, so a row
// costs little more than its text. Full blocks beyond the result's memory
// budget go to its spill file (see SpillStore) and are read from there; an
// edit brings its block back into memory.

#include "RowReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class SpillStore;

class ClientRows {
public:
    static constexpr int kBlockRows = 1024;

    ClientRows();
    ~ClientRows();
    ClientRows(const ClientRows &) = delete;
    ClientRows &operator=(const ClientRows &) = delete;

    // Drops every row; the next rows have the given number of fields.
    void reset(int fields);
    // Adds a row of the fields reset() gave.
    void append(RowView row);
    // When the disk would not take a block since the last call, raises why
    // (the rows stay, in memory).
    void throwSpillFailure();

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool isNull(std::size_t row, int field) const;
    // Valid until the rows next change.
    QByteArrayView utf8(std::size_t row, int field) const;
    // Copies a row into out.
    void read(std::size_t row, RowBuffer &out) const;
    // One field of a row takes a new value, or NULL.
    void setField(std::size_t row, int field, const std::optional<QString> &value);

    // Whether blocks went to the file.
    bool spilled() const;

private:
    struct Block;
    // The start of each field of a row, then the row's end; a NULL field's
    // start is kNull.
    static constexpr std::uint32_t kNull = ~std::uint32_t(0);

    const std::uint32_t *starts(const Block &block) const;
    const char *text(const Block &block) const;
    std::size_t entries() const { return std::size_t(fields_) + 1; }

    std::unique_ptr<SpillStore> storage_;
    std::vector<Block> blocks_;
    std::size_t count_ = 0;
    int fields_ = 0;
};

} // namespace vantrel
