/*
 * Reuses the serial command set, changing the identity fields and the plugin name passed to
 * connectWith.
 */
#include "can_protocol_v3.h"

CanProtocolV3::CanProtocolV3()
{
    _protocolType = PROTOCOL_TYPE_CAN_SERIAL;
    _protocolVersion = 3;
    _protocolName = "CanSerialCtrl";
}

CanProtocolV3::~CanProtocolV3() = default;

bool CanProtocolV3::connect(const char* port, uint32_t baud)
{
    return connectWith("qtcanbus", port, baud);
}
