#pragma once

#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QElapsedTimer>
#include <QObject>

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "can_packet.h"
#include "late_answers.h"
#include "client_driver.h"

// The hand's 16-bit registers over CAN, through the Qt CAN plugin of every CAN path ("peakcan"
// unless the application names another). A request goes out with the node id as identifier and
// carries at most three registers; a read waits up to 200 ms for its answer, a write up to 5000 ms.
// Only a frame that echoes the request's command and address (or a status frame of its command)
// is taken as the answer; frames queued before the request are dropped. A request that ends without
// its answer leaves that answer owed: before the next request to its node, or the next one the late
// answer would pass for, the client waits for it and drops it, until the node has been silent 500 ms
// past that request's wait and for at most 2 s. The scan sends one probe to identifier 0x7FF and
// reports each answering node once until stopScan.
class CanDriverQT : public QObject, public ClientDriver
{
    Q_OBJECT

public:
    static constexpr uint8_t kMaxValuesPerFrame = CanPack::kMaxValues;
    static constexpr int kReadWaitMs = 200;
    static constexpr int kWriteWaitMs = 5000;
    static constexpr uint32_t kScanProbeId = 0x7FF;
    // Longest wait of connectDevice for a device that connects in the background.
    static constexpr int kConnectWaitMs = 3000;

    CanDriverQT();
    ~CanDriverQT() override;

    const char* getName() const override;     // "CanBus"
    int getType() const override;             // 3
    // Sends the scan probe; false only without a device. Answers go to onFound until stopScan.
    bool startScan(bool& unused, std::function<void(VarnInfo*)> onFound) override;
    void stopScan() override;
    // Opens CAN channel port at bit rate rate; true once the device is connected. True at once,
    // without touching the device, while the link is connected.
    bool connectDevice(const char* port, uint32_t rate) override;
    // Closes the link and releases the device; a running scan keeps its callback.
    void disconnectDevice() override;
    // Results: NoError; ConnectionError without a connected device (nothing sent); TimeoutError when
    // no answer came within the wait; ReplyAbortedError when the wait ended without a frame (taken
    // by a running scan, or the link closed); InvalidReplyError for an answer that does not decode
    // (a status frame) or carries too few values. Requests run in transactions of up to three
    // registers; the first failing one ends the call, values of earlier ones stay in values.
    Error readRegisters(uint8_t server, uint16_t start, uint16_t count, std::vector<uint16_t>& values) override;
    // As readRegisters; a write succeeds when the acknowledgement's count is the count sent.
    Error writeRegisters(uint8_t server, uint16_t start, const std::vector<uint16_t>& values) override;

    // One read transaction of n (at most 3) registers; appends them to values on success.
    virtual Error _readRegisters(uint8_t server, uint16_t start, uint16_t n, std::vector<uint16_t>& values);
    // One write transaction of up to three values from values[index] on, at address; advances index
    // by the number written on success.
    virtual Error _writeRegisters(uint8_t server, uint16_t address, uint16_t& index, const std::vector<uint16_t>& values);

    // Encodes pack and writes it as one data frame: standard identifier up to 0x7FF, extended above.
    // A refused frame is only logged; the request then draws no answer.
    void sendPacket(CanPack& pack, uint32_t canId);

public slots:
    // Reports every scan answer among the received frames and drops the others.
    void onReceiveFrame();

private:
    // Requests of one node that ended without their answer. An answer's identifier is not fixed, so a
    // frame does not say which node sent it; an answer is known only by echoing its request's command
    // and address, a refusal (a status frame) by the command alone, so a late one would be taken for
    // a later request of the same command, whatever its node and address.
    struct OwedAnswers : LateAnswerWindow
    {
        std::vector<CanPack> requests;
    };

    bool isLinkUp() const;
    // Frames received before a request belong to earlier ones.
    void dropQueuedFrames();
    // A frame not taken as an answer: crosses off the owed answer it is, if any.
    void discardFrame(const QCanBusFrame& frame);
    // One request to server and its answer: late answers first, then the request, then the wait.
    Error transact(uint8_t server, CanPack& request, int waitMs, QCanBusFrame& answer);
    // Waits for and drops the answers owed by server and those that would pass for request's answer.
    void drainLateAnswers(uint8_t server, const CanPack& request);
    void noteUnanswered(uint8_t server, const CanPack& request, qint64 waitEndMs);
    // Waits up to waitMs for the answer to request; NoError with answer filled when it came.
    Error awaitAnswer(const CanPack& request, int waitMs, QCanBusFrame& answer);
    // Every received frame: the scan's while one runs; dropped while no transaction waits, so a
    // busy bus cannot fill the device's queue.
    void onFramesReceived();
    void releaseDevice();

    std::function<void(VarnInfo*)> scanCallback;
    QCanBusDevice* device = nullptr;
    bool connected = false;

    QElapsedTimer _clock;
    std::map<uint8_t, OwedAnswers> _owedAnswers;
    // Nodes the running scan has reported.
    std::bitset<256> _scanReported;

    bool _isScanning = false;
    bool _isAwaiting = false;
    bool _isInDeviceSignal = false;
};
