#pragma once

#include <QElapsedTimer>
#include <QModbusDevice>
#include <QModbusRtuSerialClient>
#include <QPointer>

#include <cstdint>
#include <map>

#include "client_driver.h"

class QModbusReply;
class QSerialPort;

// Holding registers of a hand over Modbus-RTU on a serial line (8N1), server address = node id.
// Each request blocks in a local event loop until its reply finishes: reads wait 100 ms, writes
// 750 ms, and a request without reply is sent once more before it ends with TimeoutError.
class ModBusRTUClientQT : public ClientDriver
{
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
    Error readRegisters(uint8_t server, uint16_t start, uint16_t count, std::vector<uint16_t>& values) override;
    Error writeRegisters(uint8_t server, uint16_t start, const std::vector<uint16_t>& values) override;

    virtual ~ModBusRTUClientQT();

    // Qt's error number as a client result; every value above 8 is UnknownError.
    Error translateError(QModbusDevice::Error error) const;

private:
    // A node whose request timed out may still answer it (once per send); until it has, or the
    // line has stayed quiet long enough, its late answers must not meet a new request to it.
    struct LateReplies
    {
        int owed = 0;               // sends of the timed-out request
        int seen = 0;               // frames arrived since
        qint64 timedOutMs = 0;
        qint64 lastActivityMs = 0;  // time-out or last byte on the line, the later
    };

    // Waits for the reply in a local event loop; false when it has not finished within the client's
    // time-out of every send and a margin.
    bool waitFor(QModbusReply* reply, int timeoutMs);
    // Before a request to server: lets late answers of its timed-out requests pass first.
    void drainLateReplies(uint8_t server);
    void noteTimedOut(uint8_t server);
    void onLineActivity();
    void onSerialError(int error);

    QModbusRtuSerialClient _client;
    // The Qt client's own line: watched for late answers and for a line that went away.
    QPointer<QSerialPort> _line;
    QElapsedTimer _clock;
    std::map<uint8_t, LateReplies> _lateReplies;
};
