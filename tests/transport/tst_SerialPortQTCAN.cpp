/*
 * Exercises a byte-stream port over CAN from the outside. Before each test, init opens a peer
 * device and then a port on one virtualcan channel; what the peer sends must turn up as bytes in
 * the port, and what the port writes must turn up as frames at the peer. Received bytes arrive
 * through the event loop, so tests poll bytesAvailable for the expected count before they read.
 * Refused frames and floods run on a test plugin instead, whose state is shared by the whole
 * process and is reset first.
 */
#include <QtTest>

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>

#include <QtEndian>

#include "serial_port.h"
#include "serial_port_qt_can.h"
#include "test_can_plugin.h"
#include "transport_settings.h"
#include "virtual_can.h"

// A statically linked plugin is registered with Qt only through this import; the tests that select
// varntestcan depend on it.
Q_IMPORT_PLUGIN(TestCanFactory)

// The CAN byte-stream port on a virtualcan channel of its own; the test side is a second device.
class tst_SerialPortQTCAN : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void write_cutsIntoFramesWithCallersId_data();
    void write_cutsIntoFramesWithCallersId();
    void receive_onlyDataFramesWithIdOneReachQueue();
    void read_takesOldestBytes();
    void clear_outputKeepsQueueInputEmptiesIt();
    void reopen_dropsQueuedBytes();
    void open_failedCreationKeepsEarlierDevice();
    void open_defaultPluginWithoutDriverFails();
    void noDevice_writesNothingAndClearFails();
    void handlerInsideAWaitingCall_cannotReplaceTheDevice_data();
    void handlerInsideAWaitingCall_cannotReplaceTheDevice();
    void receiveQueue_keepsTheNewestBytesPastItsBound();

private:
    void setPlugin(const QString& plugin);
    void sendFromHand(quint32 id, const QByteArray& payload, QCanBusFrame::FrameType type = QCanBusFrame::DataFrame);

    // Port and peer must be opened on the same channel, or neither sees the other's frames.
    QString _channel;
    std::unique_ptr<CanPeer> _peer;
    std::shared_ptr<SerialPort> _port;
};

void tst_SerialPortQTCAN::initTestCase()
{
    // A skip here skips the whole class, since init needs virtualcan even for tests that go on to
    // use another plugin.
    if (!hasVirtualCan())
        QSKIP("Qt's virtualcan plugin is not installed");
}

void tst_SerialPortQTCAN::setPlugin(const QString& plugin)
{
    TransportSettings::setCanPlugin(plugin);
}

void tst_SerialPortQTCAN::init()
{
    // The plugin setting outlives a test, and several tests leave a different one selected, so it
    // is set again each time.
    setPlugin("virtualcan");
    _channel = processVirtualCanChannel();
    QVERIFY(!_channel.isEmpty());
    // The peer joins before the port sends anything: virtualcan passes a frame only to devices
    // already on the channel.
    _peer = std::make_unique<CanPeer>();
    QVERIFY(_peer->open(_channel));

    _port = SerialPort::get("qtcanbus", _channel.toUtf8().constData());
    QVERIFY(_port);
    QVERIFY(_port->open(_channel.toUtf8().constData(), 0));
    // The device may still be connecting: its first frame goes out once it is up.
    uint8_t probe = 0;
    // Seeing the probe at the peer shows that the link is up. Taking it also keeps it out of the
    // frame counts of the test that follows.
    QCOMPARE(_port->write(0x7F, &probe, 1), 1);
    QCOMPARE(_peer->takeFrames(1).size(), 1);
}

void tst_SerialPortQTCAN::cleanup()
{
    if (_port)
        _port->close();
    // This gives up only the test's share of the port, so the explicit close above is what ends
    // the link should someone else still hold it.
    _port.reset();
    _peer.reset();
}

// A failed check in here returns from this helper only; the calling test runs on and fails at its
// next count.
void tst_SerialPortQTCAN::sendFromHand(quint32 id, const QByteArray& payload, QCanBusFrame::FrameType type)
{
    QCanBusFrame frame(id, payload);
    frame.setFrameType(type);
    if (type == QCanBusFrame::RemoteRequestFrame)
        frame.setPayload({});
    QVERIFY(_peer->writeFrame(frame));
}

