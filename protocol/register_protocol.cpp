/*
 * Carries out the hand's operations as reads and writes of 16-bit registers through a
 * ClientDriver; the derived CAN and Modbus classes supply the client type and the RegisterLayout.
 * An operation checks its arguments, then runs a lambda inside exchange, which admits one
 * operation at a time. The lambda works through readBlock and writeBlock, where driver errors
 * become status codes. Operations of several steps stop at the first failure, and steps already
 * done stay in effect. Calibration points are cached per node for converting between absolute and
 * logical positions. A layout address of 0 marks a feature as unsupported, and its operation is
 * refused without traffic.
 */
#include "register_protocol.h"

#include "protocol_settings.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

Q_LOGGING_CATEGORY(lcRegister, "varn.protocol")

// Common register map.
constexpr uint16_t kRegProtocolVersion = 1000;
constexpr uint16_t kRegFirmwareVersion = 1001;     // and 1002, revision
constexpr uint16_t kRegHardwareVersion = 1003;     // and 1004, boot loader version
constexpr uint16_t kRegNodeId = 1005;
constexpr uint16_t kRegNodeError = 1006;
constexpr uint16_t kRegBatteryVoltage = 1007;
constexpr uint16_t kRegSelfTestLevel = 1008;
constexpr uint16_t kRegBeepSwitch = 1009;
constexpr uint16_t kRegBeep = 1010;
constexpr uint16_t kRegButtonPressedCount = 1011;
constexpr uint16_t kRegCalibrate = 1012;
constexpr uint16_t kRegStartInit = 1013;
constexpr uint16_t kRegReset = 1014;
constexpr uint16_t kRegPowerOff = 1015;
constexpr uint16_t kRegCaliEnd = 1020;
constexpr uint16_t kRegCaliStart = 1030;
constexpr uint16_t kRegThumbRootPoints = 1040;
// The per-motor blocks from here on are indexed by motor: the register of motor m is the block's
// base plus m, so motor 2 has its current limit at 1097 and its target position at 1137.
constexpr uint16_t kRegPositionGains = 1045;        // P; I, D, G at +10, +20, +30
constexpr uint16_t kRegCurrentLimit = 1095;
constexpr uint16_t kRegCurrent = 1105;
constexpr uint16_t kRegForceTarget = 1115;
constexpr uint16_t kRegSpeed = 1125;
constexpr uint16_t kRegPosTarget = 1135;
constexpr uint16_t kRegPosPresent = 1145;
constexpr uint16_t kRegAngleTarget = 1155;
constexpr uint16_t kRegAnglePresent = 1165;
// The thumb root has no block of its own: its position is read at 1145 + 5 = 1150, index 5 of the
// present-position block.
constexpr uint16_t kRegThumbRootPos = kRegPosPresent + 5;

// Gain k (P, I, D, G) of motor m sits at base + 10 * k + m. With base 1045, the D gain of motor 3
// is at 1045 + 20 + 3 = 1068.
constexpr uint16_t kGainBlockStride = 10;
// Written to registers that start an action rather than hold a setting; startInit and resetForce
// use it.
constexpr uint16_t kTriggerValue = 1;
constexpr uint16_t kPowerOffValue = 1;
// Largest distance, on either side and inclusive, at which a thumb-root position still counts as
// being at a calibrated point.
constexpr int kPresetWindow = 1024;
// Reported as the preset index when no calibrated point is near enough; real indices count up from
// 0.
constexpr uint8_t kNoPreset = 255;

uint8_t lowByte(uint16_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

uint8_t highByte(uint16_t value)
{
    return static_cast<uint8_t>(value >> 8);
}

// Widens an 8-bit speed to the 16-bit scale of the speed registers. The product is computed as
// int, so it cannot overflow before the cast; 128 becomes 32896.
uint16_t speedWord(uint8_t speed)
{
    // s * 257 == s * 65535 / 255 exactly: 0 -> 0, 255 -> 65535.
    return static_cast<uint16_t>(speed * 257);
}

// Inverse of hundredthsFromFloat for values from 0 to 655.35: a register holding 150 is read as
// 1.5.
float floatFromHundredths(uint16_t value)
{
    return static_cast<float>(value) / 100.0f;
}

// Must hold before a finger index is added to a register base or used in the calibration cache; a
// larger index would address a register outside the motor's block or an entry outside the motor's
// slots.
bool isMotor(uint8_t finger)
{
    return finger < RegisterProtocol::kMotorCount;
}

} // namespace

// The layout is copied first and then decides, for the object's lifetime, which optional
// operations exist and where their registers lie. The client may be null, which is why the methods
// that use it test for it or run inside exchange.
RegisterProtocol::RegisterProtocol(int type, int version, const char* name, const char* clientType,
                                   const RegisterLayout& layout)
    : _layout(layout)
{
    _protocolType = type;
    _protocolVersion = version;
    _protocolName = name;
    _timeout = 100;
    _timeoutExtra = 100;
    // Zero means "not read yet" to fillCaliCache and fillThumbRootCache, so the caches must start
    // out cleared or stale memory would pass for calibration points.
    std::memset(_caliStart, 0, sizeof(_caliStart));
    std::memset(_caliEnd, 0, sizeof(_caliEnd));
    std::memset(_thumbRootCali, 0, sizeof(_thumbRootCali));
    _client = ClientDriver::create(clientType);
}

// The line is closed while the client still exists, and the client is dropped here rather than
// during member destruction, because the loss callback set in connect refers to this object.
RegisterProtocol::~RegisterProtocol()
{
    if (_client)
        _client->disconnectDevice();
    _client.reset();
}

// Hands the scan to the driver, flag and callback included; without a client it reports failure
// and onFound is not called from here.
bool RegisterProtocol::startScan(bool& unused, std::function<void(VarnInfo*)> onFound)
{
    return _client && _client->startScan(unused, std::move(onFound));
}

void RegisterProtocol::stopScan()
{
    if (_client)
        _client->stopScan();
}

