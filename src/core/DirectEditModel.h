#pragma once

// The editable grid of direct edit: every row of a client-side row set, the
// field names as column heads. Read-only until switched; in read/write mode
// an edited cell is written straight to the database through the row set.
// The write runs as work of the window; a write the database refuses is
// reported through writeFailed and the cell goes on showing the stored value.
//
// The model owns the row set and the connection it was read over, so both
// stay open for as long as the grid shows them.

#include <QAbstractTableModel>

#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace vantrel {

class DbConnection;
class DbRecordset;

class DirectEditModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // rows must be a client-side row set (CursorLocation 3) opened over
    // connection.
    DirectEditModel(std::unique_ptr<DbRecordset> rows, std::unique_ptr<DbConnection> connection,
                    QObject *parent = nullptr);
    ~DirectEditModel() override;

    bool isReadOnly() const { return readOnly_; }
    // The window whose work an edit's write is (its close waits for it).
    void setWorkWindow(QObject *window) { window_ = window; }
    void setReadOnly(bool readOnly);

    DbRecordset &recordset() const { return *rows_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Undo: puts back what the query fetched for a cell, as the result grid
    // still shows it (fetched). The result grid shows a NULL as empty text,
    // so an empty text goes back as NULL where the cell was fetched as NULL.
    // Goes the way of an edit.
    bool restoreFetched(const QModelIndex &index, const QString &fetched);

signals:
    // The database refused an edit: the error's number and description.
    void writeFailed(long number, const QString &description);
    // An edit was stored.
    void written();

private:
    // Writes the cell's new value (none: NULL).
    bool write(const QModelIndex &index, const std::optional<QString> &value);

    // Shared with a write in progress, which keeps them until it ends.
    std::shared_ptr<DbConnection> connection_; // declared first: closed last
    std::shared_ptr<DbRecordset> rows_;
    bool readOnly_ = true;
    QObject *window_ = nullptr;
    // The cells that held NULL when an edit first wrote over them (row,
    // field): what Undo puts back for their empty text.
    std::set<std::pair<long, int>> fetchedNulls_;
};

} // namespace vantrel
