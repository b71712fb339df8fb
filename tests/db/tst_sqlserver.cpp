// The SQL Server paths of the data access layer, through the real FreeTDS
// driver against the project's TDS test server, at TDS 7.4 and 7.1.

#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbSteps.h"
#include "DbRecordset.h"
#include "Job.h"
#include "TdsTestServer.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "Settle.h"
#include "WorkRegistry.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// One statement to a line. The tests below count on these three rows: the NULL name at id 2, the
// texts beyond ASCII at ids 1 and 3, and the total of 3 that shows a connection still works after
// an error or a cancel.
const QString kSetup = QStringLiteral(
    "CREATE TABLE people (id INT PRIMARY KEY, name NVARCHAR(40) NULL, city NVARCHAR(40) NULL);\n"
    "INSERT INTO people VALUES (1, N'Zoë Ånström', N'Malmö');\n"
    "INSERT INTO people VALUES (2, NULL, N'Oslo');\n"
    "INSERT INTO people VALUES (3, N'Kai', N'€ city');\n");

} // namespace

// A server for this test function that answers at the row's protocol version.
#define START_SERVER_AT_VERSION(var)                                                                  \
    TdsTestServer var(kSetup, TdsTestServer::Options{version, {}, {}, {}});                               \
    QVERIFY2(var.isRunning(), qPrintable(var.failure()))

// Each test starts a server of its own from the same setup, so rows changed by one are not seen by
// another. Most run once for each pairing of connection type and protocol version, by way of one
// shared data function; the rest fix these themselves.
class SqlServerTest : public QObject {
    Q_OBJECT
private slots:
    void queriesAndResults_data();
    void queriesAndResults();
    void toolsConnectionString();
    void clientSideEditWritesBack_data() { queriesAndResults_data(); }
    void clientSideEditWritesBack();
    void loginErrors_data() { queriesAndResults_data(); }
    void loginErrors();
    void cancelWhileRowsArrive_data() { queriesAndResults_data(); }
    void cancelWhileRowsArrive();
    void cancelAsTheStatementBegins();
    void unicodeTextsRoundTrip_data() { queriesAndResults_data(); }
    void unicodeTextsRoundTrip();
    void fieldsReachTheDriverWhole();
};

// Makes four rows, from "SQL 7.4" to "SQL Express 7.1". The other data slots call this one, so a
// type or version added here reaches all of those tests.
void SqlServerTest::queriesAndResults_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    for (const char *version : {"7.4", "7.1"}) {
        for (const char *type : {"SQL", "SQL Express"})
            QTest::newRow(QByteArray(type) + " " + version) << QString::fromLatin1(type) << QString::fromLatin1(version);
    }
}

void SqlServerTest::queriesAndResults()
{
    QFETCH(QString, type);
    // Has to carry this name: the macro that starts the server reads a local variable called
    // version.
    QFETCH(QString, version);
    START_SERVER_AT_VERSION(server);
    auto connection = openConnection(server.profile(type));

    auto rs = awaitTask(connection->Execute(QStringLiteral("select id, name, city from [dbo].[people] order by id")));
    QCOMPARE(rs->Fields().Count(), 3);
    // The column is called name in the statement, so finding it as NAME shows that the lookup
    // ignores case.
    QCOMPARE(rs->Fields().Item(QStringLiteral("NAME")).Value(), QStringLiteral("Zoë Ånström"));
    moveNext(*rs);
    // A NULL shows only through isNull; its Value is an empty string, just like that of an empty
    // text.
    QVERIFY(rs->isNull(1));
    QCOMPARE(rs->Fields().Item(1).Value(), QString());
    moveNext(*rs);
    QCOMPARE(rs->Fields().Item(2).Value(), QStringLiteral("€ city"));
    moveNext(*rs);
    QVERIFY(rs->Eof());

    // The query run's count suffix: the update's count, then the count as a result.
    auto update = awaitTask(connection->Execute(
        QStringLiteral("update people set city = 'Bergen' where id >= 2 select @@RowCount as 'Affected Rows' ")));
    // The batch gives two results. The update has no columns and comes as a closed recordset
    // (State 0); NextRecordset then moves on to the select, which is open (State 1). The count is
    // 2 because ids 2 and 3 match id >= 2.
    QCOMPARE(update->State(), 0);
    auto count = awaitTask(update->NextRecordset());
    QCOMPARE(count->State(), 1);
    QCOMPARE(count->Fields().Item(0).Name(), QStringLiteral("Affected Rows"));
    QCOMPARE(count->Fields().Item(0).Value(), QStringLiteral("2"));

    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("CREATE TABLE made (x INT)")))->State(), 0);
    // The server's error has to arrive as the program's own number, and the statement after it
    // shows that the connection survived. The count is still 3, since the update above changed
    // rows but added none.
    QCOMPARE(errorNumberOf([&] { awaitTask(connection->Execute(QStringLiteral("select * from missing_table"))); }),
             DbError::NoSuchTable);
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("select count(*) from people")))->Fields().Item(0).Value(),
             QStringLiteral("3"));
}

