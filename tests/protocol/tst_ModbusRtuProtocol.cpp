/*
 * Checks the Modbus-RTU protocol classes of register layouts 1 and 2 by calling their device
 * operations against a virtual hand and comparing three things: the returned status, the register
 * accesses the hand recorded, and the values delivered. makeRig builds a new hand, fills its model
 * with known values and connects a new protocol object to it, so recorded traffic and cached
 * calibration start empty. In the larger tables a data row carries the device call itself as an
 * Operation, and a short test body runs it and compares the results as text. Other tests change
 * the model, inject faults or delay replies between calls to show caching, retries, refusal while
 * busy and recovery after a disconnect. The manufacture key is a process-wide setting, so init()
 * restores it before each test or row.
 */
#include <QtTest>

#include <QLoggingCategory>
#include <QTimer>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "modbus-rtu_protocol_v1.h"
#include "modbus-rtu_protocol_v2.h"
#include "protocol_settings.h"
#include "register_test_rig.h"
#include "varn_protocol.h"
#include "virtual_hand_modbus.h"

namespace {

// Address of the simulated hand, 17 in decimal, which is why the setID row expects W1005=17. A
// request to kNode + 1 finds nobody and times out.
constexpr uint8_t kNode = 0x11;
// Held as a uint8_t because QtTest checks the exact type of a value streamed into a column, and
// the status columns are uint8_t.
constexpr uint8_t kRefused = VarnProtocol::STATUS_REFUSED;

// One device operation: runs it and describes its outputs (or what the hand now holds).
using Run = std::function<uint8_t(VarnProtocol&, VirtualHandModbus&, QString&)>;
// Wraps one call so that it can travel through a QtTest data column. Rows are built in a _data()
// function and run later in the test body, so a lambda stored here must not hold references to
// locals of the _data() function.
struct Operation
{
    // Returns the status of the call and puts its results as text into the QString. A lambda that
    // leaves the string alone yields an empty text, so its row expects an empty outputs column.
    Run run;
};

// The hand's record as text: "R1001x2" for a read, "W1010=500" or "W1135=[1,2,3]" for a write.
QString traffic(const VirtualHandModbus& hand)
{
    // Accesses are listed in the order the hand recorded them, retries included, so one string
    // comparison checks registers, counts, values, order and the absence of further requests.
    QStringList parts;
    for (const VirtualHandModbus::Access& access : hand.accesses()) {
        if (access.function == VirtualHandModbus::kReadHoldingRegisters) {
            parts << QStringLiteral("R%1x%2").arg(access.start).arg(access.count);
        } else if (access.values.size() == 1) {
            // One value is printed bare, so a block write of one register reads the same as a
            // single write: setCaliData with one motor shows as W1020=4100.
            parts << QStringLiteral("W%1=%2").arg(access.start).arg(access.values[0]);
        } else {
            // This branch also takes a write without values, which prints as W1125=[] and so stays
            // distinct from no traffic at all.
            parts << QStringLiteral("W%1=[%2]").arg(access.start).arg(
                joined(access.values.data(), static_cast<int>(access.values.size())));
        }
    }
    // With no accesses the result is an empty string, which compares equal to QString(); the tests
    // that expect silence rely on that.
    return parts.join(' ');
}

// The manufacture block a dialog passes: the key low byte first, then the 26 record bytes.
std::vector<uint8_t> manufactureBlock(uint16_t key, int recordBytes = 26)
{
    // Key 0x1234 gives the bytes 34 12. With the default 26 record bytes the block is 28 bytes
    // long, the length the setManufactureData rows pass.
    std::vector<uint8_t> block{static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
    for (int i = 0; i < recordBytes; ++i)
        block.push_back(static_cast<uint8_t>(0x10 + i));
    // Record byte i has the value 0x10 + i, so a shifted or swapped byte changes the expected
    // words. Byte 25, the last of a full record, is 0x29.
    return block;
}

// Words of a manufacture block: register k holds bytes 2 + 2k (high) and 3 + 2k (low).
QString manufactureWords(int recordBytes)
{
    // The key bytes are left out because they do not go to the hand. A 26-byte record gives 13
    // words, from 0x1011 = 4113 up to 0x2829 = 10281.
    QStringList words;
    for (int k = 0; 2 * k < recordBytes; ++k) {
        const int high = 0x10 + 2 * k;
        // An odd record has no low byte for its last register, so zero is expected there. With 25
        // bytes, k = 12 gives high 0x28 and low 0, which is 0x2800 = 10240.
        const int low = 2 * k + 1 < recordBytes ? 0x10 + 2 * k + 1 : 0;
        words << QString::number(high << 8 | low);
    }
    return words.join(',');
}

} // namespace

// QtTest keeps column values in its meta-type system, so addColumn and QFETCH need these
// declarations. The macro has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(VirtualHandModbus::Fault)

// The two Modbus-RTU register layouts against the libmodbus-backed virtual hand on a pty.
class tst_ModbusRtuProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void factory_servesBothLayoutsOnce();
    void operation_registersAndOutputs_data();
    void operation_registersAndOutputs();
    void translateError_data();
    void translateError();
    void positionMapping_data();
    void positionMapping();
    void uncalibratedStart_isReadAgainAtTheNextCall();
    void thumbRootPreset_firstMatchWithin1024_data();
    void thumbRootPreset_firstMatchWithin1024();
    void severalTransactions_stopAtFirstFailure_data();
    void severalTransactions_stopAtFirstFailure();
    void badArguments_refusedWithoutTraffic_data();
    void badArguments_refusedWithoutTraffic();
    void manufactureKey_isTheOneHandedIn_data();
    void manufactureKey_isTheOneHandedIn();
    void gainConversion_data();
    void gainConversion();
    void emptyBlocks_writtenButNotRead();
    void notConnected_failsWithoutTraffic();
    void nestedOperation_isRefusedAsBusy();
    void nodeZero_timesOutWithoutTraffic();
    void slowHand_currentLimitsDoNotShift();
    void disconnectWhileWaiting_endsTheOperation();

private:
    // A fresh hand of the layout and a fresh protocol connected to it; false on failure.
    bool makeRig(int layout);
    // Adds the same expectation for both layouts, as rows named "v1 ..." and "v2 ...". Use it just
    // for operations whose registers and results agree in both; where they differ, two rows are
    // added by hand.
    void addBoth(const char* name, const Operation& operation, uint8_t status, const QString& traffic,
                 const QString& outputs);

    // Declared before _protocol, so that on destruction the protocol goes first and lets go of the
    // line while the hand's end of it still exists. cleanup() and makeRig keep the same order.
    std::unique_ptr<VirtualHandModbus> _hand;
    // Stays null when makeRig fails before connecting, so a test must check makeRig with QVERIFY
    // before it uses this pointer.
    std::shared_ptr<VarnProtocol> _protocol;
};

void tst_ModbusRtuProtocol::initTestCase()
{
    // Rules are separated by line breaks. The tests provoke time-outs, exceptions and malformed
    // answers on purpose, and the messages about them would bury the test results.
    QLoggingCategory::setFilterRules(QStringLiteral("varn.transport.debug=false\nqt.modbus*=false"));
}

void tst_ModbusRtuProtocol::init()
{
    // QtTest calls init() before each test function and also before each data row. Without this
    // line, a row of manufactureKey_isTheOneHandedIn that sets another key or none would make
    // later setManufactureData rows fail.
    ProtocolSettings::setManufactureKey(ProtocolSettings::kDefaultManufactureKey);
}

void tst_ModbusRtuProtocol::cleanup()
{
    // The protocol is released first because it is still connected to the terminal that the hand
    // owns.
    _protocol.reset();
    _hand.reset();
}

