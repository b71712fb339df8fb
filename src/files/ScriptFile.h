#pragma once

// Script files: the query box text saved to and opened from a file.

#include "Task.h"

#include <QString>

namespace vantrel {

class Dialogs;

// What a save writes for a query box text: the text with the spaces at its
// very start and very end removed (spaces only), its line breaks as CR LF,
// and CR LF after it.
QString scriptFileText(const QString &queryText);

// Writes scriptFileText(queryText) to path. The new content goes to a
// temporary file in the same folder that then replaces the old file in one
// step, so a save that fails anywhere leaves the old script as it was.
// Raises AppError: 76 "Path not found" when the folder does not exist, 75
// "Path/File access error" for anything else that stops the write, naming
// the file and the system's reason (see FileError.h).
void saveScriptFile(const QString &path, const QString &queryText);

// The whole text of a script file, for the query box: its CR LF and lone CR
// line ends become plain line breaks. Raises AppError 53 "File not found"
// or 75 "Path/File access error".
QString readScriptFile(const QString &path);

// Saves the query box text to the current script file. A successful save
// shows nothing; a failed one shows the failure's number and description
// through the dialog service and leaves the old file as it was.
Task<> SaveQueryFile(Dialogs &dialogs, QString path, QString queryText);

}  // namespace vantrel
