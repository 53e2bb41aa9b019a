#include "modbus-rtu_client_qt.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QSerialPort>
#include <QTimer>
#include <QVariant>

namespace {

Q_LOGGING_CATEGORY(lcModbus, "varn.transport")

constexpr int kReadTimeoutMs = 100;
constexpr int kWriteTimeoutMs = 750;
constexpr int kRetries = 1;
// Beyond the time-out of every send, before a reply that never finishes is given up.
constexpr int kWatchdogMarginMs = 500;
// 0 asks Qt for the least inter-frame silence Modbus-RTU allows at the baud rate (2 ms above 19200).
constexpr int kInterFrameDelayUs = 0;

// Bytes after this much silence start a new frame (3.5 characters are far less at any baud rate
// used here; the margin covers event-loop latency).
constexpr qint64 kFrameGapMs = 5;
// A timed-out node whose line stays quiet this long is taken to have given up its late answers.
constexpr qint64 kLateReplyQuietMs = 500;
// Late answers are looked for this long after the time-out, and no longer, even on a line that
// never goes quiet.
constexpr qint64 kLateReplyWindowMs = 2000;

} // namespace

ModBusRTUClientQT::ModBusRTUClientQT()
{
    _clock.start();
}

ModBusRTUClientQT::~ModBusRTUClientQT()
{
    _client.disconnectDevice();
}

const char* ModBusRTUClientQT::getName() const
{
    return "ModBus";
}

int ModBusRTUClientQT::getType() const
{
    return 1;
}

bool ModBusRTUClientQT::startScan(bool&, std::function<void(VarnInfo*)>)
{
    return false;
}

void ModBusRTUClientQT::stopScan()
{
}

bool ModBusRTUClientQT::connectDevice(const char* port, uint32_t baud)
{
    // Qt refuses to open a device that is not unconnected; reopening starts from a closed line.
    if (_client.state() != QModbusDevice::UnconnectedState)
        _client.disconnectDevice();

    // Every value is set here: Qt's defaults (19200 baud, even parity, 1000 ms, 3 retries) differ.
    _client.setConnectionParameter(QModbusDevice::SerialPortNameParameter, QString::fromUtf8(port));
    _client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, static_cast<qint32>(baud));
    _client.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
    _client.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    _client.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    _client.setTimeout(kReadTimeoutMs);
    _client.setNumberOfRetries(kRetries);
    _client.setInterFrameDelay(kInterFrameDelayUs);

    if (_line.isNull()) {
        _line = _client.findChild<QSerialPort*>();
        if (!_line.isNull()) {
            QObject::connect(_line.data(), &QSerialPort::readyRead, _line.data(), [this] { onLineActivity(); });
            QObject::connect(_line.data(), &QSerialPort::errorOccurred, _line.data(),
                             [this](QSerialPort::SerialPortError error) { onSerialError(error); });
        }
    }
    return _client.connectDevice();
}

void ModBusRTUClientQT::disconnectDevice()
{
    _client.disconnectDevice();
}

ClientDriver::Error ModBusRTUClientQT::readRegisters(uint8_t server, uint16_t start, uint16_t count,
                                                     std::vector<uint16_t>& values)
{
    drainLateReplies(server);
    const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, start, count);
    _client.setTimeout(kReadTimeoutMs);
    QModbusReply* reply = _client.sendReadRequest(unit, server);
    if (reply == nullptr) {
        qCDebug(lcModbus).noquote() << "sendReadRequest failed:" << _client.errorString();
        return translateError(_client.error());
    }
    if (!waitFor(reply, kReadTimeoutMs)) {
        qCDebug(lcModbus) << "Read reply never finished, taken as a time-out";
        noteTimedOut(server);
        reply->deleteLater();
        return TimeoutError;
    }

    const QModbusDevice::Error error = reply->error();
    if (error != QModbusDevice::NoError) {
        if (error == QModbusDevice::TimeoutError)
            noteTimedOut(server);
        reply->deleteLater();
        return translateError(error);
    }
    const QModbusDataUnit result = reply->result();
    values.clear();
    values.reserve(result.valueCount());
    for (qsizetype i = 0; i < result.valueCount(); ++i)
        values.push_back(result.value(i));
    QModbusDevice::Error status = QModbusDevice::NoError;
    if (values.size() != count) {
        qCDebug(lcModbus, "Invalid values.size() %lld, expected %d", static_cast<long long>(values.size()),
                static_cast<int>(count));
        status = QModbusDevice::ReadError;
    }
    reply->deleteLater();
    return translateError(status);
}

