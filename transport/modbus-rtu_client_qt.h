#pragma once

#include <QElapsedTimer>
#include <QModbusDevice>
#include <QModbusRtuSerialClient>
#include <QObject>
#include <QPointer>
#include <QSignalBlocker>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "client_driver.h"
#include "late_answers.h"

class QModbusReply;
class QSerialPort;

// Holding registers of a hand over Modbus-RTU on a serial line (8N1), server address = node id.
// Each request blocks in a local event loop until its reply finishes: reads wait 100 ms, writes
// 750 ms, and a request without reply is sent once more before it ends with TimeoutError. Node 0 is
// the Modbus broadcast address, which no server answers: requests to it are not sent and end with
// TimeoutError.
class ModBusRTUClientQT : public QObject, public ClientDriver
{
    Q_OBJECT

public:
    ModBusRTUClientQT();

    const char* getName() const override;     // "ModBus"
    int getType() const override;             // 1
    // Modbus-RTU has no discovery broadcast: false, onFound is never called.
    bool startScan(bool& unused, std::function<void(VarnInfo*)> onFound) override;
    void stopScan() override;
    // Opens port (UTF-8 device name) at baud, 8N1; true when the line is open.
    bool connectDevice(const char* port, uint32_t baud) override;
    void disconnectDevice() override;
    void notifyOnLoss(QObject* context, std::function<void()> notify) override;
    Error readRegisters(uint8_t server, uint16_t start, uint16_t count, std::vector<uint16_t>& values) override;
    // An acknowledgement whose echo (start address, the value of a single write, the count of a
    // block write) differs from the request is InvalidReplyError.
    Error writeRegisters(uint8_t server, uint16_t start, const std::vector<uint16_t>& values) override;

    virtual ~ModBusRTUClientQT();

    // Qt's error number as a client result; every value above 8 is UnknownError.
    Error translateError(QModbusDevice::Error error) const;

signals:
    // The open line went away by itself and has just been closed; once per connect.
    void lineLost();

private:
    // Sends of a node's requests that drew no answer of their own: the node may still answer each
    // of them, and the Qt client would take such an answer for the next request of the same
    // function to that node.
    struct LateReplies : LateAnswerWindow
    {
        int owed = 0;
    };
    // How one request went: its last reply (finished) or none, and the sends left unanswered.
    struct Exchange
    {
        QModbusReply* reply = nullptr;
        Error error = NoError;
        int unansweredSends = 0;
    };

    // Sends the request, and once more when it times out; notes every send left unanswered.
    Exchange exchange(uint8_t server, const QModbusDataUnit& unit, bool isWrite);
    // Waits for the reply in a local event loop; false when it has not finished within the
    // time-out and a margin.
    bool waitFor(QModbusReply* reply, int timeoutMs);
    // Before a request to server: takes the late answers it owes off the line first.
    void drainLateReplies(uint8_t server);
    // sends of a request to server drew no answer; the last of them timed out at lastTimeoutMs.
    void noteUnanswered(uint8_t server, int sends, qint64 lastTimeoutMs);
    void creditFrom(uint8_t server);
    void onSerialError(int error);

    QModbusRtuSerialClient _client;
    // The Qt client's own line: read directly while late answers are drained, watched for a line
    // that went away.
    QPointer<QSerialPort> _line;
    // Holds the line's signals back while late answers are drained: the Qt client would read and
    // drop them unseen.
    std::optional<QSignalBlocker> _lineHold;
    QElapsedTimer _clock;
    std::map<uint8_t, LateReplies> _lateReplies;
    // Requests waiting for their reply; the line belongs to the Qt client while one does.
    int _openRequests = 0;
};
