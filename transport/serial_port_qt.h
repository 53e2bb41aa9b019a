#pragma once

#include <QObject>
#include <QSerialPort>

#include "serial_port.h"

// SerialPort over a serial line: 8N1, no flow control, settings applied at every open. The line
// closes itself on its first resource or read error (a USB adapter unplugged, a pty's far end gone),
// so later operations fail at once instead of drowning the event loop in error signals.
class SerialPortQT : public QObject, public SerialPort
{
    Q_OBJECT

public:
    SerialPortQT();
    ~SerialPortQT() override;

    int bytesAvailable() override;
    int read(uint8_t* buf, uint32_t length) override;
    int write(uint8_t id, uint8_t* data, uint32_t length) override;
    bool open(const char* name, uint32_t baud) override;
    void close() override;
    bool flush() override;
    bool clear(SerialPort::Dir direction) override;
    void notifyOnReceive(QObject* context, std::function<void()> notify) override;
    void notifyOnLoss(QObject* context, std::function<void()> notify) override;

signals:
    // The open line went away by itself and has just been closed; once per open.
    void lineLost();

private:
    void onError(QSerialPort::SerialPortError error);

    QSerialPort _port;
    // Counts the opens, so that the close scheduled for a line that failed never shuts a line
    // opened after it.
    quint64 _openGeneration = 0;
};
