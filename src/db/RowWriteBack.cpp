#include "RowWriteBack.h"

#include <algorithm>

#include "ConnectionCore.h"
#include "DbError.h"

#include <QRegularExpression>

#include <functional>

namespace vantrel {

namespace {

const QString kNoBaseTable = QStringLiteral("Insufficient base table information for updating or refreshing.");

QString quoted(const QString &name, const QString &quote)
{
    QString doubled = name;
    doubled.replace(quote, quote + quote);
    return quote + doubled + quote;
}

// Reads one identifier part at pos: [x], "x", `x` or a bare word.
QString readIdentifier(const QString &text, qsizetype &pos)
{
    if (pos >= text.size())
        return {};
    const QChar open = text[pos];
    const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
    if (open == QLatin1Char('[') || open == QLatin1Char('"') || open == QLatin1Char('`')) {
        QString name;
        for (qsizetype i = pos + 1; i < text.size(); ++i) {
            if (text[i] == close) {
                if (i + 1 < text.size() && text[i + 1] == close) {
                    name += close;
                    ++i;
                    continue;
                }
                pos = i + 1;
                return name;
            }
            name += text[i];
        }
        return {};
    }
    qsizetype end = pos;
    while (end < text.size() && (text[end].isLetterOrNumber() || text[end] == QLatin1Char('_') ||
                                 text[end] == QLatin1Char('$') || text[end] == QLatin1Char('#')))
        ++end;
    QString name = text.mid(pos, end - pos);
    pos = end;
    return name;
}

// The position just after the first top-level FROM keyword, or -1.
qsizetype afterFromKeyword(const QString &text)
{
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            i = text.indexOf(close, i + 1);
            if (i < 0)
                return -1;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (depth == 0 && text.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0 &&
                   (i == 0 || !text[i - 1].isLetterOrNumber()) &&
                   (i + 4 >= text.size() || !text[i + 4].isLetterOrNumber())) {
            return i + 4;
        }
    }
    return -1;
}

void skipSpace(const QString &text, qsizetype &pos)
{
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
}

} // namespace

void resolveBaseColumns(SQLHSTMT statement, std::vector<ColumnInfo> &columns)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto column = SQLUSMALLINT(i + 1);
        QString table = odbc::columnAttribute(statement, column, SQL_DESC_BASE_TABLE_NAME);
        if (table.isEmpty())
            table = odbc::columnAttribute(statement, column, SQL_DESC_TABLE_NAME);
        columns[i].baseTable = table;
        columns[i].baseCatalog = odbc::columnAttribute(statement, column, SQL_DESC_CATALOG_NAME);
        columns[i].baseSchema = odbc::columnAttribute(statement, column, SQL_DESC_SCHEMA_NAME);
        columns[i].baseColumn = odbc::columnAttribute(statement, column, SQL_DESC_BASE_COLUMN_NAME);
    }
}

