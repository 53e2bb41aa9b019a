#pragma once

#include <QCanBusDevice>
#include <QList>
#include <QObject>

#include <memory>

#include "serial_port.h"

// SerialPort over a CAN channel of the Qt CAN plugin named by TransportSettings::canPlugin() at the
// time of open ("peakcan" by default), at 1 Mbit/s. Outgoing bytes go out in classic data frames of up to 8 bytes with the
// caller's identifier; the payloads of incoming data frames with identifier 1 join one byte queue.
class SerialPortQTCAN : public QObject, public SerialPort
{
    Q_OBJECT

public:
    // Attempts per refused frame before write gives up (10 ms of event processing between two).
    static constexpr int kWriteAttempts = 50;
    // Longest wait of flush for queued frames to go out.
    static constexpr int kFlushTimeoutMs = 100;
    // Received bytes kept unread at most; past it the oldest are dropped (a node that keeps
    // sending identifier 1 while nobody reads would otherwise fill the memory).
    static constexpr int kReceiveQueueLimit = 64 * 1024;

    SerialPortQTCAN();
    ~SerialPortQTCAN() override;

    int bytesAvailable() override;
    int read(uint8_t* buf, uint32_t length) override;
    // Waits between attempts while the device refuses a frame, processing events.
    int write(uint8_t id, uint8_t* data, uint32_t length) override;
    // Refused (false) while a write or flush of this port waits: it would replace the device
    // under the waiting call.
    bool open(const char* name, uint32_t baud) override;
    // Takes effect at once, also inside a waiting write or flush, which then ends early.
    void close() override;
    bool flush() override;
    bool clear(SerialPort::Dir direction) override;
    void notifyOnReceive(QObject* context, std::function<void()> notify) override;

signals:
    // Payload bytes of received frames joined the queue.
    void bytesReceived();

public slots:
    void processReceivedFrames();
    void processErrors(QCanBusDevice::CanBusError error) const;

private:
    // Connected, or still connecting: a device that is connecting takes frames once it is up.
    bool isUsable() const;

    std::shared_ptr<QCanBusDevice> _device;
    QList<uint8_t> _queue;
    // Bytes dropped from the full queue since it was last emptied on purpose; one debug line each time
    // it starts.
    qint64 _droppedBytes = 0;
    // Writes and flushes of this port waiting in the event loop.
    int _waitingCalls = 0;
};
