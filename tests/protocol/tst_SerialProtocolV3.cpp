/*
 * Drives a SerialProtocolV3 through real calls while a VirtualHand in the same process answers at
 * the other end of a pseudo-terminal. Each test gets a fresh, connected pair from init, which
 * cleanup takes down again, protocol first. A call sends a request and runs the event loop while
 * it waits, so the hand's requestReceived signal reaches a test in the middle of that call, and
 * several tests use this to look at, or interfere with, a command under way. Results are judged
 * from three sides: the returned status byte, the output arguments, and what the hand's model and
 * request list hold afterwards. The table-driven tests carry their calls as function objects in
 * the rows.
 */
#include <QScopeGuard>
#include <QtTest>

#include <cstring>
#include <functional>

#include "serial_port.h"
#include "serial_protocol_v3.h"
#include "hand_commands.h"
#include "virtual_hand.h"

namespace {

using namespace HandCommand;

// The node the fixture's hand answers to. It differs from 1, the address the host sends from, so a
// swap of source and destination in a frame is noticed. Tests that need a node nobody answers for
// use kNode + 1 or 0x30.
constexpr uint8_t kNode = 0x0A;

// One device operation against the hand: calls it, checks its outputs against the hand's model.
using Operation = std::function<void(VarnProtocol&, VirtualHand&)>;

// Copies a raw buffer into a byte array, so that a mismatch is reported as bytes. The length is
// passed explicitly, so zero bytes inside the data do not end it.
QByteArray bytesOf(const void* data, int length)
{
    return QByteArray(static_cast<const char*>(data), length);
}

} // namespace

// Lets an Operation travel through a test table, since addColumn and QFETCH store their values by
// meta type. The macro specialises a Qt template, so it has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Operation)

// The serial command protocol on a serial line, against the virtual hand on a pseudo-terminal.
class tst_SerialProtocolV3 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void operation_reachesHandAndReturnsState_data();
    void operation_reachesHandAndReturnsState();

    void errorReply_givesFFAndNodeErrorUntilNextCommand();
    void nodeNeverAddressed_hasNoError();
    void noReply_givesTimeout();
    void lateReplyToPreviousCommand_isDropped();
    void garbageBeforeReply_replyStillAccepted_data();
    void garbageBeforeReply_replyStillAccepted();
    void badReply_neverSucceeds_data();
    void badReply_neverSucceeds();
    void slowCommand_getsLongerTimeoutThenBaseAgain_data();
    void slowCommand_getsLongerTimeoutThenBaseAgain();
    void nestedOperation_isRefusedWithoutTraffic();
    void disconnectDuringWait_isSafe();
    void notConnected_givesStatus2WithoutTraffic();
    void connect_missingPortFails();
    void connect_whileConnectedMovesToNewLink();
    void disconnect_beforeConnectDoesNothing();
    void handUnplugged_failsThenReconnects();
    void handUnplugged_reportedWithTheInstanceUnlessDisconnected();

private:
    // Both are owned by the fixture and replaced for each test and each data row. The hand is
    // declared first, so even without cleanup it would outlive the protocol connected to it.
    std::unique_ptr<VirtualHand> _hand;
    std::unique_ptr<SerialProtocolV3> _protocol;
};

// Runs before each test function and each row of a table, so faults, node errors and model changes
// do not carry over. The pseudo-terminal has to be open before connect, because its path exists
// only from then on.
void tst_SerialProtocolV3::init()
{
    _hand = std::make_unique<VirtualHand>();
    QVERIFY(_hand->openPty());
    _hand->model().nodeId = kNode;
    // Rows such as getFingerPos set a target of 50000 and a present position of 12345 and expect
    // both back as they are. A model that moved its motors towards the target would change the
    // present position before the reply.
    _hand->model().isMotionFrozen = true;
    _protocol = std::make_unique<SerialProtocolV3>();
    QVERIFY(_protocol->connect(_hand->slavePath().toUtf8().constData(), 115200));
}

// The protocol lets go of the line while the hand still holds its end. The other way round the
// closing hand would look like a lost line to a connected instance.
void tst_SerialProtocolV3::cleanup()
{
    // The pointer is null when init gave up at openPty, before the protocol was made.
    if (_protocol)
        _protocol->disconnect();
    _protocol.reset();
    _hand.reset();
}

