/*
 * Runs a statement on a connection made for it alone and holds connection and recordset together
 * until both are handed off for background release. Both open() overloads and openFirst() end in
 * one path: configure, connect, then open the recordset. Destruction and move assignment go
 * through release().
 */
#include "ToolRows.h"

#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbError.h"
#include "DbRelease.h"
#include "ToolEngine.h"

namespace vantrel::tools {

ToolRows::ToolRows() = default;

ToolRows::~ToolRows() { release(); }

ToolRows::ToolRows(ToolRows &&other) noexcept
    : connection_(std::move(other.connection_)), rows_(std::move(other.rows_))
{
}

ToolRows &ToolRows::operator=(ToolRows &&other) noexcept
{
    if (this != &other) {
        // The old pair goes to the background here; plain pointer assignment would destroy it on
        // the calling thread.
        release();
        connection_ = std::move(other.connection_);
        rows_ = std::move(other.rows_);
    }
    return *this;
}

Task<ToolRows> ToolRows::open(QString source, ToolTarget target, DbWaitHook hook)
{
    ToolRows opened;
    opened.connection_ = std::make_unique<DbConnection>();
    // Set before Open(), so the hook is already in place while connecting.
    opened.connection_->setWaitHook(std::move(hook));
    target.configure(*opened.connection_);
    co_await opened.connection_->Open();
    opened.rows_ = std::make_unique<DbRecordset>();
    co_await opened.rows_->Open(source, *opened.connection_);
    co_return std::move(opened);
}

Task<ToolRows> ToolRows::open(QString source, QString connectionString, DbWaitHook hook)
{
    ToolTarget target;
    target.connectionString = std::move(connectionString);
    co_return co_await open(std::move(source), std::move(target), std::move(hook));
}

Task<ToolRows> ToolRows::openFirst(QStringList sources, ToolTarget target, DbWaitHook hook)
{
    std::optional<DbError> first;
    for (const QString &source : sources) {
        try {
            ToolRows opened = co_await open(source, target, hook);
            co_return std::move(opened);
        } catch (const DbError &error) {
            // Only a statement the server refuses leads to the next one.
            if (error.cancelled() || error.number() == DbError::NotFound || error.number() == DbError::LoginFailed)
                throw;
            if (!first)
                first = error;
        }
    }
    if (first)
        throw *first;
    // Reached only with an empty list of statements; the result then tests false.
    co_return ToolRows();
}

bool ToolRows::atEnd() const
{
    // The order matters: a null or closed recordset is never asked for Eof().
    return !rows_ || rows_->State() == DbState::Closed || rows_->Eof();
}

void ToolRows::release()
{
    if (rows_ || connection_)
        releaseInBackground(std::move(rows_), std::move(connection_));
}

} // namespace vantrel::tools
