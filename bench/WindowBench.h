#pragma once

// What the benchmarks that drive the main window share: a dialog service
// that notes messages (and when they came) and answers the file chooser,
// the watch on the event loop's waits, and the process's memory figures.

#include "Dialogs.h"
#include "FormFile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>

namespace vantrel::bench {

// Messages are noted with the time they appear, never shown. The file
// chooser is answered with chooserPath, or cancelled when there is none.
class BenchDialogs : public Dialogs {
public:
    Task<> message(const QString &text) override
    {
        tell(text);
        co_return;
    }
    void tell(const QString &text) override
    {
        messages << text;
        if (clock && clock->isValid())
            lastMessageSeconds = clock->nsecsElapsed() / 1e9;
    }
    Task<bool> question(const QString &) override { co_return false; }
    Task<int> showModal(QDialog &dialog) override
    {
        auto *chooser = qobject_cast<FormFile *>(&dialog);
        if (!chooser || chooserPath.isEmpty())
            co_return 0;
        chooser->Text2->setText(chooserPath);
        chooser->Command1->click();
        co_return 1;
    }
    QStringList messages;
    QString chooserPath;
    const QElapsedTimer *clock = nullptr;
    double lastMessageSeconds = 0;
};

inline BenchDialogs &benchDialogs()
{
    static BenchDialogs dialogs;
    return dialogs;
}

// Calls a check at passes of the event loop, every 2 ms while the loop is
// free, and keeps the longest wait between two of them. A zero-interval
// timer would mark every pass, but it keeps the loop spinning: the window's
// thread would never sleep, and on a small machine it takes a core from the
// reader and the database server that the user's program would not.
class PassWatch {
public:
    explicit PassWatch(std::function<void()> onPass) : onPass_(std::move(onPass))
    {
        timer_.setInterval(2);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { pass(); });
        clock_.start();
        timer_.start();
    }
    ~PassWatch() { timer_.stop(); }
    double maxGapMs()
    {
        pass();
        return maxGap_ / 1e6;
    }

private:
    void pass()
    {
        const qint64 now = clock_.nsecsElapsed();
        if (now - last_ > maxGap_)
            maxGapEnd_ = now;
        maxGap_ = std::max(maxGap_, now - last_);
        last_ = now;
        onPass_();
    }
    std::function<void()> onPass_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 maxGap_ = 0;

public:
    qint64 maxGapEnd_ = 0; // when the longest wait ended
};

// A figure of /proc/self/status ("VmRSS:", "VmHWM:") in MB.
inline double processStatusMb(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

} // namespace vantrel::bench
