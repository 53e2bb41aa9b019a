/*
 * Checks the millisecond clock and the delay used by the command library against Qt's monotonic
 * timer. The delay has two jobs at once: let time pass, and run the event loop so that timers,
 * queued calls and socket notifiers are served meanwhile. Each delay test sets up an event or
 * none, calls the delay, and judges it by the handlers that ran and the time spent.
 */
#include <QtTest>

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <thread>
#include <unistd.h>

#include "timer_qt.h"

class tst_TimerQt : public QObject
{
    Q_OBJECT

private slots:
    void clock_advancesByPause();
    void delay_deliversPendingEvent_data();
    void delay_deliversPendingEvent();
    void delay_letsTimePassWithoutEvents();
    void delay_endsWhenBytesArrive();
    void delay_nestedInsideSlot_returns();
};

void tst_TimerQt::clock_advancesByPause()
{
    QElapsedTimer elapsed;
    // Started before the first reading and read after the last, so its span encloses the measured
    // one and can serve as the upper limit.
    elapsed.start();
    const uint32_t before = GetMilliSecondsImpl();
    QTest::qSleep(50);
    const uint32_t after = GetMilliSecondsImpl();
    const qint64 spentMs = elapsed.elapsed();
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x22 is still
    // 50.
    QVERIFY2(after - before >= 50, qPrintable(QString::number(after - before)));
    // Milliseconds, not another unit: never more than the monotonic clock saw, give or take rounding.
    QVERIFY2(after - before <= spentMs + 2, qPrintable(QStringLiteral("%1 vs %2").arg(after - before).arg(spentMs)));
}

void tst_TimerQt::delay_deliversPendingEvent_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<uint>("ms");
    QTest::newRow("zero-interval timer, 1 ms") << "zero timer" << 1u;
    QTest::newRow("overdue timer, 1 ms") << "overdue timer" << 1u;
    QTest::newRow("queued call, 1 ms") << "queued call" << 1u;
    // Even a delay of zero must make one pass over the waiting events.
    QTest::newRow("queued call, 0 ms") << "queued call" << 0u;
}

void tst_TimerQt::delay_deliversPendingEvent()
{
    QFETCH(QString, source);
    QFETCH(uint, ms);

    bool delivered = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&delivered] { delivered = true; });
    if (source == "zero timer") {
        timer.start(0);
    } else if (source == "overdue timer") {
        timer.start(5);
        // qSleep runs no event loop, so the 5 ms timer is long overdue here but its slot has not
        // run; only the delay can deliver it.
        QTest::qSleep(20);
    } else {
        QMetaObject::invokeMethod(this, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    }
    DelayMilliSecondsImpl(ms);
    QVERIFY(delivered);
}

void tst_TimerQt::delay_letsTimePassWithoutEvents()
{
    QElapsedTimer elapsed;
    elapsed.start();
    DelayMilliSecondsImpl(20);
    // Compared in nanoseconds because elapsed() cuts to whole milliseconds; 1 ms of the 20 is
    // allowed for rounding.
    QVERIFY2(elapsed.nsecsElapsed() >= 19'000'000, qPrintable(QString::number(elapsed.nsecsElapsed())));

    // Waiting on the clock as the command library does takes about one call per millisecond; a delay
    // that returned at once would take thousands.
    int calls = 0;
    const uint32_t start = GetMilliSecondsImpl();
    while (GetMilliSecondsImpl() - start < 50) {
        DelayMilliSecondsImpl(1);
        ++calls;
    }
    QVERIFY2(calls <= 100, qPrintable(QString::number(calls)));
}

void tst_TimerQt::delay_endsWhenBytesArrive()
{
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    bool readable = false;
    QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, this, [&] {
        char byte = 0;
        // The byte has to be taken out, or the notifier would keep firing for the same data.
        QCOMPARE(::read(fds[0], &byte, 1), ssize_t(1));
        readable = true;
    });
    ssize_t written = 0;
    // The 20 ms pause lets the delay begin waiting before the byte comes. The result is stored by
    // reference and read only after join, so it needs no lock.
    std::thread writer([fd = fds[1], &written] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const char byte = 0x55;
        written = ::write(fd, &byte, 1);
    });

    QElapsedTimer elapsed;
    elapsed.start();
    // One long slice: it must end with the byte, not with the slice.
    while (!readable && elapsed.elapsed() < 30'000)
        DelayMilliSecondsImpl(20'000);
    const qint64 spentMs = elapsed.elapsed();
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    QCOMPARE(written, ssize_t(1));
    QVERIFY(readable);
    // A delay that slept through the byte would return only after the full 20 s and fail here.
    QVERIFY2(spentMs < 20'000, qPrintable(QString::number(spentMs)));
}

void tst_TimerQt::delay_nestedInsideSlot_returns()
{
    // A slot run inside the delay may itself wait (a device call from a timer).
    int depth = 0;
    bool innerDone = false;
    QTimer::singleShot(0, this, [&] {
        ++depth;
        DelayMilliSecondsImpl(5);
        innerDone = true;
    });
    QElapsedTimer elapsed;
    elapsed.start();
    // The time limit is checked only between calls, so it catches a slot that never finishes, not
    // a delay that never returns.
    while (!innerDone && elapsed.elapsed() < 10'000)
        DelayMilliSecondsImpl(1);
    QVERIFY(innerDone);
    // The slot ran once and was not entered again by the event loop of its own inner delay.
    QCOMPARE(depth, 1);
}

QTEST_GUILESS_MAIN(tst_TimerQt)
#include "tst_TimerQt.moc"
