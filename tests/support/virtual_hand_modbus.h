#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "hand_model.h"

struct _modbus;
struct _modbus_mapping_t;

// The hand's holding-register map served by a libmodbus RTU server on a pseudo-terminal. The server
// runs in a thread of its own, so a Qt client in the same thread as the test (or a blocking client
// such as libmodbus's own) can talk to it. Layout 1 or 2 is chosen at construction, and the model
// reports the protocol version the tool opens that layout for (1.0 or 2.0). The hand answers
// requests addressed to its model's node id; its state, faults and record are guarded by one lock.
class VirtualHandModbus
{
public:
    static constexpr int kAnyRegister = -1;
    // Holding registers served: addresses kFirstRegister .. kFirstRegister + kRegisterCount - 1;
    // requests outside get libmodbus's illegal-data-address exception.
    static constexpr int kFirstRegister = 1000;
    static constexpr int kRegisterCount = 1600;

    // Modbus function codes the hand serves.
    static constexpr uint8_t kReadHoldingRegisters = 0x03;
    static constexpr uint8_t kWriteSingleRegister = 0x06;
    static constexpr uint8_t kWriteMultipleRegisters = 0x10;

    // How the hand misbehaves for requests whose start register matches; defaults: a good hand.
    struct Fault
    {
        int delayMs = 0;            // answer this many ms late (the next request waits behind it)
        bool isSilent = false;      // no answer at all
        int exceptionCode = 0;      // > 0: exception reply (function | 0x80) with this code
        int valueCountDelta = 0;    // reads: answer with count + delta values (a well-formed frame)
        bool hasBadCrc = false;     // the answer's CRC is off by one bit
        QByteArray rawReply;        // non-empty: these bytes go out as they are, instead of the answer
        int remaining = -1;         // requests the fault still applies to; -1 until cleared
    };

    // One request addressed to this hand (or broadcast), as received.
    struct Access
    {
        uint8_t server = 0;
        uint8_t function = 0;
        uint16_t start = 0;
        uint16_t count = 0;
        std::vector<uint16_t> values;   // written values (function 6 or 16)
    };

    explicit VirtualHandModbus(int layout);
    ~VirtualHandModbus();
    VirtualHandModbus(const VirtualHandModbus&) = delete;
    VirtualHandModbus& operator=(const VirtualHandModbus&) = delete;

    // Opens a raw pseudo-terminal and starts the server thread; false on failure.
    bool open();
    // Path of the pty's slave side for the client to open, e.g. "/dev/pts/7".
    QString slavePath() const;
    // Stops the server and closes the pty: a client still on the slave side sees the line go away.
    void close();
    bool isOpen() const;
    int layout() const;

    // Runs f on the hand's state under the lock; the server sees the change at its next request.
    template <typename F>
    auto withModel(F&& f)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return f(_model);
    }
    HandModel model() const;
    // The node's own error code, served in the low byte of register 1006.
    void setNodeError(uint16_t code);

    // Value a read of the register would deliver now (holes and unused registers read 0).
    uint16_t registerValue(uint16_t address) const;
    // Serves value at address instead of the model's (for contents the model cannot hold).
    void overrideRegister(uint16_t address, uint16_t value);
    void clearOverrides();

    // Installs a fault for requests starting at register start, or at any register (kAnyRegister);
    // a fault for a specific register wins.
    void setFault(int start, const Fault& fault);
    void setReplyDelay(int start, int ms);
    void setNoReply(int start);
    void setException(int start, int code);
    void setValueCountDelta(int start, int delta);
    void clearFaults();

    // Requests served so far, oldest first (replies of late faults included).
    std::vector<Access> accesses() const;
    // Requests whose register range touches address.
    std::vector<Access> accessesTouching(uint16_t address) const;
    // Forgets the record.
    void clearAccesses();
    // Number of requests answered; a test waits on it after a late reply.
    int answeredCount() const;

    // Writes bytes on the line now, as another node on the same line would, while the hand itself
    // is not answering.
    void sendFromAnotherNode(const QByteArray& bytes);

    // body (server, function, data) with its CRC appended: a well-formed RTU frame.
    static QByteArray rtuFrame(const QByteArray& body);

    // Register maps, pure functions over the model: what register address holds, and the effect of
    // writing value there (read-only and unused registers ignore writes).
    static uint16_t readRegister(const HandModel& model, int layout, uint16_t nodeError, uint16_t address);
    static void writeRegister(HandModel& model, int layout, uint16_t address, uint16_t value);

private:
    void serve();
    void handleRequest(const uint8_t* request, int length);
    Fault takeFault(uint16_t start);
    void sleepUnlessStopped(int ms);
    void sendRaw(const QByteArray& bytes);
    // Big-endian values of the served registers start .. start + count - 1 (0 outside the map).
    void appendMapped(std::vector<uint8_t>& frame, int start, int count) const;
    void advanceModel();
    uint16_t servedValue(uint16_t address) const;

    const int _layout;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    HandModel _model;
    uint16_t _nodeError = 0;
    std::map<uint16_t, uint16_t> _overrides;
    std::map<int, Fault> _faults;
    std::vector<Access> _accesses;
    int _answered = 0;
    int64_t _lastAdvanceMs = -1;

    std::atomic<bool> _isStopping{false};
    std::thread _thread;
    int _masterFd = -1;
    int _slaveFd = -1;
    int _wakePipe[2] = {-1, -1};
    QString _slavePath;
    _modbus* _ctx = nullptr;
    _modbus_mapping_t* _mapping = nullptr;
};
