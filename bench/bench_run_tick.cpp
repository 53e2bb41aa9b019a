// One Run tab tick against the virtual hand on a pty: a queued position command, its read back, the
// all-motor read for the motor count and six motor currents. Prints run_tick_ms_median.

#include "mainwindow.h"
#include "mainwindow_test_access.h"
#include "varn_protocol.h"
#include "virtual_hand.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kWarmUpTicks = 5;
constexpr int kMeasuredTicks = 200;
constexpr uint8_t kCmdSetFingerPos = 0x4C;
constexpr uint8_t kCmdGetFingerCurrent = 0x06;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The panels' timing lines would swamp the figure.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));

    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "bench_run_tick: no temporary folder\n");
        return 1;
    }
    VirtualHand hand;
    if (!hand.openPty()) {
        std::fprintf(stderr, "bench_run_tick: no pseudo-terminal\n");
        return 1;
    }
    hand.model().fullTravelMs = 0;

    MainWindow window;
    auto* ports = window.findChild<QComboBox*>(QStringLiteral("comboBox_Ports"));
    ports->addItem(QStringLiteral("%1 (TTY virtual hand)").arg(hand.slavePath()), hand.slavePath());
    ports->setCurrentIndex(ports->count() - 1);
    auto* devices = window.findChild<QComboBox*>(QStringLiteral("comboBox_Devices"));
    const HandModel& m = hand.model();
    devices->setEnabled(true);
    devices->addItem(QStringLiteral("0x%1 (SerialCtrl V1.0.0, Protocol V%2.%3)")
                         .arg(m.nodeId, 2, 16, QLatin1Char('0'))
                         .arg(m.protocolMajor)
                         .arg(m.protocolMinor),
                     int(m.nodeId));
    if (!MainWindowTestAccess::protocol(window)) {
        std::fprintf(stderr, "bench_run_tick: the hand did not open\n");
        return 1;
    }

    auto* positionEdit = window.findChild<QLineEdit*>(QStringLiteral("lineEdit_RunPos1"));
    auto* setButton = window.findChild<QPushButton*>(QStringLiteral("pushButton_RunSetPos1"));
    std::vector<double> samples;
    samples.reserve(kMeasuredTicks);
    for (int k = 0; k < kWarmUpTicks + kMeasuredTicks; ++k) {
        positionEdit->setText(QString::number(k % 2 ? 20000 : 40000));
        setButton->click();
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(&window, "updateCurrent", Qt::DirectConnection);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (k >= kWarmUpTicks)
            samples.push_back(ms);
    }
    int moves = 0;
    int currentReads = 0;
    for (const VirtualHand::Request& request : hand.requestsTo(m.nodeId)) {
        moves += request.command == kCmdSetFingerPos;
        currentReads += request.command == kCmdGetFingerCurrent;
    }
    const int ticks = kWarmUpTicks + kMeasuredTicks;
    if (moves != ticks || currentReads != ticks * 6) {
        std::fprintf(stderr, "bench_run_tick: %d moves and %d current reads for %d ticks\n", moves, currentReads, ticks);
        return 1;
    }
    MainWindowTestAccess::protocol(window)->disconnect();

    std::sort(samples.begin(), samples.end());
    std::printf("run_tick_ms_median: %.3f ms\n", samples[samples.size() / 2]);
    return 0;
}
