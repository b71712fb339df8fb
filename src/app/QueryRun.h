#pragma once

#include <QString>

namespace vantrel {

class Form1;
class DbRecordset;

// The Run button's work: sends the query box text (or its selection) over
// a connection built from the profile panel and presents the first result.
class QueryRun {
public:
    explicit QueryRun(Form1 &window) : w_(window) {}

    void run();

    // The statement step 9 and 10 make of the query box, and whether the
    // affected-row query was appended.
    struct Statement {
        QString text;
        bool countSuffix = false;
    };
    static Statement compose(const QString &queryText, const QString &selection, bool onlySelected,
                             const QString &typeText);

private:
    long present(DbRecordset &rows, bool countSuffix);
    void finish(long rows, qint64 startSeconds);

    Form1 &w_;
};

} // namespace vantrel
