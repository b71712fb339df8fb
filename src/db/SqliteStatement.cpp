#include "SqliteStatement.h"

#include "SqliteErrors.h"
#include "ValueTexts.h"

#include <sqlite3.h>

#include <sqlext.h>

#include <cstring>
#include <limits>

namespace vantrel {

namespace {

// Past blanks, semicolons and comments.
const char *skipFiller(const char *p, const char *end)
{
    while (p < end) {
        if (*p == ';' || *p == ' ' || (*p >= '\t' && *p <= '\r')) {
            ++p;
        } else if (*p == '-' && p + 1 < end && p[1] == '-') {
            const void *newline = std::memchr(p, '\n', size_t(end - p));
            p = newline ? static_cast<const char *>(newline) + 1 : end;
        } else if (*p == '/' && p + 1 < end && p[1] == '*') {
            const char *close = p + 2;
            while (close + 1 < end && !(close[0] == '*' && close[1] == '/'))
                ++close;
            p = close + 1 < end ? close + 2 : end;
        } else {
            break;
        }
    }
    return p;
}

// A statement that changes rows of a table. One that changed none is told
// apart from every other kind: it gave neither rows nor a count.
bool changesRows(const char *sql)
{
    const char *end = sql + std::strlen(sql);
    const char *word = skipFiller(sql, end);
    const char *after = word;
    while (after < end && ((*after >= 'A' && *after <= 'Z') || (*after >= 'a' && *after <= 'z')))
        ++after;
    const QByteArray keyword = QByteArray(word, after - word).toUpper();
    return keyword == "INSERT" || keyword == "UPDATE" || keyword == "DELETE" || keyword == "REPLACE";
}

bool isBinaryDeclaredType(const char *declared)
{
    const QByteArray type = QByteArray(declared).toLower();
    return type.contains("blob") || type.contains("binary") || type.startsWith("bytea") || type.startsWith("image");
}

QString textOf(const char *utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

// A statement prepared for one call and finalized with it.
struct LocalStatement {
    SqliteConnection &connection;
    sqlite3_stmt *statement;
    ~LocalStatement() { connection.finalize(statement); }
};

long long changesSince(sqlite3 *db, sqlite3_int64 totalBefore)
{
    // The count of the last change stays as it was after any other kind of
    // statement: only a statement that changed something reports it.
    return sqlite3_total_changes64(db) != totalBefore ? sqlite3_changes64(db) : 0;
}

} // namespace

// One call of the statement that a cancel may stop: a cancel that came
// before it stops it at once.
class SqliteStatement::Call {
public:
    explicit Call(SqliteStatement &statement) : statement_(statement), cancel_(statement.connection_->cancel())
    {
        statement.connection_->openDb();
        if (!cancel_.begin(statement.cancelFlag_)) {
            (void)cancel_.end();
            throw sqliteCancelled();
        }
    }
    ~Call()
    {
        if (cancel_.end() && statement_.current_ && (statement_.rowReady_ || !statement_.done_)) {
            // Reset, so the interrupt does not go on stopping the next
            // statement of the connection; its rows are gone with it.
            sqlite3_reset(statement_.current_);
            statement_.rowReady_ = false;
            statement_.done_ = true;
            statement_.interrupted_ = true;
        }
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // The failure of a call that returned rc.
    DbError errorOf(int rc) const
    {
        if (rc == SQLITE_INTERRUPT || cancel_.asked())
            return sqliteCancelled();
        return sqliteError(statement_.connection_->db(), rc);
    }

private:
    SqliteStatement &statement_;
    SqliteCancel &cancel_;
};

SqliteStatement::SqliteStatement(std::shared_ptr<SqliteConnection> connection) : connection_(std::move(connection)) {}

SqliteStatement::~SqliteStatement() { release(); }

void SqliteStatement::release()
{
    connection_->finalize(current_);
    current_ = nullptr;
    rowReady_ = false;
    done_ = true;
    changed_ = 0;
    binary_.clear();
    parameterCount_ = -1;
}

void SqliteStatement::fail(int rc)
{
    const DbError error = rc == SQLITE_INTERRUPT || connection_->cancel().asked()
                              ? sqliteCancelled()
                              : sqliteError(connection_->db(), rc);
    release();
    throw error;
}

void SqliteStatement::step()
{
    const int rc = sqlite3_step(current_);
    rowReady_ = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW)
        return;
    done_ = true;
    if (rc != SQLITE_DONE)
        fail(rc);
}

bool SqliteStatement::runNext()
{
    while (next_ < text_.size()) {
        const char *start = text_.constData() + next_;
        const char *tail = nullptr;
        sqlite3_stmt *prepared = connection_->prepare(start, text_.size() - next_, &tail);
        const qsizetype used = tail ? qsizetype(tail - start) : 0;
        next_ = used > 0 ? next_ + used : text_.size();
        if (!prepared)
            continue; // blanks or comments
        current_ = prepared;
        try {
            connection_->openTransactionIfOff();
        } catch (const DbError &) {
            release();
            throw;
        }
        done_ = false;
        sqlite3 *db = connection_->db();
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        step();
        changed_ = changesSince(db, before);
        return true;
    }
    return false;
}

bool SqliteStatement::execute(const QString &text)
{
    Call call(*this);
    release();
    interrupted_ = false;
    text_ = text.toUtf8();
    next_ = 0;
    if (!runNext())
        return false;
    return sqlite3_column_count(current_) > 0 || changed_ > 0 || !changesRows(sqlite3_sql(current_));
}

bool SqliteStatement::moreResults()
{
    if (next_ >= text_.size()) {
        release();
        return false;
    }
    Call call(*this);
    release();
    interrupted_ = false;
    return runNext();
}

void SqliteStatement::learnBinaryColumns()
{
    const int count = sqlite3_column_count(current_);
    binary_.assign(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        // An expression has no declared type: it is a column of text.
        const char *declared = sqlite3_column_decltype(current_, i);
        binary_[size_t(i)] = declared && isBinaryDeclaredType(declared);
    }
}

std::vector<ColumnInfo> SqliteStatement::describe()
{
    connection_->openDb();
    std::vector<ColumnInfo> columns;
    if (!current_ || interrupted_)
        return columns;
    learnBinaryColumns();
    const int count = sqlite3_column_count(current_);
    columns.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        ColumnInfo &column = columns[size_t(i)];
        column.name = textOf(sqlite3_column_name(current_, i));
        column.binary = binary_[size_t(i)];
        column.sqlType = column.binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
    }
    return columns;
}

// The common row, of text and NULLs only, is copied in one go and checked
// as a whole; a row with bytes, or with text that is not UTF-8, goes value by
// value. The values are read through the library's value calls: the
// column calls would take the connection's (absent) lock and look for a
// failed allocation three times a value.
void SqliteStatement::appendRow(RowBuffer &rows)
{
    const int count = sqlite3_column_count(current_);
    if (binary_.size() != size_t(count))
        learnBinaryColumns();
    rows.startRow(count);
    texts_.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        sqlite3_value *value = sqlite3_column_value(current_, i);
        const int type = sqlite3_value_type(value);
        RowText &text = texts_[size_t(i)];
        text = {};
        if (type == SQLITE_NULL)
            continue;
        if (binary_[size_t(i)] || type == SQLITE_BLOB)
            return appendRowValueByValue(rows, count);
        text.bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
        text.length = size_t(sqlite3_value_bytes(value));
        if (!text.bytes)
            throw sqliteError(connection_->db(), SQLITE_NOMEM);
    }
    const auto valueOf = [this](int i) {
        const RowText &text = texts_[size_t(i)];
        return std::pair<const char *, size_t>(text.bytes, text.length);
    };
    if (!appendUtf8Row(rows, count, valueOf))
        appendRowValueByValue(rows, count);
}