// Each row gives the command code and payload that the first request must have, and the call that
// produces it. An empty payload means the command carries no arguments. Most rows prepare the
// model inside the call itself, because the hand of that row does not exist yet when the table is
// built.
void tst_SerialProtocolV3::operation_reachesHandAndReturnsState_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<Operation>("operation");

    // A value streamed into a row must have exactly its column's type. That is why the command
    // constants are cast to int and the lambdas are wrapped in Operation.
    QTest::newRow("getProtocolVersion") << int(kGetProtocolVersion) << QByteArray()
                                        << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint8_t major = 0, minor = 0;
        QCOMPARE(p.getProtocolVersion(kNode, &major, &minor), uint8_t(0));
        QCOMPARE(major, h.model().protocolMajor);
        QCOMPARE(minor, h.model().protocolMinor);
    });
    QTest::newRow("getFirmwareVersion") << int(kGetFirmwareVersion) << QByteArray()
                                        << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint8_t major = 0, minor = 0;
        uint16_t revision = 0;
        QCOMPARE(p.getFirmwareVersion(kNode, &major, &minor, &revision), uint8_t(0));
        QCOMPARE(major, h.model().firmwareMajor);
        QCOMPARE(minor, h.model().firmwareMinor);
        QCOMPARE(revision, h.model().firmwareRevision);
    });
    QTest::newRow("getHardwareVersion") << int(kGetHardwareVersion) << QByteArray()
                                        << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint8_t type = 0, version = 0;
        uint16_t boot = 0;
        QCOMPARE(p.getHardwareVersion(kNode, &type, &version, &boot), uint8_t(0));
        QCOMPARE(type, h.model().hardwareType);
        QCOMPARE(version, h.model().hardwareVersion);
        QCOMPARE(boot, h.model().bootVersion);
    });
    QTest::newRow("getCaliData") << int(kGetCaliData) << QByteArray() << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t end[6] = {}, start[6] = {}, thumb[3] = {};
        // These two are in-out arguments: they go in as the room in the arrays and come back as
        // the number of entries the hand sent.
        uint8_t motors = 6, thumbs = 3;
        for (int m = 0; m < 6; ++m) {
            // A different value for each motor, 4000 to 4005 and 100 to 105, shows up swapped
            // entries as well as ends and starts taken for one another.
            h.model().motors[m].caliEnd = uint16_t(4000 + m);
            h.model().motors[m].caliStart = uint16_t(100 + m);
        }
        QCOMPARE(p.getCaliData(kNode, end, start, &motors, thumb, &thumbs), uint8_t(0));
        QCOMPARE(motors, uint8_t(6));
        QCOMPARE(thumbs, uint8_t(3));
        for (int m = 0; m < 6; ++m) {
            QCOMPARE(end[m], uint16_t(4000 + m));
            QCOMPARE(start[m], uint16_t(100 + m));
        }
        QCOMPARE(thumb[2], h.model().thumbRootPoints[2]);
    });
    // The payload byte 02 is the motor index, as in the other rows for a single motor. Four
    // different gains, one of them negative, reveal a wrong order or a lost sign.
    QTest::newRow("getFingerPID") << int(kGetFingerPID) << QByteArray::fromHex("02")
                                  << Operation([](VarnProtocol& p, VirtualHand& h) {
        float gains[4] = {};
        h.model().motors[2].pid = {{1.5f, -0.25f, 8.0f, 0.5f}};
        QCOMPARE(p.getFingerPID(kNode, 2, &gains[0], &gains[1], &gains[2], &gains[3]), uint8_t(0));
        QCOMPARE(gains[0], 1.5f);
        QCOMPARE(gains[1], -0.25f);
        QCOMPARE(gains[2], 8.0f);
        QCOMPARE(gains[3], 0.5f);
    });
    QTest::newRow("getFingerCurrentLimit") << int(kGetFingerCurrentLimit) << QByteArray::fromHex("03")
                                           << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t limit = 0;
        h.model().motors[3].currentLimit = 1234;
        QCOMPARE(p.getFingerCurrentLimit(kNode, 3, &limit), uint8_t(0));
        QCOMPARE(limit, uint16_t(1234));
    });
    QTest::newRow("getFingerStopParam") << int(kGetFingerStopParam) << QByteArray::fromHex("01")
                                        << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t v[4] = {};
        auto& motor = h.model().motors[1];
        motor.stallSpeed = 11;
        motor.stallCurrent = 2222;
        motor.stopAfterPeriod = 333;
        // 44444 does not fit a signed 16-bit number, so a reply decoded as signed would not
        // compare equal here.
        motor.retryAfterPeriod = 44444;
        QCOMPARE(p.getFingerStopParam(kNode, 1, &v[0], &v[1], &v[2], &v[3]), uint8_t(0));
        QCOMPARE(v[0], uint16_t(11));
        QCOMPARE(v[1], uint16_t(2222));
        QCOMPARE(v[2], uint16_t(333));
        QCOMPARE(v[3], uint16_t(44444));
    });
    QTest::newRow("getFingerCurrent") << int(kGetFingerCurrent) << QByteArray::fromHex("04")
                                      << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t current = 0;
        h.model().motors[4].current = 777;
        QCOMPARE(p.getFingerCurrent(kNode, 4, &current), uint8_t(0));
        QCOMPARE(current, uint16_t(777));
    });
    QTest::newRow("getFingerForceTarget") << int(kGetFingerForceTarget) << QByteArray::fromHex("00")
                                          << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t target = 0;
        h.model().motors[0].forceTarget = 0x0321;
        QCOMPARE(p.getFingerForceTarget(kNode, 0, &target), uint8_t(0));
        QCOMPARE(target, uint16_t(0x0321));
    });
    QTest::newRow("getFingerForce") << int(kGetFingerForce) << QByteArray::fromHex("05")
                                    << Operation([](VarnProtocol& p, VirtualHand& h) {
        // The count goes in as 0 and comes back as the number of bytes written, so it is purely an
        // output here, unlike the counts of the calls that read all motors. The buffer must be
        // large enough by itself, as the call is not told its size.
        uint8_t count = 0, data[60] = {};
        QCOMPARE(p.getFingerForce(kNode, 5, &count, data), uint8_t(0));
        const auto& palm = h.model().tactile[5];
        QCOMPARE(int(count), int(palm.size()));
        QCOMPARE(bytesOf(data, count), bytesOf(palm.data(), int(palm.size())));
    });
    QTest::newRow("getFingerPosLimit") << int(kGetFingerPosLimit) << QByteArray::fromHex("01")
                                       << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t low = 0, high = 0;
        h.model().motors[1].posLimitLow = 300;
        h.model().motors[1].posLimitHigh = 60000;
        QCOMPARE(p.getFingerPosLimit(kNode, 1, &low, &high), uint8_t(0));
        QCOMPARE(low, uint16_t(300));
        QCOMPARE(high, uint16_t(60000));
    });
    // The model keeps positions as a share of 0 to 65535, while this command reports them within
    // the motor's calibrated range. With a range of 100 to 200, a target of 65535 reads as 200 and
    // a present position of 0 reads as 100.
    QTest::newRow("getFingerPosAbs") << int(kGetFingerPosAbs) << QByteArray::fromHex("02")
                                     << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t target = 0, current = 0;
        auto& motor = h.model().motors[2];
        motor.caliStart = 100;
        motor.caliEnd = 200;
        motor.posTarget = 65535;
        motor.posPresent = 0;
        QCOMPARE(p.getFingerPosAbs(kNode, 2, &target, &current), uint8_t(0));
        QCOMPARE(target, uint16_t(200));
        QCOMPARE(current, uint16_t(100));
        // A caller that wants only one of the two values may pass null for the other. This second
        // request is not compared with the row's payload, since the test looks at the first one
        // only.
        QCOMPARE(p.getFingerPosAbs(kNode, 2, nullptr, &current), uint8_t(0));
    });
    QTest::newRow("getFingerPos") << int(kGetFingerPos) << QByteArray::fromHex("03")
                                  << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t target = 0, current = 0;
        h.model().motors[3].posTarget = 50000;
        h.model().motors[3].posPresent = 12345;
        QCOMPARE(p.getFingerPos(kNode, 3, &target, &current), uint8_t(0));
        QCOMPARE(target, uint16_t(50000));
        QCOMPARE(current, uint16_t(12345));
    });
    QTest::newRow("getFingerAngle") << int(kGetFingerAngle) << QByteArray::fromHex("01")
                                    << Operation([](VarnProtocol& p, VirtualHand& h) {
        int16_t target = 0, current = 0;
        // A negative angle next to a positive one checks that both are read as signed 16-bit
        // values.
        h.model().motors[1].angleTarget = -1269;
        h.model().motors[1].anglePresent = 3676;
        QCOMPARE(p.getFingerAngle(kNode, 1, &target, &current), uint8_t(0));
        QCOMPARE(target, int16_t(-1269));
        QCOMPARE(current, int16_t(3676));
    });
    QTest::newRow("getThumbRootPos") << int(kGetThumbRootPos) << QByteArray()
                                     << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t position = 0;
        uint8_t preset = 0;
        // The request names no motor; the hand answers with the position of motor 5. The preset is
        // not set by this row but is what the hand reports along with that position.
        h.model().motors[5].posPresent = 5200;
        QCOMPARE(p.getThumbRootPos(kNode, &position, &preset), uint8_t(0));
        QCOMPARE(position, uint16_t(5200));
        QCOMPARE(preset, uint8_t(1));
    });
    QTest::newRow("getFingerPosAbsAll") << int(kGetFingerPosAbsAll) << QByteArray()
                                        << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t targets[6] = {}, currents[6] = {};
        uint8_t count = 6;
        for (int m = 0; m < 6; ++m) {
            // A calibrated range of 0 to 65535 makes absolute and stored positions equal. Motor 5
            // then gives exactly 5000 and 5007, with no rounding to allow for.
            h.model().motors[m].caliStart = 0;
            h.model().motors[m].caliEnd = 65535;
            h.model().motors[m].posTarget = uint16_t(1000 * m);
            h.model().motors[m].posPresent = uint16_t(1000 * m + 7);
        }
        QCOMPARE(p.getFingerPosAbsAll(kNode, targets, currents, &count), uint8_t(0));
        QCOMPARE(count, uint8_t(6));
        QCOMPARE(targets[5], uint16_t(5000));
        QCOMPARE(currents[5], uint16_t(5007));
    });
    QTest::newRow("getFingerPosAll") << int(kGetFingerPosAll) << QByteArray()
                                     << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t targets[6] = {}, currents[6] = {};
        uint8_t count = 6;
        for (int m = 0; m < 6; ++m) {
            h.model().motors[m].posTarget = uint16_t(100 + m);
            h.model().motors[m].posPresent = uint16_t(200 + m);
        }
        QCOMPARE(p.getFingerPosAll(kNode, targets, currents, &count), uint8_t(0));
        QCOMPARE(count, uint8_t(6));
        for (int m = 0; m < 6; ++m) {
            QCOMPARE(targets[m], uint16_t(100 + m));
            QCOMPARE(currents[m], uint16_t(200 + m));
        }
    });
    QTest::newRow("getFingerAngleAll") << int(kGetFingerAngleAll) << QByteArray()
                                       << Operation([](VarnProtocol& p, VirtualHand& h) {
        int16_t targets[6] = {}, currents[6] = {};
        uint8_t count = 6;
        // With only five motors in the model the count must come back as 5 although there was room
        // for 6. The values are checked at index 4, the last motor left.
        h.model().motorCount = 5;
        h.model().motors[4].angleTarget = -200;
        h.model().motors[4].anglePresent = 9200;
        QCOMPARE(p.getFingerAngleAll(kNode, targets, currents, &count), uint8_t(0));
        QCOMPARE(count, uint8_t(5));
        QCOMPARE(targets[4], int16_t(-200));
        QCOMPARE(currents[4], int16_t(9200));
    });
    QTest::newRow("getSelfTestLevel") << int(kGetSelfTestLevel) << QByteArray()
                                      << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint8_t level = 0;
        h.model().selfTestLevel = 2;
        QCOMPARE(p.getSelfTestLevel(kNode, &level), uint8_t(0));
        QCOMPARE(level, uint8_t(2));
    });
    QTest::newRow("getBeepSwitch") << int(kGetBeepSwitch) << QByteArray()
                                   << Operation([](VarnProtocol& p, VirtualHand& h) {
        // Starts at a value the hand will not report, so that the expected 0 proves the output was
        // written.
        uint8_t beepSwitch = 9;
        h.model().beepSwitch = 0;
        QCOMPARE(p.getBeepSwitch(kNode, &beepSwitch), uint8_t(0));
        QCOMPARE(beepSwitch, uint8_t(0));
    });
    QTest::newRow("getButtonPressedCnt") << int(kGetButtonPressedCnt) << QByteArray()
                                         << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint8_t count = 0;
        h.model().buttonPressedCount = 7;
        QCOMPARE(p.getButtonPressedCnt(kNode, &count), uint8_t(0));
        QCOMPARE(count, uint8_t(7));
    });
    QTest::newRow("getUID") << int(kGetUID) << QByteArray() << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint32_t uid[3] = {};
        QCOMPARE(p.getUID(kNode, uid), uint8_t(0));
        QCOMPARE(uid[0], h.model().uid[0]);
        QCOMPARE(uid[1], h.model().uid[1]);
        QCOMPARE(uid[2], h.model().uid[2]);
    });
    QTest::newRow("getBatteryVoltage") << int(kGetBatteryVoltage) << QByteArray()
                                       << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t voltage = 0;
        h.model().batteryVoltage = 11800;
        QCOMPARE(p.getBatteryVoltage(kNode, &voltage), uint8_t(0));
        QCOMPARE(voltage, uint16_t(11800));
    });
    // The payload byte 06 is the number of motors asked for, not a motor index. The totals have
    // four different bytes each, so a wrong byte order cannot pass unnoticed.
    QTest::newRow("getUsageStat") << int(kGetUsageStat) << QByteArray::fromHex("06")
                                  << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint32_t total = 0, perMotor[6] = {};
        h.model().usageTotal = 0x01020304;
        h.model().motors[5].usage = 0xA0B0C0D0;
        QCOMPARE(p.getUsageStat(kNode, &total, perMotor, 6), uint8_t(0));
        QCOMPARE(total, uint32_t(0x01020304));
        QCOMPARE(perMotor[5], uint32_t(0xA0B0C0D0));
    });
    QTest::newRow("getForcePID") << int(kGetForcePID) << QByteArray::fromHex("03")
                                 << Operation([](VarnProtocol& p, VirtualHand& h) {
        float gains[4] = {};
        h.model().motors[3].forcePid = {{0.5f, 1.0f, 2.0f, 4.0f}};
        QCOMPARE(p.getForcePID(kNode, 3, &gains[0], &gains[1], &gains[2], &gains[3]), uint8_t(0));
        QCOMPARE(gains[0], 0.5f);
        QCOMPARE(gains[3], 4.0f);
    });
    QTest::newRow("getFingerSpeedCtrlParams") << int(kGetFingerSpeedCtrlParams) << QByteArray()
                                              << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t brake = 0, accelerate = 0;
        float ratio = 0;
        h.model().speedRatio = 0.625f;
        QCOMPARE(p.getFingerSpeedCtrlParams(kNode, &brake, &accelerate, &ratio), uint8_t(0));
        QCOMPARE(brake, h.model().brakeDistance);
        QCOMPARE(accelerate, h.model().accelerateDistance);
        QCOMPARE(ratio, 0.625f);
    });
    QTest::newRow("getManufactureData") << int(kGetManufactureData) << QByteArray()
                                        << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint8_t data[64] = {};
        // Goes in as the room in the buffer, 64, and comes back as the 26 bytes of the stored
        // record. The key word that goes ahead of the record when it is written is not part of
        // what is read.
        uint8_t length = sizeof data;
        QCOMPARE(p.getManufactureData(kNode, data, &length), uint8_t(0));
        QCOMPARE(int(length), 26);
        QCOMPARE(bytesOf(data, length), bytesOf(h.model().manufactureData.data(), 26));
    });
    QTest::newRow("reset") << int(kReset) << QByteArray::fromHex("00")
                           << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.reset(kNode, 0), uint8_t(0));
        QCOMPARE(h.model().resetCount, 1);
    });
    QTest::newRow("powerOff") << int(kPowerOff) << QByteArray() << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.powerOff(kNode), uint8_t(0));
        QCOMPARE(h.model().powerOffCount, 1);
    });
    // The request still has to go to the old node, which the test checks after the call. Only the
    // model has the new id by then.
    QTest::newRow("setID") << int(kSetID) << QByteArray::fromHex("0b")
                           << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setID(kNode, 0x0B), uint8_t(0));
        QCOMPARE(h.model().nodeId, uint8_t(0x0B));
    });
    // Numbers of more than one byte go out low byte first, so the key 0x1234 is sent as 34 12.
    QTest::newRow("calibrate") << int(kCalibrate) << QByteArray::fromHex("3412")
                               << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.calibrate(kNode, 0x1234), uint8_t(0));
        QCOMPARE(h.model().lastCalibrateKey, uint16_t(0x1234));
    });
    // The counts are passed as 0x0106 and 0x0103 and go out as the single bytes 06 and 03. The
    // payload is the motor count, six ends, six starts, the thumb count and three points; the end
    // 1000 is 0x03E8 and so appears as e8 03.
    QTest::newRow("setCaliData (counts cut to 8 bits)")
        << 0x44
        << QByteArray::fromHex("06" "e803e903ea03eb03ec03ed03" "0a000b000c000d000e000f00" "03" "1027204e3075")
        << Operation([](VarnProtocol& p, VirtualHand& h) {
               uint16_t end[6] = {1000, 1001, 1002, 1003, 1004, 1005};
               uint16_t start[6] = {10, 11, 12, 13, 14, 15};
               uint16_t thumb[3] = {10000, 20000, 30000};
               QCOMPARE(p.setCaliData(kNode, end, start, thumb, 0x0106, 0x0103), uint8_t(0));
               QCOMPARE(h.model().motors[5].caliEnd, uint16_t(1005));
               QCOMPARE(h.model().motors[0].caliStart, uint16_t(10));
               QCOMPARE(h.model().thumbRootPoints[2], uint16_t(30000));
           });
    // The motor index is followed by four 32-bit floats, low byte first: 1.5 is 0x3FC00000 and is
    // sent as 00 00 c0 3f. The gains used here have exact binary forms, so the expected bytes
    // involve no rounding.
    QTest::newRow("setFingerPID") << int(kSetFingerPID)
                                  << QByteArray::fromHex("02" "0000c03f" "0000803e" "0000003e" "00000040")
                                  << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerPID(kNode, 2, 1.5f, 0.25f, 0.125f, 2.0f), uint8_t(0));
        QCOMPARE(h.model().motors[2].pid[2], 0.125f);
    });
    QTest::newRow("setFingerCurrentLimit") << int(kSetFingerCurrentLimit) << QByteArray::fromHex("01dc05")
                                           << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerCurrentLimit(kNode, 1, 1500), uint8_t(0));
        QCOMPARE(h.model().motors[1].currentLimit, uint16_t(1500));
    });
    QTest::newRow("setFingerForceTarget") << int(kSetFingerForceTarget) << QByteArray::fromHex("032103")
                                          << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerForceTarget(kNode, 3, 0x0321), uint8_t(0));
        QCOMPARE(h.model().motors[3].forceTarget, uint16_t(0x0321));
    });
    QTest::newRow("setFingerPosLimit") << int(kSetFingerPosLimit) << QByteArray::fromHex("040201e0f0")
                                       << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerPosLimit(kNode, 4, 0x0102, 0xF0E0), uint8_t(0));
        QCOMPARE(h.model().motors[4].posLimitHigh, uint16_t(0xF0E0));
    });
    QTest::newRow("fingerStart") << int(kFingerStart) << QByteArray::fromHex("01")
                                 << Operation([](VarnProtocol& p, VirtualHand& h) {
        // Stopped first, so that the check below sees the command's effect and not a state the
        // motor was already in.
        h.model().motors[1].isRunning = false;
        QCOMPARE(p.fingerStart(kNode, 1), uint8_t(0));
        QVERIFY(h.model().motors[1].isRunning);
    });
    QTest::newRow("fingerStop") << int(kFingerStop) << QByteArray::fromHex("02")
                                << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.fingerStop(kNode, 2), uint8_t(0));
        QVERIFY(!h.model().motors[2].isRunning);
    });
    // The opposite conversion to getFingerPosAbs. Position 150 lies halfway through the range 100
    // to 200, and half of 65535 is 32767.5, which the model stores as 32767. The payload holds
    // motor 1, then 150 as 96 00, then the speed 200 as c8.
    QTest::newRow("setFingerPosAbs") << int(kSetFingerPosAbs) << QByteArray::fromHex("019600c8")
                                     << Operation([](VarnProtocol& p, VirtualHand& h) {
        h.model().motors[1].caliStart = 100;
        h.model().motors[1].caliEnd = 200;
        QCOMPARE(p.setFingerPosAbs(kNode, 1, 150, 200), uint8_t(0));
        QCOMPARE(h.model().motors[1].posTarget, uint16_t(32767));
        QCOMPARE(h.model().motors[1].speed, uint8_t(200));
    });
    QTest::newRow("setFingerPos") << int(kSetFingerPos) << QByteArray::fromHex("02cdab7f")
                                  << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerPos(kNode, 2, 0xABCD, 0x7F), uint8_t(0));
        QCOMPARE(h.model().motors[2].posTarget, uint16_t(0xABCD));
    });
    // The angle -1269 is 0xFB0B in two's complement and is sent as 0b fb, between the motor index
    // 00 and the speed 0a.
    QTest::newRow("setFingerAngle") << int(kSetFingerAngle) << QByteArray::fromHex("000bfb0a")
                                    << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerAngle(kNode, 0, -1269, 10), uint8_t(0));
        QCOMPARE(h.model().motors[0].angleTarget, int16_t(-1269));
    });
    // Commands for all motors send neither a count nor motor indexes. The payload is three bytes
    // per motor, position and then speed, so six motors make 18 bytes and the order alone tells
    // which motor is meant.
    QTest::newRow("setFingerPosAbsAll") << int(kSetFingerPosAbsAll)
                                        << QByteArray::fromHex("6400016400026400036400046400056400ff")
                                        << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t positions[6] = {100, 100, 100, 100, 100, 100};
        uint8_t speeds[6] = {1, 2, 3, 4, 5, 255};
        for (int m = 0; m < 6; ++m) {
            h.model().motors[m].caliStart = 0;
            h.model().motors[m].caliEnd = 65535;
        }
        QCOMPARE(p.setFingerPosAbsAll(kNode, positions, speeds, 6), uint8_t(0));
        QCOMPARE(h.model().motors[5].posTarget, uint16_t(100));
        QCOMPARE(h.model().motors[5].speed, uint8_t(255));
    });
    QTest::newRow("setFingerPosAll") << int(kSetFingerPosAll)
                                     << QByteArray::fromHex("0100100200200300300400400500500600ff")
                                     << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint16_t positions[6] = {1, 2, 3, 4, 5, 6};
        uint8_t speeds[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0xFF};
        QCOMPARE(p.setFingerPosAll(kNode, positions, speeds, 6), uint8_t(0));
        QCOMPARE(h.model().motors[3].posTarget, uint16_t(4));
    });
    // The number of motors passed in decides the payload length: a count of 1 sends only the three
    // bytes for motor 0. Angle -1 goes out as ff ff.
    QTest::newRow("setFingerAngleAll") << int(kSetFingerAngleAll) << QByteArray::fromHex("ffff0a")
                                       << Operation([](VarnProtocol& p, VirtualHand& h) {
        int16_t angles[1] = {-1};
        uint8_t speeds[1] = {10};
        QCOMPARE(p.setFingerAngleAll(kNode, angles, speeds, 1), uint8_t(0));
        QCOMPARE(h.model().motors[0].angleTarget, int16_t(-1));
    });
    QTest::newRow("setSelfTestLevel") << int(kSetSelfTestLevel) << QByteArray::fromHex("02")
                                      << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setSelfTestLevel(kNode, 2), uint8_t(0));
        QCOMPARE(h.model().selfTestLevel, uint8_t(2));
    });
    QTest::newRow("setBeepSwitch") << int(kSetBeepSwitch) << QByteArray::fromHex("00")
                                   << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setBeepSwitch(kNode, 0), uint8_t(0));
        QCOMPARE(h.model().beepSwitch, uint8_t(0));
    });
    QTest::newRow("beep") << int(kBeep) << QByteArray::fromHex("f401")
                          << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.beep(kNode, 500), uint8_t(0));
        QCOMPARE(h.model().lastBeepDuration, uint16_t(500));
    });
    QTest::newRow("setButtonPressedCnt") << int(kSetButtonPressedCnt) << QByteArray::fromHex("03")
                                         << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setButtonPressedCnt(kNode, 3), uint8_t(0));
        QCOMPARE(h.model().buttonPressedCount, uint8_t(3));
    });
    QTest::newRow("startInit") << int(kStartInit) << QByteArray() << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.startInit(kNode), uint8_t(0));
        QCOMPARE(h.model().startInitCount, 1);
    });
    QTest::newRow("setFingerForcePID") << int(kSetFingerForcePID)
                                       << QByteArray::fromHex("05" "0000803f" "00000040" "00004040" "00008040")
                                       << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerForcePID(kNode, 5, 1.0f, 2.0f, 3.0f, 4.0f), uint8_t(0));
        QCOMPARE(h.model().motors[5].forcePid[3], 4.0f);
    });
    // Two 16-bit distances and one float: 300 is sent as 2c 01, 200 as c8 00 and 0.5 as 00 00 00
    // 3f.
    QTest::newRow("setFingerSpeedCtrlParams") << int(kSetFingerSpeedCtrlParams)
                                              << QByteArray::fromHex("2c01c8000000003f")
                                              << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerSpeedCtrlParams(kNode, 300, 200, 0.5f), uint8_t(0));
        QCOMPARE(h.model().speedRatio, 0.5f);
    });
    QTest::newRow("setFingerStopParam") << int(kSetFingerStopParam) << QByteArray::fromHex("030100020003000400")
                                        << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.setFingerStopParam(kNode, 3, 1, 2, 3, 4), uint8_t(0));
        QCOMPARE(h.model().motors[3].retryAfterPeriod, uint16_t(4));
    });
    QTest::newRow("resetForce") << int(kResetForce) << QByteArray() << Operation([](VarnProtocol& p, VirtualHand& h) {
        QCOMPARE(p.resetForce(kNode), uint8_t(0));
        QCOMPARE(h.model().resetForceCount, 1);
    });
    // A record to be written is 28 bytes: a two-byte key word and the 26 bytes that the hand
    // stores. The key goes low byte first, so 5a 1b arrives as 0x1B5A, and two non-zero bytes
    // among the rest show that the data keeps its place.
    QByteArray record = QByteArray::fromHex("5a1b") + QByteArray(26, 0);
    record[2] = 1;
    record[4] = 'S';
    // The lambda takes its own copy of the record, because this function has returned by the time
    // the row runs.
    QTest::newRow("setManufactureData (key word first)") << int(kSetManufactureData) << record
                                                         << Operation([record](VarnProtocol& p, VirtualHand& h) {
        // The protocol call takes a pointer to non-const bytes, so it is given a copy and the
        // captured record stays usable for the comparison below.
        QByteArray bytes = record;
        QCOMPARE(p.setManufactureData(kNode, reinterpret_cast<uint8_t*>(bytes.data()), uint8_t(bytes.size())), uint8_t(0));
        QCOMPARE(h.model().lastManufactureKey, uint16_t(0x1B5A));
        QCOMPARE(bytesOf(h.model().manufactureData.data(), int(h.model().manufactureData.size())), record.mid(2));
    });
}

