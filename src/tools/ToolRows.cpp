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
        release();
        connection_ = std::move(other.connection_);
        rows_ = std::move(other.rows_);
    }
    return *this;
}

ToolRows ToolRows::open(const QString &source, const ToolTarget &target, const DbWaitHook &hook)
{
    ToolRows opened;
    opened.connection_ = std::make_unique<DbConnection>();
    opened.connection_->setWaitHook(hook);
    target.configure(*opened.connection_);
    opened.connection_->Open();
    opened.rows_ = std::make_unique<DbRecordset>();
    opened.rows_->Open(source, *opened.connection_);
    return opened;
}

ToolRows ToolRows::open(const QString &source, const QString &connectionString, const DbWaitHook &hook)
{
    ToolTarget target;
    target.connectionString = connectionString;
    return open(source, target, hook);
}

ToolRows ToolRows::openFirst(const QStringList &sources, const ToolTarget &target, const DbWaitHook &hook)
{
    std::optional<DbError> first;
    for (const QString &source : sources) {
        try {
            return open(source, target, hook);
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
    return {};
}

bool ToolRows::atEnd() const
{
    return !rows_ || rows_->State() == DbState::Closed || rows_->Eof();
}

void ToolRows::release()
{
    if (rows_ || connection_)
        releaseInBackground(std::move(rows_), std::move(connection_));
}

} // namespace vantrel::tools
