/*
 * Sends register reads and writes through a ClientDriver and checks both what the caller gets back
 * and what the simulated hand on the far end recorded. init() builds a fresh hand before each test
 * row and cleanup() destroys it, so faults, delays and recorded accesses do not carry over. A
 * typical test takes an open client from connectedClient(), sets a fault or delay for a start
 * register, issues requests, then compares error code, values and the hand's access list. Log
 * lines are checked too: ignoreMessage() has to precede the request that logs, and an announced
 * line that does not appear fails the test.
 */
#include <QtTest>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <memory>

#include "client_driver.h"
#include "modbus-rtu_client_qt.h"
#include "register_test_rig.h"
#include "virtual_hand_modbus.h"

// Lets a Fault travel as a test data column through addColumn() and QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(VirtualHandModbus::Fault)

namespace {

// Records the debug lines of the varn.transport category while it lives.
class TransportLog
{
public:
    TransportLog()
    {
        // The list is static and outlives the object, so lines of an earlier log have to go before
        // recording starts.
        _lines.clear();
        _previous = qInstallMessageHandler(&TransportLog::record);
    }
    ~TransportLog() { qInstallMessageHandler(_previous); }
    TransportLog(const TransportLog&) = delete;
    TransportLog& operator=(const TransportLog&) = delete;
    const QStringList& lines() const { return _lines; }

private:
    // Takes the place of QtTest's own handler and passes nothing on: lines of other categories are
    // dropped, and an ignoreMessage() announcement cannot be met while a TransportLog lives.
    static void record(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (context.category != nullptr && qstrcmp(context.category, "varn.transport") == 0)
            _lines.append(text);
    }

    // Static because qInstallMessageHandler() takes a plain function pointer, which carries no
    // object. Two logs alive at once would therefore share this list, and the second would empty
    // it.
    static inline QStringList _lines;
    QtMessageHandler _previous = nullptr;
};

} // namespace

// The Modbus-RTU register client against a libmodbus RTU server on a pseudo-terminal.
class tst_ModbusRtuClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // QtTest runs a slot ending in _data first, then the slot of the same name once per row, with
    // init() and cleanup() around each row.
    void create_servesOnlyQtModbus_data();
    void create_servesOnlyQtModbus();
    void create_givesDistinctObjects();
    void releasingLastOwner_closesTheLine();
    void identity_andScanIsRefused();
    void translateError_data();
    void translateError();

    void connect_missingDeviceFails_reconnectingWorks();
    void read_deliversValuesInAddressOrder();
    void read_wrongValueCount_isReadError();
    void read_closedLine_failsAtOnce();
    void request_silentHand_timesOutAfterOneRetry_data();
    void request_silentHand_timesOutAfterOneRetry();
    void read_faultyReply_isReported_data();
    void read_faultyReply_isReported();
    void write_acknowledged_reachesTheHand();
    void lateReply_isNeverTakenForTheNextRequest_data();
    void lateReply_isNeverTakenForTheNextRequest();
    void answerWithinRetry_lateAnswerOfTheRetryIsNotTaken_data();
    void answerWithinRetry_lateAnswerOfTheRetryIsNotTaken();
    void slowHand_everyMotorGetsItsOwnValue();
    void write_echoOfAnotherWrite_isInvalidReply_data();
    void write_echoOfAnotherWrite_isInvalidReply();
    void drain_framesOfAnotherNodeDoNotEndIt();
    void nodeZero_readTimesOutAndWriteIsNotSent();
    void disconnectWhileWaiting_endsTheRequest();
    void lineGoneAway_closesAndLaterRequestsFailAtOnce();
    void lineGoneAway_notifiesOnceButNotForDisconnect();

private:
    std::shared_ptr<ClientDriver> connectedClient();
    int openDescriptorsOf(const QString& path) const;

    // Also written out as the leading byte 11 in the raw reply frames below, so a change here has
    // to be made in those hex strings as well.
    static constexpr uint8_t kNode = 0x11;
    // Lives from init() to cleanup(). The clients are locals of the test functions, so they are
    // gone before the hand is.
    std::unique_ptr<VirtualHandModbus> _hand;
};