bool tst_ModbusRtuProtocol::makeRig(int layout)
{
    // Some tests call makeRig more than once or loop over both layouts, so the old protocol is
    // dropped before its hand is replaced in the next step.
    _protocol.reset();
    _hand = std::make_unique<VirtualHandModbus>(layout);
    if (!_hand->open())
        return false;
    // The model is filled before the protocol connects, so the first request already sees the
    // known values.
    _hand->withModel([](HandModel& model) {
        setRegisterProtocolHand(model, kNode);
        // Only the Modbus layouts hold stop parameters.
        for (int m = 0; m < 6; ++m) {
            // Each value is a base plus the motor index, so an answer for the wrong motor or the
            // wrong parameter shows up. Motor 3 holds 13, 803, 203 and 1003, the text expected in
            // the getFingerStopParam rows.
            HandModel::Motor& motor = model.motors[m];
            motor.stallSpeed = static_cast<uint16_t>(10 + m);
            motor.stallCurrent = static_cast<uint16_t>(800 + m);
            motor.stopAfterPeriod = static_cast<uint16_t>(200 + m);
            motor.retryAfterPeriod = static_cast<uint16_t>(1000 + m);
        }
    });
    // The high byte is non-zero on purpose: getNodeError must deliver the low byte, 0x1B, and a
    // result taken from the other half would be seen.
    _hand->setNodeError(0x011B);
    // Layout 1 selects the V1 class and any other number the V2 class, while the hand is built
    // with the number itself. Both sides must speak the same layout for the registers to match.
    if (layout == 1)
        _protocol = std::make_shared<ModBusRTUProtocolV1>();
    else
        _protocol = std::make_shared<ModBusRTUProtocolV2>();
    // The temporary byte array lives until the end of this full expression, so the device name
    // stays valid for the whole connect call.
    return _protocol->connect(_hand->slavePath().toUtf8().constData(), 115200);
}

void tst_ModbusRtuProtocol::addBoth(const char* name, const Operation& operation, uint8_t status,
                                    const QString& expectedTraffic, const QString& outputs)
{
    // The values are streamed in the order of the addColumn calls of
    // operation_registersAndOutputs_data: layout, operation, status, traffic, outputs. QtTest
    // checks type and number, but the two QString columns could be swapped unnoticed.
    for (int layout : {1, 2})
        QTest::addRow("v%d %s", layout, name) << layout << operation << status << expectedTraffic << outputs;
}

void tst_ModbusRtuProtocol::factory_servesBothLayoutsOnce()
{
    // The third argument varies between the calls (0, 7 and 3) and must not influence the choice:
    // asking for version 1 with 0 and with 3 has to give the same shared object.
    const auto v1 = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 1, 0);
    const auto v2 = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 2, 7);
    QVERIFY(v1 && v2);
    QVERIFY(v1 != v2);
    QCOMPARE(VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 1, 3), v1);
    // There is no layout 3, so the factory must answer with a null pointer and not fall back to a
    // neighbouring version.
    QVERIFY(!VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 3, 0));
    QVERIFY(VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CANBUS, 1, 0) != v1);
    QCOMPARE(v1->protocolName(), "ModBus-RTU");
    QCOMPARE(v1->protocolType(), 1);
    QCOMPARE(v1->protocolVersion(), 1);
    QCOMPARE(v2->protocolName(), "ModBus-RTU");
    QCOMPARE(v2->protocolVersion(), 2);

    // As the scan uses it: a serial device name and a baud rate, then the version probes. The line
    // is exclusive, so the rig's own instance lets go of it first.
    QVERIFY(makeRig(1));
    // makeRig is used here for the hand; its own protocol object only stands in the way of the
    // shared instance under test.
    _protocol->disconnect();
    QVERIFY(v1->connect(_hand->slavePath().toUtf8().constData(), 115200));
    uint8_t major = 0, minor = 0;
    uint16_t revision = 0;
    QCOMPARE(v1->getFirmwareVersion(kNode, &major, &minor, &revision), 0);
    QCOMPARE(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision), QStringLiteral("3.2.16"));
    QCOMPARE(v1->getProtocolVersion(kNode, &major, &minor), 0);
    QCOMPARE(QStringLiteral("%1.%2").arg(major).arg(minor), QStringLiteral("2.1"));
    // No hand has this address, so the probe ends as a time-out. A scan can tell an empty address
    // from a refusing device by this status.
    QCOMPARE(v1->getFirmwareVersion(kNode + 1, &major, &minor, &revision), VarnProtocol::STATUS_TIMEOUT);
    // v1 is shared and outlives this test, so it must not stay attached to a terminal that
    // cleanup() is about to remove.
    v1->disconnect();
}