// Runs one row: first the call with its own checks, then the frame as the hand received it. Only
// the first request is compared, so a row may go on to send more.
void tst_SerialProtocolV3::operation_reachesHandAndReturnsState()
{
    QFETCH(int, command);
    QFETCH(QByteArray, request);
    QFETCH(Operation, operation);

    operation(*_protocol, *_hand);
    // A failed QCOMPARE inside the operation returns only from the lambda. Without this check the
    // test would carry on and report follow-up failures.
    if (QTest::currentTestFailed())
        return;
    const auto requests = _hand->requests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(int(requests.first().command), command);
    QCOMPARE(requests.first().node, kNode);
    QCOMPARE(requests.first().source, uint8_t(1));
    // Compared as hex text, so that a mismatch prints readable bytes.
    QCOMPARE(requests.first().payload.toHex(), request.toHex());
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0));
}

// When the hand answers with an error, the call returns 0xFF and the hand's own code is kept per
// node for getNodeError. The code can be read repeatedly and lasts until the next command to that
// same node.
void tst_SerialProtocolV3::errorReply_givesFFAndNodeErrorUntilNextCommand()
{
    VirtualHand::Fault fault;
    fault.errorCode = 0x22;
    // The fault serves a single request, so the same command succeeds when it is repeated further
    // down.
    fault.remaining = 1;
    _hand->setFault(kGetFingerCurrent, fault);
    uint16_t current = 0xBEEF;
    QCOMPARE(_protocol->getFingerCurrent(kNode, 1, &current), uint8_t(0xFF));
    // A failed call leaves the caller's variable alone; 0xBEEF is there to show that.
    QCOMPARE(current, uint16_t(0xBEEF));
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0x22));
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0x22));
    // A command to another node leaves this node's code alone.
    uint16_t voltage = 0;
    // No hand has node 0x30, so this ends as a time-out, status 3.
    QCOMPARE(_protocol->getBatteryVoltage(0x30, &voltage), uint8_t(3));
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0x22));
    QCOMPARE(_protocol->getFingerCurrent(kNode, 1, &current), uint8_t(0));
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0));
    // The hand's own refusal of a motor it does not have comes back the same way.
    QCOMPARE(_protocol->getFingerCurrent(kNode, 9, &current), uint8_t(0xFF));
    QCOMPARE(_protocol->getNodeError(kNode), HandModel::kErrorBadMotor);
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(0));
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0));
}

