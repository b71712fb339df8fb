#include "EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace vantrel {

namespace {
constexpr qint64 kSliceMs = 10;
}

void yieldOnce()
{
    QCoreApplication::processEvents();
}

void yieldSliced()
{
    static QElapsedTimer sinceLastYield;
    if (sinceLastYield.isValid() && sinceLastYield.elapsed() < kSliceMs)
        return;
    QCoreApplication::processEvents();
    // Restarted after processing, so time spent in handlers does not eat the
    // next slice of the loop's own work.
    sinceLastYield.start();
}

}  // namespace vantrel