void tst_ModbusRtuProtocol::operation_registersAndOutputs_data()
{
    // These columns are filled by addBoth and by the hand-written rows alike, so a change of order
    // or type has to be made in both places.
    QTest::addColumn<int>("layout");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<uint8_t>("status");
    QTest::addColumn<QString>("traffic");
    QTest::addColumn<QString>("outputs");

    // Reads.
    addBoth("getProtocolVersion", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint8_t major = 0, minor = 0;
                const uint8_t status = p.getProtocolVersion(kNode, &major, &minor);
                out = QStringLiteral("%1.%2").arg(major).arg(minor);
                return status;
            }},
            0, "R1000x1", "2.1");
    // The first register, 0x0302, splits into major 3 and minor 2; the second, 0x0010, is the
    // revision 16. The result is the text 3.2.16.
    addBoth("getFirmwareVersion 0x0302 0x0010", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint8_t major = 0, minor = 0;
                uint16_t revision = 0;
                const uint8_t status = p.getFirmwareVersion(kNode, &major, &minor, &revision);
                out = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
                return status;
            }},
            0, "R1001x2", "3.2.16");
    // Type and boot version are printed in hexadecimal and the middle field in decimal, so
    // 20.1.0105 means type 0x20, version 1 and boot 0x0105.
    addBoth("getHardwareVersion", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint8_t type = 0, version = 0;
                uint16_t boot = 0;
                const uint8_t status = p.getHardwareVersion(kNode, &type, &version, &boot);
                out = QStringLiteral("%1.%2.%3").arg(type, 2, 16).arg(version).arg(boot, 4, 16, QChar('0'));
                return status;
            }},
            0, "R1003x2", "20.1.0105");
    // The end points at 1020 are read before the start points at 1030, then the thumb-root points
    // at 1040. The two counts go in as the sizes wanted and are printed again to show what the
    // call leaves in them.
    addBoth("getCaliData 6 and 3", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t end[6] = {}, start[6] = {}, thumb[3] = {};
                uint8_t motors = 6, points = 3;
                const uint8_t status = p.getCaliData(kNode, end, start, &motors, thumb, &points);
                out = joined(end, 6) + ' ' + joined(start, 6) + ' ' + joined(thumb, 3)
                      + QStringLiteral(" %1 %2").arg(motors).arg(points);
                return status;
            }},
            0, "R1020x6 R1030x6 R1040x3",
            "4000,4001,4002,4003,4004,4005 100,101,102,103,104,105 1000,5000,9000 6 3");
    // A per-motor register is a base plus the motor index: motor 1 reads P at 1045 + 1, and I, D
    // and the fourth gain at steps of ten registers. They are four separate transactions, so a
    // failure can fall between them.
    addBoth("getFingerPID", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                float pg = 0, ig = 0, dg = 0, gg = 0;
                const uint8_t status = p.getFingerPID(kNode, 1, &pg, &ig, &dg, &gg);
                out = gains(pg, ig, dg, gg);
                return status;
            }},
            0, "R1046x1 R1056x1 R1066x1 R1076x1", "1.5 0.25 0.13 2");
    addBoth("getFingerCurrentLimit", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t value = 0;
                const uint8_t status = p.getFingerCurrentLimit(kNode, 2, &value);
                out = QString::number(value);
                return status;
            }},
            0, "R1097x1", "902");
    // The layouts differ by ten registers here. Register 1188 is the second stop parameter of
    // motor 3 in layout 1 but the first in layout 2, so the wrong class would hit a valid register
    // with another meaning.
    const Operation stopParams{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
        uint16_t values[4] = {};
        const uint8_t status = p.getFingerStopParam(kNode, 3, &values[0], &values[1], &values[2], &values[3]);
        out = joined(values, 4);
        return status;
    }};
    QTest::addRow("v1 getFingerStopParam") << 1 << stopParams << uint8_t(0)
                                           << QString("R1178x1 R1188x1 R1198x1 R1208x1") << QString("13,803,203,1003");
    QTest::addRow("v2 getFingerStopParam") << 2 << stopParams << uint8_t(0)
                                           << QString("R1188x1 R1198x1 R1208x1 R1218x1") << QString("13,803,203,1003");
    addBoth("getFingerCurrent", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t value = 0;
                const uint8_t status = p.getFingerCurrent(kNode, 3, &value);
                out = QString::number(value);
                return status;
            }},
            0, "R1108x1", "103");
    addBoth("getFingerForceTarget", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t value = 0;
                const uint8_t status = p.getFingerForceTarget(kNode, 4, &value);
                out = QString::number(value);
                return status;
            }},
            0, "R1119x1", "504");
    // The buffer is one byte longer than the request and filled with 0xAA. An odd count of 35
    // needs 18 registers, or 36 bytes, and the trailing aa in the expected text proves that the
    // surplus byte is not copied out.
    const Operation tactile35{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
        uint8_t data[36];
        std::fill(std::begin(data), std::end(data), 0xAA);
        uint8_t count = 35;
        const uint8_t status = p.getFingerForce(kNode, 0, &count, data);
        out = QByteArray(reinterpret_cast<const char*>(data), 36).toHex() + QStringLiteral(" %1").arg(count);
        return status;
    }};
    // Layout 1 reads region 0 from 1120 on, through the force targets, holes, speeds and targets;
    // the odd last byte is the low byte of the 18th register (1137 = 3000 = 0x0bb8).
    QTest::addRow("v1 getFingerForce 35 bytes")
        << 1 << tactile35 << uint8_t(0) << QString("R1120x18")
        << QString("01f9" "0000000000000000" "ffffffffffffffffffffffff" "0000000000000000" "03e807d0" "b8" "aa 35");
    // Layout 2 serves the region's sensor bytes 0x00.. at 2000; the odd last byte is a high byte.
    QTest::addRow("v2 getFingerForce 35 bytes")
        << 2 << tactile35 << uint8_t(0) << QString("R2000x18")
        << QString("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122" "aa 35");
    // The limits are the calibration points themselves: the end point of motor 4 is read first
    // from 1024 and delivered as high, then the start point from 1034 as low, giving 104 4004.
    addBoth("getFingerPosLimit", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t low = 0, high = 0;
                const uint8_t status = p.getFingerPosLimit(kNode, 4, &low, &high);
                out = QStringLiteral("%1 %2").arg(low).arg(high);
                return status;
            }},
            0, "R1024x1 R1034x1", "104 4004");
    // Reads convert from the 0..65535 scale to the calibrated range and round to nearest. Motor 1
    // has start 101 and end 4001: target 2000 gives 101 + 2000 * 3900 / 65535 = 220.02, so 220,
    // and present 3000 gives 279.53, so 280. The calibration points are fetched first, start
    // before end.
    addBoth("getFingerPosAbs maps both", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t target = 0, current = 0;
                const uint8_t status = p.getFingerPosAbs(kNode, 1, &target, &current);
                out = QStringLiteral("%1 %2").arg(target).arg(current);
                return status;
            }},
            0, "R1031x1 R1021x1 R1136x1 R1146x1", "220 280");
    // A null target is allowed here and saves the read of 1136. getFingerPos is stricter and
    // refuses a null target, as a row of the bad-argument table shows.
    addBoth("getFingerPosAbs without target", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t current = 0;
                const uint8_t status = p.getFingerPosAbs(kNode, 1, nullptr, &current);
                out = QString::number(current);
                return status;
            }},
            0, "R1031x1 R1021x1 R1146x1", "280");
    // This is the raw counterpart of getFingerPosAbs: no calibration is read and the register
    // values come back unchanged.
    addBoth("getFingerPos", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t target = 0, current = 0;
                const uint8_t status = p.getFingerPos(kNode, 2, &target, &current);
                out = QStringLiteral("%1 %2").arg(target).arg(current);
                return status;
            }},
            0, "R1137x1 R1147x1", "3000 4000");
    addBoth("getFingerAngle signed", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                int16_t target = 0, current = 0;
                const uint8_t status = p.getFingerAngle(kNode, 0, &target, &current);
                out = QStringLiteral("%1 %2").arg(target).arg(current);
                return status;
            }},
            0, "R1155x1 R1165x1", "-100 -97");
    // Three thumb-root points are read, then the present position of motor 5 at 1150. The position
    // 5100 lies 100 from the second point, 5000, so the preset is index 1.
    addBoth("getThumbRootPos", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t position = 0;
                uint8_t preset = 0;
                const uint8_t status = p.getThumbRootPos(kNode, &position, &preset);
                out = QStringLiteral("%1 %2").arg(position).arg(preset);
                return status;
            }},
            0, "R1040x3 R1150x1", "5100 1");
    // The calibration points are fetched motor by motor, but targets and present positions come as
    // one block each. The rounding is visible at motor 2: 102 + 3000 * 3900 / 65535 = 280.53
    // becomes 281.
    addBoth("getFingerPosAbsAll 3", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t targets[3] = {}, currents[3] = {};
                uint8_t count = 3;
                const uint8_t status = p.getFingerPosAbsAll(kNode, targets, currents, &count);
                out = joined(targets, 3) + ' ' + joined(currents, 3) + QStringLiteral(" %1").arg(count);
                return status;
            }},
            0, "R1030x1 R1020x1 R1031x1 R1021x1 R1032x1 R1022x1 R1135x3 R1145x3", "160,220,281 219,280,340 3");
    addBoth("getFingerPosAll 6", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t targets[6] = {}, currents[6] = {};
                uint8_t count = 6;
                const uint8_t status = p.getFingerPosAll(kNode, targets, currents, &count);
                out = joined(targets, 6) + ' ' + joined(currents, 6);
                return status;
            }},
            0, "R1135x6 R1145x6", "1000,2000,3000,4000,5000,5000 2000,3000,4000,5000,6000,5100");
    addBoth("getFingerAngleAll 6", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                int16_t targets[6] = {}, currents[6] = {};
                uint8_t count = 6;
                const uint8_t status = p.getFingerAngleAll(kNode, targets, currents, &count);
                out = joined(targets, 6) + ' ' + joined(currents, 6);
                return status;
            }},
            0, "R1155x6 R1165x6", "-100,-200,-300,-400,-500,-600 -97,-197,-297,-397,-497,-597");
    // The register is forced to 0x0102 so that its two halves differ; the expected 2 shows that
    // the low byte is delivered.
    addBoth("getSelfTestLevel low byte", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                hand.overrideRegister(1008, 0x0102);
                uint8_t value = 0;
                const uint8_t status = p.getSelfTestLevel(kNode, &value);
                out = QString::number(value);
                return status;
            }},
            0, "R1008x1", "2");
    addBoth("getBeepSwitch", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint8_t value = 0;
                const uint8_t status = p.getBeepSwitch(kNode, &value);
                out = QString::number(value);
                return status;
            }},
            0, "R1009x1", "1");
    addBoth("getButtonPressedCnt", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint8_t value = 0;
                const uint8_t status = p.getButtonPressedCnt(kNode, &value);
                out = QString::number(value);
                return status;
            }},
            0, "R1011x1", "4");
    addBoth("getBatteryVoltage", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint16_t value = 0;
                const uint8_t status = p.getBatteryVoltage(kNode, &value);
                out = QString::number(value);
                return status;
            }},
            0, "R1007x1", "11900");
    // The outputs start at -1, a value none of the expected gains has. In layout 1 the call is
    // refused without traffic and the four values must still be -1.
    const Operation forcePid{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
        float pg = -1, ig = -1, dg = -1, gg = -1;
        const uint8_t status = p.getForcePID(kNode, 1, &pg, &ig, &dg, &gg);
        out = gains(pg, ig, dg, gg);
        return status;
    }};
    QTest::addRow("v1 getForcePID unsupported") << 1 << forcePid << kRefused << QString() << QString("-1 -1 -1 -1");
    QTest::addRow("v2 getForcePID") << 2 << forcePid << uint8_t(0) << QString("R1226x1 R1236x1 R1246x1 R1256x1")
                                    << QString("0.5 0.75 1.25 3");
    const Operation speedCtrl{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
        uint16_t brake = 0, accelerate = 0;
        float ratio = 0;
        const uint8_t status = p.getFingerSpeedCtrlParams(kNode, &brake, &accelerate, &ratio);
        out = QStringLiteral("%1 %2 %3").arg(brake).arg(accelerate).arg(ratio);
        return status;
    }};
    // Layout 2 keeps the same three registers 50 higher, at 1281 to 1283. The ratio travels in
    // hundredths, like the gains.
    QTest::addRow("v1 getFingerSpeedCtrlParams") << 1 << speedCtrl << uint8_t(0)
                                                 << QString("R1231x1 R1232x1 R1233x1") << QString("300 200 0.75");
    QTest::addRow("v2 getFingerSpeedCtrlParams") << 2 << speedCtrl << uint8_t(0)
                                                 << QString("R1281x1 R1282x1 R1283x1") << QString("300 200 0.75");
    // The 27th byte is a guard: 26 bytes fit 13 registers exactly, and the trailing aa shows that
    // nothing is written past the requested length.
    const Operation manufacture{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
        uint8_t data[27];
        std::fill(std::begin(data), std::end(data), 0xAA);
        uint8_t length = 26;
        const uint8_t status = p.getManufactureData(kNode, data, &length);
        out = QByteArray(reinterpret_cast<const char*>(data), 27).toHex() + QStringLiteral(" %1").arg(length);
        return status;
    }};
    const QString record = QStringLiteral("0103") + QByteArray("VH0000000001").toHex() + "00000000"
                           + QByteArray("TEST").toHex() + "00000000" + "aa 26";
    // Register 1215 starts the manufacture record in layout 1, while in layout 2 the same area
    // holds a stop parameter, with motor 3's at 1218. The record sits at 1265 there.
    QTest::addRow("v1 getManufactureData 26") << 1 << manufacture << uint8_t(0) << QString("R1215x13") << record;
    QTest::addRow("v2 getManufactureData 26") << 2 << manufacture << uint8_t(0) << QString("R1265x13") << record;
    // getNodeError returns the error code itself and has no separate status, so the lambda reports
    // a fixed 0 and the code is checked through the outputs text.
    addBoth("getNodeError low byte", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                out = QString::number(p.getNodeError(kNode), 16);
                return uint8_t(0);
            }},
            0, "R1006x1", "1b");
    // The array is filled with sevens beforehand to show that a refused call leaves the caller's
    // data as it was.
    addBoth("getUID unsupported", {[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
                uint32_t uid[3] = {7, 7, 7};
                const uint8_t status = p.getUID(kNode, uid);
                out = QStringLiteral("%1,%2,%3").arg(uid[0]).arg(uid[1]).arg(uid[2]);
                return status;
            }},
            kRefused, "", "7,7,7");
    addBoth("getUsageStat unsupported", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                uint32_t total = 0, perMotor[6] = {};
                return p.getUsageStat(kNode, &total, perMotor, 6);
            }},
            kRefused, "", "");

    // Writes.
    addBoth("reset", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                const uint8_t status = p.reset(kNode, 0);
                out = QString::number(hand.model().resetCount);
                return status;
            }},
            0, "W1014=0", "1");
    addBoth("powerOff writes 1", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                const uint8_t status = p.powerOff(kNode);
                out = QString::number(hand.model().powerOffCount);
                return status;
            }},
            0, "W1015=1", "1");
    // The new address equals the present one, 0x11, so the hand does not move to another address.
    addBoth("setID", {[](VarnProtocol& p, VirtualHandModbus&, QString&) { return p.setID(kNode, kNode); }}, 0,
            "W1005=17", "");
    addBoth("calibrate", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                const uint8_t status = p.calibrate(kNode, 0x1234);
                out = QString::number(hand.model().lastCalibrateKey, 16);
                return status;
            }},
            0, "W1012=4660", "1234");
    // The arrays are passed as end, start and thumb points, followed by the motor count and the
    // point count. The writes go out in the same order, and the model is read back at index 2 to
    // check the last value of each block.
    addBoth("setCaliData 3 and 3", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                uint16_t end[3] = {4100, 4101, 4102}, start[3] = {110, 111, 112}, thumb[3] = {1100, 5100, 9100};
                const uint8_t status = p.setCaliData(kNode, end, start, thumb, 3, 3);
                const HandModel model = hand.model();
                out = QStringLiteral("%1 %2 %3").arg(model.motors[2].caliEnd).arg(model.motors[2].caliStart)
                          .arg(model.thumbRootPoints[2]);
                return status;
            }},
            0, "W1020=[4100,4101,4102] W1030=[110,111,112] W1040=[1100,5100,9100]", "4102 112 9100");
    // Gains are sent as hundredths and cut off, not rounded: 0.999 becomes 99.
    addBoth("setFingerPID hundredths truncated", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.setFingerPID(kNode, 1, 1.5f, 0.999f, 0.0f, 2.0f);
            }},
            0, "W1046=150 W1056=99 W1066=0 W1076=200", "");
    addBoth("setFingerCurrentLimit", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                const uint8_t status = p.setFingerCurrentLimit(kNode, 2, 950);
                out = QString::number(hand.model().motors[2].currentLimit);
                return status;
            }},
            0, "W1097=950", "950");
    addBoth("setFingerForceTarget", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.setFingerForceTarget(kNode, 4, 700);
            }},
            0, "W1119=700", "");
    addBoth("setFingerPosLimit unsupported", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.setFingerPosLimit(kNode, 1, 0, 100);
            }},
            kRefused, "", "");
    addBoth("fingerStart unsupported", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.fingerStart(kNode, 1);
            }},
            kRefused, "", "");
    addBoth("fingerStop unsupported", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.fingerStop(kNode, 1);
            }},
            kRefused, "", "");
    // Writes convert the other way and truncate: (220 - 101) * 65535 / 3900 = 1999.66 is sent as
    // 1999. A position read as 220 from target 2000 therefore does not go back as exactly 2000.
    addBoth("setFingerPosAbs", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.setFingerPosAbs(kNode, 1, 220, 10);
            }},
            0, "R1031x1 R1021x1 W1126=2570 W1136=1999", "");
    // A speed byte is widened by 257, which repeats it in both halves of the register: 255 becomes
    // 65535 and 10 becomes 2570. The full byte range thus covers the full register range, and the
    // speed goes out before the position.
    addBoth("setFingerPos speed 255", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                const uint8_t status = p.setFingerPos(kNode, 2, 30000, 255);
                out = QString::number(hand.model().motors[2].posTarget);
                return status;
            }},
            0, "W1127=65535 W1137=30000", "30000");
    addBoth("setFingerPos speeds 1 and 0", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                const uint8_t status = p.setFingerPos(kNode, 0, 10, 1);
                // The second call is made only if the first succeeded, so the row reports the
                // first failing status. Speed 0 is sent as 0 and its write is not skipped.
                return status != 0 ? status : p.setFingerPos(kNode, 0, 20, 0);
            }},
            0, "W1125=257 W1135=10 W1125=0 W1135=20", "");
    // Negative angles travel as two's complement, so -100 goes out as 65536 - 100 = 65436, and the
    // model reads it back as -100.
    addBoth("setFingerAngle negative", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                const uint8_t status = p.setFingerAngle(kNode, 0, -100, 10);
                out = QString::number(hand.model().motors[0].angleTarget);
                return status;
            }},
            0, "W1125=2570 W1155=65436", "-100");
    // Each motor is converted with its own points: (160 - 100) * 65535 / 3900 = 1008.2 gives 1008,
    // and (281 - 102) * 65535 / 3900 = 3007.9 gives 3007. Speeds then go out as one block and
    // positions as another.
    addBoth("setFingerPosAbsAll 3", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                uint16_t positions[3] = {160, 220, 281};
                uint8_t speeds[3] = {1, 2, 3};
                return p.setFingerPosAbsAll(kNode, positions, speeds, 3);
            }},
            0, "R1030x1 R1020x1 R1031x1 R1021x1 R1032x1 R1022x1 W1125=[257,514,771] W1135=[1008,1999,3007]", "");
    addBoth("setFingerPosAll 3", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                uint16_t positions[3] = {100, 200, 300};
                uint8_t speeds[3] = {0, 1, 255};
                return p.setFingerPosAll(kNode, positions, speeds, 3);
            }},
            0, "W1125=[0,257,65535] W1135=[100,200,300]", "");
    addBoth("setFingerAngleAll 3", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                int16_t angles[3] = {-1, 0, 1};
                uint8_t speeds[3] = {10, 20, 30};
                return p.setFingerAngleAll(kNode, angles, speeds, 3);
            }},
            0, "W1125=[2570,5140,7710] W1155=[65535,0,1]", "");
    addBoth("setSelfTestLevel", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.setSelfTestLevel(kNode, 2);
            }},
            0, "W1008=2", "");
    addBoth("setBeepSwitch", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.setBeepSwitch(kNode, 0);
            }},
            0, "W1009=0", "");
    addBoth("beep", {[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
                const uint8_t status = p.beep(kNode, 500);
                out = QString::number(hand.model().lastBeepDuration);
                return status;
            }},
            0, "W1010=500", "500");
    addBoth("setButtonPressedCnt", {[](VarnProtocol& p, VirtualHandModbus&, QString&) {
                return p.setButtonPressedCnt(kNode, 3);
            }},
            0, "W1011=3", "");
    addBoth("startInit writes 1", {[](VarnProtocol& p, VirtualHandModbus&, QString&) { return p.startInit(kNode); }},
            0, "W1013=1", "");
    const Operation setForcePid{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        return p.setFingerForcePID(kNode, 1, 0.5f, 0.25f, 1.0f, 3.5f);
    }};
    QTest::addRow("v1 setFingerForcePID unsupported") << 1 << setForcePid << kRefused << QString() << QString();
    QTest::addRow("v2 setFingerForcePID") << 2 << setForcePid << uint8_t(0)
                                          << QString("W1226=50 W1236=25 W1246=100 W1256=350") << QString();
    // The ratio 0.755 becomes 75 by the same truncation as the gains; the other two values are
    // sent as they are.
    const Operation setSpeedCtrl{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        return p.setFingerSpeedCtrlParams(kNode, 310, 210, 0.755f);
    }};
    QTest::addRow("v1 setFingerSpeedCtrlParams") << 1 << setSpeedCtrl << uint8_t(0)
                                                 << QString("W1231=310 W1232=210 W1233=75") << QString();
    QTest::addRow("v2 setFingerSpeedCtrlParams") << 2 << setSpeedCtrl << uint8_t(0)
                                                 << QString("W1281=310 W1282=210 W1283=75") << QString();
    const Operation setStopParams{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        return p.setFingerStopParam(kNode, 3, 11, 12, 13, 14);
    }};
    QTest::addRow("v1 setFingerStopParam") << 1 << setStopParams << uint8_t(0)
                                           << QString("W1178=11 W1188=12 W1198=13 W1208=14") << QString();
    QTest::addRow("v2 setFingerStopParam") << 2 << setStopParams << uint8_t(0)
                                           << QString("W1188=11 W1198=12 W1208=13 W1218=14") << QString();
    // The counter in the model tells whether the command took effect. In layout 1 it must stay 0,
    // because the call is refused before a request goes out.
    const Operation resetForce{[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
        const uint8_t status = p.resetForce(kNode);
        out = QString::number(hand.model().resetForceCount);
        return status;
    }};
    QTest::addRow("v1 resetForce unsupported") << 1 << resetForce << kRefused << QString() << QString("0");
    QTest::addRow("v2 resetForce writes 1") << 2 << resetForce << uint8_t(0) << QString("W1016=1") << QString("1");
    const Operation setManufacture{[](VarnProtocol& p, VirtualHandModbus& hand, QString& out) {
        // The block starts with the key that init() put in force, so the protocol accepts it. The
        // key is compared on this side; the hand receives just the 26 record bytes.
        std::vector<uint8_t> block = manufactureBlock(ProtocolSettings::kDefaultManufactureKey);
        const uint8_t status = p.setManufactureData(kNode, block.data(), static_cast<uint8_t>(block.size()));
        out = QString::number(hand.model().manufactureData[25], 16);
        return status;
    }};
    // The brackets copy the format of traffic(), so the expected text is W1215=[4113,...,10281] or
    // the same words at 1265.
    const QString words = QStringLiteral("=[") + manufactureWords(26) + ']';
    QTest::addRow("v1 setManufactureData 28") << 1 << setManufacture << uint8_t(0) << ("W1215" + words)
                                              << QString("29");
    QTest::addRow("v2 setManufactureData 28") << 2 << setManufacture << uint8_t(0) << ("W1265" + words)
                                              << QString("29");
}

