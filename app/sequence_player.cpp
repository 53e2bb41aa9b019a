#include "sequence_player.h"

#include "varn_protocol.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

const char* const SequencePlayer::Finger_Name[6] = {"Thumb", "Index", "Middle", "Third", "Little", "Thumb root"};

namespace {

constexpr int kTickMs = 10;
// Buffers of the all-motor reads: the count capacity passed to the hand.
constexpr uint8_t kMotorRoom = 6;
constexpr uint16_t kCurrentLimitMa = 499;
constexpr int kArrivedTicks = 256;
constexpr int kArrivedHundredths = 6;
constexpr uint16_t kResetPosition = 0;
constexpr uint8_t kResetSpeed = 255;

// Step delays run on a monotonic clock: a step of the system time must not stretch or cut them.
qint64 nowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// Marks play() or a tick as running for as long as it lives.
class ActiveCall
{
public:
    explicit ActiveCall(int& count) : _count(count) { ++_count; }
    ~ActiveCall() { --_count; }
    ActiveCall(const ActiveCall&) = delete;
    ActiveCall& operator=(const ActiveCall&) = delete;

private:
    int& _count;
};

} // namespace

SequencePlayer::SequencePlayer(QObject* parent)
    : QObject(parent)
    , _timer(new QTimer(this))
{
    _timer->setInterval(kTickMs);
    _timer->setSingleShot(false);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, [this] {
        if (_tickRunner)
            _tickRunner([this] { updatePlay(); });
        else
            updatePlay();
    });
}

void SequencePlayer::setTickRunner(std::function<void(std::function<void()>)> runner)
{
    _tickRunner = std::move(runner);
}

void SequencePlayer::setVarnProtocol(std::shared_ptr<VarnProtocol> protocol, int nodeId)
{
    _protocol = std::move(protocol);
    _nodeId = nodeId;
    ++_generation;
}

void SequencePlayer::setMotorCount(uint8_t count)
{
    _motorCount = count;
}

uint8_t SequencePlayer::getMotorCount() const
{
    return _motorCount;
}

bool SequencePlayer::isPlaying() const
{
    return _timer->isActive();
}

bool SequencePlayer::isPlayForEdit() const
{
    return _playForEdit;
}

int SequencePlayer::getPlayingSequenceIndex() const
{
    return _playingIndex;
}

uint8_t SequencePlayer::node() const
{
    return static_cast<uint8_t>(_nodeId & 0xFF);
}

bool SequencePlayer::play(const SequenceData& data, int start, int end, bool forEdit)
{
    const int stepCount = static_cast<int>(data.sequences.size());
    // An end beyond the steps would index past them at the end of the play: refused like a bad start.
    if (isPlaying() || _activeCalls > 0 || !_protocol || start < 0 || start >= stepCount || end > stepCount)
        return false;
    const ActiveCall active(_activeCalls);
    const quint64 generation = _generation;

    _playForEdit = forEdit;
    if (end < 0)
        end = stepCount;
    _sequenceData = data;
    _endIndex = end;
    _startTime = nowMs();

    setupVarn(start, forEdit);
    // Stopped or rebound while the first step went out: start nothing.
    if (generation != _generation)
        return true;

    if (forEdit) {
        _timer->start();
        return true;
    }
    if (end == start)
        return true;
    _timer->start();
    emit sig_updatePlaying(true, _playingIndex, 0, QString());
    return true;
}

void SequencePlayer::stop()
{
    ++_generation;
    if (isPlaying())
        _stop(QString());
}

