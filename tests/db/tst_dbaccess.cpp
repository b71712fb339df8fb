// The data access layer against real databases: SQLite files through the
// SQLite ODBC driver and the MariaDB test server through its driver.

#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbSteps.h"
#include "DbParameterBatch.h"
#include "DbRecordset.h"
#include "JetFileWriter.h"
#include "SpillFiles.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "WorkRegistry.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <sql.h>
#include <sqlext.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Runs unchanged on SQLite, MariaDB and PostgreSQL, so it keeps to SQL all three accept. Tests
// rely on its details: row id 2 has NULL in name and born, the euro sign lies outside Latin-1, and
// notes has no primary key, so an edit there cannot find its row by one. The bytes are UTF-8,
// hence QString::fromUtf8 wherever it is used.
const char *kFixture = R"(
CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(40), born DATE);
INSERT INTO people VALUES (1, 'Zoë Ånström', 'Malmö', '1980-02-03');
INSERT INTO people VALUES (2, NULL, 'Oslo', NULL);
INSERT INTO people VALUES (3, 'Kai', '€ city', '1999-12-31');
CREATE TABLE notes (owner VARCHAR(40), note VARCHAR(80));
INSERT INTO notes VALUES ('ann', 'first');
INSERT INTO notes VALUES ('bob', 'second');
)";

// What a data-driven test needs to know about the database it runs on. backend() returns it empty
// when the server asked for is not there.
struct Backend {
    ProfileFields fields;
    // Despite the name this is one statement with a single result row. It has to run well past the
    // 1 second time-out and the 20 or so hook calls of timeOutAndCancel().
    QString sleepOneSecondPerRow; // a statement slow enough to time out
};

// Reads from the current row to the end and leaves the row set at Eof, so a second column needs a
// second query. NULL becomes a visible mark because Value() gives empty text for it, which an
// empty string would give too.
QStringList column(DbRecordset &rs, int field)
{
    QStringList values;
    for (; !rs.Eof(); moveNext(rs))
        values << (rs.isNull(field) ? QStringLiteral("<null>") : rs.Fields().Item(field).Value());
    return values;
}

} // namespace

// Runs the access layer end to end: statements, several results, client-side edits, time-outs,
// cancels, locks and logins. Most tests take a database kind from selectsValues_data(); BACKEND
// then asks for that server, and backend() rebuilds the fixture tables and returns the profile to
// connect with. Edits are checked through a further connection, so the check sees what reached the
// database and not what the edited row set holds. The last test needs no database and feeds driver
// answers straight to rowOutcomes().
class DbAccessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void selectsValues_data();
    void selectsValues();
    void resultsWithoutRowsAreClosed_data() { selectsValues_data(); }
    void resultsWithoutRowsAreClosed();
    void secondResultThroughNextRecordset_data() { selectsValues_data(); }
    void secondResultThroughNextRecordset();
    void driverWithoutLaterResults();
    void statementErrors_data() { selectsValues_data(); }
    void statementErrors();
    void clientSideEditWritesBack_data() { selectsValues_data(); }
    void clientSideEditWritesBack();
    void concurrentChangeRefusesEdit_data() { selectsValues_data(); }
    void concurrentChangeRefusesEdit();
    void spilledClientRowsReadAndEditAsInMemory();
    void timeOutAndCancel_data() { selectsValues_data(); }
    void timeOutAndCancel();
    void workEndedWhereItWaitsStopsItsStatement_data();
    void workEndedWhereItWaitsStopsItsStatement();

    void unicodeTextsRoundTrip_data();
    void unicodeTextsRoundTrip();
    void failedCommitKeepsNothing();
    void cancelEndsAWaitForAnotherProgramsLock();
    void editWritesTheTableOfItsOwnDatabase();
    void mariaDbLoginErrors();
    void fieldsReachTheDriverWhole();
    void arrayRowOutcomes_data();
    void arrayRowOutcomes();

private:
    Backend backend();
    // Path of the SQLite file in use. backend() and the two lock tests replace it, so it holds
    // only for the test under way.
    QString sqliteFile_;
};

void DbAccessTest::initTestCase() { sqliteFile_ = makeSqliteFile(QStringLiteral("access.db"), QString::fromUtf8(kFixture)); }

// Also called by the _data functions of other tests. The kind strings must match those compared in
// BACKEND and backend(); a new kind without a branch of its own in backend() would end up in the
// MariaDB one.
void DbAccessTest::selectsValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("mariadb") << "mariadb";
    QTest::newRow("postgresql") << "postgresql";
}

// Fetches kind itself, so it can only be called from a test whose data has that column. Each call
// resets the tables, so a test calls it once, through BACKEND, before opening its connections.
Backend DbAccessTest::backend()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("sqlite")) {
        // Each test starts from the fixture.
        sqliteFile_ = makeSqliteFile(QStringLiteral("access.db"), QString::fromUtf8(kFixture));
        // The count to 100,000,000 is done before the single row comes out, so a time-out or
        // cancel has to act while the statement is still running, not between rows.
        return {sqliteProfile(sqliteFile_),
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) "
                               "SELECT count(*) FROM n")};
    }
    if (kind == QLatin1String("postgresql")) {
        auto server = postgres();
        if (!server)
            return {};
        auto connection = openConnection(postgresProfile(*server));
        // Tables on a server outlast a test, unlike the SQLite file, which is made anew. The table
        // made is not part of the fixture but is dropped too, because
        // resultsWithoutRowsAreClosed() creates it and would fail on the next run if it were still
        // there.
        runScript(*connection, QStringLiteral("DROP TABLE IF EXISTS people; DROP TABLE IF EXISTS notes; DROP TABLE IF EXISTS made;") +
                                QString::fromUtf8(kFixture));
        return {postgresProfile(*server), QStringLiteral("SELECT pg_sleep(20)")};
    }
    // Reached by every kind that is neither sqlite nor postgresql.
    auto server = mariaDb();
    if (!server)
        return {};
    auto connection = openConnection(mySqlProfile(*server));
    runScript(*connection, QStringLiteral("DROP TABLE IF EXISTS people; DROP TABLE IF EXISTS notes; DROP TABLE IF EXISTS made;") +
                            QString::fromUtf8(kFixture));
    return {mySqlProfile(*server), QStringLiteral("SELECT SLEEP(20)")};
}

