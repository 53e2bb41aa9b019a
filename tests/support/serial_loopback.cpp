/*
 * Runs the hand library against a peer in memory and a clock that moves only when told. A request
 * reaches onSend, which records it and makes the armed reply pending; onReceive then hands those
 * bytes to the library. A reply must therefore be armed before the call that sends the request.
 */
#include "serial_loopback.h"

namespace {
// Shared by all instances and not reset by the constructor; a test that needs a known start calls
// setNow().
uint32_t s_nowMs = 0;
}

SerialLoopback::SerialLoopback(int mode, uint8_t ownAddress) : _ownAddress(ownAddress), _mode(mode)
{
    installFakeClock();
    _context = HAND_CreateContext(this, mode, ownAddress, &SerialLoopback::onSend, &SerialLoopback::onReceive);
}

SerialLoopback::~SerialLoopback()
{
    HAND_FreeContext(_context);
}

void SerialLoopback::setReply(const QByteArray& bytes, int chunkBytes)
{
    // Serves one request only: onSend clears it, so the next request meets silence unless a reply
    // is armed again.
    _armedReply = bytes;
    _chunkBytes = chunkBytes;
}

void SerialLoopback::setReplyFrame(uint8_t node, uint8_t command, const QByteArray& payload)
{
    setReply(frame(_mode, static_cast<uint8_t>(_ownAddress), node, command, payload));
}

void SerialLoopback::feed(const QByteArray& bytes)
{
    for (char byte : bytes)
        HAND_OnData(_context, static_cast<uint8_t>(byte));
}

QByteArray SerialLoopback::frame(int mode, uint8_t destination, uint8_t source, uint8_t command,
                                 const QByteArray& payload)
{
    QByteArray bytes;
    if (mode == HAND_FRAMING_SYNC)
        bytes.append('\x55').append('\xAA');
    QByteArray body;
    body.append(static_cast<char>(destination)).append(static_cast<char>(source));
    body.append(static_cast<char>(command)).append(static_cast<char>(payload.size()));
    body.append(payload);
    // The XOR leaves out the sync bytes. Destination 1, source 2, command 3 and payload 05 give
    // 1^2^3^1^5 = 4, the second 1 being the length.
    uint8_t checksum = 0;
    for (char byte : body)
        checksum ^= static_cast<uint8_t>(byte);
    return bytes + body + static_cast<char>(checksum);
}

void SerialLoopback::installFakeClock()
{
    HAND_SetTimerFunction(&SerialLoopback::fakeClock, &SerialLoopback::fakeDelay);
}

uint32_t SerialLoopback::now()
{
    return s_nowMs;
}

void SerialLoopback::setNow(uint32_t ms)
{
    s_nowMs = ms;
}

int SerialLoopback::onSend(uint8_t address, uint8_t* data, uint8_t length, void* context)
{
    auto* self = static_cast<SerialLoopback*>(HAND_GetUserPointer(static_cast<HandContext*>(context)));
    self->_requests.append(QByteArray(reinterpret_cast<const char*>(data), length));
    self->_addresses.append(address);
    // Also discards what was left of an earlier reply, so late bytes cannot answer a new request.
    self->_pending = self->_armedReply;
    self->_armedReply.clear();
    // The library ignores the result.
    return -1;
}

void SerialLoopback::onReceive(void* context)
{
    auto* handContext = static_cast<HandContext*>(context);
    auto* self = static_cast<SerialLoopback*>(HAND_GetUserPointer(handContext));
    ++self->_receiveCalls;
    // Ten pending bytes with a chunk size of 4 arrive as 4, 4 and 2, one part per call; a size of
    // 0 or less delivers them all at once.
    const int take = self->_chunkBytes > 0 ? qMin(self->_chunkBytes, int(self->_pending.size()))
                                           : int(self->_pending.size());
    const QByteArray chunk = self->_pending.left(take);
    self->_pending.remove(0, take);
    for (char byte : chunk)
        HAND_OnData(handContext, static_cast<uint8_t>(byte));
}

uint32_t SerialLoopback::fakeClock()
{
    return s_nowMs;
}

void SerialLoopback::fakeDelay(uint32_t ms)
{
    // Returns at once and only advances the time, so the library's waits run out without real
    // delay.
    s_nowMs += ms;
}