void tst_ModbusRtuClient::initTestCase()
{
    // The debug lines have to be switched on, or the announced messages would not appear and their
    // tests would fail. Qt's own Modbus categories are silenced to keep the output readable.
    QLoggingCategory::setFilterRules(QStringLiteral("varn.transport.debug=true\nqt.modbus*=false"));
}

void tst_ModbusRtuClient::init()
{
    _hand = std::make_unique<VirtualHandModbus>(2);
    // A failure here makes QtTest skip the test function, so the tests can rely on an open
    // pseudo-terminal.
    QVERIFY(_hand->open());
    _hand->withModel([](HandModel& model) {
        // The read tests depend on this identity: registers 1001 to 1004 then hold 0x0302, 16,
        // 0x2001 and 0x0105.
        setRegisterHandIdentity(model, kNode);
        model.fullTravelMs = 0;
    });
}

void tst_ModbusRtuClient::cleanup()
{
    _hand.reset();
}

// Gives an empty pointer both when the factory refuses and when the line does not open, so callers
// check the result with QVERIFY(client) before using it.
std::shared_ptr<ClientDriver> tst_ModbusRtuClient::connectedClient()
{
    auto client = ClientDriver::create("qtmodbus");
    if (client && !client->connectDevice(_hand->slavePath().toUtf8().constData(), 115200))
        return {};
    return client;
}

// Counts the links in /proc/self/fd that point at the path, which ties this test to Linux.
// Descriptors that other parts of the process hold on the same path count too, so callers compare
// with a count taken beforehand.
int tst_ModbusRtuClient::openDescriptorsOf(const QString& path) const
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because the links of interest lead to a terminal device, which Qt
    // lists neither as a regular file nor as a directory.
    for (const QFileInfo& entry : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.symLinkTarget() == path)
            ++count;
    }
    return count;
}

// Two names yield a client, qtmodbus and qtcanbus. The match is on the whole name and its letter
// case, so "QtModbus" and "qtmod" give an empty pointer.
void tst_ModbusRtuClient::create_servesOnlyQtModbus_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("isServed");
    QTest::newRow("qtmodbus") << QByteArray("qtmodbus") << true;
    QTest::newRow("libmodbus is refused") << QByteArray("libmodbus") << false;
    QTest::newRow("empty name") << QByteArray("") << false;
    QTest::newRow("other letter case") << QByteArray("QtModbus") << false;
    QTest::newRow("prefix only") << QByteArray("qtmod") << false;
    QTest::newRow("qtcanbus") << QByteArray("qtcanbus") << true;
}

void tst_ModbusRtuClient::create_servesOnlyQtModbus()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, isServed);
    QCOMPARE(bool(ClientDriver::create(type.constData())), isServed);
}

void tst_ModbusRtuClient::create_givesDistinctObjects()
{
    auto first = ClientDriver::create("qtmodbus");
    auto second = ClientDriver::create("qtmodbus");
    QVERIFY(first && second);
    QVERIFY(first != second);
    // The factory keeps no reference of its own, so the caller's last pointer decides how long the
    // client lives. releasingLastOwner_closesTheLine() builds on this.
    QCOMPARE(first.use_count(), 1);
}

void tst_ModbusRtuClient::releasingLastOwner_closesTheLine()
{
    const int before = openDescriptorsOf(_hand->slavePath());
    auto client = connectedClient();
    QVERIFY(client);
    QCOMPARE(openDescriptorsOf(_hand->slavePath()), before + 1);
    client.reset();
    // No event loop pass lies between the reset and this count, so the descriptor has to be closed
    // within the destruction itself and not by a deferred event.
    QCOMPARE(openDescriptorsOf(_hand->slavePath()), before);
}

void tst_ModbusRtuClient::identity_andScanIsRefused()
{
    auto client = ClientDriver::create("qtmodbus");
    QCOMPARE(client->getName(), "ModBus");
    QCOMPARE(client->getType(), 1);
    bool unused = false;
    bool isCalled = false;
    // Scanning is refused by the return value alone: the callback must not run, and stopScan() has
    // to be harmless with no scan going on.
    QVERIFY(!client->startScan(unused, [&](VarnInfo*) { isCalled = true; }));
    client->stopScan();
    QVERIFY(!isCalled);
}

