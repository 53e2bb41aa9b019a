#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "varn_info.h"

class QObject;

enum PROTOCOL_TYPE {
    PROTOCOL_TYPE_MODBUS_RTU = 1,
    PROTOCOL_TYPE_SERIAL = 2,
    PROTOCOL_TYPE_CANBUS = 3,
    PROTOCOL_TYPE_CAN_SERIAL = 4,
};

// The hand, whatever wire protocol carries it. Every device operation takes the node id first and
// returns an 8-bit status: 0 success, 1..8 local failures of the serial command protocol, 3 time-out,
// 0x10 register link failure, 0xFF refused by the hand or not served, STATUS_BUSY another exchange
// on this instance is still waiting. Outputs are valid only on status 0.
class VarnProtocol
{
public:
    // Refusal of an operation started while another on the same instance waits; nothing is sent.
    static constexpr uint8_t STATUS_BUSY = 0x20;
    static constexpr uint8_t STATUS_OK = 0;
    static constexpr uint8_t STATUS_TIMEOUT = 3;
    static constexpr uint8_t STATUS_REFUSED = 0xFF;

    VarnProtocol();
    virtual ~VarnProtocol();

    virtual int protocolType();
    virtual const char* protocolName();
    virtual int protocolVersion();

    // Reports every hand that answers a broadcast; false when the link has no scan.
    virtual bool startScan(bool& unused, std::function<void(VarnInfo*)> onFound) = 0;
    virtual void stopScan() = 0;
    // True when the link on the named port is open.
    virtual bool connect(const char* port, uint32_t baud) = 0;
    virtual void disconnect() = 0;
    // The node's own error code of its last failed command; 0 when none.
    virtual uint8_t getNodeError(uint8_t node) = 0;

