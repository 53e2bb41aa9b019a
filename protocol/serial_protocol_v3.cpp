/*
 * Runs hand operations as blocking request and reply exchanges through the HAND_ command library
 * on a SerialPort. connectWith gets the port, builds a library context that points at it and then
 * opens the line; from then on each operation wraps one library call in a lambda and gives it to
 * exchange. That function lets one command through at a time, sets its reply time-out, records the
 * node's error code and returns the status as a byte. The context, the port and the busy and
 * pending flags are shared by all operations, so a disconnect that arrives during a command closes
 * the port at once but leaves the context for exchange to free.
 */
#include "serial_protocol_v3.h"

#include "serial_data_interface.h"
#include "timer_qt.h"

namespace {
// Address given to the library for this side of the link when the context is created; the node
// argument of the operations is the other end.
constexpr uint8_t kOwnAddress = 1;
// Starting value of both the base time-out and the extra step, so a command that asks for the base
// plus two extras waits 100 + 2 * 100 = 300 ms.
constexpr uint32_t kDefaultTimeoutMs = 100;
} // namespace

SerialProtocolV3::SerialProtocolV3()
{
    _protocolType = PROTOCOL_TYPE_SERIAL;
    _protocolVersion = 3;
    _protocolName = "SerialCtrl";
    _timeout = kDefaultTimeoutMs;
    // Added to the base once or several times by setters that get a longer wait. Changing it
    // leaves the reads alone, since they use multiples of _timeout only.
    _timeoutExtra = kDefaultTimeoutMs;
}

SerialProtocolV3::~SerialProtocolV3()
{
    // The body runs before the members are destroyed, so _port still holds the port while the
    // context with its raw pointer is freed.
    HAND_FreeContext(_context);
    _context = nullptr;
}

// Neither argument is used: the flag stays as the caller set it and the callback is never called.
bool SerialProtocolV3::startScan(bool&, std::function<void(VarnInfo*)>)
{
    return false;
}

// Empty because startScan starts nothing that would have to be stopped.
void SerialProtocolV3::stopScan()
{
}

// Fixes the port type to the serial line; the checks and the set-up order are in connectWith,
// which takes the type as an argument so that another kind of port can share them.
bool SerialProtocolV3::connect(const char* port, uint32_t baud)
{
    return connectWith("qtserial", port, baud);
}

// Order matters here: refuse while busy, drop the old link, get the port, create the context on
// it, configure it, and open last. A false result can therefore leave different states: the old
// link untouched when busy, no context when the port or context could not be had, or a configured
// context on an unopened port when only open failed.
bool SerialProtocolV3::connectWith(const char* portType, const char* port, uint32_t baud)
{
    // Replacing the context under a waiting command would leave it reading freed memory.
    if (_isBusy)
        return false;
    // An idle instance is certain at this point, so disconnect frees the context right away
    // instead of deferring it. It also runs after a connect whose open failed, because that one
    // leaves its context behind.
    if (_context != nullptr)
        disconnect();
    // Checked after the disconnect, so a null port name on a connected instance still ends the old
    // link before false is returned.
    if (port == nullptr)
        return false;
    // The shared pointer is kept as a member because the context stores only the raw address.
    // Replacing _port is allowed here since the old context is already gone.
    _port = SerialPort::get(portType, port);
    if (!_port)
        return false;
    // The port becomes the context's user pointer, which SendData and RecvData need to find the
    // line they work on. Both callbacks belong to this context, so its commands use this port
    // alone.
    _context = HAND_CreateContext(_port.get(), HAND_FRAMING_SYNC, kOwnAddress, SendData, RecvData);
    if (_context == nullptr)
        return false;
    // Takes no context, so it is a setting of the library as a whole and not of this link. It has
    // to be in place before the first command, which needs a clock to measure its reply time-out.
    HAND_SetTimerFunction(GetMilliSecondsImpl, DelayMilliSecondsImpl);
    // The library takes 16 bits, so _timeout must not exceed 65535 ms. This is the base value that
    // exchange puts back after each command.
    HAND_SetCommandTimeOut(_context, static_cast<uint16_t>(_timeout));
    // Registered before open, so the watch already stands when the line comes up. The callback
    // captures this and reports the loss through the object.
    _port->notifyOnLoss(watchNewLink(), [this] { reportLinkLost(); });
    return _port->open(port, baud);
}