QStringList singleSourceTable(const QString &statement)
{
    qsizetype pos = afterFromKeyword(statement);
    if (pos < 0)
        return {};
    skipSpace(statement, pos);
    QStringList parts;
    for (;;) {
        QString part = readIdentifier(statement, pos);
        if (part.isEmpty())
            return {};
        parts << part;
        if (pos < statement.size() && statement[pos] == QLatin1Char('.')) {
            ++pos;
            continue;
        }
        break;
    }
    // What may follow one table: an alias, then the end or a clause that
    // does not add another table.
    static const QRegularExpression rest(
        QStringLiteral("^\\s*(?:(?:as\\s+)?(?!where\\b|order\\b|group\\b|having\\b|limit\\b)\\w+\\s*)?"
                       "(?:$|;\\s*$|where\\b|order\\b|group\\b|having\\b|limit\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!rest.match(statement.mid(pos)).hasMatch())
        return {};
    return parts;
}

namespace {

// A table's name in parts; empty parts are left to the connection's defaults.
struct TableName {
    QString catalog;
    QString schema;
    QString name;

    // "table", "schema.table", "catalog.schema.table"
    static TableName fromParts(const QStringList &parts)
    {
        TableName table;
        if (parts.isEmpty())
            return table;
        table.name = parts.last();
        if (parts.size() > 1)
            table.schema = parts[parts.size() - 2];
        if (parts.size() > 2)
            table.catalog = parts[parts.size() - 3];
        return table;
    }
    QStringList parts() const
    {
        QStringList list;
        for (const QString *part : {&catalog, &schema, &name}) {
            if (!part->isEmpty())
                list << *part;
        }
        return list;
    }
};

Task<std::vector<QString>> primaryKeyColumns(ConnectionCore &core, TableName table)
{
    // The call owns what it reads into: a call given up on ends later.
    auto keys = std::make_shared<std::vector<QString>>();
    std::optional<DbError> failed;
    try {
        odbc::Handle made = co_await core.newStatement();
        HeldStatement handle(core, std::move(made));
        SQLHSTMT statement = handle.get();
        auto readKeys = [statement, keys, table] {
            QString name = table.name;
            QString schema = table.schema;
            QString catalog = table.catalog;
            auto part = [](QString &text) { return text.isEmpty() ? nullptr : odbc::wide(text); };
            SQLRETURN rc = SQLPrimaryKeysW(statement, part(catalog), SQLSMALLINT(catalog.size()), part(schema),
                                           SQLSMALLINT(schema.size()), odbc::wide(name), SQLSMALLINT(name.size()));
            if (!odbc::succeeded(rc))
                return rc;
            RowReader reader(statement);
            auto columns = reader.describe();
            RowBuffer row;
            while (reader.fetch(row, columns)) {
                if (columns.size() >= 4)
                    keys->push_back(row.row(0).text(3));
                row.clear();
            }
            return rc;
        };
        co_await core.runStatement(statement, std::move(readKeys));
        co_await handle.release();
    } catch (const DbError &error) {
        failed = error;
    }
    if (failed) {
        if (failed->cancelled() || failed->number() == DbError::Timeout)
            throw *failed;
        co_return std::vector<QString>{}; // a driver without key information: use every value
    }
    co_return std::move(*keys);
}

int findColumn(const std::vector<ColumnInfo> &columns, const std::vector<int> &candidates, const QString &name)
{
    for (int i : candidates) {
        const ColumnInfo &c = columns[size_t(i)];
        const QString &base = c.baseColumn.isEmpty() ? c.name : c.baseColumn;
        if (base.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

struct Update {
    QString sql;
    std::vector<QString> parameters;
};

Update composeUpdate(const QString &quote, const QStringList &table, const std::vector<ColumnInfo> &columns,
                     const std::vector<int> &whereFields, RowView original, int field,
                     const std::optional<QString> &value)
{
    auto columnName = [&](int i) {
        const ColumnInfo &c = columns[size_t(i)];
        return quoted(c.baseColumn.isEmpty() ? c.name : c.baseColumn, quote);
    };
    QStringList tableParts;
    for (const QString &part : table)
        tableParts << quoted(part, quote);

    Update update;
    update.sql = QStringLiteral("UPDATE %1 SET %2 = %3")
                     .arg(tableParts.join(QLatin1Char('.')), columnName(field),
                          value ? QStringLiteral("?") : QStringLiteral("NULL"));
    if (value)
        update.parameters.push_back(*value);
    QStringList conditions;
    for (int i : whereFields) {
        if (original.isNull(i)) {
            conditions << columnName(i) + QStringLiteral(" IS NULL");
        } else {
            conditions << columnName(i) + QStringLiteral(" = ?");
            update.parameters.push_back(original.text(i));
        }
    }
    update.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return update;
}

// A call on the connection (autocommit, commit, rollback) run on its thread
// under the wait hook, raising the driver's diagnostics. A commit waiting
// for another program's lock cannot be cancelled; the driver gives up by
// itself (on SQLite after the command time-out, see DbConnection::Open).
Task<> transactionCall(ConnectionCore &core, const char *what, std::function<SQLRETURN(SQLHDBC)> call)
{
    SQLHDBC dbc = core.connection.get();
    auto checked = [dbc, what, call = std::move(call)] { odbc::check(call(dbc), SQL_HANDLE_DBC, dbc, what); };
    const WatchOutcome outcome = co_await core.executor.runWatched(std::move(checked), {}, 0, core.waitHook);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

Task<> setAutocommit(ConnectionCore &core, SQLULEN mode)
{
    auto set = [mode](SQLHDBC dbc) {
        return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0);
    };
    co_await transactionCall(core, "SQLSetConnectAttr", std::move(set));
}

Task<> endTransaction(ConnectionCore &core, SQLSMALLINT how)
{
    auto end = [how](SQLHDBC dbc) { return SQLEndTran(SQL_HANDLE_DBC, dbc, how); };
    co_await transactionCall(core, "SQLEndTran", std::move(end));
}

// Runs the update inside a transaction and keeps it only when it changed
// exactly one row. Every step is checked: the edit counts as saved only
// once the commit succeeded; otherwise the transaction is rolled back and
// the failure raised.
Task<> runUpdate(ConnectionCore &core, Update update)
{
    core.requireWritable();
    odbc::Handle made = co_await core.newStatement();
    HeldStatement handle(core, std::move(made));
    SQLHSTMT statement = handle.get();
    // The bound values and their lengths are read by the execute: the calls
    // own them, so an execute given up on still reads memory that is there.
    struct Bound {
        std::vector<QString> values;
        std::vector<SQLLEN> lengths;
    };
    auto bound = std::make_shared<Bound>();
    bound->values = std::move(update.parameters);
    bound->lengths.resize(bound->values.size());
    const bool utf8 = core.utf8Texts;
    auto prepareAndBind = [statement, bound, sql = update.sql, utf8] {
        odbc::check(odbc::prepare(statement, sql, utf8), SQL_HANDLE_STMT, statement, "SQLPrepare");
        for (size_t i = 0; i < bound->values.size(); ++i) {
            QString &value = bound->values[i];
            SQLLEN &length = bound->lengths[i];
            length = SQLLEN(value.size() * qsizetype(sizeof(SQLWCHAR)));
            odbc::check(SQLBindParameter(statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                         SQLULEN(std::max<qsizetype>(value.size(), 1)), 0, odbc::wide(value),
                                         length, &length),
                        SQL_HANDLE_STMT, statement, "SQLBindParameter");
        }
    };
    co_await core.run(std::move(prepareAndBind));

    co_await setAutocommit(core, SQL_AUTOCOMMIT_OFF);
    std::exception_ptr failure;
    try {
        auto execute = [statement, bound] {
            return odbc::check(SQLExecute(statement), SQL_HANDLE_STMT, statement, "SQLExecute");
        };
        const SQLRETURN rc = co_await core.runStatement(statement, std::move(execute));
        auto changed = std::make_shared<SQLLEN>(0);
        if (rc != SQL_NO_DATA) {
            auto count = [statement, changed] {
                odbc::check(SQLRowCount(statement, changed.get()), SQL_HANDLE_STMT, statement, "SQLRowCount");
            };
            co_await core.run(std::move(count));
        }
        if (*changed == 0)
            throw DbError(DbError::RowNotFoundForUpdate,
                          QStringLiteral("Row cannot be located for updating. Some values may have been changed "
                                         "since it was last read."));
        if (*changed > 1)
            throw DbError(DbError::NotFound, QStringLiteral("Key column information is insufficient or incorrect. "
                                                            "Too many rows were affected by update."));
        auto closeCursor = [statement] { SQLFreeStmt(statement, SQL_CLOSE); };
        co_await core.run(std::move(closeCursor));
        co_await endTransaction(core, SQL_COMMIT);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // What failed is what the user is told; the rollback only makes
        // sure nothing of the edit stays and no lock is kept.
        try {
            co_await endTransaction(core, SQL_ROLLBACK);
        } catch (const DbError &) {
        }
        try {
            co_await setAutocommit(core, SQL_AUTOCOMMIT_ON);
        } catch (const DbError &) {
        }
        co_await handle.release();
        std::rethrow_exception(failure);
    }
    co_await setAutocommit(core, SQL_AUTOCOMMIT_ON);
    co_await handle.release();
}

} // namespace

Task<> writeBack(ConnectionCore &core, QString statement, std::vector<ColumnInfo> columns, RowView original,
                 int field, std::optional<QString> value)
{
    const ColumnInfo &target = columns[size_t(field)];
    // The table as the driver names it, in its own database and schema (a
    // table of the same name elsewhere is never touched); else as the
    // statement names it.
    TableName table;
    if (!target.baseTable.isEmpty())
        table = {target.baseCatalog, target.baseSchema, target.baseTable};
    else
        table = TableName::fromParts(singleSourceTable(statement));
    if (table.name.isEmpty())
        throw DbError(DbError::NotFound, kNoBaseTable);

    // The result's columns that come from the target table.
    auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    std::vector<int> tableFields;
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnInfo &c = columns[i];
        if (target.baseTable.isEmpty() ? c.baseTable.isEmpty()
                                       : same(c.baseTable, target.baseTable) && same(c.baseSchema, target.baseSchema) &&
                                             same(c.baseCatalog, target.baseCatalog))
            tableFields.push_back(int(i));
    }

    std::vector<int> whereFields;
    const std::vector<QString> keys = co_await primaryKeyColumns(core, table);
    for (const QString &key : keys) {
        const int index = findColumn(columns, tableFields, key);
        if (index < 0) {
            whereFields.clear(); // the key is not all in the result
            break;
        }
        whereFields.push_back(index);
    }
    if (whereFields.empty()) {
        for (int i : tableFields) {
            if (!columns[size_t(i)].binary)
                whereFields.push_back(i);
        }
    } else if (std::find(whereFields.begin(), whereFields.end(), field) == whereFields.end()) {
        whereFields.push_back(field); // a change of the same cell by someone else is noticed
    }

    Update update = composeUpdate(core.identifierQuote, table.parts(), columns, whereFields, original, field, value);
    co_await runUpdate(core, std::move(update));
}

} // namespace vantrel
