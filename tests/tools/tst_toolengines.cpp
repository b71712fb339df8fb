// The tools window's value search, compare and lock watch through its
// controls, offscreen, against databases of the other types: two databases
// of this test's own on each of the MariaDB and PostgreSQL test servers, and
// SQLite files. The lock
// watch's notice goes to a scripted SMTP server.

#include "AwaitTask.h"
#include "DbConnection.h"
#include "DbError.h"
#include "DbRecordset.h"
#include "Form10.h"
#include "Form12.h"
#include "Form2.h"
#include "MailSender.h"
#include "ScriptedSmtpServer.h"
#include "SettingsStore.h"
#include "Settle.h"
#include "TestEnvironment.h"
#include "TestServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A table whose name holds both kinds of quote.
const QString kOdd = QStringLiteral("odd`\"name");

// Both databases of a compare; the first is also the value search's. Each
// statement stands for both engines unless it names a procedure.
const QStringList kDatabase1{
    "CREATE TABLE a_pairs (c1 VARCHAR(10) NULL, c2 VARCHAR(10) NULL)",
    "INSERT INTO a_pairs VALUES ('ab', 'cd')",
    "INSERT INTO a_pairs VALUES (NULL, 'x')",
    "CREATE TABLE b_single (v VARCHAR(10) NULL)",
    "INSERT INTO b_single VALUES ('ABC')",
    "INSERT INTO b_single VALUES ('a x')",
    "INSERT INTO b_single VALUES ('x')",
    "CREATE VIEW v_pairs AS SELECT c1, c2 FROM a_pairs",
    "CREATE TABLE same_t (id INT, name VARCHAR(20) NULL)",
    "INSERT INTO same_t VALUES (1, 'one')",
    "INSERT INTO same_t VALUES (2, 'two')",
    "CREATE TABLE diff_t (id INT, name VARCHAR(20) NULL)",
    "INSERT INTO diff_t VALUES (1, 'one')",
    "INSERT INTO diff_t VALUES (2, 'two')",
    "CREATE TABLE %odd (v VARCHAR(10))",
    "INSERT INTO %odd VALUES ('ab')",
};
// Set against database 1, this one lacks a_pairs, b_single and the view, holds an equal same_t,
// and differs in diff_t by letter case alone, in its second row: 'two' there, 'TWO' here.
// comparePair and connectLists rest on exactly these differences.
const QStringList kDatabase2{
    "CREATE TABLE same_t (id INT, name VARCHAR(20) NULL)",
    "INSERT INTO same_t VALUES (1, 'one')",
    "INSERT INTO same_t VALUES (2, 'two')",
    "CREATE TABLE diff_t (id INT, name VARCHAR(20) NULL)",
    "INSERT INTO diff_t VALUES (1, 'one')",
    "INSERT INTO diff_t VALUES (2, 'TWO')",
    "CREATE TABLE %odd (v VARCHAR(10))",
    "INSERT INTO %odd VALUES ('ab')",
};
// p_case differs from its namesake in database 2 by letter case alone, and p_only1 has no namesake
// there. f_same is a function, since the tool lists functions together with procedures.
const QStringList kProcedures1{
    "CREATE PROCEDURE p_same() SELECT 1",
    "CREATE PROCEDURE p_case() SELECT 'a'",
    "CREATE PROCEDURE p_only1() SELECT 1",
    "CREATE FUNCTION f_same() RETURNS INT DETERMINISTIC RETURN 1",
};
const QStringList kProcedures2{
    "CREATE PROCEDURE p_same() SELECT 1",
    "CREATE PROCEDURE p_case() SELECT 'A'",
    "CREATE FUNCTION f_same() RETURNS INT DETERMINISTIC RETURN 1",
};

// PostgreSQL's database 1 also holds a table outside the default schema,
// in a schema whose name needs quotes.
const QString kPgSchema = QStringLiteral("s\"x");
// Only PostgreSQL's database 1 runs these. The value zz9 occurs in no other table, so a hit on it
// proves that the search went beyond the default schema.
const QStringList kPgSchemaTable{
    "CREATE SCHEMA %schema",
    "CREATE TABLE %schema.in_schema (v VARCHAR(10))",
    "INSERT INTO %schema.in_schema VALUES ('zz9')",
};

// The same routines on PostgreSQL.
const QStringList kPgProcedures1{
    "CREATE PROCEDURE p_same() LANGUAGE sql AS $$SELECT 1$$",
    "CREATE PROCEDURE p_case() LANGUAGE sql AS $$SELECT 'a'$$",
    "CREATE PROCEDURE p_only1() LANGUAGE sql AS $$SELECT 1$$",
    "CREATE FUNCTION f_same() RETURNS INT LANGUAGE sql IMMUTABLE AS $$SELECT 1$$",
};
const QStringList kPgProcedures2{
    "CREATE PROCEDURE p_same() LANGUAGE sql AS $$SELECT 1$$",
    "CREATE PROCEDURE p_case() LANGUAGE sql AS $$SELECT 'A'$$",
    "CREATE FUNCTION f_same() RETURNS INT LANGUAGE sql IMMUTABLE AS $$SELECT 1$$",
};

// A quote inside the name is doubled before the name is wrapped, so odd`"name becomes `odd``"name`
// and the double quote passes through untouched.
QString backquoted(const QString &name) { return '`' + QString(name).replace("`", "``") + '`'; }
// The same rule with the other quote: odd`"name becomes "odd`""name". Both PostgreSQL and SQLite
// names go through here.
QString doubleQuoted(const QString &name) { return '"' + QString(name).replace("\"", "\"\"") + '"'; }

// The mail setup the watch's notices go out with.
const QString kSender = QStringLiteral("watch@example.com");
const QString kRecipient = QStringLiteral("dba@example.com");
// Milliseconds, the upper limit for each wait on something outside the window: the client program,
// the mail exchange and the server's own lock count.
constexpr int kWait = 15000;

} // namespace

