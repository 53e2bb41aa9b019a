#include "can_protocol_v1.h"

namespace {

RegisterLayout layoutCan()
{
    RegisterLayout layout;
    layout.tactileBase = 2000;
    layout.tactileStride = 100;
    layout.isStopParamReadNoOp = true;
    // The force gain operations are the position gain operations themselves.
    layout.forcePid = 1045;
    layout.resetForce = 1016;
    return layout;
}

} // namespace

CanProtocolV1::CanProtocolV1()
    : RegisterProtocol(PROTOCOL_TYPE_CANBUS, 1, "CanBus", "qtcanbus", layoutCan())
{
}

CanProtocolV1::~CanProtocolV1() = default;
