#include "ResultFetch.h"

#include "BlockFileWriter.h"
#include "DbError.h"
#include "DbRecordset.h"
#include "EventLoop.h"
#include "FileError.h"
#include "ResultGrid.h"
#include "ResultGridModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace vantrel {

namespace {

constexpr int kHeaderCol0Width = 200;
constexpr int kCountColWidth = 1500;

bool keepGoing(const FetchControl &control) { return !control.keepGoing || control.keepGoing(); }

// The loop every fetch shares. Before each row: Cancel is read and the
// yield taken; before the first row the sink takes the field names; then
// it takes the row. A Cancel that reached the database while rows were on
// their way ends the rows like a Cancel between them. A sink offers
// header(rows) and row(rows, index); being a template parameter, it costs
// nothing per row over a loop written for it.
template <class Sink>
Task<long> takeRows(DbRecordset &rows, Sink &sink, const FetchControl &control)
{
    long taken = 0;
    if (rows.State() == DbState::Closed)
        co_return taken;
    const bool ownYield = !control.yield;
    while (keepGoing(control) && !rows.Eof()) {
        if (ownYield)
            co_await yieldSliced();
        else
            co_await control.yield();
        if (taken == 0)
            sink.header(rows);
        sink.row(rows, taken);
        ++taken;
        // A Cancel that reached the database while the next rows were still
        // on their way ends the rows here, like a Cancel between rows: what
        // was taken stays taken.
        bool cancelled = false;
        try {
            co_await rows.MoveNext();
        } catch (const DbError &error) {
            if (!error.cancelled())
                throw;
            cancelled = true;
        }
        if (cancelled)
            break;
    }
    co_return taken;
}

// The grid grows by one row per row; the names go into row 0.
class GridSink {
public:
    GridSink(ResultGrid &grid, int fields, bool countSuffix) : grid_(grid), fields_(fields), countSuffix_(countSuffix) {}
    void header(const DbRecordset &rows)
    {
        grow(0);
        grid_.setColWidth(0, kHeaderCol0Width);
        for (int k = 0; k < fields_; ++k)
            grid_.setText(0, k + 2, rows.fieldName(k));
    }
    void row(const DbRecordset &rows, long index)
    {
        grow(index);
        const int row = int(index) + 1;
        for (int k = 0; k < fields_; ++k)
            grid_.setUtf8(row, k + 2, rows.utf8(k));
        // A disk that would not take the rows beyond the memory budget ends
        // the fetch after a whole row; every row so far stays.
        grid_.throwSpillFailure();
    }

private:
    void grow(long index)
    {
        grid_.setCols(fields_ + 2);
        grid_.setRows(int(index) + 2);
        if (countSuffix_)
            grid_.setColWidth(2, kCountColWidth);
    }
    ResultGrid &grid_;
    int fields_;
    bool countSuffix_;
};

} // namespace

Task<long> fetchIntoGrid(DbRecordset &rows, ResultGrid &grid, ResultGridModel &model, bool countSuffix,
                         FetchControl control)
{
    GridSink sink(grid, rows.State() == DbState::Closed ? 0 : rows.fieldCount(), countSuffix);
    long taken = 0;
    try {
        taken = co_await takeRows(rows, sink, control);
    } catch (...) {
        model.flushGrowth(); // the rows taken so far stay shown
        throw;
    }
    model.flushGrowth();
    co_return taken;
}

