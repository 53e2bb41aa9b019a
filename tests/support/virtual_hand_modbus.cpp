#include "virtual_hand_modbus.h"

#include "raw_pty.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kMotorCount = 6;
constexpr int kThumbRootPoints = 3;
constexpr int kManufactureRegisters = 13;    // manufacture data block: 26 bytes, two per register

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint16_t hundredths(float value)
{
    return static_cast<uint16_t>(std::lround(value * 100.0f));
}

float fromHundredths(uint16_t value)
{
    return static_cast<float>(value) / 100.0f;
}

uint16_t bytePair(const std::vector<uint8_t>& bytes, size_t index)
{
    const uint8_t high = index < bytes.size() ? bytes[index] : 0;
    const uint8_t low = index + 1 < bytes.size() ? bytes[index + 1] : 0;
    return static_cast<uint16_t>(high << 8 | low);
}

void storeBytePair(std::vector<uint8_t>& bytes, size_t index, uint16_t value)
{
    if (bytes.size() < index + 2)
        bytes.resize(index + 2, 0);
    bytes[index] = static_cast<uint8_t>(value >> 8);
    bytes[index + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Register addresses that differ between the two layouts.
struct Layout
{
    int stallSpeed;
    int stallCurrent;
    int stopAfter;
    int retryAfter;
    int forcePid;       // first of four blocks of ten; 0: none
    int manufacture;
    int brakeDistance;
    bool hasResetForce;
    bool hasTactileBlocks;  // tactile data at 2000 + 100 * region
};

const Layout& layoutOf(int layout)
{
    static const Layout one{1175, 1185, 1195, 1205, 0, 1215, 1231, false, false};
    static const Layout two{1185, 1195, 1205, 1215, 1225, 1265, 1281, true, true};
    return layout == 1 ? one : two;
}

// Motor index of address within the six-register block starting at base; -1 outside.
int motorIn(int address, int base)
{
    const int m = address - base;
    return m >= 0 && m < kMotorCount ? m : -1;
}

// CRC-16/MODBUS of an RTU frame without its CRC; sent low byte first.
uint16_t crc16(const std::vector<uint8_t>& frame)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

} // namespace

VirtualHandModbus::VirtualHandModbus(int layout)
    : _layout(layout == 1 ? 1 : 2)
{
}

VirtualHandModbus::~VirtualHandModbus()
{
    close();
}

bool VirtualHandModbus::open()
{
    if (isOpen())
        return true;
    RawPty pty;
    if (!openRawPty(pty))
        return false;
    _masterFd = pty.masterFd;
    _slaveFd = pty.slaveFd;
    _slavePath = pty.slavePath;
    if (pipe(_wakePipe) != 0) {
        close();
        return false;
    }

    // The context gets the pty master as its line; the device name is never opened.
    _ctx = modbus_new_rtu(_slavePath.toLocal8Bit().constData(), 115200, 'N', 8, 1);
    _mapping = modbus_mapping_new_start_address(0, 0, 0, 0, kFirstRegister, kRegisterCount, 0, 0);
    if (_ctx == nullptr || _mapping == nullptr) {
        close();
        return false;
    }
    modbus_set_socket(_ctx, _masterFd);
    modbus_set_byte_timeout(_ctx, 0, 100000);

    _isStopping = false;
    _thread = std::thread([this] { serve(); });
    return true;
}

QString VirtualHandModbus::slavePath() const
{
    return _slavePath;
}

void VirtualHandModbus::close()
{
    if (_thread.joinable()) {
        {
            // Under the lock, so a late reply's wait cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(_mutex);
            _isStopping = true;
        }
        _wake.notify_all();
        const char stop = 1;
        [[maybe_unused]] const auto written = write(_wakePipe[1], &stop, 1);
        _thread.join();
    }
    if (_ctx != nullptr) {
        // The master fd is ours: keep libmodbus from restoring line settings on it.
        modbus_set_socket(_ctx, -1);
        modbus_free(_ctx);
        _ctx = nullptr;
    }
    if (_mapping != nullptr) {
        modbus_mapping_free(_mapping);
        _mapping = nullptr;
    }
    for (int* fd : {&_masterFd, &_slaveFd, &_wakePipe[0], &_wakePipe[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool VirtualHandModbus::isOpen() const
{
    return _masterFd >= 0;
}

int VirtualHandModbus::layout() const
{
    return _layout;
}

HandModel VirtualHandModbus::model() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _model;
}

void VirtualHandModbus::setNodeError(uint16_t code)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _nodeError = code;
}

uint16_t VirtualHandModbus::registerValue(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return servedValue(address);
}

uint16_t VirtualHandModbus::servedValue(uint16_t address) const
{
    const auto it = _overrides.find(address);
    if (it != _overrides.end())
        return it->second;
    return readRegister(_model, _layout, _nodeError, address);
}

void VirtualHandModbus::overrideRegister(uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _overrides[address] = value;
}

void VirtualHandModbus::clearOverrides()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _overrides.clear();
}

void VirtualHandModbus::setFault(int start, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _faults[start] = fault;
}

void VirtualHandModbus::setReplyDelay(int start, int ms)
{
    Fault fault;
    fault.delayMs = ms;
    setFault(start, fault);
}

void VirtualHandModbus::setNoReply(int start)
{
    Fault fault;
    fault.isSilent = true;
    setFault(start, fault);
}

void VirtualHandModbus::setException(int start, int code)
{
    Fault fault;
    fault.exceptionCode = code;
    setFault(start, fault);
}

void VirtualHandModbus::setValueCountDelta(int start, int delta)
{
    Fault fault;
    fault.valueCountDelta = delta;
    setFault(start, fault);
}

void VirtualHandModbus::clearFaults()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _faults.clear();
}

std::vector<VirtualHandModbus::Access> VirtualHandModbus::accesses() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _accesses;
}