// Returns false without touching the link watch when there is no client or no port name.
bool RegisterProtocol::connect(const char* port, uint32_t baud)
{
    if (!_client || port == nullptr)
        return false;
    // The loss handler is in place before the line is opened, so a link that drops right after
    // opening already has someone to report to. The lambda captures this, so it must not run once
    // this object is gone.
    _client->notifyOnLoss(watchNewLink(), [this] { reportLinkLost(); });
    return _client->connectDevice(port, baud);
}

void RegisterProtocol::disconnect()
{
    endLinkWatch();
    // Also while an operation waits: its request ends aborted and its later transactions fail at
    // once on the closed line, so the waiting call returns with a failure.
    if (_client)
        _client->disconnectDevice();
}

// Gate for the register operations. A call that arrives while another is waiting gets STATUS_BUSY
// at once and is not queued. Code inside an operation must therefore use the plain helpers
// (readOne, readBlock, writeOne and so on): calling a public operation, readLowByte or
// readVersionWords from there would meet the busy flag and fail.
template <typename Operation>
uint8_t RegisterProtocol::exchange(Operation&& operation)
{
    if (_isBusy)
        return STATUS_BUSY;
    if (!_client)
        return 0x10;
    // The guard is tied to the busy flag and lives until operation() has returned, early returns
    // included, so its scope spans the whole sequence of transactions and not just one request.
    const WaitingOperation waiting(_isBusy);
    return operation();
}

// Read and write errors share STATUS_REFUSED, while a time-out keeps its own code so that callers
// can tell a silent node from a refusal. Any driver error not listed gives 0x10, the same value
// exchange returns when there is no client.
uint8_t RegisterProtocol::translateError(ClientDriver::Error error) const
{
    switch (error) {
    case ClientDriver::NoError: return STATUS_OK;
    case ClientDriver::ReadError:
    case ClientDriver::WriteError: return STATUS_REFUSED;
    case ClientDriver::TimeoutError: return STATUS_TIMEOUT;
    default: return 0x10;
    }
}

// Every register read in this class goes through here. On STATUS_OK, values holds exactly count
// words, and callers index it on that promise without further checks. On any other status its
// contents must not be used.
uint8_t RegisterProtocol::readBlock(uint8_t node, uint16_t start, uint16_t count, std::vector<uint16_t>& values)
{
    // Asking for no register asks for nothing: Modbus has no such request.
    if (count == 0) {
        values.clear();
        return STATUS_OK;
    }
    const ClientDriver::Error error = _client->readRegisters(node, start, count, values);
    if (error != ClientDriver::NoError)
        return translateError(error);
    // The driver can report success and still deliver another number of words than asked for. That
    // is treated as a read error, since callers go on to index values up to count - 1.
    if (values.size() != count)
        return translateError(ClientDriver::ReadError);
    return STATUS_OK;
}

// Copies to out after the whole block has arrived, so a failed read leaves the caller's array as
// it was. out needs room for count words; with a count of 0 it is not written.
uint8_t RegisterProtocol::readBlockInto(uint8_t node, uint16_t start, uint16_t count, uint16_t* out)
{
    std::vector<uint16_t> values;
    const uint8_t status = readBlock(node, start, count, values);
    if (status == STATUS_OK)
        std::copy(values.begin(), values.end(), out);
    return status;
}

// Assigns value on success alone. Callers rely on this when they pass a caller's output straight
// in, as getFingerCurrentLimit does: a failure leaves that output unchanged.
uint8_t RegisterProtocol::readOne(uint8_t node, uint16_t address, uint16_t& value)
{
    std::vector<uint16_t> values;
    const uint8_t status = readBlock(node, address, 1, values);
    if (status == STATUS_OK)
        value = values[0];
    return status;
}

// Complete operation for settings held in the low byte of a register; the high byte is dropped. It
// enters exchange itself, so it must not be called from inside another operation.
uint8_t RegisterProtocol::readLowByte(uint8_t node, uint16_t address, uint8_t* value)
{
    if (value == nullptr)
        return STATUS_REFUSED;
    return exchange([&] {
        uint16_t word = 0;
        const uint8_t status = readOne(node, address, word);
        if (status == STATUS_OK)
            *value = lowByte(word);
        return status;
    });
}

// Reads two neighbouring registers in one request: the first is split into its high and low byte,
// the second is passed on whole. A first word of 0x0203 gives high 2 and low 3. Like readLowByte,
// it enters exchange itself.
uint8_t RegisterProtocol::readVersionWords(uint8_t node, uint16_t address, uint8_t* high, uint8_t* low,
                                           uint16_t* second)
{
    if (high == nullptr || low == nullptr || second == nullptr)
        return STATUS_REFUSED;
    return exchange([&] {
        std::vector<uint16_t> values;
        const uint8_t status = readBlock(node, address, 2, values);
        if (status == STATUS_OK) {
            *high = highByte(values[0]);
            *low = lowByte(values[0]);
            *second = values[1];
        }
        return status;
    });
}

// Counterpart of readBlock for writes: consecutive registers from start in one driver call. It
// needs a client, which exchange has checked by the time it runs.
uint8_t RegisterProtocol::writeBlock(uint8_t node, uint16_t start, const std::vector<uint16_t>& values)
{
    return translateError(_client->writeRegisters(node, start, values));
}

uint8_t RegisterProtocol::writeOne(uint8_t node, uint16_t address, uint16_t value)
{
    return writeBlock(node, address, std::vector<uint16_t>{value});
}

// The result is the node's error byte, not a status. Whatever stops the read, be it a busy line, a
// time-out or a missing client, is reported as STATUS_REFUSED.
uint8_t RegisterProtocol::getNodeError(uint8_t node)
{
    uint16_t value = 0;
    const uint8_t status = exchange([&] { return readOne(node, kRegNodeError, value); });
    return status == STATUS_OK ? lowByte(value) : STATUS_REFUSED;
}

