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

DbWaitHook ValueSearch::waitHook()
{
    // A cancel reaches a statement the server is still working on.
    return [this] { return cancelled_; };
}

void ValueSearch::open()
{
    listing_ = ToolRows::open(tableListing(target_.engine), target_, waitHook());
}

void ValueSearch::startTable(const QString &owner, const QString &name)
{
    tableName_ = tableDisplayName(target_.engine, owner, name);
    showStatus(QStringLiteral("Checking Table ") + tableName_);
    table_ = ToolRows::open(QStringLiteral("select * from ") + tableReference(target_.engine, owner, name), target_,
                            waitHook());
}

bool ValueSearch::step()
{
    if (cancelled_ || stopped_)
        return false;
    if (table_) {
        if (table_.atEnd()) {
            table_.release();
            listing_->MoveNext();
            return true;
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
                return false;
            }
        }
        table_->MoveNext();
        return true;
    }
    if (listing_.atEnd())
        return false;
    const DbFields fields = listing_->Fields();
    const QString objectType = fields.Item(QStringLiteral("Object_type")).Value();
    if (isSearchedObject(objectType, checkSystems())) {
        try {
            startTable(fields.Item(QStringLiteral("Owner")).Value().trimmed(),
                       fields.Item(QStringLiteral("Name")).Value().trimmed());
            return true;
        } catch (const DbError &error) {
            // The server lists system base tables that only its administrator's
            // connection may read; such a table is passed over.
            if (!isSystemTable(objectType) || error.number() != DbError::NoSuchTable)
                throw;
        }
    }
    listing_->MoveNext();
    return true;
}

} // namespace vantrel::tools
