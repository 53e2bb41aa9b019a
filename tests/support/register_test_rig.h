#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "hand_model.h"

class VirtualHandCanReg;

// What the tests of the register clients and protocols (Modbus-RTU and CAN) give their hand and how
// they write the outputs they compare.

// Node id, firmware V3.2.16, hardware 0x20 V1 and boot loader 0x0105.
void setRegisterHandIdentity(HandModel& model, uint8_t node);

// The identity above on a hand whose motors stand still, with protocol V2.1, 11.9 V, 4 button presses
// and a different value in every motor's targets, present positions and angles, current limit, force
// target and calibration points, so that a read of the wrong motor or register shows: motor m holds
// position target 1000 (m + 1) and present 1000 (m + 2), angle target -100 (m + 1) and present 3 more,
// limit 900 + m, force target 500 + m, calibration 100 + m to 4000 + m; motor 5's positions are 5000
// and 5100.
void setRegisterProtocolHand(HandModel& model, uint8_t node);

// "1,2,3": the first count values.
template <typename T>
QString joined(const T* values, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::number(values[i]);
    return parts.join(',');
}

// "1.5 0.25 0.125 2": the four gains P, I, D, G.
QString gains(float p, float i, float d, float g);

// The CAN hand's record as text: "R1001x2" for a read request, "W1135=[1,2,3]" for a write request.
QString canTraffic(const VirtualHandCanReg& hand);
