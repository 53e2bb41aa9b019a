// The CAN register protocol against the virtual hand on a virtualcan channel of this process:
// the median time of one 3-register read, and the CPU time per second of waiting while reads go
// unanswered (ours, and Qt's own waitForFramesReceived for comparison).
// Prints "name: value unit" lines.

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "bench_stats.h"
#include "can_driver_qt.h"
#include "can_protocol_v1.h"
#include "transport_settings.h"
#include "virtual_can.h"
#include "virtual_hand_canreg.h"

namespace {

constexpr uint8_t kNode = 1;
constexpr uint8_t kSilentNode = 99;
constexpr uint32_t kBitRate = 1000000;
constexpr int kReads = 400;
constexpr int kWarmUpReads = 10;
constexpr qint64 kWaitSpanMs = 2000;

// The client of the protocol instance, for reads of an exact register count.
class BenchProtocol : public CanProtocolV1
{
public:
    ClientDriver& client() { return *_client; }
};

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds per second of wall time while wait runs again and again for kWaitSpanMs.
template <typename Wait>
double cpuPerSecond(Wait&& wait)
{
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    while (wall.elapsed() < kWaitSpanMs)
        wait();
    return (cpuSeconds() - cpuBefore) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus*=false\nvarn.transport.debug=false"));
    if (!hasVirtualCan()) {
        std::fprintf(stderr, "Qt's virtualcan plugin is not installed\n");
        return 1;
    }
    TransportSettings::setCanPlugin(QStringLiteral("virtualcan"));
    const QString channel = processVirtualCanChannel();

    VirtualHandCanReg hand;
    hand.model().nodeId = kNode;
    if (!hand.openCan(QStringLiteral("virtualcan"), channel)) {
        std::fprintf(stderr, "the virtual hand cannot join %s\n", qPrintable(channel));
        return 1;
    }
    BenchProtocol protocol;
    if (!protocol.connect(channel.toUtf8().constData(), kBitRate)) {
        std::fprintf(stderr, "cannot connect to %s\n", qPrintable(channel));
        return 1;
    }

    std::vector<double> samples;
    std::vector<uint16_t> values;
    for (int i = 0; i < kReads + kWarmUpReads; ++i) {
        QElapsedTimer timer;
        timer.start();
        const ClientDriver::Error error = protocol.client().readRegisters(kNode, 1135, 3, values);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (error != ClientDriver::NoError || values.size() != 3) {
            std::fprintf(stderr, "readRegisters failed: %d\n", static_cast<int>(error));
            return 1;
        }
        if (i >= kWarmUpReads)
            samples.push_back(ms);
    }
    std::printf("can_register_read_ms_median: %.3f ms\n", median(samples));

    const double ours = cpuPerSecond([&] { protocol.client().readRegisters(kSilentNode, 1135, 3, values); });
    std::printf("can_register_wait_cpu_per_s: %.4f s/s\n", ours);

    // Qt's own wait on a second device of the same channel, for comparison.
    std::unique_ptr<QCanBusDevice> device(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), channel));
    if (device && connectCanDevice(*device)) {
        const double qt = cpuPerSecond([&] { device->waitForFramesReceived(CanDriverQT::kReadWaitMs); });
        std::printf("can_qt_wait_for_frames_cpu_per_s: %.4f s/s\n", qt);
    }
    protocol.disconnect();
    return 0;
}