// A macro and not a function, so that QFETCH and the server requirements expand in the test
// itself. It leaves the name kind declared in the test, so it can stand only once there; each
// server variable stays inside its own block. The requirements come before backend(), which would
// otherwise hand back an empty profile.
#define BACKEND(var)                                                                                    \
    QFETCH(QString, kind);                                                                              \
    if (kind == QLatin1String("mariadb")) {                                                             \
        VANTREL_REQUIRE_MARIADB(server);                                                                \
        Q_UNUSED(server);                                                                               \
    }                                                                                                   \
    if (kind == QLatin1String("postgresql")) {                                                          \
        VANTREL_REQUIRE_POSTGRES(server);                                                               \
        Q_UNUSED(server);                                                                               \
    }                                                                                                   \
    const Backend var = backend()

// Execute gives rows to be read forwards, with State 1 while open. Columns are found by index or
// by name without regard to case: CITY finds city and Name finds name, while Name() returns the
// spelling of the database.
void DbAccessTest::selectsValues()
{
    BACKEND(b);
    auto connection = openConnection(b.fields);
    auto rs = awaitTask(connection->Execute(QStringLiteral("SELECT id, name, city, born FROM people ORDER BY id")));
    QCOMPARE(rs->State(), 1);
    // The number of rows is not known for a result of Execute. A client-side Open, as in
    // clientSideEditWritesBack(), does give the count.
    QCOMPARE(rs->RecordCount(), -1L);
    QCOMPARE(rs->Fields().Count(), 4);
    QCOMPARE(rs->Fields().Item(QStringLiteral("CITY")).Name(), QStringLiteral("city"));
    QCOMPARE(rs->Fields().Item(QStringLiteral("Name")).Value(), QStringLiteral("Zoë Ånström"));
    // Dates arrive as ISO text from all three drivers, so callers see one form whatever the
    // database.
    QCOMPARE(rs->Fields().Item(3).Value(), QStringLiteral("1980-02-03"));
    moveNext(*rs);
    QVERIFY(rs->isNull(1));
    QCOMPARE(rs->Fields().Item(1).Value(), QString()); // NULL gives empty text
    moveNext(*rs);
    QCOMPARE(rs->Fields().Item(2).Value(), QStringLiteral("€ city"));
    moveNext(*rs);
    QVERIFY(rs->Eof());
    // A column name that is not in the result raises an error with exactly this number instead of
    // returning an empty field.
    QCOMPARE(errorNumberOf([&] { rs->Fields().Item(QStringLiteral("nope")); }), -2146825023L);
}

void DbAccessTest::resultsWithoutRowsAreClosed()
{
    BACKEND(b);
    auto connection = openConnection(b.fields);
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("CREATE TABLE made (x INTEGER)")))->State(), 0);
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("INSERT INTO made VALUES (1)")))->State(), 0);
    // A SELECT that finds nothing is another case than a statement without rows: the only x is 1,
    // so x > 5 matches none and the row set starts out at Eof.
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("SELECT x FROM made WHERE x > 5")))->Eof(), true);
}

// The results of one statement text are walked one by one: the UPDATE gives a closed row set, its
// NextRecordset() gives the rows of the SELECT, and one step further gives a closed row set again,
// which marks the end.
void DbAccessTest::secondResultThroughNextRecordset()
{
    BACKEND(b);
    auto connection = openConnection(b.fields);
    // PostgreSQL has no function for the rows the statement before changed:
    // the rows are counted.
    const QString count = b.fields.typeText == QLatin1String("MySql")        ? QStringLiteral("ROW_COUNT()")
                          : b.fields.typeText == QLatin1String("PostgreSQL") ? QStringLiteral("count(*)")
                                                                             : QStringLiteral("changes()");
    // Counting Bergen equals the number of changed rows only because no fixture row has that city
    // beforehand. The UPDATE sets ids 2 and 3, so every backend must answer 2.
    const QString from = b.fields.typeText == QLatin1String("PostgreSQL")
                             ? QStringLiteral(" FROM people WHERE city = 'Bergen'")
                             : QString();
    // For SQLite this becomes "UPDATE ...; SELECT changes() AS affected". Both statements have to
    // travel in one Execute, since the function reports on the statement just before it on the
    // same connection.
    auto rs = awaitTask(connection->Execute(QStringLiteral("UPDATE people SET city = 'Bergen' WHERE id >= 2; SELECT %1 AS "
                                                 "affected%2")
                                      .arg(count, from)));
    QCOMPARE(rs->State(), 0);
    auto second = awaitTask(rs->NextRecordset());
    QCOMPARE(second->State(), 1);
    QCOMPARE(second->Fields().Item(0).Value(), QStringLiteral("2"));
    auto none = awaitTask(second->NextRecordset());
    QCOMPARE(none->State(), 0);

    // The first row set still stands on its row when the next is asked for; its rows need not be
    // read to the end before.
    auto two = awaitTask(connection->Execute(QStringLiteral("SELECT 'first' AS a; SELECT 'second' AS b")));
    QCOMPARE(two->Fields().Item(0).Value(), QStringLiteral("first"));
    QCOMPARE(awaitTask(two->NextRecordset())->Fields().Item(0).Value(), QStringLiteral("second"));
}

