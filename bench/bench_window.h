#pragma once

#include "hand_window.h"

#include <QDir>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

// Opens the virtual hand in a main window, from a temporary working folder (setting.ini lies there),
// and selects it; prepare sets the hand up before the selection reads it. False, with the reason on
// standard error, when the machine lacks something or the hand did not open.
inline bool openSelectedHand(const char* bench, QTemporaryDir& workDir, HandWindow& hw,
                             const std::function<void(HandModel&)>& prepare = {})
{
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        std::fprintf(stderr, "%s: no temporary folder\n", bench);
        return false;
    }
    if (!hw.start()) {
        std::fprintf(stderr, "%s: no pseudo-terminal\n", bench);
        return false;
    }
    if (prepare)
        prepare(hw.hand.model());
    hw.select();
    if (!hw.isOpen()) {
        std::fprintf(stderr, "%s: the hand did not open\n", bench);
        return false;
    }
    return true;
}

// Opens the hand as openSelectedHand does, makes it answer every command lateMs late and shows the
// Run tab, whose tick then polls it.
inline bool openOnRunTab(const char* bench, QTemporaryDir& workDir, HandWindow& hw, int lateMs)
{
    if (!openSelectedHand(bench, workDir, hw))
        return false;
    hw.hand.setReplyDelay(VirtualHand::kAnyCommand, lateMs);
    auto* tabs = hw.widget<QTabWidget>(QStringLiteral("tabWidget"));
    tabs->setCurrentWidget(hw.widget<QWidget>(QStringLiteral("tab_Run")));
    return true;
}

// Lets the event loop run for this long, as the window does between two clicks.
inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
