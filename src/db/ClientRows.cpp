/*
 * Stores rows in blocks, each with one text buffer and an index of fields_ + 1 offsets per row.
 * append() fills the last block and settles it when full; readers reach index and text through
 * starts() and text(), wherever the block lies. setField() loads the block, rebuilds one row and
 * shifts the offsets after it. reset() must come before the first append(), as it fixes the number
 * of fields.
 */
#include "ClientRows.h"

#include "AppError.h"
#include "SpillStore.h"

namespace vantrel {

// A block's index holds entries() field starts per row.
struct ClientRows::Block : SpillableBlock {};

namespace {

// A block's text is addressed by 32-bit offsets, kNull among them.
void checkRoom(const QByteArray &text, qsizetype growth)
{
    // The new text size may itself be stored as a row's end, so it must stay below kNull.
    if (text.size() + growth >= qsizetype(~std::uint32_t(0)))
        throw AppError(AppError::OutOfMemory, QStringLiteral("Out of memory"));
}

// Where a field's text ends: at the next field that is not NULL, or at the
// row's end.
std::uint32_t fieldEnd(const std::uint32_t *row, int field, int fields)
{
    // NULL fields are skipped because they hold no offset: with entries 0, kNull, 3 and row end 7,
    // field 0 ends at 3 and field 2 at 7.
    for (int next = field + 1; next < fields; ++next) {
        if (row[next] != ~std::uint32_t(0))
            return row[next];
    }
    return row[fields];
}

} // namespace

ClientRows::ClientRows() : storage_(std::make_unique<SpillStore>()) {}

// Defined here because destroying the members needs Block and SpillStore as complete types.
ClientRows::~ClientRows() = default;

void ClientRows::reset(int fields)
{
    // The file goes with the blocks; none of its space need be given back.
    blocks_.clear();
    storage_->reset();
    count_ = 0;
    // Every index position depends on this number, so it changes only when no blocks are left.
    fields_ = fields;
}

const std::uint32_t *ClientRows::starts(const Block &block) const { return block.indexData(*storage_); }

// The entry count passed is that of a full block; append() settles no other kind.
const char *ClientRows::text(const Block &block) const { return block.textData(*storage_, kBlockRows * entries()); }

void ClientRows::append(RowView row)
{
    if (count_ % kBlockRows == 0) {
        blocks_.emplace_back();
        blocks_.back().index.reserve(kBlockRows * entries());
    }
    Block &block = blocks_.back();
    for (int f = 0; f < fields_; ++f) {
        if (row.isNull(f)) {
            block.index.push_back(kNull);
            continue;
        }
        const QByteArrayView value = row.utf8(f);
        checkRoom(block.text, value.size());
        block.index.push_back(std::uint32_t(block.text.size()));
        block.text.append(value);
    }
    block.index.push_back(std::uint32_t(block.text.size()));
    if (++count_ % kBlockRows == 0)
        block.settle(*storage_);
}

void ClientRows::throwSpillFailure() { storage_->throwFailure(); }

bool ClientRows::spilled() const { return storage_->spilled(); }

bool ClientRows::isNull(std::size_t row, int field) const
{
    const Block &block = blocks_[row / kBlockRows];
    return starts(block)[(row % kBlockRows) * entries() + size_t(field)] == kNull;
}

QByteArrayView ClientRows::utf8(std::size_t row, int field) const
{
    const Block &block = blocks_[row / kBlockRows];
    // With 3 fields a row has 4 entries, so row 2050 is row 2 of block 2 and starts at entry 8.
    const std::uint32_t *entry = starts(block) + (row % kBlockRows) * entries();
    // NULL and empty text both give an empty view; isNull() tells them apart.
    if (entry[field] == kNull)
        return {};
    const std::uint32_t end = fieldEnd(entry, field, fields_);
    return QByteArrayView(text(block) + entry[field], qsizetype(end - entry[field]));
}

void ClientRows::read(std::size_t row, RowBuffer &out) const
{
    out.clear();
    out.startRow(fields_);
    for (int f = 0; f < fields_; ++f) {
        if (isNull(row, f)) {
            out.setNull(f);
            continue;
        }
        out.begin(f);
        out.data().append(utf8(row, f));
    }
    out.finish();
}

void ClientRows::setField(std::size_t row, int field, const std::optional<QString> &value)
{
    Block &block = blocks_[row / kBlockRows];
    // The code below changes index and text directly, so both must be in memory first.
    block.load(*storage_, kBlockRows * entries());
    const std::size_t first = (row % kBlockRows) * entries();
    std::uint32_t *entry = block.index.data() + first;
    const std::uint32_t rowStart = first ? entry[-1] : 0; // the row before ends here
    const std::uint32_t rowEnd = entry[fields_];

    // The row written again with the field's new value.
    QByteArray rebuilt;
    std::vector<std::uint32_t> rebuiltStarts(entries());
    for (int f = 0; f < fields_; ++f) {
        // The edited field is NULL when value holds nothing; the others keep the state they had.
        if (f == field ? !value : entry[f] == kNull) {
            rebuiltStarts[size_t(f)] = kNull;
            continue;
        }
        rebuiltStarts[size_t(f)] = rowStart + std::uint32_t(rebuilt.size());
        if (f == field)
            rebuilt += value->toUtf8();
        else
            rebuilt += QByteArrayView(block.text.constData() + entry[f], fieldEnd(entry, f, fields_) - entry[f]);
    }
    const qsizetype delta = rebuilt.size() - qsizetype(rowEnd - rowStart);
    // Checked before the block's text and index change, so a refusal leaves the row as it was.
    checkRoom(block.text, delta);
    rebuiltStarts.back() = rowStart + std::uint32_t(rebuilt.size());
    block.text.replace(rowStart, rowEnd - rowStart, rebuilt);
    std::copy(rebuiltStarts.begin(), rebuiltStarts.end(), entry);
    // Offsets count from the block's start, so only later rows of this block move. If a row's text
    // grows from 7 to 9 bytes, their starts and ends rise by 2, while kNull entries must stay as
    // they are.
    for (std::size_t j = first + entries(); j < block.index.size(); ++j) {
        if (block.index[j] != kNull)
            block.index[j] = std::uint32_t(qsizetype(block.index[j]) + delta);
    }
    block.recount(*storage_);
}

} // namespace vantrel
