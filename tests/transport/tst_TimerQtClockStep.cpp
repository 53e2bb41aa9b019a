#include <QtTest>

#include <QElapsedTimer>

#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <sys/time.h>

#include "timer_qt.h"

namespace {

// Milliseconds taken off the system's wall clock, as a backward step of the time would.
std::atomic<long long> wallClockStepBackMs{0};

using ClockGetTime = int (*)(clockid_t, timespec*);
using GetTimeOfDay = int (*)(timeval*, void*);

template <typename Function>
Function realFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Stand in for the C library's wall-clock readers in this process (calls from Qt Core resolve
// here): the wall clock can be stepped, every other clock passes through.
extern "C" int clock_gettime(clockid_t clock, timespec* time) noexcept
{
    static const auto real = realFunction<ClockGetTime>("clock_gettime");
    if (real == nullptr)
        return -1;
    const int result = real(clock, time);
    const long long stepMs = wallClockStepBackMs.load();
    if (result == 0 && stepMs != 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        const long long nanoseconds = static_cast<long long>(time->tv_sec) * 1000000000LL + time->tv_nsec
                                      - stepMs * 1000000LL;
        time->tv_sec = static_cast<time_t>(nanoseconds / 1000000000LL);
        time->tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    }
    return result;
}

extern "C" int gettimeofday(timeval* time, void* zone) noexcept
{
    static const auto real = realFunction<GetTimeOfDay>("gettimeofday");
    if (real == nullptr)
        return -1;
    const int result = real(time, zone);
    const long long stepMs = wallClockStepBackMs.load();
    if (result == 0 && stepMs != 0) {
        const long long microseconds = static_cast<long long>(time->tv_sec) * 1000000LL + time->tv_usec
                                       - stepMs * 1000LL;
        time->tv_sec = static_cast<time_t>(microseconds / 1000000LL);
        time->tv_usec = static_cast<suseconds_t>(microseconds % 1000000LL);
    }
    return result;
}

// The millisecond clock of the command library against a system time that steps.
class tst_TimerQtClockStep : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void clock_ignoresStepsOfTheSystemTime_data();
    void clock_ignoresStepsOfTheSystemTime();
};

void tst_TimerQtClockStep::cleanup()
{
    wallClockStepBackMs = 0;
}

void tst_TimerQtClockStep::clock_ignoresStepsOfTheSystemTime_data()
{
    QTest::addColumn<long long>("stepBackMs");
    QTest::newRow("one hour back") << 3600000LL;
    QTest::newRow("one hour forward") << -3600000LL;
}

void tst_TimerQtClockStep::clock_ignoresStepsOfTheSystemTime()
{
    QFETCH(long long, stepBackMs);
    // The wall clock really is stepped for this process: the interposed function is in use.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    wallClockStepBackMs = stepBackMs;
    const qint64 stepped = QDateTime::currentMSecsSinceEpoch();
    wallClockStepBackMs = 0;
    if (qAbs(before - stepped - stepBackMs) > 1000)
        QSKIP("the C library's clock cannot be stood in for in this build");

    QElapsedTimer elapsed;
    elapsed.start();
    const uint32_t start = GetMilliSecondsImpl();
    wallClockStepBackMs = stepBackMs;
    QTest::qSleep(50);
    const uint32_t end = GetMilliSecondsImpl();
    const qint64 spentMs = elapsed.elapsed();
    // A waiting command sees the 50 ms that passed, not the step.
    QVERIFY2(end - start >= 50 && end - start <= spentMs + 2,
             qPrintable(QStringLiteral("%1 ms where %2 ms passed").arg(end - start).arg(spentMs)));
}

QTEST_GUILESS_MAIN(tst_TimerQtClockStep)
#include "tst_TimerQtClockStep.moc"
