#include <QtTest>

#include <QCanBusFrame>
#include <QLoggingCategory>

#include <algorithm>
#include <memory>
#include <vector>

#include "can_driver_qt.h"
#include "client_driver.h"
#include "register_test_rig.h"
#include "transport_settings.h"
#include "virtual_can.h"
#include "virtual_hand_canreg.h"

namespace {

constexpr uint8_t kNode = 5;
constexpr uint32_t kBitRate = 1000000;
// Upper limit for the polling checks; they go on as soon as their condition holds.
constexpr int kWaitMs = 3000;

// Joins the words with commas, so that a mismatch prints readable text: {1000, 2000} becomes
// "1000,2000" and an empty vector becomes "". Tests with a local variable of the same name have to
// call it as ::values.
QString values(const std::vector<uint16_t>& words)
{
    QStringList parts;
    for (uint16_t word : words)
        parts << QString::number(word);
    return parts.join(',');
}

} // namespace

// Lets a Fault be a column of a test table; addColumn and QFETCH need the type known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(VirtualHandCanReg::Fault)

// The CAN register client against the virtual hand on a virtualcan channel of this process.
class tst_CanDriverQT : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once, and init() and cleanup() around each test function and
    // each of its data rows. A slot ending in _data supplies the rows for the slot of the same
    // name.
    void initTestCase();
    void init();
    void cleanup();

    void factory_makesTheCanClient();
    void read_cutsIntoRequestsOfThree_data();
    void read_cutsIntoRequestsOfThree();
    void write_cutsIntoRequestsOfThree();
    void write_ackWithOtherCountStops();
    void answerFaults_data();
    void answerFaults();
    void lateAnswer_neverTakenByLaterRead();
    void lateAnswer_neverTakenForSameRequest_data();
    void lateAnswer_neverTakenForSameRequest();
    void lateRefusal_notTakenByAnotherNodesRead();
    void owedAnswer_awaitedBeforeItsNodesNextRequest_data();
    void owedAnswer_awaitedBeforeItsNodesNextRequest();
    void owedAnswer_awaitedAtMostTwoSecondsAfterAbortedWrite_data();
    void owedAnswer_awaitedAtMostTwoSecondsAfterAbortedWrite();
    void staleFrames_droppedBeforeRequest();
    void floodedBus_readStillAnswered();
    void noDevice_sendsNothing();
    void sendPacket_identifierFormat();
    void scan_probeAndAnswers();
    void scan_reportsEachNodeOnce();
    void scan_consumesFramesDuringRead();
    void scanCallback_mayStopAndClose();
    void connect_twiceThenAgainAfterDisconnect();
    void disconnectWhileWaiting_endsTheRead();

private:
    // A further hand on the rig's channel, its motors standing still; null when it cannot open.
    std::unique_ptr<VirtualHandCanReg> openHand(uint8_t node);
    // Sends one knock; true once every hand has received one.
    bool knockUntilJoined(const QList<VirtualHandCanReg*>& hands);

    QString _channel;
    std::unique_ptr<VirtualHandCanReg> _hand;
    std::unique_ptr<CanPeer> _peer;
    std::shared_ptr<ClientDriver> _client;
};

void tst_CanDriverQT::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so no test runs into the missing plugin.
    if (!hasVirtualCan())
        QSKIP("Qt's virtualcan plugin is not installed");
    _channel = processVirtualCanChannel();
    QVERIFY(!_channel.isEmpty());
    QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus*=false"));
    TransportSettings::setCanPlugin(QStringLiteral("virtualcan"));
}

void tst_CanDriverQT::init()
{
    _hand = std::make_unique<VirtualHandCanReg>();
    HandModel& model = _hand->model();
    setRegisterHandIdentity(model, kNode);
    // The value fits into 32 unsigned bits but not into a signed int, hence the suffix.
    model.fullTravelMs = 4000000000u;   // motors stand still during a test
    for (int m = 0; m < 6; ++m) {
        // Distinct targets from 1000 to 6000 make a shifted or repeated value show up in the
        // comparisons of reads from 1135 on.
        model.motors[m].posTarget = static_cast<uint16_t>(1000 * (m + 1));
        model.motors[m].speed = 0;
    }
    QVERIFY(_hand->openCan(QStringLiteral("virtualcan"), _channel));
    _peer = std::make_unique<CanPeer>();
    QVERIFY(_peer->open(_channel));
    _client = ClientDriver::create("qtcanbus");
    QVERIFY(_client);
    QVERIFY(_client->connectDevice(_channel.toUtf8().constData(), kBitRate));
    // The relay forwards frames to a device only once it has read the device's join: one exchange
    // makes sure every device of the rig is on the bus.
    std::vector<uint16_t> words;
    QCOMPARE(_client->readRegisters(kNode, 1000, 1, words), ClientDriver::NoError);
    // The warm-up read is in the hand's record as well; without this, tests that compare the
    // complete traffic would see one request too many.
    _hand->clearReceived();
    _peer->takeFrames(0);
}

