/*
 * Runs CanProtocolV1 against a simulated hand on a virtual CAN channel and checks, operation by
 * operation, the returned status, the register requests the hand logged, and the decoded values or
 * the hand's new state. A connected pair is built for every test and the log is cleared, so a test
 * sees just its own traffic. The bulk is a data-driven table whose rows carry a lambda, all run by
 * a single test body. The remaining tests inject faults into the hand, drop the connection, scan
 * for devices or go through the factory. Without the virtualcan plugin the whole class is skipped.
 */
#include <QtTest>

#include <QLoggingCategory>

#include <functional>
#include <memory>
#include <vector>

#include "can_protocol_v1.h"
#include "protocol_settings.h"
#include "register_test_rig.h"
#include "transport_settings.h"
#include "varn_protocol.h"
#include "virtual_can.h"
#include "virtual_hand_canreg.h"

namespace {

// Shows up as decimal 17 in the setID traffic. Nothing answers at kNode + 1, which the factory
// test uses to provoke a time-out.
constexpr uint8_t kNode = 0x11;
constexpr uint32_t kBitRate = 1000000;
// Expected for operations that are turned down before any request reaches the hand. getNodeError
// also returns it when there is no connection.
constexpr uint8_t kRefused = VarnProtocol::STATUS_REFUSED;
// Expected when there is no connection, and when an answer arrives but is a status frame, too
// short or holds too few values. Silence gives STATUS_TIMEOUT instead.
constexpr uint8_t kLinkFailure = 0x10;

// One device operation: runs it and describes its outputs (or what the hand now holds).
using Run = std::function<uint8_t(VarnProtocol&, VirtualHandCanReg&, QString&)>;
// Carries the callable through a QTest data column, which needs a type declared as a metatype.
struct Operation
{
    Run run;
};

// Read requests of up to three registers covering count registers from start.
QString readsOf(int start, int count)
{
    QStringList parts;
    // The last request takes the remainder: readsOf(2000, 18) gives R2000x3 up to R2015x3, while a
    // count of 4 would give an x3 and then an x1.
    for (int done = 0; done < count; done += 3)
        parts << QStringLiteral("R%1x%2").arg(start + done).arg(std::min(3, count - done));
    return parts.join(' ');
}

} // namespace

// addColumn and QFETCH need both types known to Qt's metatype system. The macro has to stand at
// global scope, after the complete type.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(VirtualHandCanReg::Fault)

// The CAN register protocol against the virtual hand on a virtualcan channel of this process.
class tst_CanProtocolV1 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void factory_servesTheCanRegisterProtocolOnce();
    void operation_registersAndOutputs_data();
    void operation_registersAndOutputs();
    void clientResults_becomeStatuses_data();
    void clientResults_becomeStatuses();
    void severalTransactions_stopAtFirstFailure();
    void notConnected_failsWithoutTraffic();
    void scan_reportsTheHand();

private:
    QString _channel;
    std::unique_ptr<VirtualHandCanReg> _hand;
    std::shared_ptr<VarnProtocol> _protocol;
};

void tst_CanProtocolV1::initTestCase()
{
    // A QSKIP inside initTestCase skips all test functions of the class, so none of them has to
    // test for the plugin again.
    if (!hasVirtualCan())
        QSKIP("Qt's virtualcan plugin is not installed");
    // Two rules separated by a newline: the first mutes Qt's CAN categories, the second the
    // transport's debug output.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus*=false\nvarn.transport.debug=false"));
    // The hand and the protocol meet only if they open the same channel name, so it is fetched
    // once and reused by every init.
    _channel = processVirtualCanChannel();
    QVERIFY(!_channel.isEmpty());
    TransportSettings::setCanPlugin(QStringLiteral("virtualcan"));
}

void tst_CanProtocolV1::init()
{
    // The order matters: the hand needs its node id and an open channel before the protocol
    // connects, because the first read below must be answered.
    _hand = std::make_unique<VirtualHandCanReg>();
    setRegisterProtocolHand(_hand->model(), kNode);
    // The high byte is set as well, so a read through the 8-bit getNodeError shows which half is
    // kept: 0x011B has to come back as 0x1B.
    _hand->setNodeError(0x011B);
    QVERIFY(_hand->openCan(QStringLiteral("virtualcan"), _channel));

    _protocol = std::make_shared<CanProtocolV1>();
    QVERIFY(_protocol->connect(_channel.toUtf8().constData(), kBitRate));
    // The relay forwards frames to a device only once it has read the device's join.
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0x1B));
    // Removes the getNodeError read above from the log. Otherwise each traffic comparison would
    // begin with R1006x1.
    _hand->clearReceived();
}

