#pragma once

#include <cstdint>
#include <optional>

// Settings of the protocol layer. The application reads them from its settings file and hands them
// in; until it does, and for tests that never do, each holds its default. Read on every use.
class ProtocolSettings
{
public:
    // The manufacture-data key when none is handed in.
    static constexpr uint16_t kDefaultManufactureKey = 0x7A3C;

    // The key that the register protocols compare before a manufacture-data write. No key (the
    // application found a malformed setting) makes every such write fail without traffic.
    static void setManufactureKey(std::optional<uint16_t> key);
    static std::optional<uint16_t> manufactureKey();
};