// Asking for the code of a node without any record gives 0, also for node 0, and needs no command
// to have been sent.
void tst_SerialProtocolV3::nodeNeverAddressed_hasNoError()
{
    QCOMPARE(_protocol->getNodeError(0x77), uint8_t(0));
    QCOMPARE(_protocol->getNodeError(0), uint8_t(0));
}

void tst_SerialProtocolV3::noReply_givesTimeout()
{
    // Leaves a code in place first; otherwise the check that a time-out clears it would pass
    // without proving anything.
    _hand->setErrorReply(kGetBatteryVoltage, 0x33);
    uint16_t voltage = 0;
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(0xFF));
    _hand->setNoReply(VirtualHand::kAnyCommand);
    _hand->clearReceived();
    QCOMPARE(_protocol->getBatteryVoltage(kNode + 1, &voltage), uint8_t(3));
    // Null outputs are accepted here too, on the path where no reply comes.
    QCOMPARE(_protocol->getFingerPos(kNode, 0, nullptr, nullptr), uint8_t(3));
    // A time-out is no error reply: the node's code goes back to 0.
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0));
    // The list was cleared after the first call, so two calls made two requests: a command that
    // times out is not sent again. The hand also records requests meant for other nodes.
    QCOMPARE(_hand->requests().size(), 2);
}