void tst_CanDriverQT::cleanup()
{
    // The rig is taken down in the reverse order of init(), so the client is gone before the peer
    // and the hand it talked to.
    _client.reset();
    _peer.reset();
    _hand.reset();
}

std::unique_ptr<VirtualHandCanReg> tst_CanDriverQT::openHand(uint8_t node)
{
    auto hand = std::make_unique<VirtualHandCanReg>();
    setRegisterHandIdentity(hand->model(), node);
    hand->model().fullTravelMs = 4000000000u;
    if (!hand->openCan(QStringLiteral("virtualcan"), _channel))
        return nullptr;
    return hand;
}

bool tst_CanDriverQT::knockUntilJoined(const QList<VirtualHandCanReg*>& hands)
{
    // The relay forwards frames to a device only once it has read the device's join, which may come
    // after frames sent meanwhile: a frame under an identifier no hand serves, until each has one.
    if (!_peer->writeFrame(QCanBusFrame(0x77, QByteArray::fromHex("00"))))
        return false;
    return std::all_of(hands.begin(), hands.end(), [](const VirtualHandCanReg* hand) {
        return !hand->received().isEmpty();
    });
}

void tst_CanDriverQT::factory_makesTheCanClient()
{
    QVERIFY(dynamic_cast<CanDriverQT*>(_client.get()) != nullptr);
    QCOMPARE(_client->getName(), "CanBus");
    QCOMPARE(_client->getType(), 3);
    const auto other = ClientDriver::create("qtcanbus");
    // Each create() gives an instance of its own, and the name has to match in case as well.
    QVERIFY(other && other != _client);
    QVERIFY(!ClientDriver::create("QtCanBus"));
}

void tst_CanDriverQT::read_cutsIntoRequestsOfThree_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("traffic");
    QTest::addColumn<QString>("values");

    // Six registers need two requests, and the second starts at 1135 + 3 = 1138.
    QTest::newRow("6 targets from 1135") << 1135 << 6 << "R1135x3 R1138x3" << "1000,2000,3000,4000,5000,6000";
    // A read of nothing still costs one request on the bus and succeeds with an empty result.
    QTest::newRow("count 0") << 1000 << 0 << "R1000x0" << "";
    QTest::newRow("firmware words") << 1001 << 2 << "R1001x2" << "770,16";
    // Four registers split into 3 + 1, so the last value comes from a request of its own for 1006.
    QTest::newRow("4 from 1003") << 1003 << 4 << "R1003x3 R1006x1" << "8193,261,5,0";
}

void tst_CanDriverQT::read_cutsIntoRequestsOfThree()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, traffic);
    QFETCH(QString, values);

    // Eight old words, more than any row reads, show that the result replaces the vector's
    // content: a leftover 9 would appear in the comparison.
    std::vector<uint16_t> words{9, 9, 9, 9, 9, 9, 9, 9};
    QCOMPARE(_client->readRegisters(kNode, static_cast<uint16_t>(start), static_cast<uint16_t>(count), words),
             ClientDriver::NoError);
    QCOMPARE(::values(words), values);
    QCOMPARE(canTraffic(*_hand), traffic);
    for (const QCanBusFrame& frame : _hand->received()) {
        // A request carries the node id as its standard identifier and fills all 8 data bytes,
        // even when it asks for a single register.
        QCOMPARE(frame.frameId(), quint32(kNode));
        QVERIFY(!frame.hasExtendedFrameFormat());
        QCOMPARE(frame.payload().size(), 8);
    }
}

void tst_CanDriverQT::write_cutsIntoRequestsOfThree()
{
    QCOMPARE(_client->writeRegisters(kNode, 1125, {257, 514, 771, 1028}), ClientDriver::NoError);
    QCOMPARE(canTraffic(*_hand), QString("W1125=[257,514,771] W1128=[1028]"));
    const QList<QCanBusFrame> frames = _hand->received();
    QCOMPARE(frames.size(), 2);
    // The low 12 bits of the first two bytes hold the address: 0x465 is 1125 and 0x468 is 1128.
    // Both bytes of each value are equal here, so byte order does not show;
    // sendPacket_identifierFormat() covers that. Unused value bytes stay zero.
    QCOMPARE(frames[0].payload().toHex(), QByteArray("7465010102020303"));
    QCOMPARE(frames[1].payload().toHex(), QByteArray("5468040400000000"));
    // The fourth value, 1028 or 0x0404, went out in the second request; finding its 4 in the model
    // shows that this request was applied too.
    QCOMPARE(int(_hand->model().motors[3].speed), 4);

    // An empty write is still one request, acknowledged with count 0.
    _hand->clearReceived();
    QCOMPARE(_client->writeRegisters(kNode, 1010, {}), ClientDriver::NoError);
    QCOMPARE(canTraffic(*_hand), QString("W1010=[]"));
}

