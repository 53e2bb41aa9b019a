#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client_driver.h"
#include "varn_protocol.h"

// Register addresses and served operations of one register layout. An address of 0 means the
// layout has no such register and the operation that needs it is not served (0xFF, no traffic).
struct RegisterLayout
{
    uint16_t tactileBase = 0;       // first register of region 0
    uint16_t tactileStride = 0;     // registers from one region to the next
    bool isOddTactileByteLow = false;   // an odd byte count ends with the last register's low byte
    uint16_t stallSpeed = 0;        // four blocks of per-motor stop parameters
    uint16_t stallCurrent = 0;
    uint16_t stopAfterPeriod = 0;
    uint16_t retryAfterPeriod = 0;
    bool isStopParamReadNoOp = false;   // no stop parameters, yet their read succeeds untouched
    uint16_t forcePid = 0;          // P block; I, D, G follow at +10, +20, +30
    uint16_t manufacture = 0;       // manufacture data, two bytes per register
    uint16_t speedCtrl = 0;         // brake distance; accelerate distance +1, speed ratio +2
    uint16_t resetForce = 0;        // zeroing of the tactile sensors
};

// The hand protocol over the hand's 16-bit register map: every device operation is one or more
// register reads and writes on a register client that the instance owns. Operations with several
// transactions stop at the first failure; what earlier transactions did stays done.
class RegisterProtocol : public VarnProtocol
{
public:
    static constexpr int kMotorCount = 6;
    static constexpr int kThumbRootPointCount = 3;
    static constexpr int kNodeCount = 256;

    ~RegisterProtocol() override;

    bool startScan(bool& unused, std::function<void(VarnInfo*)> onFound) override;
    void stopScan() override;
    bool connect(const char* port, uint32_t baud) override;
    void disconnect() override;
    // Low byte of register 1006, read at every call; 0xFF on any failure.
    uint8_t getNodeError(uint8_t node) override;

    uint8_t getProtocolVersion(uint8_t node, uint8_t* major, uint8_t* minor) override;
    uint8_t getFirmwareVersion(uint8_t node, uint8_t* major, uint8_t* minor, uint16_t* revision) override;
    uint8_t getHardwareVersion(uint8_t node, uint8_t* type, uint8_t* version, uint16_t* bootVersion) override;
    // Counts are read, never changed: at most 6 motors and 3 thumb-root points.
    uint8_t getCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint8_t* motorCount,
                        uint16_t* thumbRootPos, uint8_t* thumbRootCount) override;
    uint8_t getFingerPID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g) override;
    uint8_t getFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t* limit) override;
    uint8_t getFingerStopParam(uint8_t node, uint8_t finger, uint16_t* stallSpeed, uint16_t* stallCurrent,
                               uint16_t* stopAfterPeriod, uint16_t* retryAfterPeriod) override;
    uint8_t getFingerCurrent(uint8_t node, uint8_t finger, uint16_t* current) override;
    uint8_t getFingerForceTarget(uint8_t node, uint8_t finger, uint16_t* target) override;
    // Count: bytes wanted, read and never changed; 0 reads nothing.
    uint8_t getFingerForce(uint8_t node, uint8_t finger, uint8_t* count, uint8_t* data) override;
    uint8_t getFingerPosLimit(uint8_t node, uint8_t finger, uint16_t* low, uint16_t* high) override;
    uint8_t getFingerPosAbs(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current) override;
    uint8_t getFingerPos(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current) override;
    uint8_t getFingerAngle(uint8_t node, uint8_t finger, int16_t* target, int16_t* current) override;
    uint8_t getThumbRootPos(uint8_t node, uint16_t* position, uint8_t* presetIndex) override;
    // Count: motors 0..count-1, read and never changed; at most 6.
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
    // Length: bytes wanted, read and never changed; 0 reads nothing.
    uint8_t getManufactureData(uint8_t node, uint8_t* data, uint8_t* length) override;
    uint8_t reset(uint8_t node, uint8_t mode) override;
    // Writes 1 to register 1015.
    uint8_t powerOff(uint8_t node) override;
    uint8_t setID(uint8_t node, uint8_t newId) override;
    uint8_t calibrate(uint8_t node, uint16_t key) override;
    // At most 6 motors and 3 thumb-root points; the calibration caches keep their points.
    uint8_t setCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint16_t* thumbRootPos,
                        uint16_t motorCount, uint16_t thumbRootCount) override;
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
    // data[0..1]: the manufacture-data key, low byte first; a key other than
    // ProtocolSettings::manufactureKey() gives 0xFF and nothing is sent. The bytes after the key go two to a register.
    uint8_t setManufactureData(uint8_t node, uint8_t* data, uint8_t length) override;

    // A register client result as a hand status: 0 ok, 0xFF read or write error, 3 time-out,
    // 0x10 link, configuration, protocol or reply-format failure.
    uint8_t translateError(ClientDriver::Error error) const;

    // Position mapping between the logical scale (0..65535) and a motor's calibrated range from
    // start to end. Reading rounds halves away from zero; writing truncates toward zero and clamps
    // to the logical scale. For an empty range (start == end) reading gives the start point and
    // writing, which would divide by zero, passes the value through.
    static uint16_t absoluteFromLogical(uint16_t start, uint16_t end, uint16_t logical);
    static uint16_t logicalFromAbsolute(uint16_t start, uint16_t end, uint16_t absolute);
    // A gain or ratio as hundredths: trunc(x * 100) in single precision, low 16 bits.
    static uint16_t hundredthsFromFloat(float value);

