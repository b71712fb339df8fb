// The connection string of every database type, built from the profile
// panel's fields, and its translation for the ODBC drivers of this machine.

#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "OdbcTranslation.h"
#include "TestEnvironment.h"

using namespace vantrel;

// Lets a test table hold whole ProfileFields values. It stands at global scope and ahead of the
// first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(vantrel::ProfileFields)

class ConnectionStringsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the functions by name: the one ending in _data runs first and fills a table,
    // then its partner runs once for each row.
    void exactStrings_data();
    void exactStrings();
    void timeoutDependsOnPurpose_data();
    void timeoutDependsOnPurpose();
    void accessPasswordProperty();
    void translation_data();
    void translation();
    void translationRefusals_data();
    void translationRefusals();
    void profileFieldsAsWholeValues_data();
    void profileFieldsAsWholeValues();
};

// One row for each way the panel can be filled in, with the string expected to the last character.
// Order of keys, letter case and blanks all count, even the blank before Password in the Oracle
// string.
void ConnectionStringsTest::exactStrings_data()
{
    QTest::addColumn<ProfileFields>("fields");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("disablesTools");

    // The sixth field is "dbpw" in every row and turns up in none of the expected strings, so a
    // string that let it through would fail.
    const auto f = [](QString type, QString user, QString pwd, QString location, QString db) {
        return ProfileFields{type, user, pwd, location, db, QStringLiteral("dbpw")};
    };
    // Outcomes are kept as int, which the table and QCOMPARE handle without registering the enum.
    const int configured = int(ConfigureOutcome::Configured);
    // Host and port stay together as typed, "srv,1433"; they are split only when the string is
    // translated for ODBC.
    QTest::newRow("sql") << f("SQL", "sa", "pw", "srv,1433", "Sales") << configured
                         << "Provider=SQLOLEDB.1;User ID=sa;pwd=pw;Initial Catalog=Sales;Data Source=srv,1433" << false;
    // The type is matched without regard to case.
    QTest::newRow("sql lower case") << f("sql", "sa", "pw", "srv", "db") << configured
                                    << "Provider=SQLOLEDB.1;User ID=sa;pwd=pw;Initial Catalog=db;Data Source=srv"
                                    << false;
    // Blanks are not trimmed from the type, so " SQL" is unknown and the connection string stays
    // empty.
    QTest::newRow("sql with leading blank") << f(" SQL", "sa", "pw", "srv", "db")
                                            << int(ConfigureOutcome::Unrecognised) << "" << false;
    QTest::newRow("suggestion") << f("Suggestion", "sa", "pw", "srv", "db") << int(ConfigureOutcome::Unrecognised)
                                << "" << false;
    // An empty type has an outcome of its own, apart from a name that is not recognised.
    QTest::newRow("no type") << f("", "sa", "pw", "srv", "db") << int(ConfigureOutcome::NoType) << "" << false;
    // For Access the location is the file, and user, password and database name are left out of
    // the string. The provider and the database password are set beside it, as
    // accessPasswordProperty() checks.
    QTest::newRow("access") << f("Access", "ignored", "ignored", "/data/shop.mdb", "ignored") << configured
                            << "Data Source=/data/shop.mdb" << false;
    // The one row that expects the tools to be disabled.
    QTest::newRow("mysql") << f("MySql", "root", "pw", "db.host", "shop") << configured
                           << "Driver={MySql};Server=db.host;UID=root;PWD=pw;WSID=ZUDOVURAD;Language=us_english;"
                              "Database=shop;DSN=;"
                           << true;
    // The database name goes into Data Source here and the location into Server, unlike the SQL
    // rows, where the location is the Data Source.
    QTest::newRow("oracle") << f("Oracle", "scott", "tiger", "orahost", "ORCL") << configured
                            << "Provider=MSDAORA;Data Source=ORCL;User ID=scott; Password=tiger;Server=orahost;"
                            << false;
    QTest::newRow("express with login") << f("SQL Express", "sa", "pw", "srv\\SQLEXPRESS", "db") << configured
                                        << "Provider=SQLNCLI.1;UID=sa;PWD=pw;Initial Catalog=db;"
                                           "Data Source=srv\\SQLEXPRESS"
                                        << false;
    // One filled login field is enough to keep the login form, with the empty half written as
    // "PWD=" or "UID=".
    QTest::newRow("express empty password") << f("SQL Express", "sa", "", "srv", "db") << configured
                                            << "Provider=SQLNCLI.1;UID=sa;PWD=;Initial Catalog=db;Data Source=srv"
                                            << false;
    QTest::newRow("express empty user") << f("SQL Express", "", "pw", "srv", "db") << configured
                                        << "Provider=SQLNCLI.1;UID=;PWD=pw;Initial Catalog=db;Data Source=srv"
                                        << false;
    // Integrated security is chosen only when user and password are both empty.
    QTest::newRow("express integrated") << f("SQL Express", "", "", "srv", "db") << configured
                                        << "Provider=SQLNCLI.1;Integrated Security=SSPI; Persist Security "
                                           "Info=False;Initial Catalog=db;Data Source=srv"
                                        << false;
    // The password goes in unquoted, so split at semicolons this string reads "pwd=a" and then
    // "b". The whole value travels beside it in connection.Login, which
    // profileFieldsAsWholeValues() passes on to the translation.
    QTest::newRow("password with semicolon") << f("SQL", "sa", "a;b", "srv", "db") << configured
                                             << "Provider=SQLOLEDB.1;User ID=sa;pwd=a;b;Initial Catalog=db;"
                                                "Data Source=srv"
                                             << false;
    QTest::newRow("sqlite") << f("SQLite", "", "", "/home/u/sample.db", "") << configured
                            << "Driver={SQLite3};Database=/home/u/sample.db" << false;
    QTest::newRow("postgresql") << f("PostgreSQL", "ann", "pw", "pg.host:5433", "shop") << configured
                                << "Driver={PostgreSQL};Server=pg.host:5433;Database=shop;Uid=ann;Pwd=pw;" << false;
}

