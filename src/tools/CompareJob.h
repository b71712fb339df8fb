#pragma once

#include "ToolEngine.h"
#include "ToolRows.h"
#include "ToolRules.h"

#include <QString>

#include <functional>
#include <vector>

namespace vantrel::tools {

// What one Compare click compares.
struct CompareRequest {
    bool tables = false; // else stored procedures, line by line as the server keeps their text
    ToolTarget target1;  // both of one engine
    ToolTarget target2;
    // One pair: list1 and list2 hold one name each. Whole database: the
    // objects of each database, compared by name.
    bool wholeDatabase = false;
    std::vector<ObjectName> list1;
    std::vector<ObjectName> list2;
    QString database1; // named in the lines of objects found on one side only
    QString database2;
};

// The comparison of two tables row by row, or two procedures line by line,
// on two servers; in whole-database mode of every object of database 1
// found by name in database 2, then the objects of database 2 missing from
// database 1. Two objects whose fields differ in number or names differ;
// otherwise rows are compared as whole texts, led by row set 1, and rows left
// over in either row set are a difference.
//
// Each step() handles one row pair, one object or one name, so the window
// yields between steps; cancelled work stops before its next step. A
// failing statement raises DbError.
class CompareJob {
public:
    explicit CompareJob(CompareRequest request);

    std::function<void(const QString &)> showStatus = [](const QString &) {};

    // False once every pair is compared, or once the work is cancelled.
    Task<bool> step();

    bool difference() const { return difference_; }
    // One line per compared pair, then the lines of objects found on one
    // side only.
    const QString &logLines() const { return logLines_; }
    const QString &notFoundLines() const { return notFoundLines_; }

private:
    enum class Phase { Pairs, SecondList, Done };

    DbWaitHook waitHook();
    Task<> openPair(ObjectName first, ObjectName second);
    Task<> walkRow();
    void finishPair();

    CompareRequest request_;
    WorkToken token_;
    QString list2Text_;
    Phase phase_ = Phase::Pairs;
    size_t next1_ = 0;
    size_t next2_ = 0;
    bool walking_ = false;
    ObjectName first_;
    ObjectName second_;
    ToolRows rows1_;
    ToolRows rows2_;
    long rowCounter_ = 0;
    QString text1_;
    QString text2_;
    bool difference_ = false;
    QString logLines_;
    QString notFoundLines_;
};

} // namespace vantrel::tools
