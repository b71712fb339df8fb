#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vantrel {

class DbConnection;
struct ConnectionCore;

// A statement with "?" parameters, prepared once on an open connection and
// run with every parameter bound as text (never written into the statement
// text), several rows at a time as one parameter array. The values reach
// the database exactly as given, whatever characters they hold.
class DbParameterBatch {
public:
    DbParameterBatch(DbConnection &connection, const QString &text, int parameterCount);
    ~DbParameterBatch();
    DbParameterBatch(const DbParameterBatch &) = delete;
    DbParameterBatch &operator=(const DbParameterBatch &) = delete;

    int parameterCount() const { return parameterCount_; }

    // Runs the statement once for each row (parameterCount texts each), in
    // order. Raises the driver's error when any row fails; which rows of the
    // array took effect then depends on the driver, so a caller that needs
    // to know runs the rows again one at a time inside a transaction it
    // rolled back.
    void execute(const std::vector<QStringList> &rows);

private:
    std::shared_ptr<ConnectionCore> core_;
    struct Statement;
    std::unique_ptr<Statement> statement_;
    int parameterCount_;
};

} // namespace vantrel
