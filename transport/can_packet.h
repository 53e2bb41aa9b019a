#pragma once

#include <QByteArray>

#include <cstdint>

#include "varn_info.h"

// Data field of one frame of the hand's CAN register access: a request to read or write up to three
// consecutive 16-bit registers, the hand's answer, or the scan probe and its answers. The CAN
// identifier is not part of the pack.
//
// Byte 0: command (bits 7-6: 0 read, 1 write, 3 scan), value count (bits 5-4), address bits 11-8
// (bits 3-0); byte 1: address bits 7-0; bytes 2 + 2i and 3 + 2i: value i, low byte first.
class CanPack
{
public:
    static constexpr uint8_t kRead = 0;
    static constexpr uint8_t kWrite = 1;
    static constexpr uint8_t kScan = 3;
    static constexpr uint8_t kMaxValues = 3;
    static constexpr int kFrameBytes = 8;

    // All fields 0, payload 8 zero bytes.
    CanPack();
    // A request; a count above 3 is stored as 3.
    CanPack(uint8_t cmd, uint8_t count, uint16_t address);

    // Writes command, count and address into bytes 0 and 1; the value bytes stay as WriteData set them.
    void Encode();
    // Stores the three fields as given (count not limited), then encodes.
    void Encode(uint8_t cmd, uint8_t count, uint16_t address);
    // Stores value as value index; false, nothing changed, when index is not below count.
    bool WriteData(uint16_t value, uint8_t index);
    // Value index of the payload; 0 when index is not below count or the payload is shorter than 3
    // bytes. A byte past the end of the payload reads as 0.
    uint16_t ReadData(uint8_t index) const;
    // Takes data as the payload and fills the fields from it. False for a frame of fewer than 2
    // bytes, a status frame (2 bytes, count 0: status gets the pair) and a read answer too short for
    // its count; command and count are stored whenever the frame has 2 bytes, the address only on true.
    bool Decode(const QByteArray& data);

    uint8_t cmd = 0;
    uint8_t count = 0;
    uint16_t address = 0;
    uint8_t status[2] = {0, 0};
    QByteArray payload;
};

// True when a received frame is the hand's answer to request: its command and address are the
// request's (the hand echoes them), or it is a status frame (a refusal) with the request's command.
// Frames left from earlier requests and answers of other kinds are not.
bool isAnswerTo(const CanPack& request, const QByteArray& data);

// Fills info from a scan answer (Decode succeeds, command 3, count 3, at least 8 bytes): node id from
// byte 1, type 3, then the six describing bytes. False, info untouched, for any other frame.
bool scanAnswerInfo(const QByteArray& data, VarnInfo& info);