// initTestCase builds the databases once for the run, while init and cleanup give every data row a
// new tools window. The tests share those databases and expect exact table lists and search hits,
// so a test that adds an object must drop it again, as lockWatch does with its table.
class ToolEnginesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void typeBoxes();
    void choiceKeptBesideTheInputs_data();
    void choiceKeptBesideTheInputs();

    void findValue_data();
    void findValue();
    void checkSystems_data();
    void checkSystems();

    void connectLists_data();
    void connectLists();
    void comparePair_data();
    void comparePair();
    void wholeDatabaseProcedures_data();
    void wholeDatabaseProcedures();

    void lockWatch_data();
    void lockWatch();

    void failures_data();
    void failures();

private:
    // Test data columns carry these as int, and the tests cast them back with Engine(engine).
    enum Engine { MariaDb, Postgres, Sqlite };
    // A test server of the run and this test's two databases on it.
    struct Server {
        // Empty when the run has no such server. In that case admin stays null and both names stay
        // empty.
        std::optional<ServerLogin> login;
        // Opened on neither test database and kept for the whole run, because PostgreSQL refuses
        // to drop the database a session is connected to.
        std::unique_ptr<DbConnection> admin;
        QString db1;
        QString db2;
    };
    void choose(QComboBox *box, const QString &type);
    // Fills a frame's server fields for database 1 or 2 of an engine.
    void fillFind(Engine engine, const QString &search);
    void fillCompare(Engine engine);
    QString tableShown(Engine engine, const QString &table) const;
    static QString typeOf(Engine engine)
    {
        return engine == MariaDb ? QStringLiteral("MySql")
               : engine == Postgres ? QStringLiteral("PostgreSQL")
                                    : QStringLiteral("SQLite");
    }
    static const char *nameOf(Engine engine)
    {
        return engine == MariaDb ? "MariaDB" : engine == Postgres ? "PostgreSQL" : "SQLite";
    }
    static QString quoteIn(Engine engine, const QString &name)
    {
        return engine == MariaDb ? backquoted(name) : doubleQuoted(name);
    }
    bool haveServer(Engine engine);
    // Anything but MariaDb yields the PostgreSQL side, Sqlite included, so callers have to sort
    // out Sqlite first.
    Server &server(Engine engine) { return engine == MariaDb ? mariaDb_ : postgres_; }
    // Dereferences the optional, so it may be called only for a server engine that haveServer has
    // accepted.
    const ServerLogin &login(Engine engine) { return *server(engine).login; }
    ProfileFields fieldsOf(Engine engine, const QString &database);
    void dropDatabase(Engine engine, const QString &db);
    static QStringList itemsOf(const QComboBox *list);

    Server mariaDb_;
    Server postgres_;
    // Paths of the SQLite files that stand in for databases 1 and 2. A file path goes into a
    // frame's server box, and the database box is left alone.
    QString file1_;
    QString file2_;
    // A QPointer turns null if the window is destroyed by other means, and the delete in cleanup
    // then does nothing.
    QPointer<Form2> w_;
};

void ToolEnginesTest::initTestCase()
{
    // makeSqliteFile takes one script, so the statements are joined with semicolons. %schema needs
    // no replacing here because the shared lists never use it.
    const auto sqliteScript = [](const QStringList &statements) {
        return statements.join(QStringLiteral(";\n")).replace(QStringLiteral("%odd"), doubleQuoted(kOdd));
    };
    file1_ = makeSqliteFile(QStringLiteral("tools1.db"), sqliteScript(kDatabase1));
    file2_ = makeSqliteFile(QStringLiteral("tools2.db"), sqliteScript(kDatabase2));

    mariaDb_.login = mariaDb();
    postgres_.login = postgres();
    // Databases of this process alone: the servers are shared with tests
    // that run at the same time.
    const QString base = QStringLiteral("vantrel_tools_%1").arg(QCoreApplication::applicationPid());
    // A server that isn't there is passed over without a failure. The rows that need it are
    // skipped later, one by one, by REQUIRE_ENGINE.
    for (Engine engine : {MariaDb, Postgres}) {
        Server &side = server(engine);
        if (!side.login)
            continue;
        // Both names are set before the admin connection is opened, so a non-null admin implies
        // names that cleanupTestCase can drop.
        side.db1 = base + QStringLiteral("_1");
        side.db2 = base + QStringLiteral("_2 x"); // a blank inside: every name is quoted
        side.admin = openConnection(engine == MariaDb ? mySqlProfile(*side.login) : postgresProfile(*side.login));
        // Only database 1 gets the extra schema, which is why in_schema shows up in the first list
        // of connectLists and not in the second.
        const QStringList procedures1 = engine == MariaDb ? kProcedures1 : kPgProcedures1 + kPgSchemaTable;
        const QStringList procedures2 = engine == MariaDb ? kProcedures2 : kPgProcedures2;
        for (const auto &[db, tables, procedures] :
             {std::tuple{side.db1, kDatabase1, procedures1}, std::tuple{side.db2, kDatabase2, procedures2}}) {
            // Process ids come round again, so a database of the same name may remain from a run
            // that ended early. CREATE DATABASE would fail on it.
            dropDatabase(engine, db);
            awaitTask(side.admin->Execute(QStringLiteral("CREATE DATABASE ") + quoteIn(engine, db)));
            auto connection = openConnection(fieldsOf(engine, db));
            // Order matters: tables come before the rows and the view that use them. Each
            // statement is copied first because replace changes a string in place and the lists
            // are constant. %schema appears only in PostgreSQL statements, so always using double
            // quotes for it does MariaDB no harm.
            for (const QString &statement : tables + procedures)
                awaitTask(connection->Execute(QString(statement)
                                                  .replace(QStringLiteral("%odd"), quoteIn(engine, kOdd))
                                                  .replace(QStringLiteral("%schema"), doubleQuoted(kPgSchema))));
        }
    }
}

