/*
 * Plays a hand that answers register reads, register writes and scan probes on a CAN channel, all
 * from one HandModel. Incoming data frames are logged and decoded, then matched against the
 * installed faults, which can replace, shorten, repeat, delay or suppress the answer. Overrides
 * shadow the model for reads only, while writes still go through to it. Model time moves only when
 * a register request arrives, just before that request is acted on.
 */
#include "virtual_hand_canreg.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QTimer>

#include <algorithm>

#include "hand_register_map.h"
#include "virtual_can.h"

namespace {

constexpr int kFrameBytes = 8;
constexpr uint8_t kCmdRead = 0;
constexpr uint8_t kCmdWrite = 1;
constexpr uint8_t kCmdScan = 3;

// Packs the first byte of an answer; the caller appends the low address byte itself. A read of 3
// values at 0x123 gives 0 << 6 | 3 << 4 | 1 = 0x31.
uint8_t headByte(uint8_t cmd, int count, uint16_t address)
{
    return static_cast<uint8_t>((cmd & 0x03) << 6 | (count & 0x03) << 4 | (address >> 8 & 0x0F));
}

} // namespace

VirtualHandCanReg::VirtualHandCanReg(QObject* parent)
    : QObject(parent)
{
    _clock.start();
}

VirtualHandCanReg::~VirtualHandCanReg()
{
    close();
}

bool VirtualHandCanReg::openCan(const QString& plugin, const QString& channel)
{
    // Any earlier channel is dropped first, so a failed call leaves the hand closed rather than on
    // its old channel.
    close();
    QString errorText;
    QCanBusDevice* device = QCanBus::instance()->createDevice(plugin, channel, &errorText);
    if (device == nullptr)
        return false;
    _can.reset(device);
    // Hooked up before connecting, so a frame that arrives as soon as the link is up already finds
    // its slot.
    QObject::connect(device, &QCanBusDevice::framesReceived, this, &VirtualHandCanReg::onFramesReceived);
    if (!connectCanDevice(*device)) {
        _can.reset();
        return false;
    }
    return true;
}

void VirtualHandCanReg::close()
{
    if (_can) {
        QObject::disconnect(_can.get(), nullptr, this, nullptr);
        _can->disconnectDevice();
        _can.reset();
    }
}

bool VirtualHandCanReg::isOpen() const
{
    return _can != nullptr;
}

HandModel& VirtualHandCanReg::model()
{
    return _model;
}

void VirtualHandCanReg::setNodeError(uint16_t code)
{
    _nodeError = code;
}

void VirtualHandCanReg::overrideRegister(uint16_t address, uint16_t value)
{
    _overrides[address] = value;
}

void VirtualHandCanReg::setScanInfo(const QByteArray& sixBytes)
{
    // Only a value of exactly six bytes is used; with any other length the scan answer is built
    // from the model.
    _scanInfo = sixBytes;
}

void VirtualHandCanReg::setAnswersScan(bool isAnswering)
{
    _isAnsweringScan = isAnswering;
}

void VirtualHandCanReg::setFault(int start, const Fault& fault)
{
    _faults[start] = fault;
}

void VirtualHandCanReg::setReplyDelay(int start, int ms)
{
    // Each shorthand starts from a fresh Fault and replaces the entry, so a delay followed by
    // setNoReply on the same start keeps only the silence.
    Fault fault;
    fault.delayMs = ms;
    setFault(start, fault);
}

void VirtualHandCanReg::setNoReply(int start)
{
    Fault fault;
    fault.isSilent = true;
    setFault(start, fault);
}

void VirtualHandCanReg::setStatusFrame(int start, uint16_t status)
{
    Fault fault;
    fault.statusByte = status;
    setFault(start, fault);
}

void VirtualHandCanReg::clearFaults()
{
    _faults.clear();
}

QList<VirtualHandCanReg::Access> VirtualHandCanReg::accesses() const
{
    return _accesses;
}

