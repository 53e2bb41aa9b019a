/*
 * Runs the complete firmware update against a simulated hand and checks both ends of the exchange.
 * init() builds a fresh boot loader, hand and open port for each test or data row, and cleanup()
 * takes them down in the reverse order. A test sets up how the loader misbehaves, writes an update
 * file and calls run(), which returns an empty string on success and the error text otherwise. It
 * then compares what the loader received (wake-ups, match bytes, records, accepted image) with the
 * messages and percentages collected on the sending side, and in many cases checks whether the
 * port was left open.
 */
#include <QtTest>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include "serial_port.h"
#include "transport_settings.h"
#include "update.h"
#include "virtual_boot_loader.h"
#include "virtual_can.h"
#include "virtual_hand.h"

// The boot loader exchange against the virtual hand's boot loader, on a pty and on virtualcan.
class tst_UpdateTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sync_data();
    void sync();
    void sync_silentHand_tenSilencesThenFails();
    void sync_chatteringHand_endsAtBound();
    void sync_latePowerUp_stillUpdates();
    void invalidFile_touchesNothing();
    void hardwareMatch_data();
    void hardwareMatch();
    void noHeader_recordFollowsSyncAtOnce();
    void refusals_data();
    void refusals();
    void doubledAnswers_staleAnswerNeverAcceptsNextRecord();
    void silentRecord_targetNotResponding();
    void progress_acceptedPercentBeforeEveryRecord();
    void manyRecords_imageArrivesByteForByte();
    void overCan_wholeUpdate();

private:
    QString writeFile(const QByteArray& contents);
    QString run(const QString& path, const UpdateTimeouts& timeouts = UpdateTimeouts());
    bool portIsOpen();

    QTemporaryDir _dir;
    std::unique_ptr<VirtualHand> _hand;
    std::unique_ptr<VirtualBootLoader> _loader;
    // The sending side's end of the line; overCan_wholeUpdate() swaps it for a CAN port.
    std::shared_ptr<SerialPort> _port;
    // Texts reported during the update, in order. They pile up over several run() calls within one
    // test and are cleared in init().
    QStringList _messages;
    QList<int> _progress;
};

void tst_UpdateTransfer::initTestCase()
{
    QVERIFY(_dir.isValid());
    // Moves the process into the temporary folder, so files created under relative paths land
    // there and go away with it.
    QVERIFY(QDir::setCurrent(_dir.path()));
}

void tst_UpdateTransfer::init()
{
    // Created before the hand and destroyed after it, because the hand is given only a raw pointer
    // to it.
    _loader = std::make_unique<VirtualBootLoader>();
    _hand = std::make_unique<VirtualHand>();
    QVERIFY(_hand->openPty());
    _hand->setBootLoader(_loader.get());
    _port = SerialPort::get("qtserial", _hand->slavePath().toUtf8().constData());
    QVERIFY(_port);
    // Closed first so that open() starts from a closed port, whatever state get() returned it in.
    _port->close();
    QVERIFY(_port->open(_hand->slavePath().toUtf8().constData(), 115200));
    _messages.clear();
    _progress.clear();
}

void tst_UpdateTransfer::cleanup()
{
    // The pointer is null when a test stopped at a failed SerialPort::get().
    if (_port)
        _port->close();
    _port.reset();
    // Detached before either object goes, so the hand holds no pointer to a destroyed loader.
    _hand->setBootLoader(nullptr);
    _hand.reset();
    _loader.reset();
}

QString tst_UpdateTransfer::writeFile(const QByteArray& contents)
{
    const QString path = _dir.filePath(QStringLiteral("fw.upd"));
    QFile file(path);
    // An empty path makes the update fail on opening the file, so the calling test fails as well.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(contents);
    // The QFile is destroyed on return, which flushes and closes it before the caller passes the
    // path on.
    return path;
}

// Blocks until the update has ended. The two callbacks append to _messages and _progress, so tests
// can check the order of the reports as well as their content.
QString tst_UpdateTransfer::run(const QString& path, const UpdateTimeouts& timeouts)
{
    return updateFirmware(
        _port, path, [this](const QString& text) { _messages.append(text); },
        [this](int percent) { _progress.append(percent); }, timeouts);
}