// Closes the port at once in every connected case, but frees the context only if no command is
// using it. With a command waiting, the context lives on until exchange has its result.
void SerialProtocolV3::disconnect()
{
    // Comes before the port is closed and before the early return, so the watch ends even when
    // there is no context.
    endLinkWatch();
    // Never connected, or already disconnected: the port may belong to the firmware update now.
    if (_context == nullptr)
        return;
    // _port is closed but not reset: a context that outlives this call still points at the port
    // object.
    if (_port)
        _port->close();
    // True when this call arrives from within a running command, for example from an event handled
    // during its wait. The library is then still using the context further up the stack, so
    // freeing it here would pull it away from that command.
    if (_isBusy) {
        _isDisconnectPending = true;
        return;
    }
    releaseContext();
}

// Must run only when no library call is using the context. Clearing the pointer makes later
// operations return HAND_STATUS_NO_CONTEXT, and clearing the flag lets the next connection start
// without a leftover request to disconnect.
void SerialProtocolV3::releaseContext()
{
    HAND_FreeContext(_context);
    _context = nullptr;
    _isDisconnectPending = false;
}

// The map's index operator adds a missing node with the value 0, so a node that was never
// addressed reads as having no error. The lookup can therefore change the map and cannot be made
// const as it stands.
uint8_t SerialProtocolV3::getNodeError(uint8_t node)
{
    return _nodeErrors[node];
}

void SerialProtocolV3::setNodeError(uint8_t node, uint8_t subError)
{
    _nodeErrors[node] = subError;
}

// Library results pass through here on their way out of exchange; the refusals STATUS_BUSY and
// HAND_STATUS_NO_CONTEXT are returned directly and do not.
uint8_t SerialProtocolV3::translateError(uint8_t status)
{
    return status;
}

// Asks the library and not _timeout, so during a command with a longer wait it shows that
// command's value: 200 while setFingerPID runs with the defaults, 100 again afterwards.
uint16_t SerialProtocolV3::commandTimeout() const
{
    return HAND_GetCommandTimeOut(_context);
}

// Common path of all operations. The command is called once and finishes before this returns,
// which is why the lambdas may capture the caller's arguments by reference. timeoutMs applies to
// this command alone. Output arguments are filled by the library call, so after a refusal they are
// as the caller left them.
template <typename Command> uint8_t SerialProtocolV3::exchange(uint8_t node, uint16_t timeoutMs, Command&& command)
{
    // A refusal is a local failure too: the node's code of an earlier error reply no longer applies.
    if (_isBusy) {
        setNodeError(node, 0);
        return STATUS_BUSY;
    }
    // Reached before the first connect, after a disconnect, or when connectWith got no port or
    // context. Nothing is sent.
    if (_context == nullptr || _isDisconnectPending) {
        setNodeError(node, 0);
        return HAND_STATUS_NO_CONTEXT;
    }
    // Tied to _isBusy and alive until the function returns, so the flag covers the wait and also
    // the clean-up below. A nested operation, connect or disconnect sees it and stays away from
    // the context.
    const WaitingOperation waiting(_isBusy);
    // Starts at 0 so that a defined value exists even if the library never writes it.
    uint8_t subError = 0;
    HAND_SetCommandTimeOut(_context, timeoutMs);
    const int status = command(_context, &subError);
    // Must come before the pending release below, since it still needs the context. Without it a
    // long wait, such as the 400 ms of setManufactureData, would carry over into commandTimeout.
    HAND_SetCommandTimeOut(_context, static_cast<uint16_t>(_timeout));
    // The detail code counts only when the node itself answered with an error. On success or a
    // local failure such as a time-out, 0 is stored, which also wipes the code of an earlier
    // command.
    setNodeError(node, status == HAND_STATUS_ERROR_REPLY ? subError : 0);
    // Carries out a disconnect that came during the wait: the port is closed already and only the
    // context remains. The command's status and error code are still delivered to the caller.
    if (_isDisconnectPending)
        releaseContext();
    // Keeps the low byte of the int, so a negative library result turns into its two's complement
    // byte: -1 becomes 255.
    return translateError(static_cast<uint8_t>(status & 0xFF));
}

// Pattern for the operations below: the lambda adds the node and the caller's arguments to the
// library call, while exchange supplies the context and the place for the error code.
uint8_t SerialProtocolV3::getProtocolVersion(uint8_t node, uint8_t* major, uint8_t* minor)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetProtocolVersion(context, node, major, minor, subError);
    });
}

uint8_t SerialProtocolV3::getFirmwareVersion(uint8_t node, uint8_t* major, uint8_t* minor, uint16_t* revision)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFirmwareVersion(context, node, major, minor, revision, subError);
    });
}