// Needs the side's admin connection. IF EXISTS lets the same call serve before the database is
// created and after the tests.
void ToolEnginesTest::dropDatabase(Engine engine, const QString &db)
{
    // FORCE: sessions the tools left open on it end with it.
    awaitTask(server(engine).admin->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + quoteIn(engine, db) +
                                            (engine == Postgres ? QStringLiteral(" WITH (FORCE)") : QString())));
}

// Runs before every data row. The saved sections are removed before the window is made, so inputs
// kept by an earlier row cannot find their way into this one. The recorded messages start empty
// because the tests compare the whole list.
void ToolEnginesTest::init()
{
    recordingDialogs().clear();
    for (const char *section : {"Find", "Compare", "SqlWatch"})
        trySetting([&] { settings().DeleteSection(kAppName, QLatin1String(section)); });
    w_ = new Form2;
    w_->show();
}

// The tools window is deleted, but form10() is shared between the tests and only hidden. Its log
// therefore outlives a row, and comparePair sets a known text of its own before comparing.
void ToolEnginesTest::cleanup()
{
    delete w_.data();
    form10().hide();
}

void ToolEnginesTest::cleanupTestCase()
{
    for (Engine engine : {MariaDb, Postgres}) {
        Server &side = server(engine);
        if (side.admin) {
            dropDatabase(engine, side.db1);
            dropDatabase(engine, side.db2);
        }
        side.admin.reset();
    }
}

// SQLite needs no server and is always available. For the other two a missing login means a
// skipped test on a developer's machine, but under CI it ends the whole program, so that a run
// without servers cannot pass by skipping.
bool ToolEnginesTest::haveServer(Engine engine)
{
    if (engine == Sqlite || server(engine).login)
        return true;
    if (qgetenv("CI") == "true")
        qFatal("the %s test server is not running (VANTREL_TEST_* unset)", nameOf(engine));
    return false;
}

// Starts from the login's standard profile and changes only the database. It serves the two server
// engines alone, since SQLite has no login to dereference.
ProfileFields ToolEnginesTest::fieldsOf(Engine engine, const QString &database)
{
    ProfileFields fields = engine == MariaDb ? mySqlProfile(login(engine)) : postgresProfile(login(engine));
    fields.databaseName = database;
    return fields;
}

// Selects by the visible text. When the entry is missing, QVERIFY2 records the failure and returns
// from this helper only, so the calling test still runs on.
void ToolEnginesTest::choose(QComboBox *box, const QString &type)
{
    const int index = box->findText(type);
    QVERIFY2(index >= 0, qPrintable(type));
    box->setCurrentIndex(index);
}

// Fills in database 1 only. Find All and the system tables box are left as they are, for the
// caller to set. The search text goes in unchanged, since its leading blanks count.
void ToolEnginesTest::fillFind(Engine engine, const QString &search)
{
    choose(w_->Combo3, typeOf(engine));
    if (engine != Sqlite) {
        w_->Text24->setText(login(engine).location());
        w_->Text25->setText(server(engine).db1);
        w_->Text27->setText(login(engine).user);
        w_->Text30->setText(login(engine).password);
    } else {
        w_->Text24->setText(file1_);
    }
    w_->Text28->setText(search);
}

// Leaves the choice between tables and procedures to the caller. The second side's database or
// file gets a stray blank on purpose, so a successful connect shows that the tool trims its
// inputs.
void ToolEnginesTest::fillCompare(Engine engine)
{
    choose(w_->Combo4, typeOf(engine));
    if (engine != Sqlite) {
        // One server, two databases.
        for (QLineEdit *host : {w_->Text12, w_->Text18})
            host->setText(login(engine).location());
        for (QLineEdit *user : {w_->Text13, w_->Text19})
            user->setText(login(engine).user);
        for (QLineEdit *password : {w_->Text14, w_->Text20})
            password->setText(login(engine).password);
        w_->Text22->setText(server(engine).db1);
        // The blank inside this name has to survive and the one added at its end has to go.
        // wholeDatabaseProcedures expects the log to show the name without the added blank.
        w_->Text23->setText(server(engine).db2 + QLatin1Char(' '));
    } else {
        w_->Text12->setText(file1_);
        w_->Text18->setText(QLatin1Char(' ') + file2_);
    }
}

// For a_pairs this gives `vantrel_tools_4711_1`.`a_pairs` on MariaDB in a process numbered 4711,
// "public"."a_pairs" on PostgreSQL and "a_pairs" on SQLite. Without a MariaDB server db1 is empty;
// the data rows are still built from it, and then skipped.
QString ToolEnginesTest::tableShown(Engine engine, const QString &table) const
{
    // MariaDB names the database, PostgreSQL the schema, SQLite nothing.
    if (engine == MariaDb)
        return backquoted(mariaDb_.db1) + QLatin1Char('.') + backquoted(table);
    if (engine == Postgres)
        return doubleQuoted(QStringLiteral("public")) + QLatin1Char('.') + doubleQuoted(table);
    return doubleQuoted(table);
}

QStringList ToolEnginesTest::itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// A macro because QSKIP returns from the function it is written in; inside a helper it would leave
// the helper and let the test go on. It has to stand before any call that reads the engine's
// login, such as fillFind or fillCompare.
#define REQUIRE_ENGINE(engine)                                                                                     \
    if (!haveServer(Engine(engine)))                                                                               \
    QSKIP("the test server is not running; scripts/test starts it")

// ---- the type boxes ----

void ToolEnginesTest::typeBoxes()
{
    // The first two boxes offer all four types. The lock watch's box leaves out SQLite.
    const QStringList all{"SQL", "MySql", "PostgreSQL", "SQLite"};
    for (auto [box, entries] : {std::pair{w_->Combo3, all}, std::pair{w_->Combo4, all},
                                std::pair{w_->Combo5, QStringList{"SQL", "MySql", "PostgreSQL"}}}) {
        QCOMPARE(itemsOf(box), entries);
        QCOMPARE(box->currentText(), QStringLiteral("SQL"));
        QCOMPARE(box->accessibleName(), QStringLiteral("Database Type"));
        QVERIFY(!box->isEditable());
        // Within its frame, clear of every designed control there.
        auto *frame = box->parentWidget();
        QVERIFY(frame->rect().contains(box->geometry()));
        // Geometries of siblings share their parent's coordinates, so they can be compared
        // directly. isVisibleTo asks whether a control would show if the frame did, so the check
        // also holds while the frame itself is out of sight.
        for (QWidget *other : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other != box && other->isVisibleTo(frame))
                QVERIFY2(!other->geometry().intersects(box->geometry()), qPrintable(other->objectName()));
        }
    }
}

