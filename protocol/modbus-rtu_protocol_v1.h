#pragma once

#include "register_protocol.h"

// Register layout 1: tactile data from 1120 + region (inside the per-motor blocks), stop parameters
// from 1175, manufacture data at 1215, speed control at 1231; no force-control gains, no zeroing of
// the tactile sensors.
// Modbus-RTU holding registers, server address = node id; named "ModBus-RTU".
class ModBusRTUProtocolV1 : public RegisterProtocol
{
public:
    ModBusRTUProtocolV1();
    ~ModBusRTUProtocolV1() override;
};
