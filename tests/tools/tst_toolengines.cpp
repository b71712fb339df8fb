// The tools window's value search, compare and lock watch through its
// controls, offscreen, against databases of the other types: two databases
// of this test's own on the MariaDB test server and SQLite files. The lock
// watch's notice goes to a scripted SMTP server.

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

QString backquoted(const QString &name) { return '`' + QString(name).replace("`", "``") + '`'; }
QString doubleQuoted(const QString &name) { return '"' + QString(name).replace("\"", "\"\"") + '"'; }

// The mail setup the watch's notices go out with.
const QString kSender = QStringLiteral("watch@example.com");
const QString kRecipient = QStringLiteral("dba@example.com");
constexpr int kWait = 15000;

} // namespace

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
    void postgreSqlNotReachableYet();

    void findValue_data();
    void findValue();
    void checkSystems_data();
    void checkSystems();

    void connectLists_data();
    void connectLists();
    void comparePair_data();
    void comparePair();
    void wholeDatabaseProcedures();

    void lockWatch();

    void failures_data();
    void failures();

private:
    enum Engine { MariaDb, Sqlite };
    void choose(QComboBox *box, const QString &type);
    // Fills a frame's server fields for database 1 or 2 of an engine.
    void fillFind(Engine engine, const QString &search);
    void fillCompare(Engine engine);
    QString tableShown(Engine engine, const QString &table) const;
    static QString typeOf(Engine engine) { return engine == MariaDb ? QStringLiteral("MySql") : QStringLiteral("SQLite"); }
    bool haveMariaDb();
    ProfileFields mariaDbFields(const QString &database) const;
    static QStringList itemsOf(const QComboBox *list);

    std::optional<ServerLogin> server_;
    std::unique_ptr<DbConnection> admin_;
    QString db1_;
    QString db2_;
    QString file1_;
    QString file2_;
    QPointer<Form2> w_;
};

void ToolEnginesTest::initTestCase()
{
    const auto sqliteScript = [](const QStringList &statements) {
        return statements.join(QStringLiteral(";\n")).replace(QStringLiteral("%odd"), doubleQuoted(kOdd));
    };
    file1_ = makeSqliteFile(QStringLiteral("tools1.db"), sqliteScript(kDatabase1));
    file2_ = makeSqliteFile(QStringLiteral("tools2.db"), sqliteScript(kDatabase2));

    server_ = mariaDb();
    if (!server_)
        return;
    // Databases of this process alone: the server is shared with tests
    // that run at the same time.
    const QString base = QStringLiteral("vantrel_tools_%1").arg(QCoreApplication::applicationPid());
    db1_ = base + QStringLiteral("_1");
    db2_ = base + QStringLiteral("_2 x"); // a blank inside: every name is quoted
    admin_ = openConnection(mySqlProfile(*server_));
    for (const auto &[db, tables, procedures] :
         {std::tuple{db1_, kDatabase1, kProcedures1}, std::tuple{db2_, kDatabase2, kProcedures2}}) {
        admin_->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + backquoted(db));
        admin_->Execute(QStringLiteral("CREATE DATABASE ") + backquoted(db));
        auto connection = openConnection(mariaDbFields(db));
        for (const QString &statement : tables + procedures)
            connection->Execute(QString(statement).replace(QStringLiteral("%odd"), backquoted(kOdd)));
    }
}

void ToolEnginesTest::init()
{
    recordingDialogs().clear();
    for (const char *section : {"Find", "Compare", "SqlWatch"})
        trySetting([&] { settings().DeleteSection(kAppName, QLatin1String(section)); });
    w_ = new Form2;
    w_->show();
}

void ToolEnginesTest::cleanup()
{
    delete w_.data();
    form10().hide();
}

void ToolEnginesTest::cleanupTestCase()
{
    if (admin_) {
        admin_->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + backquoted(db1_));
        admin_->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + backquoted(db2_));
    }
    admin_.reset();
}

bool ToolEnginesTest::haveMariaDb()
{
    if (server_)
        return true;
    if (qgetenv("CI") == "true")
        qFatal("the MariaDB test server is not running (VANTREL_TEST_MARIADB_* unset)");
    return false;
}