void tst_SerialProtocolV3::lateReplyToPreviousCommand_isDropped()
{
    VirtualHand::Fault late;
    // Longer than the 100 ms this command waits, so the call gives up before the reply is sent.
    late.delayMs = 150;
    _hand->setFault(kGetFingerCurrent, late);
    uint16_t value = 0;
    QCOMPARE(_protocol->getFingerCurrent(kNode, 1, &value), uint8_t(3));
    // The late reply lands in the port before the next command goes out.
    auto port = SerialPort::get("qtserial", _hand->slavePath().toUtf8().constData());
    // Watches the protocol's line by asking for the same port again. It only checks that bytes are
    // waiting and does not read them, so the stale reply is still there when the next command
    // starts.
    QTRY_VERIFY_WITH_TIMEOUT(port->bytesAvailable() > 0, 2000);
    _hand->model().motors[1].forceTarget = 4321;
    // Unless old input is thrown away before sending, the stale frame would be taken for the
    // answer to this command and fail as a reply to another one, status 6.
    QCOMPARE(_protocol->getFingerForceTarget(kNode, 1, &value), uint8_t(0));
    QCOMPARE(value, uint16_t(4321));
}

// The bytes in each row arrive directly before a valid reply. A frame starts with 55 aa, and the
// rows aim at the places where a search for that pair can lose its footing.
void tst_SerialProtocolV3::garbageBeforeReply_replyStillAccepted_data()
{
    QTest::addColumn<QByteArray>("garbage");
    QTest::newRow("noise") << QByteArray::fromHex("00ff1342a5");
    QTest::newRow("first sync byte inside noise") << QByteArray::fromHex("125534");
    // Followed by the real frame this makes 55 55 55 aa: a 55 that is not followed by aa may still
    // be followed by the true start, so it must not swallow the next byte.
    QTest::newRow("doubled first sync byte") << QByteArray::fromHex("5555");
    // A well-formed frame addressed to 7 instead of to the host at 1 has to be passed over, not
    // reported as a wrong reply.
    QTest::newRow("second sync byte alone") << QByteArray::fromHex("aa");
    QTest::newRow("frame for another address")
        << VirtualHand::buildFrame(0x07, kNode, kGetBatteryVoltage, QByteArray::fromHex("0102"));
    // A header for the host whose length byte announces 0x41, or 65, bytes. The receiver must drop
    // it at that point, or it would consume the real reply as payload and time out.
    QTest::newRow("frame with oversized length") << QByteArray::fromHex("55aa01" "0a24" "41");
}