protected:
    RegisterProtocol(int type, int version, const char* name, const char* clientType, const RegisterLayout& layout);

    std::shared_ptr<ClientDriver> _client;
    // Per node and motor: calibration start (1030+m) and end (1020+m) points; 0 = not read yet.
    uint16_t _caliStart[kNodeCount][kMotorCount];
    uint16_t _caliEnd[kNodeCount][kMotorCount];
    // Per node: thumb-root preset points (1040..1042); entry 0 = 0 means not read yet.
    uint16_t _thumbRootCali[kNodeCount][kThumbRootPointCount];

private:
    template <typename Operation>
    uint8_t exchange(Operation&& operation);

    uint8_t readBlock(uint8_t node, uint16_t start, uint16_t count, std::vector<uint16_t>& values);
    // readBlock, copying the values to out (room for count) only on success.
    uint8_t readBlockInto(uint8_t node, uint16_t start, uint16_t count, uint16_t* out);
    uint8_t readOne(uint8_t node, uint16_t address, uint16_t& value);
    // One register whose low byte is the value (self-test level, beep switch, button count).
    uint8_t readLowByte(uint8_t node, uint16_t address, uint8_t* value);
    // Two registers: the first split into high and low byte, the second whole (firmware, hardware).
    uint8_t readVersionWords(uint8_t node, uint16_t address, uint8_t* high, uint8_t* low, uint16_t* second);
    uint8_t writeBlock(uint8_t node, uint16_t start, const std::vector<uint16_t>& values);
    uint8_t writeOne(uint8_t node, uint16_t address, uint16_t value);
    // Reads the gains of motor finger from four blocks of ten registers starting at base.
    uint8_t readGains(uint8_t node, uint8_t finger, uint16_t base, float* p, float* i, float* d, float* g);
    uint8_t writeGains(uint8_t node, uint8_t finger, uint16_t base, float p, float i, float d, float g);
    // Reads the byte stream of count bytes from start; the last byte of an odd count is the high
    // byte of the last register, or its low byte with isOddByteLow.
    uint8_t readBytes(uint8_t node, uint16_t start, uint8_t count, uint8_t* data, bool isOddByteLow);
    // Fills the calibration cache of motor m of node while a point is still 0.
    uint8_t fillCaliCache(uint8_t node, uint8_t m);
    uint8_t fillThumbRootCache(uint8_t node);

    const RegisterLayout _layout;
    // Set while an operation waits for the hand; a nested operation is refused with STATUS_BUSY.
    bool _isBusy = false;
};
