#pragma once

#include <QCanBusFrame>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QCanBusDevice;

// The virtualcan channel "tcp://127.0.0.1:PORT/can0" of this process, on a TCP port that was free at
// the first call, so that tests running in parallel never share a relay and see each other's frames.
// Qt 6.4 runs one relay per process, on the port of the first device opened: every device of the
// process must use this same channel.
QString processVirtualCanChannel();
// True when Qt's virtualcan plugin is installed.
bool hasVirtualCan();
// Connects the device and waits up to 3 s until it is up, as virtualcan connects in the background;
// false when it refuses, falls back to unconnected or is still connecting when the wait runs out.
bool connectCanDevice(QCanBusDevice& device);

// One more device on a virtualcan channel, the test side's view of the bus: it records every frame
// the other devices send and sends frames of its own.
class CanPeer : public QObject
{
public:
    CanPeer();
    ~CanPeer() override;

    // Joins the channel; false when the device cannot be made or is not connected within 3 s.
    bool open(const QString& channel);
    // Frames recorded since the last take, after waiting up to 3 s until there are count of them
    // (fewer when the wait runs out); forgets them.
    QList<QCanBusFrame> takeFrames(int count);
    // Sends one frame; false when the device refuses it.
    bool writeFrame(const QCanBusFrame& frame);

private:
    std::unique_ptr<QCanBusDevice> _device;
    QList<QCanBusFrame> _frames;
};
