// Times the tools window's value search (Find All, from the click to
// "Complete") over a 200,000-row table on the TDS test server and over the
// million-row table on MariaDB and PostgreSQL, against the best plain ODBC
// client over the same table on the same server in the same run: bound
// columns, row sets of 1000 rows, UTF-8 text. Prints the rows-per-second
// ratio (1 = as fast as the plain client) and the longest time the event
// loop waited for its next pass during the search.

#include "BenchData.h"
#include "ClientLoop.h"
#include "ConnectionStrings.h"
#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbError.h"
#include "DbRelease.h"
#include "Dialogs.h"
#include "PrintedDialogs.h"
#include "Form2.h"
#include "GapMeter.h"
#include "WorkWait.h"
#include "OdbcTranslation.h"
#include "ToolRules.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vantrel;

namespace {

// Equals what the setup script in startServer inserts: 2 rows of two crossed with five copies of
// the 10-row d, 2 * 10^5 = 200,000. The plain client's row count is checked against it, so change
// both together.
constexpr long kTableRows = 200000;
// Used three times over and must agree: in the server's --user argument, in the plain client's
// connection string and in the window's fields.
const char *const kUser = "sa";
const char *const kPassword = "Bench#1";

// The server with table bench_find: an id, a code, a name and a note.
int startServer(QProcess &server, const QString &folder)
{
    QFile setup(QDir(folder).filePath(QStringLiteral("setup.sql")));
    setup.open(QIODevice::WriteOnly);
    QByteArray sql = "CREATE TABLE d (x INT)\n";
    for (int i = 0; i < 10; ++i)
        sql += "INSERT INTO d VALUES (" + QByteArray::number(i) + ")\n";
    // The cross join gives each id from 0 to 199,999 once, one digit per table: y=1, a=2, b=3,
    // c=4, e=5, f=6 makes 123456. The text columns are the same in every row.
    sql += "CREATE TABLE two (y INT)\nINSERT INTO two VALUES (0)\nINSERT INTO two VALUES (1)\n"
           "CREATE TABLE bench_find (id INT, code NVARCHAR(20), name NVARCHAR(40), note NVARCHAR(80))\n"
           "INSERT INTO bench_find SELECT t.y * 100000 + a.x * 10000 + b.x * 1000 + c.x * 100 + e.x * 10 + f.x, "
           "N'CODE-0042', N'Somebody with a name', N'a note of a usual length, written by hand' "
           "FROM two t, d a, d b, d c, d e, d f\n";
    setup.write(sql);
    // Closed before the server starts, so that the buffered statements are in the file when the
    // other process reads it.
    setup.close();
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(VANTREL_TDS_SERVER_SCRIPT), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--database-file"), QDir(folder).filePath(QStringLiteral("data.db")),
                  QStringLiteral("--user"), QStringLiteral("%1:%2").arg(QLatin1String(kUser), QLatin1String(kPassword)),
                  QStringLiteral("--databases"), QStringLiteral("bench"), QStringLiteral("--setup-sql"), setup.fileName(),
                  QStringLiteral("--exit-on-stdin-eof")});
    // Each wait lasts up to a minute and fails on a timeout or when the process ends. canReadLine
    // leaves a half-received line in the buffer for the next round. The port was passed as 0, so
    // the real one comes from the output: "PORT 50123" gives 50123.
    while (server.waitForReadyRead(60000)) {
        while (server.canReadLine()) {
            const QByteArray line = server.readLine().trimmed();
            if (line.startsWith("PORT "))
                return line.mid(5).toInt();
        }
    }
    // 0 stands for "no port announced"; main gives up on it.
    return 0;
}

