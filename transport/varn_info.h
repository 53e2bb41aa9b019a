#pragma once

#include <cstdint>

// Record a register scan reports for each hand that answers; valid only during the callback.
#pragma pack(push, 1)
struct VarnInfo {
    uint8_t nodeId;
    uint8_t type;
    uint16_t infoWord1;
    uint8_t infoByte1;
    uint8_t infoByte2;
    uint16_t infoWord2;
};
#pragma pack(pop)
static_assert(sizeof(VarnInfo) == 8, "VarnInfo is an 8-byte record");
