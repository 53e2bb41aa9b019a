// Feeds arbitrary bytes to the serial command receiver and decodes them as the reply of every read
// command. Output arrays are allocated at exactly the capacity the call announces, so a write past
// a caller's buffer is caught by AddressSanitizer; library invariants abort.
//
// Input: [operation] [flags] [capacity A] [capacity B] [finger] [source] then the reply bytes.
// flags bit 0: frames without sync bytes; bit 1: raw byte stream instead of a well-formed frame
// around the payload; bit 2: error-reply bit on the command; bits 3..7: bytes fed per pass (0: all).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "VarnSerialAPI.h"

namespace {

// Frames built for the reply are addressed to this node, and both contexts are created with it as
// their own address.
constexpr uint8_t kOwnAddress = 1;
// The node every read asks; a built reply names it as sender unless the input's source byte is
// 0xF0 or above.
constexpr uint8_t kNode = 5;
constexpr uint16_t kTimeoutMs = 20;

// Virtual time in milliseconds. Only the delay hook advances it during a run, so waiting out a
// time-out costs no real time and the same input replays identically.
uint32_t s_nowMs = 0;

uint32_t fakeClock()
{
    return s_nowMs;
}

void fakeDelay(uint32_t ms)
{
    s_nowMs += ms;
}

// The scripted line behind the callbacks. It borrows its bytes, so the input or the frame they lie
// in must outlive the call that reads them. A chunk of 0 means everything left in one pass; armed
// holds the bytes back until a request has gone out.
struct Stream {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t offset = 0;
    size_t chunk = 0;
    bool armed = false;
};

Stream s_stream;

// Stands in for the line's sending side: checks the outgoing frame's bounds, then releases the
// reply. Five bytes is the smallest frame, an empty payload without sync bytes. The request's
// content is not looked at, because the reply is already fixed by the input.
int onSend(uint8_t, uint8_t* data, uint8_t length, void*)
{
    if (length < 5 || length > HAND_MAX_FRAME_LENGTH || data == nullptr)
        abort();
    s_stream.armed = true;
    return 0;
}

// Delivers the next chunk of the reply to the receiver each time the library polls. With chunk 3,
// a 10-byte stream arrives as 3, 3, 3 and 1 bytes; later polls deliver nothing, so an incomplete
// frame leaves the wait to run into its time-out on the fake clock.
void onReceive(void* context)
{
    if (!s_stream.armed)
        return;
    // Cannot wrap: offset grows by at most what is left, so it stops at size.
    size_t take = s_stream.size - s_stream.offset;
    if (s_stream.chunk > 0 && take > s_stream.chunk)
        take = s_stream.chunk;
    for (size_t i = 0; i < take; ++i)
        HAND_OnData(static_cast<HandContext*>(context), s_stream.bytes[s_stream.offset + i]);
    s_stream.offset += take;
}

void check(bool condition)
{
    if (!condition)
        abort();
}

// Every status the library returns must lie in -1..8; a new status code outside that range has to
// be added here or the fuzzer aborts on it.
bool validStatus(int status)
{
    return status >= -1 && status <= 8;
}

// An exact-size heap array, so that the first element past the announced capacity is already out
// of bounds. A count of 0 still gives a non-null pointer, but with no element that may be touched.
// The elements are left uninitialised.
template <typename T>
std::unique_ptr<T[]> room(size_t count)
{
    return std::unique_ptr<T[]>(new T[count]);
}

// Makes the one call that operation selects and checks what it reports. Counts passed by pointer
// go in as capacity and come back as the number filled, so on success they may exceed neither the
// capacity nor what payloadLength bytes can encode. The case numbers must stay in step with the
// table in commandOf.
void runRead(HandContext* context, uint8_t operation, uint8_t capacityA, uint8_t capacityB, uint8_t finger,
             size_t payloadLength)
{
    uint8_t subError = 0;
    int status = 0;
    switch (operation) {
    case 0: {
        auto major = room<uint8_t>(1), minor = room<uint8_t>(1);
        status = HAND_GetProtocolVersion(context, kNode, major.get(), minor.get(), &subError);
        break;
    }
    case 1: {
        auto major = room<uint8_t>(1), minor = room<uint8_t>(1);
        auto revision = room<uint16_t>(1);
        status = HAND_GetFirmwareVersion(context, kNode, major.get(), minor.get(), revision.get(), &subError);
        break;
    }
    case 2: {
        auto type = room<uint8_t>(1), version = room<uint8_t>(1);
        auto boot = room<uint16_t>(1);
        status = HAND_GetHardwareVersion(context, kNode, type.get(), version.get(), boot.get(), &subError);
        break;
    }
    case 3: {
        auto end = room<uint16_t>(capacityA), start = room<uint16_t>(capacityA);
        auto thumb = room<uint16_t>(capacityB);
        uint8_t n = capacityA, m = capacityB;
        status = HAND_GetCaliData(context, kNode, end.get(), start.get(), &n, thumb.get(), &m, &subError);
        // Each of the n entries takes two bytes in end and two in start, each of the m entries two
        // in thumb, plus two bytes besides: n = 6 and m = 1 need 2 + 24 + 2 = 28 payload bytes.
        if (status == 0)
            check(n <= capacityA && m <= capacityB && 2u + 4u * n + 2u * m <= payloadLength);
        break;
    }
    case 4:
    case 5: {
        auto p = room<float>(1), i = room<float>(1), d = room<float>(1), g = room<float>(1);
        status = operation == 4 ? HAND_GetFingerPID(context, kNode, finger, p.get(), i.get(), d.get(), g.get(), &subError)
                                : HAND_GetForcePID(context, kNode, finger, p.get(), i.get(), d.get(), g.get(), &subError);
        break;
    }
    case 6: {
        auto value = room<uint16_t>(1);
        status = HAND_GetFingerCurrentLimit(context, kNode, finger, value.get(), &subError);
        break;
    }
    case 7: {
        auto value = room<uint16_t>(1);
        status = HAND_GetFingerCurrent(context, kNode, finger, value.get(), &subError);
        break;
    }
    case 8: {
        auto value = room<uint16_t>(1);
        status = HAND_GetFingerForceTarget(context, kNode, finger, value.get(), &subError);
        break;
    }
    case 9: {
        auto count = room<uint8_t>(1);
        // This call takes no capacity, so the buffer has the library's own maximum, and the
        // returned count is checked against it.
        auto data = room<uint8_t>(HAND_MAX_TACTILE_BYTES);
        status = HAND_GetFingerForce(context, kNode, finger, count.get(), data.get(), &subError);
        if (status == 0)
            check(count[0] <= HAND_MAX_TACTILE_BYTES && count[0] + 2u <= payloadLength);
        break;
    }
    case 10: {
        auto low = room<uint16_t>(1), high = room<uint16_t>(1);
        status = HAND_GetFingerPosLimit(context, kNode, finger, low.get(), high.get(), &subError);
        break;
    }
    case 11:
    case 12: {
        auto target = room<uint16_t>(1), current = room<uint16_t>(1);
        status = operation == 11 ? HAND_GetFingerPosAbs(context, kNode, finger, target.get(), current.get(), &subError)
                                 : HAND_GetFingerPos(context, kNode, finger, target.get(), current.get(), &subError);
        break;
    }
    case 13: {
        auto target = room<int16_t>(1), current = room<int16_t>(1);
        status = HAND_GetFingerAngle(context, kNode, finger, target.get(), current.get(), &subError);
        break;
    }
    case 14: {
        auto position = room<uint16_t>(1);
        auto preset = room<uint8_t>(1);
        status = HAND_GetThumbRootPos(context, kNode, position.get(), preset.get(), &subError);
        break;
    }
    case 15:
    case 16: {
        auto targets = room<uint16_t>(capacityA), currents = room<uint16_t>(capacityA);
        uint8_t count = capacityA;
        status = operation == 15
                     ? HAND_GetFingerPosAbsAll(context, kNode, targets.get(), currents.get(), &count, &subError)
                     : HAND_GetFingerPosAll(context, kNode, targets.get(), currents.get(), &count, &subError);
        // One entry is a target and a current of two bytes each, so six entries need 24 payload
        // bytes.
        if (status == 0)
            check(count <= capacityA && count * 4u <= payloadLength);
        break;
    }
    case 17: {
        auto targets = room<int16_t>(capacityA), currents = room<int16_t>(capacityA);
        uint8_t count = capacityA;
        status = HAND_GetFingerAngleAll(context, kNode, targets.get(), currents.get(), &count, &subError);
        if (status == 0)
            check(count <= capacityA);
        break;
    }
    case 18: {
        auto a = room<uint16_t>(1), b = room<uint16_t>(1), c = room<uint16_t>(1), d = room<uint16_t>(1);
        status = HAND_GetFingerStopParam(context, kNode, finger, a.get(), b.get(), c.get(), d.get(), &subError);
        break;
    }
    case 19:
    case 20:
    case 21: {
        auto value = room<uint8_t>(1);
        status = operation == 19   ? HAND_GetSelfTestLevel(context, kNode, value.get(), &subError)
                 : operation == 20 ? HAND_GetBeepSwitch(context, kNode, value.get(), &subError)
                                   : HAND_GetButtonPressedCnt(context, kNode, value.get(), &subError);
        break;
    }
    case 22: {
        auto uid = room<uint32_t>(3);
        status = HAND_GetUID(context, kNode, uid.get(), &subError);
        break;
    }
    case 23:
    case 24: {
        auto value = room<uint16_t>(1);
        status = operation == 23 ? HAND_GetBatteryVoltage(context, kNode, value.get(), &subError)
                                 : HAND_GetVendorID(context, kNode, value.get(), &subError);
        break;
    }
    case 25: {
        auto total = room<uint32_t>(1);
        // The array keeps its fixed size whatever motor count capacityA announces, up to 69. A
        // count above HAND_MAX_MOTORS must therefore be refused, whatever the reply holds.
        auto perMotor = room<uint32_t>(HAND_USAGE_WORDS);
        status = HAND_GetUsageStat(context, kNode, total.get(), perMotor.get(), capacityA, &subError);
        if (capacityA > HAND_MAX_MOTORS)
            check(status == HAND_STATUS_MOTOR);
        break;
    }
    case 26: {
        auto brake = room<uint16_t>(1), accelerate = room<uint16_t>(1);
        auto ratio = room<float>(1);
        status = HAND_GetFingerSpeedCtrlParams(context, kNode, brake.get(), accelerate.get(), ratio.get(), &subError);
        break;
    }
    case 27: {
        auto data = room<uint8_t>(capacityA);
        uint8_t length = capacityA;
        status = HAND_GetManufactureData(context, kNode, data.get(), &length, &subError);
        if (status == 0)
            check(length <= capacityA);
        break;
    }
    case 28: {
        // The custom command receives its reply into the request's buffer.
        const uint8_t sent = capacityB % (HAND_MAX_REQUEST_PAYLOAD + 1);
        // One buffer serves both directions, so it takes the larger of the two sizes. When sent
        // exceeds capacityA, a write between the two is still inside the allocation; the check on
        // the returned length covers that case.
        const size_t size = capacityA > sent ? capacityA : sent;
        auto data = room<uint8_t>(size);
        // The call reads the first sent bytes as its request, and room leaves them uninitialised.
        memset(data.get(), 0, size);
        uint8_t length = capacityA;
        status = HAND_SetCustom(context, kNode, data.get(), sent, &length, &subError);
        if (status == 0)
            check(length <= capacityA);
        break;
    }
    default: {
        // The bare wait: any frame that completes, with a buffer of the announced room.
        auto buffer = room<uint8_t>(capacityA);
        uint8_t length = capacityA;
        // Operations 29 to 39 land here and serve as the command byte themselves. Odd ones wait on
        // address 0xFF, even ones on kNode. If sending fails, its status goes straight to the
        // final check.
        status = HAND_SendCmd(context, kNode, operation, nullptr, 0);
        if (status == 0)
            status = HAND_GetResponse(context, operation & 1 ? 0xFF : kNode, operation, kTimeoutMs, buffer.get(),
                                      &length, &subError);
        if (status == 0)
            check(length <= capacityA);
        break;
    }
    }
    check(validStatus(status));
}

// Maps an operation to the command byte its reply must carry, indexed by the case numbers of
// runRead. The order is not numeric: operation 5 gives 0x12 and operation 6 gives 0x05. Operations
// past the 29 entries map to themselves, as the default case expects.
uint8_t commandOf(uint8_t operation)
{
    static const uint8_t kCommands[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x12, 0x05, 0x06, 0x07, 0x08,
                                        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x20,
                                        0x21, 0x22, 0x23, 0x24, 0x3F, 0x25, 0x3D, 0x3E, 0x5F};
    return operation < sizeof kCommands ? kCommands[operation] : operation;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Six control bytes come first; an input of exactly six is valid and gives an empty body.
    if (size < 6)
        return 0;
    // Values 0 to 28 pick a specific call, 29 to 39 the bare wait.
    const uint8_t operation = data[0] % 40;
    const uint8_t flags = data[1];
    // Capacities run from 0 to 69, so empty buffers and ones too small for the reply both occur.
    const uint8_t capacityA = data[2] % 70;
    const uint8_t capacityB = data[3] % 70;
    // Passed on unreduced, so finger numbers beyond the hand's own reach the library too.
    const uint8_t finger = data[4];
    const uint8_t source = data[5];
    const uint8_t* body = data + 6;
    const size_t bodySize = size - 6;
    const int mode = flags & 0x01 ? HAND_FRAMING_NO_SYNC : HAND_FRAMING_SYNC;

    HAND_SetTimerFunction(&fakeClock, &fakeDelay);
    // Reset for each input to keep runs repeatable. The multiplication scatters the start over the
    // 32-bit range: a body of 1 byte starts at 2654435761, one of 2 bytes at 1013904226 after
    // truncation.
    s_nowMs = static_cast<uint32_t>(bodySize * 2654435761u);

    // The receiver alone, byte by byte.
    HandContext* raw = HAND_CreateContext(nullptr, mode, kOwnAddress, &onSend, &onReceive);
    for (size_t i = 0; i < bodySize; ++i)
        HAND_OnData(raw, body[i]);
    if (HAND_IsFrameReady(raw)) {
        uint8_t reply[HAND_MAX_REPLY_PAYLOAD];
        uint8_t length = sizeof reply;
        const int status = HAND_GetResponse(raw, 0xFF, 0, 0, reply, &length, nullptr);
        check(validStatus(status));
        check(length <= HAND_MAX_REPLY_PAYLOAD);
    }
    HAND_FreeContext(raw);

    // The same bytes as the reply to a read command, whole or as a well-formed frame.
    uint8_t frame[HAND_MAX_REPLY_PAYLOAD + 7];
    // For a raw stream the whole body is the upper bound on any payload found in it; a built frame
    // narrows this to the bytes it really carries.
    size_t payloadLength = bodySize;
    if (flags & 0x02) {
        s_stream.bytes = body;
        s_stream.size = bodySize;
    } else {
        // Longer bodies are cut so that the frame fits its buffer and the length fits in one byte.
        payloadLength = bodySize > HAND_MAX_REPLY_PAYLOAD ? HAND_MAX_REPLY_PAYLOAD : bodySize;
        const uint8_t command = static_cast<uint8_t>(commandOf(operation) | (flags & 0x04 ? HAND_ERROR_REPLY_FLAG : 0));
        // 240 of the 256 source values become the node being asked, so most replies get past the
        // sender; the other 16 keep their value and try a different sender address.
        const uint8_t from = source < 0xF0 ? kNode : source;
        s_stream.size = HAND_BuildFrame(mode, kOwnAddress, from, command, body, static_cast<uint8_t>(payloadLength),
                                        frame, sizeof frame);
        // Framing costs 7 bytes with sync and 5 without: a 10-byte payload gives 17 or 15.
        check(s_stream.size == payloadLength + (mode == HAND_FRAMING_SYNC ? 7 : 5));
        s_stream.bytes = frame;
    }
    // The stream outlives each input, so its position, chunk and armed state are set anew before
    // the read. The chunk is 0 to 31: flags 0x1A give 3.
    s_stream.offset = 0;
    s_stream.chunk = flags >> 3;
    s_stream.armed = false;

    // A new context, so that nothing the receiver kept from the first pass can affect the reply.
    HandContext* context = HAND_CreateContext(nullptr, mode, kOwnAddress, &onSend, &onReceive);
    HAND_SetCommandTimeOut(context, kTimeoutMs);
    runRead(context, operation, capacityA, capacityB, finger, payloadLength);
    HAND_FreeContext(context);
    return 0;
}
