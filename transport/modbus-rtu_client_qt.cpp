#include "modbus-rtu_client_qt.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTimer>
#include <QVariant>

#include <utility>

#include "modbus_rtu_frame.h"

namespace {

Q_LOGGING_CATEGORY(lcModbus, "varn.transport")

constexpr int kReadTimeoutMs = 100;
constexpr int kWriteTimeoutMs = 750;
// Sends after the first when a request draws no reply. Made here rather than by the Qt client, so
// that every send is known and a send left unanswered is owed.
constexpr int kRetries = 1;
// Beyond the time-out of a send, before a reply that never finishes is given up.
constexpr int kWatchdogMarginMs = 500;
// 0 asks Qt for the least inter-frame silence Modbus-RTU allows at the baud rate (2 ms above 19200).
constexpr int kInterFrameDelayUs = 0;
// Qt sends requests to server address 0 as broadcasts, which no server answers.
constexpr uint8_t kBroadcastAddress = 0;

// Poll step of the drain: the line's signals are held back then, so no arrival wakes the loop.
constexpr int kDrainPollMs = 2;
// Silence inside a frame after which its first byte is given up; USB adapters deliver received
// bytes in slices of up to 16 ms, so a shorter pause may fall inside a frame.
constexpr qint64 kFrameSilenceMs = 50;

bool isLineGone(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
}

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
    _lineHold.reset();
    _lateReplies.clear();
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
    _client.setNumberOfRetries(0);
    _client.setInterFrameDelay(kInterFrameDelayUs);

    if (_line.isNull()) {
        _line = _client.findChild<QSerialPort*>();
        if (!_line.isNull()) {
            QObject::connect(_line.data(), &QSerialPort::errorOccurred, _line.data(),
                             [this](QSerialPort::SerialPortError error) { onSerialError(error); });
        }
    }
    return _client.connectDevice();
}

void ModBusRTUClientQT::disconnectDevice()
{
    _lineHold.reset();
    _client.disconnectDevice();
}

void ModBusRTUClientQT::notifyOnLoss(QObject* context, std::function<void()> notify)
{
    QObject::connect(this, &ModBusRTUClientQT::lineLost, context, std::move(notify));
}

ClientDriver::Error ModBusRTUClientQT::readRegisters(uint8_t server, uint16_t start, uint16_t count,
                                                     std::vector<uint16_t>& values)
{
    if (server == kBroadcastAddress) {
        qCDebug(lcModbus) << "Read of node 0 not sent: Modbus broadcasts draw no answer";
        return TimeoutError;
    }
    drainLateReplies(server);
    const Exchange done = exchange(server, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, start, count), false);
    const auto dropReply = qScopeGuard([reply = done.reply] {
        if (reply != nullptr)
            reply->deleteLater();
    });
    if (done.error != NoError)
        return done.error;

    const QModbusDataUnit result = done.reply->result();
    values.clear();
    values.reserve(result.valueCount());
    for (qsizetype i = 0; i < result.valueCount(); ++i)
        values.push_back(result.value(i));
    if (values.size() != count) {
        qCDebug(lcModbus, "Invalid values.size() %lld, expected %d", static_cast<long long>(values.size()),
                static_cast<int>(count));
        return ReadError;
    }
    return NoError;
}

ClientDriver::Error ModBusRTUClientQT::writeRegisters(uint8_t server, uint16_t start,
                                                      const std::vector<uint16_t>& values)
{
    if (server == kBroadcastAddress) {
        // A broadcast write would reach every hand on the line, and none acknowledges it.
        qCDebug(lcModbus) << "Write to node 0 not sent: Modbus broadcasts draw no answer";
        return TimeoutError;
    }
    drainLateReplies(server);
    const QList<quint16> words(values.begin(), values.end());
    const Exchange done = exchange(server, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, start, words), true);
    const auto dropReply = qScopeGuard([reply = done.reply] {
        if (reply != nullptr)
            reply->deleteLater();
    });
    if (done.reply == nullptr || !done.reply->isFinished())
        return done.error;

    const QModbusReply* reply = done.reply;
    const char* name = QMetaEnum::fromType<QModbusDevice::Error>().valueToKey(reply->error());
    qCDebug(lcModbus).noquote() << QStringLiteral("sendWriteRequest replied %1, %2")
                                       .arg(QString::fromLatin1(name != nullptr ? name : "?"), reply->errorString());
    if (done.error != NoError)
        return done.error;

    // Qt matches an acknowledgement by node and function only: the echo tells whether it is this
    // write's (a single register echoes its value, a block its count).
    const QModbusDataUnit echo = reply->result();
    bool isOwnEcho = echo.startAddress() == start;
    if (values.size() == 1)
        isOwnEcho = isOwnEcho && echo.valueCount() == 1 && echo.value(0) == values.front();
    else
        isOwnEcho = isOwnEcho && echo.valueCount() == static_cast<qsizetype>(values.size());
    if (!isOwnEcho) {
        qCDebug(lcModbus, "Write acknowledgement echoes register %d, %lld values, where %d, %lld were sent",
                echo.startAddress(), static_cast<long long>(echo.valueCount()), static_cast<int>(start),
                static_cast<long long>(values.size()));
        return InvalidReplyError;
    }
    return NoError;
}

ClientDriver::Error ModBusRTUClientQT::translateError(QModbusDevice::Error error) const
{
    const int code = static_cast<int>(error);
    if (code < 0 || code > UnknownError)
        return UnknownError;
    return static_cast<Error>(code);
}

