/*
 * Packs register requests into the 8-byte CAN layout, unpacks received frames, and decides whether
 * a frame answers a given request. A request is built by setting the fields, storing its values,
 * then encoding, which fills only the two head bytes. On receipt, the matching test reads the raw
 * bytes itself, so it needs no earlier decode, while scan answers go through Decode first.
 */
#include "can_packet.h"

namespace {

constexpr uint8_t kScanClientType = 3;

// The cast comes before any shift or OR: where char is signed, a byte such as 0x80 would otherwise
// widen to a negative number and set the upper bits.
uint8_t byteAt(const QByteArray& data, int index)
{
    return index < data.size() ? static_cast<uint8_t>(data.at(index)) : 0;
}

} // namespace

CanPack::CanPack()
    : payload(kFrameBytes, '\0')
{
}

CanPack::CanPack(uint8_t cmd, uint8_t count, uint16_t address)
    : cmd(cmd)
    , count(count > kMaxValues ? kMaxValues : count)
    , address(address)
    , payload(kFrameBytes, '\0')
{
}

void CanPack::Encode()
{
    // A decoded frame may be shorter; a request always goes out with all 8 bytes.
    if (payload.size() < kFrameBytes)
        payload.append(QByteArray(kFrameBytes - payload.size(), '\0'));
    // Only 12 address bits fit. A read of 2 registers at 0x123 gives 0x00 | 0x20 | 0x01 = 0x21
    // here and 0x23 in byte 1.
    const auto head = static_cast<uint8_t>((cmd & 0x03) << 6 | (count << 4 & 0x30) | (address >> 8 & 0x0F));
    payload[0] = static_cast<char>(static_cast<uint8_t>(payload.at(0)) | head);
    payload[1] = static_cast<char>(address & 0xFF);
}

void CanPack::Encode(uint8_t cmd, uint8_t count, uint16_t address)
{
    this->cmd = cmd;
    this->count = count;
    this->address = address;
    Encode();
}

bool CanPack::WriteData(uint16_t value, uint8_t index)
{
    if (index >= count)
        return false;
    const int low = 2 + 2 * index;
    // A count above 3 (from Encode with arguments) has no room in a classic frame.
    if (low + 1 >= kFrameBytes || low + 1 >= payload.size())
        return false;
    payload[low] = static_cast<char>(value & 0xFF);
    payload[low + 1] = static_cast<char>(value >> 8);
    return true;
}

uint16_t CanPack::ReadData(uint8_t index) const
{
    if (index >= count || payload.size() < 3)
        return 0;
    const int low = 2 + 2 * index;
    return static_cast<uint16_t>(byteAt(payload, low) | byteAt(payload, low + 1) << 8);
}

bool CanPack::Decode(const QByteArray& data)
{
    payload = data;
    if (data.size() < 2)
        return false;
    const auto head = static_cast<uint8_t>(data.at(0));
    const auto second = static_cast<uint8_t>(data.at(1));
    cmd = static_cast<uint8_t>(head >> 6);
    count = static_cast<uint8_t>(head >> 4 & 0x03);
    // Two bytes hold no values: with count 0 the address bits carry status instead, a read is
    // incomplete, and a write acknowledgement passes.
    if (data.size() == 2) {
        if (count == 0) {
            status[0] = static_cast<uint8_t>(head & 0x0F);
            status[1] = second;
            return false;
        }
        if (cmd == kRead)
            return false;
    } else if (cmd == kRead && data.size() < 2 * (count + 1)) {
        // The head takes one byte pair and each value another, so count 3 needs 8 bytes.
        return false;
    }
    address = static_cast<uint16_t>((head & 0x0F) << 8 | second);
    return true;
}

bool isAnswerTo(const CanPack& request, const QByteArray& data)
{
    if (data.size() < 2)
        return false;
    const auto head = static_cast<uint8_t>(data.at(0));
    const auto cmd = static_cast<uint8_t>(head >> 6);
    if (cmd != (request.cmd & 0x03))
        return false;
    // A status frame has no address to compare, so the command alone must match.
    const bool isStatusFrame = data.size() == 2 && (head >> 4 & 0x03) == 0;
    if (isStatusFrame)
        return true;
    const auto address = static_cast<uint16_t>((head & 0x0F) << 8 | static_cast<uint8_t>(data.at(1)));
    // The echo holds 12 bits, so a request for 0x1234 matches an echoed 0x234.
    return address == (request.address & 0x0FFF);
}

bool scanAnswerInfo(const QByteArray& data, VarnInfo& info)
{
    CanPack pack;
    // Decode checks length against count for reads only, hence the separate size test here.
    if (!pack.Decode(data) || pack.cmd != CanPack::kScan || pack.count != 3 || data.size() < CanPack::kFrameBytes)
        return false;
    info.nodeId = byteAt(data, 1);
    info.type = kScanClientType;
    // High byte first, unlike infoWord2: bytes 0x12, 0x34 give 0x1234 here but 0x3412 there.
    info.infoWord1 = static_cast<uint16_t>(byteAt(data, 4) << 8 | byteAt(data, 5));
    info.infoByte1 = byteAt(data, 3);
    info.infoByte2 = byteAt(data, 2);
    info.infoWord2 = static_cast<uint16_t>(byteAt(data, 6) | byteAt(data, 7) << 8);
    return true;
}
