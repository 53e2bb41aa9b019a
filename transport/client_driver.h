#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "varn_info.h"

class QObject;

// A 16-bit register client: Modbus-RTU on a serial line or the hand's CAN register frames.
// Objects are made by create() as shared objects of their concrete type, so the last owner runs the
// concrete destructor; the destructor here is protected and never called through this class.
class ClientDriver
{
public:
    // Result of a register transfer; 0..8 are numbered as QModbusDevice::Error.
    enum Error {
        NoError = 0,
        ReadError = 1,              // also: a read reply with another register count than asked
        WriteError = 2,
        ConnectionError = 3,
        ConfigurationError = 4,
        TimeoutError = 5,           // no reply after the retry
        ProtocolError = 6,          // also: an exception reply of the node
        ReplyAbortedError = 7,
        UnknownError = 8,
        InvalidReplyError = 9,      // reply does not decode or carries too few values
    };

    // Fixed name of the client kind: "ModBus" or "CanBus".
    virtual const char* getName() const = 0;
    // PROTOCOL_TYPE of the register protocol family served: 1 Modbus-RTU, 3 CAN registers.
    virtual int getType() const = 0;
    // Starts a discovery broadcast; false when the link has none (onFound is then never called).
    virtual bool startScan(bool& unused, std::function<void(VarnInfo*)> onFound) = 0;
    virtual void stopScan() = 0;
    // Opens the named link at rate (baud, or CAN bit rate); true when usable.
    virtual bool connectDevice(const char* port, uint32_t rate) = 0;
    virtual void disconnectDevice() = 0;
    // Calls notify on this thread once each time the open link goes away by itself (a USB adapter
    // unplugged, the far end of a pty closed), never for disconnectDevice(), until context is
    // destroyed; the link is closed by then. A client that cannot tell never calls it.
    virtual void notifyOnLoss(QObject* context, std::function<void()> notify);
    // Reads count registers of node server from start; on NoError values holds them in address order.
    virtual Error readRegisters(uint8_t server, uint16_t start, uint16_t count, std::vector<uint16_t>& values) = 0;
    // Writes values to consecutive registers of node server from start; NoError when acknowledged.
    virtual Error writeRegisters(uint8_t server, uint16_t start, const std::vector<uint16_t>& values) = 0;

    // A new, unconnected client for "qtmodbus" or "qtcanbus"; empty for every other name (exact,
    // case-sensitive).
    static std::shared_ptr<ClientDriver> create(const char* type);

    // Text for an error code, for debug lines.
    static const char* errorText(Error error);

protected:
    ClientDriver() = default;
    ~ClientDriver() = default;
    ClientDriver(const ClientDriver&) = delete;
    ClientDriver& operator=(const ClientDriver&) = delete;
};