// The row's value is both the settings section to read and the key by which the test picks the
// frame to drive.
void ToolEnginesTest::choiceKeptBesideTheInputs_data()
{
    QTest::addColumn<QString>("section");
    QTest::newRow("find") << "Find";
    QTest::newRow("compare") << "Compare";
    QTest::newRow("watch") << "SqlWatch";
}

void ToolEnginesTest::choiceKeptBesideTheInputs()
{
    QFETCH(QString, section);
    Form12 &mail = form12();
    mail.Text1->setText(QStringLiteral("127.0.0.1:1"));
    mail.Text2->setText(kSender);
    // Each frame's inputs, kept when its button is clicked; no server
    // answers, so nothing else happens.
    struct Frame {
        // The four controls of one frame that the test touches, so that the same steps run for
        // Find, Compare and the watch.
        QComboBox *type;
        QLineEdit *server;
        QLineEdit *database;
        QPushButton *button;
    };
    const Frame frame = section == QLatin1String("Find")      ? Frame{w_->Combo3, w_->Text24, w_->Text25, w_->Command10}
                        : section == QLatin1String("Compare") ? Frame{w_->Combo4, w_->Text12, w_->Text22, w_->Command11}
                                                              : Frame{w_->Combo5, w_->Text8, w_->Text9, w_->Command8};
    w_->Text28->setText(QStringLiteral("x"));
    frame.server->setText(QStringLiteral("127.0.0.1:1"));
    frame.database->setText(QStringLiteral("db"));
    // One full round: choose the type, click, and let the work finish. A watch still running shows
    // Stop on its button and is stopped here, so that the next round's click starts a new one.
    const auto clickWith = [&](const QString &type) {
        choose(frame.type, type);
        frame.button->click();
        QVERIFY(settle());
        if (frame.button->text() == QLatin1String("&Stop"))
            frame.button->click(); // the watch waits for its next minute
        QVERIFY(settle());
    };
    const auto stored = [&] { return settings().GetSetting(kAppName, section, QStringLiteral("DatabaseType")); };

    clickWith(QStringLiteral("MySql"));
    QCOMPARE(stored(), QStringLiteral("MySql"));
    // Compare has two databases and numbers its keys, so the first one is kept under DataBase1.
    // The other frames use the plain key.
    const QString databaseKey = section == QLatin1String("Compare") ? QStringLiteral("DataBase1")
                                                                      : QStringLiteral("DataBase");
    QCOMPARE(settings().GetSetting(kAppName, section, databaseKey), QStringLiteral("db"));
    // Back on "SQL" the section holds what it always held.
    clickWith(QStringLiteral("SQL"));
    // The section is listed whole, so the check is that the DatabaseType key itself is gone and
    // not merely blank. Names are compared without regard to letter case.
    const auto saved = settings().GetAllSettings(kAppName, section);
    QVERIFY(saved);
    for (const auto &pair : *saved)
        QVERIFY2(pair.first.compare(QLatin1String("DatabaseType"), Qt::CaseInsensitive) != 0, qPrintable(stored()));
    // The mail form is shared by the tests and is not made anew by init, so what was typed into it
    // has to be taken out again.
    mail.Text1->clear();
    mail.Text2->clear();
}

// ---- Find Value ----

void ToolEnginesTest::findValue_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("findAll");
    // Table (as shown) and row text of each block, in order.
    QTest::addColumn<QStringList>("found");
    for (Engine engine : {MariaDb, Postgres, Sqlite}) {
        const char *e = nameOf(engine);
        // Writes the row's name and its first column and hands back the row, so each call below
        // streams only the columns that are left.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", e, name) << int(engine);
        };
        const auto shown = [&](const QString &table) { return tableShown(engine, table); };
        // b_single holds 'ABC', which must not match. The row 'ab', 'cd' doesn't match either,
        // since its text is "|ab|cd" with a bar between b and c.
        row("letter case counts") << "abc" << true << QStringList();
        // A row's text puts a bar before every column, so 'ab', 'cd' reads "|ab|cd" and a search
        // for "b|c" hits across the border of the two columns.
        row("across two columns") << "b|c" << true << QStringList{shown("a_pairs"), "|ab|cd"};
        // NULL adds its bar and no text, so the row NULL, 'x' reads "||x".
        row("null column") << "||x" << true << QStringList{shown("a_pairs"), "||x"};
        // Only 'a x' contains a blank before the x. If the search text were trimmed to "x",
        // a_pairs would be hit first through its row "||x" and the result would differ.
        row("leading space belongs to the text") << " x" << true << QStringList{shown("b_single"), "|a x"};
        // v_pairs shows the same row as a_pairs, so a search that read views would report it once
        // more. The oddly named table has to be quoted correctly both to be read and to be shown.
        row("find all, quoted names, no views")
            << "ab" << true << QStringList{shown("a_pairs"), "|ab|cd", shown(kOdd), "|ab"};
        row("first hit only") << "ab" << false << QStringList{shown("a_pairs"), "|ab|cd"};
    }
    // tableShown always writes the public schema, so the expected name is put together here:
    // "s""x"."in_schema".
    QTest::newRow("PostgreSQL: a table of another schema")
        << int(Postgres) << "zz9" << true
        << QStringList{doubleQuoted(kPgSchema) + QStringLiteral(".\"in_schema\""), "|zz9"};
}