// The Access driver has no SQLMoreResults: a statement's results end with
// its rows, and asking for the next gives a closed row set, not an error.
void DbAccessTest::driverWithoutLaterResults()
{
    // The database file is written directly, so the driver is needed only for reading it.
    JetFileWriter writer;
    writer.addTable(QStringLiteral("t"), {{QStringLiteral("n"), JetFileWriter::Type::LongInteger}}, {{1}, {2}});
    const QString path = TestEnvironment::root() + QStringLiteral("/later.mdb");
    QVERIFY(writer.write(path));
    ProfileFields fields;
    fields.typeText = QStringLiteral("Access");
    fields.location = path;
    auto connection = openConnection(fields);
    auto rs = awaitTask(connection->Execute(QStringLiteral("select n from t")));
    QCOMPARE(column(*rs, 0), QStringList({"1", "2"}));
    auto next = awaitTask(rs->NextRecordset());
    QCOMPARE(next->State(), 0);
    // Asking for the next result closes the row set it was asked of as well.
    QCOMPARE(rs->State(), 0);
}

// Each driver words its errors and codes in its own way; the layer turns them into the same
// DbError numbers, so callers can tell a missing table from a syntax error on any backend.
void DbAccessTest::statementErrors()
{
    BACKEND(b);
    auto connection = openConnection(b.fields);
    QCOMPARE(errorNumberOf([&] { awaitTask(connection->Execute(QStringLiteral("SELECT * FROM missing_table"))); }),
             DbError::NoSuchTable);
    QCOMPARE(errorNumberOf([&] { awaitTask(connection->Execute(QStringLiteral("SELEC oops"))); }), DbError::Syntax);
    try {
        // The check above has shown that this statement throws. Here the description is looked at:
        // it must still name the table the server complained about.
        awaitTask(connection->Execute(QStringLiteral("SELECT * FROM missing_table")));
    } catch (const DbError &error) {
        QVERIFY2(error.description().contains(QLatin1String("missing_table")), qPrintable(error.description()));
    }
    // The connection stays usable after a failed statement.
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("SELECT 7")))->Fields().Item(0).Value(), QStringLiteral("7"));
}

// Edits go through two row sets, one whose table has a key and one whose table has none.
// updateValue() takes a row and a field, both counted from 0, writes to the database and changes
// the held row too.
void DbAccessTest::clientSideEditWritesBack()
{
    BACKEND(b);
    auto connection = openConnection(b.fields);
    DbRecordset keyed;
    // Set before Open, as it decides how the rows are fetched and held. With the rows kept on the
    // client, RecordCount() knows that there are 3.
    keyed.CursorLocation = DbRecordset::UseClient;
    awaitTask(keyed.Open(QStringLiteral("SELECT id, name, city FROM people ORDER BY id"), *connection, 2, 3));
    QCOMPARE(keyed.RecordCount(), 3L);
    awaitTask(keyed.updateValue(1, 1, QStringLiteral("Nils"))); // the NULL name of row id 2
    // Row 0, field 2 is the city of id 1. The rows keep the order of the query, so row numbers
    // here follow ORDER BY id.
    awaitTask(keyed.updateValue(0, 2, QStringLiteral("Lund")));
    QCOMPARE(keyed.textAt(1, 1), QStringLiteral("Nils"));
    // Moving away and back must show the edited value, not the one first fetched.
    moveNext(keyed);
    keyed.MoveFirst();
    QCOMPARE(keyed.Fields().Item(2).Value(), QStringLiteral("Lund"));

    // No column of notes identifies a row, so the edit has to find it by the values read. The
    // condition excludes neither owner; it shows that a statement with a WHERE clause can be
    // edited. Row 1 is bob, whose note changes from second to changed.
    DbRecordset keyless;
    keyless.CursorLocation = DbRecordset::UseClient;
    awaitTask(keyless.Open(QStringLiteral("select owner, note from notes where owner <> 'zed' order by owner"), *connection, 2, 3));
    awaitTask(keyless.updateValue(1, 1, QStringLiteral("changed")));

    auto check = openConnection(b.fields);
    auto people = awaitTask(check->Execute(QStringLiteral("SELECT name, city FROM people ORDER BY id")));
    QCOMPARE(column(*people, 1), QStringList({"Lund", "Oslo", "€ city"}));
    // A query of its own, because column() has already moved people to its end.
    auto names = awaitTask(check->Execute(QStringLiteral("SELECT name FROM people ORDER BY id")));
    QCOMPARE(column(*names, 0), QStringList({"Zoë Ånström", "Nils", "Kai"}));
    auto notes = awaitTask(check->Execute(QStringLiteral("SELECT note FROM notes ORDER BY owner")));
    QCOMPARE(column(*notes, 0), QStringList({"first", "changed"}));
}

