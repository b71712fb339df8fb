#pragma once

// The failures of the program's files, built in one place: the number and
// the text's start the program has always shown ("Path/File access error",
// "Path not found", "File not found"), then the file and the system's
// reason, so the user knows which file failed and why:
// "Path/File access error: /data/out.txt: No space left on device".

#include "AppError.h"

#include <QByteArrayView>
#include <QString>

class QFileDevice;

namespace vantrel {

// The error for the file at path; path and reason are left out when empty.
AppError fileError(long number, const QString &path = {}, const QString &reason = {});

// The error of an operation on an open file that failed: its name and the
// reason the system gave.
AppError fileError(long number, const QFileDevice &file);

// Writes all of bytes; false when the file would not take them, with the
// system's reason then in file.errorString(). A write the system cuts short
// (the disk filled on the way) is carried on until the system says why.
bool writeFully(QFileDevice &file, QByteArrayView bytes);

} // namespace vantrel
