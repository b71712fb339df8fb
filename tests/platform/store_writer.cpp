// store_writer <store file> <key prefix> <count>
// Opens the store, creates "<store file>.ready-<prefix>", waits until
// "<store file>.go" exists, then saves <count> keys into the section "Race",
// each in its own write. Exit code 0 when every write succeeded.
#include "SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();

    try {
        vantrel::SettingsStore store(path);
        if (const auto warning = store.takeStartupWarning()) {
            std::fprintf(stderr, "%s\n", qPrintable(*warning));
            return 1;
        }
        QFile ready(path + QStringLiteral(".ready-") + prefix);
        if (!ready.open(QIODevice::WriteOnly))
            return 2;
        ready.close();
        while (!QFileInfo::exists(path + QStringLiteral(".go")))
            QThread::usleep(200);
        for (int i = 0; i < count; ++i)
            store.SaveSetting(vantrel::kAppName, QStringLiteral("Race"), prefix + QString::number(i),
                              QStringLiteral("%1 value %2\r\n").arg(prefix).arg(i));
    } catch (const vantrel::SettingsError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