// The yardstick: bound columns, row sets of 1000 rows, UTF-8 text.
long plainClient(const QString &odbcString, const QString &statement)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC version has to be set before a connection handle is allocated from the environment;
    // the driver manager refuses the allocation otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // Appended as it stands, so odbcString has to end with a semicolon. The bytes are kept in a
    // local because SQLDriverConnect takes a non-const pointer.
    QByteArray connect = (odbcString + QStringLiteral("ClientCharset=UTF-8;")).toUtf8();
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(connect.data()),
                                        SQLSMALLINT(connect.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "plain client: connect failed\n");
        return 0;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    constexpr SQLULEN kRowSet = 1000;
    // Room for 128 characters of up to four UTF-8 bytes each and the terminator, 513 bytes. The
    // widest column of bench_find, 80 characters, needs at most 320 and the terminator.
    constexpr SQLLEN kWidth = 4 * 128 + 1;
    SQLULEN fetched = 0;
    // Column-wise binding: every column has its own array, and row r of a set starts at r * kWidth
    // in it. The driver writes the number of rows of each set into fetched, which therefore has to
    // outlive the fetches.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowSet), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    QByteArray text = statement.toUtf8();
    SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQLINTEGER(text.size()));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    const size_t columnCount = size_t(columns);
    // Sized once before binding: SQLBindCol keeps the raw pointers, so these vectors must not be
    // resized until the last fetch.
    std::vector<std::vector<char>> data(columnCount, std::vector<char>(kRowSet * kWidth));
    std::vector<std::vector<SQLLEN>> lengths(columnCount, std::vector<SQLLEN>(kRowSet));
    // ODBC counts result columns from 1 (0 is the bookmark column), hence c + 1 against data[c].
    for (SQLUSMALLINT c = 0; c < SQLUSMALLINT(columns); ++c)
        SQLBindCol(stmt, c + 1, SQL_C_CHAR, data[c].data(), kWidth, lengths[c].data());
    long rows = 0;
    // Each fetch brings up to 1000 rows, so 200,000 rows take 200 fetches; the next returns
    // SQL_NO_DATA and ends the loop. An error ends it too, which is why the caller compares the
    // count.
    while (SQL_SUCCEEDED(SQLFetch(stmt)))
        rows += long(fetched);
    // Handles go in the reverse order of their making, and the connection must be closed before
    // its handle can be freed.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rows;
}

struct FindFigures {
    // The times start far above any real one so that the first round's std::min replaces them.
    double searchSeconds = 1e300;
    double plainSeconds = 1e300;
    double gapMs = 0;
};

// The best of three rounds of the plain loop and of the search the window's
// Find frame is filled in for.
FindFigures timeSearch(Form2 &window, const std::function<double()> &plainLoop)
{
    FindFigures figures;
    GapMeter gaps;
    // Plain loop and search alternate, so that both meet much the same load on the machine. Events
    // left over from the plain loop are handled before the gap meter starts.
    for (int round = 0; round < 3; ++round) {
        figures.plainSeconds = std::min(figures.plainSeconds, plainLoop());
        QCoreApplication::processEvents();
        gaps.start();
        QElapsedTimer clock;
        clock.start();
        window.Command10->click();
        bench::waitUntilIdle();
        figures.searchSeconds = std::min(figures.searchSeconds, clock.nsecsElapsed() / 1e9);
        QCoreApplication::processEvents();
        gaps.stop();
        // A search that ended otherwise is only reported on stderr; its time still counts in the
        // figures.
        if (window.Label39->text() != QLatin1String("Complete"))
            std::fprintf(stderr, "the search ended with \"%s\"\n", qPrintable(window.Label39->text()));
        // Stands after the clock has been read, so the wait is in neither figure.
        waitForReleases();
    }
    figures.gapMs = gaps.maxGapMs();
    return figures;
}

void print(const char *engine, const FindFigures &figures)
{
    std::printf("find.%s.seconds: %.2f\n", engine, figures.searchSeconds);
    std::printf("find.%s.plain_loop_seconds: %.2f\n", engine, figures.plainSeconds);
    // Both sides read the same rows, so the row count cancels out: 0.50 s plain against 0.40 s for
    // the search prints 1.25, above 1 when the search is faster.
    std::printf("find.%s.ratio: %.2f\n", engine, figures.plainSeconds / figures.searchSeconds);
    std::printf("find.%s.gap_ms: %.1f\n", engine, figures.gapMs);
    std::fflush(stdout);
}

// The user tables the search reads: every base table of the database (a
// server the tests also used holds more than bench_rows).
QStringList userTables(const ProfileFields &fields)
{
    DbConnection connection;
    ConfigureConnection(connection, fields, ConnectionPurpose::Import);
    bench::finish(connection.Open());
    // Any type other than "MySql" is treated as PostgreSQL: tables of schema public, names in
    // double quotes.
    const bool mariaDb = fields.typeText == QLatin1String("MySql");
    auto listing = bench::finish(connection.Execute(
        mariaDb ? QStringLiteral("SELECT table_name FROM information_schema.tables "
                                 "WHERE table_schema = DATABASE() AND table_type = 'BASE TABLE'")
                : QStringLiteral("SELECT table_name FROM information_schema.tables "
                                 "WHERE table_schema = 'public' AND table_type = 'BASE TABLE'")));
    QStringList tables;
    while (listing->State() == 1 && !listing->Eof()) {
        const QString name = listing->text(0);
        const QChar quote = mariaDb ? QLatin1Char('`') : QLatin1Char('"');
        // A quote inside the name is doubled, so a`b becomes `a``b`. The copy is needed because
        // replace changes the string it is called on.
        tables << quote + QString(name).replace(quote, QString(2, quote)) + quote;
        // The recordset is passed as a parameter, not captured: a coroutine's frame holds its
        // parameters, while captures live in the lambda object. Without this step the loop would
        // stay on the first row.
        bench::finish([](DbRecordset &rows) -> Task<> { co_await rows.MoveNext(); }(*listing));
    }
    return tables;
}

