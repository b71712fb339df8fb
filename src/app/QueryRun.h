#pragma once

#include <QString>


namespace vantrel {

class Form1;
class AppError;
class DbRecordset;

// The Run button's work: sends the query box text (or its selection) over
// a connection built from the profile panel and presents the first result.
class QueryRun {
public:
    explicit QueryRun(Form1 &window) : w_(window) {}

    // Runs as work of the window; the work registry keeps a second run
    // from starting beside it.
    void run();

private:
    long present(DbRecordset &rows, bool countSuffix);
    void finish(long rows, qint64 startSeconds);
    // Shows the error as number CR LF description and makes Run ready again.
    void fail(const AppError &error);

    Form1 &w_;
};

} // namespace vantrel