void tst_ModbusRtuProtocol::operation_registersAndOutputs()
{
    QFETCH(int, layout);
    QFETCH(Operation, operation);
    QFETCH(uint8_t, status);
    QFETCH(QString, traffic);
    QFETCH(QString, outputs);
    // A new rig for each row keeps calibration cached by one operation from shortening the
    // expected traffic of another.
    QVERIFY(makeRig(layout));
    QString described;
    QCOMPARE(operation.run(*_protocol, *_hand, described), status);
    // The fetched column named traffic hides the helper function of that name; the leading ::
    // reaches the function.
    QCOMPARE(::traffic(*_hand), traffic);
    QCOMPARE(described, outputs);
}

void tst_ModbusRtuProtocol::translateError_data()
{
    QTest::addColumn<int>("clientError");
    QTest::addColumn<uint8_t>("status");
    // The zero is written as uint8_t(0) because a plain 0 is an int, and QtTest rejects a value
    // whose type differs from the column's.
    QTest::newRow("no error") << 0 << uint8_t(0);
    QTest::newRow("read error") << 1 << kRefused;
    QTest::newRow("write error") << 2 << kRefused;
    // Errors 3 and 4 become 0x10, while read and write errors 1 and 2 count as a refusal. Callers
    // can thus tell a broken link from a request that was not carried out.
    QTest::newRow("connection error") << 3 << uint8_t(0x10);
    QTest::newRow("configuration error") << 4 << uint8_t(0x10);
    QTest::newRow("time-out") << 5 << uint8_t(3);
    for (int code = 6; code <= 9; ++code)
        QTest::addRow("%d is a link failure", code) << code << uint8_t(0x10);
}