// Maps the logical scale 0 to 65535 onto the calibrated range, rounding to the nearest position.
// With start 1000 and end 3000, logical 32768 gives 2000 * 32768 / 65535 + 1000 = 2000.02, so
// 2000. A reversed range (start above end) works too, because the difference is signed.
uint16_t RegisterProtocol::absoluteFromLogical(uint16_t start, uint16_t end, uint16_t logical)
{
    // Nothing divides by the range here: with start == end every logical position reads as the start.
    // Exact in double: the product stays below 2^33 and a half can only come out exactly.
    const double absolute = (static_cast<double>(end) - start) * logical / 65535.0 + start;
    // The rounded value lies between start and end, so it already fits 16 bits and the mask
    // changes nothing.
    return static_cast<uint16_t>(static_cast<int64_t>(std::round(absolute)) & 0xFFFF);
}

// Inverse of absoluteFromLogical, truncating where that one rounds. With start 1000 and end 3000,
// absolute 2000 gives 1000 * 65535 / 2000 = 32767, which converts back to 2000. In a reversed
// range both differences are negative and the result is positive again.
uint16_t RegisterProtocol::logicalFromAbsolute(uint16_t start, uint16_t end, uint16_t absolute)
{
    // An empty range has no scale and would divide by zero, so the position is passed through
    // unchanged.
    if (start == end)
        return absolute;
    // The product can reach 65535 * 65535, beyond 32 bits signed, hence the 64-bit arithmetic. For
    // absolute 500 in 1000 to 3000 the result is -16383 and is held at 0; for 4000 it is 98302 and
    // is held at 65535.
    const int64_t logical = (static_cast<int64_t>(absolute) - start) * 65535 / (static_cast<int64_t>(end) - start);
    // A position outside the calibrated range goes to the nearer end of the scale: cut to 16 bits it
    // would send the motor toward the far end.
    if (logical < 0)
        return 0;
    if (logical > 65535)
        return 65535;
    return static_cast<uint16_t>(logical);
}

// Turns a gain or ratio into its register word by truncating to hundredths: 1.5 becomes 150.
// Values outside 0 to 655.35 wrap modulo 65536 and are not limited: 700 gives 70000 and is stored
// as 4464.
uint16_t RegisterProtocol::hundredthsFromFloat(float value)
{
    // The check is made on the scaled value, so a finite input that overflows float when
    // multiplied by 100 also ends as 0, as do NaN and infinity.
    const float scaled = value * 100.0f;
    if (!std::isfinite(scaled))
        return 0;
    // The low 16 bits of the truncated value, exact for any magnitude (fmod is exact; a cast of a
    // huge value to an integer type would be undefined).
    double low = std::fmod(std::trunc(static_cast<double>(scaled)), 65536.0);
    // fmod keeps the sign of its input, so a negative remainder is moved into 0 to 65535, giving
    // the two's complement word: -1.0 becomes -100 and then 65436.
    if (low < 0)
        low += 65536.0;
    return static_cast<uint16_t>(low);
}

// Makes sure both calibration points of motor m have been asked for before a position is
// converted; cached points cost no traffic. Callers must see STATUS_OK before using the cache. If
// the start point arrives and the end point fails, the start stays cached and the next call asks
// for the end alone. m must have passed isMotor or a count check.
uint8_t RegisterProtocol::fillCaliCache(uint8_t node, uint8_t m)
{
    // A point read as 0 is stored as 0, so an uncalibrated point is read again next time.
    if (_caliStart[node][m] == 0) {
        uint16_t value = 0;
        const uint8_t status = readOne(node, static_cast<uint16_t>(kRegCaliStart + m), value);
        if (status != STATUS_OK)
            return status;
        _caliStart[node][m] = value;
    }
    if (_caliEnd[node][m] == 0) {
        uint16_t value = 0;
        const uint8_t status = readOne(node, static_cast<uint16_t>(kRegCaliEnd + m), value);
        if (status != STATUS_OK)
            return status;
        _caliEnd[node][m] = value;
    }
    return STATUS_OK;
}

// Loads the thumb-root points as one block. The first point stands for the whole set: while it is
// 0, the block is read again on each call, whatever the other points hold. A failed read leaves
// the cache as it was.
uint8_t RegisterProtocol::fillThumbRootCache(uint8_t node)
{
    if (_thumbRootCali[node][0] != 0)
        return STATUS_OK;
    std::vector<uint16_t> values;
    const uint8_t status = readBlock(node, kRegThumbRootPoints, kThumbRootPointCount, values);
    if (status != STATUS_OK)
        return status;
    for (int k = 0; k < kThumbRootPointCount; ++k)
        _thumbRootCali[node][k] = values[k];
    return STATUS_OK;
}

// Reads the gains one register at a time because they lie a block apart. The pointers must not be
// null. If the third read fails, p and i already hold new values while d and g are untouched.
uint8_t RegisterProtocol::readGains(uint8_t node, uint8_t finger, uint16_t base, float* p, float* i, float* d,
                                    float* g)
{
    float* const outputs[4] = {p, i, d, g};
    for (int k = 0; k < 4; ++k) {
        uint16_t value = 0;
        const uint8_t status = readOne(node, static_cast<uint16_t>(base + k * kGainBlockStride + finger), value);
        if (status != STATUS_OK)
            return status;
        *outputs[k] = floatFromHundredths(value);
    }
    return STATUS_OK;
}

// Writes the gains in the order P, I, D, G, one request for each. A failure part-way leaves the
// node with a mix of new and old gains, so the caller should send the full set again.
uint8_t RegisterProtocol::writeGains(uint8_t node, uint8_t finger, uint16_t base, float p, float i, float d,
                                     float g)
{
    const float gains[4] = {p, i, d, g};
    for (int k = 0; k < 4; ++k) {
        const uint8_t status = writeOne(node, static_cast<uint16_t>(base + k * kGainBlockStride + finger),
                                        hundredthsFromFloat(gains[k]));
        if (status != STATUS_OK)
            return status;
    }
    return STATUS_OK;
}

