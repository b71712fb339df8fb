#include "JetFileWriter.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

// The file is a run of 4 KiB pages. This writer lays them out as:
//   0  the database definition page (header, partly RC4-encoded)
//   1  a data page whose rows are the usage maps of every table
//   2  the definition of the system catalog MSysObjects, then its data pages
//   then for each table: its definition page, then its data pages.
// Each table has two usage maps (the pages it owns, the pages with free
// space), both of the kind that holds its bitmap in the row.

namespace vantrel::test {

namespace {

constexpr int kPage = JetFileWriter::kPageSize;
constexpr int kDataPageHeader = 14;  // type, 1, free space, table page, 4 unknown bytes, row count
constexpr int kRowCountOffset = 12;
constexpr int kUsageMapPage = 1;
constexpr int kCatalogPage = 2;
constexpr int kUsageMapBytes = 64;   // bitmap bytes of a usage map: pages 0 to 511
constexpr int kMemoHeader = 12;

enum ColumnCode : quint8 {
    kBool = 0x01, kInt = 0x03, kLong = 0x04, kMoney = 0x05, kDouble = 0x07, kDateTime = 0x08,
    kText = 0x0A, kOle = 0x0B, kMemo = 0x0C
};
enum ColumnFlag : quint8 { kFixed = 0x01, kNullable = 0x02 };

void put8(QByteArray &b, int at, quint8 v) { b[at] = char(v); }
void put16(QByteArray &b, int at, quint16 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
void put32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}
void put64(QByteArray &b, int at, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}
void putDouble(QByteArray &b, int at, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    put64(b, at, bits);
}
void append16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}

QByteArray ucs2(const QString &s)
{
    QByteArray out;
    for (QChar c : s)
        append16(out, c.unicode());
    return out;
}

// Jet 4 text: UCS-2, or its compressed form when that is shorter. The
// compressed form starts with FF FE and keeps one byte for each character
// below U+0100; a zero byte switches between one and two bytes a character,
// so a character whose low byte is zero rules the compressed form out.
QByteArray jetText(const QString &s)
{
    const QByteArray plain = ucs2(s);
    for (QChar c : s)
        if ((c.unicode() & 0xff) == 0)
            return plain;
    QByteArray packed("\xff\xfe", 2);
    bool narrow = true;
    for (QChar c : s) {
        const bool fits = c.unicode() < 0x100;
        if (fits != narrow) {
            packed.append('\0');
            narrow = fits;
        }
        packed.append(char(c.unicode() & 0xff));
        if (!fits)
            packed.append(char(c.unicode() >> 8));
    }
    return packed.size() < plain.size() ? packed : plain;
}

// Currency is a count of ten-thousandths in 64 bits.
qint64 currencyUnits(const QVariant &v)
{
    if (v.typeId() != QMetaType::QString)
        return std::llround(v.toDouble() * 10000.0);
    QString text = v.toString().trimmed();
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    const QStringList parts = text.split(QLatin1Char('.'));
    bool ok = parts.size() <= 2;
    const qint64 whole = ok ? parts[0].toLongLong(&ok) : 0;
    QString fraction = parts.size() == 2 ? parts[1] : QString();
    if (!ok || fraction.size() > 4)
        throw std::invalid_argument("a currency amount with more than four decimals: " + v.toString().toStdString());
    fraction = fraction.leftJustified(4, QLatin1Char('0'));
    const qint64 units = whole * 10000 + (fraction.isEmpty() ? 0 : fraction.toLongLong(&ok));
    return negative ? -units : units;
}

// Date/Time is a double: days since 30 December 1899, the time of day as
// the fraction of a day.
double jetDate(const QVariant &v)
{
    const QDateTime when = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
    const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(when.date());
    if (days < 0)
        throw std::invalid_argument("dates before 1900 are not written");
    return double(days) + when.time().msecsSinceStartOfDay() / 86400000.0;
}

bool isFixed(JetFileWriter::Type t)
{
    return t != JetFileWriter::Type::Text && t != JetFileWriter::Type::Memo;
}

int fixedSize(JetFileWriter::Type t)
{
    switch (t) {
    case JetFileWriter::Type::YesNo: return 0; // the value lives in the null mask
    case JetFileWriter::Type::Integer: return 2;
    case JetFileWriter::Type::LongInteger: return 4;
    default: return 8;
    }
}

// The catalog's columns, as the driver looks them up by name; LvProp is an
// OLE column, which this writer only ever leaves empty.
struct CatalogColumn {
    const char *name;
    quint8 code;
    int size; // bytes of a fixed column, characters of a text column
};
constexpr std::array<CatalogColumn, 6> kCatalogColumns{{
    {"Id", kLong, 4},
    {"ParentId", kLong, 4},
    {"Name", kText, 128},
    {"Type", kInt, 2},
    {"Flags", kLong, 4},
    {"LvProp", kOle, 0},
}};

// A column as it is written into a table definition.
struct Layout {
    QString name;
    quint8 code = 0;
    bool fixed = false;
    int fixedOffset = 0;
    int varIndex = 0;
    int length = 0; // bytes the definition announces
};

struct Encoded {
    QList<Layout> columns;
    int fixedBytes = 0;
    int varCount = 0;
};

Encoded layoutOf(const QList<Layout> &columns)
{
    Encoded e;
    e.columns = columns;
    for (Layout &c : e.columns) {
        if (c.fixed) {
            c.fixedOffset = e.fixedBytes;
            e.fixedBytes += c.code == kBool ? 0 : c.length;
        } else {
            c.varIndex = e.varCount++;
        }
    }
    return e;
}

// One field's bytes in a row; nullopt for a Null.
struct Field {
    bool present = false; // not null (for Yes/No: true)
    QByteArray bytes;
};

// A row: the column count, the fixed columns at their offsets, the variable
// columns one after the other, then from the back: the null mask, the
// number of variable columns, their offsets in reverse order and, in front
// of those, where the variable data ends.
QByteArray packRow(const Encoded &e, const QList<Field> &fields)
{
    const int columns = int(e.columns.size());
    QByteArray row(2 + e.fixedBytes, '\0');
    put16(row, 0, quint16(columns));
    QList<int> starts;
    for (int i = 0; i < columns; ++i) {
        const Layout &c = e.columns[i];
        if (c.fixed) {
            if (!fields[i].bytes.isEmpty())
                std::memcpy(row.data() + 2 + c.fixedOffset, fields[i].bytes.constData(), size_t(fields[i].bytes.size()));
        }
    }
    for (int i = 0; i < columns; ++i) {
        if (e.columns[i].fixed)
            continue;
        starts << int(row.size());
        row.append(fields[i].bytes);
    }
    if (e.varCount > 0) {
        append16(row, quint16(row.size())); // end of the variable data
        for (int i = int(starts.size()) - 1; i >= 0; --i)
            append16(row, quint16(starts[i]));
        append16(row, quint16(e.varCount));
    }
    QByteArray mask((columns + 7) / 8, '\0');
    for (int i = 0; i < columns; ++i)
        if (fields[i].present)
            mask[i / 8] = char(mask[i / 8] | (1 << (i % 8)));
    row.append(mask);
    return row;
}

Field fieldFor(const JetFileWriter::Column &column, const QVariant &value)
{
    using Type = JetFileWriter::Type;
    Field f;
    if (column.type == Type::YesNo) {
        f.present = value.toBool();
        return f;
    }
    if (value.isNull()) {
        if (isFixed(column.type))
            f.bytes = QByteArray(fixedSize(column.type), '\0');
        return f;
    }
    f.present = true;
    switch (column.type) {
    case Type::Integer: {
        const int v = value.toInt();
        if (v < -32768 || v > 32767)
            throw std::invalid_argument("an Integer out of range");
        f.bytes = QByteArray(2, '\0');
        put16(f.bytes, 0, quint16(qint16(v)));
        break;
    }
    case Type::LongInteger:
        f.bytes = QByteArray(4, '\0');
        put32(f.bytes, 0, quint32(qint32(value.toInt())));
        break;
    case Type::Currency:
        f.bytes = QByteArray(8, '\0');
        put64(f.bytes, 0, quint64(currencyUnits(value)));
        break;
    case Type::Double:
        f.bytes = QByteArray(8, '\0');
        putDouble(f.bytes, 0, value.toDouble());
        break;
    case Type::DateTime:
        f.bytes = QByteArray(8, '\0');
        putDouble(f.bytes, 0, jetDate(value));
        break;
    case Type::Text:
        if (value.toString().size() > column.length)
            throw std::invalid_argument("a text longer than its column: " + column.name.toStdString());
        f.bytes = jetText(value.toString());
        break;
    case Type::Memo: {
        const QByteArray text = jetText(value.toString());
        // An inline memo: its length with the flag for "in this row", then
        // two words for where it would be kept otherwise.
        f.bytes = QByteArray(kMemoHeader, '\0');
        put32(f.bytes, 0, quint32(text.size()) | 0x80000000u);
        f.bytes.append(text);
        break;
    }
    case Type::YesNo:
        break;
    }
    return f;
}

quint8 codeOf(JetFileWriter::Type t)
{
    using Type = JetFileWriter::Type;
    switch (t) {
    case Type::YesNo: return kBool;
    case Type::Integer: return kInt;
    case Type::LongInteger: return kLong;
    case Type::Currency: return kMoney;
    case Type::Double: return kDouble;
    case Type::DateTime: return kDateTime;
    case Type::Text: return kText;
    case Type::Memo: return kMemo;
    }
    return kText;
}

// Rows spread over data pages, as many to a page as fit.
QList<QList<QByteArray>> paginate(const QList<QByteArray> &rows)
{
    QList<QList<QByteArray>> pages(1);
    int free = kPage - kDataPageHeader;
    for (const QByteArray &row : rows) {
        const int needs = int(row.size()) + 2;
        if (needs > kPage - kDataPageHeader)
            throw std::invalid_argument("a row larger than a page");
        if (needs > free) {
            pages.append(QList<QByteArray>());
            free = kPage - kDataPageHeader;
        }
        pages.last().append(row);
        free -= needs;
    }
    return pages;
}

// A data page of the table whose definition is on page owner: the row
// offsets grow from the header down, the rows from the end of the page up.
QByteArray dataPage(quint32 owner, const QList<QByteArray> &rows)
{
    QByteArray page(kPage, '\0');
    put8(page, 0, 0x01);
    put8(page, 1, 0x01);
    put32(page, 4, owner);
    put16(page, kRowCountOffset, quint16(rows.size()));
    int end = kPage;
    for (int i = 0; i < rows.size(); ++i) {
        const int start = end - int(rows[i].size());
        std::memcpy(page.data() + start, rows[i].constData(), size_t(rows[i].size()));
        put16(page, kRowCountOffset + 2 + 2 * i, quint16(start));
        end = start;
    }
    put16(page, 2, quint16(end - (kRowCountOffset + 2 + 2 * int(rows.size()))));
    return page;
}

// A table definition page: the header, one 25-byte entry a column, the
// names, and the (empty) list of indexes.
QByteArray definitionPage(const Encoded &e, bool system, int rowCount, quint32 usedMap, quint32 freeMap)
{
    QByteArray page(kPage, '\0');
    put8(page, 0, 0x02);
    put8(page, 1, 0x01);
    put32(page, 16, quint32(rowCount));
    put8(page, 40, system ? 0x53 : 0x4E);
    const int columns = int(e.columns.size());
    put16(page, 41, quint16(columns)); // the most columns a row has
    put16(page, 43, quint16(e.varCount));
    put16(page, 45, quint16(columns));
    put32(page, 47, 0); // logical indexes
    put32(page, 51, 0); // index entries
    put32(page, 55, usedMap);
    put32(page, 59, freeMap);
    int at = 63;
    for (int i = 0; i < columns; ++i) {
        const Layout &c = e.columns[i];
        put8(page, at, c.code);
        put16(page, at + 5, quint16(i));
        put16(page, at + 7, quint16(c.fixed ? i : c.varIndex));
        put16(page, at + 9, quint16(i));
        const bool text = c.code == kText || c.code == kMemo;
        if (text)
            put16(page, at + 11, 0x0409); // the "General" sort order
        put8(page, at + 15, quint8((c.fixed ? kFixed : 0) | (c.code == kBool ? 0 : kNullable)));
        put8(page, at + 16, text ? 0x01 : 0x00); // text may be compressed
        put16(page, at + 21, quint16(c.fixedOffset));
        put16(page, at + 23, quint16(c.length));
        at += 25;
    }
    for (const Layout &c : e.columns) {
        const QByteArray name = ucs2(c.name);
        put16(page, at, quint16(name.size()));
        std::memcpy(page.data() + at + 2, name.constData(), size_t(name.size()));
        at += 2 + int(name.size());
    }
    put16(page, at, 0xFFFF);
    at += 2;
    if (at > kPage)
        throw std::invalid_argument("a table definition larger than a page");
    put32(page, 8, quint32(at - 8));
    put16(page, 2, quint16(kPage - at - 8));
    return page;
}

QByteArray usageMap(const QList<int> &pages)
{
    QByteArray map(5 + kUsageMapBytes, '\0');
    put8(map, 0, 0x00); // the bitmap follows in this row
    put32(map, 1, 0);   // its first bit is page 0
    for (int p : pages) {
        if (p >= kUsageMapBytes * 8)
            throw std::invalid_argument("a file larger than its usage maps can describe");
        map[5 + p / 8] = char(map[5 + p / 8] | (1 << (p % 8)));
    }
    return map;
}

// RC4 as the header's encoded region uses it.
void rc4(const QByteArray &key, char *data, int size)
{
    std::array<quint8, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[size_t(i)] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[size_t(i)] + quint8(key[i % key.size()])) & 0xff;
        std::swap(s[size_t(i)], s[size_t(j)]);
    }
    for (int n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[size_t(i)]) & 0xff;
        std::swap(s[size_t(i)], s[size_t(j)]);
        data[n] = char(quint8(data[n]) ^ s[size_t((s[size_t(i)] + s[size_t(j)]) & 0xff)]);
    }
}

