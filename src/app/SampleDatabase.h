#pragma once

#include <QString>

namespace vantrel {

// The SQLite database a first run can query without any server: customers,
// products, orders and order lines, a few thousand rows, always the same.
QString sampleDatabasePath(); // in the per-user data folder

// Creates the sample at path unless it exists; returns false with a reason
// when it cannot be written.
bool ensureSampleDatabase(const QString &path, QString *error = nullptr);

} // namespace vantrel
