#pragma once

#include "hand_window.h"
#include "virtual_hand_modbus.h"

#include <QComboBox>
#include <QString>

// Opens the Modbus hand's pty, lists it as a port of the window and selects the hand's node with the
// device entry a scan lists for it; the selection reads every panel through the register protocol.
// False when the pty did not open. Header only: its users link the Modbus rig too.
inline bool selectRegisterHand(HandWindow& hw, VirtualHandModbus& hand)
{
    if (!hand.open())
        return false;
    hw.addPort(QStringLiteral("ttyUSB-virtual (Modbus hand)"), hand.slavePath());
    const HandModel model = hand.model();
    const QString entry = QStringLiteral("0x%1 (ModBus-RTU V%2.%3.%4, Protocol V%5.%6)")
                              .arg(model.nodeId, 2, 16, QLatin1Char('0'))
                              .arg(model.firmwareMajor)
                              .arg(model.firmwareMinor)
                              .arg(model.firmwareRevision)
                              .arg(model.protocolMajor)
                              .arg(model.protocolMinor);
    hw.widget<QComboBox>(QStringLiteral("comboBox_Devices"))->addItem(entry, int(model.nodeId));
    return true;
}
