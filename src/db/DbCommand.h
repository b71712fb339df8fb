#pragma once

#include <QString>

namespace vantrel {

class DbConnection;

// A statement on an open connection, handed to DbRecordset::Open as source.
class DbCommand {
public:
    DbConnection *ActiveConnection = nullptr;
    QString CommandText;
};

} // namespace vantrel