void tst_CanProtocolV1::cleanup()
{
    // The client is released before the hand, the reverse of the order in init.
    _protocol.reset();
    _hand.reset();
}

void tst_CanProtocolV1::factory_servesTheCanRegisterProtocolOnce()
{
    const auto first = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CANBUS, 1, 0);
    QVERIFY(first);
    // A different third argument still yields the same object, so whoever asks the factory again
    // shares its connection.
    QCOMPARE(VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CANBUS, 1, 4), first);
    QVERIFY(dynamic_cast<CanProtocolV1*>(first.get()) != nullptr);
    QCOMPARE(first->protocolName(), "CanBus");
    QCOMPARE(first->protocolType(), 3);
    QCOMPARE(first->protocolVersion(), 1);
    // A version without an implementation gives a null pointer, so callers have to test the result
    // before use.
    QVERIFY(!VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CANBUS, 2, 0));

    // The shared instance on the same channel, as a second device.
    QVERIFY(first->connect(_channel.toUtf8().constData(), kBitRate));
    uint8_t major = 0, minor = 0;
    uint16_t revision = 0;
    QCOMPARE(first->getFirmwareVersion(kNode, &major, &minor, &revision), uint8_t(0));
    QCOMPARE(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision), QStringLiteral("3.2.16"));
    // No device has node id 0x12, so the request goes unanswered and the call runs into its
    // time-out.
    QCOMPARE(first->getFirmwareVersion(kNode + 1, &major, &minor, &revision), VarnProtocol::STATUS_TIMEOUT);
    // Leaves the channel explicitly: dropping the local pointer need not destroy an instance that
    // is shared.
    first->disconnect();
}

