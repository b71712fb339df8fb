#include "OdbcTranslation.h"
#include "NativeTarget.h"

#include "DbError.h"
#include "Odbc.h"

#include <QFileInfo>
#include <QList>
#include <QPair>

namespace vantrel {

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Rows the PostgreSQL driver holds at a time: one batch of its cursor.
constexpr int kPostgreSqlFetchRows = 10000;

// "key=value;key=value": keys trimmed, values as written; a value holding
// ";" was already split there by whoever wrote the string.
Pairs parse(const QString &text)
{
    Pairs pairs;
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = piece.left(eq).trimmed();
        if (!key.isEmpty())
            pairs.append({key, piece.mid(eq + 1)});
    }
    return pairs;
}

QString take(Pairs &pairs, std::initializer_list<const char *> keys)
{
    QString found;
    for (auto it = pairs.begin(); it != pairs.end();) {
        bool matches = false;
        for (const char *key : keys)
            matches = matches || it->first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
        if (matches) {
            if (found.isEmpty())
                found = it->second;
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

DbError notFound(const QString &text) { return DbError(DbError::NotFound, text); }

// How a driver reads a value that holds ";", braces or edge blanks.
enum class Quoting {
    Standard, // {value} with "}" doubled
    MariaDb,  // the same, but the driver drops blanks at either end even there
    FreeTds,  // {value}, ending at the first "}" before ";" or the end; nothing doubled
    None,     // the SQLite driver: a value ends at the next ";", braces are kept
};

QString odbcValue(const QString &key, const QString &value, Quoting quoting)
{
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                       !value.contains(QLatin1Char('}')) && value.trimmed() == value;
    if (plain)
        return value;
    switch (quoting) {
    case Quoting::None:
        if (value.contains(QLatin1Char(';')))
            throw notFound(QStringLiteral("The %1 value holds a \";\", which the driver cannot take.").arg(key));
        return value;
    case Quoting::FreeTds:
        if (value.contains(QLatin1String("};")))
            throw notFound(
                QStringLiteral("The %1 value holds \"};\", which the SQL Server driver cannot take.").arg(key));
        return QLatin1Char('{') + value + QLatin1Char('}');
    case Quoting::MariaDb:
        if (value.trimmed().size() != value.size())
            throw notFound(QStringLiteral("The %1 value begins or ends with a blank, which the MySQL driver drops.")
                               .arg(key));
        break;
    case Quoting::Standard:
        break;
    }
    QString escaped = value;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

class OdbcString {
public:
    void setQuoting(Quoting quoting) { quoting_ = quoting; }
    void add(const QString &key, const QString &value, bool evenWhenEmpty = false)
    {
        if (value.isEmpty() && !evenWhenEmpty)
            return;
        text_ += key + QLatin1Char('=') + odbcValue(key, value, quoting_) + QLatin1Char(';');
    }
    void driver(const QString &name) { text_ += QStringLiteral("Driver={%1};").arg(name); }
    // "host,port" (SQL Server style) and "host:port" name a port too.
    void server(const QString &location)
    {
        const qsizetype split = std::max(location.lastIndexOf(QLatin1Char(',')), location.lastIndexOf(QLatin1Char(':')));
        bool numeric = false;
        if (split > 0)
            location.mid(split + 1).trimmed().toInt(&numeric);
        if (numeric) {
            add(QStringLiteral("Server"), location.left(split).trimmed());
            add(QStringLiteral("Port"), location.mid(split + 1).trimmed());
        } else {
            add(QStringLiteral("Server"), location);
        }
    }
    void passThrough(const Pairs &rest)
    {
        for (const auto &[key, value] : rest)
            add(key, value);
    }
    const QString &text() const { return text_; }

private:
    QString text_;
    Quoting quoting_ = Quoting::Standard;
};

QString firstOracleDriver()
{
    SQLWCHAR name[256];
    SQLWCHAR attributes[1024];
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (odbc::succeeded(SQLDriversW(odbc::environment(), direction, name, 256, &nameLength, attributes, 1024,
                                       &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        const QString driver = odbc::fromWide(name, std::min<SQLSMALLINT>(nameLength, 255));
        if (driver.startsWith(QLatin1String("Oracle"), Qt::CaseInsensitive))
            return driver;
    }
    return {};
}

// Keys the program's strings carry for other client libraries only.
void dropForeignKeys(Pairs &pairs)
{
    take(pairs, {"Persist Security Info", "WSID", "Language", "DSN", "Integrated Security"});
}

// A connection string taken apart key by key. When the connection has the
// profile's fields, they stand in for what the string says of them.
class StringFields {
public:
    StringFields(const QString &text, const QString &provider, const std::optional<LoginFields> &login)
        : pairs_(parse(text)), login_(login)
    {
        // The kind of string is told by its first keys, which no field precedes.
        kind_ = vantrel::take(pairs_, {"Provider"});
        if (kind_.isEmpty())
            kind_ = provider;
        driver_ = vantrel::take(pairs_, {"Driver"});
    }
    const QString &kind() const { return kind_; }
    const QString &driver() const { return driver_; }
    // A field of the profile as a whole value, else what the string says.
    QString field(QString LoginFields::*member, std::initializer_list<const char *> keys)
    {
        const QString fromString = vantrel::take(pairs_, keys);
        return login_ ? (*login_).*member : fromString;
    }
    // What the caller gave (a user or password typed at the login), else the field.
    QString orGiven(const QString &given, QString LoginFields::*member, std::initializer_list<const char *> keys)
    {
        const QString fromField = field(member, keys);
        return given.isEmpty() ? fromField : given;
    }
    // A key of the string's own.
    QString take(std::initializer_list<const char *> keys) { return vantrel::take(pairs_, keys); }
    // The keys no one took.
    Pairs &rest() { return pairs_; }

private:
    Pairs pairs_;
    const std::optional<LoginFields> &login_;
    QString kind_;
    QString driver_;
};

// "host,port" (SQL Server style) and "host:port" name a port too; port is
// 0 when the location names none.
void splitLocation(const QString &location, QString &host, int &port)
{
    const qsizetype split = std::max(location.lastIndexOf(QLatin1Char(',')), location.lastIndexOf(QLatin1Char(':')));
    bool numeric = false;
    const int number = split > 0 ? location.mid(split + 1).trimmed().toInt(&numeric) : 0;
    host = numeric ? location.left(split).trimmed() : location;
    port = numeric ? number : 0;
}

} // namespace

std::optional<NativeTarget> nativeTargetFor(const QString &connectionString, const QString &provider,
                                            const QString &user, const QString &password,
                                            const std::optional<LoginFields> &login)
{
    StringFields in(connectionString, provider, login);
    const QString &driver = in.driver();
    NativeTarget target;
    if (driver.compare(QLatin1String("{MySql}"), Qt::CaseInsensitive) == 0) {
        target.engine = NativeTarget::Engine::MariaDb;
        splitLocation(in.field(&LoginFields::location, {"Server", "Data Source"}), target.host, target.port);
        target.user = in.orGiven(user, &LoginFields::user, {"UID", "User ID"});
        target.password = in.orGiven(password, &LoginFields::password, {"PWD", "Password"});
        target.database = in.field(&LoginFields::database, {"Database", "Initial Catalog"});
        // A port of its own in the string, as the ODBC driver takes it.
        const QString port = in.take({"Port"});
        if (!login && target.port == 0 && !port.isEmpty())
            target.port = port.trimmed().toInt();
        return target;
    }
    if (driver.compare(QLatin1String("{SQLite3}"), Qt::CaseInsensitive) == 0) {
        target.engine = NativeTarget::Engine::Sqlite;
        target.file = in.field(&LoginFields::location, {"Database", "Data Source"});
        // A missing file is never created: a typing slip must not become an
        // empty database.
        if (target.file.isEmpty() || !QFileInfo(target.file).isFile())
            throw notFound(QStringLiteral("The database file '%1' does not exist.").arg(target.file));
        return target;
    }
    return std::nullopt;
}

QString toOdbcConnectionString(const QString &connectionString, const QString &provider,
                               const QMap<QString, QString> &, const QString &user, const QString &password,
                               const std::optional<LoginFields> &login, const OdbcDriverNames &names)
{
    StringFields in(connectionString, provider, login);
    const QString &kind = in.kind();
    const QString &driver = in.driver();
    OdbcString out;

    if (kind.startsWith(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive) ||
        kind.startsWith(QLatin1String("SQLNCLI"), Qt::CaseInsensitive) ||
        driver.compare(QLatin1String("{SQL Server}"), Qt::CaseInsensitive) == 0) {
        out.setQuoting(Quoting::FreeTds);
        out.driver(names.sqlServer);
        out.server(in.field(&LoginFields::location, {"Data Source", "Server", "Address"}));
        out.add(QStringLiteral("UID"), in.orGiven(user, &LoginFields::user, {"User ID", "UID"}), true);
        out.add(QStringLiteral("PWD"), in.orGiven(password, &LoginFields::password, {"pwd", "Password"}), true);
        out.add(QStringLiteral("Database"), in.field(&LoginFields::database, {"Initial Catalog", "Database"}));
    } else if (driver.compare(QLatin1String("{MySql}"), Qt::CaseInsensitive) == 0) {
        out.setQuoting(Quoting::MariaDb);
        out.driver(names.mySql);
        out.server(in.field(&LoginFields::location, {"Server", "Data Source"}));
        out.add(QStringLiteral("UID"), in.orGiven(user, &LoginFields::user, {"UID", "User ID"}), true);
        out.add(QStringLiteral("PWD"), in.orGiven(password, &LoginFields::password, {"PWD", "Password"}), true);
        out.add(QStringLiteral("Database"), in.field(&LoginFields::database, {"Database", "Initial Catalog"}));
        // Count matched rows (an edit that keeps a value still finds its row)
        // and accept several statements in one text.
        out.add(QStringLiteral("Option"), QString::number(2 | 67108864));
    } else if (kind.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive)) {
        const QString file = in.field(&LoginFields::location, {"Data Source"});
        if (!QFileInfo::exists(file))
            throw notFound(QStringLiteral("Could not find file '%1'.").arg(file));
        out.driver(names.access);
        out.add(QStringLiteral("DBQ"), file);
    } else if (kind.compare(QLatin1String("MSDAORA"), Qt::CaseInsensitive) == 0) {
        const QString oracle = names.oracle.isEmpty() ? firstOracleDriver() : names.oracle;
        if (oracle.isEmpty())
            throw notFound(QStringLiteral("No Oracle ODBC driver is installed: install a driver whose name starts "
                                          "with \"Oracle\" to reach Oracle databases."));
        out.driver(oracle);
        // The database name is the Oracle service; the location is not used.
        out.add(QStringLiteral("DBQ"), in.field(&LoginFields::database, {"Data Source"}));
        out.add(QStringLiteral("UID"), in.orGiven(user, &LoginFields::user, {"User ID"}), true);
        out.add(QStringLiteral("PWD"), in.orGiven(password, &LoginFields::password, {"Password"}), true);
        in.take({"Server"});
    } else if (driver.compare(QLatin1String("{SQLite3}"), Qt::CaseInsensitive) == 0) {
        out.setQuoting(Quoting::None);
        const QString file = in.field(&LoginFields::location, {"Database", "Data Source"});
        // The driver would quietly create a missing file; a typing slip must
        // not become an empty database.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            throw notFound(QStringLiteral("The database file '%1' does not exist.").arg(file));
        out.driver(names.sqlite);
        out.add(QStringLiteral("Database"), file);
        out.add(QStringLiteral("StepAPI"), QStringLiteral("1")); // stream rows instead of loading them all
    } else if (driver.compare(QLatin1String("{PostgreSQL}"), Qt::CaseInsensitive) == 0) {
        out.driver(names.postgreSql);
        out.server(in.field(&LoginFields::location, {"Server", "Data Source"}));
        out.add(QStringLiteral("Database"), in.field(&LoginFields::database, {"Database", "Initial Catalog"}));
        out.add(QStringLiteral("UID"), in.orGiven(user, &LoginFields::user, {"Uid", "User ID"}), true);
        out.add(QStringLiteral("PWD"), in.orGiven(password, &LoginFields::password, {"Pwd", "Password"}), true);
        // Rows come through a cursor a batch at a time, so the driver never
        // holds a whole result.
        out.add(QStringLiteral("UseDeclareFetch"), QStringLiteral("1"));
        out.add(QStringLiteral("Fetch"), QString::number(kPostgreSqlFetchRows));
        // Types the driver does not know (the catalogue's pg_node_tree and
        // the like) come as long text: described as 255 characters, their
        // longer values could not be read.
        out.add(QStringLiteral("UnknownsAsLongVarchar"), QStringLiteral("1"));
    } else if (!driver.isEmpty()) {
        return connectionString; // a driver of the user's own choosing
    } else if (kind.isEmpty()) {
        throw notFound(QStringLiteral("Data source name not found and no default driver specified"));
    } else {
        throw notFound(QStringLiteral("Provider cannot be found. It may not be properly installed."));
    }
    if (login)
        return out.text(); // the rest of the string holds nothing of the profile's own
    dropForeignKeys(in.rest());
    out.passThrough(in.rest());
    return out.text();
}

} // namespace vantrel