uint8_t SerialProtocolV3::getHardwareVersion(uint8_t node, uint8_t* type, uint8_t* version, uint16_t* bootVersion)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetHardwareVersion(context, node, type, version, bootVersion, subError);
    });
}

uint8_t SerialProtocolV3::getCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint8_t* motorCount,
                                      uint16_t* thumbRootPos, uint8_t* thumbRootCount)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetCaliData(context, node, endPos, startPos, motorCount, thumbRootPos, thumbRootCount, subError);
    });
}

uint8_t SerialProtocolV3::getFingerPID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerPID(context, node, finger, p, i, d, g, subError);
    });
}

uint8_t SerialProtocolV3::getFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t* limit)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerCurrentLimit(context, node, finger, limit, subError);
    });
}

uint8_t SerialProtocolV3::getFingerStopParam(uint8_t node, uint8_t finger, uint16_t* stallSpeed, uint16_t* stallCurrent,
                                             uint16_t* stopAfterPeriod, uint16_t* retryAfterPeriod)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerStopParam(context, node, finger, stallSpeed, stallCurrent, stopAfterPeriod,
                                       retryAfterPeriod, subError);
    });
}

uint8_t SerialProtocolV3::getFingerCurrent(uint8_t node, uint8_t finger, uint16_t* current)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerCurrent(context, node, finger, current, subError);
    });
}

uint8_t SerialProtocolV3::getFingerForceTarget(uint8_t node, uint8_t finger, uint16_t* target)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerForceTarget(context, node, finger, target, subError);
    });
}

// Waits twice the base time-out, 200 ms by default, unlike the other reads. It scales with
// _timeout and not with _timeoutExtra.
uint8_t SerialProtocolV3::getFingerForce(uint8_t node, uint8_t finger, uint8_t* count, uint8_t* data)
{
    return exchange(node, static_cast<uint16_t>(2 * _timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerForce(context, node, finger, count, data, subError);
    });
}

uint8_t SerialProtocolV3::getFingerPosLimit(uint8_t node, uint8_t finger, uint16_t* low, uint16_t* high)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerPosLimit(context, node, finger, low, high, subError);
    });
}

uint8_t SerialProtocolV3::getFingerPosAbs(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerPosAbs(context, node, finger, target, current, subError);
    });
}

uint8_t SerialProtocolV3::getFingerPos(uint8_t node, uint8_t finger, uint16_t* target, uint16_t* current)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerPos(context, node, finger, target, current, subError);
    });
}

uint8_t SerialProtocolV3::getFingerAngle(uint8_t node, uint8_t finger, int16_t* target, int16_t* current)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerAngle(context, node, finger, target, current, subError);
    });
}

uint8_t SerialProtocolV3::getThumbRootPos(uint8_t node, uint16_t* position, uint8_t* presetIndex)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetThumbRootPos(context, node, position, presetIndex, subError);
    });
}

uint8_t SerialProtocolV3::getFingerPosAbsAll(uint8_t node, uint16_t* targets, uint16_t* currents, uint8_t* count)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerPosAbsAll(context, node, targets, currents, count, subError);
    });
}

uint8_t SerialProtocolV3::getFingerPosAll(uint8_t node, uint16_t* targets, uint16_t* currents, uint8_t* count)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerPosAll(context, node, targets, currents, count, subError);
    });
}

uint8_t SerialProtocolV3::getFingerAngleAll(uint8_t node, int16_t* targets, int16_t* currents, uint8_t* count)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerAngleAll(context, node, targets, currents, count, subError);
    });
}

uint8_t SerialProtocolV3::getSelfTestLevel(uint8_t node, uint8_t* level)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetSelfTestLevel(context, node, level, subError);
    });
}

uint8_t SerialProtocolV3::getBeepSwitch(uint8_t node, uint8_t* beepSwitch)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetBeepSwitch(context, node, beepSwitch, subError);
    });
}

uint8_t SerialProtocolV3::getButtonPressedCnt(uint8_t node, uint8_t* count)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetButtonPressedCnt(context, node, count, subError);
    });
}

uint8_t SerialProtocolV3::getUID(uint8_t node, uint32_t* uid)
{
    return exchange(node, static_cast<uint16_t>(_timeout),
                    [&](HandContext* context, uint8_t* subError) { return HAND_GetUID(context, node, uid, subError); });
}

uint8_t SerialProtocolV3::getBatteryVoltage(uint8_t node, uint16_t* voltage)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetBatteryVoltage(context, node, voltage, subError);
    });
}