// Unpacks count bytes from registers that carry two bytes each, high byte first. Five bytes take
// (5 + 1) / 2 = 3 registers: high and low of the first two, then one byte of the third. data may
// be null when count is 0.
uint8_t RegisterProtocol::readBytes(uint8_t node, uint16_t start, uint8_t count, uint8_t* data, bool isOddByteLow)
{
    if (count == 0)
        return STATUS_OK;
    const uint16_t registers = static_cast<uint16_t>((count + 1) / 2);
    std::vector<uint16_t> values;
    const uint8_t status = readBlock(node, start, registers, values);
    if (status != STATUS_OK)
        return status;
    for (int i = 0; i < count; ++i) {
        const uint16_t word = values[i / 2];
        data[i] = i % 2 == 0 ? highByte(word) : lowByte(word);
    }
    // With an odd count the loop has taken the last byte from the high half of the last register.
    // Layouts that keep it in the low half get it replaced here.
    if (count % 2 == 1 && isOddByteLow)
        data[count - 1] = lowByte(values[registers - 1]);
    return STATUS_OK;
}

// Read operations.

uint8_t RegisterProtocol::getProtocolVersion(uint8_t node, uint8_t* major, uint8_t* minor)
{
    if (major == nullptr || minor == nullptr)
        return STATUS_REFUSED;
    return exchange([&] {
        uint16_t value = 0;
        const uint8_t status = readOne(node, kRegProtocolVersion, value);
        if (status == STATUS_OK) {
            *major = highByte(value);
            *minor = lowByte(value);
        }
        return status;
    });
}

uint8_t RegisterProtocol::getFirmwareVersion(uint8_t node, uint8_t* major, uint8_t* minor, uint16_t* revision)
{
    return readVersionWords(node, kRegFirmwareVersion, major, minor, revision);
}

uint8_t RegisterProtocol::getHardwareVersion(uint8_t node, uint8_t* type, uint8_t* version, uint16_t* bootVersion)
{
    return readVersionWords(node, kRegHardwareVersion, type, version, bootVersion);
}

// Both counts are inputs: how many points the caller wants and has room for. They are not changed,
// and a count of 0 skips that block without traffic. A failure in a later block leaves the arrays
// read before it already filled.
uint8_t RegisterProtocol::getCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint8_t* motorCount,
                                      uint16_t* thumbRootPos, uint8_t* thumbRootCount)
{
    if (endPos == nullptr || startPos == nullptr || motorCount == nullptr || thumbRootPos == nullptr
        || thumbRootCount == nullptr)
        return STATUS_REFUSED;
    const uint8_t n = *motorCount;
    const uint8_t k = *thumbRootCount;
    if (n > kMotorCount || k > kThumbRootPointCount)
        return STATUS_REFUSED;
    return exchange([&] {
        uint8_t status = readBlockInto(node, kRegCaliEnd, n, endPos);
        if (status == STATUS_OK)
            status = readBlockInto(node, kRegCaliStart, n, startPos);
        if (status == STATUS_OK)
            status = readBlockInto(node, kRegThumbRootPoints, k, thumbRootPos);
        return status;
    });
}

uint8_t RegisterProtocol::getFingerPID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g)
{
    if (!isMotor(finger) || p == nullptr || i == nullptr || d == nullptr || g == nullptr)
        return STATUS_REFUSED;
    return exchange([&] { return readGains(node, finger, kRegPositionGains, p, i, d, g); });
}

uint8_t RegisterProtocol::getFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t* limit)
{
    if (!isMotor(finger) || limit == nullptr)
        return STATUS_REFUSED;
    return exchange([&] { return readOne(node, static_cast<uint16_t>(kRegCurrentLimit + finger), *limit); });
}

// The order of the checks matters. A layout that treats this read as a no-op returns STATUS_OK
// before the finger and the pointers are looked at, and the outputs keep what they held, so
// callers should initialise them.
uint8_t RegisterProtocol::getFingerStopParam(uint8_t node, uint8_t finger, uint16_t* stallSpeed,
                                             uint16_t* stallCurrent, uint16_t* stopAfterPeriod,
                                             uint16_t* retryAfterPeriod)
{
    if (_layout.isStopParamReadNoOp)
        return STATUS_OK;
    // stallSpeed stands for the whole group: a layout that sets it must set the other three bases
    // as well.
    if (_layout.stallSpeed == 0)
        return STATUS_REFUSED;
    if (!isMotor(finger) || stallSpeed == nullptr || stallCurrent == nullptr || stopAfterPeriod == nullptr
        || retryAfterPeriod == nullptr)
        return STATUS_REFUSED;
    return exchange([&] {
        const uint16_t bases[4] = {_layout.stallSpeed, _layout.stallCurrent, _layout.stopAfterPeriod,
                                   _layout.retryAfterPeriod};
        uint16_t* const outputs[4] = {stallSpeed, stallCurrent, stopAfterPeriod, retryAfterPeriod};
        for (int k = 0; k < 4; ++k) {
            const uint8_t status = readOne(node, static_cast<uint16_t>(bases[k] + finger), *outputs[k]);
            if (status != STATUS_OK)
                return status;
        }
        return STATUS_OK;
    });
}

uint8_t RegisterProtocol::getFingerCurrent(uint8_t node, uint8_t finger, uint16_t* current)
{
    if (!isMotor(finger) || current == nullptr)
        return STATUS_REFUSED;
    return exchange([&] { return readOne(node, static_cast<uint16_t>(kRegCurrent + finger), *current); });
}

uint8_t RegisterProtocol::getFingerForceTarget(uint8_t node, uint8_t finger, uint16_t* target)
{
    if (!isMotor(finger) || target == nullptr)
        return STATUS_REFUSED;
    return exchange([&] { return readOne(node, static_cast<uint16_t>(kRegForceTarget + finger), *target); });
}

// count is the number of bytes wanted and is left unchanged. The start register depends on the
// layout: finger 3 begins at 2000 + 100 * 3 = 2300 with the CAN layout and at 1120 + 3 = 1123 with
// Modbus layout 1.
uint8_t RegisterProtocol::getFingerForce(uint8_t node, uint8_t finger, uint8_t* count, uint8_t* data)
{
    if (!isMotor(finger) || count == nullptr || (data == nullptr && *count > 0))
        return STATUS_REFUSED;
    const uint8_t n = *count;
    const auto start = static_cast<uint16_t>(_layout.tactileBase + _layout.tactileStride * finger);
    return exchange([&] { return readBytes(node, start, n, data, _layout.isOddTactileByteLow); });
}

