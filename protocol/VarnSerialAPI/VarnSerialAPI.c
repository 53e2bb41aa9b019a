/*
 * Drives a hand over a byte link by sending one request frame and polling until its reply arrives
 * or the time runs out. A command packs its arguments, transmit adds header and checksum and
 * restarts the parser, and HAND_GetResponse waits while HAND_OnData, fed byte by byte, assembles
 * the reply in the context. The ready flag is the handover: the parser sets it and then ignores
 * bytes until it is cleared. A context holds one reply, so its commands must follow one another.
 * Clock and delay are shared by all contexts and must be set before the first command.
 */
#include "VarnSerialAPI.h"

#include <stdlib.h>
#include <string.h>

/* Received frame: destination, source, command, length, payload, then the checksum byte. */
enum {
    kRxDestination = 0,
    kRxSource = 1,
    kRxCommand = 2,
    kRxLength = 3,
    kRxPayload = 4,
    // The extra byte is the checksum, which lands right behind the payload. With the longest
    // payload it takes the last element, so this size and the length check in HAND_OnData belong
    // together.
    kRxFrameSize = kRxPayload + HAND_MAX_REPLY_PAYLOAD + 1
};

/* Transmit frame: the two sync bytes, destination, source, command, length, payload, checksum. */
enum {
    // Counted from the first sync byte. The checksum starts here, and without sync framing so does
    // the part that is sent.
    kTxDestination = 2,
    kTxPayload = 6
};

// Parser states in the order the bytes arrive. HAND_OnData checks the state against the first and
// the last value, so a new state has to lie between them.
enum {
    kStateSync1 = 0,
    kStateSync2 = 1,
    kStateDestination = 2,
    kStateSource = 3,
    kStateCommand = 4,
    kStateLength = 5,
    kStatePayload = 6,
    kStateChecksum = 7
};

/* Reply rooms of the fixed-layout commands. The all-motor readings and the calibration read take
 * the largest payload a frame carries, so that a hand sending a few bytes more is still read. */
enum {
    kRoomLargest = HAND_MAX_REPLY_PAYLOAD,
    kRoomTactile = 2 + HAND_MAX_TACTILE_BYTES,
    // One 32-bit total followed by HAND_USAGE_WORDS 32-bit words, whatever motor count was asked
    // for.
    kUsageReplyBytes = 4 + 4 * HAND_USAGE_WORDS
};

// State of one link: the settings, the reply being assembled and the last request. It is created
// by HAND_CreateContext and released by HAND_FreeContext.
struct HandContext {
    void* user;
    uint8_t ownAddress;
    // Stored as given. An unknown value is refused by checkLink at each command, not at creation.
    int32_t mode;
    // State the parser returns to after a frame, a refused length or a timeout. It follows from
    // the mode: without sync bytes the first byte of a frame is already the destination.
    int32_t initialState;
    uint16_t timeoutMs;
    // Set when rx holds a complete frame for ownAddress whose checksum is still to be compared.
    // While it is set, HAND_OnData leaves rx alone.
    uint8_t ready;
    int32_t state;
    uint8_t rx[kRxFrameSize];
    uint8_t tx[HAND_MAX_FRAME_LENGTH];
    // Payload bytes still to come. It is loaded from the length byte of each frame, so it needs no
    // reset when a frame is given up.
    uint8_t remaining;
    HAND_SendFunction send;
    HAND_ReceiveFunction receive;
};

// One clock and one delay serve every context in the process. Replacing them also affects commands
// on other contexts.
static HAND_ClockFunction _get_milli_seconds_impl = NULL;
static HAND_DelayFunction _delay_milli_seconds_impl = NULL;

// Words travel low byte first: 0x34 0x12 gives 0x1234. Assembling from single bytes works at odd
// offsets and on hosts of either byte order.
static uint16_t readU16(const uint8_t* bytes)
{
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

static uint32_t readU32(const uint8_t* bytes)
{
    // Each byte is widened before the shift. As a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

static float readFloat(const uint8_t* bytes)
{
    uint32_t bits = readU32(bytes);
    float value;
    // Copying the bits keeps the value exact and avoids reading an integer through a float
    // pointer, which the aliasing rules forbid. Both sides must use the same 32-bit float format.
    memcpy(&value, &bits, sizeof value);
    return value;
}

static void writeU16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = (uint8_t)(value & 0xFF);
    bytes[1] = (uint8_t)(value >> 8);
}

static void writeU32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = (uint8_t)(value & 0xFF);
    bytes[1] = (uint8_t)((value >> 8) & 0xFF);
    bytes[2] = (uint8_t)((value >> 16) & 0xFF);
    bytes[3] = (uint8_t)(value >> 24);
}

static void writeFloat(uint8_t* bytes, float value)
{
    uint32_t bits;
    // Mirror of readFloat: the bits are copied out, then sent low byte first like any 32-bit word.
    memcpy(&bits, &value, sizeof bits);
    writeU32(bytes, bits);
}

static int isKnownMode(int32_t mode)
{
    return mode == HAND_FRAMING_SYNC || mode == HAND_FRAMING_NO_SYNC;
}

// The caller owns the result and releases it with HAND_FreeContext. NULL means that memory ran
// out; a wrong mode or a missing send function still gives a context, and its commands then return
// HAND_STATUS_NO_CONTEXT.
HandContext* HAND_CreateContext(void* user, int mode, uint8_t ownAddress, HAND_SendFunction send,
                                HAND_ReceiveFunction receive)
{
    HandContext* context = (HandContext*)calloc(1, sizeof(HandContext));
    if (context == NULL)
        return NULL;
    context->user = user;
    context->ownAddress = ownAddress;
    context->mode = mode;
    // Any mode other than HAND_FRAMING_NO_SYNC makes the parser wait for the sync bytes.
    context->initialState = mode == HAND_FRAMING_NO_SYNC ? kStateDestination : kStateSync1;
    context->timeoutMs = HAND_DEFAULT_TIMEOUT_MS;
    context->ready = 0;
    context->state = context->initialState;
    context->remaining = 0;
    context->send = send;
    context->receive = receive;
    return context;
}

// NULL is allowed, as for free. The user pointer is not released; it stays with the caller.
void HAND_FreeContext(HandContext* context)
{
    free(context);
}

void* HAND_GetUserPointer(const HandContext* context)
{
    return context == NULL ? NULL : context->user;
}

// Passing NULL for either one turns the commands off: checkLink and HAND_GetResponse refuse to
// work until both are set.
void HAND_SetTimerFunction(HAND_ClockFunction clock, HAND_DelayFunction delay)
{
    _get_milli_seconds_impl = clock;
    _delay_milli_seconds_impl = delay;
}

// Gives 0 while no clock is set, which a caller cannot tell from a clock that has just started.
uint32_t HAND_GetTick(void)
{
    return _get_milli_seconds_impl == NULL ? 0 : _get_milli_seconds_impl();
}