void SqlServerTest::toolsConnectionString()
{
    VANTREL_START_TDS_SERVER(server, kSetup);
    DbConnection connection;
    // Opens from a complete ODBC string instead of profile fields, with the port behind a comma in
    // the server name. The last three values are put in by one arg call, so a percent sign in one
    // of them is not taken for another placeholder.
    awaitTask(connection.Open(QStringLiteral("Driver={SQL Server};Server=127.0.0.1,%1;UID=%2;PWD=%3;Database=%4")
                        .arg(server.port())
                        .arg(QLatin1String(TdsTestServer::User), QLatin1String(TdsTestServer::Password),
                             QLatin1String(TdsTestServer::Database))));
    QCOMPARE(awaitTask(connection.Execute(QStringLiteral("select name from people where id = 3")))->Fields().Item(0).Value(),
             QStringLiteral("Kai"));
}

void SqlServerTest::clientSideEditWritesBack()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    START_SERVER_AT_VERSION(server);
    auto connection = openConnection(server.profile(type));
    DbRecordset rs;
    rs.CursorLocation = DbRecordset::UseClient;
    awaitTask(rs.Open(QStringLiteral("select id, name, city from people order by id"), *connection, 2, 3));
    QCOMPARE(rs.RecordCount(), 3L);
    // Rows and columns count from 0, so this is the name at id 2. It was NULL, so the edit must
    // also be able to find a row whose old value is a NULL.
    awaitTask(rs.updateValue(1, 1, QStringLiteral("Nils")));

    // A second connection changes the city at id 3 behind the recordset's back. The recordset
    // still holds '€ city', so its own edit of that row finds nothing to update and must fail
    // instead of overwriting the newer value.
    auto other = openConnection(server.profile(type));
    awaitTask(other->Execute(QStringLiteral("update people set city = N'Somewhere' where id = 3")));
    QCOMPARE(errorNumberOf([&] { awaitTask(rs.updateValue(2, 2, QStringLiteral("Mine"))); }), DbError::RowNotFoundForUpdate);

    // Shows both halves in the database itself: the first edit was written, and the refused one
    // left the other connection's value in place.
    auto check = awaitTask(other->Execute(QStringLiteral("select name, city from people where id in (2, 3) order by id")));
    QCOMPARE(check->Fields().Item(0).Value(), QStringLiteral("Nils"));
    moveNext(*check);
    QCOMPARE(check->Fields().Item(1).Value(), QStringLiteral("Somewhere"));
}

void SqlServerTest::loginErrors()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    START_SERVER_AT_VERSION(server);
    // Three copies of a working profile, each with a single field changed, so that each error can
    // come from that field alone.
    ProfileFields wrongPassword = server.profile(type);
    wrongPassword.password = QStringLiteral("wrong");
    ProfileFields unknownDatabase = server.profile(type);
    unknownDatabase.databaseName = QStringLiteral("nowhere");
    ProfileFields closedPort = server.profile(type);
    closedPort.location = QStringLiteral("127.0.0.1,1");

    QCOMPARE(errorNumberOf([&] { openConnection(wrongPassword); }), DbError::LoginFailed);
    // An unknown database and a port that does not answer share one number, while a wrong password
    // has its own.
    QCOMPARE(errorNumberOf([&] { openConnection(unknownDatabase); }), DbError::NotFound);
    QCOMPARE(errorNumberOf([&] { openConnection(closedPort); }), DbError::NotFound);
    // Goes through the wrong password again to look at the text, as errorNumberOf gives only the
    // number. A login that succeeded would slip through this block, but the first check above has
    // already ruled that out.
    try {
        openConnection(wrongPassword);
    } catch (const DbError &error) {
        QVERIFY2(error.description().contains(QLatin1String("Login failed")), qPrintable(error.description()));
    }
}