ModBusRTUClientQT::Exchange ModBusRTUClientQT::exchange(uint8_t server, const QModbusDataUnit& unit, bool isWrite)
{
    const int timeoutMs = isWrite ? kWriteTimeoutMs : kReadTimeoutMs;
    // The Qt client must see its own reply arrive.
    _lineHold.reset();
    Exchange done;
    qint64 lastSendMs = _clock.elapsed();
    for (int send = 0; send <= kRetries; ++send) {
        if (done.reply != nullptr) {
            done.reply->deleteLater();
            done.reply = nullptr;
        }
        _client.setTimeout(timeoutMs);
        lastSendMs = _clock.elapsed();
        QModbusReply* reply = isWrite ? _client.sendWriteRequest(unit, server) : _client.sendReadRequest(unit, server);
        if (reply == nullptr) {
            qCDebug(lcModbus).noquote() << (isWrite ? "sendWriteRequest failed:" : "sendReadRequest failed:")
                                        << _client.errorString();
            done.error = translateError(_client.error());
            break;
        }
        done.reply = reply;
        bool isFinished = false;
        {
            // Counts the request as open while it lives: the line is the Qt client's then.
            const QScopedValueRollback<int> open(_openRequests, _openRequests + 1);
            isFinished = waitFor(reply, timeoutMs);
        }
        if (!isFinished) {
            qCDebug(lcModbus) << (isWrite ? "Write" : "Read") << "reply never finished, taken as a time-out";
            ++done.unansweredSends;
            done.error = TimeoutError;
            break;
        }
        done.error = translateError(reply->error());
        if (done.error != TimeoutError)
            break;
        ++done.unansweredSends;
    }
    noteUnanswered(server, done.unansweredSends, lastSendMs + timeoutMs);
    return done;
}

bool ModBusRTUClientQT::waitFor(QModbusReply* reply, int timeoutMs)
{
    if (reply->isFinished())
        return true;
    // A reply finishes with its answer, after the time-out, or aborted when the line closes; a Qt
    // client whose line failed under it may never finish it, so a watchdog bounds the wait as well.
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(reply, &QModbusReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    watchdog.start(timeoutMs + kWatchdogMarginMs);
    loop.exec();
    return reply->isFinished();
}

void ModBusRTUClientQT::noteUnanswered(uint8_t server, int sends, qint64 lastTimeoutMs)
{
    if (sends <= 0)
        return;
    const qint64 now = _clock.elapsed();
    LateReplies& late = _lateReplies[server];
    late.owed += sends;
    late.noteUnanswered(lastTimeoutMs, now);
}

void ModBusRTUClientQT::creditFrom(uint8_t server)
{
    const auto it = _lateReplies.find(server);
    if (it == _lateReplies.end())
        return;
    LateReplies& late = it->second;
    if (--late.owed <= 0) {
        _lateReplies.erase(it);
        return;
    }
    late.noteAnswer(_clock.elapsed());
}

void ModBusRTUClientQT::drainLateReplies(uint8_t server)
{
    // While a request waits (a caller inside its wait), the line and its answers are the Qt client's.
    if (_openRequests > 0 || _lateReplies.find(server) == _lateReplies.end())
        return;
    const auto release = qScopeGuard([this] { _lineHold.reset(); });
    ModbusResponseSplitter splitter;
    const auto credit = [this](uint8_t from) { creditFrom(from); };
    qint64 lastByteMs = _clock.elapsed();
    QSerialPort::SerialPortError lineError = QSerialPort::NoError;
    while (_client.state() == QModbusDevice::ConnectedState && !_line.isNull()) {
        // Taken afresh each pass: a request made inside the wait below releases it.
        if (!_lineHold)
            _lineHold.emplace(_line.data());
        const qint64 now = _clock.elapsed();
        const QByteArray bytes = _line->readAll();
        if (!bytes.isEmpty()) {
            splitter.feed(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), credit);
            lastByteMs = now;
        } else if (now - lastByteMs >= kFrameSilenceMs) {
            while (splitter.pendingSize() > 0)
                splitter.skipByte(credit);
        }
        const auto it = _lateReplies.find(server);
        if (it == _lateReplies.end())
            return;
        if (now >= it->second.endMs())
            break;
        lineError = _line->error();
        if (isLineGone(lineError))
            break;
        QEventLoop loop;
        QTimer slice;
        slice.setSingleShot(true);
        slice.setTimerType(Qt::PreciseTimer);
        QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
        slice.start(kDrainPollMs);
        loop.exec();
    }
    _lateReplies.erase(server);
    // Its error signal was held back with the rest.
    if (isLineGone(lineError)) {
        _lineHold.reset();
        onSerialError(lineError);
    }
}

void ModBusRTUClientQT::onSerialError(int error)
{
    // A line that went away (adapter unplugged, far end of a pty closed) raises errors in a tight
    // loop; close it on the first one, later requests then fail at once with ConnectionError.
    if (isLineGone(static_cast<QSerialPort::SerialPortError>(error))) {
        if (_client.state() != QModbusDevice::UnconnectedState) {
            qCDebug(lcModbus).noquote() << "Serial line lost, closing:" << _line->errorString();
            QTimer::singleShot(0, _line.data(), [this] {
                // Disconnected meanwhile, on purpose or by the close of an earlier error: no news.
                if (_client.state() == QModbusDevice::UnconnectedState)
                    return;
                _client.disconnectDevice();
                emit lineLost();
            });
        }
    }
}