// The direct-edit grid's rows beyond the memory budget live in the spill
// file: read, moved through and edited, they are what the same rows in
// memory are.
void DbAccessTest::spilledClientRowsReadAndEditAsInMemory()
{
    // The 5000 rows mix the cases that are stored differently: every fifth name is NULL, and the
    // note has i % 30 euro signs, so its length varies and it is empty, not NULL, when i is a
    // multiple of 30.
    const QString file = makeSqliteFile(
        QStringLiteral("clientrows.db"),
        QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                       "INSERT INTO big SELECT i, CASE WHEN i % 5 = 0 THEN NULL ELSE 'näme ' || i END, "
                       "substr('€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€', 1, i % 30) FROM n;"));
    auto connection = openConnection(sqliteProfile(file));
    // The budget is in the environment only while Open fetches the rows, so it does not carry over
    // to the other row set or to later tests. The row set is on the heap so that the test can
    // destroy it early and see its spill file go.
    auto open = [&](const char *budgetMb) {
        qputenv("VANTREL_RESULT_MEMORY_MB", budgetMb);
        auto rs = std::make_unique<DbRecordset>();
        rs->CursorLocation = DbRecordset::UseClient;
        awaitTask(rs->Open(QStringLiteral("SELECT id, name, note FROM big ORDER BY id"), *connection, 2, 3));
        qunsetenv("VANTREL_RESULT_MEMORY_MB");
        return rs;
    };
    // Reads by row number and so leaves the current row where it is. NULL and empty text stay
    // apart, which the comparison of the two row sets depends on.
    auto contentOf = [](DbRecordset &rs) {
        QStringList rows;
        for (long r = 0; r < rs.rowCount(); ++r) {
            QStringList cells;
            for (int f = 0; f < 3; ++f)
                cells << (rs.isNullAt(r, f) ? QStringLiteral("<null>") : rs.textAt(r, f));
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    };
    // A budget of 4096 MB keeps all rows in memory and one of 0 sends them to the spill file. The
    // counts of open spill files prove that the two really took different ways; otherwise the
    // comparison would show nothing.
    auto inMemory = open("4096");
    QCOMPARE(openSpillFiles(), 0);
    auto spilled = open("0");
    QCOMPARE(openSpillFiles(), 1);
    QCOMPARE(inMemory->RecordCount(), 5000L);
    QCOMPARE(contentOf(*spilled), contentOf(*inMemory));
    QCOMPARE(spilled->rowCount(), 5000L);
    // Row 1501 counted from 0 is id 1502. It is not a multiple of 5, so it has a name, and 1502 %
    // 30 = 2 gives two euro signs.
    QCOMPARE(contentOf(*spilled).at(1501), QStringLiteral("1502|näme 1502|€€"));

    // Edits in spilled blocks: a NULL made a text, a text made NULL, a text
    // longer than before; the rows after them keep their values.
    awaitTask(spilled->updateValue(1499, 1, QStringLiteral("Nils")));
    // std::nullopt writes NULL. Row 2999 is id 3000, whose name is NULL already and whose note is
    // empty since 3000 % 30 = 0, so this edit shows that empty text and NULL are not confused.
    awaitTask(spilled->updateValue(2999, 2, std::nullopt));
    awaitTask(spilled->updateValue(3001, 1, QStringLiteral("a much longer name than it had before")));
    inMemory->MoveFirst(); // the in-memory copy follows, without writing
    // The other row set still holds what it read before the edits. With the three edited rows
    // replaced by hand it is what the spilled rows must now be, so a neighbour damaged by the
    // longer name would show up.
    QStringList expected = contentOf(*inMemory);
    expected[1499] = QStringLiteral("1500|Nils|");
    expected[2999] = QStringLiteral("3000|<null>|<null>");
    expected[3001] = QStringLiteral("3002|a much longer name than it had before|€€");
    QCOMPARE(contentOf(*spilled), expected);
    spilled->MoveFirst();
    // 3001 steps from row 0 lead to row 3001, which is id 3002, the row given the longer name.
    // This checks the way through the current row as well as textAt().
    for (int r = 0; r < 3001; ++r)
        moveNext(*spilled);
    QCOMPARE(spilled->text(0), QStringLiteral("3002"));
    QCOMPARE(spilled->text(1), QStringLiteral("a much longer name than it had before"));

    auto check = openConnection(sqliteProfile(file));
    // coalesce is needed because joining NULL to a text with || gives NULL for the whole.
    auto stored = awaitTask(check->Execute(QStringLiteral("SELECT coalesce(name, '<null>') || '|' || coalesce(note, '<null>') "
                                                "FROM big WHERE id IN (1500, 3000, 3002) ORDER BY id")));
    QCOMPARE(column(*stored, 0),
             QStringList({"Nils|", "<null>|<null>", "a much longer name than it had before|€€"}));
    // Destroying the row set must close its spill file and release the mapping; neither may wait
    // for the connection to close.
    spilled.reset();
    QCOMPARE(openSpillFiles(), 0);
    QVERIFY(!spillFileMapped());
}

// An edit applies only if the row is still as it was read. Otherwise it is refused with
// RowNotFoundForUpdate, so that it does not overwrite somebody else's change.
void DbAccessTest::concurrentChangeRefusesEdit()
{
    BACKEND(b);
    auto connection = openConnection(b.fields);
    DbRecordset rs;
    rs.CursorLocation = DbRecordset::UseClient;
    awaitTask(rs.Open(QStringLiteral("SELECT id, name FROM people ORDER BY id"), *connection, 2, 3));
    DbRecordset keyless;
    keyless.CursorLocation = DbRecordset::UseClient;
    awaitTask(keyless.Open(QStringLiteral("SELECT owner, note FROM notes ORDER BY owner"), *connection, 2, 3));

    // The other connection writes after both row sets have been read; the order makes their rows
    // out of date.
    auto other = openConnection(b.fields);
    awaitTask(other->Execute(QStringLiteral("UPDATE people SET name = 'Someone else' WHERE id = 3")));
    awaitTask(other->Execute(QStringLiteral("UPDATE notes SET note = 'theirs' WHERE owner = 'ann'")));

    // Row 2 is id 3. The key still finds that row, but its name is no longer Kai, and this must be
    // enough to refuse the edit.
    QCOMPARE(errorNumberOf([&] { awaitTask(rs.updateValue(2, 1, QStringLiteral("Mine"))); }), DbError::RowNotFoundForUpdate);
    QCOMPARE(rs.textAt(2, 1), QStringLiteral("Kai")); // the cell keeps what was read
    // Row 0 is ann. Without a key the old note takes part in finding the row, and first has become
    // theirs.
    QCOMPARE(errorNumberOf([&] { awaitTask(keyless.updateValue(0, 1, QStringLiteral("mine"))); }),
             DbError::RowNotFoundForUpdate);

    auto check = openConnection(b.fields);
    QCOMPARE(awaitTask(check->Execute(QStringLiteral("SELECT name FROM people WHERE id = 3")))->Fields().Item(0).Value(),
             QStringLiteral("Someone else"));
    QCOMPARE(awaitTask(check->Execute(QStringLiteral("SELECT note FROM notes WHERE owner = 'ann'")))->Fields().Item(0).Value(),
             QStringLiteral("theirs"));
}

