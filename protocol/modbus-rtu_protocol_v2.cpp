/*
 * Supplies register layout 2 as plain data to RegisterProtocol, which this class extends with no
 * methods of its own.
 */
#include "modbus-rtu_protocol_v2.h"

namespace {

RegisterLayout layoutV2()
{
    RegisterLayout layout;
    layout.tactileBase = 2000;
    // Region 3 therefore starts at 2000 + 3 * 100 = 2300.
    layout.tactileStride = 100;
    // The stop-parameter blocks start 10 registers apart: 1185 + 10 is already stallCurrent.
    layout.stallSpeed = 1185;
    layout.stallCurrent = 1195;
    layout.stopAfterPeriod = 1205;
    layout.retryAfterPeriod = 1215;
    layout.forcePid = 1225;
    layout.manufacture = 1265;
    layout.speedCtrl = 1281;
    layout.resetForce = 1016;
    return layout;
}

} // namespace

ModBusRTUProtocolV2::ModBusRTUProtocolV2()
    : RegisterProtocol(PROTOCOL_TYPE_MODBUS_RTU, 2, "ModBus-RTU", "qtmodbus", layoutV2())
{
}

ModBusRTUProtocolV2::~ModBusRTUProtocolV2() = default;
