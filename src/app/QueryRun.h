#pragma once

#include "RunSequence.h"
#include "Task.h"

#include <QString>


namespace vantrel {

class Form1;

// The Run button's work: builds the connection from the profile panel, runs
// the query box text (or its selection) through the run sequence and shows
// its outcome.
class QueryRun {
public:
    explicit QueryRun(Form1 &window) : w_(window) {}

    // Runs as work of the window; the work registry keeps a second run
    // from starting beside it.
    Task<> run();

private:
    // What the window asks for and what it shows between the run's steps.
    RunRequest request() const;
    RunSteps steps(const WorkToken &token) const;
    // Run enabled, Cancel disabled.
    void ready();

    Form1 &w_;
};

} // namespace vantrel
