#include "DirectEditModel.h"

#include "DbConnection.h"
#include "DbError.h"
#include "DbRecordset.h"

namespace vantrel {

DirectEditModel::DirectEditModel(std::unique_ptr<DbRecordset> rows, std::unique_ptr<DbConnection> connection,
                                 QObject *parent)
    : QAbstractTableModel(parent), connection_(std::move(connection)), rows_(std::move(rows))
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
    return parent.isValid() || rows_->State() == 0 ? 0 : int(rows_->rowCount());
}

int DirectEditModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || rows_->State() == 0 ? 0 : rows_->fieldCount();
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
    if (readOnly_ || role != Qt::EditRole || !index.isValid())
        return false;
    const QString text = value.toString();
    // Leaving a cell unchanged writes nothing (a NULL shown as empty text
    // stays NULL).
    if (rows_->textAt(index.row(), index.column()) == text)
        return true;
    try {
        rows_->updateValue(index.row(), index.column(), text);
    } catch (const DbError &error) {
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole}); // back to the stored value
        emit writeFailed(error.number(), error.description());
        return false;
    }
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

} // namespace vantrel