void tst_CanDriverQT::write_ackWithOtherCountStops()
{
    VirtualHandCanReg::Fault fault;
    // The hand confirms two values where three were sent. The client must report this and leave
    // out the request for the remaining value at 1128.
    fault.countDelta = -1;
    _hand->setFault(1125, fault);
    QCOMPARE(_client->writeRegisters(kNode, 1125, {257, 514, 771, 1028}), ClientDriver::InvalidReplyError);
    QCOMPARE(canTraffic(*_hand), QString("W1125=[257,514,771]"));
}

void tst_CanDriverQT::answerFaults_data()
{
    QTest::addColumn<bool>("isWrite");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<VirtualHandCanReg::Fault>("fault");
    // Expected errors are given as numbers: 0 is NoError, 5 is TimeoutError and 9 is
    // InvalidReplyError.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("debugLine");
    QTest::addColumn<QString>("values");

    VirtualHandCanReg::Fault status;
    status.statusByte = 0x0A22;
    QTest::newRow("read refused by status frame") << false << 1007 << 1 << status << 9
                                                  << "read ack frame decode failed: 1007" << "";
    QTest::newRow("write refused by status frame") << true << 1011 << 1 << status << 9
                                                   << "write ack frame decode failed: 1011" << "";
    VirtualHandCanReg::Fault oneMore;
    // A surplus value is tolerated: the client keeps the two it asked for and succeeds. One value
    // too few, as in the next case, is an error.
    oneMore.countDelta = 1;
    QTest::newRow("count 3 for 2 asked") << false << 1001 << 2 << oneMore << 0 << "" << "770,16";
    VirtualHandCanReg::Fault oneLess;
    oneLess.countDelta = -1;
    QTest::newRow("read answer with count 2 for 3") << false << 1001 << 3 << oneLess << 9 << "" << "";
    VirtualHandCanReg::Fault shortAnswer;
    // Four bytes hold the two header bytes and a single value, so a count of 3 cannot be decoded
    // and a debug line is logged. The row before has a decodable frame with a wrong count and
    // expects no such line.
    shortAnswer.answerBytes = 4;
    QTest::newRow("read answer of 4 bytes for 3 values") << false << 1001 << 3 << shortAnswer << 9
                                                         << "read ack frame decode failed: 1001" << "";
    VirtualHandCanReg::Fault silent;
    silent.isSilent = true;
    QTest::newRow("silent on read") << false << 1001 << 2 << silent << 5 << "" << "";
    VirtualHandCanReg::Fault late;
    // Together with the 100 ms row this brackets the client's read wait: 100 ms must be accepted
    // and 300 ms must time out.
    late.delayMs = 300;
    QTest::newRow("read answered after 300 ms") << false << 1001 << 2 << late << 5 << "" << "";
    VirtualHandCanReg::Fault slow;
    slow.delayMs = 100;
    QTest::newRow("read answered after 100 ms") << false << 1001 << 2 << slow << 0 << "" << "770,16";
    VirtualHandCanReg::Fault slowWrite;
    // Writes are given a longer wait than reads, so an acknowledgement after a whole second still
    // counts.
    slowWrite.delayMs = 1000;
    QTest::newRow("write acknowledged after 1 s") << true << 1011 << 1 << slowWrite << 0 << "" << "";
}

void tst_CanDriverQT::answerFaults()
{
    QFETCH(bool, isWrite);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(VirtualHandCanReg::Fault, fault);
    QFETCH(int, result);
    QFETCH(QString, debugLine);
    QFETCH(QString, values);

    _hand->setFault(address, fault);
    // The message has to be announced before the call that logs it, and Qt Test fails the row if
    // it does not appear.
    if (!debugLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, debugLine.toUtf8().constData());
    std::vector<uint16_t> words;
    ClientDriver::Error error = ClientDriver::NoError;
    if (isWrite)
        error = _client->writeRegisters(kNode, static_cast<uint16_t>(address), std::vector<uint16_t>(count, 7));
    else
        error = _client->readRegisters(kNode, static_cast<uint16_t>(address), static_cast<uint16_t>(count), words);
    QCOMPARE(int(error), result);
    // After an error the content of words is left unchecked.
    if (result == 0)
        QCOMPARE(::values(words), values);
    // One request per row, also after a timeout or a refusal, shows that the client does not retry
    // by itself.
    QCOMPARE(_hand->accesses().size(), 1);
}

void tst_CanDriverQT::lateAnswer_neverTakenByLaterRead()
{
    // The firmware read is answered after 300 ms, past its wait; the hardware read that follows is
    // answered 150 ms late, after the late firmware answer.
    VirtualHandCanReg::Fault late;
    late.delayMs = 300;
    // The fault is meant for one request, so later reads of this register are answered normally.
    late.remaining = 1;
    _hand->setFault(1001, late);
    VirtualHandCanReg::Fault slow;
    slow.delayMs = 150;
    slow.remaining = 1;
    _hand->setFault(1003, slow);

    // The hand has already answered the warm-up read of init(), so the check further down compares
    // against this starting count.
    const int answered = _hand->answeredCount();
    std::vector<uint16_t> words;
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::TimeoutError);
    QCOMPARE(_client->readRegisters(kNode, 1003, 2, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("8193,261"));
    // The late answer went out before the second read returned.
    QCOMPARE(_hand->answeredCount(), answered + 2);
    // Neither answer shifts the next read.
    QCOMPARE(_client->readRegisters(kNode, 1135, 2, words), ClientDriver::NoError);
    // A third read on another register would return a leftover answer's values here if one were
    // still queued.
    QCOMPARE(values(words), QString("1000,2000"));
}

