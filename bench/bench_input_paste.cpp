// A paste of 20,000 digits into the window's checked edits of each kind (integer, decimal, angle):
// the time from the paste until the edit holds the cut-back text. Prints one median per kind.

#include "bench_stats.h"
#include "mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {
constexpr int kPasteLength = 20000;
constexpr int kRuns = 7;

// Gives the middle of seven timed pastes, so one slow run does not shift the figure.
double medianPasteMs(QLineEdit* edit, const QString& pasted)
{
    std::vector<double> samples;
    for (int run = 0; run < kRuns; ++run) {
        // Cleared before the clock starts: each run pastes into an empty edit, and removing the
        // previous text is not timed.
        edit->clear();
        QElapsedTimer clock;
        clock.start();
        // insert validates the text and emits its change signals before it returns, so slots
        // connected directly are part of the measured time.
        edit->insert(pasted);
        samples.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(samples);
}
}

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, because the platform plugin is chosen there;
    // with it the bench needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=false"));
    QTemporaryDir workDir;
    // Relative paths used from here on resolve inside a folder that is removed at exit. It is
    // declared before the window and so outlives it.
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "bench_input_paste: no temporary folder\n");
        return 1;
    }
    MainWindow window;
    auto* brake = window.findChild<QLineEdit*>(QStringLiteral("lineEdit_RunBrakeDistance"));
    auto* ratio = window.findChild<QLineEdit*>(QStringLiteral("lineEdit_RunSpeedRatio"));
    auto* position = window.findChild<QLineEdit*>(QStringLiteral("lineEdit_RunPos0"));
    auto* mode = window.findChild<QComboBox*>(QStringLiteral("comboBox_RunPosOrAngle"));
    if (!brake || !ratio || !position || !mode) {
        std::fprintf(stderr, "bench_input_paste: an edit is missing\n");
        return 1;
    }
    const QString digits(kPasteLength, QLatin1Char('7'));
    std::printf("input_paste_integer_ms_median: %.3f ms\n", medianPasteMs(brake, digits));
    std::printf("input_paste_decimal_ms_median: %.3f ms\n", medianPasteMs(ratio, digits));
    // The position edit is measured only after this switch, so its paste meets the rules of the
    // second mode. The leading minus makes that paste 20,001 characters long.
    mode->setCurrentIndex(1);
    std::printf("input_paste_angle_ms_median: %.3f ms\n", medianPasteMs(position, QLatin1Char('-') + digits));
    return 0;
}