// The limits are the calibration points: high is the end point and low the start point, even if
// the start is the larger number. They are read from the node each time and bypass the cache.
uint8_t RegisterProtocol::getFingerPosLimit(uint8_t node, uint8_t finger, uint16_t* low, uint16_t* high)
{
    if (!isMotor(finger) || low == nullptr || high == nullptr)
        return STATUS_REFUSED;
    return exchange([&] {
        const uint8_t status = readOne(node, static_cast<uint16_t>(kRegCaliEnd + finger), *high);
        if (status != STATUS_OK)
            return status;
        return readOne(node, static_cast<uint16_t>(kRegCaliStart + finger), *low);
    });
}

// The position registers hold logical values, which are converted with the cached points. Either
// output may be null, and its register is then not read; the calibration points are fetched
// regardless.
uint8_t RegisterProtocol::getFingerPosAbs(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current)
{
    if (!isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] {
        uint8_t status = fillCaliCache(node, finger);
        if (status != STATUS_OK)
            return status;
        const uint16_t start = _caliStart[node][finger];
        const uint16_t end = _caliEnd[node][finger];
        // A start of 0 or an end of 65535 is taken as a range without usable calibration, and the
        // register word is handed out unscaled. setFingerPosAbs applies the same test, so a
        // position written this way reads back in the same units.
        const bool isPassThrough = start == 0 || end == 65535;
        const uint16_t addresses[2] = {static_cast<uint16_t>(kRegPosTarget + finger),
                                       static_cast<uint16_t>(kRegPosPresent + finger)};
        uint16_t* const outputs[2] = {target, current};
        for (int k = 0; k < 2; ++k) {
            if (outputs[k] == nullptr)
                continue;
            uint16_t value = 0;
            status = readOne(node, addresses[k], value);
            if (status != STATUS_OK)
                return status;
            *outputs[k] = isPassThrough ? value : absoluteFromLogical(start, end, value);
        }
        return STATUS_OK;
    });
}

uint8_t RegisterProtocol::getFingerPos(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current)
{
    if (!isMotor(finger) || target == nullptr || current == nullptr)
        return STATUS_REFUSED;
    return exchange([&] {
        const uint8_t status = readOne(node, static_cast<uint16_t>(kRegPosTarget + finger), *target);
        if (status != STATUS_OK)
            return status;
        return readOne(node, static_cast<uint16_t>(kRegPosPresent + finger), *current);
    });
}

// Angles travel as two's complement words, so the cast restores the sign: 65446 is read as -90.
uint8_t RegisterProtocol::getFingerAngle(uint8_t node, uint8_t finger, int16_t* target, int16_t* current)
{
    if (!isMotor(finger) || target == nullptr || current == nullptr)
        return STATUS_REFUSED;
    return exchange([&] {
        uint16_t value = 0;
        uint8_t status = readOne(node, static_cast<uint16_t>(kRegAngleTarget + finger), value);
        if (status != STATUS_OK)
            return status;
        *target = static_cast<int16_t>(value);
        status = readOne(node, static_cast<uint16_t>(kRegAnglePresent + finger), value);
        if (status != STATUS_OK)
            return status;
        *current = static_cast<int16_t>(value);
        return STATUS_OK;
    });
}

// Either output may be null, but both the cached points and the position are still fetched, so a
// failure of either read fails the call.
uint8_t RegisterProtocol::getThumbRootPos(uint8_t node, uint16_t* position, uint8_t* presetIndex)
{
    return exchange([&] {
        uint8_t status = fillThumbRootCache(node);
        if (status != STATUS_OK)
            return status;
        uint16_t value = 0;
        status = readOne(node, kRegThumbRootPos, value);
        if (status != STATUS_OK)
            return status;
        if (position != nullptr)
            *position = value;
        if (presetIndex != nullptr) {
            *presetIndex = kNoPreset;
            // The first point within the window wins, even if a later one is closer. For a point
            // at 20000, positions 18976 to 21024 match. The difference is taken in int so that a
            // position below the point does not wrap.
            for (int k = 0; k < kThumbRootPointCount; ++k) {
                if (std::abs(static_cast<int>(value) - static_cast<int>(_thumbRootCali[node][k])) <= kPresetWindow) {
                    *presetIndex = static_cast<uint8_t>(k);
                    break;
                }
            }
        }
        return STATUS_OK;
    });
}

// count is an input, the number of motors from index 0, and stays unchanged. Calibration points
// are completed for all of them before any position is read, because the conversion loop below
// takes them straight from the cache.
uint8_t RegisterProtocol::getFingerPosAbsAll(uint8_t node, uint16_t* targets, uint16_t* currents, uint8_t* count)
{
    if (targets == nullptr || currents == nullptr || count == nullptr || *count > kMotorCount)
        return STATUS_REFUSED;
    const uint8_t n = *count;
    return exchange([&] {
        uint8_t status = STATUS_OK;
        for (uint8_t m = 0; m < n; ++m) {
            status = fillCaliCache(node, m);
            if (status != STATUS_OK)
                return status;
        }
        std::vector<uint16_t> values;
        const uint16_t starts[2] = {kRegPosTarget, kRegPosPresent};
        uint16_t* const outputs[2] = {targets, currents};
        for (int k = 0; k < 2; ++k) {
            status = readBlock(node, starts[k], n, values);
            if (status != STATUS_OK)
                return status;
            for (uint8_t m = 0; m < n; ++m)
                outputs[k][m] = absoluteFromLogical(_caliStart[node][m], _caliEnd[node][m], values[m]);
        }
        return STATUS_OK;
    });
}