void tst_SerialPortQTCAN::write_cutsIntoFramesWithCallersId_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("frameSizes");
    // A classic CAN frame holds at most 8 bytes, so each row lists full eights and then the
    // remainder: 20 = 8 + 8 + 4, and 70 = 8 * 8 + 6.
    QTest::newRow("20 bytes") << 20 << QList<int>{8, 8, 4};
    QTest::newRow("8 bytes") << 8 << QList<int>{8};
    QTest::newRow("1 byte") << 1 << QList<int>{1};
    QTest::newRow("70-byte command frame") << 70 << QList<int>{8, 8, 8, 8, 8, 8, 8, 8, 6};
}

void tst_SerialPortQTCAN::write_cutsIntoFramesWithCallersId()
{
    QFETCH(int, length);
    QFETCH(QList<int>, frameSizes);
    QByteArray data;
    // The bytes count up from 1, so each position has its own value and a lost or swapped piece
    // shows in the joined data.
    for (int i = 0; i < length; ++i)
        data.append(static_cast<char>(i + 1));
    QCOMPARE(_port->write(7, reinterpret_cast<uint8_t*>(data.data()), static_cast<uint32_t>(length)), length);
    _port->flush();

    const QList<QCanBusFrame> frames = _peer->takeFrames(frameSizes.size());
    QCOMPARE(frames.size(), frameSizes.size());
    QByteArray joined;
    for (int i = 0; i < frames.size(); ++i) {
        QCOMPARE(frames[i].frameId(), 7u);
        QCOMPARE(frames[i].frameType(), QCanBusFrame::DataFrame);
        QVERIFY(!frames[i].hasFlexibleDataRateFormat());
        QVERIFY(!frames[i].hasExtendedFrameFormat());
        QCOMPARE(frames[i].payload().size(), frameSizes[i]);
        joined += frames[i].payload();
    }
    QCOMPARE(joined, data);
}

void tst_SerialPortQTCAN::receive_onlyDataFramesWithIdOneReachQueue()
{
    // The unwanted frames go first. Had the three bytes of id 2 been queued, the count would step
    // from 3 to 8 and never equal 5.
    sendFromHand(2, QByteArray::fromHex("aabbcc"));
    sendFromHand(1, QByteArray(), QCanBusFrame::RemoteRequestFrame);
    sendFromHand(1, QByteArray::fromHex("0102030405"));
    QTRY_COMPARE_WITH_TIMEOUT(_port->bytesAvailable(), 5, 3000);
    // 0x101 has the same low byte as id 1, so a filter that compared only 8 bits would let it in;
    // the count would then go from 5 to 7 and 8, missing 6.
    sendFromHand(0x101, QByteArray::fromHex("ddee"));
    sendFromHand(1, QByteArray::fromHex("06"));
    QTRY_COMPARE_WITH_TIMEOUT(_port->bytesAvailable(), 6, 3000);
    uint8_t bytes[16] = {};
    QCOMPARE(_port->read(bytes, sizeof bytes), 6);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(bytes), 6), QByteArray::fromHex("010203040506"));
}

void tst_SerialPortQTCAN::read_takesOldestBytes()
{
    sendFromHand(1, QByteArray::fromHex("0102030405"));
    QTRY_COMPARE_WITH_TIMEOUT(_port->bytesAvailable(), 5, 3000);
    uint8_t bytes[3] = {};
    QCOMPARE(_port->read(bytes, 3), 3);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(bytes), 3), QByteArray::fromHex("010203"));
    QCOMPARE(_port->bytesAvailable(), 2);
    // Asking for more than is queued gives what is there: of 5 bytes, reads of 3 return 3, then 2,
    // then 0.
    QCOMPARE(_port->read(bytes, 3), 2);
    QCOMPARE(_port->read(bytes, 3), 0);
}

