#include "RowWriteBack.h"

#include <algorithm>

#include "ConnectionCore.h"
#include "DbError.h"

#include <QRegularExpression>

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

std::vector<QString> primaryKeyColumns(ConnectionCore &core, const QStringList &table)
{
    std::vector<QString> keys;
    try {
        odbc::Handle handle = core.newStatement();
        SQLHSTMT statement = handle.get();
        QString name = table.last();
        QString schema = table.size() > 1 ? table[table.size() - 2] : QString();
        SQLRETURN rc = SQLPrimaryKeysW(statement, nullptr, 0, schema.isEmpty() ? nullptr : odbc::wide(schema),
                                       SQLSMALLINT(schema.size()), odbc::wide(name), SQLSMALLINT(name.size()));
        if (!odbc::succeeded(rc))
            return {};
        RowReader reader(statement);
        auto columns = reader.describe();
        RowBuffer row;
        while (reader.fetch(row, columns)) {
            if (columns.size() >= 4)
                keys.push_back(row.text(3).toString());
        }
    } catch (const DbError &) {
        return {}; // a driver without key information: use every value
    }
    return keys;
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
                     const std::vector<int> &whereFields, const RowBuffer &original, int field, const QString &text)
{
    auto columnName = [&](int i) {
        const ColumnInfo &c = columns[size_t(i)];
        return quoted(c.baseColumn.isEmpty() ? c.name : c.baseColumn, quote);
    };
    QStringList tableParts;
    for (const QString &part : table)
        tableParts << quoted(part, quote);

    Update update;
    update.sql = QStringLiteral("UPDATE %1 SET %2 = ?").arg(tableParts.join(QLatin1Char('.')), columnName(field));
    update.parameters.push_back(text);
    QStringList conditions;
    for (int i : whereFields) {
        if (original.isNull(i)) {
            conditions << columnName(i) + QStringLiteral(" IS NULL");
        } else {
            conditions << columnName(i) + QStringLiteral(" = ?");
            update.parameters.push_back(original.text(i).toString());
        }
    }
    update.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return update;
}

// Runs the update inside a transaction and keeps it only when it changed
// exactly one row.
void runUpdate(ConnectionCore &core, Update &update)
{
    SQLHDBC dbc = core.connection.get();
    odbc::Handle handle = core.newStatement();
    SQLHSTMT statement = handle.get();
    odbc::check(odbc::prepare(statement, update.sql, core.utf8Texts), SQL_HANDLE_STMT, statement, "SQLPrepare");
    std::vector<SQLLEN> lengths(update.parameters.size());
    for (size_t i = 0; i < update.parameters.size(); ++i) {
        QString &value = update.parameters[i];
        lengths[i] = SQLLEN(value.size() * qsizetype(sizeof(SQLWCHAR)));
        odbc::check(SQLBindParameter(statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                     SQLULEN(std::max<qsizetype>(value.size(), 1)), 0, odbc::wide(value),
                                     lengths[i], &lengths[i]),
                    SQL_HANDLE_STMT, statement, "SQLBindParameter");
    }

    const bool transaction =
        odbc::succeeded(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    auto finish = [&](SQLSMALLINT how) {
        if (transaction) {
            SQLEndTran(SQL_HANDLE_DBC, dbc, how);
            SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        }
    };
    try {
        SQLRETURN rc = core.runStatement(statement, [statement] { return SQLExecute(statement); });
        odbc::check(rc, SQL_HANDLE_STMT, statement, "SQLExecute");
        SQLLEN changed = 0;
        if (rc != SQL_NO_DATA)
            odbc::check(SQLRowCount(statement, &changed), SQL_HANDLE_STMT, statement, "SQLRowCount");
        if (changed == 0)
            throw DbError(DbError::RowNotFoundForUpdate,
                          QStringLiteral("Row cannot be located for updating. Some values may have been changed "
                                         "since it was last read."));
        if (changed > 1)
            throw DbError(DbError::NotFound, QStringLiteral("Key column information is insufficient or incorrect. "
                                                            "Too many rows were affected by update."));
    } catch (...) {
        finish(SQL_ROLLBACK);
        throw;
    }
    finish(SQL_COMMIT);
}

} // namespace

void writeBack(ConnectionCore &core, const QString &statement, const std::vector<ColumnInfo> &columns,
               const RowBuffer &original, int field, const QString &text)
{
    const ColumnInfo &target = columns[size_t(field)];
    QStringList table;
    if (!target.baseTable.isEmpty())
        table << target.baseTable;
    else
        table = singleSourceTable(statement);
    if (table.isEmpty())
        throw DbError(DbError::NotFound, kNoBaseTable);

    // The result's columns that come from the target table.
    std::vector<int> tableFields;
    for (size_t i = 0; i < columns.size(); ++i) {
        const QString &base = columns[i].baseTable;
        if (base.isEmpty() ? target.baseTable.isEmpty() : base.compare(table.last(), Qt::CaseInsensitive) == 0)
            tableFields.push_back(int(i));
    }

    std::vector<int> whereFields;
    for (const QString &key : primaryKeyColumns(core, table)) {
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

    Update update = composeUpdate(core.identifierQuote, table, columns, whereFields, original, field, text);
    runUpdate(core, update);
}

} // namespace vantrel
