#include "virtual_hand_modbus.h"

#include "hand_register_map.h"
#include "raw_pty.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <unistd.h>

namespace {

int64_t nowMs()
{
    using namespace std::chrono;
    // The steady clock keeps elapsed times from running backwards when the wall clock is adjusted.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// CRC-16/MODBUS of an RTU frame without its CRC; sent low byte first.
uint16_t crc16(const std::vector<uint8_t>& frame)
{
    // Starting from all ones makes leading zero bytes count. For the bytes 01 03 00 00 00 01 the
    // loop ends at 0x0A84, which goes on the wire as 84 0A.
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
    // The model's own default is the serial command protocol's version, which no layout is opened for.
    HandRegisterMap::setProtocolVersionOf(_model, static_cast<HandRegisterMap::Layout>(_layout));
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
    // The descriptors are stored before anything else can fail, so close() can release a
    // half-opened hand: it tests each resource before freeing it.
    _masterFd = pty.masterFd;
    _slaveFd = pty.slaveFd;
    _slavePath = pty.slavePath;
    if (pipe(_wakePipe) != 0) {
        close();
        return false;
    }

    // The context gets the pty master as its line; the device name is never opened.
    _ctx = modbus_new_rtu(_slavePath.toLocal8Bit().constData(), 115200, 'N', 8, 1);
    // Holding registers are the one non-empty table. Its tab_registers[0] stands for address
    // kFirstRegister, so address 1135 is at index 135.
    _mapping = modbus_mapping_new_start_address(0, 0, 0, 0, kFirstRegister, kRegisterCount, 0, 0);
    if (_ctx == nullptr || _mapping == nullptr) {
        close();
        return false;
    }
    modbus_set_socket(_ctx, _masterFd);
    // A gap of more than 100 ms between the bytes of one frame ends its reception.
    modbus_set_byte_timeout(_ctx, 0, 100000);

    // An earlier close() leaves this flag set; without the reset, the new thread would leave
    // serve() at once.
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
        // The condition variable reaches a thread waiting in sleepUnlessStopped(); this byte
        // reaches one blocked in poll(), which has no timeout.
        [[maybe_unused]] const auto written = write(_wakePipe[1], &stop, 1);
        // The thread uses the context, the mapping and the descriptors, so it must have ended
        // before they are released below.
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
    // The copy shows the state as of the last request or withModel() change: time moves the model
    // on in handleRequest(), not here.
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
    // An override hides the model's value from reads, but a client's write to that address still
    // changes the model beneath it.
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
    // A new fault replaces the one stored for the same start instead of merging with it:
    // setReplyDelay() followed by setException() leaves an undelayed exception. To combine
    // effects, fill one Fault and pass it here.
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
        // The sum is computed as int, so a range near 65535 does not wrap. Start 1135 with count 6
        // covers 1135 to 1140, and count 0 touches nothing.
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

void VirtualHandModbus::sendFromAnotherNode(const QByteArray& bytes)
{
    // Meant for moments when the hand itself is not answering (idle, or waiting out a late answer):
    // the two writers are not ordered. A short write on a pty goes out whole.
    sendRaw(bytes);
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
    return HandRegisterMap::read(model, layout == 1 ? HandRegisterMap::kModbusLayout1 : HandRegisterMap::kModbusLayout2,
                                 nodeError, address);
}

void VirtualHandModbus::writeRegister(HandModel& model, int layout, uint16_t address, uint16_t value)
{
    HandRegisterMap::write(model, layout == 1 ? HandRegisterMap::kModbusLayout1 : HandRegisterMap::kModbusLayout2,
                           address, value);
}

void VirtualHandModbus::advanceModel()
{
    const int64_t now = nowMs();
    // The caller holds _mutex. The first call merely sets the time stamp, as -1 means that no
    // request has come yet; after that, requests at 5000 and 5020 ms advance the model by 20 ms.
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
            // The node id is read afresh before each receive, so a test can change it through
            // withModel(). The lock is dropped before modbus_receive(), which may wait for the
            // rest of a frame.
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
    // The caller holds _mutex. A fault for this exact start comes before the general one, whose
    // key of -1 cannot equal a 16-bit register address.
    auto it = _faults.find(start);
    if (it == _faults.end())
        it = _faults.find(kAnyRegister);
    if (it == _faults.end())
        return {};
    Fault fault = it->second;
    // With remaining at 2, the first request lowers it to 1 and the second to 0, which erases the
    // entry; the copy above still serves that second request. Zero or a negative value is not
    // counted down.
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        _faults.erase(it);
    return fault;
}

void VirtualHandModbus::sleepUnlessStopped(int ms)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Waiting releases _mutex, so a test can inspect the hand or change it during a late answer.
    // The predicate covers spurious wake-ups and a stop requested before the wait began.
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
            // The loop ends at the announced byte count or at the end of the received frame,
            // whichever comes first, and drops an odd last byte. A byte count of 4 gives two
            // values, from offsets 7 and 9.
            for (int i = 0; i + 1 < byteCount && 7 + i + 1 < length; i += 2)
                access.values.push_back(static_cast<uint16_t>(request[7 + i] << 8 | request[8 + i]));
        }
    }

    Fault fault;
    {
        // Everything that needs shared state happens in this block. The delay below locks _mutex
        // itself, so holding it any longer would deadlock.
        std::lock_guard<std::mutex> lock(_mutex);
        _accesses.push_back(access);
        // Elapsed time is applied before the write, so the model moves under its old targets up to
        // this moment and under the new ones afterwards.
        advanceModel();
        fault = takeFault(access.start);
        // A write has to fit the map as a whole or none of it is applied: three values from 2598
        // would end past 2599, so the model stays unchanged.
        const bool isInRange = access.start >= kFirstRegister
                               && access.start + access.values.size() <= size_t(kFirstRegister + kRegisterCount);
        // The hand acts on a write when it arrives, even when its answer is late or lost.
        if (!access.values.empty() && fault.exceptionCode == 0 && isInRange) {
            for (size_t i = 0; i < access.values.size(); ++i)
                writeRegister(_model, _layout, static_cast<uint16_t>(access.start + i), access.values[i]);
        }
        if (access.function == kReadHoldingRegisters) {
            // A positive delta also loads the registers behind the requested range, so that the
            // surplus values in a longer answer come from the model too.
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

    // When a fault sets several effects, raw bytes come before an exception, then a changed value
    // count, then a bad CRC. A count delta has no effect on a write.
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
        // Flipping the lowest bit changes the CRC byte that is sent first: 0x0A84 would go out as
        // 85 0A.
        const uint16_t crc = crc16(frame) ^ 0x0001;
        frame.push_back(static_cast<uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<uint8_t>(crc >> 8));
        sendRaw(QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())));
    } else {
        // For a write, libmodbus also stores the values in _mapping. That copy is not relied on,
        // because each read reloads its registers from the model first.
        modbus_reply(_ctx, request, length, _mapping);
    }
    // Counting after the send means that a test which sees the number rise knows the answer has
    // been written. Silent and stopped requests return earlier and are not counted.
    std::lock_guard<std::mutex> lock(_mutex);
    ++_answered;
}