// Two ways for a long statement to end early, told apart by the error: Timeout for the time limit
// and cancelled() for the hook. The connection must take a new statement after either.
void DbAccessTest::timeOutAndCancel()
{
    BACKEND(b);
    {
        // The second argument is the time-out in seconds, far below what the slow statement takes.
        auto connection = openConnection(b.fields, 1);
        QCOMPARE(errorNumberOf([&] { awaitTask(connection->Execute(b.sleepOneSecondPerRow)); }), DbError::Timeout);
        QCOMPARE(awaitTask(connection->Execute(QStringLiteral("SELECT 1")))->Fields().Item(0).Value(), QStringLiteral("1"));
    }
    // Opened with 0 this time, so it is the hook and not a time-out of 1 second that ends the
    // statement.
    auto connection = openConnection(b.fields, 0);
    QElapsedTimer clock;
    clock.start();
    int hookCalls = 0;
    // The hook is called again and again during the wait, and returning true asks for the cancel.
    // It answers false 20 times and true from the 21st call on.
    connection->setWaitHook([&] { return ++hookCalls > 20; }); // about 100 ms, then cancel
    try {
        awaitTask(connection->Execute(b.sleepOneSecondPerRow));
        QFAIL("the statement should have been cancelled");
    } catch (const DbError &error) {
        QVERIFY(error.cancelled());
    }
    QVERIFY(hookCalls > 20);
    // The hook has to go before the next statement: its counter is past 20, so it would ask for a
    // cancel at its first call. It also refers to hookCalls, which is destroyed before the
    // connection.
    connection->setWaitHook({});
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("SELECT 2")))->Fields().Item(0).Value(), QStringLiteral("2"));
}

// SQLite and MariaDB only; the test picks its endless statement between these two.
void DbAccessTest::workEndedWhereItWaitsStopsItsStatement_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("mariadb") << "mariadb";
}

// A window destroyed while its work waits for a statement ends the work on
// the spot: the statement is cancelled and has ended by then, and the
// connection goes on working.
void DbAccessTest::workEndedWhereItWaitsStopsItsStatement()
{
    BACKEND(b);
    const bool mariaDb = b.fields.typeText == QLatin1String("MySql");
    // Far longer than any test runs.
    const QString endless = mariaDb ? QStringLiteral("SELECT SLEEP(3600)")
                                    : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                     "WHERE i < 1000000000000) SELECT count(*) FROM n");
    auto connection = openConnection(b.fields, 0);
    bool waiting = false;
    bool wentOn = false;
    // Asked only while the work waits for a call under way.
    bool askedWhileRunning = false;
    // Never asks for a cancel itself, so if the statement ends it is due to abandonAll().
    connection->setWaitHook([&askedWhileRunning] {
        askedWhileRunning = true;
        return false;
    });
    {
        QObject window;
        // The job runs up to its first co_await before startJob() returns, which is why waiting
        // can be checked without running the event loop.
        startJob(&window, QStringLiteral("Run"), {}, [&]() -> Task<> {
            waiting = true;
            auto rows = co_await connection->Execute(endless);
            // Must not be reached: abandoned work is not resumed behind its co_await, not even
            // with an error or an empty result.
            wentOn = true;
        });
        QVERIFY(waiting);
        // Runs the event loop until the statement is really under way. Abandoning the work earlier
        // would not test the stopping of a running statement.
        QTRY_VERIFY(askedWhileRunning);
        WorkRegistry::instance().abandonAll(&window);
        // Checked with no event loop in between: the work must be gone when abandonAll() returns,
        // not some time later.
        QVERIFY(WorkRegistry::instance().idle());
    }
    QVERIFY(!wentOn);
    connection->setWaitHook({});
    if (mariaDb) {
        // The client having stopped waiting does not prove that the server stopped, so the
        // server's process list is asked. The asking query contains the endless one but is longer,
        // so it does not count itself.
        auto other = openConnection(b.fields);
        auto running = awaitTask(other->Execute(
            QStringLiteral("SELECT count(*) FROM information_schema.processlist WHERE info = '%1'").arg(endless)));
        QCOMPARE(running->text(0), QStringLiteral("0"));
    }
    // Nothing is left running on the connection: the next statement has it.
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("SELECT 3")))->text(0), QStringLiteral("3"));
}