void tst_ModbusRtuProtocol::translateError()
{
    QFETCH(int, clientError);
    QFETCH(uint8_t, status);
    // The mapping depends on the error number alone, so an unconnected object is enough and no
    // hand is needed.
    ModBusRTUProtocolV1 protocol;
    QCOMPARE(protocol.translateError(static_cast<ClientDriver::Error>(clientError)), status);
}

void tst_ModbusRtuProtocol::positionMapping_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("logicalTarget");
    QTest::addColumn<int>("logicalPresent");
    QTest::addColumn<QString>("readSingle");     // getFingerPosAbs: target present
    QTest::addColumn<QString>("readAll");        // getFingerPosAbsAll
    QTest::addColumn<int>("absolute");           // written by both setters
    QTest::addColumn<QString>("writtenWords");   // word at 1135 from setFingerPosAbs, then the All one

    // Logical 0 and 65535 must land exactly on the start and end points. Writing 150 gives 50 *
    // 65535 / 100 = 32767.5, cut to 32767.
    QTest::newRow("S100 E200 scale ends") << 100 << 200 << 0 << 65535 << "100 200" << "100 200" << 150
                                          << "32767 32767";
    // The two logical values around the middle map to 149.9992 and 150.0008, and both round to
    // 150. Truncating reads would give 149 for the first.
    QTest::newRow("S100 E200 middle") << 100 << 200 << 32767 << 32768 << "150 150" << "150 150" << 200
                                      << "65535 65535";
    // The single and the block operations differ for an end point of 65535: the single ones pass
    // values through unmapped, while the block ones still map, so logical 0 reads as 0 in one and
    // as 1000 in the other. A shared helper for both would break this row.
    QTest::newRow("S1000 E65535 single passes, All maps") << 1000 << 65535 << 65535 << 0 << "65535 0"
                                                           << "65535 1000" << 1000 << "1000 0";
    QTest::newRow("S1000 E65535 top") << 1000 << 65535 << 0 << 0 << "0 0" << "1000 1000" << 65535
                                      << "65535 65535";
    // A start point of 0 also makes the single operations pass values through. The block ones map
    // with it: 2000 * 4000 / 65535 = 122.07 reads as 122, and writing 100 gives 100 * 65535 / 4000
    // = 1638.4, sent as 1638.
    QTest::newRow("uncalibrated start") << 0 << 4000 << 2000 << 3000 << "2000 3000" << "122 183" << 100
                                        << "100 1638";
    // A range of width zero would mean a division by zero when writing, so 700 is passed on
    // unchanged. Reading needs no such division and gives the start point, 500.
    QTest::newRow("end equal to start: reads give the start, writes pass") << 500 << 500 << 2000 << 3000
                                                                          << "500 500" << "500 500" << 700
                                                                          << "700 700";
    // Absolute 50 is below the start point and would map to a negative number. It must be held at
    // 0, since wrapping into 16 bits would send the finger far off.
    QTest::newRow("below the range stops at 0") << 100 << 200 << 0 << 0 << "100 100" << "100 100" << 50 << "0 0";
    QTest::newRow("above the range stops at 65535") << 100 << 200 << 0 << 0 << "100 100" << "100 100" << 250
                                                    << "65535 65535";
    // With the start above the end, the signs cancel: (150 - 200) / (100 - 200) is one half,
    // giving 32767. Unsigned differences would spoil this case.
    QTest::newRow("reversed range") << 200 << 100 << 65535 << 0 << "100 200" << "100 200" << 150
                                    << "32767 32767";
}