// Codes 0 to 8 keep their number, and larger ones fall back to 8, so both 9 and 200 come out as 8.
void tst_ModbusRtuClient::translateError_data()
{
    QTest::addColumn<int>("qtError");
    QTest::addColumn<int>("expected");
    for (int code = 0; code <= 8; ++code)
        QTest::addRow("%d unchanged", code) << code << code;
    QTest::newRow("9 is unknown") << 9 << 8;
    QTest::newRow("200 is unknown") << 200 << 8;
}

void tst_ModbusRtuClient::translateError()
{
    QFETCH(int, qtError);
    QFETCH(int, expected);
    ModBusRTUClientQT client;
    QCOMPARE(int(client.translateError(static_cast<QModbusDevice::Error>(qtError))), expected);
}

void tst_ModbusRtuClient::connect_missingDeviceFails_reconnectingWorks()
{
    auto client = ClientDriver::create("qtmodbus");
    // A failed connect must leave the object usable: the read below ends in ConnectionError, and
    // the same client then opens the real line.
    QVERIFY(!client->connectDevice("/dev/varn-does-not-exist", 115200));
    std::vector<uint16_t> values;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendReadRequest failed: .+"));
    QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::ConnectionError);

    const QByteArray device = _hand->slavePath().toUtf8();
    QVERIFY(client->connectDevice(device.constData(), 115200));
    // Connecting an open client starts over on a closed line instead of failing.
    QVERIFY(client->connectDevice(device.constData(), 115200));
    QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::NoError);
    client->disconnectDevice();
    QVERIFY(client->connectDevice(device.constData(), 115200));
    QCOMPARE(client->readRegisters(kNode, 1003, 2, values), ClientDriver::NoError);
    QCOMPARE(values, (std::vector<uint16_t>{0x2001, 0x0105}));
}

void tst_ModbusRtuClient::read_deliversValuesInAddressOrder()
{
    auto client = connectedClient();
    QVERIFY(client);
    // Starts with more entries than are requested, to show that the result replaces the vector's
    // content: five sevens become three values, with nothing appended or left over.
    std::vector<uint16_t> values{7, 7, 7, 7, 7};
    QCOMPARE(client->readRegisters(kNode, 1001, 3, values), ClientDriver::NoError);
    QCOMPARE(values, (std::vector<uint16_t>{0x0302, 16, 0x2001}));
    const auto accesses = _hand->accesses();
    // One recorded access also shows that an answer in time triggers no retry.
    QCOMPARE(accesses.size(), size_t(1));
    QCOMPARE(accesses[0].function, VirtualHandModbus::kReadHoldingRegisters);
    QCOMPARE(accesses[0].start, uint16_t(1001));
    QCOMPARE(accesses[0].count, uint16_t(3));
}

void tst_ModbusRtuClient::read_wrongValueCount_isReadError()
{
    auto client = connectedClient();
    QVERIFY(client);
    // The hand answers the request for three registers with two values. The client reports
    // ReadError but still hands over what came, here 0x0302 and 16.
    _hand->setValueCountDelta(1001, -1);
    QTest::ignoreMessage(QtDebugMsg, "Invalid values.size() 2, expected 3");
    std::vector<uint16_t> values;
    QCOMPARE(client->readRegisters(kNode, 1001, 3, values), ClientDriver::ReadError);
    QCOMPARE(values, (std::vector<uint16_t>{0x0302, 16}));
}

void tst_ModbusRtuClient::read_closedLine_failsAtOnce()
{
    auto client = ClientDriver::create("qtmodbus");
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendReadRequest failed: .+"));
    std::vector<uint16_t> values{1, 2};
    QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::ConnectionError);
    // With no reply at all the caller's vector stays as it was, unlike after a reply of the wrong
    // length.
    QCOMPARE(values, (std::vector<uint16_t>{1, 2}));
    QVERIFY(_hand->accesses().empty());
}

