// The row reader's values against the plain way of reading them (one row per
// fetch, one SQLGetData per value as UTF-16, bytes as 0x and hex digits), on
// the three drivers: numbers, dates, NULL, bytes, text beyond the Latin range
// and beyond 16 bits, line breaks, values longer than their column says, long
// values and results of many rows. Large values arrive whole, and a cancel
// that lands while one is read ends the read cleanly.

#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbSteps.h"
#include "DbRecordset.h"
#include "OdbcTranslation.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <sql.h>
#include <sqlext.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Rows = QList<QStringList>;

// Stands for NULL in the rows of both ways of reading, so a NULL and an empty text compare as
// different values. A statement here must not select this very text, as it would then pass for a
// NULL.
const QString kNull = QStringLiteral("<null>");

// Gives the plain way the same connection string the program would use. The connection here is
// configured but not opened: it serves only to turn the fields into a string, a provider and
// properties, which are then translated together with the user name and password. Both ways thus
// read the same database through the same settings.
QString odbcStringFor(const ProfileFields &fields)
{
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
    return toOdbcConnectionString(connection.ConnectionString, connection.Provider, connection.Properties,
                                  fields.userName, fields.password);
}

// The plain way: a fresh connection, one row per SQLFetch, every value read
// with SQLGetData in pieces.
Rows plainRows(const QString &odbcString, const QString &statement)
{
    // Stays empty when the connection or the statement fails. No error is reported from here, so
    // the caller has to treat an empty result as a failure.
    Rows rows;
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC wants the version set on the environment before a connection handle is allocated from
    // it; without it the next call fails.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    QString connect = odbcString;
    // The string goes over as the UTF-16 that QString holds, with its length in code units, not
    // bytes. It is a copy because the call takes a pointer to writable characters.
    const bool connected = SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(connect.data()),
                                                           SQLSMALLINT(connect.size()), nullptr, 0, nullptr,
                                                           SQL_DRIVER_NOPROMPT));
    if (connected) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        QString text = statement;
        if (SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size())))) {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            std::vector<bool> binary;
            // Which columns are bytes is settled once, before the first fetch. ODBC counts columns
            // from 1 and the vector from 0, hence the c - 1 further down.
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                SQLSMALLINT type = 0;
                SQLDescribeColW(stmt, SQLUSMALLINT(c), nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
                binary.push_back(type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY);
            }
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                QStringList row;
                for (SQLSMALLINT c = 1; c <= columns; ++c) {
                    const bool bytes = binary[size_t(c - 1)];
                    // A value of bytes begins with its prefix, so an empty one reads as "0x" and
                    // stays apart from an empty text.
                    QString value = bytes ? QStringLiteral("0x") : QString();
                    bool null = false;
                    for (;;) {
                        char16_t piece[4096];
                        SQLLEN indicator = 0;
                        const SQLRETURN rc = SQLGetData(stmt, SQLUSMALLINT(c), bytes ? SQL_C_BINARY : SQL_C_WCHAR,
                                                        piece, sizeof(piece), &indicator);
                        // SQL_NO_DATA means that the column has already been handed over to its
                        // end. An error ends the value too, with the pieces read so far.
                        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
                            break;
                        if (indicator == SQL_NULL_DATA) {
                            null = true;
                            break;
                        }
                        // Each piece of text ends in a two-byte terminator that is not part of the
                        // value, so 8192 bytes of buffer hold 8190 bytes of text, or 4095 code
                        // units. Bytes have no terminator and fill the whole buffer.
                        const SQLLEN room = bytes ? SQLLEN(sizeof(piece)) : SQLLEN(sizeof(piece)) - 2;
                        // The indicator tells what was left before this call, not what was copied.
                        // With a driver that reports it, 100000 times 'é' is 200000 bytes: the
                        // first call gives 8190 of them, the second reports 191810, and the 25th
                        // brings the last 3440. SQL_NO_TOTAL means that the driver does not know
                        // the length, only that there is more.
                        const bool more = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > room);
                        const SQLLEN length = more ? room : indicator;
                        // Each byte makes two digits on its own, so pieces can be converted one by
                        // one and joined. For text the raw code units are joined, so a surrogate
                        // pair split between two pieces comes together again.
                        if (bytes)
                            value += QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(piece), length).toHex().toUpper());
                        else
                            value += QStringView(piece, length / 2);
                        if (!more)
                            break;
                    }
                    row << (null ? kNull : value);
                }
                rows << row;
            }
        }
        // The order matters: the statement goes before the disconnect, the connection handle after
        // it, and the environment last, since ODBC refuses to free a handle that still has others
        // open under it.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rows;
}

