#pragma once

#include <QString>

namespace vantrel {

// The statement a run sends: the selection when only selected text runs and
// there is one, else the whole query box, without spaces at either end; for
// a SQL Server insert or update the affected-row query is appended.
struct ComposedStatement {
    QString text;
    bool countSuffix = false; // the affected-row query was appended
};

ComposedStatement composeStatement(const QString &queryText, const QString &selection, bool onlySelected,
                                   const QString &typeText);

} // namespace vantrel