void tst_ModbusRtuClient::request_silentHand_timesOutAfterOneRetry_data()
{
    QTest::addColumn<bool>("isWrite");
    QTest::newRow("read") << false;
    QTest::newRow("write") << true;
}

void tst_ModbusRtuClient::request_silentHand_timesOutAfterOneRetry()
{
    QFETCH(bool, isWrite);
    auto client = connectedClient();
    QVERIFY(client);
    _hand->setNoReply(1009);
    std::vector<uint16_t> values{42};
    if (isWrite) {
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendWriteRequest replied TimeoutError, .+"));
        QCOMPARE(client->writeRegisters(kNode, 1009, {0}), ClientDriver::TimeoutError);
    } else {
        QCOMPARE(client->readRegisters(kNode, 1009, 1, values), ClientDriver::TimeoutError);
        QCOMPARE(values, std::vector<uint16_t>{42});
    }
    // The request and its one retry reached the hand.
    QCOMPARE(_hand->accessesTouching(1009).size(), size_t(2));
}

void tst_ModbusRtuClient::read_faultyReply_isReported_data()
{
    QTest::addColumn<VirtualHandModbus::Fault>("fault");
    QTest::addColumn<int>("expected");
    // One object serves all rows, so it is reset with {} before a different kind of fault is set.
    // Otherwise the earlier fault would still be part of the next row.
    VirtualHandModbus::Fault fault;
    fault.exceptionCode = 2;
    QTest::newRow("exception: illegal data address") << fault << int(ClientDriver::ProtocolError);
    fault.exceptionCode = 4;
    QTest::newRow("exception: server failure") << fault << int(ClientDriver::ProtocolError);
    fault = {};
    fault.hasBadCrc = true;
    QTest::newRow("bad CRC is dropped") << fault << int(ClientDriver::TimeoutError);
    fault = {};
    fault.rawReply = QByteArray::fromHex("1103");
    QTest::newRow("truncated frame") << fault << int(ClientDriver::TimeoutError);
    fault.rawReply = QByteArray::fromHex("ff00ff00aa55");
    QTest::newRow("line noise") << fault << int(ClientDriver::TimeoutError);
    // A well-formed answer to the very request, two registers holding 0x0302 and 16, except that
    // it comes from node 0x12 instead of 0x11. Only the node address can rule it out.
    fault.rawReply = VirtualHandModbus::rtuFrame(QByteArray::fromHex("12030403020010"));
    QTest::newRow("answer from another node") << fault << int(ClientDriver::TimeoutError);
    fault = {};
    fault.valueCountDelta = 1;
    QTest::newRow("more values than asked") << fault << int(ClientDriver::ReadError);
}

void tst_ModbusRtuClient::read_faultyReply_isReported()
{
    QFETCH(VirtualHandModbus::Fault, fault);
    QFETCH(int, expected);
    auto client = connectedClient();
    QVERIFY(client);
    if (fault.valueCountDelta != 0)
        QTest::ignoreMessage(QtDebugMsg, "Invalid values.size() 3, expected 2");
    _hand->setFault(1001, fault);
    std::vector<uint16_t> values;
    QCOMPARE(int(client->readRegisters(kNode, 1001, 2, values)), expected);

    // The client is fit for the next request.
    _hand->clearFaults();
    // Reads other registers than before, so a leftover of the faulty exchange would show up as
    // wrong values.
    QCOMPARE(client->readRegisters(kNode, 1003, 2, values), ClientDriver::NoError);
    QCOMPARE(values, (std::vector<uint16_t>{0x2001, 0x0105}));
}

void tst_ModbusRtuClient::write_acknowledged_reachesTheHand()
{
    auto client = connectedClient();
    QVERIFY(client);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendWriteRequest replied NoError, "));
    QCOMPARE(client->writeRegisters(kNode, 1135, {100, 200, 300}), ClientDriver::NoError);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendWriteRequest replied NoError, "));
    QCOMPARE(client->writeRegisters(kNode, 1009, {0}), ClientDriver::NoError);
    const auto accesses = _hand->accesses();
    QCOMPARE(accesses.size(), size_t(2));
    QCOMPARE(accesses[0].values, (std::vector<uint16_t>{100, 200, 300}));
    QCOMPARE(accesses[1].values, std::vector<uint16_t>{0});
    const HandModel model = _hand->model();
    // The block starts at 1135, so its third value, 300, lands in register 1137, the position
    // target of motors[2].
    QCOMPARE(model.motors[2].posTarget, uint16_t(300));
    QCOMPARE(model.beepSwitch, uint8_t(0));
}

