// The Run tick's rate while the speed-control Write is clicked every 50 ms, against its rate without
// clicks, on a hand that answers 16 ms late. Prints run_tick_rate_ratio_during_clicks and both rates.

#include "bench_window.h"
#include "hand_commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kLateMs = 16;
constexpr int kClickEveryMs = 50;
constexpr int kMeasureMs = 4000;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));

    QTemporaryDir workDir;
    HandWindow hw;
    if (!openOnRunTab("bench_tick_during_clicks", workDir, hw, kLateMs))
        return 1;
    auto* write = hw.widget<QPushButton>(QStringLiteral("pushButton_RunWriteSpeedCtrlParams"));

    // Each Run tick starts with one all-motor read.
    int ticks = 0;
    QObject::connect(&hw.hand, &VirtualHand::requestReceived, &app, [&ticks](uint8_t, uint8_t command) {
        if (command == HandCommand::kGetFingerPosAll)
            ++ticks;
    });
    const auto ticksPerSecond = [&ticks] {
        ticks = 0;
        QElapsedTimer clock;
        clock.start();
        runEventsFor(kMeasureMs);
        return ticks * 1000.0 / clock.elapsed();
    };

    runEventsFor(500);
    const double quiet = ticksPerSecond();
    // Delivered by the event loop, as mouse clicks are: they land inside the ticks' waits.
    QTimer clicker;
    clicker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&clicker, &QTimer::timeout, write, &QPushButton::click);
    clicker.start(kClickEveryMs);
    const double clicking = ticksPerSecond();
    clicker.stop();

    std::printf("run_tick_rate_quiet: %.2f ticks/s\n", quiet);
    std::printf("run_tick_rate_during_clicks: %.2f ticks/s\n", clicking);
    std::printf("run_tick_rate_ratio_during_clicks: %.2f ratio\n", quiet > 0 ? clicking / quiet : 0.0);
    return 0;
}