void ToolEnginesTest::findValue()
{
    QFETCH(int, engine);
    QFETCH(QString, search);
    QFETCH(bool, findAll);
    QFETCH(QStringList, found);
    REQUIRE_ENGINE(engine);
    fillFind(Engine(engine), search);
    w_->Check3->setChecked(findAll);
    // Old text in the results box must be gone after the search, even when nothing is found and
    // the expected text is empty.
    w_->Text29->setPlainText(QStringLiteral("earlier results"));
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QString blocks;
    // The list is flat: table name, row text, table name, row text. An empty list gives no block
    // at all, so the results box must then be empty.
    for (qsizetype i = 0; i + 1 < found.size(); i += 2)
        blocks += "Found Data in Table:" + found[i] + "\n" + found[i + 1] + "\n\n";
    QCOMPARE(w_->Text29->toPlainText(), blocks);
    QCOMPARE(w_->Label39->text(), QStringLiteral("Complete"));
    QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
}

void ToolEnginesTest::checkSystems_data()
{
    QTest::addColumn<int>("engine");
    // Only the start of the results is fixed. For the two servers it ends after the schema's name,
    // so the test doesn't depend on which catalogue table is hit first; for SQLite it is the whole
    // first line.
    QTest::addColumn<QString>("firstSystemTable");
    // A login that is no administrator, searching every table it may read.
    QTest::addColumn<bool>("plainLogin");
    QTest::newRow("MariaDB") << int(MariaDb) << "Found Data in Table:`information_schema`." << false;
    QTest::newRow("PostgreSQL") << int(Postgres) << "Found Data in Table:\"pg_catalog\"." << false;
    QTest::newRow("PostgreSQL, plain login, find all") << int(Postgres) << "Found Data in Table:\"pg_catalog\"." << true;
    QTest::newRow("SQLite") << int(Sqlite) << "Found Data in Table:\"sqlite_master\"\n" << false;
}

void ToolEnginesTest::checkSystems()
{
    QFETCH(int, engine);
    QFETCH(QString, firstSystemTable);
    QFETCH(bool, plainLogin);
    REQUIRE_ENGINE(engine);
    // The catalogue holds each table's name; the database's own rows don't.
    fillFind(Engine(engine), QStringLiteral("b_single"));
    // PostgreSQL roles belong to the whole server and not to one database, so the name carries the
    // process id, as the databases' names do.
    const QString reader = QStringLiteral("vantrel_tools_%1_reader").arg(QCoreApplication::applicationPid());
    // Set up before the role is created, because a failed check returns from the test at once and
    // the role must still go. IF EXISTS covers the case where creating it failed.
    const auto dropReader = qScopeGuard([&] {
        if (plainLogin)
            awaitTask(server(Postgres).admin->Execute(QStringLiteral("DROP ROLE IF EXISTS ") + doubleQuoted(reader)));
    });
    if (plainLogin) {
        // The role's password is a value of the test's own.
        awaitTask(server(Postgres).admin->Execute(QStringLiteral("CREATE ROLE ") + doubleQuoted(reader) +
                                                  QStringLiteral(" LOGIN PASSWORD 'reader-pw'")));
        w_->Text27->setText(reader);
        w_->Text30->setText(QStringLiteral("reader-pw"));
        // The new role has no rights on this test's own tables. Together with the check for no
        // messages below, a full search shows that tables closed to the login raise no error.
        w_->Check3->setChecked(true);
    }
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(w_->Text29->toPlainText(), QString());
    // The same search is repeated with the system tables included. The first pass had to find
    // nothing, so whatever turns up now comes from the catalogue.
    w_->Check2->setChecked(true);
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QVERIFY2(w_->Text29->toPlainText().startsWith(firstSystemTable), qPrintable(w_->Text29->toPlainText()));
    QCOMPARE(w_->Label39->text(), QStringLiteral("Complete"));
}

// ---- Compare ----

void ToolEnginesTest::connectLists_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("tables");
    QTest::addColumn<QStringList>("list1");
    QTest::addColumn<QStringList>("list2");
    // "All" always leads, the names follow in order, and the view v_pairs is left out. The table
    // with quotes in its name is listed bare, without any quoting.
    const QStringList tables1{"All", "a_pairs", "b_single", "diff_t", kOdd, "same_t"};
    const QStringList tables2{"All", "diff_t", kOdd, "same_t"};
    QTest::newRow("MariaDB tables") << int(MariaDb) << true << tables1 << tables2;
    QTest::newRow("MariaDB procedures and functions")
        << int(MariaDb) << false << QStringList{"All", "f_same", "p_case", "p_only1", "p_same"}
        << QStringList{"All", "f_same", "p_case", "p_same"};
    // in_schema is listed by its bare name, without the schema it belongs to.
    QTest::newRow("PostgreSQL tables, every user schema")
        << int(Postgres) << true << QStringList{"All", "a_pairs", "b_single", "diff_t", "in_schema", kOdd, "same_t"}
        << tables2;
    QTest::newRow("PostgreSQL procedures and functions")
        << int(Postgres) << false << QStringList{"All", "f_same", "p_case", "p_only1", "p_same"}
        << QStringList{"All", "f_same", "p_case", "p_same"};
    QTest::newRow("SQLite tables") << int(Sqlite) << true << tables1 << tables2;
    QTest::newRow("SQLite has no procedures") << int(Sqlite) << false << QStringList{"All"} << QStringList{"All"};
}

// Connects both sides and checks the two lists as wholes, so an additional, missing or misplaced
// name fails as well. The compare button must be usable once the connect has succeeded.
void ToolEnginesTest::connectLists()
{
    QFETCH(int, engine);
    QFETCH(bool, tables);
    QFETCH(QStringList, list1);
    QFETCH(QStringList, list2);
    REQUIRE_ENGINE(engine);
    fillCompare(Engine(engine));
    (tables ? w_->Option1 : w_->Option2)->setChecked(true);
    w_->Command11->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QCOMPARE(w_->Label28->text(), QStringLiteral("Connected"));
    QCOMPARE(itemsOf(w_->Combo1), list1);
    QCOMPARE(itemsOf(w_->Combo2), list2);
    QVERIFY(w_->Command9->isEnabled());
}

