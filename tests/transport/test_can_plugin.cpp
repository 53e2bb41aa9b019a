/*
 * Keeps a process-wide record of CAN frames per channel in place of real hardware. A written frame
 * waits in Qt's outgoing queue until the hold timer fires, and sendHeldFrames() then moves it into
 * the shared Bus record that sentOn() reads. Opening a device registers it for its channel, which
 * is how deliver() finds where to put received frames.
 */
#include "test_can_plugin.h"

#include <QHash>

namespace {

struct Bus
{
    QHash<QString, QList<QCanBusFrame>> sent;
    QHash<QString, TestCanDevice*> connected;
    int framesToRefuse = 0;
};

// Never destroyed: the port registry, built before it, destroys its ports and their devices after
// it at exit, and they still sign off here.
Bus& bus()
{
    static Bus* const instance = new Bus;
    return *instance;
}

} // namespace

TestCanDevice::TestCanDevice(const QString& channel)
    : _channel(channel)
{
    _holdTimer.setSingleShot(true);
    connect(&_holdTimer, &QTimer::timeout, this, &TestCanDevice::sendHeldFrames);
}

TestCanDevice::~TestCanDevice()
{
    // A device opened later on the same channel may have taken this entry over, and its
    // registration must survive.
    if (bus().connected.value(_channel) == this)
        bus().connected.remove(_channel);
}

bool TestCanDevice::writeFrame(const QCanBusFrame& frame)
{
    if (state() != ConnectedState)
        return false;
    if (bus().framesToRefuse > 0) {
        --bus().framesToRefuse;
        return false;
    }
    enqueueOutgoingFrame(frame);
    // The timer is not restarted by later frames: those written at 0 and 20 ms both leave at 30
    // ms.
    if (!_holdTimer.isActive())
        _holdTimer.start(kHoldMs);
    return true;
}

QString TestCanDevice::interpretErrorFrame(const QCanBusFrame&)
{
    return {};
}

QList<QCanBusFrame> TestCanDevice::sentOn(const QString& channel)
{
    return bus().sent.value(channel);
}

void TestCanDevice::refuseNextFrames(int count)
{
    bus().framesToRefuse = count;
}

bool TestCanDevice::deliver(const QString& channel, const QList<QCanBusFrame>& frames)
{
    TestCanDevice* device = bus().connected.value(channel);
    if (device == nullptr)
        return false;
    device->enqueueReceivedFrames(frames);
    return true;
}

void TestCanDevice::reset()
{
    // Open devices stay registered, so deliver() keeps working after a reset.
    bus().sent.clear();
    bus().framesToRefuse = 0;
}

bool TestCanDevice::open()
{
    bus().connected.insert(_channel, this);
    setState(ConnectedState);
    return true;
}

void TestCanDevice::close()
{
    if (bus().connected.value(_channel) == this)
        bus().connected.remove(_channel);
    // Frames still held at this point are not recorded as sent by this timer run.
    _holdTimer.stop();
    setState(UnconnectedState);
}

void TestCanDevice::sendHeldFrames()
{
    qint64 count = 0;
    while (hasOutgoingFrames()) {
        bus().sent[_channel].append(dequeueOutgoingFrame());
        ++count;
    }
    // One signal covers the whole batch, after the record is complete, so a flush that wakes on it
    // finds its frames in sentOn().
    if (count > 0)
        emit framesWritten(count);
}

QCanBusDevice* TestCanFactory::createDevice(const QString& interfaceName, QString*) const
{
    return new TestCanDevice(interfaceName);
}

QList<QCanBusDeviceInfo> TestCanFactory::availableDevices(QString*) const
{
    return {};
}
