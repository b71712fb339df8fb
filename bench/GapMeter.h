#pragma once

// The longest wait between two passes of the event loop while it runs: a
// 2 ms timer marks the passes (see PassWatch for why not a zero-interval
// one). The longest wait is kept over every start() to stop() of the meter.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class GapMeter {
public:
    GapMeter()
    {
        timer_.setInterval(2);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { mark(); });
    }
    void start()
    {
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop()
    {
        mark();
        timer_.stop();
    }
    double maxGapMs() const { return maxGap_ / 1e6; }

private:
    void mark()
    {
        const qint64 now = clock_.nsecsElapsed();
        maxGap_ = std::max(maxGap_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 maxGap_ = 0;
};
