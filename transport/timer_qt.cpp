#include "timer_qt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

uint32_t GetMilliSecondsImpl()
{
    // A monotonic clock: a step of the system time (NTP, a user setting the clock) must neither
    // stretch nor cut a wait for a reply.
    static const QElapsedTimer start = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    return static_cast<uint32_t>(start.elapsed());
}

void DelayMilliSecondsImpl(uint32_t ms)
{
    // Deliver whatever is already pending first, timers included.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms == 0)
        return;
    // Then sleep in the event loop: the precise timer bounds the wait, any event ends it early.
    QTimer slice;
    slice.setSingleShot(true);
    slice.setTimerType(Qt::PreciseTimer);
    constexpr uint32_t kLongestSliceMs = 0x7FFFFFFF;
    slice.start(static_cast<int>(ms < kLongestSliceMs ? ms : kLongestSliceMs));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}
