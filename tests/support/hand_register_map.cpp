/*
 * Serves a HandModel as 16-bit registers, for hosts that speak registers instead of command
 * frames. Both read and write match an address in stages: a switch for the single registers, then
 * range tests for the blocks of motor, thumb-root and byte data, and the first match returns.
 * layoutOf supplies the addresses that vary, so one chain of tests covers all three layouts. No
 * state is kept here: values live in the model, and the caller passes in the node error.
 */
#include "hand_register_map.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Fixed by the register map, not taken from the model's motorCount: motors 6 and up have no
// registers.
constexpr int kMotorCount = 6;
constexpr int kThumbRootPoints = 3;
constexpr int kManufactureRegisters = 13;    // manufacture data block: 26 bytes, two per register

uint16_t hundredths(float value)
{
    // Rounds halves away from zero, so a gain of 0.125 reads as 13, and writing that 13 back
    // stores 0.13.
    return static_cast<uint16_t>(std::lround(value * 100.0f));
}

float fromHundredths(uint16_t value)
{
    return static_cast<float>(value) / 100.0f;
}

uint16_t bytePair(const std::vector<uint8_t>& bytes, size_t index)
{
    // The byte at the lower index is the high half. Bytes past the end count as 0, so an empty
    // vector or an odd last byte can be read as well.
    const uint8_t high = index < bytes.size() ? bytes[index] : 0;
    const uint8_t low = index + 1 < bytes.size() ? bytes[index + 1] : 0;
    return static_cast<uint16_t>(high << 8 | low);
}