std::vector<VirtualHandModbus::Access> VirtualHandModbus::accessesTouching(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Access> touching;
    for (const Access& access : _accesses) {
        if (address >= access.start && address < access.start + access.count)
            touching.push_back(access);
    }
    return touching;
}

void VirtualHandModbus::clearAccesses()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _accesses.clear();
}

int VirtualHandModbus::answeredCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _answered;
}

QByteArray VirtualHandModbus::rtuFrame(const QByteArray& body)
{
    const std::vector<uint8_t> bytes(body.begin(), body.end());
    const uint16_t crc = crc16(bytes);
    QByteArray frame = body;
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

uint16_t VirtualHandModbus::readRegister(const HandModel& model, int layout, uint16_t nodeError, uint16_t address)
{
    const Layout& lay = layoutOf(layout);
    const int a = address;
    int m = -1;
    switch (a) {
    case 1000: return static_cast<uint16_t>(model.protocolMajor << 8 | model.protocolMinor);
    case 1001: return static_cast<uint16_t>(model.firmwareMajor << 8 | model.firmwareMinor);
    case 1002: return model.firmwareRevision;
    case 1003: return static_cast<uint16_t>(model.hardwareType << 8 | model.hardwareVersion);
    case 1004: return model.bootVersion;
    case 1005: return model.nodeId;
    case 1006: return nodeError;
    case 1007: return model.batteryVoltage;
    case 1008: return model.selfTestLevel;
    case 1009: return model.beepSwitch;
    case 1011: return model.buttonPressedCount;
    default: break;
    }
    if ((m = motorIn(a, 1020)) >= 0) return model.motors[m].caliEnd;
    if ((m = motorIn(a, 1030)) >= 0) return model.motors[m].caliStart;
    if (a >= 1040 && a < 1040 + kThumbRootPoints) return model.thumbRootPoints[a - 1040];
    for (int g = 0; g < 4; ++g) {
        if ((m = motorIn(a, 1045 + 10 * g)) >= 0) return hundredths(model.motors[m].pid[g]);
        if (lay.forcePid != 0 && (m = motorIn(a, lay.forcePid + 10 * g)) >= 0)
            return hundredths(model.motors[m].forcePid[g]);
    }
    if ((m = motorIn(a, 1095)) >= 0) return model.motors[m].currentLimit;
    if ((m = motorIn(a, 1105)) >= 0) return model.motors[m].current;
    if ((m = motorIn(a, 1115)) >= 0) return model.motors[m].forceTarget;
    if ((m = motorIn(a, 1125)) >= 0) return static_cast<uint16_t>(model.motors[m].speed * 257);
    if ((m = motorIn(a, 1135)) >= 0) return model.motors[m].posTarget;
    if ((m = motorIn(a, 1145)) >= 0) return model.motors[m].posPresent;
    if ((m = motorIn(a, 1155)) >= 0) return static_cast<uint16_t>(model.motors[m].angleTarget);
    if ((m = motorIn(a, 1165)) >= 0) return static_cast<uint16_t>(model.motors[m].anglePresent);
    if ((m = motorIn(a, lay.stallSpeed)) >= 0) return model.motors[m].stallSpeed;
    if ((m = motorIn(a, lay.stallCurrent)) >= 0) return model.motors[m].stallCurrent;
    if ((m = motorIn(a, lay.stopAfter)) >= 0) return model.motors[m].stopAfterPeriod;
    if ((m = motorIn(a, lay.retryAfter)) >= 0) return model.motors[m].retryAfterPeriod;
    if (a >= lay.manufacture && a < lay.manufacture + kManufactureRegisters)
        return bytePair(model.manufactureData, static_cast<size_t>(a - lay.manufacture) * 2);
    if (a == lay.brakeDistance) return model.brakeDistance;
    if (a == lay.brakeDistance + 1) return model.accelerateDistance;
    if (a == lay.brakeDistance + 2) return hundredths(model.speedRatio);
    if (lay.hasTactileBlocks && a >= 2000 && a < 2000 + 100 * HandModel::kRegionCount) {
        const int region = (a - 2000) / 100;
        return bytePair(model.tactile[region], static_cast<size_t>((a - 2000) % 100) * 2);
    }
    return 0;
}

void VirtualHandModbus::writeRegister(HandModel& model, int layout, uint16_t address, uint16_t value)
{
    const Layout& lay = layoutOf(layout);
    const int a = address;
    const auto low = static_cast<uint8_t>(value & 0xFF);
    int m = -1;
    switch (a) {
    case 1005: model.nodeId = low; return;
    case 1008: model.selfTestLevel = low; return;
    case 1009: model.beepSwitch = low; return;
    case 1010: ++model.beepCount; model.lastBeepDuration = value; return;
    case 1011: model.buttonPressedCount = low; return;
    case 1012: ++model.calibrateCount; model.lastCalibrateKey = value; return;
    case 1013: ++model.startInitCount; return;
    case 1014: ++model.resetCount; model.lastResetMode = low; return;
    case 1015: ++model.powerOffCount; return;
    case 1016:
        if (lay.hasResetForce)
            ++model.resetForceCount;
        return;
    default: break;
    }
    if ((m = motorIn(a, 1020)) >= 0) { model.motors[m].caliEnd = value; return; }
    if ((m = motorIn(a, 1030)) >= 0) { model.motors[m].caliStart = value; return; }
    if (a >= 1040 && a < 1040 + kThumbRootPoints) { model.thumbRootPoints[a - 1040] = value; return; }
    for (int g = 0; g < 4; ++g) {
        if ((m = motorIn(a, 1045 + 10 * g)) >= 0) { model.motors[m].pid[g] = fromHundredths(value); return; }
        if (lay.forcePid != 0 && (m = motorIn(a, lay.forcePid + 10 * g)) >= 0) {
            model.motors[m].forcePid[g] = fromHundredths(value);
            return;
        }
    }
    if ((m = motorIn(a, 1095)) >= 0) { model.motors[m].currentLimit = value; return; }
    if ((m = motorIn(a, 1115)) >= 0) { model.motors[m].forceTarget = value; return; }
    if ((m = motorIn(a, 1125)) >= 0) { model.motors[m].speed = static_cast<uint8_t>(value / 257); return; }
    if ((m = motorIn(a, 1135)) >= 0) { model.motors[m].posTarget = value; return; }
    if ((m = motorIn(a, 1155)) >= 0) { model.motors[m].angleTarget = static_cast<int16_t>(value); return; }
    if ((m = motorIn(a, lay.stallSpeed)) >= 0) { model.motors[m].stallSpeed = value; return; }
    if ((m = motorIn(a, lay.stallCurrent)) >= 0) { model.motors[m].stallCurrent = value; return; }
    if ((m = motorIn(a, lay.stopAfter)) >= 0) { model.motors[m].stopAfterPeriod = value; return; }
    if ((m = motorIn(a, lay.retryAfter)) >= 0) { model.motors[m].retryAfterPeriod = value; return; }
    if (a >= lay.manufacture && a < lay.manufacture + kManufactureRegisters) {
        storeBytePair(model.manufactureData, static_cast<size_t>(a - lay.manufacture) * 2, value);
        return;
    }
    if (a == lay.brakeDistance) { model.brakeDistance = value; return; }
    if (a == lay.brakeDistance + 1) { model.accelerateDistance = value; return; }
    if (a == lay.brakeDistance + 2) { model.speedRatio = fromHundredths(value); return; }
}

void VirtualHandModbus::advanceModel()
{
    const int64_t now = nowMs();
    if (_lastAdvanceMs >= 0 && now > _lastAdvanceMs)
        _model.advance(static_cast<uint32_t>(now - _lastAdvanceMs));
    _lastAdvanceMs = now;
}

void VirtualHandModbus::serve()
{
    uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!_isStopping) {
        pollfd fds[2] = {{_masterFd, POLLIN, 0}, {_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (_isStopping || (fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            modbus_set_slave(_ctx, _model.nodeId);
        }
        // Frames for other nodes give 0, broken ones (CRC, truncated) -1: neither is answered.
        const int length = modbus_receive(_ctx, request);
        if (length > 0)
            handleRequest(request, length);
    }
}

VirtualHandModbus::Fault VirtualHandModbus::takeFault(uint16_t start)
{
    auto it = _faults.find(start);
    if (it == _faults.end())
        it = _faults.find(kAnyRegister);
    if (it == _faults.end())
        return {};
    Fault fault = it->second;
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        _faults.erase(it);
    return fault;
}

void VirtualHandModbus::sleepUnlessStopped(int ms)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _isStopping.load(); });
}

