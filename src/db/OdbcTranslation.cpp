#include "OdbcTranslation.h"

#include "DbError.h"
#include "Odbc.h"

#include <QFileInfo>
#include <QList>
#include <QPair>

namespace vantrel {

namespace {

OdbcDriverNames &driverNamesSlot()
{
    static OdbcDriverNames names;
    return names;
}

using Pairs = QList<QPair<QString, QString>>;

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

QString odbcValue(const QString &value)
{
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                       !value.contains(QLatin1Char('}')) && value.trimmed() == value;
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

class OdbcString {
public:
    void add(const QString &key, const QString &value, bool evenWhenEmpty = false)
    {
        if (value.isEmpty() && !evenWhenEmpty)
            return;
        text_ += key + QLatin1Char('=') + odbcValue(value) + QLatin1Char(';');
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
};

DbError notFound(const QString &text) { return DbError(DbError::NotFound, text); }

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

} // namespace

void setOdbcDriverNames(const OdbcDriverNames &names) { driverNamesSlot() = names; }
const OdbcDriverNames &odbcDriverNames() { return driverNamesSlot(); }

QString toOdbcConnectionString(const QString &connectionString, const QString &provider,
                               const QMap<QString, QString> &, const QString &user, const QString &password)
{
    Pairs pairs = parse(connectionString);
    QString kind = take(pairs, {"Provider"});
    if (kind.isEmpty())
        kind = provider;
    const QString driver = take(pairs, {"Driver"});
    const OdbcDriverNames &names = odbcDriverNames();
    auto orGiven = [](const QString &given, const QString &fromString) { return given.isEmpty() ? fromString : given; };
    OdbcString out;

    if (kind.startsWith(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive) ||
        kind.startsWith(QLatin1String("SQLNCLI"), Qt::CaseInsensitive) ||
        driver.compare(QLatin1String("{SQL Server}"), Qt::CaseInsensitive) == 0) {
        out.driver(names.sqlServer);
        out.server(take(pairs, {"Data Source", "Server", "Address"}));
        out.add(QStringLiteral("UID"), orGiven(user, take(pairs, {"User ID", "UID"})), true);
        out.add(QStringLiteral("PWD"), orGiven(password, take(pairs, {"pwd", "Password"})), true);
        out.add(QStringLiteral("Database"), take(pairs, {"Initial Catalog", "Database"}));
    } else if (driver.compare(QLatin1String("{MySql}"), Qt::CaseInsensitive) == 0) {
        out.driver(names.mySql);
        out.server(take(pairs, {"Server", "Data Source"}));
        out.add(QStringLiteral("UID"), orGiven(user, take(pairs, {"UID", "User ID"})), true);
        out.add(QStringLiteral("PWD"), orGiven(password, take(pairs, {"PWD", "Password"})), true);
        out.add(QStringLiteral("Database"), take(pairs, {"Database", "Initial Catalog"}));
        // Count matched rows (an edit that keeps a value still finds its row)
        // and accept several statements in one text.
        out.add(QStringLiteral("Option"), QString::number(2 | 67108864));
    } else if (kind.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive)) {
        const QString file = take(pairs, {"Data Source"});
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
        out.add(QStringLiteral("DBQ"), take(pairs, {"Data Source"}));
        out.add(QStringLiteral("UID"), orGiven(user, take(pairs, {"User ID"})), true);
        out.add(QStringLiteral("PWD"), orGiven(password, take(pairs, {"Password"})), true);
        take(pairs, {"Server"});
    } else if (driver.compare(QLatin1String("{SQLite3}"), Qt::CaseInsensitive) == 0) {
        const QString file = take(pairs, {"Database", "Data Source"});
        // The driver would quietly create a missing file; a typing slip must
        // not become an empty database.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            throw notFound(QStringLiteral("The database file '%1' does not exist.").arg(file));
        out.driver(names.sqlite);
        out.add(QStringLiteral("Database"), file);
        out.add(QStringLiteral("StepAPI"), QStringLiteral("1")); // stream rows instead of loading them all
    } else if (!driver.isEmpty()) {
        return connectionString; // a driver of the user's own choosing
    } else if (kind.isEmpty()) {
        throw notFound(QStringLiteral("Data source name not found and no default driver specified"));
    } else {
        throw notFound(QStringLiteral("Provider cannot be found. It may not be properly installed."));
    }
    dropForeignKeys(pairs);
    out.passThrough(pairs);
    return out.text();
}

} // namespace vantrel
