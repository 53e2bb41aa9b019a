#include "can_driver_qt.h"

#include <QCanBus>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "transport_settings.h"

namespace {

Q_LOGGING_CATEGORY(lcCanDriver, "varn.transport")

QString canPlugin()
{
    return TransportSettings::canPlugin();
}

// Runs a local event loop until the device reports frames, changes state or the time is up. The
// timer is precise: a coarse one may end the wait up to 5 % late.
void waitForEvent(QCanBusDevice* device, int waitMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(device, &QCanBusDevice::framesReceived, &loop, &QEventLoop::quit);
    QObject::connect(device, &QCanBusDevice::stateChanged, &loop, &QEventLoop::quit);
    QObject::connect(device, &QObject::destroyed, &loop, &QEventLoop::quit);
    timer.start(std::max(waitMs, 0));
    loop.exec();
}

// Whether an answer still owed to owed could be taken for request's answer. The node may answer
// with the echo of owed's command and address or refuse with a status frame, which carries the
// command but no address (any request may be refused); an answer is taken when it has the request's
// command and is a status frame or echoes its address. So any owed answer of the same command.
bool couldPassForAnswer(const CanPack& owed, const CanPack& request)
{
    return (owed.cmd & 0x03) == (request.cmd & 0x03);
}

} // namespace

CanDriverQT::CanDriverQT()
{
    _clock.start();
}

CanDriverQT::~CanDriverQT()
{
    connected = false;
    disconnectDevice();
    scanCallback = nullptr;
}

const char* CanDriverQT::getName() const
{
    return "CanBus";
}

int CanDriverQT::getType() const
{
    return 3;
}

bool CanDriverQT::isLinkUp() const
{
    return device != nullptr && device->state() == QCanBusDevice::ConnectedState;
}

void CanDriverQT::releaseDevice()
{
    if (device == nullptr)
        return;
    QObject::disconnect(device, nullptr, this, nullptr);
    // Inside one of the device's own signals (a scan callback that closes the link) the device is
    // still running below us: it goes once that signal has returned.
    if (_isInDeviceSignal)
        device->deleteLater();
    else
        delete device;
    device = nullptr;
}

bool CanDriverQT::connectDevice(const char* port, uint32_t rate)
{
    if (device != nullptr && connected && device->state() == QCanBusDevice::ConnectedState)
        return true;
    const QString plugin = canPlugin();
    if (!QCanBus::instance()->plugins().contains(plugin))
        return false;

    // A device left from an earlier attempt, possibly still connecting.
    disconnectDevice();
    QString errorText;
    device = QCanBus::instance()->createDevice(plugin, port != nullptr ? QString::fromUtf8(port) : QString(),
                                               &errorText);
    if (device == nullptr)
        return false;
    device->setConfigurationParameter(QCanBusDevice::BitRateKey, QVariant(static_cast<uint>(rate)));
    QObject::connect(device, &QCanBusDevice::framesReceived, this, &CanDriverQT::onFramesReceived);

    if (!device->connectDevice()) {
        qCDebug(lcCanDriver).noquote() << "connectDevice failed:" << device->errorString();
        return false;
    }
    // Some plugins (virtualcan) connect in the background; requests are refused until they are up.
    const QDeadlineTimer deadline(kConnectWaitMs);
    while (device != nullptr && device->state() == QCanBusDevice::ConnectingState && !deadline.hasExpired())
        waitForEvent(device, static_cast<int>(deadline.remainingTime()));
    if (device == nullptr || device->state() != QCanBusDevice::ConnectedState) {
        qCDebug(lcCanDriver).noquote() << "connectDevice failed:"
                                       << (device != nullptr ? device->errorString() : QStringLiteral("released"));
        return false;
    }
    connected = true;
    return true;
}

void CanDriverQT::disconnectDevice()
{
    if (device != nullptr) {
        // Qt refuses, with a warning, to clear or close a device that is not up.
        if (device->state() == QCanBusDevice::ConnectedState)
            device->clear(QCanBusDevice::AllDirections);
        if (device->state() == QCanBusDevice::ConnectedState || device->state() == QCanBusDevice::ConnectingState)
            device->disconnectDevice();
        releaseDevice();
    }
    connected = false;
}

void CanDriverQT::sendPacket(CanPack& pack, uint32_t canId)
{
    pack.Encode();
    QCanBusFrame frame(canId, pack.payload);
    frame.setExtendedFrameFormat(canId > 0x7FF);
    if (device == nullptr || !device->writeFrame(frame)) {
        qCDebug(lcCanDriver).noquote() << "write frame failed:"
                                       << (device != nullptr ? device->errorString() : QStringLiteral("no device"));
    }
}

