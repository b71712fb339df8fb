// The tools' rules without a window: connection strings, the listing
// filters, quoting of names in statements, row texts and outcome texts.

#include "DbSteps.h"
#include "AwaitTask.h"
#include "DbRecordset.h"
#include "TestEnvironment.h"
#include "TestServices.h"
#include "ToolRows.h"
#include "ToolRules.h"

using namespace vantrel;
using namespace vantrel::tools;

// Checks the text rules behind the tools against literal expected values. Each _data slot fills a
// table of cases, and Qt Test runs the slot of the same name once per row, which fetches its
// columns by name. Names, types and flags go straight into the rule functions, and what comes back
// must match exactly, down to spacing and line ends. The row texts alone need a data source, a
// small SQLite file opened through its driver. The slots share no state, so they can run in any
// order.
class ToolRulesTest : public QObject {
    Q_OBJECT
private slots:
    void connectionStringTrimsEachField();
    void failureMessages_data();
    void failureMessages();
    void listingFilters_data();
    void listingFilters();
    void statements_data();
    void statements();
    void rowTexts();
    void outcomes_data();
    void outcomes();
};

void ToolRulesTest::connectionStringTrimsEachField()
{
    // Each argument has blanks on at least one side and must arrive bare: " host,1433 " becomes
    // Server=host,1433, with the port after the comma kept. The whole string is compared, so the
    // order of the keys and the empty DSN count too.
    QCOMPARE(connectionString(QStringLiteral(" host,1433 "), QStringLiteral(" sa"), QStringLiteral("pw "),
                              QStringLiteral(" db ")),
             QStringLiteral("Driver={SQL Server};Server=host,1433;UID=sa;PWD=pw;WSID=ZUDOVURAD;"
                            "Language=us_english;Database=db;DSN=;"));
}

void ToolRulesTest::failureMessages_data()
{
    QTest::addColumn<qlonglong>("number");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("message");
    QTest::newRow("database") << qlonglong(-2147467259) << QStringLiteral("Error ")
                              << QStringLiteral("Could not find Database: Check database and server names.");
    QTest::newRow("login") << qlonglong(-2147217843) << QStringLiteral("Error 1422-")
                           << QStringLiteral("Problem with Login: Check username and password.");
    // A number without a message of its own yields the prefix followed by the signed number. The
    // two rows above use different prefixes as well, yet their fixed messages show none of it.
    QTest::newRow("other, search") << qlonglong(-2147217900) << QStringLiteral("Error ")
                                   << QStringLiteral("Error -2147217900");
    // Two minus signs in a row for the compare's connect.
    QTest::newRow("other, connect") << qlonglong(-2147217865) << QStringLiteral("Error 1422-")
                                    << QStringLiteral("Error 1422--2147217865");
}

void ToolRulesTest::failureMessages()
{
    QFETCH(qlonglong, number);
    QFETCH(QString, prefix);
    QFETCH(QString, message);
    // The column is a qlonglong and the function takes a long. The numbers in the table fit a
    // 32-bit long, so the cast keeps them intact on every platform.
    QCOMPARE(failureMessage(long(number), prefix), message);
}

void ToolRulesTest::listingFilters_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("searched");
    QTest::addColumn<bool>("searchedWithSystems");
    QTest::addColumn<bool>("listedAsTable");
    QTest::addColumn<bool>("listedAsProcedure");
    QTest::newRow("user table") << "user table" << true << true << true << false;
    // The two filters treat letter case differently. The value search matches the type exactly, so
    // "USER TABLE" is not searched, while the compare's listing ignores case and still takes it as
    // a table.
    QTest::newRow("upper case") << "USER TABLE" << false << false << true << false;
    QTest::newRow("mixed case") << "User Table" << false << false << true << false;
    // System tables are searched when the second argument is true, and are not listed for the
    // compare under either kind.
    QTest::newRow("system table") << "system table" << false << true << false << false;
    QTest::newRow("view") << "view" << false << false << false << false;
    QTest::newRow("procedure") << "stored procedure" << false << false << false << true;
    QTest::newRow("procedure, mixed case") << "Stored Procedure" << false << false << false << true;
    QTest::newRow("trigger") << "trigger" << false << false << false << false;
}

void ToolRulesTest::listingFilters()
{
    QFETCH(QString, type);
    QFETCH(bool, searched);
    QFETCH(bool, searchedWithSystems);
    QFETCH(bool, listedAsTable);
    QFETCH(bool, listedAsProcedure);
    QCOMPARE(isSearchedObject(type, false), searched);
    QCOMPARE(isSearchedObject(type, true), searchedWithSystems);
    // The kind comes from objectKindText, so the filter is tested with the same text that function
    // hands to its other callers.
    QCOMPARE(isListedObject(type, objectKindText(true)), listedAsTable);
    QCOMPARE(isListedObject(type, objectKindText(false)), listedAsProcedure);
}