void tst_CanProtocolV1::operation_registersAndOutputs_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<uint8_t>("status");
    QTest::addColumn<QString>("traffic");
    QTest::addColumn<QString>("outputs");

    // Traffic lists the requests in sending order: R1001x2 reads two registers from 1001,
    // W1040=[1100,5100,9100] writes three values from 1040. An empty text demands that nothing is
    // sent.
    auto add = [](const char* name, Run run, uint8_t status, const QString& traffic, const QString& outputs) {
        QTest::newRow(name) << Operation{std::move(run)} << status << traffic << outputs;
    };

    // Reads.
    add("getProtocolVersion", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint8_t major = 0, minor = 0;
        const uint8_t status = p.getProtocolVersion(kNode, &major, &minor);
        out = QStringLiteral("%1.%2").arg(major).arg(minor);
        return status;
    }, 0, "R1000x1", "2.1");
    add("getFirmwareVersion", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint8_t major = 0, minor = 0;
        uint16_t revision = 0;
        const uint8_t status = p.getFirmwareVersion(kNode, &major, &minor, &revision);
        out = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
        return status;
    }, 0, "R1001x2", "3.2.16");
    // Type and boot are printed in hex and version in decimal, so 20.1.0105 stands for 0x20, 1 and
    // 0x0105.
    add("getHardwareVersion", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint8_t type = 0, version = 0;
        uint16_t boot = 0;
        const uint8_t status = p.getHardwareVersion(kNode, &type, &version, &boot);
        out = QStringLiteral("%1.%2.%3").arg(type, 2, 16).arg(version).arg(boot, 4, 16, QChar('0'));
        return status;
    }, 0, "R1003x2", "20.1.0105");
    // The 15 values are fetched in threes: range ends from 1020, range starts from 1030, thumb
    // points from 1040. The ends come first, both on the wire and in the argument list.
    add("getCaliData 6 and 3", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t end[6] = {}, start[6] = {}, thumb[3] = {};
        uint8_t motors = 6, points = 3;
        const uint8_t status = p.getCaliData(kNode, end, start, &motors, thumb, &points);
        out = joined(end, 6) + ' ' + joined(start, 6) + ' ' + joined(thumb, 3)
              + QStringLiteral(" %1 %2").arg(motors).arg(points);
        return status;
    }, 0, "R1020x3 R1023x3 R1030x3 R1033x3 R1040x3",
        "4000,4001,4002,4003,4004,4005 100,101,102,103,104,105 1000,5000,9000 6 3");
    // Finger indexes start at 0 and the four gains lie ten registers apart, so finger 1 reads 1045
    // + 1, 1055 + 1, 1065 + 1 and 1075 + 1. Registers hold hundredths: 150 is reported as 1.5.
    add("getFingerPID", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        float pg = 0, ig = 0, dg = 0, gg = 0;
        const uint8_t status = p.getFingerPID(kNode, 1, &pg, &ig, &dg, &gg);
        out = gains(pg, ig, dg, gg);
        return status;
    }, 0, "R1046x1 R1056x1 R1066x1 R1076x1", "1.5 0.25 0.13 2");
    // The force gains are the position gains: the same registers, the same values.
    add("getForcePID is getFingerPID", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        float pg = 0, ig = 0, dg = 0, gg = 0;
        const uint8_t status = p.getForcePID(kNode, 1, &pg, &ig, &dg, &gg);
        out = gains(pg, ig, dg, gg);
        return status;
    }, 0, "R1046x1 R1056x1 R1066x1 R1076x1", "1.5 0.25 0.13 2");
    // One register per finger again: 1095 + 2 here, 1105 + 3 for the current and 1115 + 4 for the
    // force target further down.
    add("getFingerCurrentLimit", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t value = 0;
        const uint8_t status = p.getFingerCurrentLimit(kNode, 2, &value);
        out = QString::number(value);
        return status;
    }, 0, "R1097x1", "902");
    // Status 0 does not mean the outputs were filled: the hand is never asked and the four 7s
    // survive. The matching setter is refused.
    add("getFingerStopParam: 0 without traffic", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t values[4] = {7, 7, 7, 7};
        const uint8_t status = p.getFingerStopParam(kNode, 3, &values[0], &values[1], &values[2], &values[3]);
        out = joined(values, 4);
        return status;
    }, 0, "", "7,7,7,7");
    add("getFingerCurrent", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t value = 0;
        const uint8_t status = p.getFingerCurrent(kNode, 3, &value);
        out = QString::number(value);
        return status;
    }, 0, "R1108x1", "103");
    add("getFingerForceTarget", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t value = 0;
        const uint8_t status = p.getFingerForceTarget(kNode, 4, &value);
        out = QString::number(value);
        return status;
    }, 0, "R1119x1", "504");
    // Region 0 holds the sensor bytes 0x00..; an odd count ends with the high byte of the 18th register.
    add("getFingerForce 35 bytes", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint8_t data[36];
        std::fill(std::begin(data), std::end(data), 0xAA);
        // 35 bytes need (35 + 1) / 2 = 18 registers, hence six requests of three. The buffer's
        // 36th byte must keep its 0xAA, which shows that the unused half of the last register,
        // 0x23, is not written behind the requested count.
        uint8_t count = 35;
        const uint8_t status = p.getFingerForce(kNode, 0, &count, data);
        out = QByteArray(reinterpret_cast<const char*>(data), 36).toHex() + QStringLiteral(" %1").arg(count);
        return status;
    }, 0, readsOf(2000, 18), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122" "aa 35");
    // Region 1 (bytes 0x10..) from 2100: 30 registers, exactly 60 bytes.
    QByteArray sixty;
    // The expected bytes run from 0x10 to 0x10 + 59 = 0x4B.
    for (int i = 0; i < 60; ++i)
        sixty.append(static_cast<char>(0x10 + i));
    add("getFingerForce 60 bytes", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint8_t data[61];
        // The 61st byte is a guard: it must still be 0xAA after ten requests have filled exactly
        // 60 bytes.
        std::fill(std::begin(data), std::end(data), 0xAA);
        uint8_t count = 60;
        const uint8_t status = p.getFingerForce(kNode, 1, &count, data);
        out = QByteArray(reinterpret_cast<const char*>(data), 61).toHex() + QStringLiteral(" %1").arg(count);
        return status;
    }, 0, readsOf(2100, 30), QString::fromLatin1(sixty.toHex()) + "aa 60");
    // The end at 1024 is read before the start at 1034, yet the start is returned as the low limit
    // and the end as the high one: 104 and 4004.
    add("getFingerPosLimit", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t low = 0, high = 0;
        const uint8_t status = p.getFingerPosLimit(kNode, 4, &low, &high);
        out = QStringLiteral("%1 %2").arg(low).arg(high);
        return status;
    }, 0, "R1024x1 R1034x1", "104 4004");
    // Raw positions span 0 to 65535 and are mapped onto the finger's calibrated range, here 101 to
    // 4001, rounding to nearest. The target 2000 gives 101 + 2000 * 3900 / 65535 = 220.02, so 220;
    // the current 3000 gives 279.53, so 280. The range has to be read first, which costs two extra
    // requests.
    add("getFingerPosAbs maps both", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t target = 0, current = 0;
        const uint8_t status = p.getFingerPosAbs(kNode, 1, &target, &current);
        out = QStringLiteral("%1 %2").arg(target).arg(current);
        return status;
    }, 0, "R1031x1 R1021x1 R1136x1 R1146x1", "220 280");
    // Returns the raw register values, so no calibration is read.
    add("getFingerPos", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t target = 0, current = 0;
        const uint8_t status = p.getFingerPos(kNode, 2, &target, &current);
        out = QStringLiteral("%1 %2").arg(target).arg(current);
        return status;
    }, 0, "R1137x1 R1147x1", "3000 4000");
    // Registers are unsigned 16-bit values: -100 is held as 65436 and has to be reinterpreted as
    // signed on the way out.
    add("getFingerAngle signed", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        int16_t target = 0, current = 0;
        const uint8_t status = p.getFingerAngle(kNode, 0, &target, &current);
        out = QStringLiteral("%1 %2").arg(target).arg(current);
        return status;
    }, 0, "R1155x1 R1165x1", "-100 -97");
    // The thumb points are read first, then the current position of motor 5 at 1145 + 5. The
    // position 5100 is reported with preset 1, the zero-based index of the point 5000 among 1000,
    // 5000 and 9000.
    add("getThumbRootPos", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t position = 0;
        uint8_t preset = 0;
        const uint8_t status = p.getThumbRootPos(kNode, &position, &preset);
        out = QStringLiteral("%1 %2").arg(position).arg(preset);
        return status;
    }, 0, "R1040x3 R1150x1", "5100 1");
    // Calibration is read finger by finger, start then end, as single registers. The raw targets
    // and currents follow as blocks and are rounded as in getFingerPosAbs: 102 + 3000 * 3900 /
    // 65535 = 280.53 becomes 281.
    add("getFingerPosAbsAll 3", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t targets[3] = {}, currents[3] = {};
        uint8_t count = 3;
        const uint8_t status = p.getFingerPosAbsAll(kNode, targets, currents, &count);
        out = joined(targets, 3) + ' ' + joined(currents, 3) + QStringLiteral(" %1").arg(count);
        return status;
    }, 0, "R1030x1 R1020x1 R1031x1 R1021x1 R1032x1 R1022x1 R1135x3 R1145x3", "160,220,281 219,280,340 3");
    // Without a mapping four block reads are enough: targets from 1135 to 1140, then currents from
    // 1145 to 1150.
    add("getFingerPosAll 6", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t targets[6] = {}, currents[6] = {};
        uint8_t count = 6;
        const uint8_t status = p.getFingerPosAll(kNode, targets, currents, &count);
        out = joined(targets, 6) + ' ' + joined(currents, 6);
        return status;
    }, 0, "R1135x3 R1138x3 R1145x3 R1148x3", "1000,2000,3000,4000,5000,5000 2000,3000,4000,5000,6000,5100");
    add("getFingerAngleAll 6", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        int16_t targets[6] = {}, currents[6] = {};
        uint8_t count = 6;
        const uint8_t status = p.getFingerAngleAll(kNode, targets, currents, &count);
        out = joined(targets, 6) + ' ' + joined(currents, 6);
        return status;
    }, 0, "R1155x3 R1158x3 R1165x3 R1168x3", "-100,-200,-300,-400,-500,-600 -97,-197,-297,-397,-497,-597");
    add("getSelfTestLevel low byte", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        // Puts something in the high byte, so the result 2 shows that just the low byte of 0x0102
        // is passed on.
        hand.overrideRegister(1008, 0x0102);
        uint8_t value = 0;
        const uint8_t status = p.getSelfTestLevel(kNode, &value);
        out = QString::number(value);
        return status;
    }, 0, "R1008x1", "2");
    add("getBeepSwitch", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint8_t value = 0;
        const uint8_t status = p.getBeepSwitch(kNode, &value);
        out = QString::number(value);
        return status;
    }, 0, "R1009x1", "1");
    add("getButtonPressedCnt", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint8_t value = 0;
        const uint8_t status = p.getButtonPressedCnt(kNode, &value);
        out = QString::number(value);
        return status;
    }, 0, "R1011x1", "4");
    add("getBatteryVoltage", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t value = 0;
        const uint8_t status = p.getBatteryVoltage(kNode, &value);
        out = QString::number(value);
        return status;
    }, 0, "R1007x1", "11900");
    // The return value is the error code itself and not a status. It therefore goes to the
    // outputs, and the row's status is a constant 0.
    add("getNodeError low byte", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        out = QString::number(p.getNodeError(kNode), 16);
        return uint8_t(0);
    }, 0, "R1006x1", "1b");
    // Outputs are preset to 7 in the refused reads below as well, so a value written despite the
    // refusal would show up.
    add("getFingerSpeedCtrlParams unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint16_t brake = 7, accelerate = 7;
        float ratio = 7;
        const uint8_t status = p.getFingerSpeedCtrlParams(kNode, &brake, &accelerate, &ratio);
        out = QStringLiteral("%1 %2 %3").arg(brake).arg(accelerate).arg(ratio);
        return status;
    }, kRefused, "", "7 7 7");
    add("getManufactureData unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint8_t data[26];
        std::fill(std::begin(data), std::end(data), 0xAA);
        // The length must keep its 26 too: a refused call may not report a different size.
        uint8_t length = 26;
        const uint8_t status = p.getManufactureData(kNode, data, &length);
        out = QByteArray(reinterpret_cast<const char*>(data), 2).toHex() + QStringLiteral(" %1").arg(length);
        return status;
    }, kRefused, "", "aaaa 26");
    add("getUID unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint32_t uid[3] = {7, 7, 7};
        const uint8_t status = p.getUID(kNode, uid);
        out = joined(uid, 3);
        return status;
    }, kRefused, "", "7,7,7");
    add("getUsageStat unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString& out) {
        uint32_t total = 7, perMotor[6] = {7, 7, 7, 7, 7, 7};
        const uint8_t status = p.getUsageStat(kNode, &total, perMotor, 6);
        out = QString::number(total) + ' ' + joined(perMotor, 6);
        return status;
    }, kRefused, "", "7 7,7,7,7,7,7");

    // Writes.
    add("reset", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.reset(kNode, 0);
        out = QString::number(hand.model().resetCount);
        return status;
    }, 0, "W1014=[0]", "1");
    // The call takes no value, so the write carries a fixed 1; startInit and resetForce do the
    // same. The counter shows that the hand acted on it.
    add("powerOff writes 1", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.powerOff(kNode);
        out = QString::number(hand.model().powerOffCount);
        return status;
    }, 0, "W1015=[1]", "1");
    // Assigns the id the hand already has, so this row checks the request and not a change of
    // address.
    add("setID", [](VarnProtocol& p, VirtualHandCanReg&, QString&) { return p.setID(kNode, kNode); }, 0,
        "W1005=[17]", "");
    add("calibrate", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.calibrate(kNode, 0x1234);
        out = QString::number(hand.model().lastCalibrateKey, 16);
        return status;
    }, 0, "W1012=[4660]", "1234");
    // Uses the same registers and order as getCaliData. The last element of each array is checked,
    // which for the motor arrays proves that the second block of three arrived.
    add("setCaliData 6 and 3", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        uint16_t end[6] = {4100, 4101, 4102, 4103, 4104, 4105}, start[6] = {110, 111, 112, 113, 114, 115};
        uint16_t thumb[3] = {1100, 5100, 9100};
        const uint8_t status = p.setCaliData(kNode, end, start, thumb, 6, 3);
        const HandModel& model = hand.model();
        out = QStringLiteral("%1 %2 %3").arg(model.motors[5].caliEnd).arg(model.motors[5].caliStart)
                  .arg(model.thumbRootPoints[2]);
        return status;
    }, 0, "W1020=[4100,4101,4102] W1023=[4103,4104,4105] W1030=[110,111,112] W1033=[113,114,115] "
          "W1040=[1100,5100,9100]", "4105 115 9100");
    // Gains are multiplied by 100 and cut, not rounded: 0.999 becomes 99.9 and is sent as 99.
    add("setFingerPID hundredths truncated", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setFingerPID(kNode, 1, 1.5f, 0.999f, 0.0f, 2.0f);
    }, 0, "W1046=[150] W1056=[99] W1066=[0] W1076=[200]", "");
    // There is no separate set of force gains: this overwrites what setFingerPID wrote for the
    // same finger, so the hand's position gains are read back here.
    add("setFingerForcePID writes the position gains", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.setFingerForcePID(kNode, 2, 0.5f, 1.25f, 2.5f, 4.0f);
        const auto& pid = hand.model().motors[2].pid;
        out = gains(pid[0], pid[1], pid[2], pid[3]);
        return status;
    }, 0, "W1047=[50] W1057=[125] W1067=[250] W1077=[400]", "0.5 1.25 2.5 4");
    add("setFingerCurrentLimit", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.setFingerCurrentLimit(kNode, 2, 950);
        out = QString::number(hand.model().motors[2].currentLimit);
        return status;
    }, 0, "W1097=[950]", "950");
    add("setFingerForceTarget", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setFingerForceTarget(kNode, 4, 700);
    }, 0, "W1119=[700]", "");
    add("setFingerPosLimit unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setFingerPosLimit(kNode, 1, 0, 100);
    }, kRefused, "", "");
    add("fingerStart unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.fingerStart(kNode, 1);
    }, kRefused, "", "");
    add("fingerStop unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.fingerStop(kNode, 1);
    }, kRefused, "", "");
    // Inverse of the mapping in getFingerPosAbs, but truncated: (220 - 101) * 65535 / 3900 =
    // 1999.66 is sent as 1999. The speed goes out before the position. A speed byte is widened by
    // 257, so 10 becomes 2570.
    add("setFingerPosAbs", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setFingerPosAbs(kNode, 1, 220, 10);
    }, 0, "R1031x1 R1021x1 W1126=[2570] W1136=[1999]", "");
    // The factor 257 maps the full byte range onto the full register range: 255 * 257 = 65535.
    add("setFingerPos speed 255", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.setFingerPos(kNode, 2, 30000, 255);
        out = QString::number(hand.model().motors[2].posTarget);
        return status;
    }, 0, "W1127=[65535] W1137=[30000]", "30000");
    // A negative angle is sent in two's complement, 65536 - 100 = 65436, and the hand must read it
    // back as -100. Speed precedes the target here as well.
    add("setFingerAngle negative", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.setFingerAngle(kNode, 0, -100, 10);
        out = QString::number(hand.model().motors[0].angleTarget);
        return status;
    }, 0, "W1125=[2570] W1155=[65436]", "-100");
    // Calibration for all three fingers is read before anything is written. Truncation again: (281
    // - 102) * 65535 / 3900 = 3007.89 gives 3007.
    add("setFingerPosAbsAll 3", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        uint16_t positions[3] = {160, 220, 281};
        uint8_t speeds[3] = {1, 2, 3};
        return p.setFingerPosAbsAll(kNode, positions, speeds, 3);
    }, 0, "R1030x1 R1020x1 R1031x1 R1021x1 R1032x1 R1022x1 W1125=[257,514,771] W1135=[1008,1999,3007]", "");
    // Both speed blocks go out before the first position block, so a failure among the speeds
    // leaves the targets unsent.
    add("setFingerPosAll 6", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        uint16_t positions[6] = {100, 200, 300, 400, 500, 600};
        uint8_t speeds[6] = {0, 1, 255, 3, 4, 5};
        const uint8_t status = p.setFingerPosAll(kNode, positions, speeds, 6);
        out = QString::number(hand.model().motors[5].posTarget);
        return status;
    }, 0, "W1125=[0,257,65535] W1128=[771,1028,1285] W1135=[100,200,300] W1138=[400,500,600]", "600");
    add("setFingerAngleAll 3", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        int16_t angles[3] = {-1, 0, 1};
        uint8_t speeds[3] = {10, 20, 30};
        return p.setFingerAngleAll(kNode, angles, speeds, 3);
    }, 0, "W1125=[2570,5140,7710] W1155=[65535,0,1]", "");
    add("setSelfTestLevel", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setSelfTestLevel(kNode, 2);
    }, 0, "W1008=[2]", "");
    add("setBeepSwitch", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setBeepSwitch(kNode, 0);
    }, 0, "W1009=[0]", "");
    add("beep", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.beep(kNode, 500);
        out = QString::number(hand.model().lastBeepDuration);
        return status;
    }, 0, "W1010=[500]", "500");
    add("setButtonPressedCnt", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setButtonPressedCnt(kNode, 3);
    }, 0, "W1011=[3]", "");
    add("startInit writes 1", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.startInit(kNode);
        out = QString::number(hand.model().startInitCount);
        return status;
    }, 0, "W1013=[1]", "1");
    add("resetForce writes 1", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint8_t status = p.resetForce(kNode);
        out = QString::number(hand.model().resetForceCount);
        return status;
    }, 0, "W1016=[1]", "1");
    add("setFingerSpeedCtrlParams unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setFingerSpeedCtrlParams(kNode, 310, 210, 0.75f);
    }, kRefused, "", "");
    add("setFingerStopParam unsupported", [](VarnProtocol& p, VirtualHandCanReg&, QString&) {
        return p.setFingerStopParam(kNode, 3, 11, 12, 13, 14);
    }, kRefused, "", "");
    add("setManufactureData unsupported, right key", [](VarnProtocol& p, VirtualHandCanReg& hand, QString& out) {
        const uint16_t key = ProtocolSettings::manufactureKey().value_or(0);
        // The key leads the block, low byte first, followed by 26 data bytes to make 28.
        std::vector<uint8_t> block{static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
        block.resize(28, 0x42);
        const uint8_t status = p.setManufactureData(kNode, block.data(), static_cast<uint8_t>(block.size()));
        // Reads the last data byte in the hand's store: it must still be 0 and not 0x42, since
        // even a matching key does not get the block sent.
        out = QString::number(hand.model().manufactureData[25], 16);
        return status;
    }, kRefused, "", "0");
}