// Texts the drivers must carry unaltered both ways: outside the Basic
// Multilingual Plane, CJK, combining marks, and Latin-1 beside them.
const QStringList kTexts = {
    QStringLiteral("smile 😀"),
    QStringLiteral("Gdańsk"),
    QStringLiteral("中文字符 テスト 한국어"),
    QStringLiteral("e\u0301 n\u0303 a\u030A combining"),
    QStringLiteral("Zoë 𝔘𝔫𝔦 👍🏽 € ÿ"),
};

void DbAccessTest::unicodeTextsRoundTrip_data() { selectsValues_data(); }

void DbAccessTest::unicodeTextsRoundTrip()
{
    BACKEND(b);
    const bool mariaDb = b.fields.typeText == QLatin1String("MySql");
    auto connection = openConnection(b.fields);
    // Not one of the tables backend() drops, so a server may still have it from an earlier run.
    awaitTask(connection->Execute(QStringLiteral("DROP TABLE IF EXISTS texts")));
    // MariaDB's three-byte utf8 cannot store characters outside the Basic Multilingual Plane, so
    // the table asks for utf8mb4 and does not depend on the server's default.
    awaitTask(connection->Execute(QStringLiteral("CREATE TABLE texts (id INTEGER PRIMARY KEY, s VARCHAR(100))") +
                        (mariaDb ? QStringLiteral(" CHARACTER SET utf8mb4") : QString())));
    // The texts are pasted into SQL and into chained arg() calls, so one added to kTexts must hold
    // neither a single quote nor a percent sign followed by a digit.
    for (int i = 0; i < kTexts.size(); ++i) {
        const QString &text = kTexts[i];
        // A character outside the BMP in a comment once spoiled the whole text.
        awaitTask(connection->Execute(QStringLiteral("INSERT INTO texts VALUES (%1, '%2') -- 😀").arg(i).arg(text)));
        // Each text is read back twice, as the stored value and as a literal of this statement, so
        // a failure tells whether the storing or the way through the statement text altered it.
        auto rs = awaitTask(connection->Execute(QStringLiteral("SELECT s, '%1' AS literal FROM texts WHERE id = %2").arg(text).arg(i)));
        QVERIFY2(!rs->Eof(), qPrintable(text));
        QCOMPARE(rs->Fields().Item(0).Value(), text);
        QCOMPARE(rs->Fields().Item(1).Value(), text);
    }
    // An edit carries them as parameters.
    DbRecordset edit;
    edit.CursorLocation = DbRecordset::UseClient;
    awaitTask(edit.Open(QStringLiteral("SELECT id, s FROM texts WHERE id = 0"), *connection, 2, 3));
    // All texts joined go into one cell, so together with their separators they must fit
    // VARCHAR(100).
    awaitTask(edit.updateValue(0, 1, kTexts.join(QLatin1Char('|'))));
    auto back = awaitTask(openConnection(b.fields)->Execute(QStringLiteral("SELECT s FROM texts WHERE id = 0")));
    QCOMPARE(back->Fields().Item(0).Value(), kTexts.join(QLatin1Char('|')));
}

// An edit whose commit fails must leave no trace: not in the file, not in the held row and not as
// a lock that stops other programs.
void DbAccessTest::failedCommitKeepsNothing()
{
    sqliteFile_ = makeSqliteFile(QStringLiteral("access.db"), QString::fromUtf8(kFixture));
    // The 2 seconds also limit how long the write waits for the lock, and so how long this test
    // takes.
    auto connection = openConnection(sqliteProfile(sqliteFile_), 2);
    DbRecordset rs;
    rs.CursorLocation = DbRecordset::UseClient;
    awaitTask(rs.Open(QStringLiteral("SELECT id, city FROM people ORDER BY id"), *connection, 2, 3));

    // Another program reads inside a transaction: its read lock stops a commit.
    sqlite3 *reader = nullptr;
    QCOMPARE(sqlite3_open(sqliteFile_.toUtf8().constData(), &reader), SQLITE_OK);
    auto exec = [&](const char *sql) { return sqlite3_exec(reader, sql, nullptr, nullptr, nullptr); };
    // BEGIN alone takes no lock in SQLite; the SELECT does, and the open transaction keeps it
    // until COMMIT. Such a read lock lets another connection prepare its change but not commit it.
    QCOMPARE(exec("BEGIN; SELECT count(*) FROM people;"), SQLITE_OK);

    int hookCalls = 0;
    connection->setWaitHook([&] {
        ++hookCalls;
        return true; // a cancel asked for by the window does not stop an edit halfway
    });
    try {
        awaitTask(rs.updateValue(0, 1, QStringLiteral("Lund"))); // gives up after the 2 s time-out
        QFAIL("the commit should have failed under the other program's lock");
    } catch (const DbError &error) {
        // The error must be SQLite's own about the lock. A cancelled error would mean that the
        // hook had stopped the edit.
        QVERIFY2(error.description().contains(QLatin1String("locked"), Qt::CaseInsensitive),
                 qPrintable(error.description()));
    }
    // The hook must have been called during the write, or its answer of true would have proved
    // nothing.
    QVERIFY2(hookCalls > 0, "the write ran without the wait hook");
    QCOMPARE(rs.textAt(0, 1), QStringLiteral("Malmö")); // the cell keeps the stored value
    // Ends the read lock, so that from here on only a lock left behind by the failed edit could
    // stop the UPDATE that follows.
    QCOMPARE(exec("COMMIT;"), SQLITE_OK);

    // Nothing of the edit stays and the database is not left locked.
    QCOMPARE(exec("UPDATE people SET city = 'Visby' WHERE id = 3;"), SQLITE_OK);
    sqlite3_close(reader);
    auto check = openConnection(sqliteProfile(sqliteFile_));
    // Malmö shows that the edit was rolled back, and Visby is the other program's own change.
    QCOMPARE(column(*awaitTask(check->Execute(QStringLiteral("SELECT city FROM people ORDER BY id"))), 0),
             QStringList({"Malmö", "Oslo", "Visby"}));
    // The connection writes again once the lock is gone.
    connection->setWaitHook({});
    // The same row set goes on working. Row 1 is still as it was read, while row 2 has become
    // Visby in the database and an edit of it would be refused.
    awaitTask(rs.updateValue(1, 1, QStringLiteral("Bergen")));
    QCOMPARE(awaitTask(check->Execute(QStringLiteral("SELECT city FROM people WHERE id = 2")))->Fields().Item(0).Value(),
             QStringLiteral("Bergen"));
}