uint8_t RegisterProtocol::getFingerPosAll(uint8_t node, uint16_t* targets, uint16_t* currents, uint8_t* count)
{
    if (targets == nullptr || currents == nullptr || count == nullptr || *count > kMotorCount)
        return STATUS_REFUSED;
    const uint8_t n = *count;
    return exchange([&] {
        const uint8_t status = readBlockInto(node, kRegPosTarget, n, targets);
        return status == STATUS_OK ? readBlockInto(node, kRegPosPresent, n, currents) : status;
    });
}

// The same buffer serves both blocks, so the targets are copied out before it is refilled. If the
// second read fails, targets is already filled and currents is untouched.
uint8_t RegisterProtocol::getFingerAngleAll(uint8_t node, int16_t* targets, int16_t* currents, uint8_t* count)
{
    if (targets == nullptr || currents == nullptr || count == nullptr || *count > kMotorCount)
        return STATUS_REFUSED;
    const uint8_t n = *count;
    return exchange([&] {
        std::vector<uint16_t> values;
        uint8_t status = readBlock(node, kRegAngleTarget, n, values);
        if (status != STATUS_OK)
            return status;
        for (uint8_t m = 0; m < n; ++m)
            targets[m] = static_cast<int16_t>(values[m]);
        status = readBlock(node, kRegAnglePresent, n, values);
        if (status != STATUS_OK)
            return status;
        for (uint8_t m = 0; m < n; ++m)
            currents[m] = static_cast<int16_t>(values[m]);
        return STATUS_OK;
    });
}

uint8_t RegisterProtocol::getSelfTestLevel(uint8_t node, uint8_t* level)
{
    return readLowByte(node, kRegSelfTestLevel, level);
}

uint8_t RegisterProtocol::getBeepSwitch(uint8_t node, uint8_t* beepSwitch)
{
    return readLowByte(node, kRegBeepSwitch, beepSwitch);
}

uint8_t RegisterProtocol::getButtonPressedCnt(uint8_t node, uint8_t* count)
{
    return readLowByte(node, kRegButtonPressedCount, count);
}

// Refused without traffic, since this register map has no address for it; the output is not
// written. getUsageStat behaves the same way.
uint8_t RegisterProtocol::getUID(uint8_t, uint32_t*)
{
    return STATUS_REFUSED;
}

uint8_t RegisterProtocol::getBatteryVoltage(uint8_t node, uint16_t* voltage)
{
    if (voltage == nullptr)
        return STATUS_REFUSED;
    return exchange([&] { return readOne(node, kRegBatteryVoltage, *voltage); });
}

uint8_t RegisterProtocol::getUsageStat(uint8_t, uint32_t*, uint32_t*, uint8_t)
{
    return STATUS_REFUSED;
}

// Uses the gain block the layout names. In the CAN layout that is 1045, the position-gain block,
// so there this returns the same values as getFingerPID.
uint8_t RegisterProtocol::getForcePID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g)
{
    if (_layout.forcePid == 0)
        return STATUS_REFUSED;
    if (!isMotor(finger) || p == nullptr || i == nullptr || d == nullptr || g == nullptr)
        return STATUS_REFUSED;
    return exchange([&] { return readGains(node, finger, _layout.forcePid, p, i, d, g); });
}

// The three values sit in consecutive registers from the layout's base, the ratio last and in
// hundredths: with Modbus layout 1 they are at 1231, 1232 and 1233. They are fetched singly, so an
// early value may be stored although a later one fails.
uint8_t RegisterProtocol::getFingerSpeedCtrlParams(uint8_t node, uint16_t* brakeDistance,
                                                   uint16_t* accelerateDistance, float* speedRatio)
{
    if (_layout.speedCtrl == 0)
        return STATUS_REFUSED;
    if (brakeDistance == nullptr || accelerateDistance == nullptr || speedRatio == nullptr)
        return STATUS_REFUSED;
    return exchange([&] {
        uint8_t status = readOne(node, _layout.speedCtrl, *brakeDistance);
        if (status != STATUS_OK)
            return status;
        status = readOne(node, static_cast<uint16_t>(_layout.speedCtrl + 1), *accelerateDistance);
        if (status != STATUS_OK)
            return status;
        uint16_t value = 0;
        status = readOne(node, static_cast<uint16_t>(_layout.speedCtrl + 2), value);
        if (status != STATUS_OK)
            return status;
        *speedRatio = floatFromHundredths(value);
        return STATUS_OK;
    });
}

// length is the number of bytes wanted and is not updated. An odd last byte comes from the high
// half of its register, matching how setManufactureData packs it. The two key bytes are not part
// of what is read back, because the write stores data from its third byte on.
uint8_t RegisterProtocol::getManufactureData(uint8_t node, uint8_t* data, uint8_t* length)
{
    if (_layout.manufacture == 0)
        return STATUS_REFUSED;
    if (length == nullptr || (data == nullptr && *length > 0))
        return STATUS_REFUSED;
    const uint8_t n = *length;
    return exchange([&] { return readBytes(node, _layout.manufacture, n, data, false); });
}

// Write operations.

uint8_t RegisterProtocol::reset(uint8_t node, uint8_t mode)
{
    return exchange([&] { return writeOne(node, kRegReset, mode); });
}

uint8_t RegisterProtocol::powerOff(uint8_t node)
{
    return exchange([&] { return writeOne(node, kRegPowerOff, kPowerOffValue); });
}

// The request is addressed to the current id, node; newId is just the value written.
uint8_t RegisterProtocol::setID(uint8_t node, uint8_t newId)
{
    return exchange([&] { return writeOne(node, kRegNodeId, newId); });
}

uint8_t RegisterProtocol::calibrate(uint8_t node, uint16_t key)
{
    return exchange([&] { return writeOne(node, kRegCalibrate, key); });
}