// The program's own way, giving rows in the same form as plainRows so that the two lists can be
// compared directly. The connection must be open already.
Rows readerRows(DbConnection &connection, const QString &statement)
{
    Rows rows;
    auto rs = awaitTask(connection.Execute(statement));
    // A fresh result stands on its first row, so Eof is asked before anything is read, and a
    // result without rows gives an empty list.
    for (; !rs->Eof(); moveNext(*rs)) {
        QStringList row;
        for (int k = 0; k < rs->fieldCount(); ++k)
            row << (rs->isNull(k) ? kNull : rs->text(k));
        rows << row;
    }
    return rows;
}

// The first difference, for a readable failure.
QString firstDifference(const Rows &actual, const Rows &expected)
{
    // Comparing the counts first also keeps expected[r] in range in the loop below.
    if (actual.size() != expected.size())
        return QStringLiteral("%1 rows, expected %2").arg(actual.size()).arg(expected.size());
    for (qsizetype r = 0; r < actual.size(); ++r) {
        if (actual[r] == expected[r])
            continue;
        // Runs to the longer of the two rows; value(c) gives an empty string past the end of the
        // shorter one instead of failing. The message holds the full lengths beside the first 60
        // characters, because long values may differ only further on.
        for (qsizetype c = 0; c < std::max(actual[r].size(), expected[r].size()); ++c) {
            const QString a = actual[r].value(c), e = expected[r].value(c);
            if (a != e)
                return QStringLiteral("row %1 column %2: %3 chars \"%4\", expected %5 chars \"%6\"")
                    .arg(r).arg(c).arg(a.size()).arg(a.left(60)).arg(e.size()).arg(e.left(60));
        }
    }
    return {};
}

// SQLite does not enforce the length in VARCHAR(3), so the eight characters of 'abcdefgh' are
// stored in a column that declares three. char(128512) is U+1F600, which takes two UTF-16 units.
// Row 2 has NULL where row 3 has an empty text and an empty blob, so the two must be told apart.
const char *kSqliteSetup = R"(
CREATE TABLE shortcols (id INTEGER, code VARCHAR(3), note TEXT, data BLOB);
INSERT INTO shortcols VALUES (1, 'abcdefgh', 'é' || char(128512), x'00FF10');
INSERT INTO shortcols VALUES (2, 'xy', NULL, NULL);
INSERT INTO shortcols VALUES (3, NULL, '', x'');
)";

// Long values lie scattered among short ones: five bodies of 3000 characters (ids 500 to 2500) and
// seven blobs of 3000 bytes (ids 333 to 2331), with a NULL body at every seventh id. The rows come
// from MariaDB's sequence tables, and the DROP lets the script run again on a server that still
// has the table.
const char *kMariaDbSetup = R"(
DROP TABLE IF EXISTS longcols;
CREATE TABLE longcols (id INTEGER, body TEXT, data BLOB) DEFAULT CHARSET=utf8mb4;
INSERT INTO longcols SELECT seq, CASE WHEN seq % 500 = 0 THEN REPEAT('ü€', 1500) WHEN seq % 7 = 0 THEN NULL ELSE CONCAT('body ', seq) END, CASE WHEN seq % 333 = 0 THEN REPEAT(x'AB', 3000) ELSE x'01' END FROM seq_1_to_2500
)";

const QString kTdsSetup = QStringLiteral(
    "CREATE TABLE people (id int PRIMARY KEY, name nvarchar(40), city nvarchar(40), born date)\n"
    "INSERT INTO people VALUES (1, N'Zoë Ånström', N'Malmö', '1980-02-03')\n"
    "INSERT INTO people VALUES (2, NULL, N'Oslo', NULL)\n"
    "INSERT INTO people VALUES (3, N'Kai', N'€ city', '1999-12-31')\n");

} // namespace

// The data-driven test compares both ways of reading for each statement. The other three check
// against fixed expectations what a comparison does not show: size, cancelling, and bytes that are
// not UTF-8. Each test makes its own database file or server data, so they do not depend on each
// other's order.
class RowReaderTest : public QObject {
    Q_OBJECT
private slots:
    void valuesAsThePlainWay_data();
    void valuesAsThePlainWay();
    void largeValueArrivesWhole();
    void cancelWhileALargeValueIsRead();
    void malformedTextIsKeptAsValidUtf8();
};

