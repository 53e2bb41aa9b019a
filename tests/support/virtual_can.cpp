/*
 * Gives the process its own virtualcan channel, waits out connects that finish in the background,
 * and offers a peer device that queues the frames it sees. The waits run the caller's event loop,
 * so other handlers may run meanwhile.
 */
#include "virtual_can.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

namespace {

constexpr int kConnectWaitMs = 3000;
constexpr int kPeerWaitMs = 3000;
constexpr int kEventSliceMs = 10;

} // namespace

QString processVirtualCanChannel()
{
    static const QString channel = [] {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QString();
        const quint16 port = probe.serverPort();
        // The relay must be able to listen on this port, so the probe lets go of it first.
        probe.close();
        return QString("tcp://127.0.0.1:%1/can0").arg(port);
    }();
    return channel;
}

bool hasVirtualCan()
{
    return QCanBus::instance()->plugins().contains("virtualcan");
}

bool connectCanDevice(QCanBusDevice& device)
{
    if (!device.connectDevice())
        return false;
    // A device already connected would send no further signal, and the loop would wait its full
    // time.
    if (device.state() != QCanBusDevice::ConnectedState) {
        QEventLoop loop;
        QTimer::singleShot(kConnectWaitMs, &loop, &QEventLoop::quit);
        QObject::connect(&device, &QCanBusDevice::stateChanged, &loop, [&loop](QCanBusDevice::CanBusDeviceState state) {
            if (state == QCanBusDevice::ConnectedState || state == QCanBusDevice::UnconnectedState)
                loop.quit();
        });
        loop.exec();
    }
    return device.state() == QCanBusDevice::ConnectedState;
}

CanPeer::CanPeer() = default;

// Defined here because unique_ptr needs the complete QCanBusDevice to delete it.
CanPeer::~CanPeer() = default;

bool CanPeer::open(const QString& channel)
{
    _frames.clear();
    _device.reset(QCanBus::instance()->createDevice("virtualcan", channel));
    if (!_device)
        return false;
    QObject::connect(_device.get(), &QCanBusDevice::framesReceived, this, [this] {
        // One signal may stand for several frames.
        while (_device->framesAvailable() > 0)
            _frames.append(_device->readFrame());
    });
    return connectCanDevice(*_device);
}

QList<QCanBusFrame> CanPeer::takeFrames(int count)
{
    const QDeadlineTimer deadline(kPeerWaitMs);
    // Returns at once when enough frames are queued, and hands over extra ones too.
    while (_frames.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kEventSliceMs);
    QList<QCanBusFrame> frames = _frames;
    _frames.clear();
    return frames;
}

bool CanPeer::writeFrame(const QCanBusFrame& frame)
{
    return _device && _device->writeFrame(frame);
}