// Starts from a new connection for each row, so a refused type must leave ConnectionString empty
// and cannot inherit a string from the row before.
void ConnectionStringsTest::exactStrings()
{
    QFETCH(ProfileFields, fields);
    QFETCH(int, outcome);
    QFETCH(QString, expected);
    QFETCH(bool, disablesTools);

    DbConnection connection;
    const ConfigureResult result = ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(connection.ConnectionString, expected);
    QCOMPARE(result.disableTools, disablesTools);
}

// Expected command timeouts for the two purposes. Where a row names the fallback, configuring must
// leave the default of the connection alone.
void ConnectionStringsTest::timeoutDependsOnPurpose_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("queryRun");
    QTest::addColumn<int>("import");
    const int fallback = DbConnection::DefaultCommandTimeout;
    // Only this type treats the purposes differently: 0 for a query run, the default for an
    // import.
    QTest::newRow("sql") << "SQL" << 0 << fallback;
    // Access gets 0 for both purposes.
    QTest::newRow("access") << "Access" << 0 << 0;
    QTest::newRow("mysql") << "MySql" << fallback << fallback;
    QTest::newRow("express") << "SQL Express" << fallback << fallback;
    QTest::newRow("postgresql") << "PostgreSQL" << fallback << fallback;
}

void ConnectionStringsTest::timeoutDependsOnPurpose()
{
    QFETCH(QString, type);
    QFETCH(int, queryRun);
    QFETCH(int, import);
    ProfileFields fields{type, "u", "p", "l", "d", ""};
    // Two connections, because a timeout set for the first purpose would still be there when the
    // second was checked.
    DbConnection forRun, forImport;
    ConfigureConnection(forRun, fields, ConnectionPurpose::QueryRun);
    ConfigureConnection(forImport, fields, ConnectionPurpose::Import);
    QCOMPARE(forRun.CommandTimeout, queryRun);
    QCOMPARE(forImport.CommandTimeout, import);
}