void ToolRulesTest::statements_data()
{
    QTest::addColumn<QString>("owner"); // empty: typed by the user
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("procedure");
    QTest::newRow("typed") << "" << "T" << "T" << "select * from [T]" << "sp_helptext 'T'";
    // A typed name becomes one bracketed name in the select, where the ] is doubled and the quote
    // stays as it is. In the sp_helptext literal the quote is doubled and the ] stays, so the text
    // ends in three quotes: two for the one in the name, one to close.
    QTest::newRow("typed with brackets and quote")
        << "" << "a]; drop table t --'" << "a]; drop table t --'" << "select * from [a]]; drop table t --']"
        << "sp_helptext 'a]; drop table t --'''";
    QTest::newRow("listed") << "dbo" << "T" << "[dbo].[T]" << "select * from [dbo].[T]"
                            << "sp_helptext '[dbo].[T]'";
    // A listed name is shown without doubling, but both statements double its ]. The procedure
    // statement then doubles the quote on top: it's]x ends up as [it''s]]x] inside the literal.
    QTest::newRow("listed with bracket and quote")
        << "dbo" << "it's]x" << "[dbo].[it's]x]" << "select * from [dbo].[it's]]x]"
        << "sp_helptext '[dbo].[it''s]]x]'";
}

void ToolRulesTest::statements()
{
    QFETCH(QString, owner);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, table);
    QFETCH(QString, procedure);
    const ObjectName object = owner.isEmpty() ? ObjectName::typed(name) : ObjectName::listed(owner, name);
    QCOMPARE(object.text, shown);
    QCOMPARE(tableStatement(object), table);
    QCOMPARE(procedureStatement(object), procedure);
}

void ToolRulesTest::rowTexts()
{
    const QString file = test::makeSqliteFile(
        QStringLiteral("rows.db"),
        QStringLiteral("CREATE TABLE t (k INTEGER, a TEXT, b TEXT, c BLOB);"
                       "INSERT INTO t VALUES (1, 'ab', 'cd', NULL);"
                       "INSERT INTO t VALUES (2, NULL, 'x', X'0AFF');"));
    ToolRows rows = awaitTask(ToolRows::open(QStringLiteral("select a, b, c from t order by k"),
                                             QStringLiteral("Driver={SQLite3};Database=") + file, {}));
    QVERIFY(!rows.atEnd());
    // The search text puts a bar before each value and one more, here before the NULL in column c:
    // "|ab|cd|". The compare text joins the values with nothing between, giving "abcd". NULL adds
    // no characters in either, and the blob bytes 0A FF turn into 0x0aff.
    const QList<QStringList> expected{{"|ab|cd|", "abcd"}, {"||x|0x0aff", "x0x0aff"}};
    for (const QStringList &row : expected) {
        QVERIFY(!rows.atEnd());
        QString search;
        QString compare;
        // Both functions append to the string they are given, so the strings are made new for each
        // row.
        appendSearchRowText(*rows, search);
        appendCompareRowText(*rows, compare);
        // Lower case on both sides leaves the case of the hex digits open.
        QCOMPARE(search.toLower(), row[0]);
        QCOMPARE(compare.toLower(), row[1]);
        test::moveNext(*rows);
    }
    QVERIFY(rows.atEnd());
}

void ToolRulesTest::outcomes_data()
{
    QTest::addColumn<bool>("tables");
    QTest::addColumn<bool>("difference");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("status");
    QTest::newRow("tables =") << true << false << false << "Tables T and U are identicle." << false
                              << "Tables are identicle";
    QTest::newRow("tables <>") << true << true << false << "Tables T and U are not identicle." << true
                               << "Tables are not identicle";
    QTest::newRow("procedures =") << false << false << false << "Stored Procedures T and U are identicle." << false
                                  << "Stored Procedures are identicle";
    QTest::newRow("procedures <>") << false << true << false << "Stored Procedures T and U are not identicle."
                                   << true << "Stored Procedures are not identicle";
    // With all set, the names T and U drop out of the message, while the status text stays the one
    // used for a single pair.
    QTest::newRow("all tables =") << true << false << true << "All Tables are identicle." << false
                                  << "Tables are identicle";
    QTest::newRow("all tables <>") << true << true << true << "All Tables are not identicle." << true
                                   << "Tables are not identicle";
    QTest::newRow("all procedures =") << false << false << true << "All Stored Procedures are identicle." << false
                                      << "Stored Procedures are identicle";
    QTest::newRow("all procedures <>") << false << true << true << "All Stored Procedures are not identicle."
                                       << true << "Stored Procedures are not identicle";
}

void ToolRulesTest::outcomes()
{
    QFETCH(bool, tables);
    QFETCH(bool, difference);
    QFETCH(bool, all);
    QFETCH(QString, message);
    QFETCH(bool, warning);
    QFETCH(QString, status);
    const CompareOutcome outcome = compareOutcome(tables, difference, all, QStringLiteral("T"), QStringLiteral("U"));
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.icon, warning ? Dialogs::Icon::Warning : Dialogs::Icon::Information);
    QCOMPARE(outcome.status, status);
    // The log line depends on the names and the difference alone, so it is checked again under
    // each combination of the other flags.
    QCOMPARE(compareLogLine(QStringLiteral("T"), QStringLiteral("U"), difference),
             difference ? QStringLiteral("T <> U\r\n") : QStringLiteral("T = U\r\n"));
}

VANTREL_TEST_MAIN(ToolRulesTest)
#include "tst_toolrules.moc"
