#include "ScriptFile.h"
#include "ShowFailure.h"

#include "AppError.h"
#include "Dialogs.h"
#include "FormFile.h"
#include "TextFileEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vantrel {

namespace {

[[noreturn]] void fileError(long number)
{
    throw AppError(number, number == AppError::PathNotFound    ? QStringLiteral("Path not found")
                           : number == AppError::FileNotFound ? QStringLiteral("File not found")
                                                              : QStringLiteral("Path/File access error"));
}

QString trimSpaces(const QString &text)
{
    qsizetype first = 0, end = text.size();
    while (first < end && text.at(first) == QLatin1Char(' '))
        ++first;
    while (end > first && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(first, end - first);
}

} // namespace

QString scriptFileText(const QString &queryText)
{
    QString text = trimSpaces(queryText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text + QStringLiteral("\r\n");
}

void saveScriptFile(const QString &path, const QString &queryText)
{
    if (path.isEmpty())
        fileError(AppError::FileAccessError);
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        fileError(AppError::PathNotFound);
    if (info.isDir())
        fileError(AppError::FileAccessError);
    QSaveFile file(path);
    // Never fall back to writing over the old file in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        fileError(AppError::FileAccessError);
    const QByteArray bytes = encodeTextFile(scriptFileText(queryText));
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        fileError(AppError::FileAccessError);
    }
    if (!file.commit())
        fileError(AppError::FileAccessError);
}

QString readScriptFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        fileError(AppError::FileNotFound);
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        fileError(AppError::FileAccessError);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fileError(AppError::FileAccessError);
    QString text = decodeTextFile(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void SaveQueryFile(const QString &queryText)
{
    try {
        saveScriptFile(SelectedFilePath(), queryText);
    } catch (const AppError &error) {
        showFailure(error);
    }
}

}  // namespace vantrel