void CanDriverQT::dropQueuedFrames()
{
    while (isLinkUp() && device->framesAvailable() > 0) {
        const QList<QCanBusFrame> frames = device->readAllFrames();
        if (_owedAnswers.empty())
            continue;
        for (const QCanBusFrame& frame : frames)
            discardFrame(frame);
    }
}

void CanDriverQT::discardFrame(const QCanBusFrame& frame)
{
    if (_owedAnswers.empty() || frame.frameType() != QCanBusFrame::DataFrame)
        return;
    for (auto node = _owedAnswers.begin(); node != _owedAnswers.end(); ++node) {
        std::vector<CanPack>& requests = node->second.requests;
        const auto owed = std::find_if(requests.begin(), requests.end(), [&frame](const CanPack& request) {
            return isAnswerTo(request, frame.payload());
        });
        if (owed == requests.end())
            continue;
        requests.erase(owed);
        if (requests.empty()) {
            _owedAnswers.erase(node);
            return;
        }
        node->second.noteAnswer(_clock.elapsed());
        return;
    }
}

void CanDriverQT::noteUnanswered(uint8_t server, const CanPack& request, qint64 waitEndMs)
{
    OwedAnswers& owed = _owedAnswers[server];
    owed.requests.push_back(request);
    owed.noteUnanswered(waitEndMs, _clock.elapsed());
}

void CanDriverQT::drainLateAnswers(uint8_t server, const CanPack& request)
{
    if (_owedAnswers.empty())
        return;
    // The node's own late answers, and those of other nodes that could pass for this request's
    // answer: a frame does not say which node sent it.
    std::vector<uint8_t> nodes;
    for (const auto& [node, owed] : _owedAnswers) {
        const bool wouldPass = std::any_of(owed.requests.begin(), owed.requests.end(), [&request](const CanPack& r) {
            return couldPassForAnswer(r, request);
        });
        if (node == server || wouldPass)
            nodes.push_back(node);
    }
    for (;;) {
        // Frames that arrive while the client waits here are discarded as they come (onFramesReceived).
        dropQueuedFrames();
        const qint64 now = _clock.elapsed();
        qint64 nextEndMs = -1;
        for (uint8_t node : nodes) {
            const auto it = _owedAnswers.find(node);
            if (it == _owedAnswers.end())
                continue;
            const qint64 endMs = it->second.endMs();
            if (now < endMs)
                nextEndMs = nextEndMs < 0 ? endMs : std::min(nextEndMs, endMs);
        }
        if (nextEndMs < 0 || !isLinkUp())
            break;
        waitForEvent(device, static_cast<int>(nextEndMs - now));
    }
    for (uint8_t node : nodes)
        _owedAnswers.erase(node);
}

ClientDriver::Error CanDriverQT::awaitAnswer(const CanPack& request, int waitMs, QCanBusFrame& answer)
{
    const QScopedValueRollback<bool> awaiting(_isAwaiting, true);
    const QDeadlineTimer deadline(waitMs, Qt::PreciseTimer);
    for (;;) {
        // Frames that are not this request's answer (late answers of earlier requests, other
        // traffic) are skipped; each is read once, so a flooded bus cannot pile them up.
        while (isLinkUp() && device->framesAvailable() > 0) {
            const QCanBusFrame frame = device->readFrame();
            if (frame.frameType() == QCanBusFrame::DataFrame && isAnswerTo(request, frame.payload())) {
                answer = frame;
                return NoError;
            }
            discardFrame(frame);
        }
        if (!isLinkUp())
            return ReplyAbortedError;
        if (deadline.hasExpired()) {
            device->clear(QCanBusDevice::Output);
            return TimeoutError;
        }
        bool hasArrived = false;
        const QMetaObject::Connection seen = QObject::connect(device, &QCanBusDevice::framesReceived, this,
                                                              [&hasArrived] { hasArrived = true; });
        waitForEvent(device, static_cast<int>(deadline.remainingTime()));
        QObject::disconnect(seen);
        // Frames arrived, yet none is left: a running scan took them all.
        if (hasArrived && isLinkUp() && device->framesAvailable() == 0)
            return ReplyAbortedError;
    }
}