// Applies from the next command on, because the value is read when the wait begins. Direct calls
// of HAND_GetResponse bring their own time limit instead.
void HAND_SetCommandTimeOut(HandContext* context, uint16_t ms)
{
    if (context != NULL)
        context->timeoutMs = ms;
}

uint16_t HAND_GetCommandTimeOut(const HandContext* context)
{
    return context == NULL ? 0 : context->timeoutMs;
}

// Exclusive or of all bytes, 0 for an empty range. 0x12 and 0x34 give 0x26. Bytes in another order
// give the same sum, so a swap goes unnoticed.
uint8_t HAND_Checksum(const uint8_t* bytes, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum ^= bytes[i];
    return sum;
}

// Builds a frame in the caller's buffer without a context or a link. It returns the number of
// bytes written, or 0 if an argument is refused, in which case the buffer is unchanged. The
// payload may be as long as that of a reply, which is more than HAND_SendCmd lets through.
size_t HAND_BuildFrame(int mode, uint8_t destination, uint8_t source, uint8_t command,
                       const uint8_t* payload, uint8_t length, uint8_t* frame, size_t room)
{
    if (!isKnownMode(mode) || length > HAND_MAX_REPLY_PAYLOAD || frame == NULL ||
        (payload == NULL && length > 0))
        return 0;
    const size_t syncBytes = mode == HAND_FRAMING_SYNC ? 2 : 0;
    // The 5 are destination, source, command, length and checksum. A payload of 2 bytes makes 9
    // bytes with sync and 7 without.
    const size_t total = syncBytes + 5 + length;
    if (room < total)
        return 0;
    // All later offsets count from the destination byte, so the same code serves both framings.
    uint8_t* header = frame + syncBytes;
    if (syncBytes > 0) {
        frame[0] = HAND_SYNC_BYTE_1;
        frame[1] = HAND_SYNC_BYTE_2;
    }
    header[0] = destination;
    header[1] = source;
    header[2] = command;
    header[3] = length;
    if (length > 0)
        memcpy(header + 4, payload, length);
    // The sync bytes stay out of the sum; the four header bytes and the payload go in. The
    // receiving side sums the same range.
    header[4 + length] = HAND_Checksum(header, 4 + (size_t)length);
    return total;
}

// Takes one received byte and moves the parser by at most one state. The transport calls it, for
// example from the receive function that HAND_GetResponse runs while it waits. The checksum is
// only stored here and compared later, so a damaged frame also becomes ready.
void HAND_OnData(HandContext* context, uint8_t byte)
{
    // A finished frame must stay intact until HAND_GetResponse has read it, so bytes that arrive
    // in the meantime are dropped, not queued.
    if (context == NULL || context->ready)
        return;
    // A state outside the known range would match no case and stall the parser for good. The byte
    // that meets it is lost and the next one starts a frame.
    if (context->state < kStateSync1 || context->state > kStateChecksum) {
        context->state = context->initialState;
        return;
    }
    switch (context->state) {
    case kStateSync1:
        // Anything else is skipped, which is how the parser passes over noise between frames.
        if (byte == HAND_SYNC_BYTE_1)
            context->state = kStateSync2;
        break;
    case kStateSync2:
        context->state = byte == HAND_SYNC_BYTE_2 ? kStateDestination : kStateSync1;
        break;
    case kStateDestination:
        context->rx[kRxDestination] = byte;
        context->state = kStateSource;
        break;
    case kStateSource:
        context->rx[kRxSource] = byte;
        context->state = kStateCommand;
        break;
    case kStateCommand:
        context->rx[kRxCommand] = byte;
        context->state = kStateLength;
        break;
    case kStateLength:
        context->rx[kRxLength] = byte;
        context->remaining = byte;
        // A longer payload would run past rx. The frame is given up at once, and its remaining
        // bytes are parsed as if a new frame began.
        if (byte > HAND_MAX_REPLY_PAYLOAD)
            context->state = context->initialState;
        else
            context->state = byte == 0 ? kStateChecksum : kStatePayload;
        break;
    case kStatePayload:
        // Length minus remaining is the number of payload bytes already stored. With length 3,
        // remaining runs 3, 2, 1 and the bytes go to rx[4], rx[5] and rx[6].
        context->rx[kRxPayload + context->rx[kRxLength] - context->remaining] = byte;
        if (--context->remaining == 0)
            context->state = kStateChecksum;
        break;
    case kStateChecksum:
        context->rx[kRxPayload + context->rx[kRxLength]] = byte;
        // Frames for other addresses are parsed to their end, so that the next frame is found at
        // the right place, and then forgotten.
        if (context->rx[kRxDestination] == context->ownAddress)
            context->ready = 1;
        context->state = context->initialState;
        break;
    }
}

// True only says that a whole frame is waiting. Its checksum, source and command are judged in
// HAND_GetResponse.
int HAND_IsFrameReady(const HandContext* context)
{
    return context != NULL && context->ready;
}

/* The checks every command makes before it touches the link. */
static int checkLink(const HandContext* context)
{
    // The mode is checked as well, because transmit treats every mode but HAND_FRAMING_SYNC as
    // framing without sync bytes.
    if (context == NULL || context->send == NULL || !isKnownMode(context->mode))
        return HAND_STATUS_NO_CONTEXT;
    // Without a clock the wait for the reply could never end, so nothing is sent. The status is
    // the one a damaged reply gives.
    if (_get_milli_seconds_impl == NULL || _delay_milli_seconds_impl == NULL)
        return HAND_STATUS_CHECKSUM;
    return HAND_STATUS_OK;
}

/* Fills the transmit frame and sends it; the link checks have passed and length is at most 63. */
static void transmit(HandContext* context, uint8_t address, uint8_t command, const uint8_t* payload,
                     uint8_t length)
{
    uint8_t* frame = context->tx;
    // The sync bytes are written in both modes, and the mode decides below where sending starts.
    // That keeps every offset in the frame fixed.
    frame[0] = HAND_SYNC_BYTE_1;
    frame[1] = HAND_SYNC_BYTE_2;
    frame[2] = address;
    frame[3] = context->ownAddress;
    frame[4] = command;
    frame[5] = length;
    if (length > 0)
        memcpy(frame + kTxPayload, payload, length);
    frame[kTxPayload + length] = HAND_Checksum(frame + kTxDestination, 4 + (size_t)length);

    // Only bytes received after this request may complete its reply.
    context->ready = 0;
    // Parser and flag are reset before the send, not after it. A transport that delivers the reply
    // from inside its send function would otherwise have it thrown away.
    context->state = context->initialState;

    // 7 counts two sync bytes, four header bytes and the checksum; without sync it is 5. At 63
    // payload bytes that makes 70, well inside the 8-bit size.
    if (context->mode == HAND_FRAMING_SYNC)
        context->send(address, frame, (uint8_t)(length + 7), context);
    else
        context->send(address, frame + kTxDestination, (uint8_t)(length + 5), context);
}