void tst_CanProtocolV1::operation_registersAndOutputs()
{
    QFETCH(Operation, operation);
    QFETCH(uint8_t, status);
    QFETCH(QString, traffic);
    QFETCH(QString, outputs);
    QString described;
    // QCOMPARE leaves the function at the first mismatch, so a wrong status is reported before the
    // traffic and outputs that follow from it.
    QCOMPARE(operation.run(*_protocol, *_hand, described), status);
    QCOMPARE(canTraffic(*_hand), traffic);
    QCOMPARE(described, outputs);
}

void tst_CanProtocolV1::clientResults_becomeStatuses_data()
{
    QTest::addColumn<VirtualHandCanReg::Fault>("fault");
    QTest::addColumn<uint8_t>("status");

    VirtualHandCanReg::Fault silent;
    silent.isSilent = true;
    QTest::newRow("no answer: time-out") << silent << VarnProtocol::STATUS_TIMEOUT;
    VirtualHandCanReg::Fault late;
    // The hand does answer, but 350 ms is longer than the protocol waits, so the result equals
    // that of a silent hand.
    late.delayMs = 350;
    QTest::newRow("answer after the wait: time-out") << late << VarnProtocol::STATUS_TIMEOUT;
    VirtualHandCanReg::Fault refused;
    refused.statusByte = 0x0102;
    QTest::newRow("status frame") << refused << kLinkFailure;
    VirtualHandCanReg::Fault fewer;
    // The request asks for two registers, so this answer brings one, which is too few to fill the
    // outputs.
    fewer.countDelta = -1;
    QTest::newRow("one value fewer") << fewer << kLinkFailure;
    VirtualHandCanReg::Fault shortAnswer;
    shortAnswer.answerBytes = 5;
    QTest::newRow("answer cut short") << shortAnswer << kLinkFailure;
    VirtualHandCanReg::Fault more;
    // A surplus value is tolerated: the two requested ones are used and the call succeeds.
    more.countDelta = 1;
    QTest::newRow("one value more") << more << uint8_t(0);
}

