#include "modbus-rtu_protocol_v1.h"

namespace {

RegisterLayout layoutV1()
{
    RegisterLayout layout;
    layout.tactileBase = 1120;
    layout.tactileStride = 1;
    // This layout ends an odd tactile byte count with the low byte of the last register.
    layout.isOddTactileByteLow = true;
    layout.stallSpeed = 1175;
    layout.stallCurrent = 1185;
    layout.stopAfterPeriod = 1195;
    layout.retryAfterPeriod = 1205;
    layout.manufacture = 1215;
    layout.speedCtrl = 1231;
    return layout;
}

} // namespace

ModBusRTUProtocolV1::ModBusRTUProtocolV1()
    : RegisterProtocol(PROTOCOL_TYPE_MODBUS_RTU, 1, "ModBus-RTU", "qtmodbus", layoutV1())
{
}

ModBusRTUProtocolV1::~ModBusRTUProtocolV1() = default;