QByteArray headerPage()
{
    QByteArray page(kPage, '\0');
    put8(page, 0, 0x00);
    put8(page, 1, 0x01);
    std::memcpy(page.data() + 4, "Standard Jet DB", 15);
    put32(page, 0x14, 1); // Jet 4
    // The region from 0x18 is stored RC4-encoded with a fixed key. In it: the
    // code page, the database key (zero: the pages themselves are not
    // encoded), the password (none), the sort order and the creation date.
    put16(page, 0x3C, 1252);
    put32(page, 0x3E, 0);
    put32(page, 0x6E, 0x0409);
    putDouble(page, 0x72, jetDate(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))));
    rc4(QByteArray("\xC7\xDA\x39\x6B", 4), page.data() + 0x18, 128);
    return page;
}

struct Placed {
    Encoded layout;
    QList<QList<QByteArray>> pages;
    int definitionPage = 0;
    int rowCount = 0;
    bool system = false;
    QString name;
};

QList<QByteArray> catalogRows(const Encoded &e, const QList<QPair<QString, int>> &objects)
{
    QList<QByteArray> rows;
    for (const auto &[name, page] : objects) {
        const bool system = name.startsWith(QLatin1String("MSys"));
        auto number = [](quint32 v) {
            Field f{true, QByteArray(4, '\0')};
            put32(f.bytes, 0, v);
            return f;
        };
        Field type{true, QByteArray(2, '\0')};
        put16(type.bytes, 0, 1); // a table
        rows << packRow(e, {number(quint32(page)), number(0), Field{true, jetText(name)}, type,
                            number(system ? 0x80000002u : 0u), Field{}});
    }
    return rows;
}

} // namespace