    virtual uint8_t getProtocolVersion(uint8_t node, uint8_t* major, uint8_t* minor) = 0;
    virtual uint8_t getFirmwareVersion(uint8_t node, uint8_t* major, uint8_t* minor, uint16_t* revision) = 0;
    virtual uint8_t getHardwareVersion(uint8_t node, uint8_t* type, uint8_t* version, uint16_t* bootVersion) = 0;
    // Counts: capacity in, count out.
    virtual uint8_t getCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint8_t* motorCount,
                                uint16_t* thumbRootPos, uint8_t* thumbRootCount) = 0;
    virtual uint8_t getFingerPID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g) = 0;
    virtual uint8_t getFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t* limit) = 0;
    virtual uint8_t getFingerStopParam(uint8_t node, uint8_t finger, uint16_t* stallSpeed, uint16_t* stallCurrent,
                                       uint16_t* stopAfterPeriod, uint16_t* retryAfterPeriod) = 0;
    virtual uint8_t getFingerCurrent(uint8_t node, uint8_t finger, uint16_t* current) = 0;
    virtual uint8_t getFingerForceTarget(uint8_t node, uint8_t finger, uint16_t* target) = 0;
    // Count: bytes wanted in, bytes delivered out.
    virtual uint8_t getFingerForce(uint8_t node, uint8_t finger, uint8_t* count, uint8_t* data) = 0;
    virtual uint8_t getFingerPosLimit(uint8_t node, uint8_t finger, uint16_t* low, uint16_t* high) = 0;
    // Either output may be null.
    virtual uint8_t getFingerPosAbs(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current) = 0;
    virtual uint8_t getFingerPos(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current) = 0;
    virtual uint8_t getFingerAngle(uint8_t node, uint8_t finger, int16_t* target, int16_t* current) = 0;
    // Preset index 255: at none of the preset points.
    virtual uint8_t getThumbRootPos(uint8_t node, uint16_t* position, uint8_t* presetIndex) = 0;
    // Count: capacity in, count out.
    virtual uint8_t getFingerPosAbsAll(uint8_t node, uint16_t* targets, uint16_t* currents, uint8_t* count) = 0;
    virtual uint8_t getFingerPosAll(uint8_t node, uint16_t* targets, uint16_t* currents, uint8_t* count) = 0;
    virtual uint8_t getFingerAngleAll(uint8_t node, int16_t* targets, int16_t* currents, uint8_t* count) = 0;
    virtual uint8_t getSelfTestLevel(uint8_t node, uint8_t* level) = 0;
    virtual uint8_t getBeepSwitch(uint8_t node, uint8_t* beepSwitch) = 0;
    virtual uint8_t getButtonPressedCnt(uint8_t node, uint8_t* count) = 0;
    // uid: room for three 32-bit words.
    virtual uint8_t getUID(uint8_t node, uint32_t* uid) = 0;
    virtual uint8_t getBatteryVoltage(uint8_t node, uint16_t* voltage) = 0;
    virtual uint8_t getUsageStat(uint8_t node, uint32_t* total, uint32_t* perMotor, uint8_t motorCount) = 0;
    virtual uint8_t getForcePID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g) = 0;
    virtual uint8_t getFingerSpeedCtrlParams(uint8_t node, uint16_t* brakeDistance, uint16_t* accelerateDistance,
                                             float* speedRatio) = 0;
    // Length: capacity in, length out.
    virtual uint8_t getManufactureData(uint8_t node, uint8_t* data, uint8_t* length) = 0;
    virtual uint8_t reset(uint8_t node, uint8_t mode) = 0;
    virtual uint8_t powerOff(uint8_t node) = 0;
    virtual uint8_t setID(uint8_t node, uint8_t newId) = 0;
    virtual uint8_t calibrate(uint8_t node, uint16_t key) = 0;
    virtual uint8_t setCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint16_t* thumbRootPos,
                                uint16_t motorCount, uint16_t thumbRootCount) = 0;
    virtual uint8_t setFingerPID(uint8_t node, uint8_t finger, float p, float i, float d, float g) = 0;
    virtual uint8_t setFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t limit) = 0;
    virtual uint8_t setFingerForceTarget(uint8_t node, uint8_t finger, uint16_t target) = 0;
    virtual uint8_t setFingerPosLimit(uint8_t node, uint8_t finger, uint16_t low, uint16_t high) = 0;
    virtual uint8_t fingerStart(uint8_t node, uint8_t finger) = 0;
    virtual uint8_t fingerStop(uint8_t node, uint8_t finger) = 0;
    virtual uint8_t setFingerPosAbs(uint8_t node, uint8_t finger, uint16_t position, uint8_t speed) = 0;
    virtual uint8_t setFingerPos(uint8_t node, uint8_t finger, uint16_t position, uint8_t speed) = 0;
    virtual uint8_t setFingerAngle(uint8_t node, uint8_t finger, int16_t angle, uint8_t speed) = 0;
    virtual uint8_t setFingerPosAbsAll(uint8_t node, uint16_t* positions, uint8_t* speeds, uint8_t count) = 0;
    virtual uint8_t setFingerPosAll(uint8_t node, uint16_t* positions, uint8_t* speeds, uint8_t count) = 0;
    virtual uint8_t setFingerAngleAll(uint8_t node, int16_t* angles, uint8_t* speeds, uint8_t count) = 0;
    virtual uint8_t setSelfTestLevel(uint8_t node, uint8_t level) = 0;
    virtual uint8_t setBeepSwitch(uint8_t node, uint8_t beepSwitch) = 0;
    virtual uint8_t beep(uint8_t node, uint16_t duration) = 0;
    virtual uint8_t setButtonPressedCnt(uint8_t node, uint8_t count) = 0;
    virtual uint8_t startInit(uint8_t node) = 0;
    virtual uint8_t setFingerForcePID(uint8_t node, uint8_t finger, float p, float i, float d, float g) = 0;
    virtual uint8_t setFingerSpeedCtrlParams(uint8_t node, uint16_t brakeDistance, uint16_t accelerateDistance,
                                             float speedRatio) = 0;
    virtual uint8_t setFingerStopParam(uint8_t node, uint8_t finger, uint16_t stallSpeed, uint16_t stallCurrent,
                                       uint16_t stopAfterPeriod, uint16_t retryAfterPeriod) = 0;
    virtual uint8_t resetForce(uint8_t node) = 0;
    virtual uint8_t setManufactureData(uint8_t node, uint8_t* data, uint8_t length) = 0;

    // The shared instance of (type, version); empty for a pair not served. The third argument is unused.
    static std::shared_ptr<VarnProtocol> getProtocolInstance(PROTOCOL_TYPE type, uint8_t version, uint8_t minor);

    // Device operations of every instance in this process that wait for their hand right now; a
    // refused operation never counts.
    static int waitingOperations();
    // Called each time the last waiting operation returns (after its outputs are written); empty for
    // none. The hook may not start a device operation itself.
    static void setIdleHook(std::function<void()> hook);
    // Called with the instance once each time the link its connect opened goes away by itself (a USB
    // adapter unplugged, the far end of a pty closed), never after its disconnect; the line is closed
    // by then. Links that cannot tell (CAN) never call it. Empty for none. The hook runs inside the
    // port's error handling: it may not disconnect or connect an instance itself.
    static void setLinkLostHook(std::function<void(VarnProtocol&)> hook);

protected:
    // Watches the link that connect opens now, in place of any earlier one: the port's or client's
    // loss notice takes the returned context and calls reportLinkLost.
    QObject* watchNewLink();
    // The link is closed on purpose: a loss noticed from now on is no news.
    void endLinkWatch();
    void reportLinkLost();

    // One device operation for as long as it lives: the instance's busy flag is set and the
    // operation counts as waiting; both end together, whichever way the operation returns.
    class WaitingOperation
    {
    public:
        explicit WaitingOperation(bool& isBusy);
        ~WaitingOperation();
        WaitingOperation(const WaitingOperation&) = delete;
        WaitingOperation& operator=(const WaitingOperation&) = delete;

    private:
        bool& _isBusy;
    };

    int32_t _protocolType = 0;
    int32_t _protocolVersion = 0;
    std::string _protocolName;
    uint32_t _timeout = 0;
    uint32_t _timeoutExtra = 0;

    static std::mutex _mutex;

private:
    std::unique_ptr<QObject> _linkWatch;
};