// The Find frame filled in for a server's bench_rows database.
void fillFind(Form2 &window, const ProfileFields &fields)
{
    // The search value and Check3 are not touched here, so what main set for the first search
    // holds for every server.
    window.Combo3->setCurrentIndex(window.Combo3->findText(fields.typeText));
    window.Text24->setText(fields.location);
    window.Text25->setText(fields.databaseName);
    window.Text27->setText(fields.userName);
    window.Text30->setText(fields.password);
}

void timeServer(Form2 &window, const char *engine, const std::optional<ProfileFields> &fields)
{
    // A missing server skips only its own figures; the run goes on.
    if (!fields) {
        std::fprintf(stderr, "no %s server: scripts/bench starts one\n", engine);
        return;
    }
    fillFind(window, *fields);
    const QString odbc = bench::odbcStringFor(*fields);
    const QStringList tables = userTables(*fields);
    // The plain loop reads every table the search reads, one after the other.
    const FindFigures figures = timeSearch(window, [&odbc, &tables] {
        // Adds up the seconds each loop reports, so the time between two tables is left out.
        double seconds = 0;
        for (const QString &table : tables)
            seconds += bench::clientLoopInOwnProcess(odbc, QStringLiteral("select * from ") + table).seconds;
        return seconds;
    });
    print(engine, figures);
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes before anything else: a process started to serve the client loop ends here with that
    // status and never builds the window. A negative status means an ordinary run.
    if (const int loopStatus = bench::serveClientLoopIfAsked(argc, argv); loopStatus >= 0)
        return loopStatus;
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::PrintedDialogs dialogs;
    setDialogs(&dialogs);

    // Declared before the server so that it is destroyed after it: the directory holds the
    // server's database and log.
    QTemporaryDir folder;
    QProcess server;
    server.setStandardErrorFile(QDir(folder.path()).filePath(QStringLiteral("server.log")));
    const int port = startServer(server, folder.path());
    if (port == 0) {
        std::fprintf(stderr, "the TDS test server did not start\n");
        return 1;
    }
    const QString location = QStringLiteral("127.0.0.1,%1").arg(port);
    const QString tools = tools::connectionString(location, QLatin1String(kUser), QLatin1String(kPassword),
                                                  QStringLiteral("bench"));

    Form2 window;
    window.Text24->setText(location);
    window.Text25->setText(QStringLiteral("bench"));
    window.Text27->setText(QLatin1String(kUser));
    window.Text30->setText(QLatin1String(kPassword));
    // None of the rows inserted by the setup script holds this text, so no hit can cut the search
    // of bench_find short.
    window.Text28->setText(QStringLiteral("not in any row"));
    window.Check3->setChecked(true);
    window.show();

    const QString plainString = toOdbcConnectionString(tools, {}, {}, {}, {});
    print("tds", timeSearch(window, [&plainString] {
              QElapsedTimer clock;
              // The clock also covers connecting and allocating the buffers, not just the fetches.
              clock.start();
              const long plainRows = plainClient(plainString, QStringLiteral("select * from [dbo].[bench_find]"));
              if (plainRows != kTableRows)
                  std::fprintf(stderr, "the plain client read %ld rows\n", plainRows);
              return clock.nsecsElapsed() / 1e9;
          }));

    timeServer(window, "mariadb", bench::mariaDbTable());
    timeServer(window, "postgresql", bench::postgresTable());
    // The server was started with --exit-on-stdin-eof, so closing its input asks it to end; it
    // gets up to five seconds.
    server.closeWriteChannel();
    server.waitForFinished(5000);
    // dialogs is a local of main, so the global pointer is cleared before it goes out of scope.
    setDialogs(nullptr);
    return 0;
}