ProfileFields ToolEnginesTest::mariaDbFields(const QString &database) const
{
    ProfileFields fields = mySqlProfile(*server_);
    fields.databaseName = database;
    return fields;
}

void ToolEnginesTest::choose(QComboBox *box, const QString &type)
{
    const int index = box->findText(type);
    QVERIFY2(index >= 0, qPrintable(type));
    box->setCurrentIndex(index);
}

void ToolEnginesTest::fillFind(Engine engine, const QString &search)
{
    choose(w_->Combo3, typeOf(engine));
    if (engine == MariaDb) {
        w_->Text24->setText(server_->location());
        w_->Text25->setText(db1_);
        w_->Text27->setText(server_->user);
        w_->Text30->setText(server_->password);
    } else {
        w_->Text24->setText(file1_);
    }
    w_->Text28->setText(search);
}

void ToolEnginesTest::fillCompare(Engine engine)
{
    choose(w_->Combo4, typeOf(engine));
    if (engine == MariaDb) {
        // One server, two databases.
        for (QLineEdit *host : {w_->Text12, w_->Text18})
            host->setText(server_->location());
        for (QLineEdit *user : {w_->Text13, w_->Text19})
            user->setText(server_->user);
        for (QLineEdit *password : {w_->Text14, w_->Text20})
            password->setText(server_->password);
        w_->Text22->setText(db1_);
        w_->Text23->setText(db2_ + QLatin1Char(' '));
    } else {
        w_->Text12->setText(file1_);
        w_->Text18->setText(QLatin1Char(' ') + file2_);
    }
}

QString ToolEnginesTest::tableShown(Engine engine, const QString &table) const
{
    return engine == MariaDb ? backquoted(db1_) + QLatin1Char('.') + backquoted(table) : doubleQuoted(table);
}

QStringList ToolEnginesTest::itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

#define REQUIRE_ENGINE(engine)                                                                                     \
    if ((engine) == MariaDb && !haveMariaDb())                                                                     \
    QSKIP("the MariaDB test server is not running; scripts/test starts it")

// ---- the type boxes ----

void ToolEnginesTest::typeBoxes()
{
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
        for (QWidget *other : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other != box && other->isVisibleTo(frame))
                QVERIFY2(!other->geometry().intersects(box->geometry()), qPrintable(other->objectName()));
        }
    }
}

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
    const QString databaseKey = section == QLatin1String("Compare") ? QStringLiteral("DataBase1")
                                                                      : QStringLiteral("DataBase");
    QCOMPARE(settings().GetSetting(kAppName, section, databaseKey), QStringLiteral("db"));
    // Back on "SQL" the section holds what it always held.
    clickWith(QStringLiteral("SQL"));
    const auto saved = settings().GetAllSettings(kAppName, section);
    QVERIFY(saved);
    for (const auto &pair : *saved)
        QVERIFY2(pair.first.compare(QLatin1String("DatabaseType"), Qt::CaseInsensitive) != 0, qPrintable(stored()));
    mail.Text1->clear();
    mail.Text2->clear();
}

void ToolEnginesTest::postgreSqlNotReachableYet()
{
    const QString message =
        QStringLiteral("PostgreSQL databases cannot be reached from the tools yet: choose another Database Type.");
    form12().Text1->setText(QStringLiteral("127.0.0.1:1"));
    form12().Text2->setText(kSender);
    w_->Text28->setText(QStringLiteral("x"));
    for (QLineEdit *server : {w_->Text24, w_->Text12, w_->Text8})
        server->setText(QStringLiteral("127.0.0.1:1"));
    w_->Text9->setText(QStringLiteral("db"));
    w_->Combo1->setEditText(QStringLiteral("t"));
    w_->Combo2->setEditText(QStringLiteral("t"));
    for (QComboBox *type : {w_->Combo3, w_->Combo4, w_->Combo5})
        choose(type, QStringLiteral("PostgreSQL"));
    w_->Command9->setEnabled(true);
    for (QPushButton *button : {w_->Command10, w_->Command11, w_->Command9, w_->Command8}) {
        recordingDialogs().clear();
        button->click();
        QVERIFY(settle());
        QCOMPARE(recordingDialogs().messages, QStringList{message});
    }
    // Nothing started: every button reads as before.
    QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
    QCOMPARE(w_->Command8->text(), QStringLiteral("&Run"));
    QVERIFY(w_->Command11->isEnabled() && w_->Command9->isEnabled());
    QVERIFY(!w_->Timer2->isActive());
    QCOMPARE(w_->Label28->text(), QString());
    form12().Text1->clear();
    form12().Text2->clear();
}

