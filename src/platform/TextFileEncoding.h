#pragma once

// How the program's text files (scripts, exports, imports) are written and
// read: written as UTF-8 without a byte-order mark; read by their
// byte-order mark when they start with one (UTF-8, or UTF-16 in either byte
// order, as editors save "Unicode text"), else as UTF-8, and, when the
// bytes are not valid UTF-8, as Windows-1252, so a file from an older 8-bit
// system keeps its accented letters.

#include <QByteArray>
#include <QString>

namespace vantrel {

QByteArray encodeTextFile(const QString &text);

// The encoding a file's byte-order mark names; None without one.
enum class TextBom { None, Utf8, Utf16LE, Utf16BE };
TextBom textBom(const QByteArray &start);
// The mark's length in bytes.
qsizetype bomSize(TextBom bom);

// The whole content of a file.
QString decodeTextFile(const QByteArray &bytes);

// True when bytes (a whole file, or a piece that ends on a character
// boundary) are valid UTF-8.
bool isValidUtf8(const QByteArray &bytes);

// Bytes of a file that is not valid UTF-8, one byte per character
// (Windows-1252).
QString decodeWindows1252(const QByteArray &bytes);

// Checks a file piece by piece, as it is read once from the start, and
// tells at the end which encoding its text is in.
class Utf8Validator {
public:
    void feed(const QByteArray &bytes);
    // Valid so far and not cut inside a character.
    bool valid() const { return valid_ && pending_ == 0; }

private:
    bool valid_ = true;
    int pending_ = 0;   // continuation bytes still expected
    int minimum_ = 0;   // smallest code point the current sequence may give
    unsigned code_ = 0;
};

}  // namespace vantrel
