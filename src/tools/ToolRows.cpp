/*
 * Pairs a row set with its own connection, so both move and are released together. open() makes
 * the pair, and the destructor or an assignment gives it up through release().
 */
#include "ToolRows.h"

#include "DbConnection.h"
#include "DbRecordset.h"
#include "DbRelease.h"

namespace vantrel::tools {

// Defined here because the header only declares the two classes that the unique_ptr members must
// be able to delete.
ToolRows::ToolRows() = default;

ToolRows::~ToolRows() { release(); }

ToolRows::ToolRows(ToolRows &&other) noexcept
    : connection_(std::move(other.connection_)), rows_(std::move(other.rows_))
{
}

ToolRows &ToolRows::operator=(ToolRows &&other) noexcept
{
    // Without this test, self-assignment would release the very rows it should keep.
    if (this != &other) {
        release();
        connection_ = std::move(other.connection_);
        rows_ = std::move(other.rows_);
    }
    return *this;
}

ToolRows ToolRows::open(const QString &source, const QString &connectionString, const DbWaitHook &hook)
{
    // If either Open() throws, this local's destructor releases what was made so far.
    ToolRows opened;
    opened.connection_ = std::make_unique<DbConnection>();
    opened.connection_->setWaitHook(hook);
    opened.connection_->Open(connectionString);
    opened.rows_ = std::make_unique<DbRecordset>();
    opened.rows_->Open(source, *opened.connection_);
    return opened;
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