QList<QCanBusFrame> VirtualHandCanReg::received() const
{
    return _received;
}

void VirtualHandCanReg::clearReceived()
{
    // Clears the logs only; the answered count, faults and overrides stay.
    _received.clear();
    _accesses.clear();
}

int VirtualHandCanReg::answeredCount() const
{
    return _answered;
}

bool VirtualHandCanReg::sendFrame(uint32_t canId, const QByteArray& data)
{
    if (!_can)
        return false;
    QCanBusFrame frame(canId, data);
    // Identifiers above 0x7FF do not fit the 11 bits of a standard frame.
    frame.setExtendedFrameFormat(canId > 0x7FF);
    return _can->writeFrame(frame);
}

uint16_t VirtualHandCanReg::registerValue(uint16_t address) const
{
    // Does not advance the model, so a direct call sees the state as of the last request.
    const auto it = _overrides.constFind(address);
    if (it != _overrides.constEnd())
        return it.value();
    return HandRegisterMap::read(_model, HandRegisterMap::kCanLayout, _nodeError, address);
}

void VirtualHandCanReg::advanceModel()
{
    const qint64 now = _clock.elapsed();
    // The first request only sets the mark, so idle time before it is not played into the model.
    // With requests at 500 ms and 740 ms, the second advances by 240.
    if (_lastAdvanceMs >= 0 && now > _lastAdvanceMs)
        _model.advance(static_cast<uint32_t>(now - _lastAdvanceMs));
    _lastAdvanceMs = now;
}

void VirtualHandCanReg::onFramesReceived()
{
    // The signal says that frames are waiting, not how many, so the queue is drained.
    while (_can && _can->framesAvailable() > 0) {
        const QCanBusFrame frame = _can->readFrame();
        if (frame.frameType() != QCanBusFrame::DataFrame)
            continue;
        _received.append(frame);
        handleFrame(frame);
    }
}

VirtualHandCanReg::Fault VirtualHandCanReg::takeFault(uint16_t address)
{
    auto it = _faults.find(address);
    if (it == _faults.end())
        it = _faults.find(kAnyRegister);
    if (it == _faults.end())
        return {};
    // Copied before the entry may be erased. With remaining 2, the second matching request removes
    // the fault, and later ones fall back to a kAnyRegister entry if there is one; -1 is never
    // counted down.
    const Fault fault = it.value();
    if (it->remaining > 0 && --it->remaining == 0)
        _faults.erase(it);
    return fault;
}

void VirtualHandCanReg::transmit(const QByteArray& data)
{
    // The node id is read at sending time, so a late answer carries the id the model has by then.
    // Frames the device refuses are not counted.
    if (sendFrame(_model.nodeId, data))
        ++_answered;
}

void VirtualHandCanReg::answerScan()
{
    // Faults are not consulted here and the probe is not logged as an access. The head byte comes
    // out as 0xF0, and two bytes plus six fill the frame.
    QByteArray info = _scanInfo;
    if (info.size() != 6) {
        info = QByteArray();
        info.append(static_cast<char>(_model.firmwareMajor));
        info.append(static_cast<char>(_model.firmwareMinor));
        info.append(static_cast<char>(_model.firmwareRevision >> 8));
        info.append(static_cast<char>(_model.firmwareRevision & 0xFF));
        info.append(static_cast<char>(_model.hardwareVersion));
        info.append(static_cast<char>(_model.hardwareType));
    }
    QByteArray answer;
    answer.append(static_cast<char>(headByte(kCmdScan, 3, 0)));
    answer.append(static_cast<char>(_model.nodeId));
    answer.append(info);
    transmit(answer);
}