void tst_ModbusRtuClient::lateReply_isNeverTakenForTheNextRequest_data()
{
    QTest::addColumn<bool>("isWrite");
    QTest::newRow("two reads of the same size") << false;
    QTest::newRow("two writes") << true;
}

void tst_ModbusRtuClient::lateReply_isNeverTakenForTheNextRequest()
{
    QFETCH(bool, isWrite);
    auto client = connectedClient();
    QVERIFY(client);
    // The hand answers after the client gave up on the request and its retry (100 ms each for
    // reads, 750 ms each for writes).
    VirtualHandModbus::Fault late;
    // Both delays lie just past the two time-outs together: 250 ms against 2 x 100 for reads, 1600
    // ms against 2 x 750 for writes.
    late.delayMs = isWrite ? 1600 : 250;
    // Writes: the retry's answer follows the first one's at once, since a hand this slow on every
    // write could never be told apart from one that acknowledges the wrong request.
    late.remaining = isWrite ? 1 : -1;
    _hand->setFault(isWrite ? 1008 : 1001, late);
    if (isWrite) {
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendWriteRequest replied TimeoutError, "));
        QCOMPARE(client->writeRegisters(kNode, 1008, {5}), ClientDriver::TimeoutError);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendWriteRequest replied NoError, "));
        QCOMPARE(client->writeRegisters(kNode, 1011, {9}), ClientDriver::NoError);
        // Acknowledged only once the hand has really taken it.
        QCOMPARE(_hand->model().buttonPressedCount, uint8_t(9));
    } else {
        std::vector<uint16_t> values;
        QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::TimeoutError);
        // A Modbus read reply carries no register address, so the late answer for 1001 fits this
        // request in node, function and length. Taken by mistake, it would deliver 0x0302 and 16
        // instead of the values below.
        QCOMPARE(client->readRegisters(kNode, 1003, 2, values), ClientDriver::NoError);
        QCOMPARE(values, (std::vector<uint16_t>{0x2001, 0x0105}));
    }
}

void tst_ModbusRtuClient::answerWithinRetry_lateAnswerOfTheRetryIsNotTaken_data()
{
    QTest::addColumn<bool>("isWrite");
    // Between one and two time-outs late: the answer to the first send meets the retry, and the
    // retry's own answer comes as late again.
    QTest::newRow("read 150 ms late, then a read of the same size") << false;
    QTest::newRow("write acknowledged 800 ms late, then a refused write") << true;
}

void tst_ModbusRtuClient::answerWithinRetry_lateAnswerOfTheRetryIsNotTaken()
{
    QFETCH(bool, isWrite);
    auto client = connectedClient();
    QVERIFY(client);
    if (isWrite) {
        // The first send times out at 750 ms and the retry runs until 1500 ms, so the answer at
        // 800 ms completes the write while the retry's own acknowledgement is still to come.
        _hand->setReplyDelay(1008, 800);
        // The hand refuses the second write: only its own answer can say so.
        _hand->setException(1011, 4);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendWriteRequest replied NoError, "));
        QCOMPARE(client->writeRegisters(kNode, 1008, {5}), ClientDriver::NoError);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendWriteRequest replied ProtocolError, "));
        QCOMPARE(client->writeRegisters(kNode, 1011, {9}), ClientDriver::ProtocolError);
        QCOMPARE(_hand->model().buttonPressedCount, uint8_t(0));
    } else {
        // Falls between the time-out at 100 ms and the end of the retry at 200 ms: the read
        // succeeds, and one more answer for 1001 is still on its way when the next read starts.
        _hand->setReplyDelay(1001, 150);
        std::vector<uint16_t> values;
        QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::NoError);
        QCOMPARE(values, (std::vector<uint16_t>{0x0302, 16}));
        QCOMPARE(client->readRegisters(kNode, 1003, 2, values), ClientDriver::NoError);
        QCOMPARE(values, (std::vector<uint16_t>{0x2001, 0x0105}));
    }
}