void ToolEnginesTest::comparePair_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("tables");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("picked"); // from the list Connect filled, else typed
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("log"); // empty: the log stays as it was
    for (Engine engine : {MariaDb, Postgres, Sqlite}) {
        const char *e = nameOf(engine);
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", e, name) << int(engine);
        };
        // Messages and log text are compared character by character, so their spelling must stay
        // the same as the tool's.
        row("identical tables") << true << "same_t" << false << "Tables same_t and same_t are identicle."
                                << "same_t = same_t\r\n\r\n";
        // The first rows agree and the second differ only in letter case, 'two' and 'TWO'. A
        // compare that stopped after one row or ignored case would wrongly call the tables equal.
        row("second rows differ") << true << "diff_t" << true << "Tables diff_t and diff_t are not identicle."
                                  << "diff_t <> diff_t\r\n\r\n";
        row("quoted name") << true << kOdd << true << "Tables " + kOdd + " and " + kOdd + " are identicle."
                           << kOdd + " = " + kOdd + "\r\n\r\n";
    }
    for (Engine engine : {MariaDb, Postgres}) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", nameOf(engine), name) << int(engine) << false;
        };
        row("identical procedures") << "p_same" << true << "Stored Procedures p_same and p_same are identicle."
                                    << "p_same = p_same\r\n\r\n";
        // The bodies select 'a' and 'A', so routine texts must be compared with regard to letter
        // case.
        row("letter case differs") << "p_case" << false << "Stored Procedures p_case and p_case are not identicle."
                                   << "p_case <> p_case\r\n\r\n";
        row("a function, typed") << "f_same" << false << "Stored Procedures f_same and f_same are identicle."
                                 << "f_same = f_same\r\n\r\n";
        // The server knows no such procedure or function in database 2.
        row("missing in database 2") << "p_only1" << true << "Error -2147217900" << "";
    }
    // The connect itself succeeds for SQLite; the message comes from the compare, and the log is
    // left as it was.
    QTest::newRow("SQLite: procedures") << int(Sqlite) << false << "same_t" << false
                                        << "SQLite databases have no stored procedures: choose Tables." << "";
}

void ToolEnginesTest::comparePair()
{
    QFETCH(int, engine);
    QFETCH(bool, tables);
    QFETCH(QString, name);
    QFETCH(bool, picked);
    QFETCH(QString, message);
    QFETCH(QString, log);
    REQUIRE_ENGINE(engine);
    fillCompare(Engine(engine));
    (tables ? w_->Option1 : w_->Option2)->setChecked(true);
    w_->Command11->click();
    QVERIFY(settle());
    if (picked) {
        w_->Combo1->setCurrentIndex(w_->Combo1->findText(name));
        // Index 0 is "All" and -1 means the name was not in the list. The second name is typed
        // even here, because p_only1 is missing from the second list.
        QVERIFY(w_->Combo1->currentIndex() > 0);
        w_->Combo2->setEditText(name);
    } else {
        // Typed names get a stray blank, before the first and after the second, while the expected
        // message shows them without it. The tool has to trim both.
        w_->Combo1->setEditText(QLatin1Char(' ') + name);
        w_->Combo2->setEditText(name + QLatin1Char(' '));
    }
    // A known earlier text separates the two outcomes: a finished compare replaces the log, and a
    // failed one leaves it alone.
    form10().SetLog(QStringLiteral("old log\r\n"));
    w_->Command9->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList{message});
    QCOMPARE(form10().Log(), log.isEmpty() ? QStringLiteral("old log\r\n") : log);
    // The status label gives the same verdict as the message but without the two names and the
    // full stop, for example "Tables are not identicle".
    if (!log.isEmpty()) {
        const QString kind = tables ? QStringLiteral("Tables") : QStringLiteral("Stored Procedures");
        const bool differ = message.endsWith(QLatin1String(" are not identicle."));
        QCOMPARE(w_->Label28->text(), kind + (differ ? " are not identicle" : " are identicle"));
    }
    QVERIFY(w_->Command9->isEnabled());
}

void ToolEnginesTest::wholeDatabaseProcedures_data()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("MariaDB") << int(MariaDb);
    QTest::newRow("PostgreSQL") << int(Postgres);
}

void ToolEnginesTest::wholeDatabaseProcedures()
{
    QFETCH(int, engine);
    REQUIRE_ENGINE(engine);
    // Neither option is set here. The expected text speaks of stored procedures, so the test also
    // relies on a new window starting with that choice.
    fillCompare(Engine(engine));
    w_->Command11->click();
    QVERIFY(settle());
    QCOMPARE(w_->Combo1->currentText(), QStringLiteral("All"));
    w_->Command9->click();
    QVERIFY(settle());
    // p_only1 is in database 1 alone, so it gets a line of its own after the pairs, and its
    // absence doesn't stop the compare.
    QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("All Stored Procedures are not identicle.")});
    // The two databases' objects meet by name; once a pair differs, the
    // pairs after it are only opened and read as differing.
    QCOMPARE(form10().Log(), QStringLiteral("f_same = f_same\r\np_case <> p_case\r\np_same <> p_same\r\n\r\n"
                                            "p_only1 is not found in ") + server(Engine(engine)).db2 +
                                 QStringLiteral("\r\n"));
}

// ---- Lock watch ----

void ToolEnginesTest::lockWatch_data()
{
    QTest::addColumn<int>("engine");
    // The server's own count of requests waiting in this test's database.
    QTest::addColumn<QString>("waitCount");
    // These InnoDB tables cover the whole server, which other tests use at the same time. The join
    // leads from each waiting request to the table it wants, and the filter keeps only this
    // database's watched table.
    QTest::newRow("MariaDB") << int(MariaDb)
                             << "SELECT count(*) FROM information_schema.innodb_lock_waits w "
                                "JOIN information_schema.innodb_locks l ON l.lock_id = w.requested_lock_id "
                                "WHERE l.lock_table = CONCAT('`', DATABASE(), '`.`watched`')";
    // pg_locks also covers the whole server. The join to the sessions narrows it to this database,
    // which no other test process uses.
    QTest::newRow("PostgreSQL") << int(Postgres)
                                << "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                                   "WHERE NOT l.granted AND a.datname = current_database()";
}

