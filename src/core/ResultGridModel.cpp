#include "ResultGridModel.h"

#include <QMetaObject>

#include <algorithm>

namespace vantrel {

ResultGridModel::ResultGridModel(ResultGrid &grid, QObject *parent)
    : QAbstractTableModel(parent), grid_(grid), shownRows_(grid.rows() - 1), shownCols_(grid.cols())
{
    grid_.setObserver(this);
    publishTimer_.setSingleShot(true);
    connect(&publishTimer_, &QTimer::timeout, this, [this] {
        if (scheduled_)
            flushGrowth();
    });
}

ResultGridModel::~ResultGridModel() { grid_.setObserver(nullptr); }

int ResultGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : shownRows_; }

int ResultGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : shownCols_; }

QVariant ResultGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const int row = index.row() + 1;
    if (row >= grid_.rows() || index.column() >= grid_.cols())
        return {};
    // A cell shows at most its beginning: a value of many megabytes would
    // otherwise be laid out whole at every paint. The grid keeps it whole.
    // Only the beginning is decoded: no UTF-16 unit takes more than three
    // bytes, so a cut after 4 x kShownChars bytes still holds too many units
    // and gets its ellipsis.
    const QByteArrayView utf8 = grid_.utf8(row, index.column());
    QString text = QString::fromUtf8(utf8.first(std::min(utf8.size(), qsizetype(4) * kShownChars)));
    if (text.size() <= kShownChars)
        return text;
    text.truncate(kShownChars);
    return text + QChar(0x2026);
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString(); // the fixed row heads carry no numbers
    if (section < 0 || section >= grid_.cols())
        return {};
    return grid_.text(0, section);
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ResultGridModel::schedule()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    // The first rows show at the next pass of the event loop; after that the
    // view hears of new rows a few times a second, so it is not laid out and
    // painted again at every pass while a large result arrives.
    const qint64 wait = sincePublished_.isValid() ? kPublishMs - sincePublished_.elapsed() : 0;
    if (wait <= 0)
        QMetaObject::invokeMethod(this, [this] { flushGrowth(); }, Qt::QueuedConnection);
    else
        publishTimer_.start(int(wait));
}

void ResultGridModel::publishCounts()
{
    const int cols = grid_.cols();
    if (cols > shownCols_) {
        const int first = shownCols_;
        beginInsertColumns({}, first, cols - 1);
        shownCols_ = cols;
        endInsertColumns();
        // New header sections start at the view's default size.
        for (int c = first; c < cols; ++c)
            emit columnWidthChanged(c, grid_.colWidth(c));
    }
    const int rows = grid_.rows() - 1;
    if (rows > shownRows_) {
        beginInsertRows({}, shownRows_, rows - 1);
        shownRows_ = rows;
        endInsertRows();
    }
}

void ResultGridModel::flushGrowth()
{
    scheduled_ = false;
    publishTimer_.stop();
    if (shownRows_ > 0)
        sincePublished_.start();
    publishCounts();
    if (headerDirty_) {
        headerDirty_ = false;
        if (shownCols_ > 0)
            emit headerDataChanged(Qt::Horizontal, 0, shownCols_ - 1);
    }
    if (dirtyTop_ >= 0) {
        const QModelIndex topLeft = index(dirtyTop_, dirtyLeft_);
        const QModelIndex bottomRight = index(dirtyBottom_, dirtyRight_);
        dirtyTop_ = dirtyBottom_ = dirtyLeft_ = dirtyRight_ = -1;
        emit dataChanged(topLeft, bottomRight, {Qt::DisplayRole});
    }
}

void ResultGridModel::gridGrew() { schedule(); }

void ResultGridModel::cellChanged(int row, int col)
{
    if (row == 0) {
        headerDirty_ = true;
    } else if (row - 1 < shownRows_ && col < shownCols_) {
        // Cells of rows not yet shown arrive with their rows.
        const int viewRow = row - 1;
        if (dirtyTop_ < 0) {
            dirtyTop_ = dirtyBottom_ = viewRow;
            dirtyLeft_ = dirtyRight_ = col;
        } else {
            dirtyTop_ = std::min(dirtyTop_, viewRow);
            dirtyBottom_ = std::max(dirtyBottom_, viewRow);
            dirtyLeft_ = std::min(dirtyLeft_, col);
            dirtyRight_ = std::max(dirtyRight_, col);
        }
    }
    schedule();
}

void ResultGridModel::colWidthChanged(int col) { emit columnWidthChanged(col, grid_.colWidth(col)); }

void ResultGridModel::aboutToRemoveRows(int first, int last)
{
    flushGrowth(); // the view must know every row before some go
    if (first == 0) {
        // The header row itself goes: every row below becomes something else.
        removing_ = true;
        beginResetModel();
        return;
    }
    beginRemoveRows({}, first - 1, last - 1);
}

void ResultGridModel::rowsRemoved()
{
    shownRows_ = grid_.rows() - 1;
    if (removing_) {
        removing_ = false;
        endResetModel();
        for (int c = 0; c < shownCols_; ++c)
            emit columnWidthChanged(c, grid_.colWidth(c));
        return;
    }
    endRemoveRows();
}

void ResultGridModel::aboutToRemoveCols(int first, int last)
{
    flushGrowth();
    beginRemoveColumns({}, first, last);
}

void ResultGridModel::colsRemoved()
{
    shownCols_ = grid_.cols();
    dirtyTop_ = dirtyBottom_ = dirtyLeft_ = dirtyRight_ = -1;
    endRemoveColumns();
}

void ResultGridModel::aboutToReset() { beginResetModel(); }

void ResultGridModel::reset()
{
    sincePublished_.invalidate(); // the next rows show at once
    shownRows_ = grid_.rows() - 1;
    shownCols_ = grid_.cols();
    headerDirty_ = false;
    dirtyTop_ = dirtyBottom_ = dirtyLeft_ = dirtyRight_ = -1;
    endResetModel();
    // A reset view forgets its section sizes; tell it the grid's again.
    for (int c = 0; c < shownCols_; ++c)
        emit columnWidthChanged(c, grid_.colWidth(c));
}

} // namespace vantrel
