#pragma once

#include <cstdint>

#include "hand_model.h"

// The hand's 16-bit register map, shared by the register rigs (Modbus-RTU on a pty, CAN register
// frames): pure functions over the model. The common registers are the same in every layout; the
// layouts differ in the tactile data, stop parameters, force gains, manufacture data, speed control
// and the zeroing of the tactile sensors.
namespace HandRegisterMap {

enum Layout {
    kModbusLayout1 = 1,
    kModbusLayout2 = 2,
    // The CAN register map: tactile data from 2000, zeroing at 1016, and neither stop parameters,
    // separate force gains, manufacture data nor speed control.
    kCanLayout = 3,
};

// Makes the model report, in register 1000, the protocol version the tool opens this layout for:
// 1.0 for Modbus-RTU layout 1 and for the CAN register map, 2.0 for Modbus-RTU layout 2. The model
// alone holds the version, so a test can still set another one afterwards.
void setProtocolVersionOf(HandModel& model, Layout layout);

// What a read of address delivers now; holes and unused registers read 0. nodeError is register 1006.
uint16_t read(const HandModel& model, Layout layout, uint16_t nodeError, uint16_t address);
// The effect of writing value at address; read-only and unused registers ignore writes.
void write(HandModel& model, Layout layout, uint16_t address, uint16_t value);

} // namespace HandRegisterMap
