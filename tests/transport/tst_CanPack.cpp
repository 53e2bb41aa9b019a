/*
 * Checks request and answer frames against literal bytes, with no bus or event loop behind them.
 * The first two bytes hold, from the top bit down, 2 bits of command, 2 bits of count and 12 bits
 * of address; up to three 16-bit values follow, low byte first. QtTest fills the table from the
 * matching _data function and then calls the test once per row. Encoding goes through the
 * constructor, WriteData and Encode, decoding through Decode and then ReadData, while isAnswerTo
 * and scanAnswerInfo judge raw frames directly.
 */
#include <QtTest>

#include "can_packet.h"

namespace {

// One WriteData call and whether it must be accepted.
struct Write
{
    uint16_t value;
    uint8_t index;
    bool isAccepted;
};

// fromHex skips characters that are not hex digits, so a typo in a literal shortens or shifts the
// frame instead of failing here.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// QtTest stores table cells as meta types, so the list must be declared before addColumn and
// QFETCH use it. The macro specialises a Qt template and therefore has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(QList<Write>)

// The CAN register frame: request encoding and answer decoding, as tables of literal frames.
class tst_CanPack : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void encodeWithArguments_takesCountUnlimited();
    void decode_data();
    void decode();
    void decodeFailure_keepsAddress();
    void answerMatching_data();
    void answerMatching();
    void scanAnswer_data();
    void scanAnswer();
};

void tst_CanPack::encode_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("address");
    QTest::addColumn<QList<Write>>("writes");
    QTest::addColumn<int>("storedCount");
    QTest::addColumn<QByteArray>("frame");

    // Command 0 and count 3 give the top nibble 3, and 1135 is 0x46f, so the frame opens with 34
    // 6f. Value bytes that were not written stay zero.
    QTest::newRow("read 3 at 1135") << 0 << 3 << 1135 << QList<Write>{} << 3 << hex("346f000000000000");
    // 0x1234 goes out as 34 12. With count 2 the last valid index is 1, so index 2 is refused and
    // bytes 6 and 7 stay zero.
    QTest::newRow("write 2 at 1125, third value refused")
        << 1 << 2 << 1125 << QList<Write>{{0x1234, 0, true}, {65535, 1, true}, {7, 2, false}} << 2
        << hex("64653412ffff0000");
    QTest::newRow("scan probe") << 3 << 0 << 0 << QList<Write>{} << 0 << hex("c000000000000000");
    // The count field has two bits, so the constructor limits 5 to 3: command 1 with count 3 gives
    // the nibble 7, and 1000 is 0x3e8.
    QTest::newRow("count 5 stored as 3") << 1 << 5 << 1000 << QList<Write>{} << 3 << hex("73e8000000000000");
    QTest::newRow("write 1 at 1128") << 1 << 1 << 1128 << QList<Write>{{0xBEEF, 0, true}, {1, 1, false}} << 1
                                     << hex("5468efbe00000000");
    // The top four bits of 0xFABC must be cut off, or they would spill into command and count; the
    // nibble 1 still says command 0, count 1.
    QTest::newRow("address keeps 12 bits") << 0 << 1 << 0xFABC << QList<Write>{} << 1 << hex("1abc000000000000");
    QTest::newRow("read 0 values") << 0 << 0 << 1000 << QList<Write>{} << 0 << hex("03e8000000000000");
}

void tst_CanPack::encode()
{
    QFETCH(int, cmd);
    QFETCH(int, count);
    QFETCH(int, address);
    QFETCH(QList<Write>, writes);
    QFETCH(int, storedCount);
    QFETCH(QByteArray, frame);

    CanPack pack(static_cast<uint8_t>(cmd), static_cast<uint8_t>(count), static_cast<uint16_t>(address));
    QCOMPARE(int(pack.count), storedCount);
    // The constructor leaves eight zero bytes. The header appears only with Encode, which must
    // keep the values that WriteData has already put into bytes 2 to 7.
    QCOMPARE(pack.payload, QByteArray(8, '\0'));
    for (const Write& write : writes)
        QCOMPARE(pack.WriteData(write.value, write.index), write.isAccepted);
    pack.Encode();
    QCOMPARE(pack.payload.toHex(), frame.toHex());
}

