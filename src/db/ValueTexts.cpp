/*
 * Appends single values to a row's byte buffer, as hex digits or as UTF-8 text, growing the buffer
 * once to the final size where that is known beforehand.
 */
#include "ValueTexts.h"

#include <QString>

namespace vantrel {

void appendHex(QByteArray &out, const void *bytes, size_t length, std::string_view prefix, std::string_view suffix)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype old = out.size();
    out.resize(old + qsizetype(prefix.size() + suffix.size() + length * 2));
    char *to = out.data() + old;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!prefix.empty())
        std::memcpy(to, prefix.data(), prefix.size());
    to += prefix.size();
    const auto *from = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < length; ++i) {
        *to++ = digits[from[i] >> 4];
        *to++ = digits[from[i] & 0x0F];
    }
    if (!suffix.empty())
        std::memcpy(to, suffix.data(), suffix.size());
}

void appendText(QByteArray &out, const char *text, size_t length)
{
    const QByteArrayView given(text, qsizetype(length));
    if (!given.isValidUtf8()) {
        // The repaired text can differ in length from the input, so it is built first and then
        // appended.
        out.append(QString::fromUtf8(given).toUtf8());
        return;
    }
    // Resized and copied: a general append checks for overlap on every cell.
    const qsizetype old = out.size();
    out.resize(old + given.size());
    if (length)
        std::memcpy(out.data() + old, text, length);
}

} // namespace vantrel
