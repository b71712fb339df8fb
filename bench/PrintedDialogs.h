#pragma once

// The dialog service of a benchmark: every message is printed, every
// question is answered No, and no box is ever waited on.

#include "Dialogs.h"

#include <QString>

#include <cstdio>

namespace vantrel::bench {

class PrintedDialogs : public Dialogs {
public:
    Task<> message(const QString &text) override
    {
        tell(text);
        co_return;
    }
    Task<bool> question(const QString &) override { co_return false; }
    Task<int> showModal(QDialog &) override { co_return 0; }
    void tell(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
};

} // namespace vantrel::bench
