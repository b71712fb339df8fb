#pragma once

#include "ClientRows.h"
#include "DbError.h"
#include "RowReader.h"
#include "Task.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class DbCommand;
class DbConnection;
class DbRecordset;

// What co_await rows.MoveNext() waits on: ready at once while the next row
// is among those read already, so a loop over a million rows makes no
// coroutine per row; only a move that must wait for the next rows does.
class MoveNextAwaiter {
public:
    explicit MoveNextAwaiter(DbRecordset &rows) : rows_(rows) {}
    // Moves on when no wait is needed; true then.
    bool await_ready();
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> waiting)
    {
        waiting_ = moveWaiting();
        return Task<>::Awaiter{waiting_.handle()}.await_suspend(waiting);
    }
    void await_resume()
    {
        if (waiting_.handle())
            waiting_.handle().promise().take();
    }

private:
    Task<> moveWaiting();
    DbRecordset &rows_;
    Task<> waiting_;
};
struct ConnectionCore;
class EngineStatement;

// One field of the current row: its name and its value text (NULL gives
// empty text).
class DbField {
public:
    DbField(const DbRecordset &recordset, int index) : recordset_(&recordset), index_(index) {}
    QString Name() const;
    QString Value() const;
    bool isNull() const;

private:
    const DbRecordset *recordset_;
    int index_;
};

class DbFields {
public:
    explicit DbFields(const DbRecordset &recordset) : recordset_(&recordset) {}
    int Count() const;
    DbField Item(int index) const;
    // Case-blind lookup by name; raises when no field has that name.
    DbField Item(const QString &name) const;

private:
    const DbRecordset *recordset_;
};

// What State() answers, for a row set and for a connection alike.
namespace DbState {
// Closed, never opened, or a result without rows (a statement that changes
// data, the end of a multi-result text).
inline constexpr int Closed = 0;
inline constexpr int Open = 1;
} // namespace DbState

// The rows of one result. Forward-only by default (RecordCount -1); with
// CursorLocation 3 (client side) it holds every row, supports MoveFirst and
// writes edits back to the base table.
class DbRecordset {
public:
    static constexpr int UseServer = 2;
    static constexpr int UseClient = 3;

    // Cursor and lock types for Open, by their usual numbers. They have no
    // effect (see Open).
    static constexpr int AnyCursor = -1;
    static constexpr int OpenKeyset = 1;
    static constexpr int OpenDynamic = 2;
    static constexpr int AnyLock = -1;
    static constexpr int LockReadOnly = 1;
    static constexpr int LockOptimistic = 3;

    DbRecordset();
    ~DbRecordset();
    DbRecordset(const DbRecordset &) = delete;
    DbRecordset &operator=(const DbRecordset &) = delete;

    int CursorLocation = UseServer;

    // Opens source over an open connection. cursorType and lockType have no
    // effect: they are accepted and ignored, and CursorLocation alone decides
    // what the row set can do (forward-only and read-only on the server side;
    // every row, MoveFirst and write-back on the client side).
    Task<> Open(QString source, DbConnection &connection, int cursorType = AnyCursor, int lockType = AnyLock);
    // Opens its own connection from a connection string, kept until Close.
    Task<> Open(QString source, QString connectionString, int cursorType = AnyCursor, int lockType = AnyLock);
    Task<> Open(DbCommand &command, int cursorType = AnyCursor, int lockType = AnyLock);

    // At end of the rows ("EOF"; the plain name is a C library macro).
    bool Eof() const;
    // Cheap while the next row is already read: no coroutine is made then.
    MoveNextAwaiter MoveNext();
    void MoveFirst();
    // The next result of a multi-result text; a closed row set when none is left.
    Task<std::unique_ptr<DbRecordset>> NextRecordset();
    // Runs the rest of the text to its end: every later result is read past
    // and every statement not yet sent runs. The rows of this result are
    // dropped (a client-side row set keeps those it holds). Returns the
    // first error among them; a cancel ends the draining quietly.
    Task<std::optional<DbError>> drainResults();
    long RecordCount() const;
    int State() const; // DbState
    void Close();
    DbFields Fields() const { return DbFields(*this); }

    // Quick access to the current row for loops over many rows.
    int fieldCount() const { return int(columns_.size()); }
    const QString &fieldName(int field) const { return columns_[size_t(field)].name; }
    QString text(int field) const { return current().text(field); }
    // The same text as UTF-8, without a conversion; valid until the next move.
    QByteArrayView utf8(int field) const { return current().utf8(field); }
    bool isNull(int field) const { return current().isNull(field); }
    int fieldIndex(const QString &name) const; // -1 when absent

    // Client side: every row, by position from 0.
    long rowCount() const { return long(rows_.size()); }
    QString textAt(long row, int field) const { return QString::fromUtf8(rows_.utf8(size_t(row), field)); }
    bool isNullAt(long row, int field) const { return rows_.isNull(size_t(row), field); }
    // Writes a new value of one cell back to its base table. The row must
    // still hold the values read (the key, and the cell itself); otherwise
    // nothing changes and RowNotFoundForUpdate is raised. No value writes
    // NULL.
    Task<> updateValue(long row, int field, std::optional<QString> value);

    // Used by DbConnection::Execute.
    Task<> openOn(std::shared_ptr<ConnectionCore> core, QString source, bool clientSide);

private:
    friend class MoveNextAwaiter;
    RowView current() const;
    Task<> executeNextPending();
    Task<> loadResult();
    struct ReadAhead;
    void startReadAhead();
    Task<> fillBatch();
    Task<> readAllRows();
    // Drops the read-aheads asked for; the one to wait for before the
    // statement may be used again, if any.
    std::shared_ptr<ReadAhead> takeReadAheads();
    Task<> finishReadAhead();
    // For Close(), which cannot wait: blocks until the read-ahead has ended.
    void finishReadAheadHere();
    // Moves on within the rows read already; false when the next rows must
    // be waited for (moveToNextBatch).
    bool moveWithinBatch();
    Task<> moveToNextBatch();

    static constexpr size_t kBatchRows = 4096;
    static constexpr qsizetype kBatchBytes = 8 << 20;
    // Batches asked for ahead of the one in use.
    static constexpr size_t kReadAheads = 2;

    std::unique_ptr<DbConnection> ownConnection_;
    std::shared_ptr<ConnectionCore> core_;
    // The statement whose results these are; shared with the calls that
    // read it on the connection's thread.
    std::shared_ptr<EngineStatement> statement_;
    std::vector<ColumnInfo> columns_;
    QString source_;
    QStringList pending_; // statements of the text not yet sent
    bool open_ = false;
    bool eof_ = true;
    bool clientSide_ = false;
    bool writing_ = false; // an edit is being written back
    RowBuffer batch_; // the rows in use
    RowBuffer spare_; // room for the next read-ahead
    std::deque<std::shared_ptr<ReadAhead>> readAheads_; // in the order asked for
    bool firstBatch_ = true;
    size_t batchSize_ = 0;
    size_t batchIndex_ = 0;
    bool exhausted_ = true;
    ClientRows rows_; // client side: every row
    size_t position_ = 0;
    // The client-side row at position_ as a buffer, read when first asked for.
    mutable RowBuffer currentRow_;
    mutable size_t currentRowAt_ = SIZE_MAX;
    // The work that last waited for these rows: when it was asked to stop,
    // Close() cancels a read-ahead still running rather than wait for it.
    WorkToken token_;
};

} // namespace vantrel
