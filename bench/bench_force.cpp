// The force views and the force tick. Prints forceview_dotmatrix_update_ms_median and
// forceview_3d_update_ms_median (one update with all six regions full, on an offscreen view of the
// form's size) and force_tick_ms_median (one whole force tick against the virtual hand on a pty,
// dot-matrix sensors).

#include "bench_stats.h"
#include "AbstractForceView.h"
#include "ForceViewFactory.h"
#include "hand_commands.h"
#include "bench_window.h"
#include "tactile_hand.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr int kWarmUp = 5;
constexpr int kMeasured = 200;

// A full reading whose values change from one update to the next.
std::vector<std::vector<uint16_t>> reading(bool is3D, int k)
{
    const std::vector<int> sizes = is3D ? std::vector<int>{3, 6, 6, 6, 3, 55} : std::vector<int>{35, 60, 60, 60, 32, 55};
    std::vector<std::vector<uint16_t>> data;
    for (size_t r = 0; r < sizes.size(); ++r) {
        std::vector<uint16_t> values(sizes[r]);
        for (int i = 0; i < sizes[r]; ++i) {
            const bool isFinger3D = is3D && r < 5;
            if (isFinger3D)
                values[i] = static_cast<uint16_t>(i % 3 == 0 ? (k * 997 + i * 131) % 25000
                                                             : i % 3 == 1 ? (k * 37 + i) % 5000 : (k * 7 + i * 45) % 360);
            else
                values[i] = static_cast<uint16_t>((k * 13 + i * 7 + r * 29) % 256);
        }
        data.push_back(values);
    }
    return data;
}

double viewUpdateMedian(const char* kind)
{
    const bool is3D = std::string(kind) == "sensor_3d";
    QGraphicsView graphicsView;
    graphicsView.resize(431, 431);
    graphicsView.show();
    std::unique_ptr<AbstractForceView> view(ForceViewFactory::create(kind));
    view->buildView(&graphicsView);
    std::vector<double> samples;
    for (int k = 0; k < kWarmUp + kMeasured; ++k) {
        const auto data = reading(is3D, k);
        QElapsedTimer clock;
        clock.start();
        view->update(data);
        const double ms = clock.nsecsElapsed() / 1e6;
        // The view repaints from the event loop, as it does between two ticks.
        QCoreApplication::processEvents();
        if (k >= kWarmUp)
            samples.push_back(ms);
    }
    return median(samples);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));

    std::printf("forceview_dotmatrix_update_ms_median: %.3f ms\n", viewUpdateMedian("sensor_dot_matrix"));
    std::printf("forceview_3d_update_ms_median: %.3f ms\n", viewUpdateMedian("sensor_3d"));

    QTemporaryDir workDir;
    HandWindow hw;
    if (!openSelectedHand("bench_force", workDir, hw,
                          [](HandModel& model) { TactileHand::equip(model, TactileHand::Kind::DotMatrix); }))
        return 1;
    hw.window->show();
    hw.widget<QTabWidget>(QStringLiteral("tabWidget"))->setCurrentIndex(4);
    // The ticks are driven here, one after the other; the first one only resets the sensors.
    MainWindowTestAccess::forceTimer(*hw.window).stop();
    QMetaObject::invokeMethod(hw.window.get(), "updateForce", Qt::DirectConnection);
    hw.hand.clearReceived();

    std::vector<double> samples;
    for (int k = 0; k < kWarmUp + kMeasured; ++k) {
        TactileHand::fillPattern(hw.hand.model(), TactileHand::Kind::DotMatrix, k);
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(hw.window.get(), "updateForce", Qt::DirectConnection);
        const double ms = clock.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        if (k >= kWarmUp)
            samples.push_back(ms);
    }
    const int reads = static_cast<int>(hw.requestsOf(HandCommand::kGetFingerForce).size());
    const int ticks = kWarmUp + kMeasured;
    if (reads != ticks * 6 || !hw.statusText().isEmpty()) {
        std::fprintf(stderr, "bench_force: %d region reads for %d ticks, status '%s'\n", reads, ticks,
                     qPrintable(hw.statusText()));
        return 1;
    }
    std::printf("force_tick_ms_median: %.3f ms\n", median(samples));
    return 0;
}
