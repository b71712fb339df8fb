#include "RowWriteBack.h"

#include <algorithm>

#include "ConnectionCore.h"
#include "DbError.h"

#include <QRegularExpression>

#include <functional>

namespace vantrel {

namespace {

// Raised by writeBack when neither the driver nor the statement's text yields a table name.
const QString kNoBaseTable = QStringLiteral("Insufficient base table information for updating or refreshing.");

// Doubling the quote inside the name keeps it one identifier: with " as the quote, a"b becomes
// "a""b".
QString quoted(const QString &name, const QString &quote)
{
    QString doubled = name;
    doubled.replace(quote, quote + quote);
    return quote + doubled + quote;
}

// Reads one identifier part at pos: [x], "x", `x` or a bare word.
QString readIdentifier(const QString &text, qsizetype &pos)
{
    // On success pos ends just after the part. An empty result means that no identifier could be
    // read here, and singleSourceTable then gives up on the statement.
    if (pos >= text.size())
        return {};
    const QChar open = text[pos];
    const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
    if (open == QLatin1Char('[') || open == QLatin1Char('"') || open == QLatin1Char('`')) {
        QString name;
        for (qsizetype i = pos + 1; i < text.size(); ++i) {
            if (text[i] == close) {
                // A doubled closing quote stands for one such character in the name: "a""b" reads
                // as a"b, and [a]]b] as a]b.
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
        // The quote is never closed, so there is no name to trust.
        return {};
    }
    // At a character no bare word can hold, such as the ( of a derived table, the loop does not
    // move and the name comes out empty.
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
    // Counts open parentheses, so that the FROM of a subquery in the select list, or of
    // extract(year from d), is passed over.
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            // Jumps to the closing quote, so a from inside a string or a quoted name is not seen.
            // A doubled quote needs no case of its own: 'it''s' is crossed as two quoted runs,
            // 'it' and 's'.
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
            // The neighbours of the four letters are neither letters nor digits here, so words
            // like fromage or xfrom do not count.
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

QStringList singleSourceTable(const QString &statement)
{
    // Reads the dotted name after FROM part by part, then lets the pattern below decide whether
    // anything but this one table is read. "select * from main.t where x = 1" gives main and t.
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
        // A dot must follow the part directly, and another part must follow the dot; "from t."
        // ends in the empty return above.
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
    // "from t x" passes, with x as the alias. "from a, b" and "from a join b" fail, because after
    // the optional alias comes neither the end nor one of the listed clauses.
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
        // Filled from the right, as the table name comes last: main and t give schema main and
        // name t, with the catalog left empty.
        table.name = parts.last();
        if (parts.size() > 1)
            table.schema = parts[parts.size() - 2];
        if (parts.size() > 2)
            table.catalog = parts[parts.size() - 3];
        return table;
    }
    QStringList parts() const
    {
        // Leaves empty parts out, so the name composeUpdate joins with dots has no empty quoted
        // piece: an empty catalog, main and t give main.t.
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
        std::shared_ptr<EngineStatement> made = co_await core.newStatement();
        HeldStatement handle(core, std::move(made));
        auto readKeys = [keys, table](EngineStatement &statement) {
            *keys = statement.primaryKeyColumns(table.catalog, table.schema, table.name);
            return true;
        };
        co_await core.runStatement(handle.get(), std::move(readKeys));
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

// Looks a key column up among the candidates, ignoring case, and gives its index in columns, or
// -1. The base name counts before the shown name, so a column selected as "id as number" is still
// found under id.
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

// The parameters stand in the order of the ? marks in sql; runUpdate binds them by position.
struct Update {
    QString sql;
    std::vector<QString> parameters;
};

// For a cell name in a row with key id, this gives UPDATE "t" SET "name" = ? WHERE "id" = ? AND
// "name" = ?, with the new value, the id and the old name as parameters.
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
    // All three texts go into one arg() call, so a %1 or %2 inside a name is not taken for a
    // placeholder.
    update.sql = QStringLiteral("UPDATE %1 SET %2 = %3")
                     .arg(tableParts.join(QLatin1Char('.')), columnName(field),
                          value ? QStringLiteral("?") : QStringLiteral("NULL"));
    // The new value comes first, as its ? stands before those of the WHERE clause. Writing NULL
    // has no ? and so no parameter.
    if (value)
        update.parameters.push_back(*value);
    QStringList conditions;
    for (int i : whereFields) {
        // In SQL, "= NULL" matches no row, so an original NULL needs IS NULL, which takes no
        // parameter.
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
// under the wait hook, raising the engine's failure. A commit waiting for
// another program's lock cannot be cancelled; the engine gives up by itself
// (on SQLite after the command time-out, see DbConnection::Open).
Task<> transactionCall(ConnectionCore &core, std::function<void(EngineSession &)> call)
{
    auto onSession = [&core, call = std::move(call)] { call(*core.session); };
    const WatchOutcome outcome = co_await core.executor.runWatched(std::move(onSession), {}, 0, core.waitHook);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

Task<> setAutocommit(ConnectionCore &core, bool on)
{
    auto set = [on](EngineSession &session) { session.setAutocommit(on); };
    co_await transactionCall(core, std::move(set));
}

Task<> endTransaction(ConnectionCore &core, bool commit)
{
    auto end = [commit](EngineSession &session) { session.endTransaction(commit); };
    co_await transactionCall(core, std::move(end));
}

// Runs the update inside a transaction and keeps it only when it changed
// exactly one row. Every step is checked: the edit counts as saved only
// once the commit succeeded; otherwise the transaction is rolled back and
// the failure raised.
Task<> runUpdate(ConnectionCore &core, Update update)
{
    core.requireWritable();
    std::shared_ptr<EngineStatement> made = co_await core.newStatement();
    HeldStatement handle(core, std::move(made));
    co_await setAutocommit(core, false);
    std::exception_ptr failure;
    try {
        // The call owns the values and what it counts: an execute given up
        // on still reads and writes memory that is there.
        auto changed = std::make_shared<long long>(0);
        std::vector<std::optional<QString>> values(update.parameters.begin(), update.parameters.end());
        auto execute = [sql = update.sql, values = std::move(values), changed](EngineStatement &statement) {
            *changed = statement.executeWith(sql, values);
            return true;
        };
        co_await core.runStatement(handle.get(), std::move(execute));
        if (*changed == 0)
            throw DbError(DbError::RowNotFoundForUpdate,
                          QStringLiteral("Row cannot be located for updating. Some values may have been changed "
                                         "since it was last read."));
        if (*changed > 1)
            throw DbError(DbError::NotFound, QStringLiteral("Key column information is insufficient or incorrect. "
                                                            "Too many rows were affected by update."));
        co_await endTransaction(core, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // What failed is what the user is told; the rollback only makes
        // sure nothing of the edit stays and no lock is kept.
        try {
            co_await endTransaction(core, false);
        } catch (const DbError &) {
        }
        try {
            co_await setAutocommit(core, true);
        } catch (const DbError &) {
        }
        co_await handle.release();
        std::rethrow_exception(failure);
    }
    co_await setAutocommit(core, true);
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

    Update update = composeUpdate(core.traits.identifierQuote, table.parts(), columns, whereFields, original, field, value);
    co_await runUpdate(core, std::move(update));
}

} // namespace vantrel
