#pragma once

#include <QString>

#include <functional>

namespace vantrel {

class Form1;
class AppError;
class DbRecordset;

// The Run button's work: sends the query box text (or its selection) over
// a connection built from the profile panel and presents the first result.
class QueryRun {
public:
    explicit QueryRun(Form1 &window) : w_(window) {}

    void run();

    // True from the start of a run to its end, through every yield.
    bool running() const { return running_; }
    // Called at the end of every run (the window's close waits for it).
    void setOnEnded(std::function<void()> ended) { ended_ = std::move(ended); }

private:
    long present(DbRecordset &rows, bool countSuffix);
    void finish(long rows, qint64 startSeconds);
    // Shows the error as number CR LF description and makes Run ready again.
    void fail(const AppError &error);

    Form1 &w_;
    bool running_ = false;
    std::function<void()> ended_;
};

} // namespace vantrel