void tst_ModbusRtuProtocol::positionMapping()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, logicalTarget);
    QFETCH(int, logicalPresent);
    QFETCH(QString, readSingle);
    QFETCH(QString, readAll);
    QFETCH(int, absolute);
    QFETCH(QString, writtenWords);
    QVERIFY(makeRig(2));
    // The calibration has to be in the model before the first call, because the protocol keeps the
    // points it has read. Motor 0 is used, so its registers are the bases 1030, 1020, 1135 and
    // 1145.
    _hand->withModel([&](HandModel& model) {
        model.motors[0].caliStart = static_cast<uint16_t>(start);
        model.motors[0].caliEnd = static_cast<uint16_t>(end);
        model.motors[0].posTarget = static_cast<uint16_t>(logicalTarget);
        model.motors[0].posPresent = static_cast<uint16_t>(logicalPresent);
    });

    uint16_t target = 0, present = 0;
    QCOMPARE(_protocol->getFingerPosAbs(kNode, 0, &target, &present), 0);
    QCOMPARE(QStringLiteral("%1 %2").arg(target).arg(present), readSingle);
    uint8_t count = 1;
    QCOMPARE(_protocol->getFingerPosAbsAll(kNode, &target, &present, &count), 0);
    QCOMPARE(QStringLiteral("%1 %2").arg(target).arg(present), readAll);

    // Drops the reads made so far, so that what touches register 1135 afterwards are the position
    // writes of the two setters.
    _hand->clearAccesses();
    uint16_t position = static_cast<uint16_t>(absolute);
    uint8_t speed = 0;
    QCOMPARE(_protocol->setFingerPosAbs(kNode, 0, position, speed), 0);
    QCOMPARE(_protocol->setFingerPosAbsAll(kNode, &position, &speed, 1), 0);
    QStringList written;
    // Filtering by register skips the speed writes at 1125 and a repeated read of the start point,
    // which occurs when that point is 0.
    for (const auto& access : _hand->accessesTouching(1135))
        written << QString::number(access.values.at(0));
    QCOMPARE(written.join(' '), writtenWords);
}

void tst_ModbusRtuProtocol::uncalibratedStart_isReadAgainAtTheNextCall()
{
    QVERIFY(makeRig(1));
    // A start point of 0 counts as not calibrated, so it must not be kept: the hand may be
    // calibrated while the protocol stays connected.
    _hand->withModel([](HandModel& model) { model.motors[3].caliStart = 0; });
    uint16_t target = 0, present = 0;
    QCOMPARE(_protocol->getFingerPosAbs(kNode, 3, &target, &present), 0);
    QCOMPARE(_protocol->getFingerPosAbs(kNode, 3, &target, &present), 0);
    QCOMPARE(QStringLiteral("%1 %2").arg(target).arg(present), QStringLiteral("4000 5000"));
    // The second call reads 1033 again but not 1023: the end point was kept from the first call,
    // the zero start point was not. Both positions come back unmapped, as 4000 5000.
    QCOMPARE(traffic(*_hand), QStringLiteral("R1033x1 R1023x1 R1138x1 R1148x1 R1033x1 R1138x1 R1148x1"));

    // Once the hand is calibrated the point is taken, and kept from then on.
    _hand->withModel([](HandModel& model) { model.motors[3].caliStart = 2000; });
    QCOMPARE(_protocol->getFingerPosAbs(kNode, 3, nullptr, &present), 0);
    // The start point is changed behind the protocol's back. If it were still being read, a
    // request to 1033 would appear in the traffic below.
    _hand->withModel([](HandModel& model) { model.motors[3].caliStart = 3000; });
    _hand->clearAccesses();
    QCOMPARE(_protocol->getFingerPosAbs(kNode, 3, nullptr, &present), 0);
    QCOMPARE(traffic(*_hand), QStringLiteral("R1148x1"));
}

void tst_ModbusRtuProtocol::thumbRootPreset_firstMatchWithin1024_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("preset");
    // The limit is inclusive: 2024 - 1000 = 1024 still matches, and one more gives 255, which
    // stands for no match.
    QTest::newRow("1024 above the first") << 5000 << 2024 << 0;
    QTest::newRow("1025 above the first") << 5000 << 2025 << 255;
    QTest::newRow("1000 below the second") << 5000 << 4000 << 1;
    QTest::newRow("1024 below the first") << 5000 << 0 << 0;
    // Position 1400 is 400 from the first point and only 100 from the second, yet index 0 is
    // expected. The search takes the first point within reach and not the nearest.
    QTest::newRow("two match, the first wins") << 1500 << 1400 << 0;
    // 10100 is 1100 beyond the last point, 9000, so no point is within reach.
    QTest::newRow("beyond the last") << 5000 << 10100 << 255;
}

void tst_ModbusRtuProtocol::thumbRootPreset_firstMatchWithin1024()
{
    QFETCH(int, second);
    QFETCH(int, position);
    QFETCH(int, preset);
    QVERIFY(makeRig(2));
    _hand->withModel([&](HandModel& model) {
        // The points are set before the first call, since that call stores them. Motor 5 is the
        // thumb root, whose present position is register 1150.
        model.thumbRootPoints = {{1000, static_cast<uint16_t>(second), 9000}};
        model.motors[5].posPresent = static_cast<uint16_t>(position);
    });
    uint16_t reported = 0;
    // 77 is neither a valid index nor 255, so a call that left the preset unset would be noticed.
    uint8_t index = 77;
    QCOMPARE(_protocol->getThumbRootPos(kNode, &reported, &index), 0);
    QCOMPARE(int(reported), position);
    QCOMPARE(int(index), preset);
    // The points are cached: a second call reads only the position.
    _hand->clearAccesses();
    // A null position pointer is accepted and the preset is still delivered, so a caller can ask
    // for the preset alone.
    QCOMPARE(_protocol->getThumbRootPos(kNode, nullptr, &index), 0);
    QCOMPARE(traffic(*_hand), QStringLiteral("R1150x1"));
}

void tst_ModbusRtuProtocol::severalTransactions_stopAtFirstFailure_data()
{
    QTest::addColumn<int>("faultRegister");
    QTest::addColumn<VirtualHandModbus::Fault>("fault");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<uint8_t>("status");
    QTest::addColumn<QString>("traffic");
    QTest::addColumn<QString>("outputs");

    // The faults cover the different ways a transaction can fail: no answer, an exception answer,
    // and an answer with one value too few or too many.
    VirtualHandModbus::Fault silent;
    silent.isSilent = true;
    VirtualHandModbus::Fault exception;
    exception.exceptionCode = 4;
    VirtualHandModbus::Fault shortBlock;
    shortBlock.valueCountDelta = -1;
    VirtualHandModbus::Fault longBlock;
    longBlock.valueCountDelta = 1;

    // Each read goes out twice: the request and its retry.
    QTest::newRow("getFingerPID: I times out, P kept")
        << 1056 << silent << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
               float pg = -1, ig = -1, dg = -1, gg = -1;
               const uint8_t status = p.getFingerPID(kNode, 1, &pg, &ig, &dg, &gg);
               out = gains(pg, ig, dg, gg);
               // P was read before the fault and is delivered, while I, D and the fourth gain keep
               // their -1. Outputs of such a call are therefore partly filled when the status is
               // not 0.
               return status;
           }}
        << uint8_t(VarnProtocol::STATUS_TIMEOUT) << QString("R1046x1 R1056x1 R1056x1") << QString("1.5 -1 -1 -1");
    // The refused write appears once in the traffic: an exception is an answer, so there is no
    // retry. P stays changed in the hand, since nothing is rolled back.
    QTest::newRow("setFingerPID: refused I, D and G not written")
        << 1056 << exception << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
               return p.setFingerPID(kNode, 1, 1.5f, 0.999f, 0.0f, 2.0f);
           }}
        << uint8_t(0x10) << QString("W1046=150 W1056=99") << QString();
    // Five values for a request of six are a refusal, and the five are not copied out. The start
    // and thumb blocks are not requested any more.
    QTest::newRow("getCaliData: 5 of 6 values, nothing delivered")
        << 1020 << shortBlock << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
               uint16_t end[6] = {}, start[6] = {}, thumb[3] = {};
               uint8_t motors = 6, points = 3;
               const uint8_t status = p.getCaliData(kNode, end, start, &motors, thumb, &points);
               out = joined(end, 6) + ' ' + joined(start, 6) + ' ' + joined(thumb, 3);
               return status;
           }}
        << kRefused << QString("R1020x6") << QString("0,0,0,0,0,0 0,0,0,0,0,0 0,0,0");
    // The end block has arrived complete and is kept, so a failing getCaliData can leave new end
    // points beside untouched start points.
    QTest::newRow("getCaliData: start block short, end points kept")
        << 1030 << shortBlock << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
               uint16_t end[2] = {}, start[2] = {}, thumb[3] = {};
               uint8_t motors = 2, points = 3;
               const uint8_t status = p.getCaliData(kNode, end, start, &motors, thumb, &points);
               out = joined(end, 2) + ' ' + joined(start, 2);
               return status;
           }}
        << kRefused << QString("R1020x2 R1030x2") << QString("4000,4001 0,0");
    QTest::newRow("setCaliData: end block refused, nothing more")
        << 1020 << exception << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
               uint16_t end[1] = {4100}, start[1] = {110}, thumb[1] = {1100};
               return p.setCaliData(kNode, end, start, thumb, 1, 1);
           }}
        << uint8_t(0x10) << QString("W1020=4100") << QString();
    // The speed goes first, so when the hand refuses it, the position is not sent and the finger
    // does not get a new target with an old speed.
    QTest::newRow("setFingerPos: speed refused, position not written")
        << 1127 << exception << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
               return p.setFingerPos(kNode, 2, 30000, 255);
           }}
        << uint8_t(0x10) << QString("W1127=65535") << QString();
    // Too many values are refused just like too few. Here the failure happens while calibration is
    // being read, so neither speed nor position goes out.
    QTest::newRow("setFingerPosAbs: cache fill of 2 values, nothing written")
        << 1021 << longBlock << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
               return p.setFingerPosAbs(kNode, 1, 220, 10);
           }}
        << kRefused << QString("R1031x1 R1021x1") << QString();
    // The points are checked before the position is read, and both outputs keep their 7.
    QTest::newRow("getThumbRootPos: two points, nothing delivered")
        << 1040 << shortBlock << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
               uint16_t position = 7;
               uint8_t preset = 7;
               const uint8_t status = p.getThumbRootPos(kNode, &position, &preset);
               out = QStringLiteral("%1 %2").arg(position).arg(preset);
               return status;
           }}
        << kRefused << QString("R1040x3") << QString("7 7");
    // With no status to return, getNodeError signals the failed read by the value 0xff, which a
    // caller has to tell apart from a real code.
    QTest::newRow("getNodeError: exception")
        << 1006 << exception << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString& out) {
               out = QString::number(p.getNodeError(kNode), 16);
               return uint8_t(0);
           }}
        << uint8_t(0) << QString("R1006x1") << QString("ff");
}

