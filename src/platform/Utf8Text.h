#pragma once

// Appending UTF-8 text to UTF-16 without a temporary string per value: the
// results, the grid and the files keep UTF-8, the windows show UTF-16.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace vantrel {

inline void appendUtf8(QString &out, QByteArrayView utf8)
{
    const qsizetype old = out.size();
    // Never more UTF-16 units than UTF-8 bytes; plain ASCII is copied as is.
    out.resize(old + utf8.size());
    QChar *to = out.data() + old;
    qsizetype i = 0;
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) {
        to[i] = QLatin1Char(utf8[i]);
        ++i;
    }
    if (i == utf8.size())
        return;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QChar *end = decoder.appendToBuffer(to + i, utf8.sliced(i));
    out.resize(qsizetype(end - out.constData()));
}

} // namespace vantrel