void SqlServerTest::cancelWhileRowsArrive()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    START_SERVER_AT_VERSION(server);
    auto connection = openConnection(server.profile(type));
    awaitTask(connection->Execute(QStringLiteral("create table big (x int)")));
    awaitTask(connection->Execute(QStringLiteral("insert into big values (1)")));
    // Each round adds the current row count to every x: 1 becomes 1 and 2, then 1 to 4, and after
    // 14 rounds 1 to 16384 without duplicates.
    for (int doubling = 0; doubling < 14; ++doubling) // 16384 rows
        awaitTask(connection->Execute(QStringLiteral("insert into big select x + (select count(*) from big) from big")));

    // Closing a result with rows still coming sends an attention.
    {
        // The sleep slows the result down, so the block ends, and the recordset with it, long
        // before the last row has come. The connection has to be usable for the next statement
        // straight away.
        auto rs = awaitTask(connection->Execute(QStringLiteral("select x, sleep_ms(1) from big")));
        QVERIFY(!rs->Eof());
    }
    // A cancel asked for while the server is still sending rows.
    int calls = 0;
    // Says no ten times and yes from the eleventh question on, so that the cancel falls while rows
    // are arriving and not before the statement has started.
    connection->setWaitHook([&] { return ++calls > 10; });
    try {
        auto rs = awaitTask(connection->Execute(QStringLiteral("select x, sleep_ms(5) from big")));
        while (!rs->Eof())
            moveNext(*rs);
        QFAIL("the statement should have been cancelled");
    } catch (const DbError &error) {
        QVERIFY2(error.cancelled(), qPrintable(error.description()));
    }
    // The hook refers to the local counter and would go on saying yes, so it is removed before the
    // connection is tried again.
    connection->setWaitHook({});
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("select count(*) from people")))->Fields().Item(0).Value(),
             QStringLiteral("3"));
}

// A cancel asked for before the statement is sent goes out the moment the
// driver has the call: the driver takes it only once the call holds the
// statement's connection, so the cancel waits for that, and the statement
// ends as cancelled, every time, without harm to the driver.
void SqlServerTest::cancelAsTheStatementBegins()
{
    // The macro needs a variable of this name. This test has no data rows to fetch one from, so it
    // leaves the version unset.
    const QString version;
    START_SERVER_AT_VERSION(server);
    auto connection = openConnection(server.profile(QStringLiteral("SQL")));
    // How far the call has come when the cancel goes out differs from run to run, so one success
    // proves little. All the attempts share one connection, which must survive each of them.
    for (int attempt = 0; attempt < 40; ++attempt) {
        QString outcome;
        // The job writes to outcome by reference. That holds because settle waits for the job
        // before outcome is read and goes out of scope.
        startJob(nullptr, QStringLiteral("Run"), {}, [&]() -> Task<> {
            // The job cancels itself before it awaits the statement, so the request is already
            // pending when Execute begins.
            Job::current()->requestCancel();
            try {
                // Long enough that a lost cancel shows: the sleep would run to its end and the
                // outcome would be "not cancelled".
                co_await connection->Execute(QStringLiteral("select sleep_ms(3000)"));
                outcome = QStringLiteral("not cancelled");
            } catch (const DbError &error) {
                outcome = error.cancelled() ? QStringLiteral("cancelled") : error.description();
            }
        });
        QVERIFY(settle());
        QCOMPARE(outcome, QStringLiteral("cancelled"));
    }
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("select count(*) from people")))->Fields().Item(0).Value(),
             QStringLiteral("3"));
}

