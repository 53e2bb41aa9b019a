#pragma once

#include <QString>

// The virtualcan channel "tcp://127.0.0.1:PORT/can0" of this process, on a TCP port that was free at
// the first call, so that tests running in parallel never share a relay and see each other's frames.
// Qt 6.4 runs one relay per process, on the port of the first device opened: every device of the
// process must use this same channel.
QString processVirtualCanChannel();
// True when Qt's virtualcan plugin is installed.
bool hasVirtualCan();