void tst_CanDriverQT::lateAnswer_neverTakenForSameRequest_data()
{
    QTest::addColumn<bool>("isWrite");
    QTest::addColumn<int>("secondNode");
    QTest::addColumn<VirtualHandCanReg::Fault>("first");
    QTest::addColumn<VirtualHandCanReg::Fault>("second");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("values");

    // The first request's answer comes after its wait; the second request's answer comes later
    // still, so the late answer reaches the client while the second request would wait.
    VirtualHandCanReg::Fault lateRead;
    lateRead.delayMs = 300;
    // Limits the lateness to the first request; the second gets its own fault.
    lateRead.remaining = 1;
    VirtualHandCanReg::Fault slowRead;
    slowRead.delayMs = 150;
    slowRead.remaining = 1;
    QTest::newRow("read of the same register") << false << int(kNode) << lateRead << slowRead << 0 << "4242";
    // The next node id is used with the same register and count, so the address alone cannot tell
    // the late answer from the right one.
    QTest::newRow("read of the same register on another node")
        << false << int(kNode + 1) << lateRead << slowRead << 0 << "4242";
    VirtualHandCanReg::Fault lateWrite;
    // Derived from the driver's own write wait, so the acknowledgement stays too late if that
    // constant changes.
    lateWrite.delayMs = CanDriverQT::kWriteWaitMs + 100;
    lateWrite.remaining = 1;
    VirtualHandCanReg::Fault slowRefusal;
    slowRefusal.delayMs = 150;
    // The second write is refused while the late frame acknowledges the first. Taking the wrong
    // frame would report success, so the expected error proves which one was used.
    slowRefusal.statusByte = 0x0001;
    slowRefusal.remaining = 1;
    QTest::newRow("write refused after a late acknowledgement")
        << true << int(kNode) << lateWrite << slowRefusal << 9 << "";
}

void tst_CanDriverQT::lateAnswer_neverTakenForSameRequest()
{
    QFETCH(bool, isWrite);
    QFETCH(int, secondNode);
    QFETCH(VirtualHandCanReg::Fault, first);
    QFETCH(VirtualHandCanReg::Fault, second);
    QFETCH(int, result);
    QFETCH(QString, values);

    // The second hand holds the value the first one is given after the first request.
    VirtualHandCanReg* secondHand = _hand.get();
    std::unique_ptr<VirtualHandCanReg> otherHand;
    std::vector<uint16_t> words;
    if (secondNode != kNode) {
        otherHand = openHand(static_cast<uint8_t>(secondNode));
        QVERIFY(otherHand);
        otherHand->model().motors[0].posTarget = 4242;
        QTRY_VERIFY_WITH_TIMEOUT(knockUntilJoined({otherHand.get()}), kWaitMs);
        secondHand = otherHand.get();
    }
    _hand->model().motors[0].posTarget = 32768;

    _hand->setFault(1135, first);
    if (isWrite)
        QCOMPARE(_client->writeRegisters(kNode, 1135, {32768}), ClientDriver::TimeoutError);
    else
        QCOMPARE(_client->readRegisters(kNode, 1135, 1, words), ClientDriver::TimeoutError);
    _hand->model().motors[0].posTarget = 4242;
    secondHand->setFault(1135, second);
    if (result == ClientDriver::InvalidReplyError)
        QTest::ignoreMessage(QtDebugMsg, "write ack frame decode failed: 1135");
    ClientDriver::Error error = ClientDriver::NoError;
    words.clear();
    if (isWrite)
        error = _client->writeRegisters(static_cast<uint8_t>(secondNode), 1135, {4242});
    else
        error = _client->readRegisters(static_cast<uint8_t>(secondNode), 1135, 1, words);
    QCOMPARE(int(error), result);
    QCOMPARE(::values(words), values);
}

