// The sequence player against the virtual hand on a pty, through the serial command protocol.
// player_tick_ms_median: one watch tick (motor count, six currents, arrival read) while the play waits
// for the hand. player_step_gap_ms_median: from the hand's motors arriving to the next step's first
// setFingerPos reaching the hand, over a play of zero-delay steps.

#include "bench_stats.h"
#include "hand_commands.h"
#include "sequence_player.h"
#include "serial_protocol_v3.h"
#include "virtual_hand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr uint8_t kNode = 2;
constexpr int kWarmUpTicks = 5;
constexpr int kMeasuredTicks = 200;
constexpr int kSteps = 80;
constexpr int kPlayTimeoutMs = 60000;

SequenceDataItem pose(int value)
{
    SequenceDataItem step;
    step.position = {value, value, value, value, value, value};
    step.speed = {255, 255, 255, 255, 255, 255};
    step.delay = 0;
    return step;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));

    VirtualHand hand;
    if (!hand.openPty()) {
        std::fprintf(stderr, "bench_sequence_player: no pseudo-terminal\n");
        return 1;
    }
    hand.model().nodeId = kNode;
    auto protocol = std::make_shared<SerialProtocolV3>();
    if (!protocol->connect(hand.slavePath().toUtf8().constData(), 115200)) {
        std::fprintf(stderr, "bench_sequence_player: cannot open %s\n", qPrintable(hand.slavePath()));
        return 1;
    }
    SequencePlayer player;
    player.setVarnProtocol(protocol, kNode);

    // Ticks: the hand holds still, so every tick reads the currents and finds the fingers on their way.
    hand.model().isMotionFrozen = true;
    hand.model().motors[0].posPresent = 0;
    SequenceData waiting;
    waiting.sequences = {pose(40000), pose(20000)};
    if (!player.play(waiting, 0, -1, false)) {
        std::fprintf(stderr, "bench_sequence_player: play refused\n");
        return 1;
    }
    // The timer would tick in between: the ticks are run one by one instead.
    player.stop();
    hand.clearReceived();
    std::vector<double> ticks;
    for (int k = 0; k < kWarmUpTicks + kMeasuredTicks; ++k) {
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(&player, "updatePlay", Qt::DirectConnection);
        if (k >= kWarmUpTicks)
            ticks.push_back(clock.nsecsElapsed() / 1e6);
    }
    const int requests = hand.requestsTo(kNode).size();
    if (requests != (kWarmUpTicks + kMeasuredTicks) * 8) {
        std::fprintf(stderr, "bench_sequence_player: %d requests for %d ticks\n", requests, kWarmUpTicks + kMeasuredTicks);
        return 1;
    }

    // Step gaps: real motion (a 10000-tick move takes about 15 ms), arrival as the player counts it.
    hand.model().isMotionFrozen = false;
    hand.model().fullTravelMs = 100;
    hand.model().arrivalToleranceTicks = 256;
    hand.model().settle();
    hand.clearReceived();
    SequenceData steps;
    for (int k = 0; k < kSteps; ++k)
        steps.sequences.append(pose(k % 2 ? 30000 : 20000));
    std::vector<double> gaps;
    int arrivalsSeen = hand.model().arrivalCount;
    QObject::connect(&hand, &VirtualHand::requestReceived, &app, [&](uint8_t, uint8_t command) {
        if (command != HandCommand::kSetFingerPos || hand.model().arrivalCount == arrivalsSeen)
            return;
        arrivalsSeen = hand.model().arrivalCount;
        gaps.push_back(double(hand.clockMs() - hand.model().lastArrivalMs));
    });
    QEventLoop loop;
    bool isDone = false;
    QObject::connect(&player, &SequencePlayer::sig_updatePlaying, &loop,
                     [&](bool isPlaying, int index, qint64, const QString& errMsg) {
                         if (isPlaying || (errMsg.isEmpty() && index != kSteps - 1))
                             return;
                         isDone = errMsg.isEmpty();
                         loop.quit();
                     });
    QTimer::singleShot(kPlayTimeoutMs, &loop, &QEventLoop::quit);
    if (!player.play(steps, 0, -1, false)) {
        std::fprintf(stderr, "bench_sequence_player: play refused\n");
        return 1;
    }
    loop.exec();
    if (!isDone || gaps.size() < size_t(kSteps / 2)) {
        std::fprintf(stderr, "bench_sequence_player: play did not end cleanly (%zu gaps)\n", gaps.size());
        return 1;
    }
    protocol->disconnect();

    std::printf("player_tick_ms_median: %.3f ms\n", median(ticks));
    std::printf("player_step_gap_ms_median: %.1f ms\n", median(gaps));
    return 0;
}