void tst_SerialProtocolV3::garbageBeforeReply_replyStillAccepted()
{
    QFETCH(QByteArray, garbage);
    _hand->setGarbageBeforeReply(kGetBatteryVoltage, garbage);
    _hand->model().batteryVoltage = 0x1234;
    uint16_t voltage = 0;
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(0));
    QCOMPARE(voltage, uint16_t(0x1234));
}

// The sound reply is motor 1 with 1000, sent as 01 e8 03, and most rows spoil one thing in it.
// Replies that are complete but wrong each have their own status, while input that never becomes a
// frame for this host ends as a time-out, status 3.
void tst_SerialProtocolV3::badReply_neverSucceeds_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expectedStatus");   // -1: any failure
    const QByteArray good = VirtualHand::buildFrame(1, kNode, kGetFingerCurrent, QByteArray::fromHex("01e803"));
    QByteArray badChecksum = good;
    // Flips one bit of the last byte, the checksum, so the rest of the frame stays correct.
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 0x40);
    QByteArray noise;
    // Reproducible noise instead of random bytes. Each byte is the previous one plus 37, modulo
    // 256, so 55 is followed by 7a and the pair 55 aa never occurs.
    for (int i = 0; i < 300; ++i)
        noise.append(char((i * 37 + 11) & 0xFF));
    QTest::newRow("bad checksum") << badChecksum << 1;
    QTest::newRow("from another node")
        << VirtualHand::buildFrame(1, 0x0B, kGetFingerCurrent, QByteArray::fromHex("01e803")) << 5;
    QTest::newRow("another command")
        << VirtualHand::buildFrame(1, kNode, kGetFingerCurrentLimit, QByteArray::fromHex("01e803")) << 6;
    QTest::newRow("other motor echoed")
        << VirtualHand::buildFrame(1, kNode, kGetFingerCurrent, QByteArray::fromHex("02e803")) << 8;
    // All twenty bytes are 01, so the motor echo in front is correct and only the length can be
    // the reason for the failure.
    QTest::newRow("longer than the buffer")
        << VirtualHand::buildFrame(1, kNode, kGetFingerCurrent, QByteArray(20, 1)) << 4;
    QTest::newRow("shorter than its layout")
        << VirtualHand::buildFrame(1, kNode, kGetFingerCurrent, QByteArray::fromHex("01")) << -1;
    // Without its last two bytes the frame stays incomplete, and the wait runs out.
    QTest::newRow("truncated frame") << good.left(good.size() - 2) << 3;
    QTest::newRow("oversized length byte") << QByteArray::fromHex("55aa010a06ff01e803000000") << 3;
    QTest::newRow("for another address")
        << VirtualHand::buildFrame(2, kNode, kGetFingerCurrent, QByteArray::fromHex("01e803")) << 3;
    QTest::newRow("noise") << noise << -1;
}