// Unlike the constructor, Encode with arguments stores the count as given, so 5 stays 5. WriteData
// therefore cannot rely on the count alone: index 3 is below 5 but would need bytes 8 and 9 of an
// 8-byte payload.
void tst_CanPack::encodeWithArguments_takesCountUnlimited()
{
    CanPack pack;
    QCOMPARE(pack.payload, QByteArray(8, '\0'));
    QCOMPARE(int(pack.status[0]) + pack.status[1] + pack.cmd + pack.count + pack.address, 0);
    pack.Encode(1, 2, 0x123);
    QCOMPARE(int(pack.count), 2);
    QCOMPARE(pack.payload.toHex(), QByteArray("6123000000000000"));
    CanPack wide;
    wide.Encode(0, 5, 0);
    QCOMPARE(int(wide.count), 5);
    // No room for a fourth value in a classic frame.
    QVERIFY(!wide.WriteData(1, 3));
    QCOMPARE(wide.payload.size(), 8);
}

// A read answer needs two header bytes plus two for each claimed value, so count 1 fits into 4
// bytes and count 3 needs 8. A write acknowledgement is usable with the header alone.
void tst_CanPack::decode_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("isUsable");
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("address");     // -1: unchanged from the pack's 0x0ABC
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<int>>("statusPair");

    QTest::newRow("read answer of 3") << hex("346f010002000300") << true << 0 << 3 << 1135 << QList<int>{1, 2, 3}
                                      << QList<int>{0, 0};
    QTest::newRow("read answer of 4 bytes claiming 3") << hex("306f0100") << false << 0 << 3 << -1 << QList<int>{}
                                                       << QList<int>{0, 0};
    QTest::newRow("read answer of 1 in 4 bytes") << hex("106f0500") << true << 0 << 1 << 111 << QList<int>{5}
                                                 << QList<int>{0, 0};
    QTest::newRow("read answer of 1, value past the end") << hex("106f05") << false << 0 << 1 << -1 << QList<int>{}
                                                          << QList<int>{0, 0};
    // 0x4a splits into command 1, count 0 and the low nibble 0x0A. That nibble and the second byte
    // become the status pair instead of an address, so the old address stays.
    QTest::newRow("status frame 4a 22") << hex("4a22") << false << 1 << 0 << -1 << QList<int>{} << QList<int>{0x0A, 0x22};
    QTest::newRow("write ack 53 f7") << hex("53f7") << true << 1 << 1 << 1015 << QList<int>{} << QList<int>{0, 0};
    QTest::newRow("2-byte read answer 13 f7") << hex("13f7") << false << 0 << 1 << -1 << QList<int>{}
                                              << QList<int>{0, 0};
    QTest::newRow("write ack of 3 at 1125") << hex("7465000000000000") << true << 1 << 3 << 1125
                                            << QList<int>{0, 0, 0} << QList<int>{0, 0};
    QTest::newRow("scan answer") << hex("f007010203040506") << true << 3 << 3 << 7 << QList<int>{0x0201, 0x0403, 0x0605}
                                 << QList<int>{0, 0};
    QTest::newRow("read answer of 0 in 8 bytes") << hex("03e8000000000000") << true << 0 << 0 << 1000 << QList<int>{}
                                                 << QList<int>{0, 0};
    // Below two bytes there is no complete header, so command and count keep their preset 2 and 2,
    // although 0x34 alone would give 0 and 3.
    QTest::newRow("empty frame") << QByteArray() << false << 2 << 2 << -1 << QList<int>{} << QList<int>{0, 0};
    QTest::newRow("1-byte frame") << hex("34") << false << 2 << 2 << -1 << QList<int>{} << QList<int>{0, 0};
}

void tst_CanPack::decode()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, isUsable);
    QFETCH(int, cmd);
    QFETCH(int, count);
    QFETCH(int, address);
    QFETCH(QList<int>, values);
    QFETCH(QList<int>, statusPair);

    // Fields set beforehand show which ones Decode leaves alone (cmd 2 and count 2 mark "untouched").
    CanPack pack(2, 2, 0x0ABC);
    QCOMPARE(pack.Decode(frame), isUsable);
    // The payload takes over the frame, length included, even when Decode refuses it; after a
    // refusal it no longer belongs to the address kept in the pack.
    QCOMPARE(pack.payload, frame);
    QCOMPARE(int(pack.cmd), cmd);
    QCOMPARE(int(pack.count), count);
    QCOMPARE(int(pack.address), address < 0 ? 0x0ABC : address);
    QCOMPARE(int(pack.status[0]), statusPair[0]);
    QCOMPARE(int(pack.status[1]), statusPair[1]);
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(int(pack.ReadData(static_cast<uint8_t>(i))), values[i]);
    // Beyond the count a value reads 0.
    QCOMPARE(int(pack.ReadData(pack.count)), 0);
}