// ---- Find Value ----

void ToolEnginesTest::findValue_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("findAll");
    // Table and row text of each block, in order.
    QTest::addColumn<QStringList>("found");
    for (Engine engine : {MariaDb, Sqlite}) {
        const char *e = engine == MariaDb ? "MariaDB" : "SQLite";
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", e, name) << int(engine);
        };
        row("letter case counts") << "abc" << true << QStringList();
        row("across two columns") << "b|c" << true << QStringList{"a_pairs", "|ab|cd"};
        row("null column") << "||x" << true << QStringList{"a_pairs", "||x"};
        row("leading space belongs to the text") << " x" << true << QStringList{"b_single", "|a x"};
        row("find all, quoted names, no views")
            << "ab" << true << QStringList{"a_pairs", "|ab|cd", kOdd, "|ab"};
        row("first hit only") << "ab" << false << QStringList{"a_pairs", "|ab|cd"};
    }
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
    w_->Text29->setPlainText(QStringLiteral("earlier results"));
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QString blocks;
    for (qsizetype i = 0; i + 1 < found.size(); i += 2)
        blocks += "Found Data in Table:" + tableShown(Engine(engine), found[i]) + "\n" + found[i + 1] + "\n\n";
    QCOMPARE(w_->Text29->toPlainText(), blocks);
    QCOMPARE(w_->Label39->text(), QStringLiteral("Complete"));
    QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
}

void ToolEnginesTest::checkSystems_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("firstSystemTable");
    QTest::newRow("MariaDB") << int(MariaDb) << "Found Data in Table:`information_schema`.";
    QTest::newRow("SQLite") << int(Sqlite) << "Found Data in Table:\"sqlite_master\"\n";
}

void ToolEnginesTest::checkSystems()
{
    QFETCH(int, engine);
    QFETCH(QString, firstSystemTable);
    REQUIRE_ENGINE(engine);
    // The catalogue holds each table's name; the database's own rows don't.
    fillFind(Engine(engine), QStringLiteral("b_single"));
    w_->Command10->click();
    QVERIFY(settle());
    QCOMPARE(w_->Text29->toPlainText(), QString());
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
    const QStringList tables1{"All", "a_pairs", "b_single", "diff_t", kOdd, "same_t"};
    const QStringList tables2{"All", "diff_t", kOdd, "same_t"};
    QTest::newRow("MariaDB tables") << int(MariaDb) << true << tables1 << tables2;
    QTest::newRow("MariaDB procedures and functions")
        << int(MariaDb) << false << QStringList{"All", "f_same", "p_case", "p_only1", "p_same"}
        << QStringList{"All", "f_same", "p_case", "p_same"};
    QTest::newRow("SQLite tables") << int(Sqlite) << true << tables1 << tables2;
    QTest::newRow("SQLite has no procedures") << int(Sqlite) << false << QStringList{"All"} << QStringList{"All"};
}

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
    for (Engine engine : {MariaDb, Sqlite}) {
        const char *e = engine == MariaDb ? "MariaDB" : "SQLite";
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", e, name) << int(engine);
        };
        row("identical tables") << true << "same_t" << false << "Tables same_t and same_t are identicle."
                                << "same_t = same_t\r\n\r\n";
        row("second rows differ") << true << "diff_t" << true << "Tables diff_t and diff_t are not identicle."
                                  << "diff_t <> diff_t\r\n\r\n";
        row("quoted name") << true << kOdd << true << "Tables " + kOdd + " and " + kOdd + " are identicle."
                           << kOdd + " = " + kOdd + "\r\n\r\n";
    }
    const auto row = [](const char *name) -> QTestData & {
        return QTest::addRow("MariaDB: %s", name) << int(MariaDb) << false;
    };
    row("identical procedures") << "p_same" << true << "Stored Procedures p_same and p_same are identicle."
                                << "p_same = p_same\r\n\r\n";
    row("letter case differs") << "p_case" << false << "Stored Procedures p_case and p_case are not identicle."
                               << "p_case <> p_case\r\n\r\n";
    row("a function, typed") << "f_same" << false << "Stored Procedures f_same and f_same are identicle."
                             << "f_same = f_same\r\n\r\n";
    // The server knows no such procedure or function in database 2.
    row("missing in database 2") << "p_only1" << true << "Error -2147217900" << "";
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
        QVERIFY(w_->Combo1->currentIndex() > 0);
        w_->Combo2->setEditText(name);
    } else {
        w_->Combo1->setEditText(QLatin1Char(' ') + name);
        w_->Combo2->setEditText(name + QLatin1Char(' '));
    }
    form10().SetLog(QStringLiteral("old log\r\n"));
    w_->Command9->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList{message});
    QCOMPARE(form10().Log(), log.isEmpty() ? QStringLiteral("old log\r\n") : log);
    if (!log.isEmpty()) {
        const QString kind = tables ? QStringLiteral("Tables") : QStringLiteral("Stored Procedures");
        const bool differ = message.endsWith(QLatin1String(" are not identicle."));
        QCOMPARE(w_->Label28->text(), kind + (differ ? " are not identicle" : " are identicle"));
    }
    QVERIFY(w_->Command9->isEnabled());
}

