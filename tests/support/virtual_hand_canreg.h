#pragma once

#include <QByteArray>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "hand_model.h"

class QCanBusDevice;

// The hand's register map served in CAN register frames on a CAN channel, from the same model and
// map as the Modbus-RTU rig. Requests come with the hand's node id as identifier: byte 0 holds the
// command (bits 7-6: 0 read, 1 write), the value count (bits 5-4) and address bits 11-8, byte 1
// address bits 7-0, then the values low byte first. A read is answered with an 8-byte frame that
// echoes command, count and address and carries the values; a write with the 2-byte echo (8 bytes
// for count 0); a refusal with a 2-byte status frame (count 0, the status pair in byte 0 bits 3-0
// and byte 1). The
// scan probe (identifier 0x7FF, command 3) is answered with command 3, count 3, the node id in
// byte 1 and six describing bytes. Answers go out with the node id as identifier. Runs on the
// caller's event loop, so the tool's waits let it answer; late answers leave on a timer.
class VirtualHandCanReg : public QObject
{
    Q_OBJECT

public:
    static constexpr int kAnyRegister = -1;
    static constexpr uint32_t kScanProbeId = 0x7FF;

    // How the hand misbehaves for requests whose address matches; defaults: a good hand.
    struct Fault
    {
        int delayMs = 0;            // answer this many ms late (later requests are answered at once)
        bool isSilent = false;      // no answer at all
        int statusByte = -1;        // >= 0: refuse with a status frame: byte 0 bits 3-0 = statusByte >> 8,
                                    // byte 1 = its low byte
        int answerBytes = -1;       // >= 0: only this many bytes of the answer go out
        int countDelta = 0;         // the answer claims count + delta (reads carry that many values)
        QByteArray rawAnswer;       // non-empty: these bytes go out instead of the answer
        int copies = 1;             // the answer goes out this many times, in the same turn
        int remaining = -1;         // requests the fault still applies to; -1 until cleared
    };

    // One request addressed to this hand.
    struct Access
    {
        uint32_t canId = 0;
        uint8_t cmd = 0;
        uint8_t count = 0;
        uint16_t address = 0;
        std::vector<uint16_t> values;   // the values a write carries
    };

    explicit VirtualHandCanReg(QObject* parent = nullptr);
    ~VirtualHandCanReg() override;

    // Joins the channel with the named Qt CAN plugin; waits up to 3 s for the connection.
    bool openCan(const QString& plugin, const QString& channel);
    void close();
    bool isOpen() const;

    // The hand's state, read and changed directly by tests.
    HandModel& model();
    // The node's own error code, served in register 1006.
    void setNodeError(uint16_t code);
    // Serves value at address instead of the model's.
    void overrideRegister(uint16_t address, uint16_t value);
    // The six bytes after the node id in the scan answer; empty: firmware major, minor, revision
    // (high byte first), hardware version, hardware type.
    void setScanInfo(const QByteArray& sixBytes);
    // Whether the hand answers the scan probe (default true).
    void setAnswersScan(bool isAnswering);

    // Installs a fault for requests at address start, or at any address (kAnyRegister); a fault for
    // a specific address wins.
    void setFault(int start, const Fault& fault);
    void setReplyDelay(int start, int ms);
    void setNoReply(int start);
    void setStatusFrame(int start, uint16_t status);
    void clearFaults();

    // Requests to this hand, oldest first.
    QList<Access> accesses() const;
    // Every data frame the hand received, whatever its identifier.
    QList<QCanBusFrame> received() const;
    void clearReceived();
    // Answers sent so far (late ones included once they left).
    int answeredCount() const;
    // Sends one frame as the hand (stale answers, other nodes' traffic, floods).
    bool sendFrame(uint32_t canId, const QByteArray& data);

    // Value a read of address delivers now.
    uint16_t registerValue(uint16_t address) const;

private:
    void onFramesReceived();
    void handleFrame(const QCanBusFrame& frame);
    void answerScan();
    Fault takeFault(uint16_t address);
    void transmit(const QByteArray& data);
    void advanceModel();

    HandModel _model;
    uint16_t _nodeError = 0;
    QMap<uint16_t, uint16_t> _overrides;
    QMap<int, Fault> _faults;
    QByteArray _scanInfo;
    bool _isAnsweringScan = true;
    QList<Access> _accesses;
    QList<QCanBusFrame> _received;
    int _answered = 0;
    QElapsedTimer _clock;
    qint64 _lastAdvanceMs = -1;
    std::unique_ptr<QCanBusDevice> _can;
};
