// Feeds arbitrary CAN frames to what the CAN register client does with a received frame: Decode,
// ReadData of every value, the answer matching against a request and the scan answer. The client
// takes frames whatever their identifier, so only the data bytes reach these functions. Invariants
// of the frame layout abort.
//
// Input: [request command and count] [request address, 2 bytes] then frames, each one length byte
// (0..8 after % 9) followed by that many data bytes.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "can_packet.h"

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

// A request of the client: encoded, then read back as a hand would see it.
CanPack makeRequest(uint8_t head, uint16_t address)
{
    CanPack request(static_cast<uint8_t>(head & 0x03), static_cast<uint8_t>(head >> 2 & 0x07), address);
    check(request.count <= CanPack::kMaxValues);
    for (uint8_t i = 0; i < 4; ++i)
        check(request.WriteData(static_cast<uint16_t>(address * (i + 1)), i) == (i < request.count));
    request.Encode();
    check(request.payload.size() == CanPack::kFrameBytes);

    CanPack echo;
    const bool isUsable = echo.Decode(request.payload);
    // Eight bytes hold any count: every request decodes to its own fields.
    check(isUsable && echo.cmd == request.cmd && echo.count == request.count
          && echo.address == (request.address & 0x0FFF));
    for (uint8_t i = 0; i < request.count; ++i)
        check(echo.ReadData(i) == request.ReadData(i));
    check(isAnswerTo(request, request.payload));
    return request;
}

void feedFrame(const CanPack& request, const QByteArray& frame)
{
    CanPack pack(request.cmd, request.count, request.address);
    const bool isUsable = pack.Decode(frame);
    check(pack.payload == frame);
    check(pack.cmd <= 3 && pack.count <= CanPack::kMaxValues);
    if (isUsable) {
        check(frame.size() >= 2);
        check(pack.address <= 0x0FFF);
        if (pack.cmd == CanPack::kRead)
            check(frame.size() >= 2 * (pack.count + 1) && frame.size() != 2);
    } else {
        check(pack.address == request.address);
    }
    for (uint8_t i = 0; i <= CanPack::kMaxValues; ++i) {
        const uint16_t value = pack.ReadData(i);
        if (i >= pack.count || frame.size() < 3)
            check(value == 0);
        else if (frame.size() >= 4 + 2 * i)
            check(value == (static_cast<uint8_t>(frame[2 + 2 * i]) | static_cast<uint8_t>(frame[3 + 2 * i]) << 8));
    }

    if (isAnswerTo(request, frame))
        check(frame.size() >= 2 && (static_cast<uint8_t>(frame[0]) >> 6) == (request.cmd & 0x03));

    VarnInfo info{0xA5, 0xA5, 0xA5A5, 0xA5, 0xA5, 0xA5A5};
    if (scanAnswerInfo(frame, info)) {
        check(isUsable && pack.cmd == CanPack::kScan && pack.count == 3 && frame.size() >= 8);
        check(info.type == 3 && info.nodeId == static_cast<uint8_t>(frame[1]));
    } else {
        check(info.nodeId == 0xA5 && info.type == 0xA5);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const CanPack request = makeRequest(data[0], static_cast<uint16_t>(data[1] << 8 | data[2]));
    size_t offset = 3;
    while (offset < size) {
        const size_t length = data[offset++] % 9;
        const size_t available = size - offset < length ? size - offset : length;
        feedFrame(request, QByteArray(reinterpret_cast<const char*>(data + offset), static_cast<int>(available)));
        offset += available;
    }
    return 0;
}
