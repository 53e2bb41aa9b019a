#pragma once

#include "mainwindow.h"
#include "mainwindow_test_access.h"
#include "port_list.h"
#include "varn_protocol.h"
#include "virtual_hand.h"

#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <functional>

#include <memory>

// A main window with the virtual hand open in it, the way a technician opens one: a port entry for the
// hand's pty (its text holds "TTY", as the port kind needs) and a device entry for its node, whose
// selection connects the serial command protocol and reloads every panel. Header only: its users link
// the application and the virtual hand.
class HandWindow
{
public:
    HandWindow() = default;
    HandWindow(const HandWindow&) = delete;
    HandWindow& operator=(const HandWindow&) = delete;

    ~HandWindow()
    {
        if (window) {
            if (auto& protocol = MainWindowTestAccess::protocol(*window))
                protocol->disconnect();
        }
        window.reset();
    }

    // Opens the pty, the window (unless one is open already) and chooses the pty's port entry; false
    // when the machine gives no pseudo-terminal.
    bool start()
    {
        if (!hand.openPty())
            return false;
        // Moves finish at once, so a read right after a move reports its target.
        hand.model().fullTravelMs = 0;
        if (!window)
            window = std::make_unique<MainWindow>();
        addPort(QStringLiteral("%1 (TTY virtual hand)").arg(hand.slavePath()), hand.slavePath());
        return true;
    }

    // Lists a port entry (user data: the port name) and makes it current; isCanChannel marks an entry
    // of the CAN listing, whose text need not say so.
    void addPort(const QString& text, const QString& name, bool isCanChannel = false)
    {
        auto* ports = widget<QComboBox>(QStringLiteral("comboBox_Ports"));
        ports->addItem(text, name);
        ports->setItemData(ports->count() - 1, isCanChannel, kPortIsCanChannelRole);
        ports->setCurrentIndex(ports->count() - 1);
    }

    // Selects the hand's device entry; the selection reloads the panels from the hand.
    void select()
    {
        auto* devices = widget<QComboBox>(QStringLiteral("comboBox_Devices"));
        devices->clear();
        devices->setEnabled(true);
        devices->addItem(deviceEntry(hand.model().nodeId), int(hand.model().nodeId));
    }

    // The device entry a scan lists for the hand's versions at this node.
    QString deviceEntry(uint8_t node)
    {
        const HandModel& m = hand.model();
        return QStringLiteral("0x%1 (SerialCtrl V%2.%3.%4, Protocol V%5.%6)")
            .arg(node, 2, 16, QLatin1Char('0'))
            .arg(m.firmwareMajor)
            .arg(m.firmwareMinor)
            .arg(m.firmwareRevision)
            .arg(m.protocolMajor)
            .arg(m.protocolMinor);
    }

    bool isOpen() { return bool(MainWindowTestAccess::protocol(*window)); }

    QString statusText() { return MainWindowTestAccess::statusLabel(*window)->text(); }

    template <typename T>
    T* widget(const QString& name)
    {
        return window->findChild<T*>(name);
    }

    // Command codes the hand received since the last clearReceived(), oldest first.
    QList<int> commands() const
    {
        QList<int> codes;
        for (const VirtualHand::Request& request : hand.requests())
            codes.append(request.command);
        return codes;
    }

    // Requests with this command code since the last clearReceived(), to any node, oldest first.
    QList<VirtualHand::Request> requestsOf(uint8_t command) const
    {
        QList<VirtualHand::Request> found;
        for (const VirtualHand::Request& request : hand.requests()) {
            if (request.command == command)
                found.append(request);
        }
        return found;
    }

    // Runs the action from a timer once the hand receives a request of this command after now, as a
    // click that arrives while the tool waits for that request's answer; isWaitActionDone tells when
    // it has run.
    void onceWaitingFor(uint8_t command, std::function<void()> action)
    {
        isWaitActionDone = false;
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&hand, &VirtualHand::requestReceived, window.get(),
                                       [this, command, action, connection](uint8_t, uint8_t received) {
                                           if (received != command)
                                               return;
                                           QObject::disconnect(*connection);
                                           QTimer::singleShot(0, window.get(), [this, action] {
                                               action();
                                               isWaitActionDone = true;
                                           });
                                       });
    }

    // Clicks the button while the hand refuses the command with this node error, 30 ms late; during
    // the wait the window holds another instance, whose node has no error code of its own, and gets
    // its own back after the click. A failure report that asks the held instance shows no node error.
    // False, with nothing clicked, when the factory gives no other instance.
    bool clickWhileAnotherInstanceIsHeld(const QString& buttonName, uint8_t command, uint8_t nodeError)
    {
        std::shared_ptr<VarnProtocol>& held = MainWindowTestAccess::protocol(*window);
        const std::shared_ptr<VarnProtocol> caller = held;
        const std::shared_ptr<VarnProtocol> other = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 1, 0);
        if (!other || other == caller)
            return false;
        VirtualHand::Fault refused;
        refused.errorCode = nodeError;
        refused.delayMs = 30;
        hand.setFault(command, refused);
        const QMetaObject::Connection swap = QObject::connect(
            &hand, &VirtualHand::requestReceived, window.get(), [&held, other, command](uint8_t, uint8_t received) {
                if (received == command)
                    held = other;
            });
        widget<QPushButton>(buttonName)->click();
        QObject::disconnect(swap);
        held = caller;
        return true;
    }

    VirtualHand hand;
    std::unique_ptr<MainWindow> window;
    bool isWaitActionDone = false;
};
