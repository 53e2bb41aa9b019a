// Firmware transfer through the virtual hand's boot loader on a pty:
//   firmware_record_ms_median: one 256-byte record written and acknowledged, through updateFirmware's
//     own wait (the time between the progress reports of two records);
//   firmware_wait_cpu_per_s: CPU seconds per second while the synchronisation waits for a silent hand;
//   firmware_wait_cpu_per_s_polling: the same wait done by processing events with a 10 ms maximum in
//     a loop, which returns at once whenever nothing is pending.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench_stats.h"
#include "serial_port.h"
#include "update.h"
#include "virtual_boot_loader.h"
#include "virtual_hand.h"

namespace {

constexpr int kRecords = 300;
constexpr int kRecordBytes = 256;
constexpr int kPollingWaits = 3;
constexpr int kSilenceMs = 1000;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool pollingWait(const std::shared_ptr<SerialPort>& port, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (port->bytesAvailable() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return port->bytesAvailable() > 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    VirtualHand hand;
    VirtualBootLoader loader;
    if (!dir.isValid() || !hand.openPty())
        return 1;
    hand.setBootLoader(&loader);
    const QByteArray slave = hand.slavePath().toUtf8();
    const auto port = SerialPort::get("qtserial", slave.constData());
    if (!port || !port->open(slave.constData(), 115200))
        return 1;

    QByteArray image;
    for (int r = 0; r < kRecords; ++r) {
        image.append(char(0)).append(char(kRecordBytes - 2));
        for (int i = 0; i < kRecordBytes - 2; ++i)
            image.append(char((r + i) & 0xFF));
    }
    const QString path = dir.filePath(QStringLiteral("bench.upd"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("HW:1B,01\n" + image.toHex());
    file.close();

    // Progress goes out right before each record: the gap between two is one record's round trip.
    std::vector<qint64> stamps;
    QElapsedTimer clock;
    clock.start();
    const QString result = updateFirmware(
        port, path, [](const QString&) {}, [&](int) { stamps.push_back(clock.nsecsElapsed()); });
    if (!result.isEmpty() || loader.acceptedImage() != image || stamps.size() < 3) {
        std::fprintf(stderr, "transfer failed: %s\n", qPrintable(result));
        return 1;
    }
    // stamps: 0 before the synchronisation, one per record, 100 at the end.
    std::vector<double> recordMs;
    for (size_t i = 2; i < stamps.size(); ++i)
        recordMs.push_back(double(stamps[i] - stamps[i - 1]) / 1e6);
    const double medianMs = median(recordMs);

    loader.reset();
    loader.ignoredWakeUps = 1 << 30;
    double cpu = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const QString silent = updateFirmware(port, path, [](const QString&) {}, [](int) {});
    const double waiting = (processCpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
    if (silent.isEmpty())
        return 1;

    port->close();
    if (!port->open(slave.constData(), 115200))
        return 1;
    cpu = processCpuSeconds();
    wall.restart();
    for (int i = 0; i < kPollingWaits; ++i)
        pollingWait(port, kSilenceMs);
    const double polling = (processCpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
    port->close();
    hand.setBootLoader(nullptr);

    std::printf("firmware_record_ms_median: %.3f ms\n", medianMs);
    std::printf("firmware_wait_cpu_per_s: %.4f s/s\n", waiting);
    std::printf("firmware_wait_cpu_per_s_polling: %.4f s/s\n", polling);
    return 0;
}