void SqliteStatement::appendRowValueByValue(RowBuffer &rows, int count)
{
    QByteArray &out = rows.data();
    for (int i = 0; i < count; ++i) {
        const int type = sqlite3_column_type(current_, i);
        if (type == SQLITE_NULL) {
            rows.setNull(i);
            continue;
        }
        rows.begin(i);
        // Each value is asked for before its length, as the library wants.
        // A column of bytes shows every value's bytes; bytes in a column of
        // text show as the literal that writes them.
        if (binary_[size_t(i)] || type == SQLITE_BLOB) {
            const void *bytes = sqlite3_column_blob(current_, i);
            const auto length = size_t(sqlite3_column_bytes(current_, i));
            if (binary_[size_t(i)])
                appendHex(out, bytes, length);
            else
                appendHex(out, bytes, length, "X'", "'");
            continue;
        }
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(current_, i));
        const auto length = size_t(sqlite3_column_bytes(current_, i));
        if (!text)
            throw sqliteError(connection_->db(), SQLITE_NOMEM);
        appendText(out, text, length);
    }
    rows.finish();
}

bool SqliteStatement::fetch(RowBuffer &rows, const std::vector<ColumnInfo> &columns)
{
    return fetchBatch(rows, columns, BatchLimits{1, std::numeric_limits<qsizetype>::max(), {}});
}