// Sends without waiting. The reply is fetched by a later HAND_GetResponse with the same address
// and command, and it must be fetched before the next request, which discards it.
int HAND_SendCmd(HandContext* context, uint8_t address, uint8_t command, const uint8_t* payload,
                 uint8_t length)
{
    const int status = checkLink(context);
    if (status != HAND_STATUS_OK)
        return status;
    if (length > HAND_MAX_REQUEST_PAYLOAD || (payload == NULL && length > 0))
        return HAND_STATUS_LENGTH;
    transmit(context, address, command, payload, length);
    return HAND_STATUS_OK;
}

// Waits for one frame and judges it in a fixed order: checksum, error flag, source, command, then
// room. The first frame that arrives ends the wait even if it is refused; a frame from another
// node is reported, not skipped. On entry length holds the room in buffer, on return the bytes
// received.
int HAND_GetResponse(HandContext* context, uint8_t address, uint8_t command, uint16_t timeoutMs,
                     uint8_t* buffer, uint8_t* length, uint8_t* subError)
{
    if (context == NULL)
        return HAND_STATUS_NO_CONTEXT;
    // Repeated from checkLink because this function can be called on its own. Mode and send
    // function are not checked here, as nothing is sent.
    if (_get_milli_seconds_impl == NULL || _delay_milli_seconds_impl == NULL)
        return HAND_STATUS_CHECKSUM;

    // The addition may wrap. With a clock of 0xFFFFFFF0 and a timeout of 0x20 the deadline is
    // 0x10; at 0xFFFFFFF8 the signed difference is -24, so the wait goes on.
    const uint32_t deadline = _get_milli_seconds_impl() + timeoutMs;
    // A frame that is already ready is taken without a delay or a look at the clock. Otherwise
    // there is at least one pass, even with a timeout of 0.
    while (!context->ready) {
        _delay_milli_seconds_impl(1);
        // Without a receive function the bytes have to reach HAND_OnData another way, otherwise
        // the wait ends in a timeout.
        if (context->receive != NULL)
            context->receive(context);
        // Signed difference: the clock wraps after 2^32 ms and the deadline with it. A reply that
        // completed during the last pass is still taken.
        if (!context->ready && (int32_t)(_get_milli_seconds_impl() - deadline) > 0) {
            // The half-received frame is given up, so that bytes arriving later start a new one
            // instead of completing it.
            context->state = context->initialState;
            return HAND_STATUS_TIMEOUT;
        }
    }

    const uint8_t received = context->rx[kRxLength];
    const uint8_t* payload = context->rx + kRxPayload;
    // The sum covers the four header bytes and the payload. The received checksum is the byte
    // behind the payload, so with received 0 it is payload[0].
    if (HAND_Checksum(context->rx, kRxPayload + (size_t)received) != payload[received]) {
        context->ready = 0;
        return HAND_STATUS_CHECKSUM;
    }
    // Tested before source and command, so neither is compared for an error reply. This is the
    // only place that writes subError; with any other status the caller's value is unchanged.
    if (context->rx[kRxCommand] & HAND_ERROR_REPLY_FLAG) {
        // The frame stays marked ready: bytes up to the next request are dropped.
        if (subError != NULL)
            *subError = received > 0 ? payload[0] : 0;
        return HAND_STATUS_ERROR_REPLY;
    }
    // A request to 0xFF accepts a reply from any node. For every other address the source must be
    // the node that was asked.
    if (context->rx[kRxSource] != address && address != 0xFF) {
        context->ready = 0;
        return HAND_STATUS_WRONG_NODE;
    }
    if (context->rx[kRxCommand] != command) {
        context->ready = 0;
        return HAND_STATUS_WRONG_COMMAND;
    }
    // Clearing the flag lets the parser write to rx again. The payload is still copied from there
    // below, so no byte may be fed in before this function returns.
    context->ready = 0;
    // Without a buffer the payload is ignored and length is not written, even if it was given. The
    // write commands rely on this.
    if (buffer == NULL)
        return HAND_STATUS_OK;
    // A buffer without a length counts as having no room, so only an empty reply fits.
    const uint8_t room = length == NULL ? 0 : *length;
    int status = HAND_STATUS_BUFFER;
    if (room >= received) {
        if (received > 0)
            memcpy(buffer, payload, received);
        status = HAND_STATUS_OK;
    }
    // Also written when the room was too small. The caller then sees how many bytes the reply had,
    // while the buffer is unchanged.
    if (length != NULL)
        *length = received;
    return status;
}

/* One request with a payload of at most 63 bytes and its reply into reply (room in, length out). */
static int exchange(HandContext* context, uint8_t node, uint8_t command, const uint8_t* payload,
                    uint8_t length, uint8_t* reply, uint8_t* replyLength, uint8_t* subError)
{
    const int status = checkLink(context);
    if (status != HAND_STATUS_OK)
        return status;
    // The length is not checked here: callers pass payloads of fixed size or check first.
    // HAND_SendCmd is the way in for lengths that are not known.
    transmit(context, node, command, payload, length);
    return HAND_GetResponse(context, node, command, context->timeoutMs, reply, replyLength, subError);
}