// Three runs of the watch: first with nothing waiting, then with one session blocked by another,
// and last, after the lock is released, in the mode that reports when no locks are left.
void ToolEnginesTest::lockWatch()
{
    QFETCH(int, engine);
    QFETCH(QString, waitCount);
    REQUIRE_ENGINE(engine);
    const Engine e = Engine(engine);
    // This local hides the member function of the same name, so the line below has to call it
    // through this.
    const ServerLogin &server = login(e);
    const QString db1 = this->server(e).db1;
    // A row of this test's own table, held by one session and wanted by another.
    auto owner = openConnection(fieldsOf(e, db1));
    // InnoDB is named outright because the test needs row locks, and the lock tables read by the
    // probe describe InnoDB alone.
    awaitTask(owner->Execute(QStringLiteral("CREATE TABLE watched (id INT PRIMARY KEY, v INT)") +
                             (e == MariaDb ? QStringLiteral(" ENGINE=InnoDB") : QString())));
    awaitTask(owner->Execute(QStringLiteral("INSERT INTO watched VALUES (1, 0)")));
    auto holder = openConnection(fieldsOf(e, db1));
    // MariaDB renews its lock tables only for a read more than 0.1 s after
    // the one before, so the count is read again at most every 0.2 s.
    auto probe = openConnection(fieldsOf(e, db1));
    QElapsedTimer sinceRead;
    // -1 stands for no count read yet, so the first call always asks the server.
    int lastCount = -1;
    const auto waitsOnTheTable = [&] {
        if (lastCount >= 0 && sinceRead.isValid() && sinceRead.elapsed() < 200)
            return lastCount;
        sinceRead.start();
        return lastCount = awaitTask(probe->Execute(waitCount))
            ->Fields()
            .Item(0)
            .Value()
            .toInt();
    };
    // The blocked update runs in a program of its own, because awaiting it here would hold up the
    // test until the lock is released. It is declared before the guard below, so it still exists
    // when the guard runs.
    QProcess waiter;
    // The order matters: the rollback frees the row, the waiter can then finish, and only then is
    // the table dropped, since DROP TABLE would itself wait for open transactions on it. The
    // rollback may fail when the test has already rolled back, so its error is swallowed.
    const auto release = qScopeGuard([&] {
        try {
            awaitTask(holder->RollbackTrans());
        } catch (const DbError &) {
        }
        // This also returns false for a program that has already ended or never started, and kill
        // does nothing then.
        if (!waiter.waitForFinished(kWait))
            waiter.kill();
        awaitTask(owner->Execute(QStringLiteral("DROP TABLE IF EXISTS watched")));
    });
    ScriptedSmtpServer smtp(ScriptedSmtpServer::acceptingScript());
    Form12 &mail = form12();
    mail.Text1->setText(smtp.address());
    mail.Text2->setText(kSender);
    mail.Text5->setText(kRecipient);
    // Subject and text start empty, so the values checked later must have been put there by the
    // watch.
    mail.Text3->clear();
    mail.Text4->clear();
    choose(w_->Combo5, typeOf(e));
    w_->Text8->setText(server.location());
    w_->Text9->setText(db1);
    w_->Text31->setText(server.user);
    w_->Text32->setText(server.password);

    // Nothing waits: the watch waits for the next minute.
    w_->Command8->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QCOMPARE(w_->Command8->text(), QStringLiteral("&Stop"));
    QVERIFY(w_->Timer2->isActive());
    QCOMPARE(smtp.connectionCount(), 0);
    w_->Command8->click();
    QVERIFY(settle());
    QCOMPARE(w_->Command8->text(), QStringLiteral("&Run"));

    // The transaction stays open after the update, which keeps the row locked until the rollback.
    awaitTask(holder->BeginTrans());
    awaitTask(holder->Execute(QStringLiteral("UPDATE watched SET v = 1 WHERE id = 1")));
    if (e == MariaDb) {
        // --no-defaults has to come first for the client to honour it, and it keeps local option
        // files out. The lock timeout is set for this session so that the wait doesn't depend on
        // the server's setting: at 60 seconds it outlasts the 15 the test allows for each of its
        // own waits.
        waiter.start(QStringLiteral("mariadb"),
                     {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), "--host=" + server.host,
                      "--port=" + QString::number(server.port), "--user=" + server.user,
                      "--password=" + server.password, "--database=" + db1,
                      QStringLiteral("--execute=SET SESSION innodb_lock_wait_timeout = 60; "
                                     "UPDATE watched SET v = 2 WHERE id = 1")});
    } else {
        // psql takes no password on its command line, so it goes through PGPASSWORD. The process
        // environment is replaced as a whole, so it starts as a copy of the system's and keeps
        // PATH and the rest.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), server.password);
        waiter.setProcessEnvironment(environment);
        waiter.start(QStringLiteral("psql"),
                     {QStringLiteral("--no-psqlrc"), QStringLiteral("--set=ON_ERROR_STOP=1"), "--host=" + server.host,
                      "--port=" + QString::number(server.port), "--username=" + server.user, "--dbname=" + db1,
                      QStringLiteral("--command=UPDATE watched SET v = 2 WHERE id = 1")});
    }
    QVERIFY2(waiter.waitForStarted(kWait), qPrintable(waiter.errorString()));
    // The watch may start only once the server itself reports the waiting request. A started
    // program may not have reached its update yet, and the watch would then see no lock.
    QTRY_VERIFY_WITH_TIMEOUT(waitsOnTheTable() > 0, kWait);

    w_->Command8->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QVERIFY2(w_->Label6->text().startsWith(QLatin1String("1 Locks at ")), qPrintable(w_->Label6->text()));
    // Having found a lock and sent its notice, the watch ends by itself: the button is back to Run
    // and the timer is off. In the first run it stayed on.
    QCOMPARE(w_->Command8->text(), QStringLiteral("&Run"));
    QVERIFY(!w_->Timer2->isActive());
    QCOMPARE(mail.Text3->text(), QStringLiteral("Sql Locks"));
    QCOMPARE(mail.Text4->text(), QStringLiteral("Sql Locks"));
    QTRY_VERIFY_WITH_TIMEOUT(smtp.scriptDone(), kWait);
    QVERIFY(smtp.received().contains("Subject: Sql Locks\r\n"));
    // The first notice has to be fully sent before the last run sends another through the same
    // sender.
    QTRY_VERIFY_WITH_TIMEOUT(mail.sender().isIdle(), kWait);

    // Released, the waiting update goes through and no lock is left.
    awaitTask(holder->RollbackTrans());
    // The rollback's wait turns the event loop, which may already have seen
    // the waiting session's program end.
    QTRY_COMPARE_WITH_TIMEOUT(waiter.state(), QProcess::NotRunning, kWait);
    // A zero exit code shows that the waiting update went through after the release and did not
    // end in a lock timeout.
    QCOMPARE(waiter.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(waitsOnTheTable(), 0, kWait);
    // With this option the absence of locks is what gets reported, so the same empty listing that
    // kept the first run waiting now sends a notice and ends the watch.
    w_->Option4->setChecked(true);
    // A marker text: the label must still show it afterwards, which proves that an empty listing
    // doesn't write to it.
    w_->Label6->setText(QStringLiteral("before"));
    w_->Command8->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QCOMPARE(w_->Label6->text(), QStringLiteral("before")); // an empty listing
    QCOMPARE(mail.Text3->text(), QStringLiteral("Sql No Locks"));
    QCOMPARE(w_->Command8->text(), QStringLiteral("&Run"));
    QTRY_VERIFY_WITH_TIMEOUT(mail.sender().isIdle(), kWait);
    QCOMPARE(settings().GetSetting(kAppName, QStringLiteral("SqlWatch"), QStringLiteral("DatabaseType")), typeOf(e));
    mail.hide();
    mail.Text1->clear();
    mail.Text2->clear();
    mail.Text5->clear();
}

