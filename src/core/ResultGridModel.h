#pragma once

// Shows a ResultGrid in a QTableView: grid row 0 (the field names) is the
// horizontal header, so the view's row r is grid row r + 1; the view's
// columns are the grid's columns, 0 and 1 included.
//
// Rows and cells that a fetch adds are published in batches: the first rows
// at the next pass of the event loop (the fetch's time-sliced yields), later
// ones at most every 100 ms, so a million-row fetch sends a few dozen row
// insertions and the view is laid out a few times a second rather than at
// every pass. flushGrowth() publishes at once. Removals and clearing are
// published as they happen.

#include "ResultGrid.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>

namespace vantrel {

class ResultGridModel : public QAbstractTableModel, private ResultGrid::Observer {
    Q_OBJECT
public:
    explicit ResultGridModel(ResultGrid &grid, QObject *parent = nullptr);
    ~ResultGridModel() override;

    ResultGrid &grid() const { return grid_; }

    // The most characters of a cell the view is given (and an ellipsis).
    static constexpr qsizetype kShownChars = 10000;

    // Publishes rows, columns and cell texts changed since the last time.
    void flushGrowth();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // A column's width changed in the grid (twips); the view converts it.
    void columnWidthChanged(int column, int twips);

private:
    void gridGrew() override;
    void cellChanged(int row, int col) override;
    void colWidthChanged(int col) override;
    void aboutToRemoveRows(int first, int last) override;
    void rowsRemoved() override;
    void aboutToRemoveCols(int first, int last) override;
    void colsRemoved() override;
    void aboutToReset() override;
    void reset() override;

    void schedule();
    void publishCounts();

    ResultGrid &grid_;
    int shownRows_ = 0; // view rows published (grid rows - 1)
    int shownCols_ = 0;
    bool scheduled_ = false;
    static constexpr qint64 kPublishMs = 100;
    QElapsedTimer sincePublished_; // since rows were last published
    QTimer publishTimer_;
    bool headerDirty_ = false;
    // Changed cells of published rows, as one rectangle of view coordinates.
    int dirtyTop_ = -1, dirtyBottom_ = -1, dirtyLeft_ = -1, dirtyRight_ = -1;
    bool removing_ = false;
};

} // namespace vantrel
