/*
 * Gives a fresh simulated hand recognisable data and converts between its two position scales. The
 * conversions and the preset lookup read the public calibration, position and preset fields at
 * call time, so changes made by tests take effect at once.
 */
#include "hand_model.h"

#include <cmath>
#include <cstdlib>

HandModel::HandModel()
{
    manufactureData.assign(26, 0);
    manufactureData[0] = 1;     // sub model: 3D sensors on a hand of the tactile hardware type
    manufactureData[1] = 3;     // hardware revision
    const char serial[] = "VH0000000001";
    // The serial fills bytes 2 to 13; the bytes up to the tag at 18 stay zero.
    for (int i = 0; serial[i] != '\0'; ++i)
        manufactureData[2 + i] = static_cast<uint8_t>(serial[i]);
    const char tag[] = "TEST";
    for (int i = 0; tag[i] != '\0'; ++i)
        manufactureData[18 + i] = static_cast<uint8_t>(tag[i]);

    for (int r = 0; r < kRegionCount; ++r) {
        tactile[r].resize(dotMatrixRegionSizes()[r]);
        // Region and index show in the value: region 1 starts at 16.
        for (size_t i = 0; i < tactile[r].size(); ++i)
            tactile[r][i] = static_cast<uint8_t>(r * 16 + i);
    }
    for (int m = 0; m < kMaxMotors; ++m) {
        motors[m].current = static_cast<uint16_t>(100 + m);
        motors[m].usage = static_cast<uint32_t>(1000 + m);
    }
}

uint16_t HandModel::absFromLogical(int m, uint16_t logical) const
{
    const double start = motors[m].caliStart;
    const double end = motors[m].caliEnd;
    // With calibration 100 to 4000, logical 32768 gives 2050.03, hence 2050.
    const double value = (end - start) * logical / 65535.0 + start;
    return static_cast<uint16_t>(static_cast<long>(std::round(value)));
}

uint16_t HandModel::logicalFromAbs(int m, uint16_t absolute) const
{
    const double start = motors[m].caliStart;
    const double end = motors[m].caliEnd;
    // Equal points would divide by zero.
    if (end == start)
        return absolute;
    const double value = (absolute - start) * 65535.0 / (end - start);
    if (value <= 0)
        return 0;
    if (value >= 65535)
        return 65535;
    // Truncation can lose a tick: 2050 gives 32767.5, hence 32767.
    return static_cast<uint16_t>(value);
}

uint8_t HandModel::thumbRootPresetIndex() const
{
    const int position = motors[5].posPresent;
    for (int k = 0; k < thumbRootCount && k < kMaxThumbRootPoints; ++k) {
        // Preset 5000 matches 3976 to 6024; where presets overlap, the lower index wins.
        if (std::abs(position - static_cast<int>(thumbRootPoints[k])) <= 1024)
            return static_cast<uint8_t>(k);
    }
    return 255;
}

const std::array<int, HandModel::kRegionCount>& HandModel::dotMatrixRegionSizes()
{
    static const std::array<int, kRegionCount> sizes{{35, 60, 60, 60, 32, 55}};
    return sizes;
}