ClientDriver::Error ModBusRTUClientQT::writeRegisters(uint8_t server, uint16_t start,
                                                      const std::vector<uint16_t>& values)
{
    drainLateReplies(server);
    const QList<quint16> words(values.begin(), values.end());
    const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, start, words);
    _client.setTimeout(kWriteTimeoutMs);
    QModbusReply* reply = _client.sendWriteRequest(unit, server);
    if (reply == nullptr) {
        qCDebug(lcModbus).noquote() << "sendWriteRequest failed:" << _client.errorString();
        return translateError(_client.error());
    }
    if (!waitFor(reply, kWriteTimeoutMs)) {
        qCDebug(lcModbus) << "Write reply never finished, taken as a time-out";
        noteTimedOut(server);
        reply->deleteLater();
        return TimeoutError;
    }

    const QModbusDevice::Error error = reply->error();
    const char* name = QMetaEnum::fromType<QModbusDevice::Error>().valueToKey(error);
    qCDebug(lcModbus).noquote() << QStringLiteral("sendWriteRequest replied %1, %2")
                                       .arg(QString::fromLatin1(name != nullptr ? name : "?"), reply->errorString());
    if (error == QModbusDevice::TimeoutError)
        noteTimedOut(server);
    reply->deleteLater();
    return translateError(error);
}

ClientDriver::Error ModBusRTUClientQT::translateError(QModbusDevice::Error error) const
{
    const int code = static_cast<int>(error);
    if (code < 0 || code > UnknownError)
        return UnknownError;
    return static_cast<Error>(code);
}

bool ModBusRTUClientQT::waitFor(QModbusReply* reply, int timeoutMs)
{
    if (reply->isFinished())
        return true;
    // A reply finishes with its answer, after the time-out and retry, or aborted when the line
    // closes; a Qt client whose line failed under it may never finish it, so a watchdog bounds the
    // wait as well.
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(reply, &QModbusReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    watchdog.start(timeoutMs * (1 + kRetries) + kWatchdogMarginMs);
    loop.exec();
    return reply->isFinished();
}

void ModBusRTUClientQT::noteTimedOut(uint8_t server)
{
    const qint64 now = _clock.elapsed();
    LateReplies& late = _lateReplies[server];
    late.owed = 1 + kRetries;
    late.seen = 0;
    late.timedOutMs = now;
    late.lastActivityMs = now;
}

void ModBusRTUClientQT::onLineActivity()
{
    // Only the time of arrival matters here: the Qt client has already taken the bytes.
    const qint64 now = _clock.elapsed();
    for (auto it = _lateReplies.begin(); it != _lateReplies.end();) {
        LateReplies& late = it->second;
        if (now - late.timedOutMs >= kLateReplyWindowMs) {
            it = _lateReplies.erase(it);
            continue;
        }
        if (now - late.lastActivityMs >= kFrameGapMs)
            ++late.seen;
        late.lastActivityMs = now;
        ++it;
    }
}

void ModBusRTUClientQT::drainLateReplies(uint8_t server)
{
    // No request is open while this waits, so the Qt client drops whatever arrives, and it clears
    // the line before it sends the next request.
    while (_client.state() == QModbusDevice::ConnectedState) {
        // Looked up afresh each pass: line activity inside the wait may drop the entry.
        const auto it = _lateReplies.find(server);
        if (it == _lateReplies.end())
            return;
        const LateReplies& late = it->second;
        const qint64 now = _clock.elapsed();
        const qint64 quietMs = now - late.lastActivityMs;
        if ((late.seen >= late.owed && quietMs >= kFrameGapMs) || quietMs >= kLateReplyQuietMs)
            break;
        const qint64 leftMs = kLateReplyWindowMs - (now - late.timedOutMs);
        if (leftMs <= 0)
            break;
        const qint64 waitMs = late.seen >= late.owed ? kFrameGapMs - quietMs : kLateReplyQuietMs - quietMs;
        QEventLoop loop;
        QTimer slice;
        slice.setSingleShot(true);
        slice.setTimerType(Qt::PreciseTimer);
        QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (!_line.isNull())
            QObject::connect(_line.data(), &QSerialPort::readyRead, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        slice.start(static_cast<int>(qMin(waitMs, leftMs)));
        loop.exec();
    }
    _lateReplies.erase(server);
}

void ModBusRTUClientQT::onSerialError(int error)
{
    // A line that went away (adapter unplugged, far end of a pty closed) raises errors in a tight
    // loop; close it on the first one, later requests then fail at once with ConnectionError.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        if (_client.state() != QModbusDevice::UnconnectedState) {
            qCDebug(lcModbus).noquote() << "Serial line lost, closing:" << _line->errorString();
            QTimer::singleShot(0, _line.data(), [this] { _client.disconnectDevice(); });
        }
    }
}
