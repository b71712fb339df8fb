/*
 * Builds the sample SQLite file once and leaves an existing one alone. ensureSampleDatabase joins
 * the schema and the INSERT statements from sampleRows into one script, runs it in a single
 * transaction on a file beside the target, and renames that file into place once the script has
 * succeeded and the database is closed. The rows are made up from small word tables, with a single
 * Sequence passed through all the helpers, so adding or removing a draw shifts the values that
 * come after it.
 */
#include "SampleDatabase.h"

#include "SqliteLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sqlite3.h>

namespace vantrel {

namespace {

// Each table comes after the ones it references. The view joins orders to their lines with an
// inner join, so an order without lines would be missing from it; sampleRows gives each order at
// least one. Lines of 2 at 3.50 and 1 at 10.00 total 17.00.
const char *kSchema = R"(
CREATE TABLE customers (
  id INTEGER PRIMARY KEY, name VARCHAR(60) NOT NULL, city VARCHAR(40), country VARCHAR(40),
  email VARCHAR(80), joined DATE);
CREATE TABLE products (
  id INTEGER PRIMARY KEY, name VARCHAR(60) NOT NULL, category VARCHAR(30), price DECIMAL(10,2), in_stock INTEGER);
CREATE TABLE orders (
  id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers(id), ordered DATE,
  status VARCHAR(12), note VARCHAR(200));
CREATE TABLE order_lines (
  order_id INTEGER NOT NULL REFERENCES orders(id), line INTEGER NOT NULL,
  product_id INTEGER NOT NULL REFERENCES products(id), quantity INTEGER, unit_price DECIMAL(10,2),
  PRIMARY KEY (order_id, line));
CREATE VIEW order_totals AS
  SELECT o.id AS order_id, c.name AS customer, o.ordered, SUM(l.quantity * l.unit_price) AS total
  FROM orders o JOIN customers c ON c.id = o.customer_id JOIN order_lines l ON l.order_id = o.id
  GROUP BY o.id;
)";

// A small deterministic generator, so every sample is the same.
class Sequence {
public:
    unsigned next(unsigned bound)
    {
        // A linear congruential step; the unsigned product wraps modulo 2^64, which is part of the
        // method. The low bits of such a generator repeat after short cycles, so the shift keeps
        // only the top 31. bound must not be 0, and results run from 0 to bound - 1.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return unsigned(state_ >> 33) % bound;
    }
    template <size_t N> const char *pick(const char *const (&items)[N]) { return items[next(unsigned(N))]; }

private:
    unsigned long long state_ = 20261215;
};

const char *const kFirst[] = {"Ada", "Bruno", "Chiara", "Dmitri", "Elif", "Farah", "Gustav", "Hana", "Ivo",
                              "Jun", "Kofi", "Lena", "Mateo", "Nora", "Oskar", "Priya", "Quentin", "Rosa",
                              "Sven", "Tomás", "Uma", "Viktor", "Wen", "Yara", "Zoë"};
const char *const kLast[] = {"Andersen", "Bianchi", "Costa", "Dubois", "Eriksen", "Fischer", "García",
                             "Horvat", "Ivanova", "Jensen", "Kowalski", "López", "Müller", "Novak",
                             "O'Brien", "Petrov", "Rossi", "Schmidt", "Tanaka", "Weber"};
const char *const kCities[][2] = {{"Lisbon", "Portugal"}, {"Malmö", "Sweden"},   {"Lyon", "France"},
                                   {"Graz", "Austria"},    {"Porto", "Portugal"}, {"Bergen", "Norway"},
                                   {"Gdańsk", "Poland"},   {"Turin", "Italy"},    {"Leeds", "United Kingdom"},
                                   {"Zagreb", "Croatia"}};
const char *const kCategories[] = {"Tools", "Garden", "Kitchen", "Office", "Toys", "Books"};
const char *const kNouns[] = {"Hammer", "Trowel", "Kettle", "Stapler", "Kite", "Atlas", "Lamp", "Bucket",
                              "Notebook", "Whisk", "Rake", "Puzzle"};
const char *const kAdjectives[] = {"Blue", "Sturdy", "Compact", "Deluxe", "Classic", "Tiny", "Large", "Eco"};
// "shipped" fills three of the six places, so about half of the orders get it.
const char *const kStatuses[] = {"new", "paid", "shipped", "shipped", "shipped", "cancelled"};

QString date(Sequence &seq, int firstYear)
{
    // Years run from firstYear to firstYear + 5. Days stop at 28, so the date exists in every
    // month, and the zero padding makes text order the same as date order.
    return QStringLiteral("%1-%2-%3")
        .arg(firstYear + int(seq.next(6)))
        .arg(1 + seq.next(12), 2, 10, QLatin1Char('0'))
        .arg(1 + seq.next(28), 2, 10, QLatin1Char('0'));
}

// Makes an SQL string literal by doubling the quotes inside it: O'Brien becomes 'O''Brien'.
// Without this the name would end the literal early and the whole script would fail.
QString text(const QString &value)
{
    QString doubled = value;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString sampleRows()
{
    Sequence seq;
    QStringList sql;
    const int customers = 500, products = 120, orders = 3000;
    for (int id = 1; id <= customers; ++id) {
        const QString first = QString::fromUtf8(seq.pick(kFirst));
        const QString last = QString::fromUtf8(seq.pick(kLast));
        // One draw picks the city together with its country. The 10 is the number of rows in
        // kCities and has to change with it.
        const auto *city = kCities[seq.next(10)];
        const bool hasEmail = seq.next(5) != 0;
        sql << QStringLiteral("INSERT INTO customers VALUES (%1, %2, %3, %4, %5, '%6');")
                   .arg(id)
                   .arg(text(first + QLatin1Char(' ') + last), text(QString::fromUtf8(city[0])),
                        text(QString::fromUtf8(city[1])),
                        hasEmail ? text(QStringLiteral("%1.%2@example.org").arg(first.toLower()).arg(id))
                                 : QStringLiteral("NULL"),
                        date(seq, 2015));
    }
    for (int id = 1; id <= products; ++id) {
        // The price is 2.00 plus 0 to 97.99, so 2.00 to 99.99, written with two decimals.
        sql << QStringLiteral("INSERT INTO products VALUES (%1, %2, %3, %4, %5);")
                   .arg(id)
                   .arg(text(QStringLiteral("%1 %2").arg(QString::fromUtf8(seq.pick(kAdjectives)),
                                                         QString::fromUtf8(seq.pick(kNouns)))),
                        text(QString::fromUtf8(seq.pick(kCategories))),
                        QString::number(2 + seq.next(9800) / 100.0, 'f', 2), QString::number(seq.next(250)));
    }
    // Orders come after customers and products because they and their lines pick ids from 1 up to
    // those counts, so each reference finds a row already inserted.
    for (int id = 1; id <= orders; ++id) {
        const bool hasNote = seq.next(7) == 0;
        sql << QStringLiteral("INSERT INTO orders VALUES (%1, %2, '%3', '%4', %5);")
                   .arg(id)
                   .arg(1 + seq.next(customers))
                   .arg(date(seq, 2019), QString::fromUtf8(seq.pick(kStatuses)),
                        hasNote ? text(QStringLiteral("Please deliver after %1:00").arg(8 + seq.next(10)))
                                : QStringLiteral("NULL"));
        // One to five lines, numbered from 1 again in each order, which keeps the key (order_id,
        // line) unique. The unit price is a draw of its own and does not follow the product's
        // price.
        const unsigned lines = 1 + seq.next(5);
        for (unsigned line = 1; line <= lines; ++line) {
            sql << QStringLiteral("INSERT INTO order_lines VALUES (%1, %2, %3, %4, %5);")
                       .arg(id)
                       .arg(line)
                       .arg(1 + seq.next(products))
                       .arg(1 + seq.next(9))
                       .arg(QString::number(2 + seq.next(9800) / 100.0, 'f', 2));
        }
    }
    return sql.join(QLatin1Char('\n'));
}

} // namespace

QString sampleDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vantrel/sample.db");
}

