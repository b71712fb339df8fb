/*
 * Turns the diagnostic records of a failed engine call into the two things a DbError carries, a
 * program error number and a text. errorNumberFor tries an ordered table of predicates on the
 * records, while describe merges their messages. The table is built on first use and only read
 * afterwards, so connections on different threads can share it.
 */
#include "DbError.h"

#include <QStringList>

#include <algorithm>
#include <functional>

namespace vantrel {

// The flag is stored as given, not derived from number: passing Cancelled alone leaves cancelled()
// false.
DbError::DbError(long number, QString description, bool cancelled)
    : AppError(number, std::move(description)), cancelled_(cancelled)
{
}

namespace {

struct Rule {
    std::function<bool(const DbDiagnostic &)> matches;
    long number;
};

bool stateIs(const DbDiagnostic &d, const char *state) { return d.sqlState == QLatin1String(state); }
bool classIs(const DbDiagnostic &d, const char *cls) { return d.sqlState.startsWith(QLatin1String(cls)); }

// The prefix keeps the same words in another engine's message from matching.
bool sqliteSays(const DbDiagnostic &d, const char *words)
{
    return d.message.startsWith(QLatin1String("[SQLite]")) && d.message.contains(QLatin1String(words));
}

// The PostgreSQL driver reports every refused login as 08001, with the
// server's own text after "FATAL:".
bool postgreSqlRefusedLogin(const DbDiagnostic &d)
{
    return d.sqlState == QLatin1String("08001") &&
           (d.message.contains(QLatin1String("FATAL:  password authentication failed")) ||
            d.message.contains(QLatin1String("FATAL:  no pg_hba.conf entry")));
}

const std::vector<Rule> &rules()
{
    // Order matters, narrow rules before broad ones: 42S02 must meet NoSuchTable before class 42
    // makes it Syntax, and a refused login under 08001 must meet LoginFailed before class 08 makes
    // it NotFound.
    static const std::vector<Rule> table = {
        {[](const DbDiagnostic &d) {
             return d.nativeError == 4060 || d.nativeError == 1049 || stateIs(d, "3D000");
         }, DbError::NotFound},
        {[](const DbDiagnostic &d) {
             return d.nativeError == 18456 || d.nativeError == 1045 || classIs(d, "28") || postgreSqlRefusedLogin(d);
         }, DbError::LoginFailed},
        {[](const DbDiagnostic &d) {
             return classIs(d, "08") || stateIs(d, "IM002") || stateIs(d, "IM003");
         }, DbError::NotFound},
        {[](const DbDiagnostic &d) {
             return stateIs(d, "42S02") || stateIs(d, "S0002") || stateIs(d, "42P01");
         }, DbError::NoSuchTable},
        {[](const DbDiagnostic &d) { return classIs(d, "42") || stateIs(d, "37000"); }, DbError::Syntax},
        // The SQLite driver reports every statement error as a general one;
        // its message says which kind it is.
        {[](const DbDiagnostic &d) { return sqliteSays(d, "no such table:"); }, DbError::NoSuchTable},
        {[](const DbDiagnostic &d) { return sqliteSays(d, "syntax error"); }, DbError::Syntax},
        // 57014: PostgreSQL's statement_timeout ended the statement.
        {[](const DbDiagnostic &d) { return stateIs(d, "HYT00") || stateIs(d, "57014"); }, DbError::Timeout},
        {[](const DbDiagnostic &d) { return classIs(d, "23"); }, DbError::Constraint},
    };
    return table;
}

} // namespace

long errorNumberFor(const std::vector<DbDiagnostic> &records)
{
    // Rules form the outer loop, so the order of records has no effect: 23000 followed by 42000
    // still gives Syntax.
    for (const Rule &rule : rules()) {
        if (std::any_of(records.begin(), records.end(), rule.matches))
            return rule.number;
    }
    // Also reached with no records at all, so NotFound can simply mean unrecognised.
    return DbError::NotFound;
}

QString describe(const std::vector<DbDiagnostic> &records)
{
    QStringList lines;
    for (const DbDiagnostic &d : records) {
        // Exact repeats are dropped and first-seen order is kept; without any message the result
        // is empty.
        if (!d.message.isEmpty() && !lines.contains(d.message))
            lines << d.message;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace vantrel
