/*
 * Recognises Modbus-RTU responses in a byte stream without delimiters: the function code predicts
 * a frame's length, then the CRC confirms or rejects that prediction. feed appends to _pending and
 * split walks it, reporting good frames and moving one byte past anything else. An incomplete
 * candidate stays in _pending for the next feed, and skipByte lets the caller abandon it when no
 * more bytes come.
 */
#include "modbus_rtu_frame.h"

namespace {

constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kWriteMultipleRegisters = 0x10;
constexpr uint8_t kExceptionFlag = 0x80;
// Server address and function code before the data, CRC after it.
constexpr int kHeaderBytes = 2;
constexpr int kCrcBytes = 2;
// Echo of start address and value or count.
constexpr int kWriteEchoBytes = 4;
constexpr int kExceptionCodeBytes = 1;

} // namespace

uint16_t ModbusRtuFrame::crc16(const uint8_t* bytes, size_t size)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

int ModbusRtuFrame::responseLength(const uint8_t* bytes, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t function = bytes[1];
    // Tested before the switch because an exception reply carries the flag on top of the request's
    // code, such as 0x83, which no case matches.
    if ((function & kExceptionFlag) != 0)
        return kHeaderBytes + kExceptionCodeBytes + kCrcBytes;
    switch (function) {
    case kReadHoldingRegisters:
        // A byte count follows the function code.
        if (size < 3)
            return 0;
        // A byte count of 4, two registers, gives 2 + 1 + 4 + 2 = 9 bytes.
        return kHeaderBytes + 1 + bytes[2] + kCrcBytes;
    case kWriteSingleRegister:
    case kWriteMultipleRegisters:
        return kHeaderBytes + kWriteEchoBytes + kCrcBytes;
    default:
        return -1;
    }
}

void ModbusResponseSplitter::feed(const uint8_t* bytes, size_t size, const std::function<void(uint8_t)>& onFrame)
{
    if (bytes != nullptr)
        _pending.insert(_pending.end(), bytes, bytes + size);
    split(onFrame);
}

size_t ModbusResponseSplitter::pendingSize() const
{
    return _pending.size();
}

void ModbusResponseSplitter::skipByte(const std::function<void(uint8_t)>& onFrame)
{
    if (_pending.empty())
        return;
    _pending.erase(_pending.begin());
    split(onFrame);
}

void ModbusResponseSplitter::split(const std::function<void(uint8_t)>& onFrame)
{
    size_t start = 0;
    while (start < _pending.size()) {
        const uint8_t* frame = _pending.data() + start;
        const size_t available = _pending.size() - start;
        const int length = ModbusRtuFrame::responseLength(frame, available);
        if (length == 0 || (length > 0 && available < static_cast<size_t>(length)))
            break;
        if (length > 0) {
            const size_t body = static_cast<size_t>(length) - kCrcBytes;
            // The low byte comes first, so CD AB on the line reads as 0xABCD.
            const uint16_t crc = static_cast<uint16_t>(frame[body] | frame[body + 1] << 8);
            if (crc == ModbusRtuFrame::crc16(frame, body)) {
                const uint8_t server = frame[0];
                start += static_cast<size_t>(length);
                if (onFrame)
                    onFrame(server);
                continue;
            }
        }
        // A CRC mismatch gives up one byte, not the predicted length, since a real frame may begin
        // inside the false one.
        ++start;
    }
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(start));
}