bool SqliteStatement::fetchBatch(RowBuffer &rows, const std::vector<ColumnInfo> &, const BatchLimits &limits)
{
    if (interrupted_)
        throw sqliteCancelled();
    if (!current_ || (!rowReady_ && done_))
        return false;
    Call call(*this);
    for (size_t count = 1; count <= limits.rows; ++count) {
        if (!rowReady_) {
            step();
            if (!rowReady_)
                return false;
        }
        appendRow(rows);
        rowReady_ = false;
        if (rows.byteCount() > limits.bytes || (count % 32 == 0 && std::chrono::steady_clock::now() > limits.until))
            break;
    }
    return true;
}

void SqliteStatement::resolveBaseColumns(std::vector<ColumnInfo> &columns)
{
    connection_->openDb();
    if (!current_)
        return;
    const size_t count = std::min(columns.size(), size_t(sqlite3_column_count(current_)));
    for (size_t i = 0; i < count; ++i) {
        ColumnInfo &column = columns[i];
        const int n = int(i);
        // The database of the table (main, temp or an attached one) is its
        // catalog; a result from an expression has none of them.
        column.baseCatalog = textOf(sqlite3_column_database_name(current_, n));
        column.baseSchema.clear();
        column.baseTable = textOf(sqlite3_column_table_name(current_, n));
        column.baseColumn = textOf(sqlite3_column_origin_name(current_, n));
    }
}

std::vector<QString> SqliteStatement::primaryKeyColumns(const QString &catalog, const QString &schema,
                                                        const QString &table)
{
    Call call(*this);
    // An attached database's name comes as the catalog or the schema.
    // Without one, the table is looked for where a statement naming it
    // alone would find it.
    const QByteArray database = (schema.isEmpty() ? catalog : schema).toUtf8();
    const QByteArray name = table.toUtf8();
    LocalStatement keys{*connection_,
                        prepareOne("SELECT name FROM pragma_table_info(?1, ?2) WHERE pk > 0 ORDER BY pk")};
    sqlite3_bind_text(keys.statement, 1, name.constData(), int(name.size()), SQLITE_STATIC);
    if (database.isEmpty())
        sqlite3_bind_null(keys.statement, 2);
    else
        sqlite3_bind_text(keys.statement, 2, database.constData(), int(database.size()), SQLITE_STATIC);
    std::vector<QString> columns;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(keys.statement)) == SQLITE_ROW)
        columns.push_back(textOf(reinterpret_cast<const char *>(sqlite3_column_text(keys.statement, 0))));
    if (rc != SQLITE_DONE)
        throw call.errorOf(rc);
    return columns;
}

