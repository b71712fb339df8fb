/*
 * Turns text into file bytes and back. Decoding looks for a byte-order mark with textBom, cuts it
 * off by bomSize, and otherwise lets Utf8Validator choose between UTF-8 and the single-byte table.
 * The validator must come before Windows-1252, because that decoder gives a character for every
 * byte and so cannot report a mismatch.
 */
#include "TextFileEncoding.h"

#include <QStringDecoder>

namespace vantrel {

namespace {

// Windows-1252 at 0x80..0x9F; the bytes it leaves undefined keep their
// control code points, as the system's own conversion does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const QByteArray kBom("\xEF\xBB\xBF", 3);

} // namespace

QByteArray encodeTextFile(const QString &text) { return text.toUtf8(); }

TextBom textBom(const QByteArray &start)
{
    if (start.startsWith(kBom))
        return TextBom::Utf8;
    if (start.startsWith("\xFF\xFE"))
        return TextBom::Utf16LE;
    if (start.startsWith("\xFE\xFF"))
        return TextBom::Utf16BE;
    return TextBom::None;
}

qsizetype bomSize(TextBom bom)
{
    switch (bom) {
    case TextBom::Utf8:
        return 3;
    case TextBom::Utf16LE:
    case TextBom::Utf16BE:
        return 2;
    case TextBom::None:
        break;
    }
    return 0;
}

void Utf8Validator::feed(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (!valid_)
            return;
        const auto b = static_cast<unsigned char>(c);
        if (pending_ > 0) {
            if ((b & 0xC0) != 0x80) {
                valid_ = false;
                return;
            }
            // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and
            // ends as 0x20AC.
            code_ = (code_ << 6) | (b & 0x3F);
            if (--pending_ == 0) {
                // Checked only once the sequence is complete. C0 80 gives 0, below the minimum
                // 0x80 of a two-byte form, and ED A0 80 gives the surrogate 0xD800; both are
                // refused.
                if (code_ < unsigned(minimum_) || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF))
                    valid_ = false;
            }
            continue;
        }
        if (b < 0x80)
            continue;
        if ((b & 0xE0) == 0xC0) {
            pending_ = 1, minimum_ = 0x80, code_ = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            pending_ = 2, minimum_ = 0x800, code_ = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            pending_ = 3, minimum_ = 0x10000, code_ = b & 0x07;
        } else {
            // A continuation byte with no sequence open (0x80 to 0xBF), or 0xF8 and above, cannot
            // start a character.
            valid_ = false;
        }
    }
}

bool isValidUtf8(const QByteArray &bytes)
{
    Utf8Validator validator;
    validator.feed(bytes);
    return validator.valid();
}

QString decodeWindows1252(const QByteArray &bytes)
{
    // One byte becomes exactly one UTF-16 unit, so the buffer gets its final size here and the
    // loop fills all of it.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(kHighControls[b - 0x80]) : QChar(char16_t(b));
    }
    return text;
}

QString decodeTextFile(const QByteArray &bytes)
{
    const TextBom bom = textBom(bytes);
    const QByteArrayView text = QByteArrayView(bytes).sliced(bomSize(bom));
    if (bom == TextBom::Utf8)
        return QString::fromUtf8(text);
    if (bom == TextBom::Utf16LE || bom == TextBom::Utf16BE) {
        QStringDecoder decoder(bom == TextBom::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder(text);
    }
    // An empty file counts as valid UTF-8 and gives an empty string.
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return decodeWindows1252(bytes);
}

}  // namespace vantrel
