#pragma once

#include <QByteArray>
#include <QList>

#include "VarnSerialAPI.h"

// A serial command context wired to the test instead of a port: the send callback records every
// request frame, the receive callback feeds the reply scripted for the next request. The library's
// clock is a fake that only the delay hook advances, so time-outs are exact and instant.
class SerialLoopback
{
public:
    explicit SerialLoopback(int mode = HAND_FRAMING_SYNC, uint8_t ownAddress = 1);
    ~SerialLoopback();
    SerialLoopback(const SerialLoopback&) = delete;
    SerialLoopback& operator=(const SerialLoopback&) = delete;

    HandContext* context() const { return _context; }

    // Bytes fed by the first receive callback after the next request, in chunks of chunkBytes
    // (0: all at once).
    void setReply(const QByteArray& bytes, int chunkBytes = 0);
    // A well-formed reply frame from node to this side carrying payload.
    void setReplyFrame(uint8_t node, uint8_t command, const QByteArray& payload);
    // Feeds bytes straight to the receiver.
    void feed(const QByteArray& bytes);

    const QList<QByteArray>& requests() const { return _requests; }
    const QList<uint8_t>& requestAddresses() const { return _addresses; }
    int receiveCalls() const { return _receiveCalls; }

    // A complete frame in the given mode, checksum computed here independently of the library.
    static QByteArray frame(int mode, uint8_t destination, uint8_t source, uint8_t command,
                            const QByteArray& payload);

    // The fake clock, shared by every context as the library's hooks are.
    static void installFakeClock();
    static uint32_t now();
    static void setNow(uint32_t ms);

private:
    static int onSend(uint8_t address, uint8_t* data, uint8_t length, void* context);
    static void onReceive(void* context);
    static uint32_t fakeClock();
    static void fakeDelay(uint32_t ms);

    HandContext* _context = nullptr;
    int _ownAddress = 1;
    int _mode = HAND_FRAMING_SYNC;
    QList<QByteArray> _requests;
    QList<uint8_t> _addresses;
    QByteArray _armedReply;
    QByteArray _pending;
    int _chunkBytes = 0;
    int _receiveCalls = 0;
};