// ---- failures ----

void ToolEnginesTest::failures_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    const QString login = QStringLiteral("Problem with Login: Check username and password.");
    const QString database = QStringLiteral("Could not find Database: Check database and server names.");
    for (Engine engine : {MariaDb, Postgres}) {
        for (const char *tool : {"find", "connect", "watch"}) {
            QTest::addRow("%s %s: wrong password", nameOf(engine), tool) << int(engine) << tool << "password" << login;
            QTest::addRow("%s %s: unknown database", nameOf(engine), tool)
                << int(engine) << tool << "database" << database;
        }
    }
    // The watch is left out because its type box offers no SQLite.
    for (const char *tool : {"find", "connect"})
        QTest::addRow("SQLite %s: missing file", tool) << int(Sqlite) << tool << "file" << database;
}

// Fills one tool with working inputs, spoils a single box and expects exactly one message. Since
// everything else is right, the message can only come from that box.
void ToolEnginesTest::failures()
{
    QFETCH(int, engine);
    QFETCH(QString, tool);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    REQUIRE_ENGINE(engine);
    form12().Text1->setText(QStringLiteral("127.0.0.1:1"));
    form12().Text2->setText(kSender);
    // The watch branch leaves serverBox null. Only the missing file fault uses that box, and
    // failures_data pairs that fault with find and connect alone.
    QLineEdit *serverBox = nullptr;
    QLineEdit *databaseBox = nullptr;
    QLineEdit *passwordBox = nullptr;
    QPushButton *button = nullptr;
    if (tool == QLatin1String("find")) {
        fillFind(Engine(engine), QStringLiteral("x"));
        serverBox = w_->Text24;
        databaseBox = w_->Text25;
        passwordBox = w_->Text30;
        button = w_->Command10;
    } else if (tool == QLatin1String("connect")) {
        fillCompare(Engine(engine));
        // Database 2 is the faulty one; database 1 is fine.
        serverBox = w_->Text18;
        databaseBox = w_->Text23;
        passwordBox = w_->Text20;
        button = w_->Command11;
    } else {
        choose(w_->Combo5, typeOf(Engine(engine)));
        w_->Text8->setText(login(Engine(engine)).location());
        w_->Text9->setText(server(Engine(engine)).db1);
        w_->Text31->setText(login(Engine(engine)).user);
        w_->Text32->setText(login(Engine(engine)).password);
        databaseBox = w_->Text9;
        passwordBox = w_->Text32;
        button = w_->Command8;
    }
    if (fault == QLatin1String("password"))
        passwordBox->setText(QStringLiteral("wrong"));
    else if (fault == QLatin1String("database"))
        databaseBox->setText(QStringLiteral("vantrel_no_such_db"));
    else
        serverBox->setText(file1_ + QStringLiteral(".missing"));
    button->click();
    QVERIFY(settle());
    // Comparing the whole list also rules out a second message following the first.
    QCOMPARE(recordingDialogs().messages, QStringList{message});
    if (tool == QLatin1String("find"))
        QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
    if (tool == QLatin1String("watch")) {
        // The watch no longer checks until Stop is clicked.
        QCOMPARE(w_->Command8->text(), QStringLiteral("&Stop"));
        QVERIFY(!w_->Timer2->isActive());
    }
    // SQLite creates a missing file by default when it opens one, so this checks that a mistyped
    // path leaves no empty database behind. For the server rows it holds in any case.
    QVERIFY(!QFile::exists(file1_ + QStringLiteral(".missing")));
    form12().Text1->clear();
    form12().Text2->clear();
}

VANTREL_TEST_MAIN(ToolEnginesTest)
#include "tst_toolengines.moc"
