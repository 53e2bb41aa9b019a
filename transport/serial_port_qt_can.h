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

    SerialPortQTCAN();
    ~SerialPortQTCAN() override;

    int bytesAvailable() override;
    int read(uint8_t* buf, uint32_t length) override;
    int write(uint8_t id, uint8_t* data, uint32_t length) override;
    bool open(const char* name, uint32_t baud) override;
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
};