sqlite3_stmt *SqliteStatement::prepareOne(const QByteArray &text)
{
    const char *tail = nullptr;
    sqlite3_stmt *prepared = connection_->prepare(text.constData(), text.size(), &tail);
    const char *end = text.constData() + text.size();
    if (prepared && tail && skipFiller(tail, end) != end) {
        connection_->finalize(prepared);
        throw DbError(DbError::NotFound, QStringLiteral("Only one SQL statement is allowed here."));
    }
    return prepared;
}

long long SqliteStatement::executeWith(const QString &text, const std::vector<std::optional<QString>> &values)
{
    Call call(*this);
    release();
    interrupted_ = false;
    // The texts outlive the statement they are bound to.
    std::vector<QByteArray> texts(values.size());
    LocalStatement update{*connection_, prepareOne(text.toUtf8())};
    if (!update.statement)
        return 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        if (values[i]) {
            texts[i] = values[i]->toUtf8();
            rc = sqlite3_bind_text(update.statement, index, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
        } else {
            rc = sqlite3_bind_null(update.statement, index);
        }
        if (rc != SQLITE_OK)
            throw call.errorOf(rc);
    }
    connection_->openTransactionIfOff();
    sqlite3 *db = connection_->db();
    const sqlite3_int64 before = sqlite3_total_changes64(db);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(update.statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw call.errorOf(rc);
    return changesSince(db, before);
}

void SqliteStatement::prepare(const QString &text, int parameterCount)
{
    Call call(*this);
    release();
    interrupted_ = false;
    current_ = prepareOne(text.toUtf8());
    if (!current_)
        throw DbError(DbError::NotFound, QStringLiteral("There is no statement to prepare."));
    const int markers = sqlite3_bind_parameter_count(current_);
    if (markers != parameterCount) {
        release();
        throw DbError(DbError::NotFound,
                      QStringLiteral("The statement has %1 parameters, not %2.").arg(markers).arg(parameterCount));
    }
    parameterCount_ = parameterCount;
}

BatchResult SqliteStatement::executeArray(const std::vector<QStringList> &rows)
{
    if (parameterCount_ < 0 || !current_)
        throw DbError(DbError::NotFound, QStringLiteral("The statement is not prepared."));
    Call call(*this);
    BatchResult result;
    result.rows.assign(rows.size(), RowOutcome::NotRun);
    if (rows.empty())
        return result;
    connection_->openTransactionIfOff();
    const bool inTransaction = connection_->inTransaction();
    // Bound where they are: each row's texts live until its step is done.
    std::vector<QByteArray> texts(static_cast<size_t>(parameterCount_));
    struct Unbind {
        sqlite3_stmt *statement;
        ~Unbind()
        {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } unbind{current_};
    for (size_t r = 0; r < rows.size(); ++r) {
        // Between rows nothing runs that the library's interrupt could stop.
        if (connection_->cancel().asked())
            throw sqliteCancelled();
        int rc = SQLITE_OK;
        for (int p = 0; p < parameterCount_ && rc == SQLITE_OK; ++p) {
            QByteArray &value = texts[size_t(p)];
            value = rows[r].value(p).toUtf8();
            rc = sqlite3_bind_text(current_, p + 1, value.constData(), int(value.size()), SQLITE_STATIC);
        }
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(current_)) == SQLITE_ROW) {
            }
        }
        if (rc == SQLITE_DONE) {
            result.rows[r] = RowOutcome::Done;
            sqlite3_reset(current_);
            continue;
        }
        DbError error = call.errorOf(rc);
        if (error.cancelled())
            throw error;
        result.rows[r] = RowOutcome::Failed;
        result.failure = std::move(error);
        // Some failures (a full disk, a lock that cannot be had) roll the
        // whole transaction back: the rows before this one are gone too.
        if (inTransaction && !connection_->inTransaction())
            std::fill(result.rows.begin(), result.rows.begin() + qsizetype(r), RowOutcome::NotRun);
        break;
    }
    return result;
}

void SqliteStatement::cancel() { connection_->cancel().cancel(cancelFlag_); }

} // namespace vantrel
