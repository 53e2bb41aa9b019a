#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Response frames of Modbus-RTU servers as a client receives them: server address, function code,
// data, then the CRC-16 low byte first.
namespace ModbusRtuFrame {

// CRC-16/MODBUS of size bytes.
uint16_t crc16(const uint8_t* bytes, size_t size);

// Length of the response frame that starts at bytes[0], judged by its function code: the whole
// frame's length, 0 when more bytes are needed to tell, -1 when no response frame starts there.
int responseLength(const uint8_t* bytes, size_t size);

} // namespace ModbusRtuFrame

// Cuts a byte stream into response frames. A byte that starts no frame with a good CRC is skipped,
// so the splitter gets back in step after noise or a broken frame.
class ModbusResponseSplitter
{
public:
    // Appends bytes and reports every complete frame with a good CRC by its server address.
    void feed(const uint8_t* bytes, size_t size, const std::function<void(uint8_t server)>& onFrame);
    // Bytes of a frame not yet complete.
    size_t pendingSize() const;
    // Gives up the first pending byte (the line fell silent inside a frame) and looks for frames
    // in what follows.
    void skipByte(const std::function<void(uint8_t server)>& onFrame);

private:
    void split(const std::function<void(uint8_t server)>& onFrame);

    std::vector<uint8_t> _pending;
};