// The hand still signals the request but stays silent itself, and the test sends the prepared
// bytes in its place.
void tst_SerialProtocolV3::badReply_neverSucceeds()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, expectedStatus);
    _hand->setNoReply(kGetFingerCurrent);
    connect(_hand.get(), &VirtualHand::requestReceived, this, [this, reply] { _hand->sendRaw(reply); });
    uint16_t current = 0xBEEF;
    // Asks for motor 1, which the sound reply echoes; the row with echo 02 differs in just that.
    const uint8_t status = _protocol->getFingerCurrent(kNode, 1, &current);
    if (expectedStatus >= 0)
        QCOMPARE(int(status), expectedStatus);
    else
        QVERIFY(status != 0);
    QCOMPARE(current, uint16_t(0xBEEF));
    // None of these is an error reply from the hand, so no node error may be recorded, whatever
    // the status was.
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0));
}

// The time-out in milliseconds that must be in force while each command waits. The row for
// getFingerCurrent is the plain case with the base value of 100.
void tst_SerialProtocolV3::slowCommand_getsLongerTimeoutThenBaseAgain_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Operation>("operation");
    QTest::newRow("getFingerForce") << 200 << Operation([](VarnProtocol& p, VirtualHand&) {
        uint8_t count = 0, data[60];
        QCOMPARE(p.getFingerForce(kNode, 1, &count, data), uint8_t(0));
    });
    QTest::newRow("setFingerPID") << 200 << Operation([](VarnProtocol& p, VirtualHand&) {
        QCOMPARE(p.setFingerPID(kNode, 1, 1, 2, 3, 4), uint8_t(0));
    });
    QTest::newRow("setFingerForcePID") << 200 << Operation([](VarnProtocol& p, VirtualHand&) {
        QCOMPARE(p.setFingerForcePID(kNode, 1, 1, 2, 3, 4), uint8_t(0));
    });
    QTest::newRow("setFingerStopParam") << 300 << Operation([](VarnProtocol& p, VirtualHand&) {
        QCOMPARE(p.setFingerStopParam(kNode, 1, 1, 2, 3, 4), uint8_t(0));
    });
    QTest::newRow("setFingerSpeedCtrlParams") << 400 << Operation([](VarnProtocol& p, VirtualHand&) {
        QCOMPARE(p.setFingerSpeedCtrlParams(kNode, 1, 2, 0.5f), uint8_t(0));
    });
    QTest::newRow("setManufactureData") << 400 << Operation([](VarnProtocol& p, VirtualHand&) {
        uint8_t record[28] = {};
        QCOMPARE(p.setManufactureData(kNode, record, sizeof record), uint8_t(0));
    });
    // The longer time-out must also be taken back when the command fails, so this row lets it run
    // out.
    QTest::newRow("setManufactureData timing out") << 400 << Operation([](VarnProtocol& p, VirtualHand& h) {
        uint8_t record[28] = {};
        h.setNoReply(kSetManufactureData);
        QCOMPARE(p.setManufactureData(kNode, record, sizeof record), uint8_t(3));
    });
    QTest::newRow("getFingerCurrent") << 100 << Operation([](VarnProtocol& p, VirtualHand&) {
        uint16_t current = 0;
        QCOMPARE(p.getFingerCurrent(kNode, 1, &current), uint8_t(0));
    });
}

void tst_SerialProtocolV3::slowCommand_getsLongerTimeoutThenBaseAgain()
{
    QFETCH(int, timeoutMs);
    QFETCH(Operation, operation);
    // Filled when the request reaches the hand, that is while the call is still waiting. Reading
    // commandTimeout after the call would show only the base value.
    QList<int> seen;
    connect(_hand.get(), &VirtualHand::requestReceived, this,
            [this, &seen] { seen.append(_protocol->commandTimeout()); });
    QCOMPARE(_protocol->commandTimeout(), uint16_t(100));
    operation(*_protocol, *_hand);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(_protocol->commandTimeout(), uint16_t(100));
    uint16_t current = 0;
    _hand->clearFaults();
    QCOMPARE(_protocol->getFingerCurrent(kNode, 1, &current), uint8_t(0));
    // One entry from the row's command and one from the plain command after it; for
    // setFingerStopParam that is 300 and then 100. The exact list also shows that neither command
    // was sent twice.
    QCOMPARE(seen, (QList<int>{timeoutMs, 100}));
}

// An instance handles one command at a time. A call made from inside another call's wait returns
// STATUS_BUSY at once, sends nothing, leaves its output alone, and does not disturb the outer
// call.
void tst_SerialProtocolV3::nestedOperation_isRefusedWithoutTraffic()
{
    // The node's code of an earlier error reply must not be reported for the refusal.
    _hand->setErrorReply(kGetFingerCurrent, 0x22);
    uint16_t nestedCurrent = 0xBEEF;
    QCOMPARE(_protocol->getFingerCurrent(kNode, 2, &nestedCurrent), uint8_t(0xFF));
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0x22));
    _hand->clearFaults();
    _hand->clearReceived();

    uint8_t nestedStatus = 0;
    // Starts at a value that is neither 0 nor the earlier 0x22, so a 0 afterwards was really read
    // inside the nested call.
    uint8_t nestedNodeError = 0xEE;
    bool isNestedTried = false;
    // Holds the outer reply back for 30 ms, well within the 100 ms limit, so the outer call is
    // still waiting when the nested one is made.
    _hand->setReplyDelay(kGetBatteryVoltage, 30);
    connect(_hand.get(), &VirtualHand::requestReceived, this, [&] {
        // The connection stays for the rest of the test, and the last command below raises the
        // signal again; only the first request may start a nested call.
        if (isNestedTried)
            return;
        isNestedTried = true;
        nestedStatus = _protocol->getFingerCurrent(kNode, 2, &nestedCurrent);
        nestedNodeError = _protocol->getNodeError(kNode);
    });
    uint16_t voltage = 0;
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(0));
    QVERIFY(isNestedTried);
    QCOMPARE(nestedStatus, VarnProtocol::STATUS_BUSY);
    QCOMPARE(nestedNodeError, uint8_t(0));
    QCOMPARE(nestedCurrent, uint16_t(0xBEEF));
    // Only the outer request reached the hand.
    QCOMPARE(_hand->requests().size(), 1);
    QCOMPARE(voltage, _hand->model().batteryVoltage);
    // Once the outer one is done the instance takes commands again.
    QCOMPARE(_protocol->getFingerCurrent(kNode, 2, &nestedCurrent), uint8_t(0));
}