// A closed serial line refuses writes; an open one takes them.
bool tst_UpdateTransfer::portIsOpen()
{
    // The write has length zero, so the probe itself puts no byte on the line.
    uint8_t probe = 0;
    return _port->write(0, &probe, 0) >= 0;
}

void tst_UpdateTransfer::sync_data()
{
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("wakeUps");
    // The expected counts follow from taking the byte after a 55 as its partner, whatever it is.
    // In 12 55 AA the 12 is skipped and 55 AA matches.
    QTest::newRow("12 55 AA") << QByteArrayList{QByteArray::fromHex("1255aa")} << 1;
    // The first two 55 use each other up and the AA is left alone, so this answer does not match;
    // after a silence a second wake-up brings 55 AA.
    QTest::newRow("55 55 AA waits, then 55 AA")
        << QByteArrayList{QByteArray::fromHex("5555aa"), QByteArray::fromHex("55aa")} << 2;
    // One 55 more than in the row above: the first two pair up, and the next two bytes are 55 AA.
    QTest::newRow("55 55 55 AA") << QByteArrayList{QByteArray::fromHex("555555aa")} << 1;
}

void tst_UpdateTransfer::sync()
{
    QFETCH(QByteArrayList, replies);
    QFETCH(int, wakeUps);
    _loader->syncReplies = replies;
    QCOMPARE(run(writeFile("HW:1B,01\n0002ABCD")), QString());
    QCOMPARE(_loader->wakeUpCount(), wakeUps);
    // Loops are numbered from 0, so the text for loop 1 appears only if a second wake-up was
    // needed.
    QCOMPARE(_messages.contains(QStringLiteral("Waiting for device response, loop 1...")), wakeUps > 1);
    QCOMPARE(_loader->acceptedImage(), QByteArray::fromHex("0002abcd"));
    // Every byte of the answers is shown.
    for (const QByteArray& reply : replies)
        for (char byte : reply)
            QVERIFY(_messages.contains(QStringLiteral("Device said: 0x%1").arg(uint8_t(byte), 2, 16, QLatin1Char('0'))));
}

void tst_UpdateTransfer::sync_silentHand_tenSilencesThenFails()
{
    // Far more than the ten wake-ups that are sent, so the loader stays silent throughout.
    _loader->ignoredWakeUps = 1000;
    QCOMPARE(run(writeFile("HW:1B,01\n0002ABCD")), QStringLiteral("Error when waiting for device."));
    QStringList loops = _messages.filter(QStringLiteral("Waiting for device response"));
    QStringList expected;
    for (int a = 0; a < 10; ++a)
        expected << QStringLiteral("Waiting for device response, loop %1...").arg(a);
    QCOMPARE(loops, expected);
    QCOMPARE(_messages.last(), QStringLiteral("Update failed."));
    QCOMPARE(_loader->wakeUpCount(), 10);
    // A wake-up is the four bytes 00 FF AA 55. Ten copies and nothing else prove that no match
    // byte or record went out without synchronisation.
    QCOMPARE(_hand->rawInput(), QByteArray::fromHex("00ffaa55").repeated(10));
    // A failed synchronisation closes the port, unlike a refused record, which leaves it open.
    QVERIFY(!portIsOpen());
}

void tst_UpdateTransfer::sync_chatteringHand_endsAtBound()
{
    // Bytes 300 ms apart never make a silence; the synchronisation still ends.
    _loader->ignoredWakeUps = 1000;
    QTimer chatter;
    // 0x42 is neither 55 nor AA, so it can never complete the answer. The timer fires only while
    // an event loop runs in this thread, which happens inside run().
    connect(&chatter, &QTimer::timeout, this, [this] { _hand->sendRaw(QByteArray(1, 0x42)); });
    chatter.start(300);
    UpdateTimeouts timeouts;
    // Shortens the overall limit for the synchronisation, the only thing that can end it here.
    timeouts.syncLimitMs = 2500;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(run(writeFile("HW:1B,01\n0002ABCD"), timeouts), QStringLiteral("Error when waiting for device."));
    QCOMPARE(_messages.last(), QStringLiteral("Update failed."));
    // Only loop 0 is announced, since moving on to the next loop takes a silence.
    QCOMPARE(_messages.filter(QStringLiteral("Waiting for device response")).size(), 1);
    QVERIFY(_messages.contains(QStringLiteral("Device said: 0x42")));
    QVERIFY(!portIsOpen());
}

