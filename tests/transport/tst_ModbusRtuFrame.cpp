/*
 * Feeds byte chunks to a ModbusResponseSplitter and checks which server addresses it reports and
 * how many bytes it still holds. Each data row is one line history: its chunks go in one after the
 * other, a callback collects the addresses, and rows marked silent then drop the held bytes one at
 * a time. The addresses are compared in order, so a lost, doubled or swapped frame fails the row.
 */
#include <QtTest>

#include "modbus_rtu_frame.h"
#include "virtual_hand_modbus.h"

namespace {

QByteArray frame(const char* bodyHex)
{
    return VirtualHandModbus::rtuFrame(QByteArray::fromHex(bodyHex));
}

} // namespace

// Cutting the bytes that arrive on a Modbus-RTU line into the servers' response frames.
class tst_ModbusRtuFrame : public QObject
{
    Q_OBJECT

private slots:
    void splitter_findsFramesOfEachServer_data();
    void splitter_findsFramesOfEachServer();
};

void tst_ModbusRtuFrame::splitter_findsFramesOfEachServer_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");      // fed one after the other
    QTest::addColumn<bool>("isLineSilentAfter");       // pending bytes are then given up
    QTest::addColumn<QList<int>>("servers");
    QTest::addColumn<int>("pending");

    // Server 0x11, function 03, byte count 4 and four data bytes: seven body bytes, nine with the
    // two CRC bytes. Later rows cut, damage or extend this frame.
    const QByteArray read = frame("11030403020010");
    QTest::newRow("read reply") << QList<QByteArray>{read} << false << QList<int>{0x11} << 0;
    QTest::newRow("single write echo") << QList<QByteArray>{frame("110603f30009")} << false << QList<int>{0x11} << 0;
    QTest::newRow("block write echo") << QList<QByteArray>{frame("1110046f0003")} << false << QList<int>{0x11} << 0;
    // An exception reply sets the top bit of the function code, so 0x03 becomes 0x83, and carries
    // one exception code.
    QTest::newRow("exception reply") << QList<QByteArray>{frame("118302")} << false << QList<int>{0x11} << 0;
    QTest::newRow("two nodes back to back")
        << QList<QByteArray>{read + frame("120304aaaabbbb")} << false << QList<int>{0x11, 0x12} << 0;
    QTest::newRow("noise before a frame") << QList<QByteArray>{QByteArray::fromHex("ff00") + read} << false
                                          << QList<int>{0x11} << 0;
    QByteArray badCrc = read;
    // Flipping one bit of the last byte spoils only the CRC; address, function and length stay
    // plausible, and the frame behind must still be found.
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.at(badCrc.size() - 1) ^ 0x01);
    QTest::newRow("bad CRC is skipped") << QList<QByteArray>{badCrc + frame("120304aaaabbbb")} << false
                                        << QList<int>{0x12} << 0;
    QTest::newRow("frame split over two arrivals") << QList<QByteArray>{read.left(4), read.mid(4)} << false
                                                   << QList<int>{0x11} << 0;
    QTest::newRow("incomplete frame waits") << QList<QByteArray>{read.left(6)} << false << QList<int>{} << 6;
    QTest::newRow("incomplete frame given up on silence") << QList<QByteArray>{read.left(6)} << true
                                                          << QList<int>{} << 0;
    // A broken header announcing 255 data bytes would hide the frame behind it until the line is silent.
    QTest::newRow("frame behind a broken long header")
        << QList<QByteArray>{QByteArray::fromHex("1103ff") + read} << true << QList<int>{0x11} << 0;
    QTest::newRow("unknown function code") << QList<QByteArray>{frame("11040200ff")} << true << QList<int>{} << 0;
}

void tst_ModbusRtuFrame::splitter_findsFramesOfEachServer()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, isLineSilentAfter);
    QFETCH(QList<int>, servers);
    QFETCH(int, pending);
    ModbusResponseSplitter splitter;
    QList<int> found;
    const auto onFrame = [&found](uint8_t server) { found.append(server); };
    for (const QByteArray& chunk : chunks)
        splitter.feed(reinterpret_cast<const uint8_t*>(chunk.constData()), static_cast<size_t>(chunk.size()), onFrame);
    if (isLineSilentAfter) {
        // Dropping a byte can uncover a frame, so the callback is needed here too. With 11 03 ff
        // in front, 3 + 255 + 2 = 260 bytes are expected but only 12 are held.
        while (splitter.pendingSize() > 0)
            splitter.skipByte(onFrame);
    }
    QCOMPARE(found, servers);
    QCOMPARE(int(splitter.pendingSize()), pending);
}

QTEST_GUILESS_MAIN(tst_ModbusRtuFrame)
#include "tst_ModbusRtuFrame.moc"
