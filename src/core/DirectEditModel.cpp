#include "DirectEditModel.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbRecordset.h"
#include "WorkRegistry.h"

#include <QPointer>

#include <optional>

namespace vantrel {

DirectEditModel::DirectEditModel(std::unique_ptr<DbRecordset> rows, std::unique_ptr<DbConnection> connection,
                                 QObject *parent)
    : QAbstractTableModel(parent), connection_(std::move(connection)), rows_(std::move(rows)), window_(parent)
{
}

DirectEditModel::~DirectEditModel() = default;

void DirectEditModel::setReadOnly(bool readOnly)
{
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    // Views ask for the flags again when cells change.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
}

int DirectEditModel::rowCount(const QModelIndex &parent) const
{
    // A cell has no children, so a valid parent gives 0, as a closed row set does.
    return parent.isValid() || rows_->State() == DbState::Closed ? 0 : int(rows_->rowCount());
}

int DirectEditModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || rows_->State() == DbState::Closed ? 0 : rows_->fieldCount();
}

QVariant DirectEditModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return rows_->textAt(index.row(), index.column());
}

QVariant DirectEditModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return rows_->fieldName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DirectEditModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!readOnly_)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool DirectEditModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    return write(index, value.toString());
}

bool DirectEditModel::restoreFetched(const QModelIndex &index, const QString &fetched)
{
    if (!index.isValid())
        return false;
    // A cell fetched as NULL and edited to "abc" is in fetchedNulls_, so undoing with empty text
    // writes NULL. A cell fetched as empty text has no entry and gets empty text back.
    if (fetched.isEmpty() && fetchedNulls_.count({long(index.row()), index.column()}))
        return write(index, std::nullopt);
    return write(index, fetched);
}

bool DirectEditModel::write(const QModelIndex &index, const std::optional<QString> &value)
{
    if (readOnly_ || !index.isValid())
        return false;
    const bool isNull = rows_->isNullAt(index.row(), index.column());
    // Leaving a cell unchanged writes nothing (a NULL shown as empty text
    // stays NULL).
    if (value ? rows_->textAt(index.row(), index.column()) == *value : isNull)
        return true;
    WorkRegistry &work = WorkRegistry::instance();
    if (work.holder(window_, {Claim::EditWrite})) {
        emit writeFailed(DbError::NotFound, QStringLiteral("The previous change is still being written."));
        return false;
    }
    // The write is work of the window: Run, Repeat and Import wait for it
    // to end, and the row set it writes through stays alive until it has,
    // even if the grid is cleared meanwhile.
    std::shared_ptr<DbRecordset> rows = rows_;
    std::shared_ptr<DbConnection> connection = connection_;
    QPointer<DirectEditModel> model(this);
    const long row = index.row();
    const int field = index.column();
    if (isNull)
        fetchedNulls_.insert({row, field});
    startJob(window_, QStringLiteral("The change to the grid"), {Claim::EditWrite}, [=]() -> Task<> {
        std::optional<DbError> refused;
        try {
            co_await rows->updateValue(row, field, value);
        } catch (const DbError &error) {
            refused = error;
        }
        (void)connection;
        if (!model)
            co_return;
        const QModelIndex cell = model->index(int(row), field);
        emit model->dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole}); // the stored value
        if (refused)
            emit model->writeFailed(refused->number(), refused->description());
        else
            emit model->written();
    });
    return true;
}

} // namespace vantrel
