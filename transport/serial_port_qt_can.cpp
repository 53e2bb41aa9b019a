/*
 * Carries a byte stream over CAN: write cuts bytes into frames and retries refused ones, while
 * Qt's framesReceived signal drives processReceivedFrames, which joins payloads into _queue for
 * read to drain. open creates the device and connects its signals, so it comes before any traffic.
 * Waits in write and flush run the event loop, so handlers may call this same port in the middle;
 * _waitingCalls makes open refuse then, and write checks the device again after waiting.
 */
#include "serial_port_qt_can.h"

#include <QCanBus>
#include <QCanBusFrame>
#include <QDateTime>
#include <QLoggingCategory>
#include <QScopedValueRollback>

#include <algorithm>

#include "timer_qt.h"
#include "transport_settings.h"

namespace {
Q_LOGGING_CATEGORY(lcTransport, "varn.transport")

constexpr int kBitRate = 1000000;
constexpr quint32 kReceiveId = 1;
constexpr uint32_t kFrameBytes = 8;
constexpr uint32_t kRetryDelayMs = 10;

} // namespace

SerialPortQTCAN::SerialPortQTCAN() = default;

SerialPortQTCAN::~SerialPortQTCAN()
{
    if (_device) {
        // Signals are cut first so that disconnecting the device cannot call slots of an object
        // being destroyed.
        QObject::disconnect(_device.get(), nullptr, this, nullptr);
        if (isUsable())
            _device->disconnectDevice();
    }
}

bool SerialPortQTCAN::isUsable() const
{
    if (!_device)
        return false;
    const auto state = _device->state();
    return state == QCanBusDevice::ConnectedState || state == QCanBusDevice::ConnectingState;
}

int SerialPortQTCAN::bytesAvailable()
{
    return static_cast<int>(_queue.size());
}

int SerialPortQTCAN::read(uint8_t* buf, uint32_t length)
{
    if (buf == nullptr)
        return 0;
    const int count = static_cast<int>(std::min<qsizetype>(length, _queue.size()));
    std::copy(_queue.cbegin(), _queue.cbegin() + count, buf);
    _queue.remove(0, count);
    return count;
}

int SerialPortQTCAN::write(uint8_t id, uint8_t* data, uint32_t length)
{
    if (!isUsable() || data == nullptr || length == 0)
        return 0;
    // Counts the write or flush as waiting while it lives.
    const QScopedValueRollback<int> waiting(_waitingCalls, _waitingCalls + 1);
    // A 20-byte buffer becomes frames of 8, 8 and 4 bytes at offsets 0, 8 and 16.
    for (uint32_t offset = 0; offset < length; offset += kFrameBytes) {
        // The bus may drop inside the retry below; the rest then counts as handled without frames.
        if (!isUsable())
            continue;
        const uint32_t chunk = std::min(kFrameBytes, length - offset);
        QCanBusFrame frame(id, QByteArray(reinterpret_cast<const char*>(data + offset), static_cast<int>(chunk)));
        frame.setFlexibleDataRateFormat(false);
        frame.setTimeStamp(QCanBusFrame::TimeStamp::fromMicroSeconds(QDateTime::currentMSecsSinceEpoch() * 1000));
        // One count per frame, shared by the wait for the connection and the retries below: 50
        // attempts mean at most 49 delays.
        int attempt = 1;
        // A device that is still connecting refuses every frame: wait for it within the same bound.
        while (_device->state() == QCanBusDevice::ConnectingState && attempt < kWriteAttempts) {
            ++attempt;
            DelayMilliSecondsImpl(kRetryDelayMs);
        }
        // A device still connecting after the last wait passes this check and gets a single
        // writeFrame; a refusal then returns at once.
        if (!isUsable())
            continue;
        while (!_device->writeFrame(frame)) {
            qCDebug(lcTransport, "QCanBusDevice::writeFrame() failed");
            // offset counts the bytes of the earlier frames, so giving up on the third frame of a
            // 20-byte buffer returns 16.
            if (attempt >= kWriteAttempts)
                return static_cast<int>(offset);
            ++attempt;
            DelayMilliSecondsImpl(kRetryDelayMs);
            if (!isUsable())
                break;
        }
    }
    return static_cast<int>(length);
}

