#include "raw_pty.h"

#include <QFileInfo>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int kMaxPtyAttempts = 8;

bool openOne(RawPty& pty)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    char name[256] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        ::close(slave);
        return false;
    }
    pty.masterFd = master;
    pty.slaveFd = slave;
    pty.slavePath = QString::fromLocal8Bit(name);
    return true;
}

void closeOne(RawPty& pty)
{
    ::close(pty.masterFd);
    ::close(pty.slaveFd);
    pty = RawPty();
}

// QSerialPort locks a line with a file "LCK..pts_N" and, on close, drops the lock only after closing
// the line. A pty number freed by another test process can be handed out again inside that window,
// and the tool's open of it would then fail on the other process's lock.
bool hasSerialLock(const QString& slavePath)
{
    QString name = slavePath;
    name.remove(0, int(sizeof("/dev/") - 1));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString lockName = QStringLiteral("LCK..") + name;
    for (const char* dir : {"/var/lock/", "/run/lock/", "/tmp/"}) {
        if (QFileInfo::exists(QLatin1String(dir) + lockName))
            return true;
    }
    return false;
}

} // namespace

bool openRawPty(RawPty& pty)
{
    // Keep a locked pty open while taking the next, so the next one gets another number.
    std::vector<RawPty> skipped;
    bool isOpen = false;
    for (int attempt = 0; attempt < kMaxPtyAttempts && !isOpen; ++attempt) {
        RawPty candidate;
        if (!openOne(candidate))
            break;
        if (hasSerialLock(candidate.slavePath) && attempt + 1 < kMaxPtyAttempts) {
            skipped.push_back(candidate);
            continue;
        }
        pty = candidate;
        isOpen = true;
    }
    for (RawPty& held : skipped)
        closeOne(held);
    return isOpen;
}
