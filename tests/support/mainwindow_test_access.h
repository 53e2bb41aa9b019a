/*
 * Gives tests direct access to private members of a MainWindow through static accessors that only
 * forward to the member. Those returning a non-const reference let a test change the window's own
 * state, and such a reference is valid only while the window lives.
 */
#pragma once

#include "mainwindow.h"
#include "transfer_progress_dialog.h"

#include <memory>

class QTimer;
class VarnProtocol;

// The one friend of MainWindow: tests read and set its private state through it.
struct MainWindowTestAccess
{
    static QTimer& currentTimer(MainWindow& w) { return w._currentTimer; }
    static QTimer& forceTimer(MainWindow& w) { return w._forceTimer; }
    // Refers to the window's own shared_ptr, so assigning to it swaps the protocol the window
    // holds.
    static std::shared_ptr<VarnProtocol>& protocol(MainWindow& w) { return w._protocol; }
    static uint8_t& sensorType(MainWindow& w) { return w._sensorType; }
    static bool& clearForceRequest(MainWindow& w) { return w._clearForceRequest; }
    static bool& scanStop(MainWindow& w) { return w._scanStop; }
    static bool& closing(MainWindow& w) { return w._closing; }
    static QList<MainWindow::POS_INFO>& posInfoList(MainWindow& w) { return w._posInfoList; }
    static QSemaphore& posInfoSemaphore(MainWindow& w) { return w._posInfoSemaphore; }
    static QLabel* statusLabel(MainWindow& w) { return w._statusLabel; }
    static const QStringList& styleList(MainWindow& w) { return w._styleList; }
    // Returns a copy of the pointer as it is now; fetch it again after the window may have changed
    // it.
    static QProgressDialog* progressDialog(MainWindow& w) { return w._progressDialog; }
    static int& httpStallTimeoutMs(MainWindow& w) { return w._httpStallTimeoutMs; }
    static qint64 httpMostUnreadBytes(const MainWindow& w) { return w._httpMostUnreadBytes; }
    static SequenceManager* sequenceManager(MainWindow& w) { return w._sequenceManager; }
    static SequencePlayer* sequencePlayer(MainWindow& w) { return w._sequencePlayer; }
};