// Sends end points, start points and thumb-root points as separate blocks in that order. A failure
// stops the sequence but does not undo the blocks already written.
uint8_t RegisterProtocol::setCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint16_t* thumbRootPos,
                                      uint16_t motorCount, uint16_t thumbRootCount)
{
    // More points than the map has would spill into the next block of calibration registers.
    if (motorCount > kMotorCount || thumbRootCount > kThumbRootPointCount)
        return STATUS_REFUSED;
    if ((endPos == nullptr || startPos == nullptr) && motorCount > 0)
        return STATUS_REFUSED;
    if (thumbRootPos == nullptr && thumbRootCount > 0)
        return STATUS_REFUSED;
    return exchange([&] {
        uint8_t status = writeBlock(node, kRegCaliEnd, std::vector<uint16_t>(endPos, endPos + motorCount));
        if (status != STATUS_OK)
            return status;
        status = writeBlock(node, kRegCaliStart, std::vector<uint16_t>(startPos, startPos + motorCount));
        if (status != STATUS_OK)
            return status;
        return writeBlock(node, kRegThumbRootPoints,
                          std::vector<uint16_t>(thumbRootPos, thumbRootPos + thumbRootCount));
    });
}

uint8_t RegisterProtocol::setFingerPID(uint8_t node, uint8_t finger, float p, float i, float d, float g)
{
    if (!isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] { return writeGains(node, finger, kRegPositionGains, p, i, d, g); });
}

uint8_t RegisterProtocol::setFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t limit)
{
    if (!isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] { return writeOne(node, static_cast<uint16_t>(kRegCurrentLimit + finger), limit); });
}

uint8_t RegisterProtocol::setFingerForceTarget(uint8_t node, uint8_t finger, uint16_t target)
{
    if (!isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] { return writeOne(node, static_cast<uint16_t>(kRegForceTarget + finger), target); });
}

// There is no separate limit register to write: getFingerPosLimit derives its answer from the
// calibration points, which setCaliData writes.
uint8_t RegisterProtocol::setFingerPosLimit(uint8_t, uint8_t, uint16_t, uint16_t)
{
    return STATUS_REFUSED;
}

uint8_t RegisterProtocol::fingerStart(uint8_t, uint8_t)
{
    return STATUS_REFUSED;
}

// Refused like fingerStart, without traffic. Callers must not count on this operation to halt a
// motor over a register protocol.
uint8_t RegisterProtocol::fingerStop(uint8_t, uint8_t)
{
    return STATUS_REFUSED;
}

// Takes the position in absolute units and writes its logical equivalent. If the calibration
// points cannot be read, nothing is written, so no target goes out on a guessed scale.
uint8_t RegisterProtocol::setFingerPosAbs(uint8_t node, uint8_t finger, uint16_t position, uint8_t speed)
{
    if (!isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] {
        uint8_t status = fillCaliCache(node, finger);
        if (status != STATUS_OK)
            return status;
        // Speed goes before the target so that the new target finds its speed already set. If the
        // target write then fails, the new speed remains in the node.
        status = writeOne(node, static_cast<uint16_t>(kRegSpeed + finger), speedWord(speed));
        if (status != STATUS_OK)
            return status;
        const uint16_t start = _caliStart[node][finger];
        const uint16_t end = _caliEnd[node][finger];
        // The same pass-through test as in getFingerPosAbs; otherwise positions outside the
        // calibrated range are held at the ends of the scale.
        const uint16_t word = start == 0 || end == 65535 ? position : logicalFromAbsolute(start, end, position);
        return writeOne(node, static_cast<uint16_t>(kRegPosTarget + finger), word);
    });
}

uint8_t RegisterProtocol::setFingerPos(uint8_t node, uint8_t finger, uint16_t position, uint8_t speed)
{
    if (!isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] {
        const uint8_t status = writeOne(node, static_cast<uint16_t>(kRegSpeed + finger), speedWord(speed));
        if (status != STATUS_OK)
            return status;
        return writeOne(node, static_cast<uint16_t>(kRegPosTarget + finger), position);
    });
}

uint8_t RegisterProtocol::setFingerAngle(uint8_t node, uint8_t finger, int16_t angle, uint8_t speed)
{
    if (!isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] {
        const uint8_t status = writeOne(node, static_cast<uint16_t>(kRegSpeed + finger), speedWord(speed));
        if (status != STATUS_OK)
            return status;
        return writeOne(node, static_cast<uint16_t>(kRegAngleTarget + finger), static_cast<uint16_t>(angle));
    });
}

// Group form of setFingerPosAbs for motors 0 to count - 1: the calibration of every motor must be
// available before the first write, so one unreadable point stops the whole group before anything
// moves. Speeds and targets then go out as one block each.
uint8_t RegisterProtocol::setFingerPosAbsAll(uint8_t node, uint16_t* positions, uint8_t* speeds, uint8_t count)
{
    if (count > kMotorCount || ((positions == nullptr || speeds == nullptr) && count > 0))
        return STATUS_REFUSED;
    return exchange([&] {
        uint8_t status = STATUS_OK;
        for (uint8_t m = 0; m < count; ++m) {
            status = fillCaliCache(node, m);
            if (status != STATUS_OK)
                return status;
        }
        std::vector<uint16_t> words;
        for (uint8_t m = 0; m < count; ++m)
            words.push_back(speedWord(speeds[m]));
        status = writeBlock(node, kRegSpeed, words);
        if (status != STATUS_OK)
            return status;
        // The speeds have been sent by now, so the buffer is reused for the targets.
        words.clear();
        for (uint8_t m = 0; m < count; ++m)
            words.push_back(logicalFromAbsolute(_caliStart[node][m], _caliEnd[node][m], positions[m]));
        return writeBlock(node, kRegPosTarget, words);
    });
}

uint8_t RegisterProtocol::setFingerPosAll(uint8_t node, uint16_t* positions, uint8_t* speeds, uint8_t count)
{
    if (count > kMotorCount || ((positions == nullptr || speeds == nullptr) && count > 0))
        return STATUS_REFUSED;
    return exchange([&] {
        std::vector<uint16_t> words;
        for (uint8_t m = 0; m < count; ++m)
            words.push_back(speedWord(speeds[m]));
        const uint8_t status = writeBlock(node, kRegSpeed, words);
        if (status != STATUS_OK)
            return status;
        return writeBlock(node, kRegPosTarget, std::vector<uint16_t>(positions, positions + count));
    });
}

