#include "EventLoop.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace vantrel;

class TestEventLoop : public QObject {
    Q_OBJECT

private slots:
    void yieldOnceDeliversPendingEvents()
    {
        bool delivered = false;
        QMetaObject::invokeMethod(this, [&] { delivered = true; }, Qt::QueuedConnection);
        yieldOnce();
        QVERIFY(delivered);
    }

    // A tight loop that yields on every step gets an event-loop pass about
    // every 10 ms: some passes, but nowhere near one per call.
    void yieldSlicedPassesAboutEveryTenMilliseconds()
    {
        int passes = 0;
        QTimer everyPass;
        everyPass.setInterval(0);
        connect(&everyPass, &QTimer::timeout, [&] { ++passes; });
        everyPass.start();

        constexpr qint64 loopMs = 200;
        QElapsedTimer clock;
        clock.start();
        qint64 calls = 0;
        while (clock.elapsed() < loopMs) {
            yieldSliced();
            ++calls;
        }
        QVERIFY2(passes >= 2, qPrintable(QString::number(passes)));
        QVERIFY2(passes <= loopMs / 10 + 3,
                 qPrintable(QStringLiteral("%1 passes in %2 calls").arg(passes).arg(calls)));
    }
};

VANTREL_TEST_MAIN(TestEventLoop)
#include "tst_eventloop.moc"
