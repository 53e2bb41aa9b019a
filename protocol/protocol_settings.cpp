/*
 * Keeps one process-wide optional key behind a mutex, so threads may set and read it concurrently.
 */
#include "protocol_settings.h"

#include <mutex>

namespace {
std::mutex settingsMutex;
std::optional<uint16_t> manufactureKeyValue = ProtocolSettings::kDefaultManufactureKey;
}

void ProtocolSettings::setManufactureKey(std::optional<uint16_t> key)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    manufactureKeyValue = key;
}

std::optional<uint16_t> ProtocolSettings::manufactureKey()
{
    // The returned copy is made before the lock is released.
    std::lock_guard<std::mutex> lock(settingsMutex);
    return manufactureKeyValue;
}