void DbAccessTest::cancelEndsAWaitForAnotherProgramsLock()
{
    // Another program holds the SQLite file's write lock: a statement waits
    // for it, and a cancel ends the wait then, not at the time-out, so the
    // connection is not given up on and goes on working.
    sqliteFile_ = makeSqliteFile(QStringLiteral("lockwait.db"), QString::fromUtf8(kFixture));
    // With 30 seconds allowed, an end after some ten hook calls can only come from the cancel.
    auto connection = openConnection(sqliteProfile(sqliteFile_), 30);
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(sqliteFile_.toUtf8().constData(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, without a table being touched first.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    int hookCalls = 0;
    // False for ten calls, then true. Unlike the edit in failedCommitKeepsNothing(), a statement
    // run by Execute does obey the hook.
    connection->setWaitHook([&] { return ++hookCalls > 10; }); // about 50 ms into the wait
    try {
        awaitTask(connection->Execute(QStringLiteral("UPDATE people SET city = 'Lund' WHERE id = 1")));
        QFAIL("the update should have been cancelled while it waited");
    } catch (const DbError &error) {
        QVERIFY2(error.cancelled(), qPrintable(error.description()));
    }
    QVERIFY(hookCalls > 10);
    // The exclusive lock keeps readers out too, so it has to be released before the SELECT below.
    QCOMPARE(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    connection->setWaitHook({});
    // Still the fixture's city: the cancelled UPDATE did not go through later, once the lock was
    // free.
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("SELECT city FROM people WHERE id = 1")))->Fields().Item(0).Value(),
             QStringLiteral("Malmö"));
}

// Two databases each have a customers table with the same row (1, 'Ann'). An edit sent to the
// wrong one would therefore find its row and succeed, and only the check of both tables shows
// where it went.
void DbAccessTest::editWritesTheTableOfItsOwnDatabase()
{
    VANTREL_REQUIRE_MARIADB(server);
    auto connection = openConnection(mySqlProfile(server));
    runScript(*connection, QStringLiteral(
        "CREATE DATABASE IF NOT EXISTS vantrel_staging; DROP TABLE IF EXISTS vantrel_staging.customers;"
        "DROP TABLE IF EXISTS customers;"
        "CREATE TABLE vantrel_staging.customers (id INT PRIMARY KEY, name VARCHAR(40));"
        "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40));"
        "INSERT INTO vantrel_staging.customers VALUES (1, 'Ann');"
        "INSERT INTO customers VALUES (1, 'Ann')"));
    DbRecordset rs;
    rs.CursorLocation = DbRecordset::UseClient;
    // The table is named with its database, which is not the one the connection works in. The edit
    // has to keep that qualifier.
    awaitTask(rs.Open(QStringLiteral("select id, name from vantrel_staging.customers"), *connection, 2, 3));
    awaitTask(rs.updateValue(0, 1, QStringLiteral("Staged")));

    auto check = openConnection(mySqlProfile(server));
    QCOMPARE(awaitTask(check->Execute(QStringLiteral("SELECT name FROM vantrel_staging.customers")))->Fields().Item(0).Value(),
             QStringLiteral("Staged"));
    QCOMPARE(awaitTask(check->Execute(QStringLiteral("SELECT name FROM customers")))->Fields().Item(0).Value(),
             QStringLiteral("Ann"));
}

// Each profile differs from a working one in a single field, so each error has one cause. An
// unknown database and a server that does not answer both count as NotFound; a refused password is
// LoginFailed.
void DbAccessTest::mariaDbLoginErrors()
{
    VANTREL_REQUIRE_MARIADB(server);
    ProfileFields wrongPassword = mySqlProfile(server);
    wrongPassword.password = QStringLiteral("not-the-password");
    ProfileFields unknownDatabase = mySqlProfile(server);
    unknownDatabase.databaseName = QStringLiteral("no_such_db");
    ProfileFields closedPort = mySqlProfile(server);
    closedPort.location = QStringLiteral("127.0.0.1:1");

    QCOMPARE(errorNumberOf([&] { openConnection(wrongPassword); }), DbError::LoginFailed);
    QCOMPARE(errorNumberOf([&] { openConnection(unknownDatabase); }), DbError::NotFound);
    QCOMPARE(errorNumberOf([&] { openConnection(closedPort); }), DbError::NotFound);
    try {
        // The server's own wording must remain in the description beside the common number.
        openConnection(wrongPassword);
    } catch (const DbError &error) {
        QVERIFY2(error.description().contains(QLatin1String("Access denied")), qPrintable(error.description()));
    }
}

