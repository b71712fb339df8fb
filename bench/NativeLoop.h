#pragma once

// The yardstick of the SQLite and MySql runs beside the ODBC one: each
// engine's own client loop, a plain C program (sqlite_client_loop.c,
// mariadb_client_loop.c) built beside the benchmarks and run as a process
// of its own, as the ODBC loop is. It reads every value of every row as
// text and adds up the lengths, or, given an output file, also writes the
// values there as the output file is written. The connection (and the
// file) are opened before its clock starts; the time runs from sending the
// statement to the last row.

#include "ClientLoop.h"
#include "ConnectionStrings.h"

#include <QString>

namespace vantrel::bench {

// Whether the profile's engine has a loop of its own (SQLite and MySql).
bool hasNativeLoop(const ProfileFields &fields);

// rows is 0 when the loop failed (it says why on standard error).
LoopResult nativeLoopInOwnProcess(const ProfileFields &fields, const QString &statement,
                                  const QString &outputFile = {});

} // namespace vantrel::bench
