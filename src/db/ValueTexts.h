#pragma once

// How every engine writes a value into its rows: text as UTF-8 (a
// malformed sequence becomes U+FFFD, as in any conversion to text), bytes as
// a prefix, upper-case hex and a suffix.

#include "RowReader.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace vantrel {

void appendHex(QByteArray &out, const void *bytes, size_t length, std::string_view prefix = "0x",
               std::string_view suffix = {});
void appendText(QByteArray &out, const char *text, size_t length);

// A row of texts and NULLs, copied in one piece into a row begun with count
// fields and checked as a whole: valueOf(i) gives field i's bytes and
// length, nullptr for NULL. False, with nothing of the row's bytes kept,
// when a value is not UTF-8: the caller then writes it value by value.
template <class ValueOf>
bool appendUtf8Row(RowBuffer &rows, int count, ValueOf valueOf)
{
    // A value that begins inside a character is malformed, though the row's
    // bytes together may read as UTF-8: when every value begins a character,
    // the row is UTF-8 exactly when each value is.
    const auto continuesACharacter = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
    qsizetype total = 0;
    for (int i = 0; i < count; ++i) {
        const auto [bytes, length] = valueOf(i);
        if (bytes && length > 0 && continuesACharacter(bytes[0]))
            return false;
        total += bytes ? qsizetype(length) : 0;
    }
    QByteArray &out = rows.data();
    const qsizetype old = out.size();
    out.resize(old + total);
    qsizetype at = old;
    for (int i = 0; i < count; ++i) {
        const auto [bytes, length] = valueOf(i);
        if (!bytes) {
            rows.setNull(i);
            continue;
        }
        rows.beginAt(i, at);
        if (length > 0)
            std::memcpy(out.data() + at, bytes, size_t(length));
        at += qsizetype(length);
    }
    if (!QByteArrayView(out.constData() + old, total).isValidUtf8()) {
        out.resize(old);
        return false;
    }
    rows.finish();
    return true;
}

} // namespace vantrel