void RowReaderTest::valuesAsThePlainWay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("statement");
    // Row 2 is 2, 'row 2', 2.5, 'short'; row 7 has a NULL. Rows 1000, 2000 and 3000 hold 6000
    // times 'ö', since hex gives two zeros for each of the 3000 bytes, so long values turn up in
    // the middle of a run of short ones.
    const QString many = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "SELECT i, 'row ' || i, CASE WHEN i % 7 = 0 THEN NULL ELSE i * 1.25 END, "
        "CASE WHEN i % 1000 = 0 THEN replace(hex(zeroblob(3000)), '0', 'ö') ELSE 'short' END FROM n");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would show as a wrong last digit. The 'end' after the long values shows that the next column
    // is still read from its right place.
    const struct {
        const char *name;
        const char *kind;
        QString statement;
    } cases[] = {
        {"sqlite numbers", "sqlite", QStringLiteral("SELECT 42, -7, 9007199254740993, 1.5, 1e300, 0.1, 1/3.0")},
        {"sqlite texts", "sqlite",
         QStringLiteral("SELECT 'Zoë Ånström €', char(128512) || ' beyond 16 bits', 'one' || char(13, 10) || 'two' || char(9) || 'x', ''")},
        {"sqlite null and dates", "sqlite", QStringLiteral("SELECT NULL, date('2024-02-29'), datetime('2024-02-29 13:14:15')")},
        {"sqlite bytes", "sqlite", QStringLiteral("SELECT x'00FF10', x'', CAST('abc' AS BLOB)")},
        {"sqlite longer than declared", "sqlite", QStringLiteral("SELECT id, code, note, data FROM shortcols ORDER BY id")},
        {"sqlite long values", "sqlite",
         QStringLiteral("SELECT replace(hex(zeroblob(100000)), '0', 'é'), zeroblob(70000), 'end'")},
        {"sqlite many rows", "sqlite", many},
        {"mariadb numbers", "mariadb",
         QStringLiteral("SELECT 42, -7, 9007199254740993, 1.5, 1e300, 0.1, CAST(12.50 AS DECIMAL(10,2)), 1/3, "
                        "CAST(2.5 AS DOUBLE), CAST(-1 AS UNSIGNED), TRUE")},
        {"mariadb texts", "mariadb",
         QStringLiteral("SELECT 'Zoë Ånström €', '😀 beyond 16 bits', CONCAT('one', CHAR(13, 10), 'two', CHAR(9), 'x'), ''")},
        {"mariadb null and dates", "mariadb",
         QStringLiteral("SELECT NULL, DATE '2024-02-29', TIMESTAMP '2024-02-29 13:14:15', TIME '10:11:12', "
                        "CAST('2024-02-29 13:14:15.123456' AS DATETIME(6)), YEAR('2024-01-01')")},
        {"mariadb bytes", "mariadb", QStringLiteral("SELECT x'00FF10', x'', CAST('abc' AS BINARY(5))")},
        {"mariadb long values", "mariadb",
         QStringLiteral("SELECT REPEAT('é', 100000), REPEAT(x'AB', 70000), 'end'")},
        {"mariadb long values among many rows", "mariadb", QStringLiteral("SELECT id, body, data FROM longcols ORDER BY id")},
        {"mariadb many rows", "mariadb",
         QStringLiteral("SELECT seq, CONCAT('row ', seq), IF(seq % 7 = 0, NULL, seq * 1.25), "
                        "IF(seq % 1000 = 0, REPEAT('ö', 3000), 'short') FROM seq_1_to_3000")},
        {"tds numbers", "tds", QStringLiteral("SELECT 42, -7, 9007199254740993, 1.5, 0.1")},
        {"tds texts", "tds",
         QStringLiteral("SELECT N'Zoë Ånström €', N'😀 beyond 16 bits', N'one' + CHAR(13) + CHAR(10) + N'two', N''")},
        {"tds table", "tds", QStringLiteral("SELECT id, name, city, born FROM people ORDER BY id")},
        {"tds long values", "tds", QStringLiteral("SELECT REPLICATE(N'é', 100000), N'end'")},
    };
    for (const auto &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.kind) << c.statement;
}

