#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "VarnSerialAPI.h"
#include "serial_port.h"
#include "varn_protocol.h"

// The hand over the serial command protocol on a serial line ("SerialCtrl"). One exchange at a
// time: an operation started while another waits gets STATUS_BUSY and sends nothing.
class SerialProtocolV3 : public VarnProtocol
{
public:
    SerialProtocolV3();
    ~SerialProtocolV3() override;

    // False: the serial command protocol has no broadcast scan.
    bool startScan(bool& unused, std::function<void(VarnInfo*)> onFound) override;
    void stopScan() override;
    // Opens the named serial line (8N1); a connected instance first closes its link. False while
    // an operation waits, or when the port cannot be opened (operations then time out).
    bool connect(const char* port, uint32_t baud) override;
    // Closes the link; nothing when not connected.
    void disconnect() override;
    uint8_t getNodeError(uint8_t node) override;

    uint8_t getProtocolVersion(uint8_t node, uint8_t* major, uint8_t* minor) override;
    uint8_t getFirmwareVersion(uint8_t node, uint8_t* major, uint8_t* minor, uint16_t* revision) override;
    uint8_t getHardwareVersion(uint8_t node, uint8_t* type, uint8_t* version, uint16_t* bootVersion) override;
    uint8_t getCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint8_t* motorCount, uint16_t* thumbRootPos,
                        uint8_t* thumbRootCount) override;
    uint8_t getFingerPID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g) override;
    uint8_t getFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t* limit) override;
    uint8_t getFingerStopParam(uint8_t node, uint8_t finger, uint16_t* stallSpeed, uint16_t* stallCurrent,
                               uint16_t* stopAfterPeriod, uint16_t* retryAfterPeriod) override;
    uint8_t getFingerCurrent(uint8_t node, uint8_t finger, uint16_t* current) override;
    uint8_t getFingerForceTarget(uint8_t node, uint8_t finger, uint16_t* target) override;
    uint8_t getFingerForce(uint8_t node, uint8_t finger, uint8_t* count, uint8_t* data) override;
    uint8_t getFingerPosLimit(uint8_t node, uint8_t finger, uint16_t* low, uint16_t* high) override;
    uint8_t getFingerPosAbs(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current) override;
    uint8_t getFingerPos(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current) override;
    uint8_t getFingerAngle(uint8_t node, uint8_t finger, int16_t* target, int16_t* current) override;
    uint8_t getThumbRootPos(uint8_t node, uint16_t* position, uint8_t* presetIndex) override;
    uint8_t getFingerPosAbsAll(uint8_t node, uint16_t* targets, uint16_t* currents, uint8_t* count) override;
    uint8_t getFingerPosAll(uint8_t node, uint16_t* targets, uint16_t* currents, uint8_t* count) override;
    uint8_t getFingerAngleAll(uint8_t node, int16_t* targets, int16_t* currents, uint8_t* count) override;
    uint8_t getSelfTestLevel(uint8_t node, uint8_t* level) override;
    uint8_t getBeepSwitch(uint8_t node, uint8_t* beepSwitch) override;
    uint8_t getButtonPressedCnt(uint8_t node, uint8_t* count) override;
    uint8_t getUID(uint8_t node, uint32_t* uid) override;
    uint8_t getBatteryVoltage(uint8_t node, uint16_t* voltage) override;
    uint8_t getUsageStat(uint8_t node, uint32_t* total, uint32_t* perMotor, uint8_t motorCount) override;
    uint8_t getForcePID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g) override;
    uint8_t getFingerSpeedCtrlParams(uint8_t node, uint16_t* brakeDistance, uint16_t* accelerateDistance,
                                     float* speedRatio) override;
    uint8_t getManufactureData(uint8_t node, uint8_t* data, uint8_t* length) override;
    uint8_t reset(uint8_t node, uint8_t mode) override;
    uint8_t powerOff(uint8_t node) override;
    uint8_t setID(uint8_t node, uint8_t newId) override;
    uint8_t calibrate(uint8_t node, uint16_t key) override;
    uint8_t setCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint16_t* thumbRootPos, uint16_t motorCount,
                        uint16_t thumbRootCount) override;
    uint8_t setFingerPID(uint8_t node, uint8_t finger, float p, float i, float d, float g) override;
    uint8_t setFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t limit) override;
    uint8_t setFingerForceTarget(uint8_t node, uint8_t finger, uint16_t target) override;
    uint8_t setFingerPosLimit(uint8_t node, uint8_t finger, uint16_t low, uint16_t high) override;
    uint8_t fingerStart(uint8_t node, uint8_t finger) override;
    uint8_t fingerStop(uint8_t node, uint8_t finger) override;
    uint8_t setFingerPosAbs(uint8_t node, uint8_t finger, uint16_t position, uint8_t speed) override;
    uint8_t setFingerPos(uint8_t node, uint8_t finger, uint16_t position, uint8_t speed) override;
    uint8_t setFingerAngle(uint8_t node, uint8_t finger, int16_t angle, uint8_t speed) override;
    uint8_t setFingerPosAbsAll(uint8_t node, uint16_t* positions, uint8_t* speeds, uint8_t count) override;
    uint8_t setFingerPosAll(uint8_t node, uint16_t* positions, uint8_t* speeds, uint8_t count) override;
    uint8_t setFingerAngleAll(uint8_t node, int16_t* angles, uint8_t* speeds, uint8_t count) override;
    uint8_t setSelfTestLevel(uint8_t node, uint8_t level) override;
    uint8_t setBeepSwitch(uint8_t node, uint8_t beepSwitch) override;
    uint8_t beep(uint8_t node, uint16_t duration) override;
    uint8_t setButtonPressedCnt(uint8_t node, uint8_t count) override;
    uint8_t startInit(uint8_t node) override;
    uint8_t setFingerForcePID(uint8_t node, uint8_t finger, float p, float i, float d, float g) override;
    uint8_t setFingerSpeedCtrlParams(uint8_t node, uint16_t brakeDistance, uint16_t accelerateDistance,
                                     float speedRatio) override;
    uint8_t setFingerStopParam(uint8_t node, uint8_t finger, uint16_t stallSpeed, uint16_t stallCurrent,
                               uint16_t stopAfterPeriod, uint16_t retryAfterPeriod) override;
    uint8_t resetForce(uint8_t node) override;
    uint8_t setManufactureData(uint8_t node, uint8_t* data, uint8_t length) override;

    // Remembers the node's error code of its last command: subError after an error reply, else 0.
    void setNodeError(uint8_t node, uint8_t subError);
    // Status of the library's result, unchanged (an error reply's -1 arrives here as 0xFF).
    uint8_t translateError(uint8_t status);
    // Reply time-out the library holds now in ms; 0 when not connected.
    uint16_t commandTimeout() const;

protected:
    // Opens the link on the port of the given type ("qtserial", "qtcanbus").
    bool connectWith(const char* portType, const char* port, uint32_t baud);

    std::shared_ptr<SerialPort> _port;
    HandContext* _context = nullptr;
    std::map<uint8_t, uint8_t> _nodeErrors;

private:
    // Runs one library command with the reply time-out timeoutMs, then restores the base time-out.
    template <typename Command> uint8_t exchange(uint8_t node, uint16_t timeoutMs, Command&& command);
    void releaseContext();

    bool _isBusy = false;
    // A disconnect that came while an operation waited; the context goes once it returns.
    bool _isDisconnectPending = false;
};