void tst_CanProtocolV1::clientResults_becomeStatuses()
{
    QFETCH(VirtualHandCanReg::Fault, fault);
    QFETCH(uint8_t, status);
    // The fault is tied to 1001, the first register of the firmware read R1001x2.
    _hand->setFault(1001, fault);
    uint8_t major = 9, minor = 9;
    uint16_t revision = 9;
    QCOMPARE(_protocol->getFirmwareVersion(kNode, &major, &minor, &revision), status);
    const QString outputs = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
    // Outputs are all or nothing within one transaction: after any failure the preset 9s must
    // remain.
    QCOMPARE(outputs, status == 0 ? QStringLiteral("3.2.16") : QStringLiteral("9.9.9"));
}

void tst_CanProtocolV1::severalTransactions_stopAtFirstFailure()
{
    // 1056 is the second of the four gain registers of finger 1. The first gain is already stored
    // when the time-out strikes, so callers can be left with partly filled outputs. Registers 1066
    // and 1076 are no longer requested.
    _hand->setNoReply(1056);
    float p = -1, i = -1, d = -1, g = -1;
    QCOMPARE(_protocol->getFingerPID(kNode, 1, &p, &i, &d, &g), VarnProtocol::STATUS_TIMEOUT);
    QCOMPARE(gains(p, i, d, g), QStringLiteral("1.5 -1 -1 -1"));
    QCOMPARE(canTraffic(*_hand), QStringLiteral("R1046x1 R1056x1"));

    // A block write of six stops at the refused second frame; the first three are written.
    _hand->clearReceived();
    _hand->setStatusFrame(1128, 0x0001);
    uint16_t positions[6] = {100, 200, 300, 400, 500, 600};
    uint8_t speeds[6] = {1, 1, 1, 1, 1, 1};
    QCOMPARE(_protocol->setFingerPosAll(kNode, positions, speeds, 6), kLinkFailure);
    // The refused write still appears in the log, and no position write follows it. Motor 2 got
    // the new speed, while motor 3 keeps its earlier 255.
    QCOMPARE(canTraffic(*_hand), QStringLiteral("W1125=[257,257,257] W1128=[257,257,257]"));
    QCOMPARE(int(_hand->model().motors[2].speed), 1);
    QCOMPARE(int(_hand->model().motors[3].speed), 255);
}