void tst_CanDriverQT::lateRefusal_notTakenByAnotherNodesRead()
{
    // Node 2 refuses a read 300 ms after it, past the read's wait; node 3, read right after, answers
    // 150 ms late, so node 2's refusal would reach the client first. A refusal carries the command
    // but no address.
    const auto node2 = openHand(2);
    const auto node3 = openHand(3);
    QVERIFY(node2 && node3);
    QTRY_VERIFY_WITH_TIMEOUT(knockUntilJoined({node2.get(), node3.get()}), kWaitMs);
    VirtualHandCanReg::Fault lateRefusal;
    lateRefusal.delayMs = 300;
    lateRefusal.statusByte = 0x0A22;
    lateRefusal.remaining = 1;
    node2->setFault(1135, lateRefusal);
    VirtualHandCanReg::Fault slow;
    slow.delayMs = 150;
    slow.remaining = 2;
    node3->setFault(1000, slow);
    node3->overrideRegister(1000, 0x0201);

    std::vector<uint16_t> words;
    QCOMPARE(_client->readRegisters(2, 1135, 1, words), ClientDriver::TimeoutError);
    QCOMPARE(_client->readRegisters(3, 1000, 1, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("513"));
    // The refusal went out before node 3's read returned.
    QCOMPARE(node2->answeredCount(), 1);
    // Node 3's next read, as slow, gets its own answer, not one left from the read before.
    node3->overrideRegister(1000, 0x0202);
    QCOMPARE(_client->readRegisters(3, 1000, 1, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("514"));
    QCOMPARE(canTraffic(*node3), QString("R1000x1 R1000x1"));
}

void tst_CanDriverQT::owedAnswer_awaitedBeforeItsNodesNextRequest_data()
{
    QTest::addColumn<int>("writtenNode");
    QTest::addColumn<QString>("traffic");

    // Node 2's read of 1135, its answer (4242) 300 ms late, past the read's wait, and a write of 1 to
    // 1009 with its acknowledgement. A read answer cannot pass for a write's acknowledgement: only
    // the node that owes it is waited for.
    QTest::newRow("write to the node that owes a read answer")
        << 2 << "2#146f000000000000 2#146f921000000000 2#53f1010000000000 2#53f1";
    QTest::newRow("write to another node")
        << 3 << "2#146f000000000000 3#53f1010000000000 3#53f1 2#146f921000000000";
}

void tst_CanDriverQT::owedAnswer_awaitedBeforeItsNodesNextRequest()
{
    QFETCH(int, writtenNode);
    QFETCH(QString, traffic);

    const auto node2 = openHand(2);
    const auto node3 = openHand(3);
    QVERIFY(node2 && node3);
    QTRY_VERIFY_WITH_TIMEOUT(knockUntilJoined({node2.get(), node3.get()}), kWaitMs);
    _peer->takeFrames(0);
    node2->model().motors[0].posTarget = 4242;
    VirtualHandCanReg::Fault late;
    late.delayMs = 300;
    late.remaining = 1;
    node2->setFault(1135, late);

    std::vector<uint16_t> words;
    QCOMPARE(_client->readRegisters(2, 1135, 1, words), ClientDriver::TimeoutError);
    QCOMPARE(_client->writeRegisters(static_cast<uint8_t>(writtenNode), 1009, {1}), ClientDriver::NoError);
    // The bus in the order the relay passed the frames on.
    QStringList frames;
    for (const QCanBusFrame& frame : _peer->takeFrames(4))
        frames << QStringLiteral("%1#%2").arg(frame.frameId()).arg(QString::fromLatin1(frame.payload().toHex()));
    QCOMPARE(frames.join(' '), traffic);
}

void tst_CanDriverQT::owedAnswer_awaitedAtMostTwoSecondsAfterAbortedWrite_data()
{
    QTest::addColumn<int>("ackDelayMs");
    QTest::addColumn<QString>("traffic");

    // Node 2's write of 1 to 1009, ended without its acknowledgement by a scan, and node 3's write of
    // the same. Node 2's acknowledgement could pass for node 3's, so node 3's write waits for it: until
    // node 2 has been silent 500 ms past the write's 5 s wait, but for at most 2 s after the aborted
    // write.
    QTest::newRow("acknowledgement 1 s late, awaited")
        << 1000 << "2#53f1010000000000 2#53f1 3#53f1010000000000 3#53f1";
    QTest::newRow("acknowledgement 3.5 s late, given up after 2 s")
        << 3500 << "2#53f1010000000000 3#53f1010000000000 3#53f1 2#53f1";
}

void tst_CanDriverQT::owedAnswer_awaitedAtMostTwoSecondsAfterAbortedWrite()
{
    QFETCH(int, ackDelayMs);
    QFETCH(QString, traffic);

    const auto node2 = openHand(2);
    const auto node3 = openHand(3);
    QVERIFY(node2 && node3);
    QTRY_VERIFY_WITH_TIMEOUT(knockUntilJoined({node2.get(), node3.get()}), kWaitMs);
    // Only node 2 answers the scan probe.
    _hand->setAnswersScan(false);
    node3->setAnswersScan(false);
    _peer->takeFrames(0);
    // Late, but inside the write's 5 s wait.
    VirtualHandCanReg::Fault late;
    late.delayMs = ackDelayMs;
    late.remaining = 1;
    node2->setFault(1009, late);

    // The scan starts 100 ms into the write's wait and takes node 2's scan answer.
    bool unused = false;
    QTimer::singleShot(100, this, [this, &unused] { _client->startScan(unused, [](VarnInfo*) {}); });
    QCOMPARE(_client->writeRegisters(2, 1009, {1}), ClientDriver::ReplyAbortedError);
    _client->stopScan();
    QCOMPARE(_client->writeRegisters(3, 1009, {1}), ClientDriver::NoError);
    QCOMPARE(canTraffic(*node3), QString("W1009=[1]"));

    // Node 2's scan answer and its acknowledgement are out.
    QTRY_COMPARE_WITH_TIMEOUT(node2->answeredCount(), 2, CanDriverQT::kWriteWaitMs);
    // The writes of one value to 1009 (head byte 0x53) and their acknowledgements, in the order the
    // relay passed them on; the probe and the scan answer left out.
    QStringList writes;
    for (const QCanBusFrame& frame : _peer->takeFrames(6)) {
        if (frame.payload().startsWith(char(0x53)))
            writes << QStringLiteral("%1#%2").arg(frame.frameId()).arg(QString::fromLatin1(frame.payload().toHex()));
    }
    QCOMPARE(writes.join(' '), traffic);
}

void tst_CanDriverQT::staleFrames_droppedBeforeRequest()
{
    // An answer of the same shape as the next one's, sent while no request waits (under an
    // identifier the hand ignores).
    QVERIFY(_peer->writeFrame(QCanBusFrame(0x77, QByteArray::fromHex("246f393000000000"))));
    // Waiting for the frame to reach the hand makes sure it has crossed the bus before the read
    // starts.
    QTRY_COMPARE_WITH_TIMEOUT(_hand->received().size(), 1, kWaitMs);
    _hand->clearReceived();
    std::vector<uint16_t> words;
    QCOMPARE(_client->readRegisters(kNode, 1135, 2, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("1000,2000"));

    // A hand that answers twice: both answers arrive together, the first is taken and the copy
    // stays queued behind it, with no further arrival to drop it while the client is idle.
    VirtualHandCanReg::Fault twice;
    twice.copies = 2;
    twice.remaining = 1;
    _hand->setFault(1135, twice);
    QCOMPARE(_client->readRegisters(kNode, 1135, 2, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("1000,2000"));
    // Both reads and their answers, the copy included, have crossed the bus.
    QCOMPARE(_peer->takeFrames(5).size(), 5);
    // The queued copy still carries 1000, so the new target shows whether the next read took a
    // fresh answer.
    _hand->model().motors[0].posTarget = 4242;
    QCOMPARE(_client->readRegisters(kNode, 1135, 2, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("4242,2000"));
}

void tst_CanDriverQT::floodedBus_readStillAnswered()
{
    VirtualHandCanReg::Fault slow;
    // The delay keeps the read waiting long enough for the flood, which starts after 5 ms, to
    // arrive before the answer.
    slow.delayMs = 50;
    _hand->setFault(1135, slow);
    // Answers of other requests and other traffic arrive while the read waits.
    QTimer::singleShot(5, _peer.get(), [this] {
        // The frames spread over the 16 identifiers from 0x100 to 0x10F. Their address bits,
        // 0x46E, mean 1134, so they resemble a read answer but fit neither the node nor the
        // register asked for.
        for (int i = 0; i < 500; ++i)
            _peer->writeFrame(QCanBusFrame(0x100 + i % 16, QByteArray::fromHex("346e010002000300")));
    });
    std::vector<uint16_t> words;
    QCOMPARE(_client->readRegisters(kNode, 1135, 3, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("1000,2000,3000"));
}

void tst_CanDriverQT::noDevice_sendsNothing()
{
    // A client that was never connected must refuse reads, writes and scans; the same is then
    // expected of one that was disconnected.
    const auto fresh = ClientDriver::create("qtcanbus");
    std::vector<uint16_t> words{1};
    QCOMPARE(fresh->readRegisters(kNode, 1001, 2, words), ClientDriver::ConnectionError);
    QCOMPARE(fresh->writeRegisters(kNode, 1010, {1}), ClientDriver::ConnectionError);
    bool unused = false;
    QVERIFY(!fresh->startScan(unused, [](VarnInfo*) {}));
    _client->disconnectDevice();
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::ConnectionError);
    QVERIFY(!_client->startScan(unused, [](VarnInfo*) {}));
    // Frames go out in order: the first the hand sees is the request sent after reconnecting.
    QVERIFY(_client->connectDevice(_channel.toUtf8().constData(), kBitRate));
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::NoError);
    // A request kept back from the refused calls would have gone out on reconnecting and made this
    // more than one frame.
    QCOMPARE(_hand->received().size(), 1);
    QCOMPARE(canTraffic(*_hand), QString("R1001x2"));
}

void tst_CanDriverQT::sendPacket_identifierFormat()
{
    auto* driver = dynamic_cast<CanDriverQT*>(_client.get());
    QVERIFY(driver);
    CanPack standard(0, 1, 1000);
    // 0x7FF is the largest identifier that fits into 11 bits. The next one, 0x800, needs the
    // extended format, and the driver has to choose it from the value alone.
    driver->sendPacket(standard, 0x7FF);
    CanPack extended(1, 1, 1000);
    extended.WriteData(0xBEEF, 0);
    driver->sendPacket(extended, 0x800);
    const QList<QCanBusFrame> frames = _peer->takeFrames(2);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].frameId(), quint32(0x7FF));
    QVERIFY(!frames[0].hasExtendedFrameFormat());
    // The low 12 bits, 0x3E8, are the address 1000. The second packet differs in its first
    // constructor argument, which turns the leading 1 into a 5.
    QCOMPARE(frames[0].payload().toHex(), QByteArray("13e8000000000000"));
    QCOMPARE(frames[1].frameId(), quint32(0x800));
    QVERIFY(frames[1].hasExtendedFrameFormat());
    // The value 0xBEEF appears as ef be, so values travel low byte first, unlike the address in
    // front of them.
    QCOMPARE(frames[1].payload().toHex(), QByteArray("53e8efbe00000000"));
}

void tst_CanDriverQT::scan_probeAndAnswers()
{
    QList<VarnInfo> found;
    bool unused = false;
    _hand->setScanInfo(QByteArray::fromHex("0a0b0c0d0e0f"));
    // The callback copies the object, so the checks do not depend on how long the pointer stays
    // valid.
    QVERIFY(_client->startScan(unused, [&found](VarnInfo* info) { found.append(*info); }));
    const QList<QCanBusFrame> probe = _peer->takeFrames(1);
    QVERIFY(!probe.isEmpty());
    QCOMPARE(probe[0].frameId(), quint32(0x7FF));
    QCOMPARE(probe[0].payload().toHex(), QByteArray("c000000000000000"));
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, kWaitMs);
    QCOMPARE(int(found[0].nodeId), int(kNode));
    QCOMPARE(int(found[0].type), 3);
    // The six bytes land in an uneven order: the first goes to infoByte2, the second to infoByte1,
    // the next two form infoWord1 high byte first, and the last two form infoWord2 low byte first.
    // That is why 0e 0f reads as 0x0F0E.
    QCOMPARE(int(found[0].infoByte2), 0x0A);
    QCOMPARE(int(found[0].infoByte1), 0x0B);
    QCOMPARE(int(found[0].infoWord1), 0x0C0D);
    QCOMPARE(int(found[0].infoWord2), 0x0F0E);

    // Another hand's answer, and frames that are no scan answers (a read answer, a status frame).
    QVERIFY(_peer->writeFrame(QCanBusFrame(7, QByteArray::fromHex("f007010203040506"))));
    QVERIFY(_peer->writeFrame(QCanBusFrame(7, QByteArray::fromHex("346f010002000300"))));
    QVERIFY(_peer->writeFrame(QCanBusFrame(7, QByteArray::fromHex("c022"))));
    // This answer is sent last as a marker: once node 8 is reported, the frames before it have
    // been handled, and a count of 3 shows that neither of the two non-answers was reported.
    QVERIFY(_peer->writeFrame(QCanBusFrame(8, QByteArray::fromHex("f008010203040506"))));
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 3, kWaitMs);
    QCOMPARE(int(found[1].nodeId), 7);
    QCOMPARE(int(found[1].type), 3);
    QCOMPARE(int(found[1].infoWord1), 0x0304);
    QCOMPARE(int(found[1].infoByte1), 0x02);
    QCOMPARE(int(found[1].infoByte2), 0x01);
    QCOMPARE(int(found[1].infoWord2), 0x0605);
    QCOMPARE(int(found[2].nodeId), 8);

    // After stopScan no answer is reported, and the stored callback is gone.
    _client->stopScan();
    QVERIFY(_peer->writeFrame(QCanBusFrame(9, QByteArray::fromHex("f009010203040506"))));
    std::vector<uint16_t> words;
    // The read gives the client time to process the frame of node 9, so an answer still being
    // reported would show in the count.
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::NoError);
    QCOMPARE(found.size(), 3);
}

