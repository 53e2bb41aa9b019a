#pragma once

#include "register_protocol.h"

// Register layout 2: tactile data from 2000 + 100 * region, stop parameters from 1185, force-control
// gains from 1225, manufacture data at 1265, speed control at 1281, zeroing of the tactile sensors
// at 1016.
// Modbus-RTU holding registers, server address = node id; named "ModBus-RTU".
class ModBusRTUProtocolV2 : public RegisterProtocol
{
public:
    ModBusRTUProtocolV2();
    ~ModBusRTUProtocolV2() override;
};
