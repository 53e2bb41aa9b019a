// One read of the firmware version registers (1001 and 1002) from the libmodbus-backed virtual
// hand on a pty: through our register protocol, through libmodbus's own client, and through one
// mbpoll invocation. Prints the medians as "name: value ms".

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <modbus.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench_stats.h"
#include "modbus-rtu_protocol_v2.h"
#include "virtual_hand_modbus.h"

namespace {

constexpr uint8_t kNode = 1;
constexpr int kBaud = 115200;
// Counts of recorded samples; the loops add 10 unrecorded warm-up reads for the two clients and 2
// unrecorded runs for mbpoll.
constexpr int kProtocolReads = 400;
constexpr int kLibmodbusReads = 400;
constexpr int kMbpollRuns = 25;
const char* const kMbpoll = "/usr/bin/mbpoll";

double elapsedMs(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Our client: getFirmwareVersion through the Modbus-RTU register protocol.
std::vector<double> protocolReads(const QByteArray& device)
{
    std::vector<double> samples;
    ModBusRTUProtocolV2 protocol;
    // A failed connection gives an empty list, which main hands to median like any other.
    if (!protocol.connect(device.constData(), kBaud))
        return samples;
    uint8_t major = 0, minor = 0;
    uint16_t revision = 0;
    for (int i = 0; i < kProtocolReads + 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        const uint8_t status = protocol.getFirmwareVersion(kNode, &major, &minor, &revision);
        const double ms = elapsedMs(timer);
        // An error ends the loop but keeps the samples taken so far, so the median may then rest
        // on fewer reads.
        if (status != 0) {
            std::fprintf(stderr, "getFirmwareVersion failed: 0x%02x\n", status);
            break;
        }
        if (i >= 10)
            samples.push_back(ms);
    }
    protocol.disconnect();
    return samples;
}

// libmodbus's own blocking client on the same line.
std::vector<double> libmodbusReads(const QByteArray& device)
{
    std::vector<double> samples;
    // This only allocates the context for a line with no parity, 8 data bits and 1 stop bit; the
    // device is opened by modbus_connect below.
    modbus_t* ctx = modbus_new_rtu(device.constData(), kBaud, 'N', 8, 1);
    if (ctx == nullptr)
        return samples;
    modbus_set_slave(ctx, kNode);
    // The two numbers are seconds and microseconds, so a missing answer fails the read after 100
    // ms.
    modbus_set_response_timeout(ctx, 0, 100000);
    if (modbus_connect(ctx) == 0) {
        uint16_t registers[2] = {};
        for (int i = 0; i < kLibmodbusReads + 10; ++i) {
            QElapsedTimer timer;
            timer.start();
            const int count = modbus_read_registers(ctx, 1001, 2, registers);
            const double ms = elapsedMs(timer);
            // The call returns the number of registers read, or -1 on error; anything but the two
            // requested ends the run.
            if (count != 2) {
                std::fprintf(stderr, "modbus_read_registers failed: %s\n", modbus_strerror(errno));
                break;
            }
            if (i >= 10)
                samples.push_back(ms);
        }
        modbus_close(ctx);
    }
    // Freed on both paths, while modbus_close above runs only when the connection was made.
    modbus_free(ctx);
    return samples;
}

// One mbpoll process per read, as a technician would run it.
std::vector<double> mbpollReads(const QByteArray& device)
{
    std::vector<double> samples;
    if (!QFileInfo(QString::fromLatin1(kMbpoll)).isExecutable()) {
        std::fprintf(stderr, "%s not installed\n", kMbpoll);
        return samples;
    }
    // -0 makes register numbers zero-based, so 1001 is the same register that the libmodbus client
    // reads. -1 polls once, so that the process ends by itself instead of repeating until it is
    // stopped.
    const QStringList arguments{"-m", "rtu", "-a", QString::number(kNode), "-b", QString::number(kBaud), "-d", "8",
                                "-s", "1", "-P", "none", "-t", "4", "-0", "-r", "1001", "-c", "2", "-1", "-q",
                                QString::fromLocal8Bit(device)};
    for (int i = 0; i < kMbpollRuns + 2; ++i) {
        QProcess process;
        QElapsedTimer timer;
        // Started before the process is: the figure covers launching mbpoll, opening the port, the
        // exchange and the exit, not the exchange alone.
        timer.start();
        process.start(QString::fromLatin1(kMbpoll), arguments);
        const bool isDone = process.waitForFinished(5000);
        const double ms = elapsedMs(timer);
        const QByteArray output = process.readAllStandardOutput();
        // A clean exit is not enough; the output must also show a value line for register 1001. A
        // run that has not finished within 5 seconds counts as failed too.
        if (!isDone || process.exitCode() != 0 || !output.contains("[1001]")) {
            std::fprintf(stderr, "mbpoll failed: %s\n", process.readAllStandardError().constData());
            break;
        }
        if (i >= 2)
            samples.push_back(ms);
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Set before the first read, since writing log lines would add to the times.
    QLoggingCategory::setFilterRules(QStringLiteral("varn.*.debug=false\nqt.modbus*=false"));

    VirtualHandModbus hand(2);
    if (!hand.open()) {
        std::fprintf(stderr, "cannot open a pty for the virtual hand\n");
        return 1;
    }
    // The hand has to carry the address that the three clients will ask for before the first of
    // them connects.
    hand.withModel([](HandModel& model) { model.nodeId = kNode; });
    const QByteArray device = hand.slavePath().toLocal8Bit();

    // The clients take turns on the same device: each has let go of the line before the next one
    // opens it, so two never compete for the answers.
    const double ours = median(protocolReads(device));
    const double libmodbus = median(libmodbusReads(device));
    const double mbpoll = median(mbpollReads(device));
    hand.close();

    if (ours >= 0)
        std::printf("modbus_read_ms_median: %.3f ms\n", ours);
    if (libmodbus >= 0)
        std::printf("modbus_read_ms_median_libmodbus: %.3f ms\n", libmodbus);
    if (mbpoll >= 0)
        std::printf("modbus_read_ms_median_mbpoll: %.3f ms\n", mbpoll);
    // A missing median leaves out its own line only, but the exit code is 0 just when all three
    // were obtained.
    return ours >= 0 && libmodbus >= 0 && mbpoll >= 0 ? 0 : 1;
}
