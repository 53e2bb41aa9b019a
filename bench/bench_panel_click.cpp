// The Run tab's speed-control Read clicked at random moments while the Run tick polls a hand that
// answers 16 ms late (a usual USB-serial latency timer). Prints panel_click_wait_ms_p95 (click to its
// request on the line), panel_click_after_tick_ms_p95 (from the moment the link was free again, the
// click or the answer before the request, whichever is later, to the request) and
// panel_click_refused (clicks that never reached the hand or showed 0x20) of panel_click_count.

#include "bench_stats.h"
#include "bench_window.h"
#include "hand_commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLateMs = 16;
constexpr int kClicks = 40;
// Spread over two tick periods, so that clicks land anywhere in a tick and between ticks.
constexpr int kMaxGapMs = 400;
constexpr int kGiveUpMs = 2000;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));

    QTemporaryDir workDir;
    HandWindow hw;
    if (!openOnRunTab("bench_panel_click", workDir, hw, kLateMs))
        return 1;
    auto* read = hw.widget<QPushButton>(QStringLiteral("pushButton_RunReadSpeedCtrlParams"));

    QElapsedTimer clock;
    clock.start();
    double lastRequestMs = -1e9;
    double previousRequestMs = -1e9;
    double readRequestMs = -1;
    QObject::connect(&hw.hand, &VirtualHand::requestReceived, &app, [&](uint8_t, uint8_t command) {
        const double now = clock.nsecsElapsed() / 1e6;
        if (command == HandCommand::kGetFingerSpeedCtrlParams && readRequestMs < 0) {
            readRequestMs = now;
            previousRequestMs = lastRequestMs;
        }
        lastRequestMs = now;
    });

    QRandomGenerator random(20270102);
    std::vector<double> waits;
    std::vector<double> afterTick;
    int refused = 0;
    runEventsFor(500);
    for (int k = 0; k < kClicks; ++k) {
        readRequestMs = -1;
        // Delivered by the event loop, as a mouse click is: it may land inside a tick's wait.
        double clickMs = -1;
        QTimer::singleShot(random.bounded(kMaxGapMs), Qt::PreciseTimer, read, [&] {
            clickMs = clock.nsecsElapsed() / 1e6;
            read->click();
        });
        while (clickMs < 0)
            runEventsFor(1);
        const double giveUpMs = clickMs + kGiveUpMs;
        while (readRequestMs < 0 && clock.nsecsElapsed() / 1e6 < giveUpMs)
            runEventsFor(1);
        if (readRequestMs < 0 || hw.statusText().contains(QLatin1String("0x20"))) {
            ++refused;
            continue;
        }
        waits.push_back(readRequestMs - clickMs);
        // The request before it was answered kLateMs later; the link was free from then on.
        afterTick.push_back(readRequestMs - std::max(clickMs, previousRequestMs + kLateMs));
        // Let the read's own answer arrive before the next click.
        runEventsFor(2 * kLateMs);
    }

    std::printf("panel_click_wait_ms_p95: %.1f ms\n", percentile95(waits));
    std::printf("panel_click_after_tick_ms_p95: %.1f ms\n", std::max(0.0, percentile95(afterTick)));
    std::printf("panel_click_refused: %d clicks\n", refused);
    std::printf("panel_click_count: %d clicks\n", kClicks);
    return 0;
}
