/*
 * Checks CanProtocolV3, which cuts serial command messages into CAN frames, by running it against
 * a simulated hand. Hand, watcher and protocol join the same virtual channel in init, in that
 * order, so the watcher sees the protocol's first frame. Tests compare what the caller gets with
 * the hand's model and request log, and two of them also inspect the raw frames. Covered are
 * framing, long messages, error replies, time-outs and reconnecting.
 */
#include <QtTest>

#include <QCanBusFrame>

#include "can_protocol_v3.h"
#include "serial_port.h"
#include "transport_settings.h"
#include "virtual_can.h"
#include "hand_commands.h"
#include "virtual_hand.h"

namespace {
using namespace HandCommand;
constexpr uint8_t kNode = 0x21;
}

// The serial command protocol in CAN frames, against the virtual hand on this process's virtualcan
// channel; a third device on the channel watches the frames.
class tst_CanProtocolV3 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exchange_requestsCarryNodeIdRepliesIdOne();
    void exchange_longRequestAndReply();
    void errorsAndTimeouts_asOnSerialLine();
    void reconnect_dropsStaleBytesAndWorks();

private:
    QString _channel;
    std::unique_ptr<VirtualHand> _hand;
    std::unique_ptr<CanPeer> _watcher;
    std::unique_ptr<CanProtocolV3> _protocol;
};

void tst_CanProtocolV3::initTestCase()
{
    if (!hasVirtualCan())
        QSKIP("Qt's virtualcan plugin is not installed");
    TransportSettings::setCanPlugin(QStringLiteral("virtualcan"));
    _channel = processVirtualCanChannel();
    QVERIFY(!_channel.isEmpty());
}

void tst_CanProtocolV3::init()
{
    _hand = std::make_unique<VirtualHand>();
    QVERIFY(_hand->openCan("virtualcan", _channel));
    _hand->model().nodeId = kNode;
    _hand->model().isMotionFrozen = true;

    _watcher = std::make_unique<CanPeer>();
    QVERIFY(_watcher->open(_channel));

    _protocol = std::make_unique<CanProtocolV3>();
    // The CAN channel has a fixed bit rate: any baud value opens it.
    QVERIFY(_protocol->connect(_channel.toUtf8().constData(), 9600));
}

void tst_CanProtocolV3::cleanup()
{
    // Null if init failed at a check before creating it.
    if (_protocol)
        _protocol->disconnect();
    _protocol.reset();
    _watcher.reset();
    _hand.reset();
}

void tst_CanProtocolV3::exchange_requestsCarryNodeIdRepliesIdOne()
{
    QCOMPARE(QString(_protocol->protocolName()), QString("CanSerialCtrl"));
    uint16_t targets[6] = {}, currents[6] = {};
    uint8_t count = 6;
    for (int m = 0; m < 6; ++m)
        _hand->model().motors[m].posPresent = uint16_t(40000 + m);
    QCOMPARE(_protocol->getFingerPosAll(kNode, targets, currents, &count), uint8_t(0));
    QCOMPARE(count, uint8_t(6));
    QCOMPARE(currents[5], uint16_t(40005));

    // Request: 7 bytes in one frame with the node id; reply: 7 + 24 bytes in four frames with id 1.
    const QList<QCanBusFrame> frames = _watcher->takeFrames(5);
    QCOMPARE(frames.size(), 5);
    QCOMPARE(frames[0].frameId(), quint32(kNode));
    // buildFrame takes the receiver first, then the sender: the request goes to the hand from id
    // 1.
    QCOMPARE(frames[0].payload().toHex(), VirtualHand::buildFrame(kNode, 1, kGetFingerPosAll, {}).toHex());
    QByteArray reply;
    for (int i = 1; i < 5; ++i) {
        QCOMPARE(frames[i].frameId(), 1u);
        reply += frames[i].payload();
    }
    // 24 data bytes are six motors times two values of two bytes. With at most 8 bytes a frame, 31
    // bytes fill three frames and leave 7 for another.
    QCOMPARE(reply.size(), 31);
    QCOMPARE(_hand->requests().size(), 1);
}

void tst_CanProtocolV3::exchange_longRequestAndReply()
{
    QByteArray record(28, 0);
    record[0] = char(0x34);
    record[1] = char(0x12);
    record[2] = 2;
    // 28 data bytes plus 7 of framing make 35, so the request needs at least five frames. The hand
    // stores from the third byte on, hence manufactureData[0] is 2.
    QCOMPARE(_protocol->setManufactureData(kNode, reinterpret_cast<uint8_t*>(record.data()), 28), uint8_t(0));
    QCOMPARE(_hand->model().manufactureData[0], uint8_t(2));
    QCOMPARE(_hand->requests().last().payload, record);

    // Count goes in as 0 and comes back as 60, so the buffer must have room for the whole region.
    uint8_t count = 0, data[60] = {};
    QCOMPARE(_protocol->getFingerForce(kNode, 1, &count, data), uint8_t(0));
    QCOMPARE(int(count), 60);
    QCOMPARE(data[59], _hand->model().tactile[1][59]);
    for (const QCanBusFrame& frame : _watcher->takeFrames(1)) {
        QVERIFY(frame.frameId() == kNode || frame.frameId() == 1u);
        QVERIFY(frame.payload().size() <= 8);
    }
}

void tst_CanProtocolV3::errorsAndTimeouts_asOnSerialLine()
{
    _hand->setErrorReply(kBeep, 0x19);
    // 0xFF says that the hand replied with an error; the code itself, 0x19, is fetched with
    // getNodeError.
    QCOMPARE(_protocol->beep(kNode, 100), uint8_t(0xFF));
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0x19));
    _hand->setReplyFromNode(kBeep, 0x22);
    // A reply from node 0x22 is not accepted as the hand's: it gives status 5, unlike the 3 for no
    // reply at all.
    QCOMPARE(_protocol->beep(kNode, 100), uint8_t(5));
    QCOMPARE(_protocol->getNodeError(kNode), uint8_t(0));
    uint8_t level = 0;
    QCOMPARE(_protocol->getSelfTestLevel(kNode + 1, &level), uint8_t(3));
    // After three failed calls the same connection still has to deliver a correct answer.
    QCOMPARE(_protocol->getSelfTestLevel(kNode, &level), uint8_t(0));
    QCOMPARE(level, _hand->model().selfTestLevel);
}

void tst_CanProtocolV3::reconnect_dropsStaleBytesAndWorks()
{
    _hand->setNoReply(kGetButtonPressedCnt);
    uint8_t count = 0;
    QCOMPARE(_protocol->getButtonPressedCnt(kNode, &count), uint8_t(3));
    _protocol->disconnect();
    _hand->clearFaults();
    // A late answer with the value 9 to the request that timed out, sent while the protocol is
    // disconnected. If it survived the reconnect, the next call would return 9 and not 4.
    _hand->sendRaw(VirtualHand::buildFrame(1, kNode, kGetButtonPressedCnt, QByteArray::fromHex("09")));
    QVERIFY(_protocol->connect(_channel.toUtf8().constData(), 0));
    _hand->model().buttonPressedCount = 4;
    QCOMPARE(_protocol->getButtonPressedCnt(kNode, &count), uint8_t(0));
    QCOMPARE(count, uint8_t(4));
}

QTEST_GUILESS_MAIN(tst_CanProtocolV3)
#include "tst_CanProtocolV3.moc"
