#include "MariaDbEngine.h"

#include "MariaDbArray.h"
#include "MariaDbLink.h"
#include "MariaDbRows.h"

#include <deque>
#include <type_traits>

namespace vantrel {

namespace {

using mariadb::Link;
using mariadb::ResultColumns;

// A result read into memory: rows another statement's call would otherwise
// have had to wait behind.
struct StoredResult {
    ResultColumns columns;
    RowBuffer rows;
    size_t next = 0;
    // The failure that ended the rows, raised after them; with `instead`,
    // the failure of a later statement of the text, raised in place of its
    // result.
    std::optional<DbError> failure;
    bool instead = false;
};

// Set for as long as a call of the statement runs, for a cancel from
// another thread.
class CallUnderWay {
public:
    explicit CallUnderWay(std::atomic<bool> &flag) : flag_(flag) { flag_ = true; }
    ~CallUnderWay() { flag_ = false; }
    CallUnderWay(const CallUnderWay &) = delete;
    CallUnderWay &operator=(const CallUnderWay &) = delete;

private:
    std::atomic<bool> &flag_;
};

// A prepared statement of the library for one call, closed after it.
class OneCall {
public:
    OneCall(Link &link, const QByteArray &sql, const std::function<DbError(MYSQL_STMT *)> &failureOf)
        : link_(link), statement_(mysql_stmt_init(link.mysql()))
    {
        if (!statement_)
            throw mariadb::errorOf(link.mysql());
        if (mysql_stmt_prepare(statement_, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
            const DbError failure = failureOf(statement_);
            link_.retire(statement_);
            throw failure;
        }
    }
    ~OneCall() { link_.retire(statement_); }
    OneCall(const OneCall &) = delete;
    OneCall &operator=(const OneCall &) = delete;
    MYSQL_STMT *get() const { return statement_; }

private:
    Link &link_;
    MYSQL_STMT *statement_;
};

DbError wrongParameterCount(unsigned long expected, size_t given)
{
    return DbError(DbError::NotFound, QStringLiteral("The statement takes %1 parameters; %2 were given.")
                                          .arg(expected)
                                          .arg(given));
}

class MariaDbStatement final : public EngineStatement, public mariadb::StreamOwner {
public:
    explicit MariaDbStatement(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    ~MariaDbStatement() override
    {
        if (link_->open() && link_->owns(this)) {
            // Nobody wants what is still coming: the server stops sending
            // it, and what is under way is read past.
            link_->killRunningQuery();
            readPastStream();
        }
        link_->retire(prepared_);
    }

    bool execute(const QString &text) override
    {
        startCall();
        CallUnderWay call(running_);
        if (link_->owns(this))
            readPastStream(); // what this statement ran before
        link_->setAsideStream();
        const QByteArray sql = text.toUtf8();
        MYSQL *mysql = link_->mysql();
        if (mysql_real_query(mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
            throw failureOf(mysql);
        link_->own(this);
        startResult();
        return true;
    }

    std::vector<ColumnInfo> describe() override { return columns_.columns; }

    bool fetch(RowBuffer &rows, const std::vector<ColumnInfo> &) override
    {
        if (stored_)
            return fetchStored(rows);
        if (!live_)
            return false;
        CallUnderWay call(running_);
        if (MYSQL_ROW row = mysql_fetch_row(live_)) {
            mariadb::appendRow(rows, columns_, row, mysql_fetch_lengths(live_));
            return true;
        }
        endLiveResult();
        return false;
    }

    bool moreResults() override
    {
        CallUnderWay call(running_);
        stored_.reset();
        if (live_) {
            while (mysql_fetch_row(live_)) {
            }
            endLiveResult();
        }
        if (!later_.empty()) {
            StoredResult next = std::move(later_.front());
            later_.pop_front();
            if (next.instead) {
                later_.clear();
                throw *next.failure;
            }
            columns_ = next.columns;
            stored_ = std::move(next);
            return true;
        }
        columns_ = {};
        if (!link_->open() || !link_->owns(this))
            return false;
        MYSQL *mysql = link_->mysql();
        const int rc = mysql_next_result(mysql);
        if (rc != 0) {
            link_->release(this);
            if (rc > 0)
                throw failureOf(mysql);
            return false;
        }
        startResult();
        return true;
    }

    void resolveBaseColumns(std::vector<ColumnInfo> &columns) override
    {
        const std::vector<mariadb::BaseColumn> &bases = columns_.bases;
        for (size_t i = 0; i < columns.size() && i < bases.size(); ++i) {
            columns[i].baseCatalog = bases[i].catalog;
            columns[i].baseSchema.clear(); // the server has databases, not schemas
            columns[i].baseTable = bases[i].table;
            columns[i].baseColumn = bases[i].column;
        }
    }

    std::vector<QString> primaryKeyColumns(const QString &catalog, const QString &schema,
                                           const QString &table) override
    {
        // A table named database.table reaches here as schema and table.
        const QString database = !catalog.isEmpty() ? catalog : schema;
        const QByteArray sql = QByteArrayLiteral(
            "SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE CONSTRAINT_NAME = 'PRIMARY' "
            "AND TABLE_SCHEMA = COALESCE(?, DATABASE()) AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION");
        std::vector<std::optional<QString>> values{database.isEmpty() ? std::nullopt : std::optional(database),
                                                   table};
        std::vector<QString> keys;
        auto read = [&keys](MYSQL_STMT *statement) {
            char name[1024];
            unsigned long length = 0;
            my_bool isNull = 0;
            MYSQL_BIND bind{};
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = name;
            bind.buffer_length = sizeof(name);
            bind.length = &length;
            bind.is_null = &isNull;
            if (mysql_stmt_bind_result(statement, &bind) != 0 || mysql_stmt_store_result(statement) != 0)
                return false;
            int rc = 0;
            while ((rc = mysql_stmt_fetch(statement)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
                if (!isNull)
                    keys.push_back(QString::fromUtf8(name, qsizetype(std::min<unsigned long>(length, sizeof(name)))));
            }
            return rc == MYSQL_NO_DATA;
        };
        runPrepared(sql, values, read);
        return keys;
    }

    long long executeWith(const QString &text, const std::vector<std::optional<QString>> &values) override
    {
        long long found = 0;
        auto count = [&found](MYSQL_STMT *statement) {
            if (mysql_stmt_field_count(statement) == 0) {
                // Matched rows, changed or not (CLIENT_FOUND_ROWS).
                found = static_cast<long long>(mysql_stmt_affected_rows(statement));
                return true;
            }
            if (mysql_stmt_store_result(statement) != 0)
                return false;
            found = static_cast<long long>(mysql_stmt_num_rows(statement));
            return true;
        };
        runPrepared(text.toUtf8(), values, count);
        return found;
    }

    void prepare(const QString &text, int parameterCount) override
    {
        startCall();
        CallUnderWay call(running_);
        link_->setAsideStream();
        link_->retire(prepared_);
        prepared_ = nullptr;
        MYSQL_STMT *statement = mysql_stmt_init(link_->mysql());
        if (!statement)
            throw mariadb::errorOf(link_->mysql());
        const QByteArray sql = text.toUtf8();
        if (mysql_stmt_prepare(statement, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
            const DbError failure = failureOf(statement);
            link_->retire(statement);
            throw failure;
        }
        const unsigned long expected = mysql_stmt_param_count(statement);
        if (expected != static_cast<unsigned long>(parameterCount)) {
            link_->retire(statement);
            throw wrongParameterCount(expected, size_t(parameterCount));
        }
        prepared_ = statement;
        parameterCount_ = parameterCount;
    }

    BatchResult executeArray(const std::vector<QStringList> &rows) override
    {
        startCall();
        CallUnderWay call(running_);
        if (!prepared_)
            throw DbError(DbError::NotFound, QStringLiteral("The statement is not prepared."));
        link_->setAsideStream();
        auto failure = [this](MYSQL_STMT *statement) { return failureOf(statement); };
        return mariadb::executeRows(*link_, prepared_, parameterCount_, rows, failure);
    }

    void cancel() override
    {
        // Something runs at the server for this statement while one of its
        // calls runs, and while the rows of its text still come.
        auto underWay = [this] { return running_ || streaming(); };
        if (!underWay())
            return;
        cancelAsked_ = true;
        link_->killRunningQuery(underWay);
    }

    // ---- StreamOwner ----

    void setAside() override
    {
        MYSQL *mysql = link_->mysql();
        if (live_) {
            StoredResult rest;
            rest.columns = columns_;
            readInto(rest, live_);
            live_ = nullptr;
            stored_ = std::move(rest);
        }
        while (link_->owns(this)) {
            const int rc = mysql_next_result(mysql);
            if (rc != 0) {
                link_->release(this);
                if (rc > 0) {
                    StoredResult failed;
                    failed.failure = failureOf(mysql);
                    failed.instead = true;
                    later_.push_back(std::move(failed));
                }
                break;
            }
            StoredResult next;
            if (mysql_field_count(mysql) == 0) {
                if (!mysql_more_results(mysql))
                    link_->release(this);
            } else if (MYSQL_RES *result = mysql_use_result(mysql)) {
                next.columns = mariadb::columnsOf(result);
                readInto(next, result);
            } else {
                next.failure = failureOf(mysql);
                next.instead = true;
                link_->release(this);
            }
            later_.push_back(std::move(next));
        }
    }

    void dropStream() override
    {
        if (live_) {
            live_->handle = nullptr; // not read from the connection, which closes
            mysql_free_result(live_);
            live_ = nullptr;
        }
    }

private:
    // Runs sql once as a statement of its own with "?" parameters bound to
    // values as texts (NULL where a value is missing); read() then takes
    // what it gave, false on a failure of the library.
    void runPrepared(const QByteArray &sql, const std::vector<std::optional<QString>> &values,
                     const std::function<bool(MYSQL_STMT *)> &read)
    {
        startCall();
        CallUnderWay call(running_);
        link_->setAsideStream();
        auto failure = [this](MYSQL_STMT *statement) { return failureOf(statement); };
        OneCall prepared(*link_, sql, failure);
        MYSQL_STMT *statement = prepared.get();
        const unsigned long expected = mysql_stmt_param_count(statement);
        if (expected != values.size())
            throw wrongParameterCount(expected, values.size());
        std::vector<QByteArray> texts(values.size());
        std::vector<unsigned long> lengths(values.size());
        std::vector<MYSQL_BIND> binds(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            MYSQL_BIND &bind = binds[i];
            if (!values[i]) {
                bind.buffer_type = MYSQL_TYPE_NULL;
                continue;
            }
            texts[i] = values[i]->toUtf8();
            lengths[i] = static_cast<unsigned long>(texts[i].size());
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = texts[i].data();
            bind.buffer_length = lengths[i];
            bind.length = &lengths[i];
        }
        if (!binds.empty() && mysql_stmt_bind_param(statement, binds.data()) != 0)
            throw failureOf(statement);
        if (mysql_stmt_execute(statement) != 0 || !read(statement))
            throw failureOf(statement);
    }

    void startCall()
    {
        link_->requireOpen();
        cancelAsked_ = false;
    }

    // The error of the last call; the server's "interrupted" after this
    // statement's cancel is the cancel.
    template <class Handle>
    DbError failureOf(Handle *handle) const
    {
        DbError failure = mariadb::errorOf(handle);
        const unsigned int number = [handle] {
            if constexpr (std::is_same_v<Handle, MYSQL>)
                return mysql_errno(handle);
            else
                return mysql_stmt_errno(handle);
        }();
        if (number == mariadb::kQueryInterrupted && cancelAsked_)
            return mariadb::cancelledError();
        return failure;
    }

    // The result the server sends now becomes the current one.
    void startResult()
    {
        MYSQL *mysql = link_->mysql();
        columns_ = {};
        if (mysql_field_count(mysql) == 0) {
            // A statement without rows: its count is all there is.
            if (!mysql_more_results(mysql))
                link_->release(this);
            return;
        }
        live_ = mysql_use_result(mysql);
        if (!live_) {
            const DbError failure = failureOf(mysql);
            link_->release(this);
            throw failure;
        }
        columns_ = mariadb::columnsOf(live_);
    }

    // The live result has given its last row: the connection is free unless
    // more results follow. Raises the failure that ended the rows.
    void endLiveResult()
    {
        MYSQL *mysql = link_->mysql();
        std::optional<DbError> failure;
        if (mysql_errno(mysql) != 0)
            failure = failureOf(mysql);
        // At its end the result no longer reads from the connection.
        mysql_free_result(live_);
        live_ = nullptr;
        // After a failure the server sends nothing more for the text, even
        // where an earlier answer said more would follow.
        if (failure || !mysql_more_results(mysql))
            link_->release(this);
        if (failure)
            throw *failure;
    }

    bool fetchStored(RowBuffer &rows)
    {
        StoredResult &stored = *stored_;
        if (stored.next < stored.rows.rowCount()) {
            mariadb::copyRow(rows, stored.rows, stored.next++);
            return true;
        }
        if (stored.failure) {
            const DbError failure = *stored.failure;
            stored.failure.reset();
            throw failure;
        }
        return false;
    }

    void readInto(StoredResult &into, MYSQL_RES *result)
    {
        while (MYSQL_ROW row = mysql_fetch_row(result))
            mariadb::appendRow(into.rows, into.columns, row, mysql_fetch_lengths(result));
        MYSQL *mysql = link_->mysql();
        if (mysql_errno(mysql) != 0)
            into.failure = failureOf(mysql);
        mysql_free_result(result);
        if (into.failure || !mysql_more_results(mysql))
            link_->release(this);
    }

    // Reads past everything still coming for this statement, so the
    // connection is free for the next one.
    void readPastStream()
    {
        stored_.reset();
        later_.clear();
        MYSQL *mysql = link_->mysql();
        try {
            while (link_->owns(this)) {
                if (live_) {
                    while (mysql_fetch_row(live_)) {
                    }
                    endLiveResult();
                    continue;
                }
                if (mysql_next_result(mysql) != 0)
                    break;
                startResult();
            }
        } catch (const DbError &) {
            // The failure that ended the stream: nobody asks for it.
        }
        link_->release(this);
        columns_ = {};
    }

    std::shared_ptr<Link> link_;
    ResultColumns columns_;          // of the current result
    MYSQL_RES *live_ = nullptr;      // the current result's rows still come from the server
    std::optional<StoredResult> stored_; // the current result, read into memory
    std::deque<StoredResult> later_; // later results of the text, read into memory
    MYSQL_STMT *prepared_ = nullptr;
    int parameterCount_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancelAsked_{false};
};

class MariaDbSession final : public EngineSession {
public:
    explicit MariaDbSession(std::shared_ptr<Link> link) : link_(std::move(link))
    {
        traits_.cancelMayBlock = true;
        traits_.cancelsDuringFetch = true;
        traits_.identifierQuote = QStringLiteral("`");
    }
    ~MariaDbSession() override { disconnect(); }

    const EngineTraits &traits() const override { return traits_; }

    std::unique_ptr<EngineStatement> newStatement() override
    {
        link_->requireOpen();
        return std::make_unique<MariaDbStatement>(link_);
    }

    void setAutocommit(bool on) override
    {
        link_->requireOpen();
        link_->setAsideStream();
        if (mysql_autocommit(link_->mysql(), on ? 1 : 0) != 0)
            throw mariadb::errorOf(link_->mysql());
    }

    void endTransaction(bool commit) override
    {
        link_->requireOpen();
        link_->setAsideStream();
        MYSQL *mysql = link_->mysql();
        if ((commit ? mysql_commit(mysql) : mysql_rollback(mysql)) != 0)
            throw mariadb::errorOf(mysql);
    }

    void disconnect() override { link_->close(); }

private:
    std::shared_ptr<Link> link_;
    EngineTraits traits_;
};

} // namespace

std::unique_ptr<EngineSession> openMariaDbSession(const NativeTarget &target, int loginTimeoutSeconds)
{
    return std::make_unique<MariaDbSession>(std::make_shared<Link>(target, loginTimeoutSeconds));
}

} // namespace vantrel