bool ensureSampleDatabase(const QString &path, QString *error)
{
    // The existing file is not opened or compared, so a change to the schema or rows reaches only
    // users who have no sample yet.
    if (QFileInfo::exists(path))
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Built under a temporary name, so an interrupted run leaves no half sample.
    const QString building = path + QStringLiteral(".building");
    // Tables left in the file by an interrupted run would make CREATE TABLE fail.
    QFile::remove(building);
    prepareSqliteLibrary();
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(building.toUtf8().constData(), &db) == SQLITE_OK;
    char *message = nullptr;
    // Without the surrounding transaction SQLite would commit each of the thousands of inserts
    // separately, which is far slower.
    const QByteArray script = QByteArray("BEGIN;") + kSchema + sampleRows().toUtf8() + "COMMIT;";
    ok = ok && sqlite3_exec(db, script.constData(), nullptr, nullptr, &message) == SQLITE_OK;
    // message is still null when the open itself failed; the reason then comes from the
    // connection. It has to be read before the close below.
    if (!ok && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close(db);
    // Renamed only after the close, since Windows does not rename a file that is still open.
    // QFile::rename does not overwrite, so a file that has appeared at path meanwhile is kept and
    // this call returns false.
    ok = ok && QFile::rename(building, path);
    if (!ok)
        QFile::remove(building);
    return ok;
}

} // namespace vantrel
