#pragma once

#include <QString>

// How the firmware update opens the raw port of a port name: the port type for SerialPort::get and
// the line speed (the CAN port ignores it).
struct PortImpl
{
    const char* prefix;
    const char* type;
    int baud;
};

// Searched in order: the Windows names, then the Linux serial and CAN names.
extern const PortImpl PORT_IMPLS[6];

// The first row whose prefix begins name (case-sensitive); null when there is none.
const PortImpl* findPortImpl(const QString& name);