/* A request without payload whose reply must carry at least minimum bytes. */
static int readPlain(HandContext* context, uint8_t node, uint8_t command, uint8_t* reply, uint8_t room,
                     uint8_t minimum, uint8_t* received, uint8_t* subError)
{
    *received = room;
    const int status = exchange(context, node, command, NULL, 0, reply, received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    // Together with the room this brackets the size: a longer reply has already failed with
    // HAND_STATUS_BUFFER. Where room and minimum are both 2, only exactly 2 bytes pass.
    return *received < minimum ? HAND_STATUS_LENGTH : HAND_STATUS_OK;
}

/* A request for one motor whose reply starts with the motor index and carries at least minimum
 * bytes. The echo is checked first: a reply for another motor is that, however short it is. */
static int readFinger(HandContext* context, uint8_t node, uint8_t command, uint8_t finger, uint8_t* reply,
                      uint8_t room, uint8_t minimum, uint8_t* received, uint8_t* subError)
{
    *received = room;
    const int status = exchange(context, node, command, &finger, 1, reply, received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    // An empty reply leaves reply[0] unset, so it must be refused before the echo is compared.
    if (*received == 0)
        return HAND_STATUS_LENGTH;
    if (reply[0] != finger)
        return HAND_STATUS_MOTOR;
    return *received < minimum ? HAND_STATUS_LENGTH : HAND_STATUS_OK;
}

/* A write command: the reply is awaited and checked, its payload ignored. */
static int writeCommand(HandContext* context, uint8_t node, uint8_t command, const uint8_t* payload,
                        uint8_t length, uint8_t* subError)
{
    return exchange(context, node, command, payload, length, NULL, NULL, subError);
}

// As in the other readings with separate outputs, an output may be NULL if it is not wanted, and
// none is written unless HAND_STATUS_OK is returned. The minor number comes first on the wire.
int HAND_GetProtocolVersion(HandContext* context, uint8_t node, uint8_t* major, uint8_t* minor,
                            uint8_t* subError)
{
    uint8_t reply[2];
    uint8_t received;
    const int status =
        readPlain(context, node, HAND_CMD_GET_PROTOCOL_VERSION, reply, sizeof reply, 2, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (major != NULL)
        *major = reply[1];
    if (minor != NULL)
        *minor = reply[0];
    return HAND_STATUS_OK;
}

// The reply is read from the least significant part upwards: bytes 5, 0, 2, 1 are revision 5,
// minor 2, major 1. In the short form the revision is given as 0.
int HAND_GetFirmwareVersion(HandContext* context, uint8_t node, uint8_t* major, uint8_t* minor,
                            uint16_t* revision, uint8_t* subError)
{
    uint8_t reply[4];
    uint8_t received;
    const int status =
        readPlain(context, node, HAND_CMD_GET_FIRMWARE_VERSION, reply, sizeof reply, 2, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    // Older firmware answers with minor and major only.
    const int full = received == 4;
    if (major != NULL)
        *major = full ? reply[3] : reply[1];
    if (minor != NULL)
        *minor = full ? reply[2] : reply[0];
    if (revision != NULL)
        *revision = full ? readU16(reply) : 0;
    return HAND_STATUS_OK;
}

int HAND_GetHardwareVersion(HandContext* context, uint8_t node, uint8_t* type, uint8_t* version,
                            uint16_t* bootVersion, uint8_t* subError)
{
    uint8_t reply[4];
    uint8_t received;
    const int status =
        readPlain(context, node, HAND_CMD_GET_HARDWARE_VERSION, reply, sizeof reply, 4, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (type != NULL)
        *type = reply[0];
    if (version != NULL)
        *version = reply[1];
    // The boot loader sends its version big-endian.
    if (bootVersion != NULL)
        *bootVersion = (uint16_t)((reply[2] << 8) | reply[3]);
    return HAND_STATUS_OK;
}

// motorCount and thumbRootCount hold the room of the arrays on entry and the number of points on
// return. A NULL count means no room, so any points of that kind make the call fail. The reply
// holds both counts, all end positions, all start positions and then the thumb root positions.
int HAND_GetCaliData(HandContext* context, uint8_t node, uint16_t* endPos, uint16_t* startPos,
                     uint8_t* motorCount, uint16_t* thumbRootPos, uint8_t* thumbRootCount,
                     uint8_t* subError)
{
    uint8_t reply[kRoomLargest];
    uint8_t received;
    const int status =
        readPlain(context, node, HAND_CMD_GET_CALI_DATA, reply, sizeof reply, 2, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    const uint8_t n = reply[0];
    const uint8_t m = reply[1];
    const uint8_t motorRoom = motorCount == NULL ? 0 : *motorCount;
    const uint8_t thumbRootRoom = thumbRootCount == NULL ? 0 : *thumbRootCount;
    // Checked before anything is written, so a refused reply leaves arrays and counts as they
    // were.
    if (n > motorRoom || m > thumbRootRoom)
        return HAND_STATUS_LENGTH;
    // Counts that claim more points than the frame carries are refused rather than read past it.
    if (2 + 4 * (size_t)n + 2 * (size_t)m > received)
        return HAND_STATUS_LENGTH;
    if (motorCount != NULL)
        *motorCount = n;
    if (thumbRootCount != NULL)
        *thumbRootCount = m;
    for (uint8_t i = 0; i < n; ++i) {
        // With n = 6 and m = 3 the end positions start at byte 2, the start positions at 14 and
        // the thumb root positions at 26, and the reply ends after 32 bytes.
        if (endPos != NULL)
            endPos[i] = readU16(reply + 2 + 2 * i);
        if (startPos != NULL)
            startPos[i] = readU16(reply + 2 + 2 * n + 2 * i);
    }
    for (uint8_t i = 0; i < m && thumbRootPos != NULL; ++i)
        thumbRootPos[i] = readU16(reply + 2 + 4 * n + 2 * i);
    return HAND_STATUS_OK;
}

// Shared by the two PID readings, which differ only in the command. The 17 bytes are the motor
// index and four floats, so the floats sit at the odd offsets 1, 5, 9 and 13.
static int readPid(HandContext* context, uint8_t node, uint8_t command, uint8_t finger, float* p, float* i,
                   float* d, float* g, uint8_t* subError)
{
    uint8_t reply[17];
    uint8_t received;
    const int status = readFinger(context, node, command, finger, reply, sizeof reply, 17, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (p != NULL)
        *p = readFloat(reply + 1);
    if (i != NULL)
        *i = readFloat(reply + 5);
    if (d != NULL)
        *d = readFloat(reply + 9);
    if (g != NULL)
        *g = readFloat(reply + 13);
    return HAND_STATUS_OK;
}

int HAND_GetFingerPID(HandContext* context, uint8_t node, uint8_t finger, float* p, float* i, float* d,
                      float* g, uint8_t* subError)
{
    return readPid(context, node, HAND_CMD_GET_FINGER_PID, finger, p, i, d, g, subError);
}

/* Replies of finger, one u16. */
static int readFingerWord(HandContext* context, uint8_t node, uint8_t command, uint8_t finger, uint16_t* value,
                          uint8_t* subError)
{
    uint8_t reply[3];
    uint8_t received;
    const int status = readFinger(context, node, command, finger, reply, sizeof reply, 3, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    // The word starts behind the echoed motor index.
    if (value != NULL)
        *value = readU16(reply + 1);
    return HAND_STATUS_OK;
}

int HAND_GetFingerCurrentLimit(HandContext* context, uint8_t node, uint8_t finger, uint16_t* limit,
                               uint8_t* subError)
{
    return readFingerWord(context, node, HAND_CMD_GET_FINGER_CURRENT_LIMIT, finger, limit, subError);
}

int HAND_GetFingerCurrent(HandContext* context, uint8_t node, uint8_t finger, uint16_t* current,
                          uint8_t* subError)
{
    return readFingerWord(context, node, HAND_CMD_GET_FINGER_CURRENT, finger, current, subError);
}

int HAND_GetFingerForceTarget(HandContext* context, uint8_t node, uint8_t finger, uint16_t* target,
                              uint8_t* subError)
{
    return readFingerWord(context, node, HAND_CMD_GET_FINGER_FORCE_TARGET, finger, target, subError);
}

// count is an output only and is not read as the room of data. The caller therefore has to provide
// room for the largest number of sensor bytes in data.
int HAND_GetFingerForce(HandContext* context, uint8_t node, uint8_t finger, uint8_t* count,
                        uint8_t* data, uint8_t* subError)
{
    uint8_t reply[kRoomTactile];
    uint8_t received;
    const int status =
        readFinger(context, node, HAND_CMD_GET_FINGER_FORCE, finger, reply, sizeof reply, 2, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    // The room limits the sensor bytes to 60; a count beyond the bytes carried is refused.
    const uint8_t sensorBytes = reply[1];
    // The minimum of 2 passed to readFinger keeps the difference from going negative. A reply of
    // 10 bytes can hold at most 8 sensor bytes; additional bytes behind them are ignored.
    if (sensorBytes > received - 2)
        return HAND_STATUS_LENGTH;
    if (count != NULL)
        *count = sensorBytes;
    if (data != NULL && sensorBytes > 0)
        memcpy(data, reply + 2, sensorBytes);
    return HAND_STATUS_OK;
}

int HAND_GetFingerPosLimit(HandContext* context, uint8_t node, uint8_t finger, uint16_t* low,
                           uint16_t* high, uint8_t* subError)
{
    uint8_t reply[5];
    uint8_t received;
    const int status = readFinger(context, node, HAND_CMD_GET_FINGER_POS_LIMIT, finger, reply, sizeof reply, 5,
                                  &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (low != NULL)
        *low = readU16(reply + 1);
    if (high != NULL)
        *high = readU16(reply + 3);
    return HAND_STATUS_OK;
}

/* Replies of finger, target, current. */
static int readFingerPair(HandContext* context, uint8_t node, uint8_t command, uint8_t finger, uint16_t* target,
                          uint16_t* current, uint8_t* subError)
{
    uint8_t reply[5];
    uint8_t received;
    const int status = readFinger(context, node, command, finger, reply, sizeof reply, 5, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (target != NULL)
        *target = readU16(reply + 1);
    if (current != NULL)
        *current = readU16(reply + 3);
    return HAND_STATUS_OK;
}

int HAND_GetFingerPosAbs(HandContext* context, uint8_t node, uint8_t finger, uint16_t* target,
                         uint16_t* current, uint8_t* subError)
{
    return readFingerPair(context, node, HAND_CMD_GET_FINGER_POS_ABS, finger, target, current, subError);
}

int HAND_GetFingerPos(HandContext* context, uint8_t node, uint8_t finger, uint16_t* target,
                      uint16_t* current, uint8_t* subError)
{
    return readFingerPair(context, node, HAND_CMD_GET_FINGER_POS, finger, target, current, subError);
}

// Angles are signed but share the unsigned reply layout, so they are read into words first and
// converted after success. 0xFFA6 becomes -90.
int HAND_GetFingerAngle(HandContext* context, uint8_t node, uint8_t finger, int16_t* target,
                        int16_t* current, uint8_t* subError)
{
    uint16_t targetWord;
    uint16_t currentWord;
    const int status =
        readFingerPair(context, node, HAND_CMD_GET_FINGER_ANGLE, finger, &targetWord, &currentWord, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (target != NULL)
        *target = (int16_t)targetWord;
    if (current != NULL)
        *current = (int16_t)currentWord;
    return HAND_STATUS_OK;
}

// There is no motor index in this reply, so the position starts at byte 0, unlike in the finger
// readings.
int HAND_GetThumbRootPos(HandContext* context, uint8_t node, uint16_t* position, uint8_t* presetIndex,
                         uint8_t* subError)
{
    uint8_t reply[3];
    uint8_t received;
    const int status =
        readPlain(context, node, HAND_CMD_GET_THUMB_ROOT_POS, reply, sizeof reply, 3, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (position != NULL)
        *position = readU16(reply);
    if (presetIndex != NULL)
        *presetIndex = reply[2];
    return HAND_STATUS_OK;
}

/* All-motor readings: n = length / 4 motors, n targets then n present values; bytes past 4n are
 * ignored. */
static int readAll(HandContext* context, uint8_t node, uint8_t command, uint16_t* targets, uint16_t* currents,
                   uint8_t* count, uint8_t* subError)
{
    uint8_t reply[kRoomLargest];
    uint8_t received;
    const int status = readPlain(context, node, command, reply, sizeof reply, 0, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    // Each motor takes two words. 24 bytes give n = 6, with targets at 0 to 11 and present values
    // from 12; 26 bytes give the same result, and an empty reply gives n = 0 with success.
    const uint8_t n = received / 4;
    // count is the room of both arrays on entry. Without it the room is 0 and any reply with at
    // least one motor is refused, even if both arrays are NULL.
    const uint8_t room = count == NULL ? 0 : *count;
    if (n > room)
        return HAND_STATUS_LENGTH;
    if (count != NULL)
        *count = n;
    for (uint8_t i = 0; i < n; ++i) {
        if (targets != NULL)
            targets[i] = readU16(reply + 2 * i);
        if (currents != NULL)
            currents[i] = readU16(reply + 2 * n + 2 * i);
    }
    return HAND_STATUS_OK;
}

int HAND_GetFingerPosAbsAll(HandContext* context, uint8_t node, uint16_t* targets, uint16_t* currents,
                            uint8_t* count, uint8_t* subError)
{
    return readAll(context, node, HAND_CMD_GET_FINGER_POS_ABS_ALL, targets, currents, count, subError);
}

int HAND_GetFingerPosAll(HandContext* context, uint8_t node, uint16_t* targets, uint16_t* currents,
                         uint8_t* count, uint8_t* subError)
{
    return readAll(context, node, HAND_CMD_GET_FINGER_POS_ALL, targets, currents, count, subError);
}

int HAND_GetFingerAngleAll(HandContext* context, uint8_t node, int16_t* targets, int16_t* currents,
                           uint8_t* count, uint8_t* subError)
{
    // Angles travel as the same 16-bit words; the two's complement reading is the caller's type.
    uint16_t targetWords[kRoomLargest / 4];
    // Large enough for any reply, since readAll derives n from at most kRoomLargest bytes. A
    // caller's count above the array size does no harm for that reason.
    uint16_t currentWords[kRoomLargest / 4];
    // A copy goes to readAll, so the caller's count changes only on success.
    uint8_t n = count == NULL ? 0 : *count;
    // NULL is passed on for an array the caller does not want, so the words read below have been
    // filled in.
    const int status = readAll(context, node, HAND_CMD_GET_FINGER_ANGLE_ALL, targets != NULL ? targetWords : NULL,
                               currents != NULL ? currentWords : NULL, &n, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (count != NULL)
        *count = n;
    for (uint8_t i = 0; i < n; ++i) {
        if (targets != NULL)
            targets[i] = (int16_t)targetWords[i];
        if (currents != NULL)
            currents[i] = (int16_t)currentWords[i];
    }
    return HAND_STATUS_OK;
}

// Nine bytes: the motor index and four words in the order of the parameters.
int HAND_GetFingerStopParam(HandContext* context, uint8_t node, uint8_t finger, uint16_t* stallSpeed,
                            uint16_t* stallCurrent, uint16_t* stopAfterPeriod, uint16_t* retryAfterPeriod,
                            uint8_t* subError)
{
    uint8_t reply[9];
    uint8_t received;
    const int status = readFinger(context, node, HAND_CMD_GET_FINGER_STOP_PARAM, finger, reply, sizeof reply, 9,
                                  &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (stallSpeed != NULL)
        *stallSpeed = readU16(reply + 1);
    if (stallCurrent != NULL)
        *stallCurrent = readU16(reply + 3);
    if (stopAfterPeriod != NULL)
        *stopAfterPeriod = readU16(reply + 5);
    if (retryAfterPeriod != NULL)
        *retryAfterPeriod = readU16(reply + 7);
    return HAND_STATUS_OK;
}

int HAND_GetForcePID(HandContext* context, uint8_t node, uint8_t finger, float* p, float* i, float* d,
                     float* g, uint8_t* subError)
{
    return readPid(context, node, HAND_CMD_GET_FORCE_PID, finger, p, i, d, g, subError);
}

// For readings of one byte without a motor index; a reply of two or more bytes is refused with
// HAND_STATUS_BUFFER.
static int readByte(HandContext* context, uint8_t node, uint8_t command, uint8_t* value, uint8_t* subError)
{
    uint8_t reply[1];
    uint8_t received;
    const int status = readPlain(context, node, command, reply, sizeof reply, 1, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (value != NULL)
        *value = reply[0];
    return HAND_STATUS_OK;
}

// The two-byte counterpart of readByte. The word is handed on as the hand sent it, without
// scaling.
static int readWord(HandContext* context, uint8_t node, uint8_t command, uint16_t* value, uint8_t* subError)
{
    uint8_t reply[2];
    uint8_t received;
    const int status = readPlain(context, node, command, reply, sizeof reply, 2, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (value != NULL)
        *value = readU16(reply);
    return HAND_STATUS_OK;
}

int HAND_GetSelfTestLevel(HandContext* context, uint8_t node, uint8_t* level, uint8_t* subError)
{
    return readByte(context, node, HAND_CMD_GET_SELF_TEST_LEVEL, level, subError);
}

int HAND_GetBeepSwitch(HandContext* context, uint8_t node, uint8_t* beepSwitch, uint8_t* subError)
{
    return readByte(context, node, HAND_CMD_GET_BEEP_SWITCH, beepSwitch, subError);
}

int HAND_GetButtonPressedCnt(HandContext* context, uint8_t node, uint8_t* count, uint8_t* subError)
{
    return readByte(context, node, HAND_CMD_GET_BUTTON_PRESSED_CNT, count, subError);
}

// uid must have room for three words, filled in the order received. With NULL the exchange still
// runs and only the result is dropped.
int HAND_GetUID(HandContext* context, uint8_t node, uint32_t* uid, uint8_t* subError)
{
    uint8_t reply[12];
    uint8_t received;
    const int status = readPlain(context, node, HAND_CMD_GET_UID, reply, sizeof reply, 12, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    for (int i = 0; i < 3 && uid != NULL; ++i)
        uid[i] = readU32(reply + 4 * i);
    return HAND_STATUS_OK;
}

int HAND_GetBatteryVoltage(HandContext* context, uint8_t node, uint16_t* voltage, uint8_t* subError)
{
    return readWord(context, node, HAND_CMD_GET_BATTERY_VOLTAGE, voltage, subError);
}

// The motor count goes out in the request, but the reply has a fixed size. perMotor therefore
// needs room for HAND_USAGE_WORDS entries, even if motorCount is smaller.
int HAND_GetUsageStat(HandContext* context, uint8_t node, uint32_t* total, uint32_t* perMotor,
                      uint8_t motorCount, uint8_t* subError)
{
    // Refused before the link is checked, so this status can appear even with a NULL context.
    if (motorCount > HAND_MAX_MOTORS)
        return HAND_STATUS_MOTOR;
    uint8_t reply[kUsageReplyBytes];
    uint8_t received = sizeof reply;
    const int status =
        exchange(context, node, HAND_CMD_GET_USAGE_STAT, &motorCount, 1, reply, &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (received < kUsageReplyBytes)
        return HAND_STATUS_LENGTH;
    if (total != NULL)
        *total = readU32(reply);
    for (int i = 0; i < HAND_USAGE_WORDS && perMotor != NULL; ++i)
        perMotor[i] = readU32(reply + 4 + 4 * i);
    return HAND_STATUS_OK;
}

// These parameters carry no motor index: two words at 0 and 2, then a float at 4.
int HAND_GetFingerSpeedCtrlParams(HandContext* context, uint8_t node, uint16_t* brakeDistance,
                                  uint16_t* accelerateDistance, float* speedRatio, uint8_t* subError)
{
    uint8_t reply[8];
    uint8_t received;
    const int status = readPlain(context, node, HAND_CMD_GET_FINGER_SPEED_CTRL_PARAMS, reply, sizeof reply, 8,
                                 &received, subError);
    if (status != HAND_STATUS_OK)
        return status;
    if (brakeDistance != NULL)
        *brakeDistance = readU16(reply);
    if (accelerateDistance != NULL)
        *accelerateDistance = readU16(reply + 2);
    if (speedRatio != NULL)
        *speedRatio = readFloat(reply + 4);
    return HAND_STATUS_OK;
}

// The reply goes straight into the caller's buffer, so the rules of HAND_GetResponse apply: length
// is the room on entry and the size on return. With data NULL the call can succeed without writing
// length.
int HAND_GetManufactureData(HandContext* context, uint8_t node, uint8_t* data, uint8_t* length,
                            uint8_t* subError)
{
    return exchange(context, node, HAND_CMD_GET_MANUFACTURE_DATA, NULL, 0, data, length, subError);
}

int HAND_GetVendorID(HandContext* context, uint8_t node, uint16_t* vendorId, uint8_t* subError)
{
    return readWord(context, node, HAND_CMD_GET_VENDOR_ID, vendorId, subError);
}

// The reply is awaited as for any write. A hand that restarts before it answers gives
// HAND_STATUS_TIMEOUT.
int HAND_Reset(HandContext* context, uint8_t node, uint8_t mode, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_RESET, &mode, 1, subError);
}

int HAND_PowerOff(HandContext* context, uint8_t node, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_POWER_OFF, NULL, 0, subError);
}

// The reply is matched against the old address. If the hand already answers under newId, the
// result is HAND_STATUS_WRONG_NODE, unless the request went to 0xFF.
int HAND_SetID(HandContext* context, uint8_t node, uint8_t newId, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_SET_ID, &newId, 1, subError);
}

int HAND_Calibrate(HandContext* context, uint8_t node, uint16_t key, uint8_t* subError)
{
    uint8_t payload[2];
    writeU16(payload, key);
    return writeCommand(context, node, HAND_CMD_CALIBRATE, payload, sizeof payload, subError);
}

// The layout differs from that of HAND_GetCaliData: here m stands between the start positions and
// the thumb root positions, not next to n. Bytes read from the hand cannot be sent back unchanged.
int HAND_SetCaliData(HandContext* context, uint8_t node, const uint16_t* endPos, const uint16_t* startPos,
                     uint8_t n, const uint16_t* thumbRootPos, uint8_t m, uint8_t* subError)
{
    // The hand takes at most 32 bytes of calibration points.
    const size_t size = 2 + 4 * (size_t)n + 2 * (size_t)m;
    // Six motors and three thumb root points make 2 + 24 + 6 = 32 bytes and fit; a fourth point
    // makes 34 and is refused. The check also protects the payload array below.
    if (size > HAND_MAX_CALI_PAYLOAD)
        return HAND_STATUS_LENGTH;
    if ((n > 0 && (endPos == NULL || startPos == NULL)) || (m > 0 && thumbRootPos == NULL))
        return HAND_STATUS_LENGTH;
    uint8_t payload[HAND_MAX_CALI_PAYLOAD];
    uint8_t* field = payload;
    *field++ = n;
    // field moves through the loops and always points at the next free byte, so the order of these
    // steps is the layout on the wire.
    for (uint8_t i = 0; i < n; ++i, field += 2)
        writeU16(field, endPos[i]);
    for (uint8_t i = 0; i < n; ++i, field += 2)
        writeU16(field, startPos[i]);
    *field++ = m;
    for (uint8_t i = 0; i < m; ++i, field += 2)
        writeU16(field, thumbRootPos[i]);
    const int status = HAND_SendCmd(context, node, HAND_CMD_SET_CALI_DATA, payload, (uint8_t)size);
    if (status != HAND_STATUS_OK)
        return status;
    // Reading the timeout from the context needs no NULL check, because HAND_SendCmd has refused a
    // NULL context by now.
    return HAND_GetResponse(context, node, HAND_CMD_SET_CALI_DATA, context->timeoutMs, NULL, NULL, subError);
}

// Writes the layout that readPid reads: motor index, then four floats. No range is checked, so NaN
// and infinity would be sent as they are.
static int writePid(HandContext* context, uint8_t node, uint8_t command, uint8_t finger, float p, float i,
                    float d, float g, uint8_t* subError)
{
    uint8_t payload[17];
    payload[0] = finger;
    writeFloat(payload + 1, p);
    writeFloat(payload + 5, i);
    writeFloat(payload + 9, d);
    writeFloat(payload + 13, g);
    return writeCommand(context, node, command, payload, sizeof payload, subError);
}

int HAND_SetFingerPID(HandContext* context, uint8_t node, uint8_t finger, float p, float i, float d,
                      float g, uint8_t* subError)
{
    return writePid(context, node, HAND_CMD_SET_FINGER_PID, finger, p, i, d, g, subError);
}

// Motor index and value, three bytes. The index is not compared with HAND_MAX_MOTORS; judging it
// is left to the hand.
static int writeFingerWord(HandContext* context, uint8_t node, uint8_t command, uint8_t finger, uint16_t value,
                           uint8_t* subError)
{
    uint8_t payload[3];
    payload[0] = finger;
    writeU16(payload + 1, value);
    return writeCommand(context, node, command, payload, sizeof payload, subError);
}

int HAND_SetFingerCurrentLimit(HandContext* context, uint8_t node, uint8_t finger, uint16_t limit,
                               uint8_t* subError)
{
    return writeFingerWord(context, node, HAND_CMD_SET_FINGER_CURRENT_LIMIT, finger, limit, subError);
}

int HAND_SetFingerForceTarget(HandContext* context, uint8_t node, uint8_t finger, uint16_t target,
                              uint8_t* subError)
{
    return writeFingerWord(context, node, HAND_CMD_SET_FINGER_FORCE_TARGET, finger, target, subError);
}

// low and high are sent as given, without a check that low is the smaller one.
int HAND_SetFingerPosLimit(HandContext* context, uint8_t node, uint8_t finger, uint16_t low,
                           uint16_t high, uint8_t* subError)
{
    uint8_t payload[5];
    payload[0] = finger;
    writeU16(payload + 1, low);
    writeU16(payload + 3, high);
    return writeCommand(context, node, HAND_CMD_SET_FINGER_POS_LIMIT, payload, sizeof payload, subError);
}

int HAND_FingerStart(HandContext* context, uint8_t node, uint8_t finger, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_FINGER_START, &finger, 1, subError);
}

int HAND_FingerStop(HandContext* context, uint8_t node, uint8_t finger, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_FINGER_STOP, &finger, 1, subError);
}

// Motor index, value low byte first, then the speed in the last byte. Position 1000 for motor 2 at
// speed 50 goes out as 2, 0xE8, 0x03, 50.
static int writeFingerTarget(HandContext* context, uint8_t node, uint8_t command, uint8_t finger,
                             uint16_t value, uint8_t speed, uint8_t* subError)
{
    uint8_t payload[4];
    payload[0] = finger;
    writeU16(payload + 1, value);
    payload[3] = speed;
    return writeCommand(context, node, command, payload, sizeof payload, subError);
}

int HAND_SetFingerPosAbs(HandContext* context, uint8_t node, uint8_t finger, uint16_t position,
                         uint8_t speed, uint8_t* subError)
{
    return writeFingerTarget(context, node, HAND_CMD_SET_FINGER_POS_ABS, finger, position, speed, subError);
}

int HAND_SetFingerPos(HandContext* context, uint8_t node, uint8_t finger, uint16_t position, uint8_t speed,
                      uint8_t* subError)
{
    return writeFingerTarget(context, node, HAND_CMD_SET_FINGER_POS, finger, position, speed, subError);
}

int HAND_SetFingerAngle(HandContext* context, uint8_t node, uint8_t finger, int16_t angle, uint8_t speed,
                        uint8_t* subError)
{
    // The cast keeps the bit pattern, so -90 travels as 0xFFA6 and HAND_GetFingerAngle turns it
    // back.
    return writeFingerTarget(context, node, HAND_CMD_SET_FINGER_ANGLE, finger, (uint16_t)angle, speed,
                             subError);
}

int HAND_SetThumbRootPos(HandContext* context, uint8_t node, uint8_t value0, uint8_t value1,
                         uint8_t* subError)
{
    // Two separate bytes in the order given, not one 16-bit word split up.
    const uint8_t payload[2] = {value0, value1};
    return writeCommand(context, node, HAND_CMD_SET_THUMB_ROOT_POS, payload, sizeof payload, subError);
}

/* Set-all requests: for each motor its 16-bit value and its speed. */
static int writeAll(HandContext* context, uint8_t node, uint8_t command, const uint16_t* values,
                    const uint8_t* speeds, uint8_t count, uint8_t* subError)
{
    // Keeps the loop inside the payload array and the byte count in step with it. A count of 0 is
    // allowed and sends a request without payload.
    if (count > HAND_MAX_MOTORS)
        return HAND_STATUS_MOTOR;
    if (count > 0 && (values == NULL || speeds == NULL))
        return HAND_STATUS_LENGTH;
    uint8_t payload[3 * HAND_MAX_MOTORS];
    for (uint8_t i = 0; i < count; ++i) {
        // Three bytes per motor: for the second one the value sits at 3 and 4 and the speed at 5.
        // The readings group all targets first, so the two layouts are not interchangeable.
        writeU16(payload + 3 * i, values[i]);
        payload[3 * i + 2] = speeds[i];
    }
    const int status = HAND_SendCmd(context, node, command, payload, (uint8_t)(3 * count));
    if (status != HAND_STATUS_OK)
        return status;
    return HAND_GetResponse(context, node, command, context->timeoutMs, NULL, NULL, subError);
}

int HAND_SetFingerPosAbsAll(HandContext* context, uint8_t node, const uint16_t* positions,
                            const uint8_t* speeds, uint8_t count, uint8_t* subError)
{
    return writeAll(context, node, HAND_CMD_SET_FINGER_POS_ABS_ALL, positions, speeds, count, subError);
}

int HAND_SetFingerPosAll(HandContext* context, uint8_t node, const uint16_t* positions,
                         const uint8_t* speeds, uint8_t count, uint8_t* subError)
{
    return writeAll(context, node, HAND_CMD_SET_FINGER_POS_ALL, positions, speeds, count, subError);
}

int HAND_SetFingerAngleAll(HandContext* context, uint8_t node, const int16_t* angles, const uint8_t* speeds,
                           uint8_t count, uint8_t* subError)
{
    // writeAll makes the same check, but words is filled before that call and would overflow
    // without this one.
    if (count > HAND_MAX_MOTORS)
        return HAND_STATUS_MOTOR;
    uint16_t words[HAND_MAX_MOTORS];
    for (uint8_t i = 0; i < count && angles != NULL; ++i)
        words[i] = (uint16_t)angles[i];
    // Missing angles are passed on as NULL, so that writeAll refuses them for a count above 0
    // instead of sending the unfilled words.
    return writeAll(context, node, HAND_CMD_SET_FINGER_ANGLE_ALL, angles != NULL ? words : NULL, speeds, count,
                    subError);
}

int HAND_SetFingerStopParam(HandContext* context, uint8_t node, uint8_t finger, uint16_t stallSpeed,
                            uint16_t stallCurrent, uint16_t stopAfterPeriod, uint16_t retryAfterPeriod,
                            uint8_t* subError)
{
    uint8_t payload[9];
    // Same offsets as the reply read by HAND_GetFingerStopParam; a change to one layout has to be
    // made in both.
    payload[0] = finger;
    writeU16(payload + 1, stallSpeed);
    writeU16(payload + 3, stallCurrent);
    writeU16(payload + 5, stopAfterPeriod);
    writeU16(payload + 7, retryAfterPeriod);
    return writeCommand(context, node, HAND_CMD_SET_FINGER_STOP_PARAM, payload, sizeof payload, subError);
}

int HAND_SetFingerForcePID(HandContext* context, uint8_t node, uint8_t finger, float p, float i, float d,
                           float g, uint8_t* subError)
{
    return writePid(context, node, HAND_CMD_SET_FINGER_FORCE_PID, finger, p, i, d, g, subError);
}

int HAND_ResetForce(HandContext* context, uint8_t node, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_RESET_FORCE, NULL, 0, subError);
}

// data serves as request and as reply buffer. transmit has copied the request into the context
// before the reply arrives, so overwriting it is harmless. replyLength is the room of data on
// entry, which may be larger than length, and the reply size on return; if it is NULL, only an
// empty reply succeeds.
int HAND_SetCustom(HandContext* context, uint8_t node, uint8_t* data, uint8_t length, uint8_t* replyLength,
                   uint8_t* subError)
{
    const int status = checkLink(context);
    if (status != HAND_STATUS_OK)
        return status;
    if (length > HAND_MAX_REQUEST_PAYLOAD || (data == NULL && length > 0))
        return HAND_STATUS_LENGTH;
    transmit(context, node, HAND_CMD_SET_CUSTOM, data, length);
    return HAND_GetResponse(context, node, HAND_CMD_SET_CUSTOM, context->timeoutMs, data, replyLength, subError);
}

int HAND_SetSelfTestLevel(HandContext* context, uint8_t node, uint8_t level, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_SET_SELF_TEST_LEVEL, &level, 1, subError);
}

int HAND_SetBeepSwitch(HandContext* context, uint8_t node, uint8_t beepSwitch, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_SET_BEEP_SWITCH, &beepSwitch, 1, subError);
}

int HAND_Beep(HandContext* context, uint8_t node, uint16_t duration, uint8_t* subError)
{
    uint8_t payload[2];
    // The duration goes out low byte first: 1000 is sent as 0xE8 0x03.
    writeU16(payload, duration);
    return writeCommand(context, node, HAND_CMD_BEEP, payload, sizeof payload, subError);
}

int HAND_SetButtonPressedCnt(HandContext* context, uint8_t node, uint8_t count, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_SET_BUTTON_PRESSED_CNT, &count, 1, subError);
}

int HAND_StartInit(HandContext* context, uint8_t node, uint8_t* subError)
{
    return writeCommand(context, node, HAND_CMD_START_INIT, NULL, 0, subError);
}

// The length check is split around the link check, which decides the status. A length above the
// reply limit is reported even without a context, while one between the request and reply limits
// is reported only if the link is usable.
int HAND_SetManufactureData(HandContext* context, uint8_t node, const uint8_t* data, uint8_t length,
                            uint8_t* subError)
{
    if (length > HAND_MAX_REPLY_PAYLOAD)
        return HAND_STATUS_LENGTH;
    const int status = checkLink(context);
    if (status != HAND_STATUS_OK)
        return status;
    // A request frame carries at most 63 payload bytes.
    if (length > HAND_MAX_REQUEST_PAYLOAD || (data == NULL && length > 0))
        return HAND_STATUS_LENGTH;
    // The length must be settled by this point, since writeCommand passes it on unchecked and
    // transmit copies that many bytes into the frame.
    return writeCommand(context, node, HAND_CMD_SET_MANUFACTURE_DATA, data, length, subError);
}

// The eight bytes follow the layout read by HAND_GetFingerSpeedCtrlParams, with the float at
// offset 4. The ratio is sent without a range check.
int HAND_SetFingerSpeedCtrlParams(HandContext* context, uint8_t node, uint16_t brakeDistance,
                                  uint16_t accelerateDistance, float speedRatio, uint8_t* subError)
{
    uint8_t payload[8];
    writeU16(payload, brakeDistance);
    writeU16(payload + 2, accelerateDistance);
    writeFloat(payload + 4, speedRatio);
    return writeCommand(context, node, HAND_CMD_SET_FINGER_SPEED_CTRL_PARAMS, payload, sizeof payload, subError);
}
