/*
 * Keeps settings as text in an SQLite database, found by application, section path and key without
 * regard to letter case. Opening tries the file for writing, then read-only, then anew after
 * moving a damaged file aside, and at last a database in memory; each of these fallbacks leaves a
 * startup warning. Reads and writes share one connection and one set of prepared statements under
 * mutex_, and a write is rolled back unless it reaches its commit. Failures are thrown as
 * SettingsError, which the free functions and RetriedSettings at the end turn into a message, a
 * fallback value, false or a later retry.
 */
#include "SettingsStore.h"

#include "Dialogs.h"
#include "PrivateFiles.h"
#include "SqliteLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>

namespace vantrel {

namespace {

// Layout version kept in PRAGMA user_version.
constexpr int kSchemaVersion = 1;

// How long a write waits for another process holding the store.
constexpr int kBusyTimeoutMs = 10000;

// Sections are stored by their whole case-folded path ("vantrel\profilesdata\foo")
// so that one indexed lookup finds a section and one range finds its
// sub-sections. Entries keep their creation order in their row id.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sections(
    id INTEGER PRIMARY KEY,
    folded_path TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS entries(
    id INTEGER PRIMARY KEY,
    section_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    value TEXT NOT NULL,
    UNIQUE(section_id, folded)
);
)sql";

// Folding is done here and stored, because SQLite's own NOCASE comparison knows only the ASCII
// letters: "Ä" and "ä" have to name the same entry too.
QString fold(const QString &name) { return name.toCaseFolded(); }

// The levels of app + section, empty levels dropped. Only the app level
// means "no section".
QStringList levelsOf(const QString &app, const QString &section)
{
    // The app is taken whole and only the section is split: "App" with "\Data\\Foo" gives App,
    // Data, Foo. A section of "" or "\" leaves one level, which the callers recognise by a size
    // below 2.
    QStringList levels{app};
    for (const QString &level : section.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        levels << level;
    return levels;
}

QString foldedPath(const QStringList &levels)
{
    QStringList folded;
    folded.reserve(levels.size());
    for (const QString &level : levels)
        folded << fold(level);
    return folded.join(QLatin1Char('\\'));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
// returns. A null QString is bound as empty text and not as NULL, so it passes the NOT NULL
// columns.
void bind(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    // The text is asked for before its length: that call settles the UTF-8 form which
    // sqlite3_column_bytes then counts. The result is a copy, so it outlives the next step or
    // reset of the statement.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt, column));
}

// Resets a statement when the scope that used it ends.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt *stmt) : stmt_(stmt) {}
    ~StatementUse()
    {
        // A SELECT left on a row would keep its read snapshot open, so the reset has to happen on
        // every way out, a throw included. Clearing the bindings frees the text copies that bind()
        // had SQLite make.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

private:
    sqlite3_stmt *stmt_;
};

// Files that are not a store of ours, as opposed to files that could not be
// reached (busy, no permission, no space), which are left alone.
bool isDamaged(int rc)
{
    // Extended result codes carry the primary one in their low byte: SQLITE_CORRUPT_INDEX is 779,
    // and 779 & 0xff is 11, SQLITE_CORRUPT. SQLITE_ERROR counts as damage because preparing the
    // statements against tables of another layout ends with it.
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR;
}

// Negative, so it cannot be mistaken for a result code of SQLite. open() uses it to leave a newer
// store in its place instead of moving it aside.
constexpr int kNewerStore = -1;

}  // namespace

SettingsError::SettingsError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// The statements belong to one connection and are shared by all calls, so a user holds mutex_ and
// wraps each use in a StatementUse.
struct SettingsStore::Statements {
    sqlite3_stmt *findSection = nullptr;
    sqlite3_stmt *insertSection = nullptr;
    sqlite3_stmt *getValue = nullptr;
    sqlite3_stmt *upsertValue = nullptr;
    sqlite3_stmt *getAll = nullptr;
    sqlite3_stmt *deleteEntry = nullptr;
    sqlite3_stmt *deleteTreeEntries = nullptr;
    sqlite3_stmt *deleteTreeSections = nullptr;

    ~Statements()
    {
        // Finalizing a null statement does nothing, so a set whose prepare() stopped halfway can
        // be destroyed like a full one.
        for (sqlite3_stmt *stmt : {findSection, insertSection, getValue, upsertValue, getAll,
                                   deleteEntry, deleteTreeEntries, deleteTreeSections})
            sqlite3_finalize(stmt);
    }

    int prepare(sqlite3 *db)
    {
        struct {
            sqlite3_stmt **stmt;
            const char *sql;
        } const all[] = {
            {&findSection, "SELECT id FROM sections WHERE folded_path = ?1"},
            {&insertSection,
             "INSERT INTO sections(folded_path, name) VALUES(?1, ?2)"
             " ON CONFLICT(folded_path) DO NOTHING"},
            {&getValue,
             "SELECT e.value FROM entries e JOIN sections s ON s.id = e.section_id"
             " WHERE s.folded_path = ?1 AND e.folded = ?2"},
            {&upsertValue,
             "INSERT INTO entries(section_id, name, folded, value) VALUES(?1, ?2, ?3, ?4)"
             " ON CONFLICT(section_id, folded) DO UPDATE SET value = excluded.value"},
            {&getAll,
             "SELECT e.name, e.value FROM entries e JOIN sections s ON s.id = e.section_id"
             " WHERE s.folded_path = ?1 ORDER BY e.id"},
            {&deleteEntry, "DELETE FROM entries WHERE section_id = ?1 AND folded = ?2"},
            // ?2 and ?3 are the path followed by '\' and by ']' (the next
            // character): every sub-section path lies between the two.
            {&deleteTreeEntries,
             "DELETE FROM entries WHERE section_id IN (SELECT id FROM sections"
             " WHERE folded_path = ?1 OR (folded_path >= ?2 AND folded_path < ?3))"},
            {&deleteTreeSections,
             "DELETE FROM sections"
             " WHERE folded_path = ?1 OR (folded_path >= ?2 AND folded_path < ?3)"},
        };
        // Each statement is written through the pointer to its member; the first failure ends the
        // loop and leaves the rest null. SQLITE_PREPARE_PERSISTENT tells SQLite that they will be
        // kept for long and used often.
        for (const auto &[stmt, sql] : all) {
            const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
            if (rc != SQLITE_OK)
                return rc;
        }
        return SQLITE_OK;
    }
};

namespace {

// BEGIN IMMEDIATE takes the write lock up front, so a writer waits for
// another one (busy timeout) instead of failing when its snapshot is stale.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3 *db) : db_(db)
    {
        // When this throws, the object was never built and its destructor does not run, so no
        // ROLLBACK is sent for a transaction that did not begin.
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw SettingsError(QStringLiteral("The settings store is busy: %1")
                                    .arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    }
    ~WriteTransaction()
    {
        if (!committed_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        // A COMMIT that fails leaves committed_ false, and the destructor then rolls the
        // transaction back, so the connection is free for the next write.
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw SettingsError(QStringLiteral("The settings could not be saved: %1")
                                    .arg(QString::fromUtf8(sqlite3_errmsg(db_))));
        committed_ = true;
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

private:
    sqlite3 *db_;
    bool committed_ = false;
};

// Renames the file (and its write-ahead log) to "<name>.corrupt-<time>".
// Returns the new name, or nothing when the rename failed.
std::optional<QString> moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    // The stamp counts whole seconds, so a second move within the same one finds its name taken
    // and gets "-2" at the end, a third "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    // QDir renames a folder standing where the file belongs as well.
    if (!QDir().rename(path, target))
        return std::nullopt;
    // SQLite finds the log by the database's name. It goes along because it may hold commits that
    // are not yet in the file, and because a new store at the old path must not meet it.
    if (QFileInfo::exists(path + QStringLiteral("-wal")))
        QFile::rename(path + QStringLiteral("-wal"), target + QStringLiteral("-wal"));
    // The shared-memory file is only an index of the log, which SQLite builds again when it needs
    // one.
    QFile::remove(path + QStringLiteral("-shm"));
    return target;
}

}  // namespace

SettingsStore::SettingsStore(const QString &filePath)
{
    open(filePath);
}

SettingsStore::~SettingsStore()
{
    closeDb();
}

QString SettingsStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/vantrel/settings.sqlite");
}

void SettingsStore::closeDb()
{
    // The statements go first: with any of them left, sqlite3_close_v2 would keep the connection
    // alive until the last was finalized.
    st_.reset();
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Returns SQLITE_OK with the connection and statements ready, or an error code with *error filled
// in and nothing left open. An empty path stands for a database in memory. The order matters: the
// file is checked for damage, then for whose it is, and only then changed.
int SettingsStore::tryOpen(const QString &path, QString *error)
{
    closeDb();
    // The message belongs to the connection, so it is read before closeDb(). SQLite usually hands
    // back a connection even when the open fails, and that one has to be closed as well.
    auto failed = [&](int rc) {
        *error = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        closeDb();
        return rc;
    };

    // SQLite creates a missing file but not a missing folder, so the folder has to be there before
    // the open.
    if (!path.isEmpty() && !makePrivateFolder(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("the folder %1 cannot be created").arg(QFileInfo(path).absolutePath());
        return SQLITE_CANTOPEN;
    }
    // The write-ahead log and shared-memory files take the store's mode.
    if (!path.isEmpty())
        createPrivateFile(path);
    const QByteArray name = path.isEmpty() ? QByteArray(":memory:") : QFile::encodeName(path);
    prepareSqliteLibrary();
    int rc = sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    // Set before the first statement that needs a lock, so the check and the transaction below
    // already wait for another process.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    // Opening does not yet read the file, so one that is no database first shows itself here. A
    // sound file gives the single row "ok"; otherwise the rows describe the faults, and the first
    // of them goes into the message.
    sqlite3_stmt *check = nullptr;
    QString checkResult;
    rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        // A row is the expected outcome and is turned into SQLITE_OK; any other result stays in rc
        // and is handled below.
        if (rc == SQLITE_ROW) {
            checkResult = columnText(check, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(check);
    if (rc != SQLITE_OK)
        return failed(rc);
    if (checkResult != QLatin1String("ok")) {
        *error = QStringLiteral("the file is damaged: %1").arg(checkResult);
        closeDb();
        return SQLITE_CORRUPT;
    }

    // The write lock is taken before the version is read. Of two programs that start on a new file
    // together, the second waits here and then finds the first one's finished tables.
    rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    // Nothing is written to a file that is not a store of ours: a database
    // without our version mark but with tables belongs to someone else.
    const int version = queryInt("PRAGMA user_version");
    // With kSchemaVersion at 1, a file marked 2 is refused here and one marked 1 goes on
    // unchanged. SQLite reports 0 for a file never marked, which is either new or, when it has
    // tables, someone else's.
    if (version > kSchemaVersion) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        *error = QStringLiteral("it was written by a newer version of Vantrel");
        closeDb();
        return kNewerStore;
    }
    if (version == 0 && queryInt("SELECT count(*) FROM sqlite_master") != 0) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        *error = QStringLiteral("it is not a Vantrel settings file");
        closeDb();
        return SQLITE_NOTADB;
    }
    // Tables and version mark are written in one transaction. A crash in between leaves neither,
    // and not tables without a mark, which the test above would refuse at the next start.
    if (rc == SQLITE_OK && version < kSchemaVersion) {
        rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db_, QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData(),
                              nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // The message is taken before the ROLLBACK, which would replace it with its own outcome.
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        closeDb();
        return rc;
    }

    // WAL lets readers go on while another process writes; FULL syncs every
    // commit, so a crash never leaves a half-written store.
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        // The journal mode cannot be changed inside a transaction, so this follows the COMMIT. The
        // mode reached comes back as a row that is not looked at, so a database in memory, which
        // cannot use WAL, passes too.
        rc = sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return failed(rc);
    }

    // A marked file with another layout fails here (SQLITE_ERROR: no such column).
    st_ = std::make_unique<Statements>();
    rc = st_->prepare(db_);
    if (rc != SQLITE_OK)
        return failed(rc);
    filePath_ = path;
    return SQLITE_OK;
}

// Gives 0 when the query fails or has no row, the same answer as for a version that was never set.
int SettingsStore::queryInt(const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    int value = 0;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

void SettingsStore::openInMemory()
{
    QString ignored;
    // The empty path gives a database with the same tables and statements, so the other methods
    // need no special case for it.
    tryOpen(QString(), &ignored);
    filePath_.clear();
}

int SettingsStore::tryOpenReadOnly(const QString &path, QString *error)
{
    closeDb();
    // Without write access the write-ahead log cannot be used; the file is
    // then read as it stands.
    const QByteArray uri = "file:" + QUrl::fromLocalFile(path).path(QUrl::FullyEncoded).toUtf8() + "?mode=ro&immutable=1";
    // The path is percent-encoded, so a "?" in a folder name arrives as %3F and does not start the
    // parameters. With immutable=1 SQLite takes no locks and looks for no log, so it needs no
    // write access to the folder.
    int rc = sqlite3_open_v2(uri.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // Only the exact version will do, as nothing can be created or brought up to date in a file
    // that is only read.
    if (rc == SQLITE_OK && queryInt("PRAGMA user_version") != kSchemaVersion)
        rc = SQLITE_NOTADB;
    if (rc == SQLITE_OK) {
        st_ = std::make_unique<Statements>();
        rc = st_->prepare(db_);
    }
    if (rc != SQLITE_OK) {
        *error = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        closeDb();
        return rc;
    }
    filePath_ = path;
    // keepSetting() and RetriedSettings look at this to stay quiet about refused writes, since the
    // startup warning has announced them.
    readOnly_ = true;
    return SQLITE_OK;
}

void SettingsStore::open(const QString &path)
{
    QString error;
    int rc = tryOpen(path, &error);
    // A second program opening the store at the same moment can be answered
    // "busy" where the library does not wait (taking the write-ahead log
    // into use, or reading it while the other one recovers it): the open is
    // tried again for as long as the busy time-out.
    QElapsedTimer busyFor;
    busyFor.start();
    // The low byte also catches the extended forms, such as SQLITE_BUSY_RECOVERY: 261 & 0xff is 5,
    // SQLITE_BUSY. The clock is looked at only between tries, and a try can itself wait for the
    // busy time-out, so the whole may take longer than kBusyTimeoutMs.
    while ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        if (busyFor.elapsed() >= kBusyTimeoutMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rc = tryOpen(path, &error);
    }
    if (rc == SQLITE_OK)
        return;

    // A store that can be read but not written (a read-only folder or
    // file system) still shows what it holds.
    const QFileInfo info(path);
    const int primary = rc & 0xff;
    const bool cannotWrite = primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
                             !QFileInfo(info.absolutePath()).isWritable();
    // A path where nothing exists, or where a folder stands, has nothing to read and passes on to
    // the steps below.
    if (info.isFile() && cannotWrite) {
        QString readError;
        // The reason goes to a variable of its own, so the warning still tells why the file could
        // not be opened for writing.
        if (tryOpenReadOnly(path, &readError) == SQLITE_OK) {
            startupWarning_ = QStringLiteral(
                "The settings file %1 can only be read (%2).\r\n"
                "Vantrel shows the saved settings, but changes made in this session will not be kept.")
                .arg(QDir::toNativeSeparators(path), error);
            return;
        }
    }

    // Something that is no store at all, a folder included, is moved aside.
    if (rc != kNewerStore && (isDamaged(rc) || info.isDir())) {
        if (const auto aside = moveAside(path)) {
            QString retryError;
            if (tryOpen(path, &retryError) == SQLITE_OK) {
                startupWarning_ = QStringLiteral(
                    "The settings file %1 could not be read (%2).\r\n"
                    "It was renamed to %3 and Vantrel starts with new, empty settings.")
                    .arg(QDir::toNativeSeparators(path), error, QDir::toNativeSeparators(*aside));
                return;
            }
            // From here on the reason that counts is why the new file could not be made, and the
            // last warning shows that one.
            error = retryError;
        }
    }
    // The last resort keeps the program usable: readOnly_ stays false, so settings are accepted
    // and read back until the store is closed.
    openInMemory();
    startupWarning_ = QStringLiteral(
        "The settings file %1 could not be opened (%2).\r\n"
        "Vantrel starts with empty settings, and changes made in this session will not be kept.")
        .arg(QDir::toNativeSeparators(path), error);
}

std::optional<QString> SettingsStore::takeStartupWarning()
{
    std::lock_guard lock(mutex_);
    // The exchange empties the member, so the warning is handed out once however often it is asked
    // for.
    return std::exchange(startupWarning_, std::nullopt);
}

void SettingsStore::fail(const char *what)
{
    // SQLite keeps only the outcome of the latest call on the connection, so this has to come
    // right after the one that failed, before a reset or rollback.
    throw SettingsError(QStringLiteral("%1: %2").arg(QString::fromUtf8(what),
                                                     QString::fromUtf8(sqlite3_errmsg(db_))));
}

// Takes no lock of its own; its callers already hold mutex_. An absent section gives nothing,
// while a failed read throws, so the two cannot be confused.
std::optional<qint64> SettingsStore::findSection(const QString &folded)
{
    StatementUse use(st_->findSection);
    bind(st_->findSection, 1, folded);
    const int rc = sqlite3_step(st_->findSection);
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(st_->findSection, 0);
    if (rc != SQLITE_DONE)
        fail("The settings could not be read");
    return std::nullopt;
}

QString SettingsStore::GetSetting(const QString &app, const QString &section, const QString &key,
                                  const QString &defaultValue)
{
    const QStringList levels = levelsOf(app, section);
    if (levels.size() < 2)
        return defaultValue;
    // Declared before the StatementUse, so it is released after it: the shared statement is reset
    // while no other thread can use it.
    std::lock_guard lock(mutex_);
    sqlite3_stmt *stmt = st_->getValue;
    StatementUse use(stmt);
    bind(stmt, 1, foldedPath(levels));
    bind(stmt, 2, fold(key));
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return columnText(stmt, 0);
    // SQLITE_DONE means that the section or the key is absent, which gives the default. Other
    // results are failures and throw, so a caller does not take a default for a saved value.
    if (rc != SQLITE_DONE)
        fail("The settings could not be read");
    return defaultValue;
}

QString SettingsStore::GetSetting(const QString &app, const QString &section, const QString &key,
                                  const char *defaultValue)
{
    // Without this overload a string literal would go to the bool one, because C++ prefers the
    // built-in conversion from pointer to bool over the one that builds a QString.
    return GetSetting(app, section, key, QString::fromUtf8(defaultValue));
}

QString SettingsStore::GetSetting(const QString &app, const QString &section, const QString &key,
                                  int defaultValue)
{
    return GetSetting(app, section, key, QString::number(defaultValue));
}

QString SettingsStore::GetSetting(const QString &app, const QString &section, const QString &key,
                                  bool defaultValue)
{
    return GetSetting(app, section, key,
                      defaultValue ? QStringLiteral("True") : QStringLiteral("False"));
}

void SettingsStore::SaveSetting(const QString &app, const QString &section, const QString &key,
                                const QString &value)
{
    const QStringList levels = levelsOf(app, section);
    if (levels.size() < 2)
        throw SettingsError(QStringLiteral("A setting needs a section name."));
    // The lock comes first and so is released last: a rollback by the transaction's destructor
    // still runs under it.
    std::lock_guard lock(mutex_);
    WriteTransaction transaction(db_);

    // Create each missing level; an existing level keeps its letter case.
    for (qsizetype depth = 1; depth <= levels.size(); ++depth) {
        // For App\Data\Foo the rounds insert "app", "app\data" and "app\data\foo", each with its
        // own level as the name. A level that exists is skipped by the conflict clause and still
        // ends in SQLITE_DONE.
        StatementUse use(st_->insertSection);
        bind(st_->insertSection, 1, foldedPath(levels.first(depth)));
        bind(st_->insertSection, 2, levels.at(depth - 1));
        if (sqlite3_step(st_->insertSection) != SQLITE_DONE)
            fail("The settings could not be saved");
    }
    // The id is looked up and not taken from the last insert, because nothing is inserted when the
    // section already exists.
    const auto sectionId = findSection(foldedPath(levels));
    if (!sectionId)
        fail("The settings could not be saved");

    {
        StatementUse use(st_->upsertValue);
        sqlite3_bind_int64(st_->upsertValue, 1, *sectionId);
        // The name is kept as written and the folded form decides whether the entry exists. Saving
        // "WIDTH" over "Width" changes only the value, so the entry keeps its first spelling and
        // its place in GetAllSettings().
        bind(st_->upsertValue, 2, key);
        bind(st_->upsertValue, 3, fold(key));
        bind(st_->upsertValue, 4, value);
        if (sqlite3_step(st_->upsertValue) != SQLITE_DONE)
            fail("The settings could not be saved");
    }
    transaction.commit();
}

std::optional<SettingsStore::Pairs> SettingsStore::GetAllSettings(const QString &app,
                                                                  const QString &section)
{
    const QStringList levels = levelsOf(app, section);
    if (levels.size() < 2)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    sqlite3_stmt *stmt = st_->getAll;
    StatementUse use(stmt);
    bind(stmt, 1, foldedPath(levels));
    Pairs pairs;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        pairs.append({columnText(stmt, 0), columnText(stmt, 1)});
    if (rc != SQLITE_DONE)
        fail("The settings could not be read");
    // A section that is missing and one without entries of its own give the same answer. Entries
    // of sub-sections do not count, as the query matches the exact path.
    if (pairs.isEmpty())
        return std::nullopt;
    return pairs;
}

void SettingsStore::DeleteSetting(const QString &app, const QString &section, const QString &key)
{
    const QStringList levels = levelsOf(app, section);
    if (levels.size() < 2)
        throw SettingsError(QStringLiteral("A setting needs a section name."));
    std::lock_guard lock(mutex_);
    WriteTransaction transaction(db_);
    const auto sectionId = findSection(foldedPath(levels));
    // Unlike reading, deleting treats something absent as an error, for the section here and for
    // the key below.
    if (!sectionId)
        throw SettingsError(QStringLiteral("The settings section %1 does not exist.").arg(section));
    {
        StatementUse use(st_->deleteEntry);
        sqlite3_bind_int64(st_->deleteEntry, 1, *sectionId);
        bind(st_->deleteEntry, 2, fold(key));
        if (sqlite3_step(st_->deleteEntry) != SQLITE_DONE)
            fail("The setting could not be deleted");
    }
    // A DELETE that matches no row still succeeds, so the count of changed rows tells whether the
    // key was there. It has to be read before another write on the connection replaces it. The
    // section itself stays, even without entries.
    if (sqlite3_changes(db_) == 0)
        throw SettingsError(
            QStringLiteral("The setting %1 does not exist in section %2.").arg(key, section));
    transaction.commit();
}

void SettingsStore::DeleteSection(const QString &app, const QString &section)
{
    const QStringList levels = levelsOf(app, section);
    if (levels.size() < 2)
        throw SettingsError(QStringLiteral("A section name is needed."));
    const QString path = foldedPath(levels);
    std::lock_guard lock(mutex_);
    WriteTransaction transaction(db_);
    if (!findSection(path))
        throw SettingsError(QStringLiteral("The settings section %1 does not exist.").arg(section));
    // The entries go first, because their DELETE finds them through the section rows that the
    // second statement removes.
    for (sqlite3_stmt *stmt : {st_->deleteTreeEntries, st_->deleteTreeSections}) {
        StatementUse use(stmt);
        bind(stmt, 1, path);
        // For "app\data" the range runs from "app\data\" up to "app\data]". It takes in
        // "app\data\foo" but not "app\database", whose "b" sorts after "]".
        bind(stmt, 2, path + QLatin1Char('\\'));
        bind(stmt, 3, path + QLatin1Char(']'));
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fail("The settings section could not be deleted");
    }
    transaction.commit();
}

namespace {
SettingsStore *chosenStore = nullptr;
}

SettingsStore &settings()
{
    if (chosenStore)
        return *chosenStore;
    // Built at the first call that finds no chosen store, so a store set beforehand keeps the
    // default one from being opened.
    static SettingsStore store;
    return store;
}

// The store is not owned here, so it has to live until another is set. The previous one is
// returned for the caller to put back, and nullptr brings back the default.
SettingsStore *useSettingsStore(SettingsStore *store)
{
    SettingsStore *previous = chosenStore;
    chosenStore = store;
    return previous;
}

void reportSettingsStartupWarning(const Services &services)
{
    if (const auto warning = services.settings.takeStartupWarning())
        tellUser(services.dialogs, *warning);
}

namespace {

void tellNotKept(Dialogs &dialogs, const SettingsError &error)
{
    tellUser(dialogs, QStringLiteral("This setting could not be kept:\r\n") + error.message());
}

// How often a refused write of RetriedSettings is tried again.
constexpr int kRetryMs = 1000;

} // namespace

bool keepSetting(const Services &services, const std::function<void()> &write)
{
    // Only SettingsError is handled; anything else that write throws goes on to the caller.
    try {
        write();
        return true;
    } catch (const SettingsError &error) {
        // A store that can only be read said so once, at the start.
        if (!services.settings.readOnly())
            tellNotKept(services.dialogs, error);
        return false;
    }
}

bool keepSetting(const Services &services, const QString &section, const QString &key, const QString &value)
{
    return keepSetting(services, [&] { services.settings.SaveSetting(kAppName, section, key, value); });
}

QString readSetting(SettingsStore &store, const QString &section, const QString &key, const QString &fallback)
{
    // The fallback stands for a value never saved and for a store that could not be read, and the
    // caller cannot tell which.
    try {
        return store.GetSetting(kAppName, section, key, fallback);
    } catch (const SettingsError &) {
        return fallback;
    }
}

bool trySetting(const std::function<void()> &step)
{
    // The quiet counterpart of keepSetting(): the result is the only sign of a refused write.
    try {
        step();
        return true;
    } catch (const SettingsError &) {
        return false;
    }
}

bool trySetting(SettingsStore &store, const QString &section, const QString &key, const QString &value)
{
    return trySetting([&] { store.SaveSetting(kAppName, section, key, value); });
}

RetriedSettings::RetriedSettings(const Services &services) : services_(services)
{
    retry_.setInterval(kRetryMs);
    // The timer is a member and also the context of the connection, so the lambda cannot be called
    // once this object is gone.
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { writePending(); });
}

void RetriedSettings::keep(const QString &section, const QString &key, const QString &value)
{
    // Compared without regard to case, because the store would take both spellings for one entry.
    const auto same = [&](const Write &write) {
        return write.section.compare(section, Qt::CaseInsensitive) == 0 &&
               write.key.compare(key, Qt::CaseInsensitive) == 0;
    };
    // A later value replaces one still waiting: with Width=300 refused and width=400 kept next,
    // only 400 is left to write.
    pending_.removeIf(same);
    pending_.append({section, key, value});
    writePending();
}

void RetriedSettings::writePending()
{
    // Writes go out in the order they were kept, and the first refusal stops the round. Each one
    // leaves the list only after it was saved, so a refused write is still first at the next try.
    while (!pending_.isEmpty()) {
        const Write &write = pending_.first();
        try {
            services_.settings.SaveSetting(kAppName, write.section, write.key, write.value);
        } catch (const SettingsError &error) {
            // A store that can only be read said so at the start and never
            // takes a write: nothing is tried again.
            if (services_.settings.readOnly()) {
                pending_.clear();
                break;
            }
            // The exchange gives the old value, so the user is told at the first refusal and not
            // again at each retry.
            if (!std::exchange(told_, true))
                tellNotKept(services_.dialogs, error);
            retry_.start();
            return;
        }
        pending_.removeFirst();
    }
    // All is written or dropped, so a later refusal counts as new and is told again.
    told_ = false;
    retry_.stop();
}

}  // namespace vantrel
