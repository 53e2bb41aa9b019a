// One Run tab tick against the virtual hand on a pty: a queued position command, its read back, the
// all-motor read for the motor count and six motor currents. Prints run_tick_ms_median.

#include "hand_commands.h"
#include "bench_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kWarmUpTicks = 5;
constexpr int kMeasuredTicks = 200;
}

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, since Qt picks its platform plugin there; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The panels' timing lines would swamp the figure.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));

    // Declared before the window so that it is destroyed after it.
    QTemporaryDir workDir;
    HandWindow hw;
    if (!openSelectedHand("bench_run_tick", workDir, hw))
        return 1;

    auto* positionEdit = hw.widget<QLineEdit>(QStringLiteral("lineEdit_RunPos1"));
    auto* setButton = hw.widget<QPushButton>(QStringLiteral("pushButton_RunSetPos1"));
    std::vector<double> samples;
    samples.reserve(kMeasuredTicks);
    for (int k = 0; k < kWarmUpTicks + kMeasuredTicks; ++k) {
        // Alternates 40000 (even k) and 20000 (odd k), so each target differs from the one before.
        positionEdit->setText(QString::number(k % 2 ? 20000 : 40000));
        // Clicked before the clock starts, which keeps the click handler's own time out of the
        // sample.
        setButton->click();
        QElapsedTimer clock;
        clock.start();
        // A direct call returns only when the slot has finished, so the elapsed time spans the
        // whole tick.
        QMetaObject::invokeMethod(hw.window.get(), "updateCurrent", Qt::DirectConnection);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (k >= kWarmUpTicks)
            samples.push_back(ms);
    }
    int moves = 0;
    int currentReads = 0;
    for (const VirtualHand::Request& request : hw.hand.requestsTo(hw.hand.model().nodeId)) {
        moves += request.command == HandCommand::kSetFingerPos;
        currentReads += request.command == HandCommand::kGetFingerCurrent;
    }
    const int ticks = kWarmUpTicks + kMeasuredTicks;
    // Warm-up ticks count too: 205 ticks must give 205 moves and 1230 current reads, otherwise no
    // figure is printed.
    if (moves != ticks || currentReads != ticks * 6) {
        std::fprintf(stderr, "bench_run_tick: %d moves and %d current reads for %d ticks\n", moves, currentReads, ticks);
        return 1;
    }

    std::sort(samples.begin(), samples.end());
    // With 200 samples this is index 100, the upper of the two middle values.
    std::printf("run_tick_ms_median: %.3f ms\n", samples[samples.size() / 2]);
    return 0;
}