void tst_CanDriverQT::scan_reportsEachNodeOnce()
{
    QList<int> found;
    bool unused = false;
    QVERIFY(_client->startScan(unused, [&found](VarnInfo* info) { found.append(info->nodeId); }));
    // The probe and the hand's answer.
    QCOMPARE(_peer->takeFrames(2).size(), 2);
    // A second probe from elsewhere draws the hand's answer again; another hand answers twice.
    QVERIFY(_peer->writeFrame(QCanBusFrame(CanDriverQT::kScanProbeId, QByteArray::fromHex("c000000000000000"))));
    QVERIFY(_peer->writeFrame(QCanBusFrame(7, QByteArray::fromHex("f007010203040506"))));
    QVERIFY(_peer->writeFrame(QCanBusFrame(7, QByteArray::fromHex("f007010203040506"))));
    QCOMPARE(_peer->takeFrames(1).size(), 1);
    // Node 8 again marks the end: when it is reported, the repeated answers have been processed
    // and the list can be compared as a whole.
    QVERIFY(_peer->writeFrame(QCanBusFrame(8, QByteArray::fromHex("f008010203040506"))));
    QTRY_VERIFY_WITH_TIMEOUT(found.contains(8), kWaitMs);
    QCOMPARE(found, QList<int>({int(kNode), 7, 8}));

    // The next scan reports them afresh.
    _client->stopScan();
    // The list is emptied because the second scan must report the hand again, although the first
    // already did.
    found.clear();
    QVERIFY(_client->startScan(unused, [&found](VarnInfo* info) { found.append(info->nodeId); }));
    QTRY_COMPARE_WITH_TIMEOUT(found, QList<int>({int(kNode)}), kWaitMs);
    _client->stopScan();
}

