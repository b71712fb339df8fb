#pragma once

// One statement on a SQLite connection: a text run a statement at a time,
// or one prepared for arrays of rows. Rows are stepped one by one as the
// layer fetches them; the first step (where a statement does its work)
// happens when it runs.

#include "DbEngine.h"
#include "SqliteConnection.h"

#include <QByteArray>

#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace vantrel {

class SqliteStatement final : public EngineStatement {
public:
    explicit SqliteStatement(std::shared_ptr<SqliteConnection> connection);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool execute(const QString &text) override;
    std::vector<ColumnInfo> describe() override;
    bool fetch(RowBuffer &rows, const std::vector<ColumnInfo> &columns) override;
    // One call for the whole batch: a cancel reaches every step of it.
    bool fetchBatch(RowBuffer &rows, const std::vector<ColumnInfo> &columns, const BatchLimits &limits) override;
    bool moreResults() override;
    void resolveBaseColumns(std::vector<ColumnInfo> &columns) override;
    std::vector<QString> primaryKeyColumns(const QString &catalog, const QString &schema,
                                           const QString &table) override;
    long long executeWith(const QString &text, const std::vector<std::optional<QString>> &values) override;
    void prepare(const QString &text, int parameterCount) override;
    BatchResult executeArray(const std::vector<QStringList> &rows) override;
    void cancel() override;

private:
    class Call;

    // Runs the next statement of the text up to its first row; false when
    // the text holds no more.
    bool runNext();
    // Steps the current statement once; raises its failure.
    void step();
    // Prepares text, which must hold one statement.
    sqlite3_stmt *prepareOne(const QByteArray &text);
    void release();
    void appendRow(RowBuffer &rows);
    // The same for a row that holds bytes or text that is not UTF-8, into a
    // row begun with count fields.
    void appendRowValueByValue(RowBuffer &rows, int count);
    void learnBinaryColumns();
    [[noreturn]] void fail(int rc);

    std::shared_ptr<SqliteConnection> connection_;
    SqliteCancel::Flag cancelFlag_;
    QByteArray text_;      // the text run, as UTF-8
    qsizetype next_ = 0;   // where its next statement starts
    sqlite3_stmt *current_ = nullptr;
    bool rowReady_ = false; // a row stepped to and not yet fetched
    bool done_ = true;
    // A cancel interrupted a call: what the statement held is gone, and
    // reading on raises the cancel.
    bool interrupted_ = false;
    long long changed_ = 0; // rows the current statement changed so far
    std::vector<bool> binary_;
    // The current row's value texts, gathered before they are copied.
    struct RowText {
        const char *bytes = nullptr; // nullptr for NULL
        size_t length = 0;
    };
    std::vector<RowText> texts_;
    int parameterCount_ = -1; // prepared for arrays: its parameters
};

} // namespace vantrel
