/*
 * Keeps a process-wide table of ports by name, so callers asking for the same name share one
 * object and its line.
 */
#include "serial_port.h"

#include <cstring>

#include "serial_port_qt.h"
#include "serial_port_qt_can.h"

std::map<std::string, std::shared_ptr<SerialPort>> SerialPort::_ports;
std::mutex SerialPort::_mutex;

void SerialPort::notifyOnReceive(QObject*, std::function<void()>) {}

void SerialPort::notifyOnLoss(QObject*, std::function<void()>) {}

std::shared_ptr<SerialPort> SerialPort::get(const char* type, const char* name)
{
    if (type == nullptr || name == nullptr)
        return {};
    // Held over both search and insert, so two threads asking for a new name cannot each create a
    // port.
    std::lock_guard<std::mutex> lock(_mutex);
    // A name keeps the type it was first registered with, whatever later callers ask for.
    const auto found = _ports.find(name);
    if (found != _ports.end())
        return found->second;

    std::shared_ptr<SerialPort> port;
    if (std::strcmp(type, "libserial") == 0)
        return {};
    if (std::strcmp(type, "qtserial") == 0)
        port = std::make_shared<SerialPortQT>();
    else if (std::strcmp(type, "qtcanbus") == 0)
        port = std::make_shared<SerialPortQTCAN>();
    else
        return {};
    // The table's own reference keeps the port alive after its callers let go; an unknown type
    // returned above and leaves the name free.
    _ports.emplace(name, port);
    return port;
}