void JetFileWriter::addTable(const QString &name, const QList<Column> &columns, const QList<Row> &rows)
{
    for (const Row &row : rows)
        if (row.size() != columns.size())
            throw std::invalid_argument("a row whose values do not match the columns of " + name.toStdString());
    tables_.append({name, columns, rows, false});
}

QByteArray JetFileWriter::build() const
{
    QList<Layout> catalogColumns;
    for (const CatalogColumn &c : kCatalogColumns)
        catalogColumns.append({QString::fromLatin1(c.name), c.code, c.code != kText && c.code != kOle, 0, 0,
                               c.code == kText ? c.size * 2 : c.size});
    Placed catalog;
    catalog.name = QStringLiteral("MSysObjects");
    catalog.layout = layoutOf(catalogColumns);
    catalog.system = true;
    catalog.definitionPage = kCatalogPage;

    QList<Placed> placed;
    for (const Table &t : tables_) {
        QList<Layout> columns;
        for (const Column &c : t.columns)
            columns.append({c.name, codeOf(c.type), isFixed(c.type), 0, 0,
                            c.type == Type::Text   ? c.length * 2
                            : c.type == Type::Memo ? 0
                            : c.type == Type::YesNo ? 1
                                                    : fixedSize(c.type)});
        Placed p;
        p.name = t.name;
        p.layout = layoutOf(columns);
        p.rowCount = int(t.rows.size());
        QList<QByteArray> rows;
        for (const Row &row : t.rows) {
            QList<Field> fields;
            for (int i = 0; i < row.size(); ++i)
                fields << fieldFor(t.columns[i], row[i]);
            rows << packRow(p.layout, fields);
        }
        p.pages = paginate(rows);
        placed << p;
    }

    // The catalog's rows have the same size whatever pages they name, so its
    // page count is known before the pages of the tables are.
    QList<QPair<QString, int>> objects{{catalog.name, kCatalogPage}};
    for (const Placed &p : placed)
        objects.append({p.name, 0});
    catalog.pages = paginate(catalogRows(catalog.layout, objects));
    int next = kCatalogPage + 1 + int(catalog.pages.size());
    for (int i = 0; i < placed.size(); ++i) {
        placed[i].definitionPage = next;
        objects[i + 1].second = next;
        next += 1 + int(placed[i].pages.size());
    }
    catalog.rowCount = int(objects.size());
    catalog.pages = paginate(catalogRows(catalog.layout, objects));
    placed.prepend(catalog);

    QList<QByteArray> maps;
    QByteArray file = headerPage();
    file.append(QByteArray(kPage, '\0')); // the usage maps, written below
    for (int t = 0; t < placed.size(); ++t) {
        const Placed &p = placed[t];
        QList<int> dataPages;
        for (int i = 0; i < p.pages.size(); ++i)
            dataPages << p.definitionPage + 1 + i;
        maps << usageMap(dataPages) << usageMap(dataPages);
        const quint32 used = quint32(kUsageMapPage) << 8 | quint32(2 * t);
        file.append(definitionPage(p.layout, p.system, p.rowCount, used, used + 1));
        for (const QList<QByteArray> &rows : p.pages)
            file.append(dataPage(quint32(p.definitionPage), rows));
    }
    if (maps.size() * (maps[0].size() + 2) > kPage - kDataPageHeader)
        throw std::invalid_argument("more tables than one page of usage maps holds");
    const QByteArray mapPage = dataPage(0, maps);
    std::memcpy(file.data() + kUsageMapPage * kPage, mapPage.constData(), kPage);
    return file;
}

bool JetFileWriter::write(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = build();
    return file.write(bytes) == bytes.size() && file.commit();
}

} // namespace vantrel::test
