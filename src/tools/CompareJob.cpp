#include "CompareJob.h"

#include "DbRecordset.h"
#include "EventLoop.h"

namespace vantrel::tools {

CompareJob::CompareJob(CompareRequest request) : request_(std::move(request))
{
    // The names of database 2, each followed by ";", in which each name of
    // database 1 is looked for.
    for (const ObjectName &name : request_.list2)
        list2Text_ += name.text + QLatin1Char(';');
}

namespace {

// The same number of fields, with the same names in the same order.
bool sameShape(const DbRecordset &rows1, const DbRecordset &rows2)
{
    // The counts must agree before the loop, which uses the field numbers of rows1 on both row
    // sets.
    if (rows1.fieldCount() != rows2.fieldCount())
        return false;
    for (int field = 0; field < rows1.fieldCount(); ++field) {
        if (rows1.fieldName(field) != rows2.fieldName(field))
            return false;
    }
    return true;
}

} // namespace

DbWaitHook CompareJob::waitHook()
{
    return [token = token_] { return token.cancelRequested(); };
}

Task<bool> CompareJob::step()
{
    token_ = co_await workToken();
    if (token_.cancelRequested())
        co_return false;
    switch (phase_) {
    case Phase::Pairs:
        if (walking_) {
            co_await walkRow();
            co_return true;
        }
        if (!request_.wholeDatabase) {
            if (next1_++ > 0 || request_.list1.empty() || request_.list2.empty()) {
                phase_ = Phase::Done;
                co_return false;
            }
            co_await openPair(request_.list1.front(), request_.list2.front());
            co_return true;
        }
        if (next1_ >= request_.list1.size()) {
            phase_ = Phase::SecondList;
            co_return true;
        }
        {
            const ObjectName name = request_.list1[next1_++];
            if (!list2Text_.contains(name.text, Qt::CaseSensitive)) {
                notFoundLines_ += notFoundLine(name.text, request_.database2);
                difference_ = true;
                co_return true;
            }
            co_await openPair(name, name);
        }
        co_return true;
    case Phase::SecondList: {
        if (next2_ >= request_.list2.size()) {
            phase_ = Phase::Done;
            co_return false;
        }
        const ObjectName &name = request_.list2[next2_++];
        bool found = false;
        for (const ObjectName &other : request_.list1) {
            if (other.text == name.text) {
                found = true;
                break;
            }
        }
        if (!found) {
            notFoundLines_ += notFoundLine(name.text, request_.database1);
            difference_ = true;
        }
        co_return true;
    }
    case Phase::Done:
        break;
    }
    co_return false;
}

Task<> CompareJob::openPair(ObjectName first, ObjectName second)
{
    first_ = first;
    second_ = second;
    if (request_.tables) {
        rows1_ = co_await ToolRows::open(tableStatement(first), request_.target1, waitHook());
        rows2_ = co_await ToolRows::open(tableStatement(second), request_.target2, waitHook());
        rowCounter_ = 0;
    } else {
        const ToolEngine engine = request_.target1.engine;
        rows1_ = co_await ToolRows::openFirst(procedureTextStatements(engine, first), request_.target1, waitHook());
        showStatus(QStringLiteral("Comparing: ") + first.text);
        rows2_ = co_await ToolRows::openFirst(procedureTextStatements(engine, second), request_.target2, waitHook());
    }
    // Two objects of other shapes differ even when neither has a row.
    if (!sameShape(*rows1_, *rows2_))
        difference_ = true;
    // Once a difference is known, later pairs are only opened.
    if (difference_)
        finishPair();
    else
        walking_ = true;
}

Task<> CompareJob::walkRow()
{
    const bool end1 = rows1_.atEnd();
    const bool end2 = rows2_.atEnd();
    if (end1 || end2) {
        // Rows left over on either side differ from nothing.
        if (end1 != end2)
            difference_ = true;
        finishPair();
        co_return;
    }
    text1_.clear();
    text2_.clear();
    appendCompareRowText(*rows1_, text1_);
    appendCompareRowText(*rows2_, text2_);
    if (rows1_->RecordCount() != rows2_->RecordCount() || text1_ != text2_) {
        difference_ = true;
        finishPair();
        co_return;
    }
    ++rowCounter_;
    if (request_.tables)
        showStatus(QStringLiteral("Comparing Line: ") + first_.text + QStringLiteral("  ") +
                   QString::number(rowCounter_));
    co_await rows1_->MoveNext();
    co_await rows2_->MoveNext();
}

void CompareJob::finishPair()
{
    // Must be cleared before the next step(), which would otherwise call walkRow() on released row
    // sets.
    walking_ = false;
    logLines_ += compareLogLine(first_.text, second_.text, difference_);
    rows1_.release();
    rows2_.release();
}

} // namespace vantrel::tools