void tst_SerialPortQTCAN::clear_outputKeepsQueueInputEmptiesIt()
{
    sendFromHand(1, QByteArray::fromHex("0102030405"));
    QTRY_COMPARE_WITH_TIMEOUT(_port->bytesAvailable(), 5, 3000);
    QVERIFY(_port->clear(SerialPort::Output));
    QCOMPARE(_port->bytesAvailable(), 5);
    // A direction passed as the bare number 3 must still report success and leave the received
    // bytes alone.
    QVERIFY(_port->clear(static_cast<SerialPort::Dir>(3)));
    QCOMPARE(_port->bytesAvailable(), 5);
    QVERIFY(_port->clear(SerialPort::Input));
    QCOMPARE(_port->bytesAvailable(), 0);
    // The queue is filled again because Input has just emptied it; otherwise Both would have
    // nothing to drop.
    sendFromHand(1, QByteArray::fromHex("0102"));
    QTRY_COMPARE_WITH_TIMEOUT(_port->bytesAvailable(), 2, 3000);
    QVERIFY(_port->clear(SerialPort::Both));
    QCOMPARE(_port->bytesAvailable(), 0);
}

void tst_SerialPortQTCAN::reopen_dropsQueuedBytes()
{
    sendFromHand(1, QByteArray::fromHex("0102030405"));
    QTRY_COMPARE_WITH_TIMEOUT(_port->bytesAvailable(), 5, 3000);
    _port->close();
    QCOMPARE(_port->bytesAvailable(), 5);     // close keeps the queue
    QVERIFY(_port->open(_channel.toUtf8().constData(), 0));
    // Old bytes go at open rather than at close, so a reader can still fetch what came in before
    // the close, yet never mistakes it for data of the new session.
    QCOMPARE(_port->bytesAvailable(), 0);
    // The reopened channel still carries traffic both ways.
    sendFromHand(1, QByteArray::fromHex("07"));
    QTRY_COMPARE_WITH_TIMEOUT(_port->bytesAvailable(), 1, 3000);
    uint8_t byte = 0x33;
    QCOMPARE(_port->write(9, &byte, 1), 1);
    const QList<QCanBusFrame> frames = _peer->takeFrames(1);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].frameId(), 9u);
}

void tst_SerialPortQTCAN::open_failedCreationKeepsEarlierDevice()
{
    setPlugin("varn-no-such-plugin");
    // No plugin has this name, so no device can be created. A port without a device fails clear,
    // so the successful clear below shows that the earlier one survived.
    QVERIFY(!_port->open(_channel.toUtf8().constData(), 0));
    setPlugin("virtualcan");
    // The earlier device object is still there: clear works on it.
    QVERIFY(_port->clear(SerialPort::Both));
}

void tst_SerialPortQTCAN::open_defaultPluginWithoutDriverFails()
{
    // An empty or blank name handed in restores the default.
    setPlugin(QStringLiteral(" \t"));
    QCOMPARE(TransportSettings::canPlugin(), QString("peakcan"));
    auto port = SerialPort::get("qtcanbus", "usb0");
    QVERIFY(port);
    QString errorText;
    // Creating the device directly tells whether the driver is present; if it is, open might
    // succeed and the check below would mean nothing.
    std::unique_ptr<QCanBusDevice> probe(QCanBus::instance()->createDevice("peakcan", "usb0", &errorText));
    if (probe)
        QSKIP("a PEAK driver is installed on this machine");
    QVERIFY(!port->open("usb0", 1000000));
    port->close();
}

void tst_SerialPortQTCAN::noDevice_writesNothingAndClearFails()
{
    auto port = SerialPort::get("qtcanbus", "never-opened");
    QVERIFY(port);
    uint8_t bytes[4] = {1, 2, 3, 4};
    // Before the first open, the byte calls report 0 rather than a negative error, while clear and
    // flush return false.
    QCOMPARE(port->write(5, bytes, 4), 0);
    QCOMPARE(port->bytesAvailable(), 0);
    QCOMPARE(port->read(bytes, 4), 0);
    QVERIFY(!port->clear(SerialPort::Both));
    QVERIFY(!port->flush());
    port->close();
}

void tst_SerialPortQTCAN::handlerInsideAWaitingCall_cannotReplaceTheDevice_data()
{
    QTest::addColumn<bool>("isFlush");    // else a write that waits for a refused frame
    QTest::addColumn<bool>("isReopen");   // else the handler closes the port
    QTest::newRow("reopen inside a flush") << true << true;
    QTest::newRow("reopen inside a write") << false << true;
    QTest::newRow("close inside a flush") << true << false;
    QTest::newRow("close inside a write") << false << false;
}

