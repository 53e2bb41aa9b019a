#pragma once

#include "serial_protocol_v3.h"

// The serial command protocol carried in CAN frames ("CanSerialCtrl"): requests go out with the node
// id as frame identifier, replies come back with identifier 1, at the channel's fixed bit rate.
class CanProtocolV3 : public SerialProtocolV3
{
public:
    CanProtocolV3();
    ~CanProtocolV3() override;

    // Opens the named CAN channel; baud is ignored.
    bool connect(const char* port, uint32_t baud) override;
};
