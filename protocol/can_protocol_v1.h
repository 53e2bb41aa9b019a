#pragma once

#include "register_protocol.h"

// The hand's register map in its own CAN register frames ("CanBus"): requests go to the node id as
// CAN identifier, at the bit rate handed to connect. Tactile data from 2000 + 100 * region and
// zeroing of the tactile sensors at 1016, as in layout 2; the force-control gains are the
// position-control gains (1045 + m on). No stop parameters (their read succeeds without traffic and
// leaves the outputs as they were), no manufacture data and no speed control.
class CanProtocolV1 : public RegisterProtocol
{
public:
    CanProtocolV1();
    ~CanProtocolV1() override;
};
