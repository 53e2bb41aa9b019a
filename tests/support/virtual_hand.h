#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

#include "hand_model.h"

class QCanBusDevice;
class QSocketNotifier;
class VirtualBootLoader;

// The hand as the test side sees it: answers the serial command protocol (sync bytes 0x55 0xAA,
// destination, source, command, length, payload, XOR checksum) on a pseudo-terminal or on a CAN
// channel (requests in frames whose identifier is the node id, replies in frames with identifier 1,
// cut into 8-byte chunks). Runs on the caller's event loop, so the tool's waits let it answer.
class VirtualHand : public QObject
{
    Q_OBJECT

public:
    // Applies a fault to every request whose command matches (kAnyCommand: all commands).
    static constexpr int kAnyCommand = -1;

    // One received request frame with a good checksum, whatever its destination.
    struct Request
    {
        uint8_t node = 0;           // destination byte: the node the tool addressed
        uint8_t source = 0;         // source byte: the tool's own address
        uint8_t command = 0;
        QByteArray payload;
    };

    // How the hand misbehaves for matching commands; the defaults are a well-behaved hand.
    struct Fault
    {
        int errorCode = -1;         // >= 0: error reply (command | 0x80) carrying this code
        int delayMs = 0;            // reply this many ms late
        bool isSilent = false;      // no reply at all
        int replyFromNode = -1;     // >= 0: the reply's source byte claims this node
        bool hasBadChecksum = false;// reply checksum off by one bit
        QByteArray garbage;         // bytes sent right before the reply frame
        QByteArray replyPayload;    // non-empty: reply with these bytes instead of the model's
        bool isPayloadOverridden = false;  // true: use replyPayload even when empty
        int remaining = -1;         // requests the fault still applies to; -1 until cleared
        QByteArray onlyPayload;     // non-empty: applies only to requests with exactly this payload
    };

    explicit VirtualHand(QObject* parent = nullptr);
    ~VirtualHand() override;

    // Opens a pseudo-terminal in raw mode and serves its master side; false on failure.
    bool openPty();
    // Device path of the pty's slave side for the tool to open, e.g. "/dev/pts/7".
    QString slavePath() const;
    // Joins the CAN channel with the named Qt CAN plugin; waits up to 3 s for the connection.
    bool openCan(const QString& plugin, const QString& channel);
    // Closes the pty master (the tool's end then sees the line go away) or leaves the CAN channel.
    void close();
    bool isOpen() const;

    // The hand's state, read and changed directly by tests.
    HandModel& model();
    // The hand's clock in ms, the base of the model's motion clock.
    qint64 clockMs() const;

    // Installs a fault for one command code or kAnyCommand (a specific code wins over kAnyCommand).
    void setFault(int command, const Fault& fault);
    // Shorthands for one fault each.
    void setErrorReply(int command, uint8_t code);
    void setReplyDelay(int command, int ms);
    void setNoReply(int command);
    void setReplyFromNode(int command, uint8_t node);
    void setBadChecksum(int command);
    void setGarbageBeforeReply(int command, const QByteArray& garbage);
    // Removes every fault.
    void clearFaults();

    // Raw request frames with a good checksum, oldest first, sync bytes included.
    QList<QByteArray> received() const;
    // The same frames decoded.
    QList<Request> requests() const;
    // Requests addressed to node, oldest first.
    QList<Request> requestsTo(uint8_t node) const;
    // Every byte that arrived, frames or not.
    QByteArray rawInput() const;
    // Frames dropped for a wrong checksum.
    int badChecksumCount() const;
    // Forgets the recorded traffic.
    void clearReceived();
    // Sends raw bytes to the tool as they are (noise, truncated frames).
    void sendRaw(const QByteArray& bytes);

    // Lets the boot loader see the traffic first (on CAN: the frames with identifier 0) and answer
    // through this hand's link; null detaches it. The loader is not owned.
    void setBootLoader(VirtualBootLoader* loader);

    // Builds a frame: sync bytes, destination, source, command, length, payload, XOR checksum.
    static QByteArray buildFrame(uint8_t destination, uint8_t source, uint8_t command, const QByteArray& payload);

signals:
    // A request with a good checksum arrived (before any reply goes out).
    void requestReceived(uint8_t node, uint8_t command);

private:
    void onPtyReadable();
    void onCanFramesReceived();
    void feed(uint8_t byte);
    void handleFrame(const QByteArray& frame);
    // Model answer to a request: false when the command is unknown (error reply kErrorUnknownCommand).
    bool answer(uint8_t command, const QByteArray& payload, QByteArray& reply, uint8_t& errorCode);
    Fault* faultFor(uint8_t command, const QByteArray& payload);
    void transmit(const QByteArray& bytes);
    void flushCan();

    HandModel _model;
    QMap<int, Fault> _faults;
    QList<QByteArray> _received;
    QByteArray _rawInput;
    int _badChecksumCount = 0;
    QElapsedTimer _clock;
    qint64 _lastAdvanceMs = 0;

    int _masterFd = -1;
    int _slaveFd = -1;
    QString _slavePath;
    QSocketNotifier* _notifier = nullptr;
    std::unique_ptr<QCanBusDevice> _can;
    QList<QByteArray> _canPending;

    // Receiver state: bytes of the frame in progress, sync bytes included.
    QByteArray _frame;
    VirtualBootLoader* _bootLoader = nullptr;
};