void tst_UpdateTransfer::sync_latePowerUp_stillUpdates()
{
    // Wake-ups 1 to 3 go unanswered and the fourth succeeds, which matches the loops 0 to 3
    // checked below.
    _loader->ignoredWakeUps = 3;
    QCOMPARE(run(writeFile("HW:1B,01\n0002ABCD")), QString());
    QCOMPARE(_loader->wakeUpCount(), 4);
    QVERIFY(_messages.contains(QStringLiteral("Waiting for device response, loop 3...")));
    QVERIFY(!_messages.contains(QStringLiteral("Waiting for device response, loop 4...")));
    QCOMPARE(_loader->acceptedImage(), QByteArray::fromHex("0002abcd"));
}

void tst_UpdateTransfer::invalidFile_touchesNothing()
{
    // The file is judged as a whole before the port is used, so these five runs can share one
    // connection.
    QCOMPARE(run(writeFile("HW:1B,01\n")), QStringLiteral("Invalid update file."));
    QCOMPARE(run(writeFile("HW:1B,01\n0002ABCD\n")), QStringLiteral("File damaged."));
    // The record 0001AB is complete, and the CD left over is too short for another length.
    QCOMPARE(run(writeFile("HW:1B,01\n0001ABCD")), QStringLiteral("File damaged."));
    QCOMPARE(run(writeFile("HW:1B,01\n0002ABCG")), QStringLiteral("File damaged."));
    QCOMPARE(run(_dir.filePath(QStringLiteral("missing.upd"))),
             QStringLiteral("Open file '%1' failed.").arg(_dir.filePath(QStringLiteral("missing.upd"))));
    // The first message comes from the first run: the header is reported even though that file has
    // no image.
    QCOMPARE(_messages.first(), QStringLiteral("Hardware type: 0x1b, ver: 0x01"));
    QVERIFY(_progress.isEmpty());
    // Gives bytes that might still be on their way time to arrive; without the wait the check
    // below could pass too early.
    QTest::qWait(50);
    QVERIFY(_hand->rawInput().isEmpty());
    QVERIFY(portIsOpen());
}

void tst_UpdateTransfer::hardwareMatch_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("isOpenAfter");
    QTest::newRow("59 matches") << int(VirtualBootLoader::kMatch) << QString() << true;
    // A refusal and a silence both end the update before any record is sent, and both close the
    // port.
    QTest::newRow("4E refuses") << int(VirtualBootLoader::kNoMatch)
                                << QStringLiteral("Hardware does not match type 0x1b, version 0x01.") << false;
    QTest::newRow("silence") << int(VirtualBootLoader::kSilent)
                             << QStringLiteral("Error when waiting for hardware match flag.") << false;
}

void tst_UpdateTransfer::hardwareMatch()
{
    QFETCH(int, answer);
    QFETCH(QString, result);
    QFETCH(bool, isOpenAfter);
    _loader->matchAnswer = answer;
    // The short form "1b,1" must reach the hand as the two bytes 1B 01 and appear as 0x1b and 0x01
    // in the messages.
    QCOMPARE(run(writeFile("HW:1b,1\n0002ABCD")), result);
    QCOMPARE(_loader->matchBytes(), QByteArray::fromHex("1b01"));
    QCOMPARE(_messages.contains(QStringLiteral("Hardware type 0x1b, hardware version 0x01 matched.")), result.isEmpty());
    QCOMPARE(_loader->records().size(), result.isEmpty() ? 1 : 0);
    QCOMPARE(portIsOpen(), isOpenAfter);
}