void tst_SerialPortQTCAN::handlerInsideAWaitingCall_cannotReplaceTheDevice()
{
    QFETCH(bool, isFlush);
    QFETCH(bool, isReopen);
    // virtualcan sends every frame at once and never refuses one, so nothing would wait on it.
    TestCanDevice::reset();
    setPlugin(QStringLiteral("varntestcan"));
    // The row's name doubles as the port's name, so no two rows ask for the same port.
    const QByteArray name = QTest::currentDataTag();
    auto port = SerialPort::get("qtcanbus", name.constData());
    QVERIFY(port);
    QVERIFY(port->open("first", 0));

    // Starts as true so that a handler that never ran fails the check below, just as a successful
    // reopen would.
    bool isReopened = true;
    // A zero timer fires only once an event loop runs. The test runs none itself, so the handler
    // can only run inside the waiting write or flush. It captures locals by reference and must
    // therefore fire before the test returns.
    QTimer::singleShot(0, this, [&] {
        if (isReopen)
            isReopened = port->open("second", 0);
        else
            port->close();
    });
    uint8_t data[3] = {1, 2, 3};
    // One refusal makes the write wait, so the handler runs there. In the flush rows the frame is
    // accepted and the wait falls to flush.
    if (!isFlush)
        TestCanDevice::refuseNextFrames(1);
    // All 3 bytes count as written in every row, even when the handler closes the port during the
    // call.
    QCOMPARE(port->write(5, data, 3), 3);
    const bool isFlushed = port->flush();

    if (isReopen) {
        QVERIFY(!isReopened);
        QVERIFY(isFlushed);
        // Three bytes fit one frame; exactly one on the first channel means the refused frame was
        // sent again, neither lost nor doubled.
        QCOMPARE(TestCanDevice::sentOn("first").size(), 1);
        QVERIFY(TestCanDevice::sentOn("second").isEmpty());
        // Once the call has returned, the port opens elsewhere as usual.
        QVERIFY(port->open("second", 0));
    }
    // Closed inside the call, the port stays closed.
    QCOMPARE(port->write(5, data, 3), isReopen ? 3 : 0);
    port->close();
}

void tst_SerialPortQTCAN::receiveQueue_keepsTheNewestBytesPastItsBound()
{
    TestCanDevice::reset();
    setPlugin(QStringLiteral("varntestcan"));
    auto port = SerialPort::get("qtcanbus", "flooded");
    QVERIFY(port);
    QVERIFY(port->open("flood", 0));
    // Frame k carries k twice, big-endian: 8 bytes per frame, nobody reads while they come.
    const int keptFrames = SerialPortQTCAN::kReceiveQueueLimit / 8;
    const int sentFrames = keptFrames + 100;
    QList<QCanBusFrame> frames;
    for (int k = 0; k < sentFrames; ++k) {
        QByteArray payload(8, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(k), payload.data());
        // The number fills both halves, so the first four and the last four bytes of the queue
        // each hold a whole frame number.
        qToBigEndian<quint32>(static_cast<quint32>(k), payload.data() + 4);
        frames.append(QCanBusFrame(1, payload));
    }
    // Must be set before the flood; the test also fails if the message never comes.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^CAN receive queue full at 65536 bytes"));
    for (qsizetype from = 0; from < frames.size(); from += 50)
        QVERIFY(TestCanDevice::deliver("flood", frames.mid(from, 50)));
    QCOMPARE(port->bytesAvailable(), SerialPortQTCAN::kReceiveQueueLimit);

    // The oldest 100 frames are gone; the newest come out in order.
    std::vector<uint8_t> bytes(static_cast<size_t>(SerialPortQTCAN::kReceiveQueueLimit));
    QCOMPARE(port->read(bytes.data(), static_cast<uint32_t>(bytes.size())), SerialPortQTCAN::kReceiveQueueLimit);
    // Frames 0 to 99 were pushed out, so the queue begins with 100 and ends with 8291.
    QCOMPARE(qFromBigEndian<quint32>(bytes.data()), 100u);
    QCOMPARE(qFromBigEndian<quint32>(bytes.data() + bytes.size() - 4), static_cast<quint32>(sentFrames - 1));
    port->close();
}

QTEST_GUILESS_MAIN(tst_SerialPortQTCAN)
#include "tst_SerialPortQTCAN.moc"