ClientDriver::Error CanDriverQT::transact(uint8_t server, CanPack& request, int waitMs, QCanBusFrame& answer)
{
    if (!isLinkUp())
        return ConnectionError;
    drainLateAnswers(server, request);
    // Closed by a handler that ran during the drain: nothing was sent.
    if (!isLinkUp())
        return ConnectionError;
    dropQueuedFrames();
    const qint64 sentMs = _clock.elapsed();
    sendPacket(request, server);
    const Error result = awaitAnswer(request, waitMs, answer);
    // Ended without its answer (time-out, taken by a scan, link closed): the node may still send it.
    if (result == TimeoutError || result == ReplyAbortedError)
        noteUnanswered(server, request, sentMs + waitMs);
    return result;
}

ClientDriver::Error CanDriverQT::readRegisters(uint8_t server, uint16_t start, uint16_t count,
                                               std::vector<uint16_t>& values)
{
    values.clear();
    for (;;) {
        const auto n = std::min<uint16_t>(count, kMaxValuesPerFrame);
        const Error result = _readRegisters(server, start, n, values);
        if (result != NoError)
            return result;
        count = static_cast<uint16_t>(count - n);
        start = static_cast<uint16_t>(start + n);
        if (count == 0)
            return NoError;
    }
}

ClientDriver::Error CanDriverQT::_readRegisters(uint8_t server, uint16_t start, uint16_t n,
                                                std::vector<uint16_t>& values)
{
    CanPack pack(CanPack::kRead, static_cast<uint8_t>(n), start);
    QCanBusFrame answer;
    const Error result = transact(server, pack, kReadWaitMs, answer);
    if (result != NoError)
        return result;
    if (!pack.Decode(answer.payload())) {
        qCDebug(lcCanDriver) << "read ack frame decode failed:" << start;
        return InvalidReplyError;
    }
    if (pack.count < n)
        return InvalidReplyError;
    for (uint8_t i = 0; i < n; ++i)
        values.push_back(pack.ReadData(i));
    return NoError;
}

ClientDriver::Error CanDriverQT::writeRegisters(uint8_t server, uint16_t start, const std::vector<uint16_t>& values)
{
    uint16_t index = 0;
    do {
        const Error result = _writeRegisters(server, static_cast<uint16_t>(start + index), index, values);
        if (result != NoError)
            return result;
    } while (index < values.size());
    return NoError;
}

ClientDriver::Error CanDriverQT::_writeRegisters(uint8_t server, uint16_t address, uint16_t& index,
                                                 const std::vector<uint16_t>& values)
{
    const auto n = static_cast<uint8_t>(std::min<size_t>(values.size() - index, kMaxValuesPerFrame));
    CanPack pack(CanPack::kWrite, n, address);
    for (uint8_t i = 0; i < n; ++i)
        pack.WriteData(values[index + i], i);
    QCanBusFrame answer;
    const Error result = transact(server, pack, kWriteWaitMs, answer);
    if (result != NoError)
        return result;
    if (!pack.Decode(answer.payload())) {
        qCDebug(lcCanDriver) << "write ack frame decode failed:" << address;
        return InvalidReplyError;
    }
    if (pack.count != n)
        return InvalidReplyError;
    index = static_cast<uint16_t>(index + n);
    return NoError;
}

bool CanDriverQT::startScan(bool&, std::function<void(VarnInfo*)> onFound)
{
    if (device == nullptr)
        return false;
    scanCallback = std::move(onFound);
    _scanReported.reset();
    // Received frames reach onReceiveFrame through onFramesReceived while the scan runs.
    _isScanning = true;
    CanPack probe(CanPack::kScan, 0, 0);
    sendPacket(probe, kScanProbeId);
    return true;
}

void CanDriverQT::stopScan()
{
    _isScanning = false;
    scanCallback = nullptr;
}

void CanDriverQT::onFramesReceived()
{
    const QScopedValueRollback<bool> inSignal(_isInDeviceSignal, true);
    if (_isScanning)
        onReceiveFrame();
    else if (!_isAwaiting)
        dropQueuedFrames();
}

void CanDriverQT::onReceiveFrame()
{
    if (!isLinkUp() || device->framesAvailable() == 0)
        return;
    const QList<QCanBusFrame> frames = device->readAllFrames();
    for (const QCanBusFrame& frame : frames) {
        VarnInfo info{};
        if (frame.frameType() != QCanBusFrame::DataFrame || !scanAnswerInfo(frame.payload(), info)) {
            discardFrame(frame);
            continue;
        }
        // A node that answers the probe more than once (or late, to an earlier probe) is one hand.
        if (_scanReported.test(info.nodeId))
            continue;
        _scanReported.set(info.nodeId);
        // A copy: the callback may stop the scan, which destroys the stored one.
        const std::function<void(VarnInfo*)> callback = scanCallback;
        if (callback)
            callback(&info);
    }
}