// The link is taken away by a handler that runs inside the waiting call. That call must come back
// with a failure, and later calls must find the instance disconnected.
void tst_SerialProtocolV3::disconnectDuringWait_isSafe()
{
    _hand->setReplyDelay(kGetBatteryVoltage, 30);
    connect(_hand.get(), &VirtualHand::requestReceived, this, [this] { _protocol->disconnect(); });
    uint16_t voltage = 0;
    QVERIFY(_protocol->getBatteryVoltage(kNode, &voltage) != 0);
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(2));
    // A disconnected instance reports a time-out of 0, not the base of 100.
    QCOMPARE(_protocol->commandTimeout(), uint16_t(0));
}

// Status 2 means that there is no link. An instance that was never connected and one that was
// disconnected behave alike: both return it at once, leave outputs alone and record no node error.
void tst_SerialProtocolV3::notConnected_givesStatus2WithoutTraffic()
{
    SerialProtocolV3 fresh;
    uint16_t voltage = 0xBEEF;
    QCOMPARE(fresh.getBatteryVoltage(kNode, &voltage), uint8_t(2));
    QCOMPARE(fresh.setFingerPos(kNode, 1, 100, 10), uint8_t(2));
    QCOMPARE(voltage, uint16_t(0xBEEF));
    QCOMPARE(fresh.getNodeError(kNode), uint8_t(0));
    _protocol->disconnect();
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(2));
    QCOMPARE(_hand->requests().size(), 0);
}

// The two failures leave different states behind. After a port that could not be opened a command
// gives 3, as on a dead line; after a null port name it gives 2, as if connect had never been
// called.
void tst_SerialProtocolV3::connect_missingPortFails()
{
    SerialProtocolV3 protocol;
    QVERIFY(!protocol.connect("/dev/varn-missing-port", 115200));
    uint16_t voltage = 0;
    QCOMPARE(protocol.getBatteryVoltage(kNode, &voltage), uint8_t(3));
    QVERIFY(!protocol.connect(nullptr, 115200));
    QCOMPARE(protocol.getBatteryVoltage(kNode, &voltage), uint8_t(2));
}

void tst_SerialProtocolV3::connect_whileConnectedMovesToNewLink()
{
    VirtualHand second;
    QVERIFY(second.openPty());
    // Both hands have the same node id, so a good reply does not tell which of them answered. The
    // request counts below do.
    second.model().nodeId = kNode;
    QVERIFY(_protocol->connect(second.slavePath().toUtf8().constData(), 115200));
    uint16_t voltage = 0;
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(0));
    QCOMPARE(second.requests().size(), 1);
    QCOMPARE(_hand->requests().size(), 0);
    // The first line was closed, so it can be opened again.
    auto first = SerialPort::get("qtserial", _hand->slavePath().toUtf8().constData());
    // Opening the first path succeeds only because connect let go of it when it moved to the
    // second hand.
    QVERIFY(first->open(_hand->slavePath().toUtf8().constData(), 115200));
    first->close();
}

// Disconnecting and stopping a scan are harmless without a link, also when repeated, and a scan
// cannot be started without one.
void tst_SerialProtocolV3::disconnect_beforeConnectDoesNothing()
{
    SerialProtocolV3 fresh;
    fresh.disconnect();
    fresh.disconnect();
    QCOMPARE(fresh.commandTimeout(), uint16_t(0));
    QVERIFY(!fresh.startScan(*std::make_unique<bool>(false), nullptr));
    fresh.stopScan();
}

// Losing the hand does not disconnect the instance: commands then fail with 3, the time-out
// status, and not with 2. The owner has to disconnect and connect again, here to another hand on a
// new line.
void tst_SerialProtocolV3::handUnplugged_failsThenReconnects()
{
    uint16_t voltage = 0;
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(0));
    const QByteArray path = _hand->slavePath().toUtf8();
    _hand->close();
    auto port = SerialPort::get("qtserial", path.constData());
    uint8_t byte = 0;
    // A negative read is the sign that the port has noticed the loss. Waiting for it makes sure
    // that the commands below meet a line already known to be dead.
    QTRY_VERIFY_WITH_TIMEOUT(port->read(&byte, 1) < 0, 3000);
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(3));
    QCOMPARE(_protocol->getFingerCurrent(kNode, 0, &voltage), uint8_t(3));

    VirtualHand back;
    QVERIFY(back.openPty());
    back.model().nodeId = kNode;
    _protocol->disconnect();
    QVERIFY(_protocol->connect(back.slavePath().toUtf8().constData(), 115200));
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), uint8_t(0));
    QCOMPARE(voltage, back.model().batteryVoltage);
}

void tst_SerialProtocolV3::handUnplugged_reportedWithTheInstanceUnlessDisconnected()
{
    QList<VarnProtocol*> reports;
    // The hook belongs to the class and not to one instance, so it receives the losses of both
    // instances in this test and is told which one each concerns.
    VarnProtocol::setLinkLostHook([&reports](VarnProtocol& protocol) { reports.append(&protocol); });
    // The hook refers to the local list, so it has to be removed before that list goes. The guard
    // is declared after the list and is therefore destroyed first, also when a check returns
    // early.
    const auto unhook = qScopeGuard([] { VarnProtocol::setLinkLostHook({}); });
    // Disconnected, then its port taken over as the firmware update does: that line's loss is not
    // the instance's.
    VirtualHand other;
    QVERIFY(other.openPty());
    const QByteArray otherPath = other.slavePath().toUtf8();
    SerialProtocolV3 closed;
    QVERIFY(closed.connect(otherPath.constData(), 115200));
    closed.disconnect();
    auto otherPort = SerialPort::get("qtserial", otherPath.constData());
    // The port is open again, but by the test itself. If the disconnected instance were still
    // listening to the port, the loss below would be reported in its name.
    QVERIFY(otherPort->open(otherPath.constData(), 115200));
    other.close();
    uint8_t byte = 0;
    QTRY_VERIFY_WITH_TIMEOUT(otherPort->read(&byte, 1) < 0, 3000);
    // Checked only after the failed read, when the loss is known to have been noticed; an empty
    // list before that would prove nothing.
    QVERIFY(reports.isEmpty());

    // The counterpart: the fixture's instance is still connected, so its loss is reported, with no
    // command having to be sent first.
    _hand->close();
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 3000);
    QCOMPARE(reports.first(), _protocol.get());
}

// Needs an event loop for the port, the timers and the hand's replies, but no windows, so the test
// runs without a display.
QTEST_GUILESS_MAIN(tst_SerialProtocolV3)
#include "tst_SerialProtocolV3.moc"