void ConnectionStringsTest::accessPasswordProperty()
{
    DbConnection connection;
    // The type is in capitals here, which must select Access just as "Access" does.
    ConfigureConnection(connection, ProfileFields{"ACCESS", "u", "p", "/f.mdb", "", ""}, ConnectionPurpose::QueryRun);
    QCOMPARE(connection.Provider, QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    // The key is looked for first, since a lookup of an absent key can give an empty string as
    // well.
    QVERIFY(connection.Properties.contains(QStringLiteral("Jet OLEDB:Database Password")));
    QCOMPARE(connection.Properties.value(QStringLiteral("Jet OLEDB:Database Password")), QString());
}

// Source strings as the program builds them, next to what the ODBC drivers are given. Keys are
// renamed (Data Source to Server, Initial Catalog to Database) and put in a fixed order.
void ConnectionStringsTest::translation_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("odbc");
    QTest::newRow("sql, host and port")
        << "Provider=SQLOLEDB.1;User ID=sa;pwd=pw;Initial Catalog=Sales;Data Source=127.0.0.1,1433"
        << "Driver={FreeTDS};Server=127.0.0.1;Port=1433;UID=sa;PWD=pw;Database=Sales;";
    // A colon splits off the port just as the comma does. The password p{w} contains braces, so it
    // is enclosed in another pair and becomes {p{w}}.
    QTest::newRow("express, colon port")
        << "Provider=SQLNCLI.1;UID=sa;PWD=p{w};Initial Catalog=db;Data Source=host:2000"
        << "Driver={FreeTDS};Server=host;Port=2000;UID=sa;PWD={p{w}};Database=db;";
    // A string that names the SQL Server driver instead of a provider ends up at the same ODBC
    // driver.
    QTest::newRow("tools form") << "Driver={SQL Server};Server=srv;UID=sa;PWD=x;Database=db"
                                << "Driver={FreeTDS};Server=srv;UID=sa;PWD=x;Database=db;";
    // WSID, Language and DSN are dropped, and a fixed Option is added at the end.
    QTest::newRow("mysql") << "Driver={MySql};Server=h:3307;UID=u;PWD=p;WSID=ZUDOVURAD;Language=us_english;"
                              "Database=shop;DSN=;"
                           << "Driver={MariaDB Unicode};Server=h;Port=3307;UID=u;PWD=p;Database=shop;"
                              "Option=67108866;";
    QTest::newRow("postgresql, port") << "Driver={PostgreSQL};Server=pg:5433;Database=shop;Uid=u;Pwd=p;"
                                      << "Driver={PostgreSQL Unicode};Server=pg;Port=5433;Database=shop;UID=u;PWD=p;"
                                         "UseDeclareFetch=1;Fetch=10000;UnknownsAsLongVarchar=1;";
    // Without a port in the server name no Port key is written, not even a default one.
    QTest::newRow("postgresql, no port") << "Driver={PostgreSQL};Server=pg;Database=shop;Uid=u;Pwd=p;"
                                         << "Driver={PostgreSQL Unicode};Server=pg;Database=shop;UID=u;PWD=p;"
                                            "UseDeclareFetch=1;Fetch=10000;UnknownsAsLongVarchar=1;";
    // A key the translation has no rule for is kept and put after the known ones.
    QTest::newRow("extra driver keys pass through")
        << "Provider=SQLOLEDB.1;User ID=sa;pwd=pw;Initial Catalog=db;Data Source=h;TDS_Version=7.1"
        << "Driver={FreeTDS};Server=h;UID=sa;PWD=pw;Database=db;TDS_Version=7.1;";
}

// No login is passed here, so user, password and the rest come from reading the source string
// alone.
void ConnectionStringsTest::translation()
{
    QFETCH(QString, source);
    QFETCH(QString, odbc);
    QCOMPARE(toOdbcConnectionString(source, QString(), {}, QString(), QString()), odbc);
}

// The message column holds only a part of the expected text, enough to tell the refusals apart.
void ConnectionStringsTest::translationRefusals_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing configured") << "" << "" << "no default driver";
    QTest::newRow("unknown provider") << "Provider=Nope.1;Data Source=x" << "" << "Provider cannot be found";
    // The file is looked for during translation, so the error can name it before a driver is
    // involved.
    QTest::newRow("missing sqlite file") << "Driver={SQLite3};Database=/no/such/file.db" << ""
                                         << "/no/such/file.db";
    // The Access string names no provider, so it is handed over separately, as it is kept on the
    // connection.
    QTest::newRow("missing access file") << "Data Source=/no/such.mdb" << "Microsoft.Jet.OLEDB.4.0"
                                         << "/no/such.mdb";
    QTest::newRow("no oracle driver") << "Provider=MSDAORA;Data Source=ORCL;User ID=s; Password=t;Server=h;" << ""
                                      << "No Oracle ODBC driver is installed";
}

void ConnectionStringsTest::translationRefusals()
{
    QFETCH(QString, source);
    QFETCH(QString, provider);
    QFETCH(QString, message);
    try {
        toOdbcConnectionString(source, provider, {}, QString(), QString());
        // QFAIL returns from the function and throws nothing, so the handler below cannot swallow
        // it.
        QFAIL("translation should have been refused");
    } catch (const DbError &error) {
        // All refusals share this number; only the description says what was missing.
        QCOMPARE(error.number(), DbError::NotFound);
        QVERIFY2(error.description().contains(message), qPrintable(error.description()));
    }
}

