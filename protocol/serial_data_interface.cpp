/*
 * Moves bytes between the serial command library and the SerialPort kept as its context's user
 * pointer: SendData writes one frame, RecvData drains the port into the library's receiver, and
 * without a port both do nothing.
 */
#include "serial_data_interface.h"

#include "VarnSerialAPI.h"
#include "serial_port.h"

namespace {

SerialPort* portOf(void* context)
{
    return static_cast<SerialPort*>(HAND_GetUserPointer(static_cast<HandContext*>(context)));
}

} // namespace

int SendData(uint8_t address, uint8_t* data, uint8_t length, void* context)
{
    SerialPort* port = portOf(context);
    if (port == nullptr)
        return 0;
    // Clear before writing: bytes left from a timed-out reply would be parsed as this one's.
    port->clear(SerialPort::Both);
    port->write(address, data, length);
    return port->flush() ? 1 : 0;
}

void RecvData(void* context)
{
    SerialPort* port = portOf(context);
    if (port == nullptr)
        return;
    auto* handContext = static_cast<HandContext*>(context);
    while (port->bytesAvailable() > 0) {
        uint8_t byte = 0;
        // A read that yields no byte ends the loop, whatever bytesAvailable() reported.
        if (port->read(&byte, 1) != 1)
            break;
        HAND_OnData(handContext, byte);
    }
}