void VirtualHandModbus::appendMapped(std::vector<uint8_t>& frame, int start, int count) const
{
    for (int i = 0; i < count; ++i) {
        const int address = start + i;
        const uint16_t value = address >= kFirstRegister && address < kFirstRegister + kRegisterCount
                                   ? _mapping->tab_registers[address - kFirstRegister]
                                   : 0;
        frame.push_back(static_cast<uint8_t>(value >> 8));
        frame.push_back(static_cast<uint8_t>(value & 0xFF));
    }
}

void VirtualHandModbus::sendRaw(const QByteArray& bytes)
{
    [[maybe_unused]] const auto written = write(_masterFd, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void VirtualHandModbus::handleRequest(const uint8_t* request, int length)
{
    // RTU request: server, function, start (big-endian), then count or value.
    if (length < 6)
        return;
    Access access;
    access.server = request[0];
    access.function = request[1];
    access.start = static_cast<uint16_t>(request[2] << 8 | request[3]);
    if (access.function == kWriteSingleRegister) {
        access.count = 1;
        access.values.push_back(static_cast<uint16_t>(request[4] << 8 | request[5]));
    } else {
        access.count = static_cast<uint16_t>(request[4] << 8 | request[5]);
        if (access.function == kWriteMultipleRegisters && length >= 7) {
            const int byteCount = request[6];
            for (int i = 0; i + 1 < byteCount && 7 + i + 1 < length; i += 2)
                access.values.push_back(static_cast<uint16_t>(request[7 + i] << 8 | request[8 + i]));
        }
    }

    Fault fault;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _accesses.push_back(access);
        advanceModel();
        fault = takeFault(access.start);
        const bool isInRange = access.start >= kFirstRegister
                               && access.start + access.values.size() <= size_t(kFirstRegister + kRegisterCount);
        // The hand acts on a write when it arrives, even when its answer is late or lost.
        if (!access.values.empty() && fault.exceptionCode == 0 && isInRange) {
            for (size_t i = 0; i < access.values.size(); ++i)
                writeRegister(_model, _layout, static_cast<uint16_t>(access.start + i), access.values[i]);
        }
        if (access.function == kReadHoldingRegisters) {
            for (int i = 0; i < access.count + std::max(0, fault.valueCountDelta); ++i) {
                const int address = access.start + i;
                if (address >= kFirstRegister && address < kFirstRegister + kRegisterCount) {
                    _mapping->tab_registers[address - kFirstRegister] = servedValue(static_cast<uint16_t>(address));
                }
            }
        }
    }

    if (fault.delayMs > 0)
        sleepUnlessStopped(fault.delayMs);
    if (_isStopping || fault.isSilent)
        return;

    if (!fault.rawReply.isEmpty()) {
        sendRaw(fault.rawReply);
    } else if (fault.exceptionCode > 0) {
        modbus_reply_exception(_ctx, request, static_cast<unsigned int>(fault.exceptionCode));
    } else if (fault.valueCountDelta != 0 && access.function == kReadHoldingRegisters) {
        // A well-formed answer, CRC by libmodbus, with another number of values than asked.
        const int count = std::max(0, access.count + fault.valueCountDelta);
        std::vector<uint8_t> frame{access.server, access.function, static_cast<uint8_t>(count * 2)};
        appendMapped(frame, access.start, count);
        modbus_send_raw_request(_ctx, frame.data(), static_cast<int>(frame.size()));
    } else if (fault.hasBadCrc) {
        std::vector<uint8_t> frame{access.server, access.function};
        if (access.function == kReadHoldingRegisters) {
            frame.push_back(static_cast<uint8_t>(access.count * 2));
            appendMapped(frame, access.start, access.count);
        } else {
            // Echo of address and count, byte by byte: gcc 12 misreads a ranged insert here.
            for (int i = 2; i < 6; ++i)
                frame.push_back(request[i]);
        }
        const uint16_t crc = crc16(frame) ^ 0x0001;
        frame.push_back(static_cast<uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<uint8_t>(crc >> 8));
        sendRaw(QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())));
    } else {
        modbus_reply(_ctx, request, length, _mapping);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    ++_answered;
}
