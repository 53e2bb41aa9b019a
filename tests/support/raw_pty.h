#pragma once

#include <QString>

// A pseudo-terminal in raw mode, as the virtual hands serve it: the test side reads and writes the
// master, the tool opens the slave's path like a serial line. The slave stays open on the test side
// too, so the master never sees a hang-up between two opens of the tool.
struct RawPty
{
    int masterFd = -1;
    int slaveFd = -1;
    QString slavePath;     // e.g. "/dev/pts/7"
};

// Opens a pty with both descriptors close-on-exec; false, with nothing left open, on failure.
bool openRawPty(RawPty& pty);