void SqlServerTest::unicodeTextsRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    START_SERVER_AT_VERSION(server);
    // Characters beyond 16 bits, Latin letters outside Latin-1, three East Asian scripts, and
    // letters followed by combining marks. The last must come back as two characters, "e" and
    // U+0301, and not merged into one. None holds a quote or a percent sign, so they can go into
    // the statements below as they are.
    const QStringList texts = {
        QStringLiteral("smile 😀"),
        QStringLiteral("Gdańsk"),
        QStringLiteral("中文字符 テスト 한국어"),
        QStringLiteral("e\u0301 n\u0303 a\u030A combining"),
        QStringLiteral("Zoë 𝔘𝔫𝔦 👍🏽 € ÿ"),
    };
    auto connection = openConnection(server.profile(type));
    awaitTask(connection->Execute(QStringLiteral("create table texts (id int primary key, s nvarchar(100))")));
    for (int i = 0; i < texts.size(); ++i) {
        // The emoji in the trailing comment makes the statement longer in UTF-16 units than in
        // characters even for plain texts, so a length counted wrongly would cut or spoil the
        // statement.
        awaitTask(connection->Execute(QStringLiteral("insert into texts values (%1, N'%2') -- 😀").arg(i).arg(texts[i])));
        auto rs = awaitTask(connection->Execute(
            QStringLiteral("select s, N'%1' as literal from texts where id = %2").arg(texts[i]).arg(i)));
        // The first column has been through the table, the second comes straight back from the
        // statement, so a failure tells which path changed the text.
        QCOMPARE(rs->Fields().Item(0).Value(), texts[i]);
        QCOMPARE(rs->Fields().Item(1).Value(), texts[i]);
    }
    DbRecordset edit;
    edit.CursorLocation = DbRecordset::UseClient;
    awaitTask(edit.Open(QStringLiteral("select id, s from texts where id = 0"), *connection, 2, 3));
    // The third way in: all five texts go through a recordset edit as one value. Joined, they are
    // 67 UTF-16 units, within the column's 100.
    awaitTask(edit.updateValue(0, 1, texts.join(QLatin1Char('|'))));
    QCOMPARE(awaitTask(connection->Execute(QStringLiteral("select s from texts where id = 0")))->Fields().Item(0).Value(),
             texts.join(QLatin1Char('|')));
}

void SqlServerTest::fieldsReachTheDriverWhole()
{
    // A login whose password holds the separators of a connection string,
    // naming a database it must not reach.
    const QString password = QStringLiteral("x;Database=master;}{y}");
    // The server accepts this extra login and also has a database called master. It has to exist:
    // if part of the password were read as a setting, the login would end up there and db_name()
    // would show it.
    TdsTestServer server(kSetup, TdsTestServer::Options{{}, {QStringLiteral("odd:") + password},
                                                        {QStringLiteral("master")}, {}});
    QVERIFY2(server.isRunning(), qPrintable(server.failure()));
    for (const char *type : {"SQL", "SQL Express"}) {
        ProfileFields odd = server.profile(QLatin1String(type));
        odd.userName = QStringLiteral("odd");
        odd.password = password;
        auto connection = openConnection(odd);
        QCOMPARE(awaitTask(connection->Execute(QStringLiteral("select db_name()")))->Fields().Item(0).Value(),
                 QLatin1String(TdsTestServer::Database));

        // The added text has to count as part of the password and make it wrong. Read as a setting
        // of its own, it would leave the right password in place and the login would succeed.
        ProfileFields sneaky = server.profile(QLatin1String(type));
        sneaky.password += QStringLiteral(";Database=master");
        QCOMPARE(errorNumberOf([&] { openConnection(sneaky); }), DbError::LoginFailed);
        // The same for the location: a user name and password placed in it must not replace those
        // of the profile, whose password is wrong. Only the failure matters here, so any error
        // number will do.
        ProfileFields location = odd;
        location.location += QStringLiteral(";UID=sa;PWD=") + QLatin1String(TdsTestServer::Password);
        location.password = QStringLiteral("wrong");
        QVERIFY(errorNumberOf([&] { openConnection(location); }) != 0);
    }
}

VANTREL_TEST_MAIN(SqlServerTest)
#include "tst_sqlserver.moc"