void tst_UpdateTransfer::noHeader_recordFollowsSyncAtOnce()
{
    // Tells the loader to take what follows the synchronisation as a record, because a file
    // without a header sends no match bytes.
    _loader->expectsHardwareMatch = false;
    QCOMPARE(run(writeFile("0002ABCD")), QString());
    QVERIFY(_loader->matchBytes().isEmpty());
    QCOMPARE(_loader->records(), QList<QByteArray>{QByteArray::fromHex("0002abcd")});
    QCOMPARE(_loader->wakeUpCount(), 1);
    QVERIFY(_messages.filter(QStringLiteral("Hardware type")).isEmpty());
}

void tst_UpdateTransfer::refusals_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<QString>("result");
    QTest::newRow("three refusals, then accepted") << 3 << QString();
    QTest::newRow("four refusals") << 4 << QStringLiteral("CRC error. File damaged.");
}

void tst_UpdateTransfer::refusals()
{
    QFETCH(int, refusals);
    QFETCH(QString, result);
    // Records are counted from 0, so this refuses the second one.
    _loader->refusals[1] = refusals;
    QCOMPARE(run(writeFile("HW:1B,01\n0001AA0002BBCC")), result);
    const QByteArray second = QByteArray::fromHex("0002bbcc");
    // The same list serves both rows because a record is sent at most four times. With three
    // refusals the fourth attempt is accepted; with four the update gives up after it. Only the
    // result and the accepted image differ.
    QCOMPARE(_loader->records(), (QList<QByteArray>{QByteArray::fromHex("0001aa"), second, second, second, second}));
    QCOMPARE(_loader->acceptedImage(), result.isEmpty() ? QByteArray::fromHex("0001aa0002bbcc") : QByteArray::fromHex("0001aa"));
    QVERIFY(portIsOpen());
}

void tst_UpdateTransfer::doubledAnswers_staleAnswerNeverAcceptsNextRecord()
{
    // Every answer comes twice: the copy left over from one record must not answer the next one,
    // which the hand refuses once.
    _loader->recordAnswerCopies = 2;
    // The leftover acceptance of 0001AA is waiting when 0002BBCC is sent. Taken as the answer to
    // it, that copy would hide the refusal, and the record would not be sent again.
    _loader->refusals[1] = 1;
    QCOMPARE(run(writeFile("HW:1B,01\n0001AA0002BBCC0001DD")), QString());
    const QByteArray second = QByteArray::fromHex("0002bbcc");
    // 0002BBCC must appear exactly twice: once would mean the stale acceptance was believed, and a
    // third time would mean the stale refusal was.
    QCOMPARE(_loader->records(),
             (QList<QByteArray>{QByteArray::fromHex("0001aa"), second, second, QByteArray::fromHex("0001dd")}));
    QCOMPARE(_loader->acceptedImage(), QByteArray::fromHex("0001aa0002bbcc0001dd"));
}

void tst_UpdateTransfer::silentRecord_targetNotResponding()
{
    // Index 0 is the first record: the loader receives it but does not answer.
    _loader->silentRecord = 0;
    QCOMPARE(run(writeFile("HW:1B,01\n0002ABCD")), QStringLiteral("Failed: Target is not responding."));
    // Silence is not treated like a refusal: the record is not sent again.
    QCOMPARE(_loader->records().size(), 1);
    QVERIFY(portIsOpen());
}

