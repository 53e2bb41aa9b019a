// CPU time spent per second of waiting for a reply that never comes: HAND_GetResponse in a loop of
// 100 ms time-outs, first with the tool's delay hook, then with a delay that only polls the event
// loop (processEvents with a maximum time, which returns at once when nothing is pending).

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

#include "VarnSerialAPI.h"
#include "timer_qt.h"

namespace {

constexpr uint16_t kReplyTimeoutMs = 100;

int discardFrame(uint8_t, uint8_t*, uint8_t, void*)
{
    return 0;
}

void drainNothing(void*) {}

void pollingDelay(uint32_t ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(ms));
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU seconds per wall second over time-outs lasting at least wallMs in all.
double cpuPerSecondOfWaiting(HandContext* context, HAND_DelayFunction delay, qint64 wallMs)
{
    HAND_SetTimerFunction(&GetMilliSecondsImpl, delay);
    QElapsedTimer wall;
    const double cpuStart = processCpuSeconds();
    wall.start();
    while (wall.elapsed() < wallMs) {
        HAND_SendCmd(context, 5, HAND_CMD_GET_FIRMWARE_VERSION, nullptr, 0);
        uint8_t reply[4];
        uint8_t length = sizeof reply;
        if (HAND_GetResponse(context, 5, HAND_CMD_GET_FIRMWARE_VERSION, kReplyTimeoutMs, reply, &length, nullptr) !=
            HAND_STATUS_TIMEOUT)
            return -1;
    }
    const double cpu = processCpuSeconds() - cpuStart;
    return cpu / (double(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    HandContext* context = HAND_CreateContext(nullptr, HAND_FRAMING_SYNC, 1, &discardFrame, &drainNothing);
    if (context == nullptr)
        return 1;
    const double waiting = cpuPerSecondOfWaiting(context, &DelayMilliSecondsImpl, 4000);
    const double polling = cpuPerSecondOfWaiting(context, &pollingDelay, 2000);
    HAND_FreeContext(context);
    std::printf("serial_wait_cpu_per_s: %.4f s/s\n", waiting);
    std::printf("serial_wait_cpu_per_s_polling: %.4f s/s\n", polling);
    return waiting < 0 || polling < 0 ? 1 : 0;
}