void tst_CanDriverQT::scan_consumesFramesDuringRead()
{
    int found = 0;
    bool unused = false;
    // With the hand silent towards the probe, a non-zero count could come just from the read's
    // answer being mistaken for a scan answer.
    _hand->setAnswersScan(false);
    QVERIFY(_client->startScan(unused, [&found](VarnInfo*) { ++found; }));
    // The read's answer reaches the scan, which drops it: the read sees the wait end without a frame.
    std::vector<uint16_t> words;
    // Aborted differs from a timeout here: the wait was ended by an arriving frame that the scan
    // had already taken.
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::ReplyAbortedError);
    QCOMPARE(found, 0);
    _client->stopScan();
    // Stopping the scan gives received frames back to the reads, on the same connection.
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("770,16"));
}

void tst_CanDriverQT::scanCallback_mayStopAndClose()
{
    // The first answer ends the scan and closes the link from inside the callback; the second
    // answer of the same batch is no longer reported.
    int found = 0;
    bool unused = false;
    // The hand would otherwise add an answer of its own, and the count of callbacks would no
    // longer depend on the two frames sent below.
    _hand->setAnswersScan(false);
    QVERIFY(_client->startScan(unused, [this, &found](VarnInfo*) {
        ++found;
        _client->stopScan();
        _client->disconnectDevice();
    }));
    QVERIFY(_peer->writeFrame(QCanBusFrame(7, QByteArray::fromHex("f007010203040506"))));
    QVERIFY(_peer->writeFrame(QCanBusFrame(8, QByteArray::fromHex("f008010203040506"))));
    QTRY_COMPARE_WITH_TIMEOUT(found, 1, kWaitMs);
    std::vector<uint16_t> words;
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::ConnectionError);
    QVERIFY(_client->connectDevice(_channel.toUtf8().constData(), kBitRate));
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::NoError);
    // Checked again after reconnecting, as a scan answer left in a queue could have been reported
    // late.
    QCOMPARE(found, 1);
}

