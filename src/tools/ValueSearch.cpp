/*
 * Searches a database's tables for a text as a small state machine: one open(), then step() until
 * it returns false. While table_ holds rows, a step tests one of them; otherwise it looks at the
 * current listing row and may start that table. The listing stays on a table's row until that
 * table is read out.
 */
#include "ValueSearch.h"

#include "DbError.h"
#include "DbRecordset.h"
#include "EventLoop.h"
#include "ToolRules.h"

namespace vantrel::tools {

ValueSearch::ValueSearch(ToolTarget target, QString searchText)
    : target_(std::move(target)), searchText_(std::move(searchText))
{
}

// The hook keeps a pointer to this search, so the object must neither move nor go away while a
// statement can still call it.
DbWaitHook ValueSearch::waitHook()
{
    // A cancel reaches a statement the server is still working on.
    return [this] { return cancelled_; };
}

Task<> ValueSearch::open()
{
    listing_ = co_await ToolRows::open(tableListing(target_.engine), target_, waitHook());
}

Task<> ValueSearch::startTable(QString owner, QString name)
{
    tableName_ = tableDisplayName(target_.engine, owner, name);
    showStatus(QStringLiteral("Checking Table ") + tableName_);
    const QString statement = QStringLiteral("select * from ") + tableReference(target_.engine, owner, name);
    table_ = co_await ToolRows::open(statement, target_, waitHook());
}

Task<bool> ValueSearch::step()
{
    if (cancelled_ || stopped_)
        co_return false;
    // A table of three rows without a hit takes five steps: one to start it, three for its rows,
    // one to release it and advance the listing.
    if (table_) {
        if (table_.atEnd()) {
            table_.release();
            co_await listing_->MoveNext();
            co_return true;
        }
        rowText_.clear();
        appendSearchRowText(*table_, rowText_);
        if (rowText_.contains(searchText_, Qt::CaseSensitive)) {
            addResult(QStringLiteral("Found Data in Table:") + tableName_ + QStringLiteral("\r\n") + rowText_ +
                      QStringLiteral("\r\n\r\n"));
            showStatus(QStringLiteral("Found Data in ") + tableName_);
            if (!findAll()) {
                stopped_ = true;
                table_.release();
                co_return false;
            }
        }
        co_await table_->MoveNext();
        co_return true;
    }
    if (listing_.atEnd())
        co_return false;
    const DbFields fields = listing_->Fields();
    const QString objectType = fields.Item(QStringLiteral("Object_type")).Value();
    if (isSearchedObject(objectType, checkSystems())) {
        const QString owner = fields.Item(QStringLiteral("Owner")).Value().trimmed();
        const QString name = fields.Item(QStringLiteral("Name")).Value().trimmed();
        try {
            // A failed open throws before table_ is assigned, so table_ stays empty and a table
            // passed over falls through to the advance below.
            co_await startTable(owner, name);
            co_return true;
        } catch (const DbError &error) {
            // The server lists system base tables that only its administrator's
            // connection may read; such a table is passed over.
            if (!isSystemTable(objectType) || error.number() != DbError::NoSuchTable)
                throw;
        }
    }
    co_await listing_->MoveNext();
    co_return true;
}

} // namespace vantrel::tools