void ToolEnginesTest::wholeDatabaseProcedures()
{
    REQUIRE_ENGINE(MariaDb);
    fillCompare(MariaDb);
    w_->Command11->click();
    QVERIFY(settle());
    QCOMPARE(w_->Combo1->currentText(), QStringLiteral("All"));
    w_->Command9->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList{QStringLiteral("All Stored Procedures are not identicle.")});
    // The two databases' objects meet by name.
    QCOMPARE(form10().Log(), QStringLiteral("f_same = f_same\r\np_case <> p_case\r\np_same <> p_same\r\n\r\n"
                                            "p_only1 is not found in ") +
                                 db2_ + QStringLiteral("\r\n"));
}

// ---- Lock watch ----

void ToolEnginesTest::lockWatch()
{
    REQUIRE_ENGINE(MariaDb);
    // A row of this test's own table, held by one session and wanted by another.
    const QString table = backquoted(db1_) + QStringLiteral(".watched");
    admin_->Execute(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (id INT PRIMARY KEY, v INT) ENGINE=InnoDB"));
    admin_->Execute(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" VALUES (1, 0)"));
    auto holder = openConnection(mariaDbFields(db1_));
    // The server's own count of requests waiting on the table. It renews
    // its lock tables only for a read more than 0.1 s after the one before,
    // so the count is read again at most every 0.2 s.
    auto probe = openConnection(mariaDbFields(db1_));
    QElapsedTimer sinceRead;
    int lastCount = -1;
    const auto waitsOnTheTable = [&] {
        if (lastCount >= 0 && sinceRead.isValid() && sinceRead.elapsed() < 200)
            return lastCount;
        sinceRead.start();
        return lastCount = probe
            ->Execute(QStringLiteral("SELECT count(*) FROM information_schema.innodb_lock_waits w "
                                     "JOIN information_schema.innodb_locks l ON l.lock_id = w.requested_lock_id "
                                     "WHERE l.lock_table = CONCAT('`', DATABASE(), '`.`watched`')"))
            ->Fields()
            .Item(0)
            .Value()
            .toInt();
    };
    QProcess waiter;
    const auto release = qScopeGuard([&] {
        try {
            holder->RollbackTrans();
        } catch (const DbError &) {
        }
        if (!waiter.waitForFinished(kWait))
            waiter.kill();
        admin_->Execute(QStringLiteral("DROP TABLE IF EXISTS ") + table);
    });
    ScriptedSmtpServer smtp(ScriptedSmtpServer::acceptingScript());
    Form12 &mail = form12();
    mail.Text1->setText(smtp.address());
    mail.Text2->setText(kSender);
    mail.Text5->setText(kRecipient);
    mail.Text3->clear();
    mail.Text4->clear();
    choose(w_->Combo5, QStringLiteral("MySql"));
    w_->Text8->setText(server_->location());
    w_->Text9->setText(db1_);
    w_->Text31->setText(server_->user);
    w_->Text32->setText(server_->password);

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

    holder->BeginTrans();
    holder->Execute(QStringLiteral("UPDATE watched SET v = 1 WHERE id = 1"));
    waiter.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=TCP"), "--host=" + server_->host,
                  "--port=" + QString::number(server_->port), "--user=" + server_->user,
                  "--password=" + server_->password, "--database=" + db1_,
                  QStringLiteral("--execute=SET SESSION innodb_lock_wait_timeout = 60; "
                                 "UPDATE watched SET v = 2 WHERE id = 1")});
    QVERIFY2(waiter.waitForStarted(kWait), qPrintable(waiter.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(waitsOnTheTable() > 0, kWait);

    w_->Command8->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QVERIFY2(w_->Label6->text().startsWith(QLatin1String("1 Locks at ")), qPrintable(w_->Label6->text()));
    QCOMPARE(w_->Command8->text(), QStringLiteral("&Run"));
    QVERIFY(!w_->Timer2->isActive());
    QCOMPARE(mail.Text3->text(), QStringLiteral("Sql Locks"));
    QCOMPARE(mail.Text4->text(), QStringLiteral("Sql Locks"));
    QTRY_VERIFY_WITH_TIMEOUT(smtp.scriptDone(), kWait);
    QVERIFY(smtp.received().contains("Subject: Sql Locks\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(mail.sender().isIdle(), kWait);

    // Released, the waiting update goes through and no lock is left.
    holder->RollbackTrans();
    QVERIFY(waiter.waitForFinished(kWait));
    QCOMPARE(waiter.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(waitsOnTheTable(), 0, kWait);
    w_->Option4->setChecked(true);
    w_->Label6->setText(QStringLiteral("before"));
    w_->Command8->click();
    QVERIFY(settle());
    QCOMPARE(recordingDialogs().messages, QStringList());
    QCOMPARE(w_->Label6->text(), QStringLiteral("before")); // an empty listing
    QCOMPARE(mail.Text3->text(), QStringLiteral("Sql No Locks"));
    QCOMPARE(w_->Command8->text(), QStringLiteral("&Run"));
    QTRY_VERIFY_WITH_TIMEOUT(mail.sender().isIdle(), kWait);
    QCOMPARE(settings().GetSetting(kAppName, QStringLiteral("SqlWatch"), QStringLiteral("DatabaseType")),
             QStringLiteral("MySql"));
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
    for (const char *tool : {"find", "connect", "watch"}) {
        QTest::addRow("MariaDB %s: wrong password", tool) << int(MariaDb) << tool << "password" << login;
        QTest::addRow("MariaDB %s: unknown database", tool) << int(MariaDb) << tool << "database" << database;
    }
    for (const char *tool : {"find", "connect"})
        QTest::addRow("SQLite %s: missing file", tool) << int(Sqlite) << tool << "file" << database;
}

void ToolEnginesTest::failures()
{
    QFETCH(int, engine);
    QFETCH(QString, tool);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    REQUIRE_ENGINE(engine);
    form12().Text1->setText(QStringLiteral("127.0.0.1:1"));
    form12().Text2->setText(kSender);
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
        w_->Text8->setText(server_->location());
        w_->Text9->setText(db1_);
        w_->Text31->setText(server_->user);
        w_->Text32->setText(server_->password);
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
    QCOMPARE(recordingDialogs().messages, QStringList{message});
    if (tool == QLatin1String("find"))
        QCOMPARE(w_->Command10->text(), QStringLiteral("&Find"));
    if (tool == QLatin1String("watch")) {
        // The watch no longer checks until Stop is clicked.
        QCOMPARE(w_->Command8->text(), QStringLiteral("&Stop"));
        QVERIFY(!w_->Timer2->isActive());
    }
    QVERIFY(!QFile::exists(file1_ + QStringLiteral(".missing")));
    form12().Text1->clear();
    form12().Text2->clear();
}

VANTREL_TEST_MAIN(ToolEnginesTest)
#include "tst_toolengines.moc"