void tst_CanProtocolV1::notConnected_failsWithoutTraffic()
{
    CanProtocolV1 protocol;
    uint8_t major = 0, minor = 0;
    QCOMPARE(protocol.getProtocolVersion(kNode, &major, &minor), kLinkFailure);
    // This call returns an error code in place of a status, so without a connection it yields
    // kRefused where the others give kLinkFailure.
    QCOMPARE(protocol.getNodeError(kNode), kRefused);
    QCOMPARE(protocol.beep(kNode, 100), kLinkFailure);
    bool unused = false;
    QVERIFY(!protocol.startScan(unused, [](VarnInfo*) {}));
    // A protocol that was connected once must behave like one that never was.
    _protocol->disconnect();
    QCOMPARE(_protocol->beep(kNode, 100), kLinkFailure);
    QVERIFY(_hand->accesses().isEmpty());
}

void tst_CanProtocolV1::scan_reportsTheHand()
{
    QList<VarnInfo> found;
    bool unused = false;
    _hand->setScanInfo(QByteArray::fromHex("010203040506"));
    // The callback copies the entry, so the checks below do not depend on how long the pointer
    // stays valid.
    QVERIFY(_protocol->startScan(unused, [&found](VarnInfo* info) { found.append(*info); }));
    // Results arrive through the event loop, which this macro keeps running for up to three
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 3000);
    QCOMPARE(int(found[0].nodeId), int(kNode));
    QCOMPARE(int(found[0].type), 3);
    // The two words are built in opposite byte orders: 03 04 becomes 0x0304, high byte first,
    // while 05 06 becomes 0x0605, low byte first.
    QCOMPARE(int(found[0].infoWord1), 0x0304);
    QCOMPARE(int(found[0].infoWord2), 0x0605);
    _protocol->stopScan();
    uint8_t major = 0, minor = 0;
    // Register reads have to work again after the scan on the same connection.
    QCOMPARE(_protocol->getProtocolVersion(kNode, &major, &minor), uint8_t(0));
}

// Runs the tests under a QCoreApplication, which supplies an event loop without a display. The
// .moc include is needed because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(tst_CanProtocolV1)
#include "tst_CanProtocolV1.moc"
