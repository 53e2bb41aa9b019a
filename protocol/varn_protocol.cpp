#include "varn_protocol.h"

std::mutex VarnProtocol::_mutex;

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

std::shared_ptr<VarnProtocol> VarnProtocol::getProtocolInstance(PROTOCOL_TYPE type, uint8_t version, uint8_t)
{
    (void)type;
    (void)version;
    return {};
}