// motorCount is an input here, passed by value, so the caller has to know it beforehand;
// getCaliData is the read that delivers a motor count.
uint8_t SerialProtocolV3::getUsageStat(uint8_t node, uint32_t* total, uint32_t* perMotor, uint8_t motorCount)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetUsageStat(context, node, total, perMotor, motorCount, subError);
    });
}

uint8_t SerialProtocolV3::getForcePID(uint8_t node, uint8_t finger, float* p, float* i, float* d, float* g)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetForcePID(context, node, finger, p, i, d, g, subError);
    });
}

uint8_t SerialProtocolV3::getFingerSpeedCtrlParams(uint8_t node, uint16_t* brakeDistance, uint16_t* accelerateDistance,
                                                   float* speedRatio)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetFingerSpeedCtrlParams(context, node, brakeDistance, accelerateDistance, speedRatio, subError);
    });
}

uint8_t SerialProtocolV3::getManufactureData(uint8_t node, uint8_t* data, uint8_t* length)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_GetManufactureData(context, node, data, length, subError);
    });
}

uint8_t SerialProtocolV3::reset(uint8_t node, uint8_t mode)
{
    return exchange(node, static_cast<uint16_t>(_timeout),
                    [&](HandContext* context, uint8_t* subError) { return HAND_Reset(context, node, mode, subError); });
}

uint8_t SerialProtocolV3::powerOff(uint8_t node)
{
    return exchange(node, static_cast<uint16_t>(_timeout),
                    [&](HandContext* context, uint8_t* subError) { return HAND_PowerOff(context, node, subError); });
}

// The result and error code are stored under the old id in node, also when the change succeeds, so
// getNodeError has to be asked with that id and not with newId.
uint8_t SerialProtocolV3::setID(uint8_t node, uint8_t newId)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetID(context, node, newId, subError);
    });
}

uint8_t SerialProtocolV3::calibrate(uint8_t node, uint16_t key)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_Calibrate(context, node, key, subError);
    });
}

// The library takes the counts as bytes in a different argument order, with motorCount before
// thumbRootPos. Only the low byte of each count survives, so they must stay within 255: 262 would
// be sent as 6.
uint8_t SerialProtocolV3::setCaliData(uint8_t node, uint16_t* endPos, uint16_t* startPos, uint16_t* thumbRootPos,
                                      uint16_t motorCount, uint16_t thumbRootCount)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetCaliData(context, node, endPos, startPos, static_cast<uint8_t>(motorCount & 0xFF), thumbRootPos,
                                static_cast<uint8_t>(thumbRootCount & 0xFF), subError);
    });
}

// Writing the gains gets one extra step, 200 ms by default, while reading them back with
// getFingerPID waits only the base time.
uint8_t SerialProtocolV3::setFingerPID(uint8_t node, uint8_t finger, float p, float i, float d, float g)
{
    return exchange(node, static_cast<uint16_t>(_timeout + _timeoutExtra),
                    [&](HandContext* context, uint8_t* subError) {
                        return HAND_SetFingerPID(context, node, finger, p, i, d, g, subError);
                    });
}

uint8_t SerialProtocolV3::setFingerCurrentLimit(uint8_t node, uint8_t finger, uint16_t limit)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerCurrentLimit(context, node, finger, limit, subError);
    });
}

uint8_t SerialProtocolV3::setFingerForceTarget(uint8_t node, uint8_t finger, uint16_t target)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerForceTarget(context, node, finger, target, subError);
    });
}

uint8_t SerialProtocolV3::setFingerPosLimit(uint8_t node, uint8_t finger, uint16_t low, uint16_t high)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerPosLimit(context, node, finger, low, high, subError);
    });
}

uint8_t SerialProtocolV3::fingerStart(uint8_t node, uint8_t finger)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_FingerStart(context, node, finger, subError);
    });
}

// Has no priority over other operations: while another command waits, this returns STATUS_BUSY and
// no stop is sent, so the caller must check the status and call again.
uint8_t SerialProtocolV3::fingerStop(uint8_t node, uint8_t finger)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_FingerStop(context, node, finger, subError);
    });
}

uint8_t SerialProtocolV3::setFingerPosAbs(uint8_t node, uint8_t finger, uint16_t position, uint8_t speed)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerPosAbs(context, node, finger, position, speed, subError);
    });
}

uint8_t SerialProtocolV3::setFingerPos(uint8_t node, uint8_t finger, uint16_t position, uint8_t speed)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerPos(context, node, finger, position, speed, subError);
    });
}

uint8_t SerialProtocolV3::setFingerAngle(uint8_t node, uint8_t finger, int16_t angle, uint8_t speed)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerAngle(context, node, finger, angle, speed, subError);
    });
}

