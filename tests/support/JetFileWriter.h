#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace vantrel::test {

// Writes small Jet 4 database files (the format of Access 2000 to 2003) with
// the column types Access offers, so tests can open real files through the
// Access driver. Every table gets a definition page and as many data pages as
// its rows need; there are no indexes, and memo values are kept in the row,
// so a memo is limited to what fits on a page with its row.
class JetFileWriter {
public:
    enum class Type { YesNo, Integer, LongInteger, Currency, Double, DateTime, Text, Memo };

    struct Column {
        QString name;
        Type type = Type::Text;
        int length = 50; // characters of a Text column
    };

    // A row holds one value per column; a null QVariant is a Null. YesNo takes
    // a bool, Integer and LongInteger an int, Double a double, DateTime a
    // QDateTime (or a QDate), Text and Memo a QString, Currency a double or,
    // for an exact amount, a decimal QString such as "1234.5678".
    using Row = QList<QVariant>;

    void addTable(const QString &name, const QList<Column> &columns, const QList<Row> &rows);

    // The whole file; throws std::invalid_argument when a value does not fit
    // its column or a row does not fit on a page.
    QByteArray build() const;

    // Writes build() to the path; false when the file cannot be written.
    bool write(const QString &path) const;

    static constexpr int kPageSize = 4096;

private:
    struct Table {
        QString name;
        QList<Column> columns;
        QList<Row> rows;
        bool system = false;
    };
    QList<Table> tables_;
};

} // namespace vantrel::test
