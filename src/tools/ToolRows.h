#pragma once

#include "DbExecutor.h"
#include "Task.h"
#include "ToolEngine.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vantrel {

class DbConnection;
class DbRecordset;

namespace tools {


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

    static Task<ToolRows> open(QString source, ToolTarget target, DbWaitHook hook);
    // Over a connection string of the program's own forms.
    static Task<ToolRows> open(QString source, QString connectionString, DbWaitHook hook);
    // The first of the statements that the server accepts; when it accepts
    // none, the failure of the first.
    static Task<ToolRows> openFirst(QStringList sources, ToolTarget target, DbWaitHook hook);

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