// One pack decodes several frames in a row to show what survives: 0x06f sets address 111, and the
// status frame after it must not disturb that.
void tst_CanPack::decodeFailure_keepsAddress()
{
    CanPack pack;
    QVERIFY(pack.Decode(hex("106f0500")));
    QVERIFY(!pack.Decode(hex("4a22")));
    QCOMPARE(int(pack.address), 111);
    // A pack decoded from a short frame reads the missing high byte as 0.
    QVERIFY(pack.Decode(hex("5001ff")));
    QCOMPARE(int(pack.ReadData(0)), 0xFF);
    // Under 3 bytes there is no value at all.
    QVERIFY(pack.Decode(hex("53f7")));
    QCOMPARE(int(pack.ReadData(0)), 0);
}

// Command and address decide, not count or length: the short read answer passes here although
// Decode refuses the same bytes. A status frame carries no address, so its command decides alone.
void tst_CanPack::answerMatching_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("isAnswer");

    QTest::newRow("read answer at the address") << 0 << 1135 << hex("346f010002000300") << true;
    QTest::newRow("read answer with another count") << 0 << 1135 << hex("246f01000200") << true;
    QTest::newRow("short read answer at the address") << 0 << 111 << hex("306f0100") << true;
    QTest::newRow("read answer of an earlier request") << 0 << 1138 << hex("346f010002000300") << false;
    QTest::newRow("write ack to a read") << 0 << 1015 << hex("53f7") << false;
    QTest::newRow("write ack at the address") << 1 << 1015 << hex("53f7") << true;
    QTest::newRow("status frame of the command") << 1 << 1125 << hex("4a22") << true;
    QTest::newRow("status frame of another command") << 0 << 1125 << hex("4a22") << false;
    QTest::newRow("scan answer to a read") << 0 << 7 << hex("f007010203040506") << false;
    // Command 0 and address 0 would match if the missing second byte were taken as zero, so this
    // row proves that the length is checked.
    QTest::newRow("1-byte frame") << 0 << 0 << hex("00") << false;
    QTest::newRow("empty frame") << 0 << 0 << QByteArray() << false;
}

void tst_CanPack::answerMatching()
{
    QFETCH(int, cmd);
    QFETCH(int, address);
    QFETCH(QByteArray, frame);
    QFETCH(bool, isAnswer);

    const CanPack request(static_cast<uint8_t>(cmd), 3, static_cast<uint16_t>(address));
    QCOMPARE(isAnswerTo(request, frame), isAnswer);
}

// A scan answer needs command 3, count 3 and at least 8 bytes; a longer frame is still accepted.
// The probe has count 0, so reading it back is not mistaken for a node's answer.
void tst_CanPack::scanAnswer_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("isScanAnswer");

    QTest::newRow("scan answer") << hex("f007010203040506") << true;
    QTest::newRow("scan answer, 9 bytes") << hex("f00701020304050699") << true;
    QTest::newRow("scan answer, 7 bytes") << hex("f0070102030405") << false;
    QTest::newRow("scan answer with count 2") << hex("e007010203040506") << false;
    QTest::newRow("read answer") << hex("346f010002000300") << false;
    QTest::newRow("scan probe") << hex("c000000000000000") << false;
    QTest::newRow("status frame") << hex("c022") << false;
}

void tst_CanPack::scanAnswer()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, isScanAnswer);

    // Filler values tell written fields from untouched ones; after a refusal nodeId must still
    // hold 0xEE.
    VarnInfo info{0xEE, 0xEE, 0xEEEE, 0xEE, 0xEE, 0xEEEE};
    QCOMPARE(scanAnswerInfo(frame, info), isScanAnswer);
    if (!isScanAnswer) {
        QCOMPARE(int(info.nodeId), 0xEE);
        return;
    }
    QCOMPARE(int(info.nodeId), 7);
    QCOMPARE(int(info.type), 3);
    // Byte order differs between the fields: infoWord1 takes 03 04 high byte first, infoWord2
    // takes 05 06 low byte first. infoByte1 is the second byte after the header and infoByte2 the
    // first.
    QCOMPARE(int(info.infoWord1), 0x0304);
    QCOMPARE(int(info.infoByte1), 0x02);
    QCOMPARE(int(info.infoByte2), 0x01);
    QCOMPARE(int(info.infoWord2), 0x0605);
}

// No application object is created, since nothing here needs an event loop. The moc include has to
// follow the class because Q_OBJECT stands in a .cpp file.
QTEST_APPLESS_MAIN(tst_CanPack)
#include "tst_CanPack.moc"