void tst_ModbusRtuClient::slowHand_everyMotorGetsItsOwnValue()
{
    _hand->withModel([](HandModel& model) {
        for (int m = 0; m < 6; ++m)
            model.motors[m].currentLimit = static_cast<uint16_t>(900 + m);
    });
    // Longer than the 100 ms read time-out, so each read is answered during its retry and leaves a
    // second answer behind. All six replies have the same shape, and a mix-up would show as a
    // shifted value, such as 900 where motor 1 should give 901.
    _hand->setReplyDelay(VirtualHandModbus::kAnyRegister, 130);
    auto client = connectedClient();
    QVERIFY(client);
    for (uint16_t m = 0; m < 6; ++m) {
        std::vector<uint16_t> values;
        QCOMPARE(client->readRegisters(kNode, static_cast<uint16_t>(1095 + m), 1, values), ClientDriver::NoError);
        QCOMPARE(values, std::vector<uint16_t>{static_cast<uint16_t>(900 + m)});
    }
}

// Each echo differs from its write in one field. 1011 is 0x03f3 and 1135 is 0x046f, so 03f0 names
// register 1008 and 0470 names 1136; the other two rows change the value from 9 to 5 and the count
// from 3 to 2.
void tst_ModbusRtuClient::write_echoOfAnotherWrite_isInvalidReply_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QByteArray>("echo");     // body of the acknowledgement, CRC appended here
    QTest::newRow("single register: another address") << 1011 << QList<int>{9} << QByteArray::fromHex("110603f00009");
    QTest::newRow("single register: another value") << 1011 << QList<int>{9} << QByteArray::fromHex("110603f30005");
    QTest::newRow("block: another address") << 1135 << QList<int>{1, 2, 3} << QByteArray::fromHex("111004700003");
    QTest::newRow("block: another count") << 1135 << QList<int>{1, 2, 3} << QByteArray::fromHex("1110046f0002");
}

void tst_ModbusRtuClient::write_echoOfAnotherWrite_isInvalidReply()
{
    QFETCH(int, start);
    QFETCH(QList<int>, values);
    QFETCH(QByteArray, echo);
    auto client = connectedClient();
    QVERIFY(client);
    VirtualHandModbus::Fault fault;
    fault.rawReply = VirtualHandModbus::rtuFrame(echo);
    _hand->setFault(start, fault);
    const std::vector<uint16_t> words(values.begin(), values.end());
    // The frame is valid, so the exchange itself counts as NoError. The comparison of the echo
    // with the request is what turns the result into InvalidReplyError.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendWriteRequest replied NoError, "));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Write acknowledgement echoes register "));
    QCOMPARE(client->writeRegisters(kNode, static_cast<uint16_t>(start), words), ClientDriver::InvalidReplyError);
}

void tst_ModbusRtuClient::drain_framesOfAnotherNodeDoNotEndIt()
{
    auto client = connectedClient();
    QVERIFY(client);
    _hand->setReplyDelay(1001, 150);
    std::vector<uint16_t> values;
    QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::NoError);
    // The retry's answer is due about 150 ms from now; another node answers on the line before it.
    const QByteArray otherNode = VirtualHandModbus::rtuFrame(QByteArray::fromHex("120304aaaabbbb"));
    // Runs while readRegisters() below is waiting, which works because that call lets the event
    // loop turn. If the foreign frame ended the wait for the old answer, the values of 1001 could
    // be taken for those of 1003.
    QTimer::singleShot(50, this, [this, otherNode] { _hand->sendFromAnotherNode(otherNode); });
    QCOMPARE(client->readRegisters(kNode, 1003, 2, values), ClientDriver::NoError);
    QCOMPARE(values, (std::vector<uint16_t>{0x2001, 0x0105}));
}