void DbAccessTest::fieldsReachTheDriverWhole()
{
    VANTREL_REQUIRE_MARIADB(server);
    // A login whose password holds the separators of a connection string.
    const QString password = QStringLiteral("x;Database=mysql;}{y}");
    auto admin = openConnection(mySqlProfile(server));
    // Users stay on the server between runs, and CREATE USER fails for one that exists.
    awaitTask(admin->Execute(QStringLiteral("DROP USER IF EXISTS 'odd'@'127.0.0.1'")));
    awaitTask(admin->Execute(QStringLiteral("CREATE USER 'odd'@'127.0.0.1' IDENTIFIED BY '%1'").arg(password)));

    ProfileFields odd = mySqlProfile(server);
    odd.userName = QStringLiteral("odd");
    odd.password = password;
    odd.databaseName = QStringLiteral("information_schema"); // open to every login
    auto connection = openConnection(odd);
    // The login works only if the password arrived whole. The database shows that the
    // Database=mysql inside the password was not read as a setting of its own.
    auto who = awaitTask(connection->Execute(QStringLiteral("SELECT DATABASE(), CURRENT_USER()")));
    QCOMPARE(who->Fields().Item(0).Value(), QStringLiteral("information_schema"));
    QCOMPARE(who->Fields().Item(1).Value(), QStringLiteral("odd@127.0.0.1"));

    // A location cannot bring a user of its own.
    ProfileFields location = odd;
    // The appended user and password are valid ones and the profile's own password is wrong, so
    // the login could succeed only if the location's parts were taken as settings.
    location.location = server.location() + QStringLiteral(";UID=%1;PWD=%2").arg(server.user, server.password);
    location.password = QStringLiteral("wrong");
    QVERIFY(errorNumberOf([&] { openConnection(location); }) != 0);
    // Nor a password a database.
    ProfileFields sneaky = mySqlProfile(server);
    // Cut at the semicolon this would be the right password and a database. Taken whole it is a
    // wrong password, so LoginFailed is the answer expected.
    sneaky.password = server.password + QStringLiteral(";Database=mysql");
    QCOMPARE(errorNumberOf([&] { openConnection(sneaky); }), DbError::LoginFailed);
}

// What the drivers answer for an array of rows, as each of them does it.
void DbAccessTest::arrayRowOutcomes_data()
{
    using O = RowOutcome;
    // Marks a status entry the driver did not write.
    constexpr unsigned short unset = kStatusNotSet;
    QTest::addColumn<std::vector<unsigned short>>("status");
    QTest::addColumn<qulonglong>("processed");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<std::vector<RowOutcome>>("expected");
    // Success with a message attached counts as done, just like plain success.
    QTest::newRow("every row done") << std::vector<unsigned short>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS_WITH_INFO}
                                    << qulonglong(2) << true << std::vector<O>{O::Done, O::Done};
    // One failed entry among the statuses can be blamed on that row: the row before it is done and
    // the unused one after it did not run.
    QTest::newRow("stopped at a failed row")
        << std::vector<unsigned short>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED} << qulonglong(2) << false
        << std::vector<O>{O::Done, O::Failed, O::NotRun};
    // The array as one unit (each entry filled with a byte-wide value).
    QTest::newRow("diagnostics unavailable") << std::vector<unsigned short>{257, 257} << qulonglong(0) << false
                                             << std::vector<O>{O::Unknown, O::Unknown};
    // A group of rows failed as one unit, every row of it marked so.
    QTest::newRow("a group of rows failed")
        << std::vector<unsigned short>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_ERROR, unset} << qulonglong(3)
        << false << std::vector<O>{O::Done, O::Unknown, O::Unknown, O::NotRun};
    // Stopped at a failure: the count may or may not take in the failed row.
    QTest::newRow("no status, failed") << std::vector<unsigned short>{unset, unset, unset, unset, unset}
                                       << qulonglong(2) << false
                                       << std::vector<O>{O::Done, O::Unknown, O::Unknown, O::NotRun, O::NotRun};
    // Without a count nothing tells where the run stopped, so no row can be called done or not
    // run.
    QTest::newRow("no status, no count, failed") << std::vector<unsigned short>{unset, unset}
                                                 << qulonglong(kProcessedNotSet) << false
                                                 << std::vector<O>{O::Unknown, O::Unknown};
    // The call succeeded but took in 1 row of 3. With no failure in play the count is exact: the
    // first row is done and the other two did not run.
    QTest::newRow("no status, fewer rows processed") << std::vector<unsigned short>{unset, unset, unset}
                                                     << qulonglong(1) << true
                                                     << std::vector<O>{O::Done, O::NotRun, O::NotRun};
    // A driver that tells nothing may have run the first row only.
    QTest::newRow("nothing told") << std::vector<unsigned short>{unset, unset} << qulonglong(kProcessedNotSet) << true
                                  << std::vector<O>{O::Unknown, O::Unknown};
    // With a single row the failure can only be its own, so it is Failed where two rows would be
    // Unknown.
    QTest::newRow("one row, failed") << std::vector<unsigned short>{unset} << qulonglong(kProcessedNotSet) << false
                                     << std::vector<O>{O::Failed};
    // The status says the second row was not used, while the count of 2 takes it in. The two
    // contradict each other, so the outcome stays Unknown.
    QTest::newRow("unused within the processed count")
        << std::vector<unsigned short>{SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED} << qulonglong(2) << true
        << std::vector<O>{O::Done, O::Unknown};
}

// rowOutcomes() works from the status array, the processed count and the call's success alone, so
// answers of different drivers can be tested here without having those drivers.
void DbAccessTest::arrayRowOutcomes()
{
    QFETCH(std::vector<unsigned short>, status);
    QFETCH(qulonglong, processed);
    QFETCH(bool, succeeded);
    QFETCH(std::vector<RowOutcome>, expected);
    QVERIFY(rowOutcomes(status, processed, succeeded) == expected);
}

VANTREL_TEST_MAIN(DbAccessTest)
#include "tst_dbaccess.moc"
