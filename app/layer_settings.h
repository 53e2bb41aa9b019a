#pragma once

#include <QVariant>

#include <cstdint>
#include <optional>

// The "manufacture_key" value of setting.ini: hexadecimal, with or without "0x". A missing key gives
// the default; a value that is not a 16-bit hexadecimal number gives no key (writes are refused).
std::optional<uint16_t> manufactureKeyFromSetting(const QVariant& stored);

// Reads the settings of the lower layers from setting.ini and hands them in: "can_plugin" to the
// transport, "manufacture_key" to the register protocols. A malformed key logs one warning.
void applyLayerSettings();