void tst_ModbusRtuClient::nodeZero_readTimesOutAndWriteIsNotSent()
{
    auto client = connectedClient();
    QVERIFY(client);
    std::vector<uint16_t> values{7};
    // Collects the lines to show that one of them is absent, whereas ignoreMessage() can only
    // demand that a line appears.
    TransportLog log;
    QCOMPARE(client->readRegisters(0, 1001, 2, values), ClientDriver::TimeoutError);
    QCOMPARE(values, std::vector<uint16_t>{7});
    QCOMPARE(client->writeRegisters(0, 1011, {9}), ClientDriver::TimeoutError);
    // A broadcast write would have reached the hand, and it acts on broadcasts.
    QVERIFY(_hand->accesses().empty());
    QCOMPARE(_hand->model().buttonPressedCount, uint8_t(0));
    for (const QString& line : log.lines())
        QVERIFY2(!line.startsWith(QLatin1String("Invalid values.size()")), qPrintable(line));
    // Node 0 leaves nothing behind for a real node.
    QCOMPARE(client->readRegisters(kNode, 1003, 2, values), ClientDriver::NoError);
}

void tst_ModbusRtuClient::disconnectWhileWaiting_endsTheRequest()
{
    auto client = connectedClient();
    QVERIFY(client);
    _hand->setNoReply(1001);
    // Fires 20 ms into the read below, well before its first time-out at 100 ms, so the disconnect
    // comes from within the wait while client is still in scope.
    QTimer::singleShot(20, this, [&client] { client->disconnectDevice(); });
    std::vector<uint16_t> values;
    const ClientDriver::Error error = client->readRegisters(kNode, 1001, 2, values);
    // Which error ends the interrupted request is left open; it just must not count as success.
    QVERIFY2(error != ClientDriver::NoError, ClientDriver::errorText(error));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendReadRequest failed: .+"));
    QCOMPARE(client->readRegisters(kNode, 1003, 2, values), ClientDriver::ConnectionError);
}

void tst_ModbusRtuClient::lineGoneAway_closesAndLaterRequestsFailAtOnce()
{
    auto client = connectedClient();
    QVERIFY(client);
    std::vector<uint16_t> values;
    QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::NoError);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Serial line lost, closing: "));
    _hand->close();
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendReadRequest failed: .+"));
    ClientDriver::Error error = ClientDriver::NoError;
    // The loss is noticed through the event loop, so the first tries may still end in another
    // error. qWaitFor() repeats the read while handling events, and the last error is kept for the
    // failure text.
    const bool isRefused = QTest::qWaitFor(
        [&] { return (error = client->readRegisters(kNode, 1001, 2, values)) == ClientDriver::ConnectionError; }, 2000);
    QVERIFY2(isRefused, ClientDriver::errorText(error));
}

void tst_ModbusRtuClient::lineGoneAway_notifiesOnceButNotForDisconnect()
{
    auto client = connectedClient();
    QVERIFY(client);
    int losses = 0;
    QObject context;
    // Registered once, before the disconnect and the second connect below: the notice has to
    // outlast both and still report the later loss.
    client->notifyOnLoss(&context, [&losses] { ++losses; });
    // A disconnect of our own is no loss.
    client->disconnectDevice();
    QVERIFY(client->connectDevice(_hand->slavePath().toUtf8().constData(), 115200));
    std::vector<uint16_t> values;
    QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::NoError);
    QCOMPARE(losses, 0);

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Serial line lost, closing: "));
    _hand->close();
    QTRY_COMPARE_WITH_TIMEOUT(losses, 1, 3000);
    // Closed by then: a request fails at once.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sendReadRequest failed: .+"));
    QCOMPARE(client->readRegisters(kNode, 1001, 2, values), ClientDriver::ConnectionError);
    // A request refused on the closed line is not counted as a further loss.
    QCOMPARE(losses, 1);
}

// Supplies a QCoreApplication without a window system, enough for the timers and serial events
// these tests rely on.
QTEST_GUILESS_MAIN(tst_ModbusRtuClient)
#include "tst_ModbusRtuClient.moc"