void storeBytePair(std::vector<uint8_t>& bytes, size_t index, uint16_t value)
{
    // Registers may arrive in any order: writing the last manufacture register first (index 24)
    // grows an empty record to 26 bytes, with zeros before it.
    if (bytes.size() < index + 2)
        bytes.resize(index + 2, 0);
    bytes[index] = static_cast<uint8_t>(value >> 8);
    bytes[index + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Register addresses that differ between the layouts; 0: the layout has no such register.
struct LayoutAddresses
{
    int stallSpeed;
    int stallCurrent;
    int stopAfter;
    int retryAfter;
    int forcePid;       // first of four blocks of ten; 0: none
    int manufacture;
    int brakeDistance;
    bool hasResetForce;
    bool hasTactileBlocks;  // tactile data at 2000 + 100 * region
};

const LayoutAddresses& layoutOf(HandRegisterMap::Layout layout)
{
    // Values follow the field order of LayoutAddresses. The same address can mean different
    // things: 1185 starts the stall currents here but the stall speeds in layout 2.
    static const LayoutAddresses one{1175, 1185, 1195, 1205, 0, 1215, 1231, false, false};
    static const LayoutAddresses two{1185, 1195, 1205, 1215, 1225, 1265, 1281, true, true};
    // The force gains of the CAN map are the position gains themselves.
    static const LayoutAddresses can{0, 0, 0, 0, 0, 0, 0, true, true};
    switch (layout) {
    case HandRegisterMap::kModbusLayout1: return one;
    case HandRegisterMap::kModbusLayout2: return two;
    case HandRegisterMap::kCanLayout: return can;
    }
    // Reached only by a value outside the enumerators, which is then treated as layout 2.
    return two;
}

// Motor index of address within the six-register block starting at base; -1 outside or no block.
int motorIn(int address, int base)
{
    // Without this test, a register absent from the layout would claim addresses 0 to 5.
    if (base == 0)
        return -1;
    const int m = address - base;
    // Blocks start at least ten apart but hold six registers: with base 1135, address 1140 is
    // motor 5, while 1141 gives -1 and belongs to no motor.
    return m >= 0 && m < kMotorCount ? m : -1;
}

} // namespace

namespace HandRegisterMap {

void setProtocolVersionOf(HandModel& model, Layout layout)
{
    model.protocolMajor = layout == kModbusLayout2 ? 2 : 1;
    model.protocolMinor = 0;
}

uint16_t read(const HandModel& model, Layout layout, uint16_t nodeError, uint16_t address)
{
    const LayoutAddresses& lay = layoutOf(layout);
    const int a = address;
    int m = -1;
    switch (a) {
    // Major in the high byte: version 2.0 reads as 0x0200.
    case 1000: return static_cast<uint16_t>(model.protocolMajor << 8 | model.protocolMinor);
    case 1001: return static_cast<uint16_t>(model.firmwareMajor << 8 | model.firmwareMinor);
    case 1002: return model.firmwareRevision;
    case 1003: return static_cast<uint16_t>(model.hardwareType << 8 | model.hardwareVersion);
    case 1004: return model.bootVersion;
    case 1005: return model.nodeId;
    case 1006: return nodeError;
    case 1007: return model.batteryVoltage;
    case 1008: return model.selfTestLevel;
    case 1009: return model.beepSwitch;
    case 1011: return model.buttonPressedCount;
    default: break;
    }
    if ((m = motorIn(a, 1020)) >= 0) return model.motors[m].caliEnd;
    if ((m = motorIn(a, 1030)) >= 0) return model.motors[m].caliStart;
    if (a >= 1040 && a < 1040 + kThumbRootPoints) return model.thumbRootPoints[a - 1040];
    for (int g = 0; g < 4; ++g) {
        // The gains P, I, D and G sit in blocks at 1045, 1055, 1065 and 1075.
        if ((m = motorIn(a, 1045 + 10 * g)) >= 0) return hundredths(model.motors[m].pid[g]);
        // The test for 0 must come before the offset is added: 0 + 10 * g is no longer 0 from the
        // second gain on, and motorIn would accept it as a real block.
        if (lay.forcePid != 0 && (m = motorIn(a, lay.forcePid + 10 * g)) >= 0)
            return hundredths(model.motors[m].forcePid[g]);
    }
    if ((m = motorIn(a, 1095)) >= 0) return model.motors[m].currentLimit;
    if ((m = motorIn(a, 1105)) >= 0) return model.motors[m].current;
    if ((m = motorIn(a, 1115)) >= 0) return model.motors[m].forceTarget;
    // Spreads the speed byte over the full register range: 255 * 257 = 65535, and 128 reads as
    // 32896.
    if ((m = motorIn(a, 1125)) >= 0) return static_cast<uint16_t>(model.motors[m].speed * 257);
    if ((m = motorIn(a, 1135)) >= 0) return model.motors[m].posTarget;
    if ((m = motorIn(a, 1145)) >= 0) return model.motors[m].posPresent;
    // Negative angles travel as two's complement: -100 (minus one degree) reads as 65436.
    if ((m = motorIn(a, 1155)) >= 0) return static_cast<uint16_t>(model.motors[m].angleTarget);
    if ((m = motorIn(a, 1165)) >= 0) return static_cast<uint16_t>(model.motors[m].anglePresent);
    if ((m = motorIn(a, lay.stallSpeed)) >= 0) return model.motors[m].stallSpeed;
    if ((m = motorIn(a, lay.stallCurrent)) >= 0) return model.motors[m].stallCurrent;
    if ((m = motorIn(a, lay.stopAfter)) >= 0) return model.motors[m].stopAfterPeriod;
    if ((m = motorIn(a, lay.retryAfter)) >= 0) return model.motors[m].retryAfterPeriod;
    if (lay.manufacture != 0 && a >= lay.manufacture && a < lay.manufacture + kManufactureRegisters)
        return bytePair(model.manufactureData, static_cast<size_t>(a - lay.manufacture) * 2);
    if (lay.brakeDistance != 0 && a == lay.brakeDistance) return model.brakeDistance;
    if (lay.brakeDistance != 0 && a == lay.brakeDistance + 1) return model.accelerateDistance;
    if (lay.brakeDistance != 0 && a == lay.brakeDistance + 2) return hundredths(model.speedRatio);
    if (lay.hasTactileBlocks && a >= 2000 && a < 2000 + 100 * HandModel::kRegionCount) {
        // Address 2503 is region 5, register 3, hence bytes 6 and 7 of that region. Registers past
        // the region's data read 0.
        const int region = (a - 2000) / 100;
        return bytePair(model.tactile[region], static_cast<size_t>((a - 2000) % 100) * 2);
    }
    return 0;
}

void write(HandModel& model, Layout layout, uint16_t address, uint16_t value)
{
    const LayoutAddresses& lay = layoutOf(layout);
    const int a = address;
    // Fields of one byte take the low half and drop the rest: 0x0102 written to 1005 sets node 2.
    const auto low = static_cast<uint8_t>(value & 0xFF);
    int m = -1;
    switch (a) {
    case 1005: model.nodeId = low; return;
    case 1008: model.selfTestLevel = low; return;
    case 1009: model.beepSwitch = low; return;
    // The one-shot commands leave nothing to read back: their addresses read 0, and the model
    // keeps a count and, for some, the value written.
    case 1010: ++model.beepCount; model.lastBeepDuration = value; return;
    case 1011: model.buttonPressedCount = low; return;
    case 1012: ++model.calibrateCount; model.lastCalibrateKey = value; return;
    case 1013: ++model.startInitCount; return;
    case 1014: ++model.resetCount; model.lastResetMode = low; return;
    case 1015: ++model.powerOffCount; return;
    case 1016:
        if (lay.hasResetForce)
            ++model.resetForceCount;
        // Returns in layout 1 too, where the write has no effect.
        return;
    default: break;
    }
    if ((m = motorIn(a, 1020)) >= 0) { model.motors[m].caliEnd = value; return; }
    if ((m = motorIn(a, 1030)) >= 0) { model.motors[m].caliStart = value; return; }
    if (a >= 1040 && a < 1040 + kThumbRootPoints) { model.thumbRootPoints[a - 1040] = value; return; }
    for (int g = 0; g < 4; ++g) {
        if ((m = motorIn(a, 1045 + 10 * g)) >= 0) { model.motors[m].pid[g] = fromHundredths(value); return; }
        if (lay.forcePid != 0 && (m = motorIn(a, lay.forcePid + 10 * g)) >= 0) {
            model.motors[m].forcePid[g] = fromHundredths(value);
            return;
        }
    }
    // The blocks at 1105, 1145 and 1165 are missing from this chain because current and present
    // position and angle are read-only.
    if ((m = motorIn(a, 1095)) >= 0) { model.motors[m].currentLimit = value; return; }
    if ((m = motorIn(a, 1115)) >= 0) { model.motors[m].forceTarget = value; return; }
    // Inverse of the scaling in read, rounding down: 65535 gives 255, 300 gives 1, and anything
    // below 257 gives 0, which HandModel::advance moves at speed 1.
    if ((m = motorIn(a, 1125)) >= 0) { model.motors[m].speed = static_cast<uint8_t>(value / 257); return; }
    // Sets only the target; the present position follows when the model advances or settles.
    if ((m = motorIn(a, 1135)) >= 0) { model.motors[m].posTarget = value; return; }
    if ((m = motorIn(a, 1155)) >= 0) { model.motors[m].angleTarget = static_cast<int16_t>(value); return; }
    if ((m = motorIn(a, lay.stallSpeed)) >= 0) { model.motors[m].stallSpeed = value; return; }
    if ((m = motorIn(a, lay.stallCurrent)) >= 0) { model.motors[m].stallCurrent = value; return; }
    if ((m = motorIn(a, lay.stopAfter)) >= 0) { model.motors[m].stopAfterPeriod = value; return; }
    if ((m = motorIn(a, lay.retryAfter)) >= 0) { model.motors[m].retryAfterPeriod = value; return; }
    if (lay.manufacture != 0 && a >= lay.manufacture && a < lay.manufacture + kManufactureRegisters) {
        storeBytePair(model.manufactureData, static_cast<size_t>(a - lay.manufacture) * 2, value);
        return;
    }
    if (lay.brakeDistance != 0 && a == lay.brakeDistance) { model.brakeDistance = value; return; }
    if (lay.brakeDistance != 0 && a == lay.brakeDistance + 1) { model.accelerateDistance = value; return; }
    // An address that matches nothing up to here, such as a version register or tactile data, is
    // dropped silently, as write returns no status.
    if (lay.brakeDistance != 0 && a == lay.brakeDistance + 2) { model.speedRatio = fromHundredths(value); return; }
}

} // namespace HandRegisterMap
