/*
 * Gives a HandModel tactile sensors, fills their bytes and makes reads of one region fail. The
 * equip functions set the hardware identity and the region sizes; setWords and fillPattern then
 * replace region contents, which the virtual hand copies into its force replies. failRegionReads
 * works on the running hand instead, arming a fault from inside its request signal.
 */
#include "tactile_hand.h"

#include "hand_commands.h"
#include "virtual_hand.h"

#include <cmath>

namespace TactileHand {

namespace {
constexpr int kManufactureDataBytes = 26;
constexpr int kPalmRegion = 5;
// Offsets into a whole received frame, counted from the first sync byte.
constexpr int kCommandByte = 4;
constexpr int kFirstPayloadByte = 6;

// The rounded result must fit 0 to 65535, so amplitude may not exceed centre: 12500 and 12000 span
// 500 to 24500.
uint16_t wave(double centre, double amplitude, double angle)
{
    return static_cast<uint16_t>(std::lround(centre + amplitude * std::sin(angle)));
}
} // namespace

const std::array<int, HandModel::kRegionCount>& regionSizes(Kind kind)
{
    static const std::array<int, HandModel::kRegionCount> dotMatrix{{35, 60, 60, 60, 32, 55}};
    static const std::array<int, HandModel::kRegionCount> threeD{{6, 12, 12, 12, 6, 55}};
    return kind == Kind::DotMatrix ? dotMatrix : threeD;
}

void equipWithManufactureByte(HandModel& model, uint8_t byte0)
{
    model.hardwareType = kHardwareType;
    model.hardwareVersion = kHardwareVersion;
    // Grows a short record, but leaves a longer one at its size.
    if (model.manufactureData.size() < kManufactureDataBytes)
        model.manufactureData.resize(kManufactureDataBytes, 0);
    model.manufactureData[0] = byte0;
}

void equip(HandModel& model, Kind kind)
{
    equipWithManufactureByte(model, static_cast<uint8_t>(kind));
    for (int r = 0; r < HandModel::kRegionCount; ++r)
        model.tactile[r].assign(regionSizes(kind)[r], 0);
}

// Replaces the region whatever size its kind has: two words leave four bytes, and 0x1234 is stored
// as 34 12.
void setWords(HandModel& model, int region, std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t>& bytes = model.tactile[region];
    bytes.clear();
    for (uint16_t word : words) {
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
}

void fillPattern(HandModel& model, Kind kind, int phase)
{
    const double t = phase * 0.15;
    for (int r = 0; r < HandModel::kRegionCount; ++r) {
        std::vector<uint8_t>& bytes = model.tactile[r];
        const int size = regionSizes(kind)[r];
        if (kind == Kind::DotMatrix || r == kPalmRegion) {
            // Palm readings of the 3D kind reach full scale at 200.
            const double top = kind == Kind::DotMatrix ? 254 : 200;
            // Centre and amplitude are both top / 2, so the values run from 0 to top and fit a
            // byte.
            bytes.resize(size);
            for (int k = 0; k < size; ++k)
                bytes[k] = static_cast<uint8_t>(wave(top / 2, top / 2, t + 0.35 * k + r));
            continue;
        }
        bytes.clear();
        // Six bytes make one point, so a 12-byte finger has two.
        for (int point = 0; point < size / 6; ++point) {
            const double a = t + r + 1.7 * point;
            const uint16_t normal = wave(12500, 12000, a);
            const uint16_t shear = wave(3000, 2500, 0.7 * a);
            // Phase 10, region 1, point 1 gives 60 + 90 + 45 = 195.
            const uint16_t direction = static_cast<uint16_t>((phase * 6 + 90 * r + 45 * point) % 360);
            for (uint16_t word : {normal, shear, direction}) {
                bytes.push_back(static_cast<uint8_t>(word & 0xFF));
                bytes.push_back(static_cast<uint8_t>(word >> 8));
            }
        }
    }
}

void failRegionReads(VirtualHand& hand, int region, uint8_t errorCode)
{
    // The request is recorded before the hand looks up its faults, so the fault can be set for it alone.
    QObject::connect(&hand, &VirtualHand::requestReceived, &hand, [&hand, region, errorCode](uint8_t, uint8_t command) {
        if (command != HandCommand::kGetFingerForce)
            return;
        const QByteArray frame = hand.received().last();
        if (frame.size() <= kFirstPayloadByte || static_cast<uint8_t>(frame[kCommandByte]) != command
            || static_cast<uint8_t>(frame[kFirstPayloadByte]) != region)
            return;
        VirtualHand::Fault fault;
        fault.errorCode = errorCode;
        // One use covers just the request being handled; the next matching read arms the fault
        // again.
        fault.remaining = 1;
        hand.setFault(command, fault);
    });
}

} // namespace TactileHand