bool SerialPortQTCAN::open(const char* name, uint32_t)
{
    // A handler run inside a waiting write or flush must not delete the device under it.
    if (_waitingCalls > 0) {
        qCDebug(lcTransport) << "CAN port open refused: a write or flush of this port is still waiting";
        return false;
    }
    if (_device && _device->state() == QCanBusDevice::ConnectedState)
        _device->disconnectDevice();

    QString errorText;
    const QString plugin = TransportSettings::canPlugin();
    QCanBusDevice* created = QCanBus::instance()->createDevice(
        plugin, name != nullptr ? QString::fromUtf8(name) : QString(), &errorText);
    // On failure the previous device object and the unread bytes stay in place; both are replaced
    // only once a new device exists.
    if (created == nullptr) {
        qCDebug(lcTransport) << "cannot create CAN device" << plugin << (name ? name : "") << ":" << errorText;
        return false;
    }
    created->setConfigurationParameter(QCanBusDevice::BitRateKey, kBitRate);
    QObject::connect(created, &QCanBusDevice::errorOccurred, this, &SerialPortQTCAN::processErrors);
    QObject::connect(created, &QCanBusDevice::framesReceived, this, &SerialPortQTCAN::processReceivedFrames);
    if (_device)
        QObject::disconnect(_device.get(), nullptr, this, nullptr);
    // createDevice hands ownership to the caller, and _device takes it here. The old device's
    // signals are cut before this, as the slots work on _device and not on the sender.
    _device.reset(created);
    _queue.clear();
    _droppedBytes = 0;
    // True can mean that connecting has merely started: write waits for the connection, while
    // flush returns false until it is up.
    return _device->connectDevice();
}

void SerialPortQTCAN::close()
{
    if (!_device)
        return;
    // The device object is kept, because a write or flush waiting further up the stack still uses
    // it. _queue is kept too, so bytes received before the close can still be read.
    QObject::disconnect(_device.get(), nullptr, this, nullptr);
    if (isUsable())
        _device->disconnectDevice();
}

bool SerialPortQTCAN::flush()
{
    if (!_device || _device->state() != QCanBusDevice::ConnectedState)
        return false;
    // Nothing queued counts as flushed, without running an event loop.
    if (_device->framesToWrite() == 0)
        return true;
    // Runs a local event loop until the frames are out.
    // Counts the write or flush as waiting while it lives.
    const QScopedValueRollback<int> waiting(_waitingCalls, _waitingCalls + 1);
    return _device->waitForFramesWritten(kFlushTimeoutMs);
}

bool SerialPortQTCAN::clear(SerialPort::Dir direction)
{
    // The queue belongs to this class, so it is emptied even when there is no device and the
    // result is false.
    if (direction == SerialPort::Input || direction == SerialPort::Both) {
        _queue.clear();
        _droppedBytes = 0;
    }
    if (!_device)
        return false;
    // Qt refuses, with a warning, to clear the buffers of a device that is not connected.
    if (_device->state() != QCanBusDevice::ConnectedState)
        return true;
    switch (direction) {
    case SerialPort::Input:
        _device->clear(QCanBusDevice::Input);
        break;
    case SerialPort::Output:
        _device->clear(QCanBusDevice::Output);
        break;
    case SerialPort::Both:
        _device->clear(QCanBusDevice::AllDirections);
        break;
    }
    return true;
}

void SerialPortQTCAN::processReceivedFrames()
{
    if (!_device)
        return;
    qsizetype received = 0;
    while (_device->framesAvailable() > 0) {
        const QCanBusFrame frame = _device->readFrame();
        // readFrame has already taken the frame out of the device, so skipping it still moves the
        // loop forward.
        if (frame.frameType() != QCanBusFrame::DataFrame || frame.frameId() != kReceiveId)
            continue;
        const QByteArray payload = frame.payload();
        for (char byte : payload)
            _queue.append(static_cast<uint8_t>(byte));
        received += payload.size();
    }
    // Trimmed once after the loop, so the queue may exceed the limit meanwhile. With 65530 bytes
    // queued, an 8-byte payload makes 65538, and the 2 oldest go.
    const qsizetype excess = _queue.size() - kReceiveQueueLimit;
    if (excess > 0) {
        // Reading does not reset _droppedBytes; only open and an input clear do, so a later
        // overflow without either stays unlogged.
        if (_droppedBytes == 0)
            qCDebug(lcTransport) << "CAN receive queue full at" << kReceiveQueueLimit << "bytes: dropping the oldest";
        _droppedBytes += excess;
        _queue.remove(0, excess);
    }
    // Emitted last, so a handler that reads at once sees the trimmed queue. Skipped frames and
    // empty payloads wake nobody.
    if (received > 0)
        emit bytesReceived();
}

void SerialPortQTCAN::notifyOnReceive(QObject* context, std::function<void()> notify)
{
    // Each call adds another connection, so several waiters can be notified of the same bytes.
    QObject::connect(this, &SerialPortQTCAN::bytesReceived, context, std::move(notify));
}

void SerialPortQTCAN::processErrors(QCanBusDevice::CanBusError error) const
{
    // Errors are only logged here; the other methods notice a lost bus through the device's state.
    switch (error) {
    case QCanBusDevice::ReadError:
    case QCanBusDevice::WriteError:
    case QCanBusDevice::ConnectionError:
    case QCanBusDevice::ConfigurationError:
    case QCanBusDevice::UnknownError:
        if (_device)
            qCDebug(lcTransport, "Error:%s", qPrintable(_device->errorString()));
        break;
    default:
        break;
    }
}