void tst_ModbusRtuProtocol::severalTransactions_stopAtFirstFailure()
{
    QFETCH(int, faultRegister);
    QFETCH(VirtualHandModbus::Fault, fault);
    QFETCH(Operation, operation);
    QFETCH(uint8_t, status);
    QFETCH(QString, traffic);
    QFETCH(QString, outputs);
    QVERIFY(makeRig(2));
    // The fault is set after makeRig because makeRig creates a new hand, and with it an empty set
    // of faults.
    _hand->setFault(faultRegister, fault);
    QString described;
    QCOMPARE(operation.run(*_protocol, *_hand, described), status);
    QCOMPARE(::traffic(*_hand), traffic);
    QCOMPARE(described, outputs);
}

void tst_ModbusRtuProtocol::badArguments_refusedWithoutTraffic_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<uint8_t>("status");

    // There are six motors, 0 to 5, so 6 is the first index out of range. It must be refused here:
    // base + 6 is a register the hand may well answer, for instance 1135 + 6.
    QTest::newRow("getFingerPosAbs motor 6") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint16_t target = 0, current = 0;
        return p.getFingerPosAbs(kNode, 6, &target, &current);
    }} << kRefused;
    QTest::newRow("setFingerPosAbs motor 255") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        return p.setFingerPosAbs(kNode, 255, 100, 1);
    }} << kRefused;
    QTest::newRow("setFingerPos motor 6") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        return p.setFingerPos(kNode, 6, 100, 1);
    }} << kRefused;
    QTest::newRow("getFingerPID motor 9") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        float g[4];
        return p.getFingerPID(kNode, 9, &g[0], &g[1], &g[2], &g[3]);
    }} << kRefused;
    // The buffers have room for seven entries, so the row tests the check of the count and would
    // not overrun memory if that check were missing.
    QTest::newRow("getFingerPosAbsAll count 7") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint16_t targets[7] = {}, currents[7] = {};
        uint8_t count = 7;
        return p.getFingerPosAbsAll(kNode, targets, currents, &count);
    }} << kRefused;
    QTest::newRow("setFingerPosAbsAll count 7") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint16_t positions[7] = {};
        uint8_t speeds[7] = {};
        return p.setFingerPosAbsAll(kNode, positions, speeds, 7);
    }} << kRefused;
    QTest::newRow("setFingerPosAll count 7") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint16_t positions[7] = {};
        uint8_t speeds[7] = {};
        return p.setFingerPosAll(kNode, positions, speeds, 7);
    }} << kRefused;
    QTest::newRow("setCaliData 4 thumb-root points") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint16_t end[6] = {}, start[6] = {}, thumb[4] = {};
        return p.setCaliData(kNode, end, start, thumb, 6, 4);
    }} << kRefused;
    QTest::newRow("getFingerPos without target") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint16_t current = 0;
        return p.getFingerPos(kNode, 0, nullptr, &current);
    }} << kRefused;
    // One byte cannot hold the two-byte key, so the length has to be checked before the key is
    // compared.
    QTest::newRow("setManufactureData without key bytes") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint8_t data[1] = {0x3C};
        return p.setManufactureData(kNode, data, 1);
    }} << kRefused;
    QTest::newRow("getFingerForce 0 bytes reads nothing") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint8_t count = 0;
        uint8_t data[1] = {0xAA};
        const uint8_t status = p.getFingerForce(kNode, 0, &count, data);
        // Outputs are not compared in this test, so a changed byte is reported through the status:
        // 0x77 would differ from the expected 0.
        return data[0] == 0xAA ? status : uint8_t(0x77);
    }} << uint8_t(0);
    // With length 0 the data pointer is not needed, and null is accepted as success.
    QTest::newRow("getManufactureData 0 bytes reads nothing") << Operation{[](VarnProtocol& p, VirtualHandModbus&, QString&) {
        uint8_t length = 0;
        return p.getManufactureData(kNode, nullptr, &length);
    }} << uint8_t(0);
}

void tst_ModbusRtuProtocol::badArguments_refusedWithoutTraffic()
{
    QFETCH(Operation, operation);
    QFETCH(uint8_t, status);
    QVERIFY(makeRig(2));
    QString described;
    QCOMPARE(operation.run(*_protocol, *_hand, described), status);
    // No traffic may appear even for the rows that succeed, since a request for zero bytes is
    // answered locally.
    QCOMPARE(traffic(*_hand), QString());
}

void tst_ModbusRtuProtocol::manufactureKey_isTheOneHandedIn_data()
{
    QTest::addColumn<int>("handedIn");        // -2: nothing handed in, -1: no valid key
    QTest::addColumn<int>("key");             // the key in the block's first two bytes
    QTest::addColumn<int>("length");
    QTest::addColumn<uint8_t>("status");
    QTest::addColumn<QString>("traffic");

    const QString block = QStringLiteral("W1265=[") + manufactureWords(26) + ']';
    QTest::newRow("default key") << -2 << 0x7A3C << 28 << uint8_t(0) << block;
    // The key in the block differs from the one in force by its lowest bit, so the whole value has
    // to be compared.
    QTest::newRow("default key, another typed") << -2 << 0x7A3D << 28 << kRefused << QString();
    QTest::newRow("handed-in key") << 0x1234 << 0x1234 << 28 << uint8_t(0) << block;
    QTest::newRow("default key no longer valid") << 0x1234 << 0x7A3C << 28 << kRefused << QString();
    QTest::newRow("no valid key refuses all") << -1 << 0x7A3C << 28 << kRefused << QString();
    // 27 bytes are the key and 25 record bytes, and still 13 registers are written. The last one
    // is 0x2800 = 10240.
    QTest::newRow("odd length pads the last low byte")
        << -2 << 0x7A3C << 27 << uint8_t(0) << QStringLiteral("W1265=[") + manufactureWords(25) + ']';
}

void tst_ModbusRtuProtocol::manufactureKey_isTheOneHandedIn()
{
    QFETCH(int, handedIn);
    QFETCH(int, key);
    QFETCH(int, length);
    QFETCH(uint8_t, status);
    QFETCH(QString, traffic);
    // For -2 neither branch runs and the default key set by init() stays in force. An empty
    // optional means that no key is accepted at all.
    if (handedIn == -1)
        ProtocolSettings::setManufactureKey(std::nullopt);
    else if (handedIn >= 0)
        ProtocolSettings::setManufactureKey(static_cast<uint16_t>(handedIn));
    QVERIFY(makeRig(2));
    // The caller's data ends at length: a byte past it must never be sent.
    std::vector<uint8_t> block = manufactureBlock(static_cast<uint16_t>(key));
    // The guard byte 0xEE is placed directly behind the passed length. In the odd case a read one
    // byte too far would send 0x28EE in place of 0x2800.
    block.resize(static_cast<size_t>(length));
    block.push_back(0xEE);
    QCOMPARE(_protocol->setManufactureData(kNode, block.data(), static_cast<uint8_t>(length)), status);
    QCOMPARE(::traffic(*_hand), traffic);
}