void VirtualHandCanReg::handleFrame(const QCanBusFrame& frame)
{
    const QByteArray data = frame.payload();
    if (data.size() < 2)
        return;
    const auto head = static_cast<uint8_t>(data.at(0));
    const auto cmd = static_cast<uint8_t>(head >> 6);
    if (frame.frameId() == kScanProbeId && cmd == kCmdScan) {
        if (_isAnsweringScan)
            answerScan();
        return;
    }
    if (frame.frameId() != _model.nodeId || frame.hasExtendedFrameFormat())
        return;
    if (cmd != kCmdRead && cmd != kCmdWrite)
        return;

    Access access;
    access.canId = frame.frameId();
    access.cmd = cmd;
    // Head 0x52 followed by 0x34 decodes as command 1, count 1, address 0x234.
    access.count = static_cast<uint8_t>(head >> 4 & 0x03);
    access.address = static_cast<uint16_t>((head & 0x0F) << 8 | static_cast<uint8_t>(data.at(1)));
    if (cmd == kCmdWrite) {
        // A value counts only if its high byte is present: a 6-byte frame claiming 3 values yields
        // 2, while count keeps the claimed 3.
        for (int i = 0; i < access.count && 3 + 2 * i < data.size(); ++i) {
            access.values.push_back(static_cast<uint16_t>(static_cast<uint8_t>(data.at(2 + 2 * i))
                                                          | static_cast<uint8_t>(data.at(3 + 2 * i)) << 8));
        }
    }
    _accesses.append(access);
    // Runs before the write below, so the elapsed time is played under the old register values.
    advanceModel();
    const Fault fault = takeFault(access.address);

    QByteArray answer;
    // A raw answer wins over a status frame, and both leave the model unwritten.
    if (!fault.rawAnswer.isEmpty()) {
        answer = fault.rawAnswer;
    } else if (fault.statusByte >= 0) {
        answer.append(static_cast<char>(headByte(cmd, 0, 0) | (fault.statusByte >> 8 & 0x0F)));
        answer.append(static_cast<char>(fault.statusByte & 0xFF));
    } else {
        // The hand acts on a write it accepts, even when its answer is late or lost.
        for (size_t i = 0; i < access.values.size(); ++i) {
            HandRegisterMap::write(_model, HandRegisterMap::kCanLayout, static_cast<uint16_t>(access.address + i),
                                   access.values[i]);
        }
        // The count field has two bits, so a delta cannot push it past 3. A read of 1 with delta 1
        // delivers two registers.
        const int count = std::clamp(access.count + fault.countDelta, 0, 3);
        answer.append(static_cast<char>(headByte(cmd, count, access.address)));
        answer.append(static_cast<char>(access.address & 0xFF));
        if (cmd == kCmdRead) {
            for (int i = 0; i < count; ++i) {
                const uint16_t value = registerValue(static_cast<uint16_t>(access.address + i));
                answer.append(static_cast<char>(value & 0xFF));
                answer.append(static_cast<char>(value >> 8));
            }
            answer.append(QByteArray(kFrameBytes - answer.size(), '\0'));
        } else if (count == 0) {
            // Two bytes with count 0 would read as a status frame: an empty write is acknowledged
            // with a full frame.
            answer.append(QByteArray(kFrameBytes - answer.size(), '\0'));
        }
    }
    // Also cuts raw answers and status frames; 0 still sends a frame, but an empty one.
    if (fault.answerBytes >= 0)
        answer.truncate(fault.answerBytes);
    if (fault.isSilent)
        return;
    // Captured by value because a delayed send runs after this call has returned; the register
    // values are those at request time.
    const auto send = [this, answer, copies = fault.copies] {
        for (int i = 0; i < copies; ++i)
            transmit(answer);
    };
    // A waiting answer is dropped if the hand is destroyed, and after close() it finds no device
    // and goes uncounted.
    if (fault.delayMs > 0) {
        // Precise: a coarse timer of a few seconds may fire 5 % early, inside the client's wait.
        QTimer::singleShot(fault.delayMs, Qt::PreciseTimer, this, send);
        return;
    }
    send();
}
