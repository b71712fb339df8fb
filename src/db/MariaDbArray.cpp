#include "MariaDbArray.h"

#include <errmsg.h>

#include <algorithm>

namespace vantrel::mariadb {

namespace {

// Room a command needs beyond the values: headers, and per value a type,
// an indicator and a length.
constexpr unsigned long long kCommandRoom = 64 * 1024;
constexpr unsigned long long kValueRoom = 10;

// The rows' texts as UTF-8, parameter by parameter, with what the library
// reads for each value: a pointer to it and its length.
struct ColumnTexts {
    QByteArray bytes;
    std::vector<char *> values;
    std::vector<unsigned long> lengths;
};

std::vector<ColumnTexts> textsOf(const std::vector<QStringList> &rows, int parameterCount)
{
    std::vector<ColumnTexts> columns(static_cast<size_t>(parameterCount));
    for (int p = 0; p < parameterCount; ++p) {
        ColumnTexts &column = columns[size_t(p)];
        column.lengths.reserve(rows.size());
        std::vector<qsizetype> starts;
        starts.reserve(rows.size());
        for (const QStringList &row : rows) {
            const QByteArray text = row.value(p).toUtf8();
            starts.push_back(column.bytes.size());
            column.bytes.append(text);
            column.lengths.push_back(static_cast<unsigned long>(text.size()));
        }
        // Pointers only once the bytes no longer move.
        column.values.reserve(rows.size());
        for (const qsizetype start : starts)
            column.values.push_back(column.bytes.data() + start);
    }
    return columns;
}

// A failure the server reported for the row itself; not a cancel, nor a
// connection lost on the way, after which the row may or may not have run.
bool refusedByTheServer(MYSQL_STMT *statement)
{
    const unsigned int number = mysql_stmt_errno(statement);
    return number != 0 && number < CR_MIN_ERROR && number != kQueryInterrupted;
}

bool setArraySize(MYSQL_STMT *statement, unsigned int size)
{
    return mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &size) == 0;
}

} // namespace

BatchResult executeRows(Link &link, MYSQL_STMT *statement, int parameterCount, const std::vector<QStringList> &rows,
                        const std::function<DbError(MYSQL_STMT *)> &failureOf)
{
    BatchResult result;
    result.rows.assign(rows.size(), RowOutcome::NotRun);
    if (rows.empty())
        return result;
    std::vector<ColumnTexts> columns = textsOf(rows, parameterCount);
    std::vector<MYSQL_BIND> binds(static_cast<size_t>(parameterCount));
    auto bindRows = [&](size_t from, bool asArray) {
        for (int p = 0; p < parameterCount; ++p) {
            MYSQL_BIND &bind = binds[size_t(p)];
            bind = MYSQL_BIND{};
            ColumnTexts &column = columns[size_t(p)];
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.length = &column.lengths[from];
            if (asArray) {
                bind.buffer = &column.values[from]; // one pointer per row
            } else {
                bind.buffer = column.values[from];
                bind.buffer_length = column.lengths[from];
            }
        }
        return parameterCount == 0 || mysql_stmt_bind_param(statement, binds.data()) == 0;
    };
    // A row the call could not send: raised when it is the first (nothing
    // ran), told as this row's failure otherwise.
    auto notSent = [&](size_t from) {
        DbError failure = failureOf(statement);
        if (from == 0)
            throw failure;
        result.failure = std::move(failure);
        return result;
    };
    auto failed = [&](size_t from, size_t to) {
        const bool rowKnown = to - from == 1 && refusedByTheServer(statement);
        std::fill(result.rows.begin() + qsizetype(from), result.rows.begin() + qsizetype(to),
                  rowKnown ? RowOutcome::Failed : RowOutcome::Unknown);
        result.failure = failureOf(statement);
        // Ready for the next array, if the connection still is.
        mysql_stmt_reset(statement);
        return result;
    };

    if (rows.size() == 1 || !link.takesArrays()) {
        if (!setArraySize(statement, 0))
            return notSent(0);
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!bindRows(r, false))
                return notSent(r);
            if (mysql_stmt_execute(statement) != 0)
                return failed(r, r + 1);
            result.rows[r] = RowOutcome::Done;
        }
        return result;
    }

    // Arrays as large as the server takes in one command.
    const unsigned long long budget = std::max(link.largestPacket(), 2 * kCommandRoom) - kCommandRoom;
    size_t from = 0;
    while (from < rows.size()) {
        size_t to = from;
        unsigned long long bytes = 0;
        while (to < rows.size()) {
            unsigned long long row = 0;
            for (const ColumnTexts &column : columns)
                row += column.lengths[to] + kValueRoom;
            if (to > from && bytes + row > budget)
                break;
            bytes += row;
            ++to;
        }
        if (!setArraySize(statement, unsigned(to - from)) || !bindRows(from, true))
            return notSent(from);
        if (mysql_stmt_execute(statement) != 0)
            return failed(from, to);
        std::fill(result.rows.begin() + qsizetype(from), result.rows.begin() + qsizetype(to), RowOutcome::Done);
        from = to;
    }
    return result;
}

} // namespace vantrel::mariadb
