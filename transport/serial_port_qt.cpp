#include "serial_port_qt.h"

#include <QLoggingCategory>
#include <QMetaObject>

namespace {
Q_LOGGING_CATEGORY(lcTransport, "varn.transport")
}

SerialPortQT::SerialPortQT()
{
    QObject::connect(&_port, &QSerialPort::errorOccurred, &_port,
                     [this](QSerialPort::SerialPortError error) { onError(error); });
}

SerialPortQT::~SerialPortQT()
{
    _port.close();
}

void SerialPortQT::onError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (!_port.isOpen())
        return;
    qCDebug(lcTransport) << "serial line" << _port.portName() << "lost:" << _port.errorString() << "- closing it";
    // Close once the notifier that raised the error has returned: closing deletes that notifier.
    // By then the port may have been closed and opened on another device: leave that line alone.
    const quint64 failedLine = _openGeneration;
    QMetaObject::invokeMethod(&_port, [this, failedLine] {
        if (!_port.isOpen() || _openGeneration != failedLine)
            return;
        _port.close();
        emit lineLost();
    }, Qt::QueuedConnection);
}

int SerialPortQT::bytesAvailable()
{
    return static_cast<int>(_port.bytesAvailable());
}

// A closed line fails here without asking Qt, which would log a warning for every call.
int SerialPortQT::read(uint8_t* buf, uint32_t length)
{
    if (buf == nullptr || !_port.isOpen())
        return -1;
    return static_cast<int>(_port.read(reinterpret_cast<char*>(buf), length));
}

int SerialPortQT::write(uint8_t, uint8_t* data, uint32_t length)
{
    if (data == nullptr || !_port.isOpen())
        return -1;
    return static_cast<int>(_port.write(reinterpret_cast<const char*>(data), length));
}

bool SerialPortQT::open(const char* name, uint32_t baud)
{
    // Opening an open line fails; its live settings stay as they are.
    if (_port.isOpen())
        return false;
    _port.setPortName(name != nullptr ? QString::fromUtf8(name) : QString());
    _port.setBaudRate(static_cast<qint32>(baud), QSerialPort::AllDirections);
    _port.setParity(QSerialPort::NoParity);
    _port.setDataBits(QSerialPort::Data8);
    _port.setStopBits(QSerialPort::OneStop);
    _port.setFlowControl(QSerialPort::NoFlowControl);
    ++_openGeneration;
    return _port.open(QIODevice::ReadWrite);
}

void SerialPortQT::close()
{
    _port.close();
}

bool SerialPortQT::flush()
{
    if (!_port.isOpen())
        return false;
    return _port.flush();
}

bool SerialPortQT::clear(SerialPort::Dir direction)
{
    if (!_port.isOpen())
        return false;
    switch (direction) {
    case SerialPort::Input:
        return _port.clear(QSerialPort::Input);
    case SerialPort::Output:
        return _port.clear(QSerialPort::Output);
    case SerialPort::Both:
        return _port.clear(QSerialPort::AllDirections);
    }
    // Not through Qt: its clear with no direction still discards the driver's unsent output.
    return true;
}

void SerialPortQT::notifyOnReceive(QObject* context, std::function<void()> notify)
{
    QObject::connect(&_port, &QSerialPort::readyRead, context, std::move(notify));
}

void SerialPortQT::notifyOnLoss(QObject* context, std::function<void()> notify)
{
    QObject::connect(this, &SerialPortQT::lineLost, context, std::move(notify));
}
