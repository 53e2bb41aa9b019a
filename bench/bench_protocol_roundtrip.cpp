// Round trip of one getFingerPosAll through VarnProtocol against the virtual hand, on a pty and on
// virtualcan, and the CPU the protocol burns while it waits for a hand that stays silent.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

#include "can_protocol_v3.h"
#include "serial_protocol_v3.h"
#include "transport_settings.h"
#include "virtual_can.h"
#include "virtual_hand.h"

namespace {

constexpr uint8_t kNode = 2;
constexpr int kSerialRounds = 200;
constexpr int kCanRounds = 200;
constexpr int kSilentWaits = 20;

// Returns -1 as soon as one call fails, and main prints that as it stands. rounds must be at least
// 1, because the middle sample is read without a check for an empty list; with 200 rounds it is
// the 101st in order.
double medianMs(VarnProtocol& protocol, int rounds)
{
    std::vector<double> samples;
    samples.reserve(rounds);
    uint16_t targets[6], currents[6];
    for (int i = 0; i < rounds; ++i) {
        // Passed by pointer, so it is set again for each call instead of carrying over what the
        // previous one left there.
        uint8_t count = 6;
        QElapsedTimer timer;
        timer.start();
        const uint8_t status = protocol.getFingerPosAll(kNode, targets, currents, &count);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (status != 0)
            return -1;
        samples.push_back(ms);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// User plus system time of the whole process. The virtual hand lives in this process too, so its
// share is included.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TransportSettings::setCanPlugin(QStringLiteral("virtualcan"));

    VirtualHand serialHand;
    if (!serialHand.openPty())
        return 1;
    serialHand.model().nodeId = kNode;
    SerialProtocolV3 serial;
    if (!serial.connect(serialHand.slavePath().toUtf8().constData(), 115200))
        return 1;
    const double serialMs = medianMs(serial, kSerialRounds);
    std::printf("serial_roundtrip_ms_median: %.3f ms\n", serialMs);

    // From here on the hand stays silent, so the serial round trips have to be measured before
    // this line.
    serialHand.setNoReply(VirtualHand::kAnyCommand);
    const double cpuStart = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    uint16_t current = 0;
    // The status is dropped because these calls are meant to go unanswered; only the time spent
    // waiting counts.
    for (int i = 0; i < kSilentWaits; ++i)
        serial.getFingerCurrent(kNode, 0, &current);
    // CPU seconds divided by wall seconds: 0.01 s of CPU over 2 s of waiting would give 0.005, and
    // a loop that spins without sleeping comes close to 1.
    const double cpuPerSecond = (cpuSeconds() - cpuStart) / (wall.nsecsElapsed() / 1e9);
    serial.disconnect();

    // The CAN part is optional: without the plugin, or when the hand or the client cannot join the
    // channel, its line is left out and the exit code is still 0.
    if (hasVirtualCan()) {
        VirtualHand canHand;
        const QString channel = processVirtualCanChannel();
        if (canHand.openCan("virtualcan", channel)) {
            canHand.model().nodeId = kNode;
            CanProtocolV3 can;
            if (can.connect(channel.toUtf8().constData(), 1000000)) {
                medianMs(can, 1);   // the first frame waits for the channel to come up
                std::printf("can_roundtrip_ms_median: %.3f ms\n", medianMs(can, kCanRounds));
            }
            can.disconnect();
        }
    }
    std::printf("protocol_wait_cpu_per_s: %.4f s/s\n", cpuPerSecond);
    return 0;
}
