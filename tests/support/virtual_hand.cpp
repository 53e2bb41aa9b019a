/*
 * Simulates a hand at the far end of a pseudo-terminal or a CAN bus. Incoming bytes pass an
 * optional boot loader and are assembled into frames by feed; handleFrame checks and records a
 * frame, looks up a configured fault and lets answer read or change the HandModel, and transmit
 * sends the reply on the open link. Both open methods close the previous link first, so one link
 * at most is in use. Requests are noticed only while the event loop runs.
 */
#include "virtual_hand.h"

#include "hand_commands.h"
#include "raw_pty.h"
#include "virtual_boot_loader.h"
#include "virtual_can.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint8_t kSync0 = 0x55;
constexpr uint8_t kSync1 = 0xAA;
constexpr int kHeaderBytes = 6;         // sync, sync, destination, source, command, length
// Limit for a request's declared length, checked in feed, and for the manufacture record sent
// back.
constexpr int kMaxPayloadBytes = 64;
constexpr uint8_t kBroadcastNode = 255;
constexpr uint32_t kCanReplyId = 1;
constexpr uint32_t kCanBootLoaderId = 0;
// Pause before flushCan offers a refused frame to the device again.
constexpr int kCanRetryMs = 5;

// Little-endian reader over a request payload; reads past the end mark it short.
class PayloadReader
{
public:
    explicit PayloadReader(const QByteArray& payload) : _payload(payload) {}
    uint8_t u8()
    {
        // A short read returns 0 and leaves the position alone, while the flag stays set. Callers
        // can therefore read several fields in a row and check isShort once at the end.
        if (_pos + 1 > _payload.size()) {
            _isShort = true;
            return 0;
        }
        return static_cast<uint8_t>(_payload[_pos++]);
    }
    uint16_t u16()
    {
        // The low byte is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated. Bytes 34 12 give 0x1234.
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    float f32()
    {
        uint32_t bits = u16();
        bits |= static_cast<uint32_t>(u16()) << 16;
        float value;
        // Copies the bit pattern instead of converting the number: bytes 00 00 80 3F become 1.0f.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool isShort() const { return _isShort; }
    int remaining() const { return static_cast<int>(_payload.size()) - _pos; }

private:
    // Held by reference, so the payload must outlive the reader.
    const QByteArray& _payload;
    int _pos = 0;
    bool _isShort = false;
};

void putU8(QByteArray& out, uint8_t value)
{
    out.append(static_cast<char>(value));
}

void putU16(QByteArray& out, uint16_t value)
{
    putU8(out, static_cast<uint8_t>(value & 0xFF));
    putU8(out, static_cast<uint8_t>(value >> 8));
}

// Low half first, each half low byte first: 0x12345678 goes out as 78 56 34 12.
void putU32(QByteArray& out, uint32_t value)
{
    putU16(out, static_cast<uint16_t>(value & 0xFFFF));
    putU16(out, static_cast<uint16_t>(value >> 16));
}

void putF32(QByteArray& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

} // namespace

VirtualHand::VirtualHand(QObject* parent) : QObject(parent)
{
    // Time on this clock moves the model: handleFrame passes on what has elapsed between requests.
    _clock.start();
}

VirtualHand::~VirtualHand()
{
    close();
}

bool VirtualHand::openPty()
{
    close();
    RawPty pty;
    if (!openRawPty(pty))
        return false;
    // Reads drain the master until it is empty; they must not block the event loop.
    const int flags = ::fcntl(pty.masterFd, F_GETFL);
    ::fcntl(pty.masterFd, F_SETFL, flags | O_NONBLOCK);
    _masterFd = pty.masterFd;
    // Kept open so that the master does not report a hang-up when the tool closes its own end of
    // the terminal.
    _slaveFd = pty.slaveFd;
    _slavePath = pty.slavePath;
    _notifier = new QSocketNotifier(_masterFd, QSocketNotifier::Read, this);
    QObject::connect(_notifier, &QSocketNotifier::activated, this, &VirtualHand::onPtyReadable);
    return true;
}

QString VirtualHand::slavePath() const
{
    return _slavePath;
}

bool VirtualHand::openCan(const QString& plugin, const QString& channel)
{
    close();
    QString errorText;
    QCanBusDevice* device = QCanBus::instance()->createDevice(plugin, channel, &errorText);
    if (device == nullptr)
        return false;
    _can.reset(device);
    // Connected before the device comes up, so that frames arriving right after the connect are
    // not missed.
    QObject::connect(device, &QCanBusDevice::framesReceived, this, &VirtualHand::onCanFramesReceived);
    if (!connectCanDevice(*device)) {
        _can.reset();
        return false;
    }
    return true;
}

// Drops the link and whatever belongs to it, including a half-assembled frame and unsent CAN
// chunks. The model, the faults and the recorded requests stay, so a test can reopen the hand and
// go on. Calling it on a closed hand does nothing harmful, as the open methods and the destructor
// rely on.
void VirtualHand::close()
{
    // The notifier goes before the descriptor it watches; it must not be left watching a closed
    // one.
    delete _notifier;
    _notifier = nullptr;
    if (_masterFd >= 0)
        ::close(_masterFd);
    if (_slaveFd >= 0)
        ::close(_slaveFd);
    _masterFd = -1;
    _slaveFd = -1;
    if (_can) {
        // Cuts the signals first, so that nothing the device emits while disconnecting reaches
        // this hand.
        QObject::disconnect(_can.get(), nullptr, this, nullptr);
        _can->disconnectDevice();
        _can.reset();
    }
    _canPending.clear();
    _frame.clear();
}

bool VirtualHand::isOpen() const
{
    return _masterFd >= 0 || _can != nullptr;
}

HandModel& VirtualHand::model()
{
    return _model;
}

qint64 VirtualHand::clockMs() const
{
    return _clock.elapsed();
}

// One entry per command, replaced as a whole. The shorthand setters below build a fresh Fault, so
// they do not add up: setErrorReply followed by setReplyDelay for the same command leaves just the
// delay. To combine effects, fill one Fault and set it here.
void VirtualHand::setFault(int command, const Fault& fault)
{
    _faults[command] = fault;
}

void VirtualHand::setErrorReply(int command, uint8_t code)
{
    Fault fault;
    fault.errorCode = code;
    setFault(command, fault);
}

void VirtualHand::setReplyDelay(int command, int ms)
{
    Fault fault;
    fault.delayMs = ms;
    setFault(command, fault);
}

void VirtualHand::setNoReply(int command)
{
    Fault fault;
    fault.isSilent = true;
    setFault(command, fault);
}

void VirtualHand::setReplyFromNode(int command, uint8_t node)
{
    Fault fault;
    fault.replyFromNode = node;
    setFault(command, fault);
}

void VirtualHand::setBadChecksum(int command)
{
    Fault fault;
    fault.hasBadChecksum = true;
    setFault(command, fault);
}

void VirtualHand::setGarbageBeforeReply(int command, const QByteArray& garbage)
{
    Fault fault;
    fault.garbage = garbage;
    setFault(command, fault);
}

void VirtualHand::clearFaults()
{
    _faults.clear();
}

QList<QByteArray> VirtualHand::received() const
{
    return _received;
}

// Parsed anew from the recorded frames on each call. The fixed offsets hold because handleFrame
// records only complete frames with a matching checksum.
QList<VirtualHand::Request> VirtualHand::requests() const
{
    QList<Request> list;
    for (const QByteArray& frame : _received) {
        Request request;
        request.node = static_cast<uint8_t>(frame[2]);
        request.source = static_cast<uint8_t>(frame[3]);
        request.command = static_cast<uint8_t>(frame[4]);
        request.payload = frame.mid(kHeaderBytes, static_cast<uint8_t>(frame[5]));
        list.append(request);
    }
    return list;
}

// Compares the destination as sent, so a broadcast request is not listed under the node that
// answered it.
QList<VirtualHand::Request> VirtualHand::requestsTo(uint8_t node) const
{
    QList<Request> list;
    for (const Request& request : requests()) {
        if (request.node == node)
            list.append(request);
    }
    return list;
}

QByteArray VirtualHand::rawInput() const
{
    return _rawInput;
}

int VirtualHand::badChecksumCount() const
{
    return _badChecksumCount;
}

void VirtualHand::clearReceived()
{
    // A request that is half received stays in _frame and can still complete afterwards.
    _received.clear();
    _rawInput.clear();
    _badChecksumCount = 0;
}

void VirtualHand::sendRaw(const QByteArray& bytes)
{
    // Sent as given, with no header or checksum, so a test can produce malformed traffic.
    transmit(bytes);
}

// The payload may have at most 255 bytes, as its length goes into one byte. The checksum is the
// XOR of everything after the two sync bytes: destination 1, source 2, command 4 and no payload
// give 01 ^ 02 ^ 04 ^ 00 = 07, so the frame is 55 AA 01 02 04 00 07.
QByteArray VirtualHand::buildFrame(uint8_t destination, uint8_t source, uint8_t command, const QByteArray& payload)
{
    QByteArray frame;
    putU8(frame, kSync0);
    putU8(frame, kSync1);
    putU8(frame, destination);
    putU8(frame, source);
    putU8(frame, command);
    putU8(frame, static_cast<uint8_t>(payload.size()));
    frame.append(payload);
    uint8_t checksum = 0;
    for (int i = 2; i < frame.size(); ++i)
        checksum ^= static_cast<uint8_t>(frame[i]);
    putU8(frame, checksum);
    return frame;
}

void VirtualHand::onPtyReadable()
{
    uint8_t chunk[512];
    for (;;) {
        // The descriptor does not block, so an empty terminal ends the loop with a negative
        // result.
        const ssize_t n = ::read(_masterFd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            // The boot loader sees the byte first. While it listens it returns false, so the
            // application also gets the bytes of a wake-up word; once running, it keeps them to
            // itself.
            if (!_bootLoader || !_bootLoader->feed(chunk[i]))
                feed(chunk[i]);
        }
        // A reply may have closed the hand (a test knob), so stop reading a closed descriptor.
        if (_masterFd < 0)
            break;
    }
}

void VirtualHand::onCanFramesReceived()
{
    if (!_can)
        return;
    // The device is tested again on each pass because handling a request can close the hand and
    // delete it.
    while (_can && _can->framesAvailable() > 0) {
        const QCanBusFrame frame = _can->readFrame();
        // Identifier 1 carries replies of hands; requests come with the addressed node id.
        if (frame.frameType() != QCanBusFrame::DataFrame || frame.frameId() == kCanReplyId)
            continue;
        const QByteArray payload = frame.payload();
        // On CAN the identifier separates the two: with a boot loader attached, identifier 0 goes
        // to it alone and the result of feed is not needed.
        if (_bootLoader && frame.frameId() == kCanBootLoaderId) {
            for (char byte : payload)
                _bootLoader->feed(static_cast<uint8_t>(byte));
            continue;
        }
        // A request longer than one CAN frame is joined here like a serial stream. The identifier
        // does not select the node; the destination byte inside the assembled frame does.
        for (char byte : payload)
            feed(static_cast<uint8_t>(byte));
    }
}

void VirtualHand::setBootLoader(VirtualBootLoader* loader)
{
    // The old loader's callback captured this hand, so it is taken away before the pointer
    // changes. Passing null just detaches.
    if (_bootLoader)
        _bootLoader->setTransmit({});
    _bootLoader = loader;
    if (_bootLoader)
        _bootLoader->setTransmit([this](const QByteArray& bytes) { transmit(bytes); });
}

// The size of _frame is the parser state: empty waits for 55, one byte waits for AA, more collects
// the header, payload and checksum. Bytes that fit nowhere are dropped from the frame but stay in
// _rawInput, which holds whatever reached the application.
void VirtualHand::feed(uint8_t byte)
{
    _rawInput.append(static_cast<char>(byte));
    if (_frame.isEmpty()) {
        if (byte == kSync0)
            _frame.append(static_cast<char>(byte));
        return;
    }
    if (_frame.size() == 1) {
        // A repeated 55 may itself be the start, so 55 55 AA still opens a frame.
        if (byte == kSync1)
            _frame.append(static_cast<char>(byte));
        else if (byte != kSync0)
            _frame.clear();
        return;
    }
    _frame.append(static_cast<char>(byte));
    // Checked as soon as the length byte is in: 64 passes, 65 drops the header, and the search for
    // a sync byte starts over. Otherwise a damaged length could swallow the requests that follow.
    if (_frame.size() == kHeaderBytes && static_cast<uint8_t>(_frame[5]) > kMaxPayloadBytes) {
        _frame.clear();
        return;
    }
    // The first test makes sure that byte 5 exists before it is read. A frame is complete at
    // header, payload and checksum: 7 bytes with no payload, 10 with three.
    if (_frame.size() > kHeaderBytes && _frame.size() == kHeaderBytes + static_cast<uint8_t>(_frame[5]) + 1) {
        const QByteArray frame = _frame;
        // Cleared before the call, so that code run by handleFrame, such as a close or another
        // feed, finds the parser at its start.
        _frame.clear();
        handleFrame(frame);
    }
}

// Takes a request from checksum to reply. The order matters: recording, signal, address check,
// model time, fault lookup, command, reply.
void VirtualHand::handleFrame(const QByteArray& frame)
{
    uint8_t checksum = 0;
    for (int i = 2; i < frame.size() - 1; ++i)
        checksum ^= static_cast<uint8_t>(frame[i]);
    // A damaged request is counted and otherwise ignored: it is not recorded, signalled or
    // answered.
    if (checksum != static_cast<uint8_t>(frame.back())) {
        ++_badChecksumCount;
        return;
    }
    _received.append(frame);
    const uint8_t destination = static_cast<uint8_t>(frame[2]);
    const uint8_t source = static_cast<uint8_t>(frame[3]);
    const uint8_t command = static_cast<uint8_t>(frame[4]);
    const QByteArray payload = frame.mid(kHeaderBytes, static_cast<uint8_t>(frame[5]));
    // Emitted for requests to other nodes as well, and ahead of the fault lookup, so a listener
    // can still set the fault that applies to this request.
    emit requestReceived(destination, command);

    // A negative secondNodeId switches the second node off. Both nodes share the one model.
    const bool isSecondNode = _model.secondNodeId >= 0 && destination == _model.secondNodeId;
    const bool isForMe = destination == _model.nodeId || isSecondNode
        || (destination == kBroadcastNode && _model.answersBroadcast);
    if (!isForMe)
        return;

    const qint64 now = _clock.elapsed();
    // The model catches up before the command runs, so the values it reports are current. Requests
    // at 1000 and 1040 ms advance it by 40; requests for other nodes leave the time to accumulate.
    _model.advance(static_cast<uint32_t>(now - _lastAdvanceMs));
    _lastAdvanceMs = now;

    // The reply leaves from the node id the request reached, also when the command changes it.
    const uint8_t replyNode = isSecondNode ? destination : _model.nodeId;
    Fault fault;
    if (Fault* entry = faultFor(command, payload)) {
        // Copied because the entry lives in _faults, while the copy is needed up to the end of the
        // reply. A positive remaining counts down per use, 0 means used up, and a negative one
        // does not run out.
        fault = *entry;
        if (entry->remaining > 0)
            --entry->remaining;
    }

    QByteArray replyPayload;
    uint8_t errorCode = 0;
    // Runs even when the fault silences or replaces the reply, so the command still takes effect
    // on the model, as when a hand obeys but its answer is lost.
    const bool isOk = answer(command, payload, replyPayload, errorCode);
    if (fault.isSilent)
        return;

    uint8_t replyCommand = command;
    // A configured error wins over the command's own result, a refused command over a configured
    // payload. Code 0 counts as an error; a negative one means none. isPayloadOverridden is what
    // makes an empty replacement payload possible.
    if (fault.errorCode >= 0) {
        replyCommand = static_cast<uint8_t>(command | HandCommand::kErrorReplyBit);
        replyPayload = QByteArray(1, static_cast<char>(fault.errorCode));
    } else if (!isOk) {
        replyCommand = static_cast<uint8_t>(command | HandCommand::kErrorReplyBit);
        replyPayload = QByteArray(1, static_cast<char>(errorCode));
    } else if (fault.isPayloadOverridden || !fault.replyPayload.isEmpty()) {
        replyPayload = fault.replyPayload;
    }
    const uint8_t from = fault.replyFromNode >= 0 ? static_cast<uint8_t>(fault.replyFromNode) : replyNode;
    // The request's source becomes the reply's destination.
    QByteArray reply = buildFrame(source, from, replyCommand, replyPayload);
    // Flipping one bit is certain to make the checksum differ from the right one.
    if (fault.hasBadChecksum)
        reply[reply.size() - 1] = static_cast<char>(reply.back() ^ 0x01);
    // Added after the frame is built, so the garbage is not part of the length or the checksum.
    reply.prepend(fault.garbage);

    // A delayed reply goes out on the link that is open when the timer fires, or nowhere if none
    // is. Replies to later requests may overtake it.
    if (fault.delayMs > 0)
        QTimer::singleShot(fault.delayMs, this, [this, reply] { transmit(reply); });
    else
        transmit(reply);
}

// An entry for the command itself comes before the one for kAnyCommand. When the first is used up
// or wants another payload, the search falls through to the second. The pointer refers into
// _faults and is good only until that map changes.
VirtualHand::Fault* VirtualHand::faultFor(uint8_t command, const QByteArray& payload)
{
    for (int key : {static_cast<int>(command), kAnyCommand}) {
        auto it = _faults.find(key);
        if (it != _faults.end() && it->remaining != 0 && (it->onlyPayload.isEmpty() || it->onlyPayload == payload))
            return &it.value();
    }
    return nullptr;
}

// Carries out one command on the model and appends the reply payload. The first switch serves
// commands for the whole hand; the rest go on to the part that reads a motor number first. On
// false, errorCode holds the reason and the caller discards what was put in reply.
bool VirtualHand::answer(uint8_t command, const QByteArray& payload, QByteArray& reply, uint8_t& errorCode)
{
    using namespace HandCommand;
    HandModel& m = _model;
    PayloadReader in(payload);
    // Tests set motorCount freely; the clamp keeps the loops below within kMaxMotors.
    const int motorCount = std::clamp(m.motorCount, 0, HandModel::kMaxMotors);
    auto badMotor = [&](int finger) { return finger >= motorCount; };
    // Preset, so that a case with too short a payload can simply return false.
    errorCode = HandModel::kErrorBadLength;

    switch (command) {
    case kGetProtocolVersion:
        putU8(reply, m.protocolMinor);
        putU8(reply, m.protocolMajor);
        return true;
    case kGetFirmwareVersion:
        putU16(reply, m.firmwareRevision);
        putU8(reply, m.firmwareMinor);
        putU8(reply, m.firmwareMajor);
        return true;
    case kGetHardwareVersion:
        putU8(reply, m.hardwareType);
        putU8(reply, m.hardwareVersion);
        // High byte first, unlike the fields written with putU16.
        putU8(reply, static_cast<uint8_t>(m.bootVersion >> 8));
        putU8(reply, static_cast<uint8_t>(m.bootVersion & 0xFF));
        return true;
    case kGetCaliData: {
        const int thumbCount = std::clamp(m.thumbRootCount, 0, HandModel::kMaxThumbRootPoints);
        putU8(reply, static_cast<uint8_t>(motorCount));
        putU8(reply, static_cast<uint8_t>(thumbCount));
        // Ends of the motors first, then their starts, then the thumb points. Six motors and three
        // points make 2 + 12 + 12 + 6 = 32 bytes.
        for (int i = 0; i < motorCount; ++i)
            putU16(reply, m.motors[i].caliEnd);
        for (int i = 0; i < motorCount; ++i)
            putU16(reply, m.motors[i].caliStart);
        for (int k = 0; k < thumbCount; ++k)
            putU16(reply, m.thumbRootPoints[k]);
        return true;
    }
    case kGetThumbRootPos:
        // Reads motor 5 whatever motorCount says.
        putU16(reply, m.motors[5].posPresent);
        putU8(reply, m.thumbRootPresetIndex());
        return true;
    case kGetFingerPosAbsAll:
    case kGetFingerPosAll:
    case kGetFingerAngleAll:
        // Targets of the motors come first, then present values: with six motors the first present
        // value is at byte 12. Positions are stored in logical units and converted only for the
        // absolute command.
        for (int i = 0; i < motorCount; ++i) {
            const auto& motor = m.motors[i];
            putU16(reply, command == kGetFingerPosAbsAll ? m.absFromLogical(i, motor.posTarget)
                          : command == kGetFingerPosAll  ? motor.posTarget
                                            : static_cast<uint16_t>(motor.angleTarget));
        }
        for (int i = 0; i < motorCount; ++i) {
            const auto& motor = m.motors[i];
            putU16(reply, command == kGetFingerPosAbsAll ? m.absFromLogical(i, motor.posPresent)
                          : command == kGetFingerPosAll  ? motor.posPresent
                                            : static_cast<uint16_t>(motor.anglePresent));
        }
        return true;
    case kGetSelfTestLevel:
        putU8(reply, m.selfTestLevel);
        return true;
    case kGetBeepSwitch:
        putU8(reply, m.beepSwitch);
        return true;
    case kGetButtonPressedCnt:
        putU8(reply, m.buttonPressedCount);
        return true;
    case kGetUID:
        for (uint32_t word : m.uid)
            putU32(reply, word);
        return true;
    case kGetBatteryVoltage:
        putU16(reply, m.batteryVoltage);
        return true;
    case kGetUsageStat:
        // The byte has to be there, but its value is not used.
        in.u8();
        if (in.isShort())
            return false;
        putU32(reply, m.usageTotal);
        // Six counters are sent regardless of motorCount.
        for (int i = 0; i < 6; ++i)
            putU32(reply, m.motors[i].usage);
        return true;
    case kGetFingerSpeedCtrlParams:
        putU16(reply, m.brakeDistance);
        putU16(reply, m.accelerateDistance);
        putF32(reply, m.speedRatio);
        return true;
    case kGetManufactureData:
        reply = QByteArray(reinterpret_cast<const char*>(m.manufactureData.data()),
                           static_cast<int>(std::min<size_t>(m.manufactureData.size(), kMaxPayloadBytes)));
        return true;
    case kGetVendorID:
        putU16(reply, m.vendorId);
        return true;
    case kReset:
        m.lastResetMode = in.u8();
        if (in.isShort())
            return false;
        // A reset is just noted for the test; the other model values stay as they are.
        ++m.resetCount;
        return true;
    case kPowerOff:
        ++m.powerOffCount;
        return true;
    case kSetID: {
        const uint8_t newId = in.u8();
        if (in.isShort())
            return false;
        // Takes effect for the next request; the current reply already has its sender.
        m.nodeId = newId;
        return true;
    }
    case kCalibrate: {
        const uint16_t key = in.u16();
        if (in.isShort())
            return false;
        // Stored before the checks, so a test can see a refused key too.
        m.lastCalibrateKey = key;
        // A running calibration is reported ahead of a wrong key. A negative calibrationKey
        // accepts whatever key is sent.
        if (m.isCalibrating) {
            errorCode = HandModel::kErrorCalibrating;
            return false;
        }
        if (m.calibrationKey >= 0 && key != m.calibrationKey) {
            errorCode = HandModel::kErrorBadKey;
            return false;
        }
        m.isCalibrating = true;
        ++m.calibrateCount;
        return true;
    }
    case kSetCaliData: {
        const int n = in.u8();
        // Four bytes per motor, end and start, plus the count of thumb points: six motors need at
        // least 25 more bytes. Checked before the first motor is written.
        if (in.isShort() || n > HandModel::kMaxMotors || in.remaining() < 4 * n + 1)
            return false;
        for (int i = 0; i < n; ++i)
            m.motors[i].caliEnd = in.u16();
        for (int i = 0; i < n; ++i)
            m.motors[i].caliStart = in.u16();
        const int k = in.u8();
        if (k > HandModel::kMaxThumbRootPoints || in.remaining() < 2 * k)
            return false;
        for (int i = 0; i < k; ++i)
            m.thumbRootPoints[i] = in.u16();
        m.thumbRootCount = k;
        return true;
    }
    case kSetFingerPosAbsAll:
    case kSetFingerPosAll:
    case kSetFingerAngleAll: {
        // Three bytes per motor: a 16-bit value and a speed. Six bytes set the first two motors
        // and leave the others alone; an empty payload is accepted and changes nothing.
        if (payload.size() % 3 != 0 || payload.size() / 3 > HandModel::kMaxMotors)
            return false;
        for (int i = 0; i < payload.size() / 3; ++i) {
            auto& motor = m.motors[i];
            const uint16_t value = in.u16();
            motor.speed = in.u8();
            if (command == kSetFingerPosAbsAll)
                motor.posTarget = m.logicalFromAbs(i, value);
            else if (command == kSetFingerPosAll)
                motor.posTarget = value;
            else
                motor.angleTarget = static_cast<int16_t>(value);
        }
        return true;
    }
    case kResetForce:
        ++m.resetForceCount;
        return true;
    case kSetCustom:
        reply = payload;
        return true;
    case kSetSelfTestLevel:
        m.selfTestLevel = in.u8();
        return !in.isShort();
    case kSetBeepSwitch:
        m.beepSwitch = in.u8();
        return !in.isShort();
    case kBeep: {
        const uint16_t duration = in.u16();
        if (in.isShort())
            return false;
        m.lastBeepDuration = duration;
        ++m.beepCount;
        return true;
    }
    case kSetButtonPressedCnt:
        m.buttonPressedCount = in.u8();
        return !in.isShort();
    case kStartInit:
        ++m.startInitCount;
        return true;
    case kSetManufactureData: {
        const uint16_t key = in.u16();
        if (in.isShort())
            return false;
        m.lastManufactureKey = key;
        if (m.manufactureKey >= 0 && key != m.manufactureKey) {
            errorCode = HandModel::kErrorBadKey;
            return false;
        }
        // What follows the two key bytes replaces the whole record, so its size changes with the
        // request.
        m.manufactureData.assign(payload.begin() + 2, payload.end());
        return true;
    }
    case kSetFingerSpeedCtrlParams: {
        const uint16_t brake = in.u16();
        const uint16_t accelerate = in.u16();
        const float ratio = in.f32();
        // Values go to locals first, so a request that is too short leaves the model unchanged.
        if (in.isShort())
            return false;
        m.brakeDistance = brake;
        m.accelerateDistance = accelerate;
        m.speedRatio = ratio;
        return true;
    }
    case kSetThumbRootPos:
        m.lastThumbRootCommand[0] = in.u8();
        m.lastThumbRootCommand[1] = in.u8();
        return !in.isShort();
    default:
        break;
    }

    // The rest address one motor, named by the first payload byte.
    const bool isMotorCommand = (command >= kGetFingerPID && command <= kGetFingerAngle)
                                || command == kGetFingerStopParam || command == kGetForcePID
                                || (command >= kSetFingerPID && command <= kSetFingerAngle)
                                || command == kSetFingerStopParam || command == kSetFingerForcePID;
    // Decided before the motor number is read, so an unknown command without payload is reported
    // as unknown, not as a bad length.
    if (!isMotorCommand) {
        errorCode = HandModel::kErrorUnknownCommand;
        return false;
    }
    const uint8_t finger = in.u8();
    if (in.isShort())
        return false;
    // For force reads the number names a tactile region, which must pass both limits. With fewer
    // than six motors, region 5, the palm, cannot be read.
    if (badMotor(finger) || (command == kGetFingerForce && finger >= HandModel::kRegionCount)) {
        errorCode = HandModel::kErrorBadMotor;
        return false;
    }
    auto& motor = m.motors[finger];
    // Replies to reads begin with the motor number; successful writes are answered with an empty
    // payload.
    if (command < kFirstWriteCode)
        putU8(reply, finger);

    switch (command) {
    case kGetFingerPID:
    case kGetForcePID:
        // Four gains of four bytes follow the motor number, 17 bytes together.
        for (float gain : command == kGetFingerPID ? motor.pid : motor.forcePid)
            putF32(reply, gain);
        return true;
    case kGetFingerCurrentLimit:
        putU16(reply, motor.currentLimit);
        return true;
    case kGetFingerCurrent:
        putU16(reply, motor.current);
        return true;
    case kGetFingerForceTarget:
        putU16(reply, motor.forceTarget);
        return true;
    case kGetFingerForce: {
        const auto& region = m.tactile[finger];
        // The count sent is the capped one, so it matches the bytes that follow. An empty region
        // gives a count of 0.
        const int count = static_cast<int>(std::min<size_t>(region.size(), HandModel::kMaxRegionBytes));
        putU8(reply, static_cast<uint8_t>(count));
        reply.append(reinterpret_cast<const char*>(region.data()), count);
        return true;
    }
    case kGetFingerPosLimit:
        putU16(reply, motor.posLimitLow);
        putU16(reply, motor.posLimitHigh);
        return true;
    case kGetFingerPosAbs:
        putU16(reply, m.absFromLogical(finger, motor.posTarget));
        putU16(reply, m.absFromLogical(finger, motor.posPresent));
        return true;
    case kGetFingerPos:
        putU16(reply, motor.posTarget);
        putU16(reply, motor.posPresent);
        return true;
    case kGetFingerAngle:
        putU16(reply, static_cast<uint16_t>(motor.angleTarget));
        putU16(reply, static_cast<uint16_t>(motor.anglePresent));
        return true;
    case kGetFingerStopParam:
        putU16(reply, motor.stallSpeed);
        putU16(reply, motor.stallCurrent);
        putU16(reply, motor.stopAfterPeriod);
        putU16(reply, motor.retryAfterPeriod);
        return true;
    case kSetFingerPID:
    case kSetFingerForcePID: {
        std::array<float, 4> gains{};
        // The four values are collected first; the motor gets them only if the payload held them
        // all.
        for (float& gain : gains)
            gain = in.f32();
        if (in.isShort())
            return false;
        (command == kSetFingerPID ? motor.pid : motor.forcePid) = gains;
        return true;
    }
    case kSetFingerCurrentLimit:
        motor.currentLimit = in.u16();
        return !in.isShort();
    case kSetFingerForceTarget:
        motor.forceTarget = in.u16();
        return !in.isShort();
    case kSetFingerPosLimit: {
        const uint16_t low = in.u16();
        const uint16_t high = in.u16();
        if (in.isShort())
            return false;
        motor.posLimitLow = low;
        motor.posLimitHigh = high;
        return true;
    }
    case kFingerStart:
        motor.isRunning = true;
        return true;
    case kFingerStop:
        motor.isRunning = false;
        // The targets are pulled to where the motor is, so no old movement is left to finish after
        // the next start.
        motor.posTarget = motor.posPresent;
        motor.angleTarget = motor.anglePresent;
        return true;
    case kSetFingerPosAbs:
    case kSetFingerPos:
    case kSetFingerAngle: {
        const uint16_t value = in.u16();
        const uint8_t speed = in.u8();
        if (in.isShort())
            return false;
        // Written only after the length check, so the speed and the target change together or not
        // at all.
        motor.speed = speed;
        if (command == kSetFingerPosAbs)
            motor.posTarget = m.logicalFromAbs(finger, value);
        else if (command == kSetFingerPos)
            motor.posTarget = value;
        else
            motor.angleTarget = static_cast<int16_t>(value);
        return true;
    }
    case kSetFingerStopParam: {
        const uint16_t stallSpeed = in.u16();
        const uint16_t stallCurrent = in.u16();
        const uint16_t stopAfter = in.u16();
        const uint16_t retryAfter = in.u16();
        if (in.isShort())
            return false;
        motor.stallSpeed = stallSpeed;
        motor.stallCurrent = stallCurrent;
        motor.stopAfterPeriod = stopAfter;
        motor.retryAfterPeriod = retryAfter;
        return true;
    }
    // Reached by codes inside the motor ranges that have no case above.
    default:
        errorCode = HandModel::kErrorUnknownCommand;
        return false;
    }
}

// Sends on the open link; with neither open the bytes are dropped.
void VirtualHand::transmit(const QByteArray& bytes)
{
    if (_masterFd >= 0) {
        int done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(_masterFd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n <= 0)
                break;
            // A write may take just a part: if 6 of 10 bytes go out, the next one starts at offset
            // 6.
            done += static_cast<int>(n);
        }
        return;
    }
    if (!_can)
        return;
    // A classic CAN frame carries at most 8 bytes, so a 19-byte reply becomes 8, 8 and 3. The
    // chunks join the end of the queue, behind those of earlier replies.
    for (int offset = 0; offset < bytes.size(); offset += 8)
        _canPending.append(bytes.mid(offset, 8));
    flushCan();
}

// Writes queued chunks until the queue is empty or the device refuses one. After a close the retry
// finds no device and ends.
void VirtualHand::flushCan()
{
    while (_can && !_canPending.isEmpty()) {
        QCanBusFrame frame(kCanReplyId, _canPending.first());
        if (!_can->writeFrame(frame)) {
            QTimer::singleShot(kCanRetryMs, this, &VirtualHand::flushCan);
            return;
        }
        // Removed only once accepted, so a refused chunk is tried again in its place and the byte
        // order holds.
        _canPending.removeFirst();
    }
}