namespace {

// Delimited lines: every field followed by the separator, every line ended
// by CR LF. Out offers header(text) for the names line and put(text) for
// the rest; lineDone() follows each row.
template <class Out>
class DelimitedSink {
public:
    DelimitedSink(Out &out, QByteArrayView separator, int fields) : out_(out), separator_(separator), fields_(fields) {}
    void header(const DbRecordset &rows)
    {
        for (int k = 0; k < fields_; ++k) {
            out_.header(rows.fieldName(k).toUtf8());
            out_.header(separator_);
        }
        out_.header("\r\n");
    }
    void row(const DbRecordset &rows, long)
    {
        for (int k = 0; k < fields_; ++k) {
            out_.put(rows.utf8(k));
            out_.put(separator_);
        }
        out_.put("\r\n");
        out_.lineDone();
    }

private:
    Out &out_;
    QByteArrayView separator_;
    int fields_;
};

// Collects whole lines and hands them over in pieces.
class PieceWriter {
public:
    explicit PieceWriter(std::function<void(QByteArrayView)> append) : append_(std::move(append))
    {
        piece_.reserve(kPiece + 1024);
        sinceLast_.start();
    }
    void header(QByteArrayView text) { piece_.append(text); }
    void put(QByteArrayView text) { piece_.append(text); }
    // At a line end: hands the piece over when it is big or has waited.
    void lineDone()
    {
        if (piece_.size() >= kPiece || sinceLast_.hasExpired(kWaitMs))
            flush();
    }
    void flush()
    {
        // Emptied even when the taker raises after taking the piece, so the
        // flush after a failure does not hand it over twice.
        const auto emptied = qScopeGuard([this] {
            piece_.resize(0);
            sinceLast_.start();
        });
        if (!piece_.isEmpty())
            append_(piece_);
    }

private:
    static constexpr qsizetype kPiece = 64 * 1024;
    static constexpr qint64 kWaitMs = 30;
    std::function<void(QByteArrayView)> append_;
    QByteArray piece_;
    QElapsedTimer sinceLast_;
};

// The output file's block: the names line loses the spaces at the start of
// the block.
class FileLines {
public:
    explicit FileLines(BlockFileWriter &out) : out_(out) {}
    void header(QByteArrayView text) { out_.putTrimmingStart(text); }
    void put(QByteArrayView text) { out_.put(text); }
    void lineDone() {}

private:
    BlockFileWriter &out_;
};

} // namespace

Task<long> fetchPlainText(DbRecordset &rows, std::function<void(QByteArrayView)> append, FetchControl control)
{
    PieceWriter out(std::move(append));
    DelimitedSink sink(out, "\t", rows.State() == DbState::Closed ? 0 : rows.fieldCount());
    long taken = 0;
    try {
        taken = co_await takeRows(rows, sink, control);
    } catch (...) {
        out.flush(); // the rows taken so far stay shown
        throw;
    }
    out.flush();
    co_return taken;
}

Task<long> fetchPlainText(DbRecordset &rows, QString &text, FetchControl control)
{
    auto collected = std::make_shared<QString>();
    std::function<void(QByteArrayView)> append = [collected](QByteArrayView piece) {
        collected->append(QString::fromUtf8(piece));
    };
    // Made before it is awaited: GCC 12 mishandles temporaries in the
    // arguments of an awaited call.
    Task<long> fetching = fetchPlainText(rows, std::move(append), std::move(control));
    const long taken = co_await std::move(fetching);
    text = *collected;
    co_return taken;
}

Task<long> fetchToFile(DbRecordset &rows, QString path, QString delimiter, FetchControl control)
{
    if (path.isEmpty())
        throw fileError(FileAccessError);
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        throw fileError(PathNotFound, path, QStringLiteral("No such file or directory"));
    if (info.isDir())
        throw fileError(FileAccessError, path, QStringLiteral("Is a directory"));
    const bool existed = info.exists();
    QFile file(path);
    if (!file.open(QIODevice::Append))
        throw fileError(FileAccessError, path, file.errorString());

    BlockFileWriter out(file, [&file] { throw fileError(FileAccessError, file); });
    long taken = 0;
    // The block ends with one more CR LF, so it ends in an empty line.
    const auto finish = [&] {
        out.put("\r\n");
        out.flush();
        if (!file.flush())
            throw fileError(FileAccessError, file);
    };
    // A file this run created and could not write to is not left behind
    // empty, also when the task ends where it waits.
    bool finished = false;
    const auto removeEmpty = qScopeGuard([&] {
        if (finished)
            return;
        file.close();
        if (!existed && QFileInfo(path).size() == 0)
            QFile::remove(path);
    });
    std::exception_ptr fetchFailure;
    try {
        const QByteArray separator = delimiter.toUtf8();
        FileLines lines(out);
        DelimitedSink sink(lines, separator, rows.State() == DbState::Closed ? 0 : rows.fieldCount());
        taken = co_await takeRows(rows, sink, control);
    } catch (const DbError &) {
        fetchFailure = std::current_exception();
    }
    if (fetchFailure) {
        // The rows taken before the failure stay written, as one whole block.
        try {
            finish();
        } catch (const AppError &) {
        }
        std::rethrow_exception(fetchFailure);
    }
    finish();
    finished = true;
    co_return taken;
}

} // namespace vantrel