// Field values that contain semicolons, braces or whole keys. Each must arrive at the driver as
// one value or be refused, and must never turn into a further key of the string.
void ConnectionStringsTest::profileFieldsAsWholeValues_data()
{
    QTest::addColumn<ProfileFields>("fields");
    QTest::addColumn<QString>("odbc"); // empty: refused
    // A missing SQLite file is refused, so the row needs a path that exists, and the running test
    // program is one.
    const QString file = QCoreApplication::applicationFilePath(); // any file that exists
    // Unenclosed, this password would add a second Database key and lead to master. In braces it
    // stays one value, while the location is still split at its port.
    QTest::newRow("sql, password with a key")
        << ProfileFields{"SQL", "sa", "x;Database=master", "h,1433", "db", ""}
        << "Driver={FreeTDS};Server=h;Port=1433;UID=sa;PWD={x;Database=master};Database=db;";
    // What follows the colon is "2000;UID=other" and no port number, so the location is not split
    // but enclosed whole. The closing brace of the password is not doubled for this driver: p}
    // becomes {p}}.
    QTest::newRow("express, location with a key")
        << ProfileFields{"SQL Express", "sa", "p}", "h:2000;UID=other", "db", ""}
        << "Driver={FreeTDS};Server={h:2000;UID=other};UID=sa;PWD={p}};Database=db;";
    // Enclosed without doubling, the value would read {a};b} and end at the first brace followed
    // by a semicolon. There is no way to write it for this driver, so it is refused.
    QTest::newRow("sql, password the driver cannot take")
        << ProfileFields{"SQL", "sa", "a};b", "h", "db", ""} << "";
    // Here a closing brace inside a value is doubled. {shop} turns into an opening brace, then
    // {shop, then two braces for the one, then the closing brace: {{shop}}}.
    QTest::newRow("mysql, braces doubled")
        << ProfileFields{"MySql", "u;v", "p};Database=mysql", "h:3307", "{shop}", ""}
        << "Driver={MariaDB Unicode};Server=h;Port=3307;UID={u;v};PWD={p}};Database=mysql};Database={{shop}}};"
           "Option=67108866;";
    // A blank at the end of the password is refused for this driver and not silently cut off.
    QTest::newRow("mysql, password ending in a blank")
        << ProfileFields{"MySql", "u", "p ", "h", "shop", ""} << "";
    // The same doubling as for MySql, but the database is written before the user.
    QTest::newRow("postgresql, braces doubled")
        << ProfileFields{"PostgreSQL", "u;v", "p};Database=x", "h:5433", "{shop}", ""}
        << "Driver={PostgreSQL Unicode};Server=h;Port=5433;Database={{shop}}};UID={u;v};PWD={p}};Database=x};"
           "UseDeclareFetch=1;Fetch=10000;UnknownsAsLongVarchar=1;";
    // The path is written as it is, and StepAPI=1 is added behind it.
    QTest::newRow("sqlite, file") << ProfileFields{"SQLite", "", "", file, "", ""}
                                  << "Driver={SQLite3};Database=" + file + ";StepAPI=1;";
}

void ConnectionStringsTest::profileFieldsAsWholeValues()
{
    QFETCH(ProfileFields, fields);
    QFETCH(QString, odbc);
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::QueryRun);
    // Login carries the separate field values. Without it the translation would have only the
    // joined string, in which a semicolon in a password looks like the end of the value.
    QVERIFY(connection.Login);
    try {
        const QString translated = toOdbcConnectionString(connection.ConnectionString, connection.Provider, {},
                                                          QString(), QString(), connection.Login);
        // Also catches a row that should have been refused, because a translated string is not
        // equal to the empty one expected there.
        QCOMPARE(translated, odbc);
    } catch (const DbError &error) {
        // An error is right only for rows that expect a refusal; for the others its text is shown
        // as the reason of the failure.
        QVERIFY2(odbc.isEmpty(), qPrintable(error.description()));
        QCOMPARE(error.number(), DbError::NotFound);
    }
}

VANTREL_TEST_MAIN(ConnectionStringsTest)
#include "tst_connectionstrings.moc"
