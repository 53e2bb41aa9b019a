/*
 * Hands out one shared protocol object per served type and version, and keeps the bookkeeping
 * those objects have in common. A device operation holds a WaitingOperation while it runs, and the
 * destructor that brings the count to zero calls the idle hook. For link loss, watchNewLink
 * supplies a context object and reportLinkLost passes the instance to the hook; endLinkWatch
 * destroys that context when a link is closed on purpose.
 */
#include "varn_protocol.h"

#include "can_protocol_v1.h"
#include "can_protocol_v3.h"
#include "modbus-rtu_protocol_v1.h"
#include "modbus-rtu_protocol_v2.h"
#include "serial_protocol_v3.h"

#include <QObject>

#include <utility>

std::mutex VarnProtocol::_mutex;

namespace {

// Device operations run on the GUI thread only; the count needs no lock.
int s_waitingOperations = 0;
std::function<void()> s_idleHook;
std::function<void(VarnProtocol&)> s_linkLostHook;

} // namespace

int VarnProtocol::waitingOperations()
{
    return s_waitingOperations;
}

void VarnProtocol::setIdleHook(std::function<void()> hook)
{
    s_idleHook = std::move(hook);
}

void VarnProtocol::setLinkLostHook(std::function<void(VarnProtocol&)> hook)
{
    s_linkLostHook = std::move(hook);
}

QObject* VarnProtocol::watchNewLink()
{
    // The assignment destroys the previous context, and Qt drops connections made with it, so a
    // late notice from an earlier link is not reported for the new one.
    _linkWatch = std::make_unique<QObject>();
    return _linkWatch.get();
}

void VarnProtocol::endLinkWatch()
{
    _linkWatch.reset();
}

void VarnProtocol::reportLinkLost()
{
    if (s_linkLostHook)
        s_linkLostHook(*this);
}

VarnProtocol::WaitingOperation::WaitingOperation(bool& isBusy)
    : _isBusy(isBusy)
{
    _isBusy = true;
    ++s_waitingOperations;
}

VarnProtocol::WaitingOperation::~WaitingOperation()
{
    // Free before the hook runs: what it lets through may use this instance.
    _isBusy = false;
    // With operations on two instances alive the count goes 2, 1, 0, and the hook runs only at 0.
    if (--s_waitingOperations == 0 && s_idleHook)
        s_idleHook();
}

VarnProtocol::VarnProtocol() = default;

VarnProtocol::~VarnProtocol() = default;

int VarnProtocol::protocolType()
{
    return _protocolType;
}

const char* VarnProtocol::protocolName()
{
    return _protocolName.c_str();
}

int VarnProtocol::protocolVersion()
{
    return _protocolVersion;
}

namespace {

template <typename Protocol>
std::shared_ptr<VarnProtocol> sharedInstance(std::shared_ptr<VarnProtocol>& slot, std::mutex& mutex)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Built on first request. The slot keeps its own reference, so the object outlives its callers
    // and later requests share its state.
    if (!slot)
        slot = std::make_shared<Protocol>();
    return slot;
}

} // namespace

std::shared_ptr<VarnProtocol> VarnProtocol::getProtocolInstance(PROTOCOL_TYPE type, uint8_t version, uint8_t)
{
    static std::shared_ptr<VarnProtocol> serialV3;
    static std::shared_ptr<VarnProtocol> canSerialV3;
    static std::shared_ptr<VarnProtocol> modbusV1;
    static std::shared_ptr<VarnProtocol> modbusV2;
    static std::shared_ptr<VarnProtocol> canRegisterV1;

    if (type == PROTOCOL_TYPE_SERIAL && version == 3)
        return sharedInstance<SerialProtocolV3>(serialV3, _mutex);
    if (type == PROTOCOL_TYPE_MODBUS_RTU && version == 1)
        return sharedInstance<ModBusRTUProtocolV1>(modbusV1, _mutex);
    if (type == PROTOCOL_TYPE_MODBUS_RTU && version == 2)
        return sharedInstance<ModBusRTUProtocolV2>(modbusV2, _mutex);
    if (type == PROTOCOL_TYPE_CANBUS && version == 1)
        return sharedInstance<CanProtocolV1>(canRegisterV1, _mutex);
    if (type == PROTOCOL_TYPE_CAN_SERIAL && version == 3)
        return sharedInstance<CanProtocolV3>(canSerialV3, _mutex);
    return {};
}
