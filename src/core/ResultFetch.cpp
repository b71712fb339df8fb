#include "ResultFetch.h"

#include "BlockFileWriter.h"
#include "DbError.h"
#include "DbRecordset.h"
#include "ResultGrid.h"
#include "ResultGridModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace vantrel {

namespace {

constexpr int kHeaderCol0Width = 200;
constexpr int kCountColWidth = 1500;

bool keepGoing(const FetchControl &control) { return !control.keepGoing || control.keepGoing(); }

// Moves to the next row. A Cancel that reached the database while the next
// rows were still on their way ends the rows here, like a Cancel between rows:
// what was taken stays taken.
bool advance(DbRecordset &rows)
{
    try {
        rows.MoveNext();
        return true;
    } catch (const DbError &error) {
        if (error.cancelled())
            return false;
        throw;
    }
}

// Calls the yield when there is one; the test is hoisted out of the loops.
struct Yield {
    explicit Yield(const FetchControl &control) : fn(control.yield ? &control.yield : nullptr) {}
    void operator()() const
    {
        if (fn)
            (*fn)();
    }
    const std::function<void()> *fn;
};

// The error names the file and the system's reason, so the user knows which
// file failed and why ("... /data/out.txt: No space left on device").
[[noreturn]] void fileError(long number, const QString &path = {}, const QString &reason = {})
{
    QString description = number == PathNotFound ? QStringLiteral("Path not found")
                                                 : QStringLiteral("Path/File access error");
    if (!path.isEmpty())
        description += QStringLiteral(": ") + QDir::toNativeSeparators(path);
    if (!reason.isEmpty())
        description += QStringLiteral(": ") + reason;
    throw AppError(number, description);
}

} // namespace

long fetchIntoGrid(DbRecordset &rows, ResultGrid &grid, ResultGridModel &model, bool countSuffix,
                   const FetchControl &control)
{
    if (rows.State() == DbState::Closed)
        return 0;
    const Yield yield(control);
    const int fields = rows.fieldCount();
    long taken = 0;
    try {
        while (keepGoing(control) && !rows.Eof()) {
            grid.setCols(fields + 2);
            grid.setRows(int(taken) + 2);
            if (countSuffix)
                grid.setColWidth(2, kCountColWidth);
            if (taken == 0) {
                grid.setColWidth(0, kHeaderCol0Width);
                for (int k = 0; k < fields; ++k)
                    grid.setText(0, k + 2, rows.fieldName(k));
            }
            // One yield a row: the cells are copies of text already read.
            yield();
            const int row = int(taken) + 1;
            for (int k = 0; k < fields; ++k)
                grid.setUtf8(row, k + 2, rows.utf8(k));
            ++taken;
            if (!advance(rows))
                break;
        }
    } catch (...) {
        model.flushGrowth(); // the rows taken so far stay shown
        throw;
    }
    model.flushGrowth();
    return taken;
}

namespace {

// Collects whole lines and hands them over in pieces.
class PieceWriter {
public:
    explicit PieceWriter(const std::function<void(QByteArrayView)> &append) : append_(append)
    {
        piece_.reserve(kPiece + 1024);
        sinceLast_.start();
    }
    QByteArray &text() { return piece_; }
    // At a line end: hands the piece over when it is big or has waited.
    void lineDone()
    {
        if (piece_.size() >= kPiece || sinceLast_.hasExpired(kWaitMs))
            flush();
    }
    void flush()
    {
        if (!piece_.isEmpty())
            append_(piece_);
        piece_.resize(0);
        sinceLast_.start();
    }

private:
    static constexpr qsizetype kPiece = 64 * 1024;
    static constexpr qint64 kWaitMs = 30;
    const std::function<void(QByteArrayView)> &append_;
    QByteArray piece_;
    QElapsedTimer sinceLast_;
};

} // namespace

long fetchPlainText(DbRecordset &rows, const std::function<void(QByteArrayView)> &append, const FetchControl &control)
{
    long taken = 0;
    if (rows.State() == DbState::Closed)
        return 0;
    PieceWriter out(append);
    QByteArray &t = out.text();
    const Yield yield(control);
    const int fields = rows.fieldCount();
    try {
        while (keepGoing(control) && !rows.Eof()) {
            yield();
            if (taken == 0) {
                for (int k = 0; k < fields; ++k) {
                    t.append(rows.fieldName(k).toUtf8());
                    t.append('\t');
                }
                t.append("\r\n");
            }
            for (int k = 0; k < fields; ++k) {
                t.append(rows.utf8(k));
                t.append('\t');
            }
            t.append("\r\n");
            ++taken;
            out.lineDone();
            if (!advance(rows))
                break;
        }
    } catch (...) {
        out.flush(); // the rows taken so far stay shown
        throw;
    }
    out.flush();
    return taken;
}

long fetchPlainText(DbRecordset &rows, QString &text, const FetchControl &control)
{
    QString t;
    const long taken = fetchPlainText(rows, [&t](QByteArrayView piece) { t.append(QString::fromUtf8(piece)); }, control);
    text = t;
    return taken;
}

namespace {

void takeRowsInto(BlockFileWriter &out, DbRecordset &rows, const QString &delimiter, const FetchControl &control,
                  long &taken)
{
    if (rows.State() == DbState::Closed)
        return;
    const Yield yield(control);
    const int fields = rows.fieldCount();
    const QByteArray separator = delimiter.toUtf8();
    while (keepGoing(control) && !rows.Eof()) {
        yield();
        if (taken == 0) {
            for (int k = 0; k < fields; ++k) {
                out.putTrimmingStart(rows.fieldName(k).toUtf8());
                out.putTrimmingStart(separator);
            }
            out.putTrimmingStart("\r\n");
        }
        for (int k = 0; k < fields; ++k) {
            out.put(rows.utf8(k));
            out.put(separator);
        }
        out.put("\r\n");
        ++taken;
        if (!advance(rows))
            break;
    }
}

} // namespace

long fetchToFile(DbRecordset &rows, const QString &path, const QString &delimiter, const FetchControl &control)
{
    if (path.isEmpty())
        fileError(FileAccessError);
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        fileError(PathNotFound, path, QStringLiteral("No such file or directory"));
    if (info.isDir())
        fileError(FileAccessError, path, QStringLiteral("Is a directory"));
    const bool existed = info.exists();
    QFile file(path);
    if (!file.open(QIODevice::Append))
        fileError(FileAccessError, path, file.errorString());

    BlockFileWriter out(file, [&file] { fileError(FileAccessError, file.fileName(), file.errorString()); });
    long taken = 0;
    // The block ends with one more CR LF, so it ends in an empty line.
    const auto finish = [&] {
        out.put("\r\n");
        out.flush();
        if (!file.flush())
            fileError(FileAccessError, file.fileName(), file.errorString());
    };
    try {
        try {
            takeRowsInto(out, rows, delimiter, control, taken);
        } catch (const DbError &) {
            // The rows taken before the failure stay written, as one whole block.
            try {
                finish();
            } catch (const AppError &) {
            }
            throw;
        }
        finish();
    } catch (...) {
        // A file this run created and could not write to is not left behind empty.
        file.close();
        if (!existed && QFileInfo(path).size() == 0)
            QFile::remove(path);
        throw;
    }
    return taken;
}

} // namespace vantrel