// The one count goes to the library for both arrays, so positions and speeds need an entry for the
// same fingers. The other two setters for all fingers follow the same rule.
uint8_t SerialProtocolV3::setFingerPosAbsAll(uint8_t node, uint16_t* positions, uint8_t* speeds, uint8_t count)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerPosAbsAll(context, node, positions, speeds, count, subError);
    });
}

uint8_t SerialProtocolV3::setFingerPosAll(uint8_t node, uint16_t* positions, uint8_t* speeds, uint8_t count)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerPosAll(context, node, positions, speeds, count, subError);
    });
}

uint8_t SerialProtocolV3::setFingerAngleAll(uint8_t node, int16_t* angles, uint8_t* speeds, uint8_t count)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetFingerAngleAll(context, node, angles, speeds, count, subError);
    });
}

uint8_t SerialProtocolV3::setSelfTestLevel(uint8_t node, uint8_t level)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetSelfTestLevel(context, node, level, subError);
    });
}

uint8_t SerialProtocolV3::setBeepSwitch(uint8_t node, uint8_t beepSwitch)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetBeepSwitch(context, node, beepSwitch, subError);
    });
}

uint8_t SerialProtocolV3::beep(uint8_t node, uint16_t duration)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_Beep(context, node, duration, subError);
    });
}

uint8_t SerialProtocolV3::setButtonPressedCnt(uint8_t node, uint8_t count)
{
    return exchange(node, static_cast<uint16_t>(_timeout), [&](HandContext* context, uint8_t* subError) {
        return HAND_SetButtonPressedCnt(context, node, count, subError);
    });
}

uint8_t SerialProtocolV3::startInit(uint8_t node)
{
    return exchange(node, static_cast<uint16_t>(_timeout),
                    [&](HandContext* context, uint8_t* subError) { return HAND_StartInit(context, node, subError); });
}

// Same longer wait as setFingerPID, base plus one extra step; its read counterpart getForcePID
// uses the base alone.
uint8_t SerialProtocolV3::setFingerForcePID(uint8_t node, uint8_t finger, float p, float i, float d, float g)
{
    return exchange(node, static_cast<uint16_t>(_timeout + _timeoutExtra),
                    [&](HandContext* context, uint8_t* subError) {
                        return HAND_SetFingerForcePID(context, node, finger, p, i, d, g, subError);
                    });
}

// Base plus three extra steps, 100 + 3 * 100 = 400 ms by default. The sum is cut to 16 bits, so
// raised time-outs must keep it within 65535.
uint8_t SerialProtocolV3::setFingerSpeedCtrlParams(uint8_t node, uint16_t brakeDistance, uint16_t accelerateDistance,
                                                   float speedRatio)
{
    return exchange(node, static_cast<uint16_t>(_timeout + 3 * _timeoutExtra),
                    [&](HandContext* context, uint8_t* subError) {
                        return HAND_SetFingerSpeedCtrlParams(context, node, brakeDistance, accelerateDistance,
                                                             speedRatio, subError);
                    });
}

// Base plus two extra steps, 300 ms by default, for the four values written in one command.
uint8_t SerialProtocolV3::setFingerStopParam(uint8_t node, uint8_t finger, uint16_t stallSpeed, uint16_t stallCurrent,
                                             uint16_t stopAfterPeriod, uint16_t retryAfterPeriod)
{
    return exchange(node, static_cast<uint16_t>(_timeout + 2 * _timeoutExtra),
                    [&](HandContext* context, uint8_t* subError) {
                        return HAND_SetFingerStopParam(context, node, finger, stallSpeed, stallCurrent, stopAfterPeriod,
                                                       retryAfterPeriod, subError);
                    });
}

uint8_t SerialProtocolV3::resetForce(uint8_t node)
{
    return exchange(node, static_cast<uint16_t>(_timeout),
                    [&](HandContext* context, uint8_t* subError) { return HAND_ResetForce(context, node, subError); });
}

// Shares the longest wait in use here, 400 ms by default, with setFingerSpeedCtrlParams. A caller
// can be blocked that long when no reply comes, and other operations are refused in the meantime.
uint8_t SerialProtocolV3::setManufactureData(uint8_t node, uint8_t* data, uint8_t length)
{
    return exchange(node, static_cast<uint16_t>(_timeout + 3 * _timeoutExtra),
                    [&](HandContext* context, uint8_t* subError) {
                        return HAND_SetManufactureData(context, node, data, length, subError);
                    });
}
