/*
 * Turns a type name into a new register client and an error code into constant text; nothing is
 * kept between calls, so two create() calls give separate clients.
 */
#include "client_driver.h"

#include <cstring>

#include "can_driver_qt.h"
#include "modbus-rtu_client_qt.h"

void ClientDriver::notifyOnLoss(QObject*, std::function<void()>) {}

std::shared_ptr<ClientDriver> ClientDriver::create(const char* type)
{
    if (type == nullptr)
        return {};
    // "libmodbus" is a known name without a client of ours; like any unknown name it gets nothing.
    if (std::strcmp(type, "libmodbus") == 0)
        return {};
    // The shared pointer remembers the concrete type's deleter through the conversion to
    // ClientDriver, whose protected, non-virtual destructor could not serve.
    if (std::strcmp(type, "qtmodbus") == 0)
        return std::make_shared<ModBusRTUClientQT>();
    if (std::strcmp(type, "qtcanbus") == 0)
        return std::make_shared<CanDriverQT>();
    return {};
}

const char* ClientDriver::errorText(Error error)
{
    switch (error) {
    case NoError: return "no error";
    case ReadError: return "read error";
    case WriteError: return "write error";
    case ConnectionError: return "connection error";
    case ConfigurationError: return "configuration error";
    case TimeoutError: return "time-out";
    case ProtocolError: return "protocol error";
    case ReplyAbortedError: return "reply aborted";
    case UnknownError: return "unknown error";
    case InvalidReplyError: return "invalid reply";
    }
    // Reached only by a value outside the enum, such as 12 cast to Error.
    return "unknown error";
}