void tst_UpdateTransfer::progress_acceptedPercentBeforeEveryRecord()
{
    // Records of 4, 4 and 2 bytes: 10 in all, accepted offsets 0, 4, 8; the second is refused once.
    _loader->refusals[1] = 1;
    QCOMPARE(run(writeFile("HW:1B,01\n0002AABB0002CCDD0000")), QString());
    // One 0 at the start, then the accepted share before each send (0, 40, 40 for the repeat, 80),
    // and 100 at the end.
    QCOMPARE(_progress, (QList<int>{0, 0, 40, 40, 80, 100}));
    const QStringList transfer = _messages.filter(QStringLiteral("Transferring..."));
    QCOMPARE(transfer, (QStringList{"Transferring... - 0% done.", "Transferring... - 40% done.",
                                    "Transferring... \\ 40% done.", "Transferring... \\ 80% done."}));
    QCOMPARE(_messages.last(), QStringLiteral("Transfer 100% done."));
    QVERIFY(_messages.indexOf(QStringLiteral("Start to update, please keep device power on."))
            < _messages.indexOf(QStringLiteral("Waiting for device response, loop 0...")));
    // 40 digits: 200 * k / 40 for each of the 20 bytes, from 5 to 100.
    const QStringList processing = _messages.filter(QStringLiteral("Processing update file"));
    // The image here is 20 digits, or ten bytes, so 200 * k / 20 gives 10, 20 and so on up to 100:
    // ten messages.
    QCOMPARE(processing.size(), 10);
    QCOMPARE(processing.first(), QStringLiteral("Processing update file - 10%..."));
    QCOMPARE(processing.last(), QStringLiteral("Processing update file - 100%..."));
}

namespace {

// Records of random sizes up to 300 body bytes, laid end to end.
QByteArray randomImage(int records)
{
    // The fixed seed makes each run use the same image, so a failure can be repeated. It also
    // means that a shorter image equals the beginning of a longer one.
    QRandomGenerator random(7);
    QByteArray image;
    for (int r = 0; r < records; ++r) {
        // bounded() excludes its limit, so lengths run from 0 to 300 and empty records can occur.
        const int length = int(random.bounded(301));
        // The high byte goes first: a length of 300 is 0x012C and is written as 01 2C. Lengths
        // above 255 make sure that both bytes matter.
        image.append(char(length >> 8)).append(char(length & 0xFF));
        for (int i = 0; i < length; ++i)
            image.append(char(random.bounded(256)));
    }
    return image;
}

} // namespace

void tst_UpdateTransfer::manyRecords_imageArrivesByteForByte()
{
    const QByteArray image = randomImage(40);
    // Upper-case digits here and lower-case ones in overCan_wholeUpdate() cover both spellings. No
    // line break may follow the image.
    QCOMPARE(run(writeFile("HW:1B,01\n" + image.toHex().toUpper())), QString());
    QCOMPARE(_loader->acceptedImage(), image);
    QCOMPARE(_loader->records().size(), 40);
    // One value per record, since none is refused, plus the opening 0 and the closing 100.
    QCOMPARE(_progress.size(), 40 + 2);
}

void tst_UpdateTransfer::overCan_wholeUpdate()
{
    // The plugin is an optional part of Qt, so its absence skips the test instead of failing it.
    if (!hasVirtualCan())
        QSKIP("Qt's virtualcan plugin is not installed");
    TransportSettings::setCanPlugin(QStringLiteral("virtualcan"));
    const QString channel = processVirtualCanChannel();
    // init() has already connected both ends through the pty, so each end is closed before it
    // moves to CAN. The hand object stays the same and keeps its boot loader.
    _hand->close();
    QVERIFY(_hand->openCan(QStringLiteral("virtualcan"), channel));
    _port->close();
    _port = SerialPort::get("qtcanbus", channel.toUtf8().constData());
    QVERIFY(_port);
    QVERIFY(_port->open(channel.toUtf8().constData(), 1000000));
    // Repeats flush() while running the event loop, for up to three seconds, so the update starts
    // only once the bus takes data.
    QTRY_VERIFY_WITH_TIMEOUT(_port->flush(), 3000);

    _loader->refusals[2] = 1;
    const QByteArray image = randomImage(12);
    QCOMPARE(run(writeFile("HW:1B,01\r\n" + image.toHex())), QString());
    QCOMPARE(_loader->matchBytes(), QByteArray::fromHex("1b01"));
    QCOMPARE(_loader->acceptedImage(), image);
    // Twelve records plus the one repeat caused by refusing the third.
    QCOMPARE(_loader->records().size(), 13);
}

QTEST_GUILESS_MAIN(tst_UpdateTransfer)
#include "tst_UpdateTransfer.moc"
