#pragma once

#include "DbExecutor.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vantrel {

class DbConnection;
class DbRecordset;

namespace tools {

struct ToolTarget;

// One row set of a tool with the connection it made for itself. The wait
// hook keeps the window running while the server works and may ask to
// cancel the statement. Released on a thread of its own, so a server that
// still sends rows never holds up the window.
class ToolRows {
public:
    ToolRows();
    ~ToolRows();
    ToolRows(ToolRows &&other) noexcept;
    ToolRows &operator=(ToolRows &&other) noexcept;

    static ToolRows open(const QString &source, const ToolTarget &target, const DbWaitHook &hook);
    // Over a connection string of the program's own forms.
    static ToolRows open(const QString &source, const QString &connectionString, const DbWaitHook &hook);
    // The first of the statements that the server accepts; when it accepts
    // none, the failure of the first.
    static ToolRows openFirst(const QStringList &sources, const ToolTarget &target, const DbWaitHook &hook);

    explicit operator bool() const { return bool(rows_); }
    DbRecordset &operator*() const { return *rows_; }
    DbRecordset *operator->() const { return rows_.get(); }
    // At the end of its rows, or a statement without a result.
    bool atEnd() const;

    void release();

private:
    std::unique_ptr<DbConnection> connection_;
    std::unique_ptr<DbRecordset> rows_;
};

} // namespace tools
} // namespace vantrel
