#pragma once

#include "ToolEngine.h"
#include "ToolRows.h"

#include <QString>

#include <functional>

namespace vantrel::tools {

// The search for a text in every row of every user table of a database.
// It lists the objects (sp_help on SQL Server, the catalogue elsewhere),
// reads each user table in full, turns
// each row into its row text ("|" before every value) and looks for the
// search text in it, letter case included.
//
// open() reads the listing; each step() then handles one row of a table or
// one row of the listing, so the window yields between steps and a cancel
// takes effect before the next row. A failing statement raises DbError.
class ValueSearch {
public:
    ValueSearch(ToolTarget target, QString searchText);

    // Read when they are needed: "Find All" at each match, "Check Systems"
    // at each listing row.
    std::function<bool()> findAll = [] { return false; };
    std::function<bool()> checkSystems = [] { return false; };
    // The status line and the result box.
    std::function<void(const QString &)> showStatus = [](const QString &) {};
    std::function<void(const QString &)> addResult = [](const QString &) {};

    Task<> open();
    // One row; false once the search is over (done, stopped at a hit, or
    // cancelled).
    Task<bool> step();

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

    // The row text of the row read last.
    const QString &rowText() const { return rowText_; }

private:
    DbWaitHook waitHook();
    Task<> startTable(QString owner, QString name);

    ToolTarget target_;
    QString searchText_;
    ToolRows listing_;
    ToolRows table_;
    QString tableName_;
    QString rowText_;
    bool cancelled_ = false;
    bool stopped_ = false;
};

} // namespace vantrel::tools
