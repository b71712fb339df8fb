#pragma once

#include <QString>

namespace vantrel {

// The program's own folders and files (settings, statement logs) hold query
// texts, and so may hold passwords: only their owner may read them.

// Creates the folder and its missing parents; the folder itself is made
// readable by its owner only (0700). Returns whether it exists.
bool makePrivateFolder(const QString &path);

// Creates the file empty with owner-only permissions (0600) when it does
// not exist yet, so nothing is ever readable by others, even for a moment.
void createPrivateFile(const QString &path);

} // namespace vantrel
