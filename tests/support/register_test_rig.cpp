/*
 * Fills a hand model with fixed, recognisable values and turns gains and recorded CAN accesses
 * into text, so that a test can compare one string. The protocol setup builds on the identity
 * setup and then overwrites the motor values.
 */
#include "register_test_rig.h"

#include "virtual_hand_canreg.h"

void setRegisterHandIdentity(HandModel& model, uint8_t node)
{
    model.nodeId = node;
    model.firmwareMajor = 3;
    model.firmwareMinor = 2;
    model.firmwareRevision = 16;
    model.hardwareType = 0x20;
    model.hardwareVersion = 1;
    model.bootVersion = 0x0105;
}

void setRegisterProtocolHand(HandModel& model, uint8_t node)
{
    setRegisterHandIdentity(model, node);
    // About 46 days for a full travel, so present positions stay put during a test although they
    // differ from the targets.
    model.fullTravelMs = 4000000000u;
    model.protocolMajor = 2;
    model.protocolMinor = 1;
    model.batteryVoltage = 11900;
    model.buttonPressedCount = 4;
    for (int m = 0; m < 6; ++m) {
        HandModel::Motor& motor = model.motors[m];
        // Motor 2, for example, gets position target 3000 and present 4000, angle target -300 and
        // present -297.
        motor.posTarget = static_cast<uint16_t>(1000 * (m + 1));
        motor.posPresent = static_cast<uint16_t>(1000 * (m + 1) + 1000);
        motor.angleTarget = static_cast<int16_t>(-100 * (m + 1));
        motor.anglePresent = static_cast<int16_t>(-100 * (m + 1) + 3);
        motor.currentLimit = static_cast<uint16_t>(900 + m);
        motor.forceTarget = static_cast<uint16_t>(500 + m);
        motor.caliStart = static_cast<uint16_t>(100 + m);
        motor.caliEnd = static_cast<uint16_t>(4000 + m);
    }
    // Replaces the 6000 and 7000 the loop gave motor 5, so this must come after it.
    model.motors[5].posTarget = 5000;
    model.motors[5].posPresent = 5100;
}

QString gains(float p, float i, float d, float g)
{
    return QStringLiteral("%1 %2 %3 %4").arg(p).arg(i).arg(d).arg(g);
}

QString canTraffic(const VirtualHandCanReg& hand)
{
    QStringList parts;
    for (const VirtualHandCanReg::Access& access : hand.accesses()) {
        // Command 0 is a read, listed by its count; any other is listed as a write with its
        // values.
        if (access.cmd == 0)
            parts << QStringLiteral("R%1x%2").arg(access.address).arg(access.count);
        else
            parts << QStringLiteral("W%1=[%2]").arg(access.address).arg(
                joined(access.values.data(), static_cast<int>(access.values.size())));
    }
    return parts.join(' ');
}