void tst_CanDriverQT::connect_twiceThenAgainAfterDisconnect()
{
    QVERIFY(_client->connectDevice(_channel.toUtf8().constData(), kBitRate));
    // Connecting while connected succeeds without looking at the new channel or bit rate; the read
    // below still reaches the hand over the first link.
    QVERIFY(_client->connectDevice("no such channel", 250000));
    std::vector<uint16_t> words;
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::NoError);
    _client->disconnectDevice();
    // A second disconnect must be harmless, and the client must be able to connect again
    // afterwards.
    _client->disconnectDevice();
    QVERIFY(_client->connectDevice(_channel.toUtf8().constData(), kBitRate));
    QCOMPARE(_client->readRegisters(kNode, 1003, 2, words), ClientDriver::NoError);
    QCOMPARE(values(words), QString("8193,261"));

    // Without the plugin nothing opens.
    const auto other = ClientDriver::create("qtcanbus");
    TransportSettings::setCanPlugin(QStringLiteral("nosuchplugin"));
    QVERIFY(!other->connectDevice(_channel.toUtf8().constData(), kBitRate));
    // The setting is shared by the process, so it is put back for the tests that follow.
    TransportSettings::setCanPlugin(QStringLiteral("virtualcan"));
}

void tst_CanDriverQT::disconnectWhileWaiting_endsTheRead()
{
    // A handler that runs inside the wait (the window closing) closes the link.
    _hand->setNoReply(1001);
    // The hand stays silent, so the read is still waiting when this fires after 20 ms, inside the
    // client's event loop.
    QTimer::singleShot(20, this, [this] { _client->disconnectDevice(); });
    std::vector<uint16_t> words;
    // Aborted, not timed out: the wait ends with the link, and the second request is never sent.
    QCOMPARE(_client->readRegisters(kNode, 1001, 6, words), ClientDriver::ReplyAbortedError);
    // Six registers would take two requests, 1001 and 1004; just the first may appear.
    QCOMPARE(canTraffic(*_hand), QString("R1001x3"));
    QCOMPARE(_client->readRegisters(kNode, 1001, 2, words), ClientDriver::ConnectionError);
}

QTEST_GUILESS_MAIN(tst_CanDriverQT)
#include "tst_CanDriverQT.moc"