void SequencePlayer::updatePlay()
{
    // QTimer never re-enters this slot while it waits for the hand, so ticks do not overlap.
    const std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol) {
        _stop(QStringLiteral("No VARN"));
        return;
    }
    const ActiveCall active(_activeCalls);
    const quint64 generation = _generation;
    const uint8_t nodeId = node();
    const qint64 t0 = nowMs();
    const bool positionMode = _sequenceData.position_type == SequenceData::POS_TYPE_POSITION;

    uint16_t targets[kMotorRoom] = {};
    uint16_t presents[kMotorRoom] = {};
    uint8_t count = kMotorRoom;
    protocol->getFingerPosAll(nodeId, targets, presents, &count);
    if (generation != _generation)
        return;
    count = std::min(count, kMotorRoom);
    for (uint8_t k = 0; k < count; ++k) {
        uint16_t current = 0;
        const uint8_t status = protocol->getFingerCurrent(nodeId, k, &current);
        if (generation != _generation)
            return;
        if (status != VarnProtocol::STATUS_OK) {
            _stop(_getErrorMsg(QStringLiteral("getFingerCurrent"), status));
            return;
        }
        if (current > kCurrentLimitMa) {
            _stop(QString::asprintf("%s has too big current: %d mA", Finger_Name[k], int(current)));
            return;
        }
    }

    count = kMotorRoom;
    uint8_t status = VarnProtocol::STATUS_OK;
    int16_t angleTargets[kMotorRoom] = {};
    int16_t anglePresents[kMotorRoom] = {};
    if (positionMode)
        status = protocol->getFingerPosAll(nodeId, targets, presents, &count);
    else
        status = protocol->getFingerAngleAll(nodeId, angleTargets, anglePresents, &count);
    if (generation != _generation)
        return;
    if (status != VarnProtocol::STATUS_OK) {
        _stop(_getErrorMsg(positionMode ? QStringLiteral("getFingerPosAll") : QStringLiteral("getFingerAngleAll"), status));
        return;
    }
    // The hand's own target against its present value: a motor that cannot reach the step's value
    // reports the target it settled for.
    count = std::min(count, kMotorRoom);
    for (uint8_t k = 0; k < count; ++k) {
        const int distance = positionMode ? std::abs(int(targets[k]) - int(presents[k]))
                                          : std::abs(int(angleTargets[k]) - int(anglePresents[k]));
        if (distance > (positionMode ? kArrivedTicks : kArrivedHundredths))
            return;
    }

    if (_reset) {
        setupVarn(_playingIndex, false);
        return;
    }
    if (_sequenceData.sequences.at(_playingIndex).delay > t0 - _startTime)
        return;
    if (_playingIndex + 1 >= _endIndex) {
        _stop(QString());
        return;
    }
    setupVarn(_playingIndex + 1, false);
}

void SequencePlayer::setupVarn(int index, bool reset)
{
    const qint64 t = nowMs();
    _playingIndex = index;
    const qint64 previous = _startTime;
    _reset = reset;
    _startTime = t;

    const std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const quint64 generation = _generation;
    const uint8_t nodeId = node();
    uint16_t targets[kMotorRoom] = {};
    uint16_t presents[kMotorRoom] = {};
    uint8_t count = kMotorRoom;

    if (reset) {
        protocol->getFingerPosAll(nodeId, targets, presents, &count);
        if (generation != _generation)
            return;
        count = std::min(count, kMotorRoom);
        // The last reported motor (the thumb root on a six-motor hand) keeps its place, so the fingers
        // open without the thumb swinging across them.
        for (int k = 0; k + 1 < count; ++k) {
            const uint8_t status = protocol->setFingerPos(nodeId, static_cast<uint8_t>(k), kResetPosition, kResetSpeed);
            if (generation != _generation)
                return;
            if (status != VarnProtocol::STATUS_OK)
                _stop(_getErrorMsg(QStringLiteral("setFingerPos"), status));
        }
        return;
    }

    emit sig_updatePlaying(_timer->isActive(), index, t - previous, QString());
    if (generation != _generation)
        return;
    const bool positionMode = _sequenceData.position_type == SequenceData::POS_TYPE_POSITION;
    const SequenceDataItem step = _sequenceData.sequences.at(index);
    protocol->getFingerPosAll(nodeId, targets, presents, &count);
    if (generation != _generation)
        return;
    count = std::min(count, kMotorRoom);
    for (int k = 0; k < count; ++k) {
        // A step written for a smaller hand has no values for the further motors: they stay put.
        if (k >= step.position.size() || k >= step.speed.size())
            continue;
        const uint8_t speed = static_cast<uint8_t>(step.speed.at(k));
        const int value = step.position.at(k);
        const uint8_t motor = static_cast<uint8_t>(k);
        const uint8_t status = positionMode
            ? protocol->setFingerPos(nodeId, motor, static_cast<uint16_t>(value), speed)
            : protocol->setFingerAngle(nodeId, motor, static_cast<int16_t>(value), speed);
        if (generation != _generation)
            return;
        // The remaining motors are still commanded: a hand half in the old pose is worse than one
        // motor behind.
        if (status != VarnProtocol::STATUS_OK)
            _stop(_getErrorMsg(positionMode ? QStringLiteral("setFingerPos") : QStringLiteral("setFingerAngle"), status));
    }
}

void SequencePlayer::_stop(QString errMsg)
{
    _timer->stop();
    emit sig_updatePlaying(false, _playingIndex, nowMs() - _startTime, errMsg);
}

QString SequencePlayer::_getErrorMsg(QString method, uint8_t status)
{
    const uint8_t nodeError = (_protocol && status != VarnProtocol::STATUS_TIMEOUT) ? _protocol->getNodeError(node()) : 0;
    return errorText(method, node(), status, nodeError);
}

QString SequencePlayer::errorText(const QString& method, uint8_t node, uint8_t status, uint8_t nodeError)
{
    if (status == VarnProtocol::STATUS_TIMEOUT)
        return QStringLiteral("TIME OUT");
    const auto hex = [](uint8_t value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')); };
    return tr("%1(0x%2, ...) returned 0x%3 (sub err %4)").arg(method, hex(node), hex(status), hex(nodeError));
}