void tst_ModbusRtuProtocol::gainConversion_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("word");
    QTest::newRow("1.5") << 1.5f << 150;
    QTest::newRow("0.999 truncates") << 0.999f << 99;
    QTest::newRow("0.755 truncates") << 0.755f << 75;
    // 655.35f is slightly below its decimal value, and the product in single precision is about
    // 65534.996, so it is cut to 65534. In double precision from the literal the result could
    // differ.
    QTest::newRow("655.35 truncates in single precision") << 655.35f << 65534;
    // The product in single precision is 65536, one more than a register holds, and its low 16
    // bits are 0. The value wraps and is not held at 65535.
    QTest::newRow("655.36 wraps to 0") << 655.36f << 0;
    // -150 in 16 bits is 65536 - 150 = 65386.
    QTest::newRow("-1.5 as two's complement") << -1.5f << 65386;
    QTest::newRow("-0.001 truncates to 0") << -0.001f << 0;
    // A float of this size is a multiple of 65536, so the expected word works out as 0. Converting
    // it straight to an integer type would be undefined in C++, hence the need for a defined
    // remainder.
    QTest::newRow("huge keeps its low 16 bits") << 1.0e30f << int(std::fmod(double(1.0e30f * 100.0f), 65536.0));
    // Not-a-number and infinity have no integer value either, and the converter has to turn them
    // into 0 itself.
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 0;
}

void tst_ModbusRtuProtocol::gainConversion()
{
    QFETCH(float, value);
    QFETCH(int, word);
    QCOMPARE(int(RegisterProtocol::hundredthsFromFloat(value)), word);
}

void tst_ModbusRtuProtocol::emptyBlocks_writtenButNotRead()
{
    // An empty block write still goes out (the hand refuses it, and the second block is not sent);
    // an empty block read asks for nothing and succeeds.
    QVERIFY(makeRig(2));
    uint16_t positions[1] = {7};
    uint8_t speeds[1] = {};
    // The expected 0x10 is the hand's exception answer to the empty write, not a check of the
    // count on this side.
    QCOMPARE(_protocol->setFingerPosAll(kNode, positions, speeds, 0), uint8_t(0x10));
    uint8_t count = 0;
    // The same array serves for targets and present positions; it must still hold the 7
    // afterwards, because a count of 0 delivers nothing.
    QCOMPARE(_protocol->getFingerPosAll(kNode, positions, positions, &count), uint8_t(0));
    QCOMPARE(positions[0], uint16_t(7));
    uint16_t end[1] = {}, start[1] = {}, thumb[3] = {};
    uint8_t motors = 0, points = 3;
    // A motor count of 0 skips the end and start blocks, but the thumb-root points are still read,
    // as R1040x3 below shows.
    QCOMPARE(_protocol->getCaliData(kNode, end, start, &motors, thumb, &points), uint8_t(0));
    QCOMPARE(joined(thumb, 3), QStringLiteral("1000,5000,9000"));
    QCOMPARE(traffic(*_hand), QStringLiteral("W1125=[] R1040x3"));
}

void tst_ModbusRtuProtocol::notConnected_failsWithoutTraffic()
{
    ModBusRTUProtocolV2 protocol;
    // No rig is made, so nothing has been connected. getNodeError can report just a code and uses
    // kRefused, while calls with a status give 0x10.
    QCOMPARE(protocol.getNodeError(kNode), kRefused);
    uint16_t value = 0;
    QCOMPARE(protocol.getBatteryVoltage(kNode, &value), uint8_t(0x10));
    QCOMPARE(protocol.beep(kNode, 100), uint8_t(0x10));
}

void tst_ModbusRtuProtocol::nestedOperation_isRefusedAsBusy()
{
    QVERIFY(makeRig(2));
    // The hand answers late but within the time-out, so the first operation is still waiting when
    // the timer fires inside its wait.
    _hand->setReplyDelay(1007, 70);
    uint8_t nestedStatus = 0;
    uint8_t nestedNodeError = 0;
    // The lambda holds references to locals. That works because the wait in getBatteryVoltage runs
    // the event loop, and the timer fires there while this function is still active.
    QTimer::singleShot(5, this, [&] {
        nestedStatus = _protocol->beep(kNode, 100);
        nestedNodeError = _protocol->getNodeError(kNode);
    });
    uint16_t voltage = 0;
    QCOMPARE(_protocol->getBatteryVoltage(kNode, &voltage), 0);
    QCOMPARE(voltage, uint16_t(11900));
    // Starting a second request on the same line would mix the two answers, so the nested call
    // must return at once. The traffic below confirms that its write was not sent or queued.
    QCOMPARE(nestedStatus, VarnProtocol::STATUS_BUSY);
    QCOMPARE(nestedNodeError, kRefused);
    QCOMPARE(traffic(*_hand), QStringLiteral("R1007x1"));
    // Once the first has returned, the instance takes the next operation.
    QCOMPARE(_protocol->beep(kNode, 100), 0);
}

void tst_ModbusRtuProtocol::disconnectWhileWaiting_endsTheOperation()
{
    QVERIFY(makeRig(1));
    _hand->setNoReply(1056);
    QTimer::singleShot(20, this, [this] { _protocol->disconnect(); });
    float pg = -1, ig = -1, dg = -1, gg = -1;
    const uint8_t status = _protocol->getFingerPID(kNode, 1, &pg, &ig, &dg, &gg);
    // The exact status is left open; what matters is that the call returns, reports a failure and
    // keeps the P value already delivered.
    QVERIFY(status != 0);
    QCOMPARE(gains(pg, ig, dg, gg), QStringLiteral("1.5 -1 -1 -1"));
    // The instance connects again and carries on.
    QVERIFY(_protocol->connect(_hand->slavePath().toUtf8().constData(), 115200));
    // Without this the hand would still be silent at 1056 and the repeated call would time out.
    _hand->clearFaults();
    QCOMPARE(_protocol->getFingerPID(kNode, 1, &pg, &ig, &dg, &gg), 0);
}

void tst_ModbusRtuProtocol::nodeZero_timesOutWithoutTraffic()
{
    // Node 0 is the Modbus broadcast address: no hand answers it, and a write sent there would
    // reach every hand on the line.
    for (int layout : {1, 2}) {
        QVERIFY(makeRig(layout));
        uint8_t major = 0, minor = 0;
        uint16_t revision = 0;
        // The time-out is reported without a request on the line, so a caller sees the same status
        // as for an address where no hand answers.
        QCOMPARE(_protocol->getFirmwareVersion(0, &major, &minor, &revision), VarnProtocol::STATUS_TIMEOUT);
        QCOMPARE(_protocol->setButtonPressedCnt(0, 9), VarnProtocol::STATUS_TIMEOUT);
        QCOMPARE(traffic(*_hand), QString());
        // 4 is the count the rig put into the model; had the write of 9 gone out as a broadcast,
        // the hand could have taken it.
        QCOMPARE(_hand->model().buttonPressedCount, uint8_t(4));
    }
}

void tst_ModbusRtuProtocol::slowHand_currentLimitsDoNotShift()
{
    QVERIFY(makeRig(2));
    // Every answer comes after the retry has gone out; the retry's own answer follows as late.
    _hand->setReplyDelay(VirtualHandModbus::kAnyRegister, 130);
    for (uint8_t m = 0; m < 6; ++m) {
        uint16_t limit = 0;
        // A Modbus read answer carries node, function and data but no register address, so a late
        // answer for one motor looks valid for the next. Each request here leaves a second answer
        // behind, which has to be discarded.
        QCOMPARE(_protocol->getFingerCurrentLimit(kNode, m, &limit), VarnProtocol::STATUS_OK);
        // The limits are 900 to 905, all different. If a leftover answer were taken, motor 1 would
        // report 900 in place of 901.
        QCOMPARE(limit, static_cast<uint16_t>(900 + m));
    }
}

// Starts the tests with a QCoreApplication, which supplies the event loop for timers and serial
// waits without needing a display. The .moc file is included below because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(tst_ModbusRtuProtocol)
#include "tst_ModbusRtuProtocol.moc"