void RowReaderTest::valuesAsThePlainWay()
{
    QFETCH(QString, kind);
    QFETCH(QString, statement);
    ProfileFields fields;
    // Declared out here so that the server lives until the test function ends, past the branch
    // that starts it: both ways of reading need it.
    std::unique_ptr<TdsTestServer> tds;
    if (kind == QLatin1String("sqlite")) {
        fields = sqliteProfile(makeSqliteFile(QStringLiteral("values.db"), QString::fromUtf8(kSqliteSetup)));
    } else if (kind == QLatin1String("mariadb")) {
        VANTREL_REQUIRE_MARIADB(server);
        fields = mySqlProfile(server);
        runScript(*openConnection(fields), QString::fromUtf8(kMariaDbSetup));
    } else {
        tds = std::make_unique<TdsTestServer>(kTdsSetup);
        QVERIFY2(tds->isRunning(), qPrintable(tds->failure()));
        fields = tds->profile(QStringLiteral("SQL"));
    }
    const Rows expected = plainRows(odbcStringFor(fields), statement);
    // Two empty lists would compare as equal, so a plain read that failed would pass unnoticed.
    // Each statement in the data must therefore give at least one row.
    QVERIFY2(!expected.isEmpty(), "the plain way read no rows");
    auto connection = openConnection(fields);
    const Rows actual = readerRows(*connection, statement);
    const QString difference = firstDifference(actual, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The rows are kept as UTF-8 and go to files as they are: bytes the driver
// gives that are not UTF-8 become U+FFFD, as in any conversion to text.
void RowReaderTest::malformedTextIsKeptAsValidUtf8()
{
    auto sqlite = openConnection(sqliteProfile(makeSqliteFile(QStringLiteral("malformed.db"), {})));
    auto rows = awaitTask(sqlite->Execute(QStringLiteral("SELECT CAST(x'41C328FF42' AS TEXT), 'ok'")));
    QVERIFY(rows->utf8(0).isValidUtf8());
    // 41 is A. C3 opens a two-byte character, but 28 cannot continue it, so C3 becomes one U+FFFD
    // and 28 stays as the bracket. FF is not valid anywhere in UTF-8 and becomes the second
    // U+FFFD, and 42 is B.
    QCOMPARE(rows->text(0), QStringLiteral("A\uFFFD(\uFFFDB"));
    QCOMPARE(rows->text(1), QStringLiteral("ok"));
    // Two halves of one character in two values are two malformed values,
    // though the row's bytes together would read as UTF-8.
    auto halves = awaitTask(sqlite->Execute(QStringLiteral("SELECT CAST(x'C3' AS TEXT), CAST(x'A9' AS TEXT)")));
    QVERIFY(halves->utf8(0).isValidUtf8() && halves->utf8(1).isValidUtf8());
    QCOMPARE(halves->text(0), QStringLiteral("\uFFFD"));
    QCOMPARE(halves->text(1), QStringLiteral("\uFFFD"));
}

void RowReaderTest::largeValueArrivesWhole()
{
    // 50 MB of text in one value: it arrives whole and in time, on SQLite
    // (which once crashed here) and on MariaDB.
    auto sqlite = openConnection(sqliteProfile(makeSqliteFile(QStringLiteral("large.db"), {})));
    auto rs = awaitTask(sqlite->Execute(QStringLiteral("select hex(zeroblob(26214400)), 'after'")));
    // hex writes two digits for each byte, so 26214400 zero bytes make 52428800 characters.
    // Counting the zeros as well shows that none was changed on the way.
    QCOMPARE(rs->text(0).size(), qsizetype(52428800));
    QVERIFY(rs->text(0).count(u'0') == 52428800);
    QCOMPARE(rs->Fields().Item(1).Value(), QStringLiteral("after"));
    // Lets go of the large result before the next one is read.
    rs.reset();

    // Without a MariaDB server the test ends here and passes on the SQLite half alone.
    const auto server = mariaDb();
    if (!server)
        return;
    auto maria = openConnection(mySqlProfile(*server));
    auto big = awaitTask(maria->Execute(QStringLiteral("SELECT REPEAT('ab', 4194304), 'after'")));
    QCOMPARE(big->text(0).size(), qsizetype(8388608));
    QVERIFY(big->text(0).startsWith(u"abab") && big->text(0).endsWith(u"abab"));
    QCOMPARE(big->Fields().Item(1).Value(), QStringLiteral("after"));
}

void RowReaderTest::cancelWhileALargeValueIsRead()
{
    // A cancel asked for while the SQLite driver hands over large values
    // must not reach the driver under that call: the read ends with the
    // cancelled error and the connection goes on working.
    auto connection = openConnection(sqliteProfile(makeSqliteFile(QStringLiteral("cancel.db"), {})), 0);
    // Asked at the first question: the work's waits ask it only every 20 ms,
    // and the first rows, the last a cancel reaches on SQLite, come sooner.
    int calls = 0;
    // The hook holds a reference to the local counter and says yes from its first call on.
    connection->setWaitHook([&] { return ++calls > 0; });
    try {
        // 40 rows of 8388608 characters each, some 335 million in all, so there is still plenty to
        // read when the cancel comes.
        auto rs = awaitTask(connection->Execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
            "SELECT i, hex(zeroblob(4194304)) FROM n")));
        for (; !rs->Eof(); moveNext(*rs)) {
        }
        QFAIL("the read should have been cancelled");
    } catch (const DbError &error) {
        // Another error than the cancel would also land here, so the kind is checked and not just
        // that something was thrown.
        QVERIFY2(error.cancelled(), qPrintable(error.description()));
    }
    // Without taking the hook off, the next statement would be cancelled as well.
    connection->setWaitHook({});
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("SELECT 2")))->Fields().Item(0).Value(), QStringLiteral("2"));
}

VANTREL_TEST_MAIN(RowReaderTest)
#include "tst_rowreader.moc"
