#include "ScriptFile.h"
#include "ShowFailure.h"

#include "AppError.h"
#include "Dialogs.h"
#include "FileError.h"
#include "TextFileEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace vantrel {

namespace {

QString trimSpaces(const QString &text)
{
    qsizetype first = 0, end = text.size();
    while (first < end && text.at(first) == QLatin1Char(' '))
        ++first;
    // Stopping at first keeps a text made of spaces alone from being trimmed past its start; it
    // comes out empty.
    while (end > first && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(first, end - first);
}

} // namespace

QString scriptFileText(const QString &queryText)
{
    QString text = trimSpaces(queryText);
    // CR LF is reduced to LF first, so that the pair is not counted as two breaks. With LF as the
    // only break left, the last replacement cannot double an existing CR.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text + QStringLiteral("\r\n");
}

void saveScriptFile(const QString &path, const QString &queryText)
{
    if (path.isEmpty())
        throw fileError(AppError::FileAccessError);
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        throw fileError(AppError::PathNotFound, path, QStringLiteral("No such file or directory"));
    if (info.isDir())
        throw fileError(AppError::FileAccessError, path, QStringLiteral("Is a directory"));
    QSaveFile file(path);
    // Never fall back to writing over the old file in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw fileError(AppError::FileAccessError, path, file.errorString());
    const QByteArray bytes = encodeTextFile(scriptFileText(queryText));
    if (!writeFully(file, bytes)) {
        // The reason is taken before the cancel, so that it describes the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fileError(AppError::FileAccessError, path, reason);
    }
    // The target is replaced here, so a failure at this point still has to be reported although
    // every byte was written.
    if (!file.commit())
        throw fileError(AppError::FileAccessError, path, file.errorString());
}

QString readScriptFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw fileError(AppError::FileNotFound, path);
    QFile file(path);
    if (info.isDir())
        throw fileError(AppError::FileAccessError, path, QStringLiteral("Is a directory"));
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(AppError::FileAccessError, file);
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own; without this check a broken read would pass for a
    // short or empty script.
    if (file.error() != QFileDevice::NoError)
        throw fileError(AppError::FileAccessError, file);
    QString text = decodeTextFile(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

Task<> SaveQueryFile(Dialogs &dialogs, QString path, QString queryText)
{
    std::optional<AppError> failed;
    try {
        saveScriptFile(path, queryText);
    } catch (const AppError &error) {
        failed = error;
    }
    if (failed)
        co_await showFailure(dialogs, *failed);
}

}  // namespace vantrel