// Speeds are written before the angles, as in the single-motor form. A negative angle is sent as
// its two's complement word: -90 becomes 65446, which getFingerAngleAll turns back.
uint8_t RegisterProtocol::setFingerAngleAll(uint8_t node, int16_t* angles, uint8_t* speeds, uint8_t count)
{
    if (count > kMotorCount || ((angles == nullptr || speeds == nullptr) && count > 0))
        return STATUS_REFUSED;
    return exchange([&] {
        std::vector<uint16_t> words;
        for (uint8_t m = 0; m < count; ++m)
            words.push_back(speedWord(speeds[m]));
        const uint8_t status = writeBlock(node, kRegSpeed, words);
        if (status != STATUS_OK)
            return status;
        words.clear();
        for (uint8_t m = 0; m < count; ++m)
            words.push_back(static_cast<uint16_t>(angles[m]));
        return writeBlock(node, kRegAngleTarget, words);
    });
}

uint8_t RegisterProtocol::setSelfTestLevel(uint8_t node, uint8_t level)
{
    return exchange([&] { return writeOne(node, kRegSelfTestLevel, level); });
}

uint8_t RegisterProtocol::setBeepSwitch(uint8_t node, uint8_t beepSwitch)
{
    return exchange([&] { return writeOne(node, kRegBeepSwitch, beepSwitch); });
}

uint8_t RegisterProtocol::beep(uint8_t node, uint16_t duration)
{
    return exchange([&] { return writeOne(node, kRegBeep, duration); });
}

uint8_t RegisterProtocol::setButtonPressedCnt(uint8_t node, uint8_t count)
{
    return exchange([&] { return writeOne(node, kRegButtonPressedCount, count); });
}

uint8_t RegisterProtocol::startInit(uint8_t node)
{
    return exchange([&] { return writeOne(node, kRegStartInit, kTriggerValue); });
}

// With the CAN layout the force gains are the position gains, so this also replaces what
// setFingerPID wrote.
uint8_t RegisterProtocol::setFingerForcePID(uint8_t node, uint8_t finger, float p, float i, float d, float g)
{
    if (_layout.forcePid == 0 || !isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] { return writeGains(node, finger, _layout.forcePid, p, i, d, g); });
}

uint8_t RegisterProtocol::setFingerSpeedCtrlParams(uint8_t node, uint16_t brakeDistance, uint16_t accelerateDistance,
                                                   float speedRatio)
{
    if (_layout.speedCtrl == 0)
        return STATUS_REFUSED;
    return exchange([&] {
        uint8_t status = writeOne(node, _layout.speedCtrl, brakeDistance);
        if (status != STATUS_OK)
            return status;
        status = writeOne(node, static_cast<uint16_t>(_layout.speedCtrl + 1), accelerateDistance);
        if (status != STATUS_OK)
            return status;
        return writeOne(node, static_cast<uint16_t>(_layout.speedCtrl + 2), hundredthsFromFloat(speedRatio));
    });
}

// Unlike the read, this has no no-op case: a layout without stop parameters refuses the write,
// even where getFingerStopParam reports STATUS_OK. The four registers are written singly, so a
// failure part-way leaves earlier ones changed.
uint8_t RegisterProtocol::setFingerStopParam(uint8_t node, uint8_t finger, uint16_t stallSpeed, uint16_t stallCurrent,
                                             uint16_t stopAfterPeriod, uint16_t retryAfterPeriod)
{
    if (_layout.stallSpeed == 0 || !isMotor(finger))
        return STATUS_REFUSED;
    return exchange([&] {
        const uint16_t bases[4] = {_layout.stallSpeed, _layout.stallCurrent, _layout.stopAfterPeriod,
                                   _layout.retryAfterPeriod};
        const uint16_t values[4] = {stallSpeed, stallCurrent, stopAfterPeriod, retryAfterPeriod};
        for (int k = 0; k < 4; ++k) {
            const uint8_t status = writeOne(node, static_cast<uint16_t>(bases[k] + finger), values[k]);
            if (status != STATUS_OK)
                return status;
        }
        return STATUS_OK;
    });
}

uint8_t RegisterProtocol::resetForce(uint8_t node)
{
    if (_layout.resetForce == 0)
        return STATUS_REFUSED;
    return exchange([&] { return writeOne(node, _layout.resetForce, kTriggerValue); });
}

// The first two bytes of data are a key, compared here and not sent; the bytes after them are the
// content. The checks run before exchange, so a wrong or absent key is refused without traffic,
// even while another operation waits.
uint8_t RegisterProtocol::setManufactureData(uint8_t node, uint8_t* data, uint8_t length)
{
    if (_layout.manufacture == 0)
        return STATUS_REFUSED;
    // Without its two key bytes the block cannot be checked.
    if (data == nullptr || length < 2)
        return STATUS_REFUSED;
    const std::optional<uint16_t> key = ProtocolSettings::manufactureKey();
    if (!key) {
        qCDebug(lcRegister) << "no valid manufacture-data key configured; write refused";
        return translateError(ClientDriver::WriteError);
    }
    // The key is given low byte first, the opposite of the content words below: bytes 0x34, 0x12
    // mean 0x1234.
    const uint16_t given = static_cast<uint16_t>(data[0] | data[1] << 8);
    if (given != *key)
        return translateError(ClientDriver::WriteError);
    // Word k holds data[2 + 2k] high and data[3 + 2k] low; an odd length has no last low byte, which
    // then goes as 0 rather than a byte past the caller's data.
    std::vector<uint16_t> words;
    // Rounds the length up to whole words and takes off the key word. A length of 7 gives 8 / 2 -
    // 1 = 3 words, from bytes 2 and 3, 4 and 5, and 6 with a zero low byte.
    const int wordCount = (length + 1) / 2 - 1;
    for (int k = 0; k < wordCount; ++k) {
        const int highIndex = 2 + 2 * k;
        const int lowIndex = highIndex + 1;
        const uint8_t low = lowIndex < length ? data[lowIndex] : 0;
        words.push_back(static_cast<uint16_t>(data[highIndex] << 8 | low));
    }
    return exchange([&] { return writeBlock(node, _layout.manufacture, words); });
}
