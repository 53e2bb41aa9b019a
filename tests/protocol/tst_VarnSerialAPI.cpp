/*
 * Runs the HAND_* calls against SerialLoopback, an in-memory peer on a fake clock, and checks
 * statuses, outputs and the exact bytes sent. The usual path is to script a reply, make the call,
 * which sends its request and waits, and then compare the result with the requests the loopback
 * recorded. A large table covers the individual commands, while smaller tests cover framing, the
 * receiver, reply matching and time-outs. The reply has to be scripted before the call, because
 * the call does not return until it has an answer or has timed out. The clock and delay hooks are
 * shared by all contexts, so they are set up again before each test.
 */
#include <QtTest>

#include <functional>

#include "VarnSerialAPI.h"
#include "serial_loopback.h"

namespace {

// Requests travel from kOwnAddress to kNode, so a sent frame carries 05 01 after its sync bytes
// and a reply carries 01 05.
constexpr uint8_t kNode = 5;
constexpr uint8_t kOwnAddress = 1;
// Outputs are filled with these values before a call, so an output that was left alone can be told
// from one that was written. A row's reply must not decode to the same value, or a write would
// look like no write.
constexpr uint8_t kUnset8 = 0xEE;
constexpr uint16_t kUnset16 = 0xEEEE;
constexpr float kUnsetFloat = -1.0f;

// Characters that are not hex digits are skipped by fromHex, which lets the rows below group bytes
// with spaces: "01 2c01" gives the three bytes 01 2C 01.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Values of an output array, or "-" while every element still holds its initial value.
template <typename T>
QString values(const T* array, int count, T unset)
{
    // One changed element is enough to print the whole list, so a partial write shows up as a mix
    // of real values and initial ones instead of being hidden behind "-".
    bool touched = false;
    QStringList items;
    for (int i = 0; i < count; ++i) {
        touched = touched || array[i] != unset;
        items << QString::number(array[i]);
    }
    return touched ? items.join(',') : QStringLiteral("-");
}

// Looks for changes in all `room` bytes but prints only the first `count`. A write beyond the
// reported count therefore still turns "-" into hex text and fails a row that expects no output.
QString bytes(const uint8_t* data, int count, int room)
{
    bool touched = false;
    for (int i = 0; i < room; ++i)
        touched = touched || data[i] != kUnset8;
    // `count` is used only once a change was found. After a refused finger force reply it still
    // holds 238, and the untouched buffer is then rendered as "-" without reading that many bytes.
    return touched ? QByteArray(reinterpret_cast<const char*>(data), count).toHex() : QStringLiteral("-");
}

// The rows use values such as 1.5 and 0.25 that a float holds exactly, so comparing the printed
// text involves no rounding.
QString floats(float p, float i, float d, float g)
{
    return QStringLiteral("p=%1 i=%2 d=%3 g=%4").arg(p).arg(i).arg(d).arg(g);
}

// One command call: runs it on the context and renders its status and outputs.
struct CommandCall {
    // Returns text instead of a status so that calls with quite different output parameters fit in
    // one table column and need a single comparison.
    std::function<QString(HandContext*)> run;
};

} // namespace

// Needed to store the type in a QTest column and fetch it again. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CommandCall)

class tst_VarnSerialAPI : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row. The other slots
    // run in the order they are declared, and a slot ending in _data fills the table for the slot
    // of the same name.
    void init();

    void commands_data();
    void commands();
    void countChecks_runBeforeContextCheck_data();
    void countChecks_runBeforeContextCheck();

    void sendCmd_buildsFrame_data();
    void sendCmd_buildsFrame();
    void sendCmd_refusesOversizedPayload();
    void unknownFramingMode_sendsNothing();
    void missingContextOrCallback_gives2();
    void missingHooks_give1_data();
    void missingHooks_give1();

    void receiver_data();
    void receiver();
    void response_data();
    void response();
    void errorReply_dropsBytesUntilNextRequest();
    void frameBeforeRequest_isNotTaken();
    void replyInChunks_isAssembled();

    void newContext_waits255ms();
    void commandTimeOut_setsWait();
    void timeOut_acrossClockWrap();
    void replyCompletingAtDeadline_isTaken();
    void timeOut_resetsReceiver();
};

void tst_VarnSerialAPI::init()
{
    // The hooks take no context and outlive a test, and missingHooks_give1 replaces them with its
    // own or with null. Without this call the tests that run after it would have no usable clock.
    SerialLoopback::installFakeClock();
    // A fixed start makes elapsed times exact: a wait that begins at 1000 and takes 256 ms ends at
    // 1256.
    SerialLoopback::setNow(1000);
}

// Each row: the command's code, whether a request goes out and its payload, the reply payload from
// node 5, and the rendered status and outputs (initial values show as 238, 61166, -1 or "-").
void tst_VarnSerialAPI::commands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<CommandCall>("call");
    QTest::addColumn<QString>("expected");

    // A null `request` means that the call must refuse and send nothing, while "" means that a
    // frame with an empty payload is sent. The two must not be swapped, since commands() checks
    // the opposite outcome for each.
    auto row = [](const char* name, int command, const char* request, const char* reply, CommandCall call,
                  const QString& expected) {
        QTest::newRow(name) << command << (request != nullptr) << hex(request ? request : "") << hex(reply)
                            << call << expected;
    };
    // For payloads built in code, such as 60 equal bytes. A QByteArray cannot express the null
    // case above, so `sends` is passed separately.
    auto rowBytes = [](const char* name, int command, bool sends, const QByteArray& request,
                       const QByteArray& reply, CommandCall call, const QString& expected) {
        QTest::newRow(name) << command << sends << request << reply << call << expected;
    };

    // The low-order part comes first on the wire: reply 01 02 reads as minor 1, major 2. With one
    // byte missing, the status is 7 and neither output is written, not even the one whose byte did
    // arrive.
    const CommandCall protocolVersion{[](HandContext* c) {
        uint8_t major = kUnset8, minor = kUnset8;
        const int s = HAND_GetProtocolVersion(c, kNode, &major, &minor, nullptr);
        return QStringLiteral("%1 major=%2 minor=%3").arg(s).arg(major).arg(minor);
    }};
    row("protocol version", 0x00, "", "0102", protocolVersion, "0 major=2 minor=1");
    row("protocol version short", 0x00, "", "01", protocolVersion, "7 major=238 minor=238");

    const CommandCall firmwareVersion{[](HandContext* c) {
        uint8_t major = kUnset8, minor = kUnset8;
        uint16_t revision = kUnset16;
        const int s = HAND_GetFirmwareVersion(c, kNode, &major, &minor, &revision, nullptr);
        return QStringLiteral("%1 major=%2 minor=%3 revision=%4").arg(s).arg(major).arg(minor).arg(revision);
    }};
    // The reply's length selects its layout. Four bytes start with a little-endian revision, 34 12
    // = 0x1234 = 4660, followed by minor and major. Two or three bytes start directly with minor
    // and major, a third byte is ignored and the revision is set to 0.
    row("firmware version 4 bytes", 0x01, "", "34120302", firmwareVersion, "0 major=2 minor=3 revision=4660");
    row("firmware version 2 bytes", 0x01, "", "0302", firmwareVersion, "0 major=2 minor=3 revision=0");
    row("firmware version 3 bytes", 0x01, "", "030209", firmwareVersion, "0 major=2 minor=3 revision=0");
    row("firmware version 1 byte", 0x01, "", "03", firmwareVersion, "7 major=238 minor=238 revision=61166");

    const CommandCall hardwareVersion{[](HandContext* c) {
        uint8_t type = kUnset8, version = kUnset8;
        uint16_t boot = kUnset16;
        const int s = HAND_GetHardwareVersion(c, kNode, &type, &version, &boot, nullptr);
        // Printed as four hex digits to make the byte order visible: the bytes 01 02 must give
        // 0102, unlike the little-endian words in the other replies.
        return QStringLiteral("%1 type=%2 version=%3 boot=%4").arg(s).arg(type).arg(version).arg(boot, 4, 16,
                                                                                                 QChar('0'));
    }};
    row("hardware version, boot loader big-endian", 0x02, "", "07030102", hardwareVersion,
        "0 type=7 version=3 boot=0102");
    row("hardware version short", 0x02, "", "070301", hardwareVersion, "7 type=238 version=238 boot=eeee");

    // `n` and `m` carry the array capacities in and the received counts out. The arrays have 16
    // elements, more than the capacities used here, so a write past the stated capacity lands in
    // memory the test can inspect.
    auto caliData = [](uint8_t motorRoom, uint8_t thumbRoom) {
        return CommandCall{[=](HandContext* c) {
            uint16_t end[16], start[16], thumb[16];
            std::fill(std::begin(end), std::end(end), kUnset16);
            std::fill(std::begin(start), std::end(start), kUnset16);
            std::fill(std::begin(thumb), std::end(thumb), kUnset16);
            uint8_t n = motorRoom, m = thumbRoom;
            const int s = HAND_GetCaliData(c, kNode, end, start, &n, thumb, &m, nullptr);
            return QStringLiteral("%1 n=%2 m=%3 end=%4 start=%5 thumb=%6")
                .arg(s)
                .arg(n)
                .arg(m)
                .arg(values(end, s == 0 ? n : 16, kUnset16), values(start, s == 0 ? n : 16, kUnset16),
                     values(thumb, s == 0 ? m : 16, kUnset16));
        }};
    };
    // Both counts come first, then all end values, all start values and the thumb values: 02 01,
    // then 1000 2000, 10 20 and 100.
    row("cali data", 0x03, "", "0201 e803d007 0a001400 6400", caliData(6, 3),
        "0 n=2 m=1 end=1000,2000 start=10,20 thumb=100");
    // Seven motors need 7 * 4 = 28 bytes after the two counts, so the payload is complete and only
    // the capacity of 6 causes the refusal. The next row passes the same bytes with room for 7,
    // and each word reads 0x0101 = 257.
    rowBytes("cali data 7 motors, capacity 6", 0x03, true, {}, hex("0700") + QByteArray(28, '\x01'),
             caliData(6, 3), "7 n=6 m=3 end=- start=- thumb=-");
    rowBytes("cali data 7 motors, capacity 7", 0x03, true, {}, hex("0700") + QByteArray(28, '\x01'),
             caliData(7, 3), "0 n=7 m=0 end=257,257,257,257,257,257,257 start=257,257,257,257,257,257,257 thumb=-");
    // One motor takes 4 bytes and four thumb values take 8, so the payload itself is consistent.
    // The thumb capacity of 3 is what fails, and then the motor values are not stored either.
    row("cali data thumb-root count above capacity", 0x03, "", "0104 01000200 0300040005000600", caliData(6, 3),
        "7 n=6 m=3 end=- start=- thumb=-");
    // The counts 2 and 1 call for 8 + 2 = 10 bytes of values but only two follow. The counts have
    // to be checked against the payload length before anything is copied.
    row("cali data counts beyond payload", 0x03, "", "0201 e803", caliData(6, 3), "7 n=6 m=3 end=- start=- thumb=-");
    row("cali data empty reply", 0x03, "", "", caliData(6, 3), "7 n=6 m=3 end=- start=- thumb=-");

    // The generic parameter lets one body serve two functions with the same signature. Captures
    // are by value because the rows run after commands_data() has returned.
    auto pid = [](auto function, uint8_t finger) {
        return CommandCall{[=](HandContext* c) {
            float p = kUnsetFloat, i = kUnsetFloat, d = kUnsetFloat, g = kUnsetFloat;
            const int s = function(c, kNode, finger, &p, &i, &d, &g, nullptr);
            return QStringLiteral("%1 ").arg(s) + floats(p, i, d, g);
        }};
    };
    // The finger number, then four little-endian IEEE floats: 00 00 c0 3f is 0x3FC00000 = 1.5,
    // followed by 0.25, -2 and 100.
    const char* pidReply = "02 0000c03f 0000803e 000000c0 0000c842";
    row("finger PID", 0x04, "02", pidReply, pid(HAND_GetFingerPID, 2), "0 p=1.5 i=0.25 d=-2 g=100");
    // The reply repeats the finger number from the request. A different one gives status 8 and no
    // outputs, so values for one finger cannot be reported as those of another.
    row("finger PID echo differs", 0x04, "03", pidReply, pid(HAND_GetFingerPID, 3), "8 p=-1 i=-1 d=-1 g=-1");
    row("finger PID short", 0x04, "02", "02 0000c03f", pid(HAND_GetFingerPID, 2), "7 p=-1 i=-1 d=-1 g=-1");
    // The echo is compared before the full length: a reply that is both short and for the wrong
    // finger gives 8, not 7. An empty reply has no echo to compare and gives 7, as the row after
    // this one shows.
    row("finger PID short, echo differs", 0x04, "02", "03 0000c03f", pid(HAND_GetFingerPID, 2),
        "8 p=-1 i=-1 d=-1 g=-1");
    row("finger PID empty reply", 0x04, "02", "", pid(HAND_GetFingerPID, 2), "7 p=-1 i=-1 d=-1 g=-1");
    row("force PID", 0x12, "02", pidReply, pid(HAND_GetForcePID, 2), "0 p=1.5 i=0.25 d=-2 g=100");

    auto fingerWord = [](auto function, uint8_t finger) {
        return CommandCall{[=](HandContext* c) {
            uint16_t value = kUnset16;
            const int s = function(c, kNode, finger, &value, nullptr);
            return QStringLiteral("%1 value=%2").arg(s).arg(value);
        }};
    };
    // After the echoed finger comes a little-endian word: 2c 01 = 0x012C = 300.
    row("finger current limit", 0x05, "01", "01 2c01", fingerWord(HAND_GetFingerCurrentLimit, 1), "0 value=300");
    row("finger current", 0x06, "03", "03 f401", fingerWord(HAND_GetFingerCurrent, 3), "0 value=500");
    row("finger current echo differs", 0x06, "03", "04 f401", fingerWord(HAND_GetFingerCurrent, 3),
        "8 value=61166");
    row("finger force target", 0x07, "04", "04 1027", fingerWord(HAND_GetFingerForceTarget, 4), "0 value=10000");

    // The count is a pure output here, with no capacity passed in; the caller's buffer has to hold
    // HAND_MAX_TACTILE_BYTES.
    auto force = [](uint8_t finger) {
        return CommandCall{[=](HandContext* c) {
            uint8_t count = kUnset8;
            uint8_t data[HAND_MAX_TACTILE_BYTES];
            std::fill(std::begin(data), std::end(data), kUnset8);
            const int s = HAND_GetFingerForce(c, kNode, finger, &count, data, nullptr);
            return QStringLiteral("%1 count=%2 data=%3").arg(s).arg(count).arg(bytes(data, count, sizeof data));
        }};
    };
    row("finger force", 0x08, "05", "05 03 0a0b0c", force(5), "0 count=3 data=0a0b0c");
    // With the finger and count bytes in front, 60 data bytes make a payload of 62. One more data
    // byte, in the next row, is refused with status 4 and leaves both count and data untouched.
    rowBytes("finger force 60 bytes", 0x08, true, hex("05"), hex("053c") + QByteArray(60, '\x11'), force(5),
             "0 count=60 data=" + QByteArray(60, '\x11').toHex());
    rowBytes("finger force reply above room", 0x08, true, hex("05"), hex("053d") + QByteArray(61, '\x11'), force(5),
             "4 count=238 data=-");
    // The count claims 4 bytes and 2 are present. Without a check against the payload length the
    // copy would take bytes that are not part of this reply.
    row("finger force count beyond payload", 0x08, "05", "05 04 0a0b", force(5), "7 count=238 data=-");
    row("finger force echo differs", 0x08, "05", "04 01 0a", force(5), "8 count=238 data=-");
    // One byte is enough for the echo check, so a wrong finger gives 8 even when the count is
    // missing; with the right finger the missing count gives 7.
    row("finger force echo alone differs", 0x08, "05", "04", force(5), "8 count=238 data=-");
    row("finger force echo alone", 0x08, "05", "05", force(5), "7 count=238 data=-");

    row("finger pos limit", 0x09, "00", "00 6400 e803", CommandCall{[](HandContext* c) {
            uint16_t low = kUnset16, high = kUnset16;
            const int s = HAND_GetFingerPosLimit(c, kNode, 0, &low, &high, nullptr);
            return QStringLiteral("%1 low=%2 high=%3").arg(s).arg(low).arg(high);
        }},
        "0 low=100 high=1000");

    // `target` may be null for a caller that wants only the current position. The reply has the
    // same layout either way, so the current value must still be taken from the second word.
    auto pair = [](auto function, uint8_t finger, bool withTarget) {
        return CommandCall{[=](HandContext* c) {
            uint16_t target = kUnset16, current = kUnset16;
            const int s = function(c, kNode, finger, withTarget ? &target : nullptr, &current, nullptr);
            return QStringLiteral("%1 target=%2 current=%3").arg(s).arg(target).arg(current);
        }};
    };
    row("finger pos abs", 0x0A, "01", "01 d007 b80b", pair(HAND_GetFingerPosAbs, 1, true),
        "0 target=2000 current=3000");
    row("finger pos", 0x0B, "02", "02 d007 b80b", pair(HAND_GetFingerPos, 2, true), "0 target=2000 current=3000");
    row("finger pos without target", 0x0B, "02", "02 d007 b80b", pair(HAND_GetFingerPos, 2, false),
        "0 target=61166 current=3000");
    // The words are signed: 9c ff = 0xFF9C = -100. Read as unsigned it would be 65436.
    row("finger angle", 0x0C, "03", "03 9cff 6400", CommandCall{[](HandContext* c) {
            int16_t target = 0, current = 0;
            const int s = HAND_GetFingerAngle(c, kNode, 3, &target, &current, nullptr);
            return QStringLiteral("%1 target=%2 current=%3").arg(s).arg(target).arg(current);
        }},
        "0 target=-100 current=100");
    // There is no finger number in the request and none echoed, so the position starts at the
    // first byte of the reply.
    row("thumb root pos", 0x0D, "", "2c01 02", CommandCall{[](HandContext* c) {
            uint16_t position = kUnset16;
            uint8_t preset = kUnset8;
            const int s = HAND_GetThumbRootPos(c, kNode, &position, &preset, nullptr);
            return QStringLiteral("%1 position=%2 preset=%3").arg(s).arg(position).arg(preset);
        }},
        "0 position=300 preset=2");

    // `count` holds the capacity on entry and the number of motors on return. No count is sent by
    // the node; it follows from the payload length at four bytes per motor, as 24 / 4 = 6.
    auto all = [](auto function, uint8_t room, bool withTargets) {
        return CommandCall{[=](HandContext* c) {
            uint16_t targets[16], currents[16];
            std::fill(std::begin(targets), std::end(targets), kUnset16);
            std::fill(std::begin(currents), std::end(currents), kUnset16);
            uint8_t count = room;
            const int s = function(c, kNode, withTargets ? targets : nullptr, currents, &count, nullptr);
            const int shown = s == 0 ? count : 16;
            return QStringLiteral("%1 n=%2 targets=%3 currents=%4")
                .arg(s)
                .arg(count)
                .arg(values(targets, shown, kUnset16), values(currents, shown, kUnset16));
        }};
    };
    // All targets come first and then all currents, not pairs per motor.
    const char* sixMotors = "010002000300040005000600 0b000c000d000e000f001000";
    const QString sixValues = "0 n=6 targets=1,2,3,4,5,6 currents=11,12,13,14,15,16";
    row("finger pos abs all", 0x0E, "", sixMotors, all(HAND_GetFingerPosAbsAll, 6, true), sixValues);
    row("finger pos all", 0x0F, "", sixMotors, all(HAND_GetFingerPosAll, 6, true), sixValues);
    // 26 / 4 leaves 6 motors and two spare bytes, which are ignored. The currents begin at byte 6
    // * 2 = 12; taking half of the payload, 13, would misread them.
    rowBytes("finger pos all 26 bytes", 0x0F, true, {}, hex(sixMotors) + hex("ffff"),
             all(HAND_GetFingerPosAll, 6, true), sixValues);
    // A reply for more motors than fit is refused as a whole instead of being cut to five, and the
    // count keeps the caller's capacity.
    row("finger pos all capacity 5", 0x0F, "", sixMotors, all(HAND_GetFingerPosAll, 5, true),
        "7 n=5 targets=- currents=-");
    row("finger pos all without targets", 0x0F, "", sixMotors, all(HAND_GetFingerPosAll, 6, false),
        "0 n=6 targets=- currents=11,12,13,14,15,16");
    // No bytes means no motors, which is a success with count 0. This differs from the cali data
    // and the single-finger reads, where an empty reply gives 7.
    row("finger pos all empty reply", 0x0F, "", "", all(HAND_GetFingerPosAll, 6, true), "0 n=0 targets=- currents=-");
    // Eight bytes give two motors: the targets ffff = -1 and 0200 = 2, then the currents d4fe =
    // 0xFED4 = -300 and 9001 = 400.
    row("finger angle all", 0x10, "", "ffff0200 d4fe9001", CommandCall{[](HandContext* c) {
            int16_t targets[6] = {}, currents[6] = {};
            uint8_t count = 6;
            const int s = HAND_GetFingerAngleAll(c, kNode, targets, currents, &count, nullptr);
            return QStringLiteral("%1 n=%2 targets=%3,%4 currents=%5,%6")
                .arg(s)
                .arg(count)
                .arg(targets[0])
                .arg(targets[1])
                .arg(currents[0])
                .arg(currents[1]);
        }},
        "0 n=2 targets=-1,2 currents=-300,400");

    row("finger stop param", 0x11, "01", "01 0a00 1400 1e00 2800", CommandCall{[](HandContext* c) {
            uint16_t speed = kUnset16, current = kUnset16, stop = kUnset16, retry = kUnset16;
            const int s = HAND_GetFingerStopParam(c, kNode, 1, &speed, &current, &stop, &retry, nullptr);
            return QStringLiteral("%1 %2,%3,%4,%5").arg(s).arg(speed).arg(current).arg(stop).arg(retry);
        }},
        "0 10,20,30,40");

    // Serves the reads whose reply is a single byte. One byte is required, so an empty reply gives
    // 7 and leaves the value as it was.
    auto byteRead = [](auto function) {
        return CommandCall{[=](HandContext* c) {
            uint8_t value = kUnset8;
            const int s = function(c, kNode, &value, nullptr);
            return QStringLiteral("%1 value=%2").arg(s).arg(value);
        }};
    };
    row("self test level", 0x20, "", "02", byteRead(HAND_GetSelfTestLevel), "0 value=2");
    row("self test level empty reply", 0x20, "", "", byteRead(HAND_GetSelfTestLevel), "7 value=238");
    row("beep switch", 0x21, "", "01", byteRead(HAND_GetBeepSwitch), "0 value=1");
    row("button pressed count", 0x22, "", "05", byteRead(HAND_GetButtonPressedCnt), "0 value=5");
    // Three little-endian words: the bytes 01 02 03 04 become 0x04030201, printed in hex without
    // its leading zero.
    row("uid", 0x23, "", "01020304 05060708 090a0b0c", CommandCall{[](HandContext* c) {
            uint32_t uid[3] = {0, 0, 0};
            const int s = HAND_GetUID(c, kNode, uid, nullptr);
            return QStringLiteral("%1 %2,%3,%4").arg(s).arg(uid[0], 0, 16).arg(uid[1], 0, 16).arg(uid[2], 0, 16);
        }},
        "0 4030201,8070605,c0b0a09");
    row("battery voltage", 0x24, "", "d204", CommandCall{[](HandContext* c) {
            uint16_t voltage = kUnset16;
            const int s = HAND_GetBatteryVoltage(c, kNode, &voltage, nullptr);
            return QStringLiteral("%1 voltage=%2").arg(s).arg(voltage);
        }},
        "0 voltage=1234");

    // `motors` is sent to the node as the request payload but does not limit what is stored, so
    // `perMotor` needs HAND_USAGE_WORDS elements whatever count is asked for.
    auto usage = [](uint8_t motors) {
        return CommandCall{[=](HandContext* c) {
            uint32_t total = 0xEEEEEEEE;
            uint32_t perMotor[HAND_USAGE_WORDS];
            std::fill(std::begin(perMotor), std::end(perMotor), 0xEEEEEEEE);
            const int s = HAND_GetUsageStat(c, kNode, &total, perMotor, motors, nullptr);
            return QStringLiteral("%1 total=%2 perMotor=%3")
                .arg(s)
                .arg(total, 0, 16)
                .arg(values<uint32_t>(perMotor, HAND_USAGE_WORDS, 0xEEEEEEEE));
        }};
    };
    // Seven 32-bit words, the total and then one per motor. The total is printed in hex, so 10 in
    // the expected text stands for 16.
    const char* usageReply = "10000000 01000000 02000000 03000000 04000000 05000000 06000000";
    row("usage stat", 0x25, "06", usageReply, usage(6), "0 total=10 perMotor=1,2,3,4,5,6");
    // A caller that asks for two motors and passes an array of two would be overrun: all six words
    // are written here.
    row("usage stat count 2 stores all six", 0x25, "02", usageReply, usage(2), "0 total=10 perMotor=1,2,3,4,5,6");
    // A count above 6 is refused before sending. The scripted reply is complete, so status 8 can
    // only come from the count.
    row("usage stat count 7", 0x25, nullptr, usageReply, usage(7), "8 total=eeeeeeee perMotor=-");
    row("usage stat short", 0x25, "06", "10000000 01000000", usage(6), "7 total=eeeeeeee perMotor=-");

    row("speed ctrl params", 0x3D, "", "0a00 1400 0000003f", CommandCall{[](HandContext* c) {
            uint16_t brake = kUnset16, accelerate = kUnset16;
            float ratio = kUnsetFloat;
            const int s = HAND_GetFingerSpeedCtrlParams(c, kNode, &brake, &accelerate, &ratio, nullptr);
            return QStringLiteral("%1 brake=%2 accelerate=%3 ratio=%4").arg(s).arg(brake).arg(accelerate).arg(ratio);
        }},
        "0 brake=10 accelerate=20 ratio=0.5");

    // `length` is the room on entry and the reply's length on return. The real buffer is 64 bytes,
    // larger than the room stated, so a write beyond that room would be noticed.
    auto manufacture = [](uint8_t room) {
        return CommandCall{[=](HandContext* c) {
            uint8_t data[64];
            std::fill(std::begin(data), std::end(data), kUnset8);
            uint8_t length = room;
            const int s = HAND_GetManufactureData(c, kNode, data, &length, nullptr);
            return QStringLiteral("%1 length=%2 data=%3").arg(s).arg(length).arg(bytes(data, length, sizeof data));
        }};
    };
    QByteArray record;
    for (int i = 0; i < 28; ++i)
        record.append(char(i));
    rowBytes("manufacture data", 0x3E, true, {}, record.left(26), manufacture(26),
             "0 length=26 data=" + record.left(26).toHex());
    // Status 4 comes with the needed length, 28, while nothing is copied. A caller can use that
    // length to size its buffer, which is why this output changes even though the call failed.
    rowBytes("manufacture data above room", 0x3E, true, {}, record, manufacture(26), "4 length=28 data=-");
    row("vendor id", 0x3F, "", "3412", CommandCall{[](HandContext* c) {
            uint16_t vendor = kUnset16;
            const int s = HAND_GetVendorID(c, kNode, &vendor, nullptr);
            return QStringLiteral("%1 vendor=%2").arg(s).arg(vendor, 0, 16);
        }},
        "0 vendor=1234");

    // Write commands: the reply's payload is ignored.
    auto status = [](std::function<int(HandContext*)> call) {
        return CommandCall{[=](HandContext* c) { return QString::number(call(c)); }};
    };
    row("reset", 0x40, "01", "", status([](HandContext* c) { return HAND_Reset(c, kNode, 1, nullptr); }), "0");
    row("power off", 0x41, "", "", status([](HandContext* c) { return HAND_PowerOff(c, kNode, nullptr); }), "0");
    row("set id", 0x42, "07", "", status([](HandContext* c) { return HAND_SetID(c, kNode, 7, nullptr); }), "0");
    // Little-endian as well: 0xA55A goes out as 5a a5.
    row("calibrate", 0x43, "5aa5", "",
        status([](HandContext* c) { return HAND_Calibrate(c, kNode, 0xA55A, nullptr); }), "0");

    // Unlike the reply to the read command, each count stands directly before its own values: 02,
    // the end and start values, then 01 and the thumb value.
    row("set cali data", 0x44, "02 e803d007 0a001400 01 6400", "", status([](HandContext* c) {
            const uint16_t end[] = {1000, 2000}, start[] = {10, 20}, thumb[] = {100};
            return HAND_SetCaliData(c, kNode, end, start, 2, thumb, 1, nullptr);
        }),
        "0");
    // The arrays have 8 elements so that even the refused counts stay inside them. Distinct
    // starting values, 1, 11 and 21, show in the request which array each word came from.
    auto cali = [](uint8_t n, uint8_t m) {
        return [=](HandContext* c) {
            uint16_t end[8], start[8], thumb[8];
            for (int i = 0; i < 8; ++i) {
                end[i] = uint16_t(1 + i);
                start[i] = uint16_t(11 + i);
                thumb[i] = uint16_t(21 + i);
            }
            return HAND_SetCaliData(c, kNode, end, start, n, thumb, m, nullptr);
        };
    };
    // The payload takes 2 + 4n + 2m bytes: 2 + 24 + 6 = 32 for six motors and three thumb values.
    // Lengths are even, so 34 in the next row is the next possible size, and it is refused with 7.
    row("set cali data 32 bytes", 0x44,
        "06 010002000300040005000600 0b000c000d000e000f001000 03 150016001700", "", status(cali(6, 3)), "0");
    row("set cali data 34 bytes", 0x44, nullptr, "", status(cali(6, 4)), "7");
    // Without any thumb values, eight motors also come to 2 + 32 = 34 bytes.
    row("set cali data 8 motors", 0x44, nullptr, "", status(cali(8, 0)), "7");

    // The same layout as in the PID reply: the finger number and four little-endian floats in the
    // order p, i, d, g.
    const char* pidRequest = "01 0000c03f 0000803e 000000c0 0000c842";
    row("set finger PID", 0x45, pidRequest, "",
        status([](HandContext* c) { return HAND_SetFingerPID(c, kNode, 1, 1.5f, 0.25f, -2.0f, 100.0f, nullptr); }),
        "0");
    row("set force PID", 0x53, pidRequest, "", status([](HandContext* c) {
            return HAND_SetFingerForcePID(c, kNode, 1, 1.5f, 0.25f, -2.0f, 100.0f, nullptr);
        }),
        "0");
    row("set finger current limit", 0x46, "02 2c01", "",
        status([](HandContext* c) { return HAND_SetFingerCurrentLimit(c, kNode, 2, 300, nullptr); }), "0");
    row("set finger force target", 0x47, "03 e803", "",
        status([](HandContext* c) { return HAND_SetFingerForceTarget(c, kNode, 3, 1000, nullptr); }), "0");
    row("set finger pos limit", 0x48, "04 6400 e803", "",
        status([](HandContext* c) { return HAND_SetFingerPosLimit(c, kNode, 4, 100, 1000, nullptr); }), "0");
    row("finger start", 0x49, "05", "", status([](HandContext* c) { return HAND_FingerStart(c, kNode, 5, nullptr); }),
        "0");
    row("finger stop", 0x4A, "00", "", status([](HandContext* c) { return HAND_FingerStop(c, kNode, 0, nullptr); }),
        "0");
    // The finger, a little-endian position and a one-byte speed: 01, d0 07 = 2000, 32 = 50.
    row("set finger pos abs", 0x4B, "01 d007 32", "",
        status([](HandContext* c) { return HAND_SetFingerPosAbs(c, kNode, 1, 2000, 50, nullptr); }), "0");
    row("set finger pos", 0x4C, "01 d007 32", "",
        status([](HandContext* c) { return HAND_SetFingerPos(c, kNode, 1, 2000, 50, nullptr); }), "0");
    row("set finger angle", 0x4D, "02 9cff 0a", "",
        status([](HandContext* c) { return HAND_SetFingerAngle(c, kNode, 2, -100, 10, nullptr); }), "0");
    // Both values are single bytes sent in argument order, not one 16-bit word; the read command,
    // by contrast, returns a two-byte position.
    row("set thumb root pos", 0x4E, "1234", "",
        status([](HandContext* c) { return HAND_SetThumbRootPos(c, kNode, 0x12, 0x34, nullptr); }), "0");

    // Eight elements are supplied, so the refused count of 7 stays within both arrays.
    auto setAll = [](auto function, uint8_t count) {
        return [=](HandContext* c) {
            const uint16_t positions[8] = {100, 200, 300, 400, 500, 600, 700, 800};
            const uint8_t speeds[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            return function(c, kNode, positions, speeds, count, nullptr);
        };
    };
    // Position and speed are interleaved per motor, three bytes each: 64 00 01 is position 100 at
    // speed 1. The number of motors is not sent; the payload length implies it.
    row("set finger pos abs all", 0x4F, "6400 01 c800 02", "", status(setAll(HAND_SetFingerPosAbsAll, 2)), "0");
    row("set finger pos abs all count 7", 0x4F, nullptr, "", status(setAll(HAND_SetFingerPosAbsAll, 7)), "8");
    row("set finger pos all", 0x50, "640001 c80002 2c0103 900104 f40105 580206", "",
        status(setAll(HAND_SetFingerPosAll, 6)), "0");
    // Zero motors is a valid count: a frame with an empty payload still goes out, and its reply is
    // awaited as usual.
    row("set finger pos all count 0", 0x50, "", "", status(setAll(HAND_SetFingerPosAll, 0)), "0");
    row("set finger pos all count 7", 0x50, nullptr, "", status(setAll(HAND_SetFingerPosAll, 7)), "8");
    auto angleAll = [](uint8_t count) {
        return [=](HandContext* c) {
            const int16_t angles[8] = {-1, 1, 0, 0, 0, 0, 0, 0};
            const uint8_t speeds[8] = {3, 4, 0, 0, 0, 0, 0, 0};
            return HAND_SetFingerAngleAll(c, kNode, angles, speeds, count, nullptr);
        };
    };
    row("set finger angle all", 0x51, "ffff03 010004", "", status(angleAll(2)), "0");
    row("set finger angle all count 7", 0x51, nullptr, "", status(angleAll(7)), "8");

    row("set finger stop param", 0x52, "01 0a00 1400 1e00 2800", "", status([](HandContext* c) {
            return HAND_SetFingerStopParam(c, kNode, 1, 10, 20, 30, 40, nullptr);
        }),
        "0");
    row("reset force", 0x54, "", "", status([](HandContext* c) { return HAND_ResetForce(c, kNode, nullptr); }), "0");

    // The same buffer holds the request on entry and the reply on return. It is printed directly,
    // not through bytes(), because it starts with request data and so would never count as
    // untouched.
    auto custom = [](uint8_t length) {
        return CommandCall{[=](HandContext* c) {
            uint8_t data[64];
            std::fill(std::begin(data), std::end(data), kUnset8);
            data[0] = 1;
            data[1] = 2;
            data[2] = 3;
            uint8_t replyLength = 8;
            const int s = HAND_SetCustom(c, kNode, data, length, &replyLength, nullptr);
            return QStringLiteral("%1 length=%2 data=%3")
                .arg(s)
                .arg(replyLength)
                .arg(QString(QByteArray(reinterpret_cast<const char*>(data), 5).toHex()));
        }};
    };
    // The two reply bytes replace 01 02, the third request byte 03 stays behind them, and the
    // length drops from the capacity 8 to 2. This set command does hand back the reply's payload.
    row("set custom", 0x5F, "010203", "aabb", custom(3), "0 length=2 data=aabb03eeee");
    // A refused request leaves the capacity and the data as they were.
    row("set custom 64 bytes", 0x5F, nullptr, "", custom(64), "7 length=8 data=010203eeee");

    row("set self test level", 0x60, "02", "",
        status([](HandContext* c) { return HAND_SetSelfTestLevel(c, kNode, 2, nullptr); }), "0");
    row("set beep switch", 0x61, "01", "",
        status([](HandContext* c) { return HAND_SetBeepSwitch(c, kNode, 1, nullptr); }), "0");
    // The duration is a little-endian word: 500 = 0x01F4 goes out as f4 01.
    row("beep", 0x62, "f401", "", status([](HandContext* c) { return HAND_Beep(c, kNode, 500, nullptr); }), "0");
    row("beep reply payload ignored", 0x62, "f401", "0102",
        status([](HandContext* c) { return HAND_Beep(c, kNode, 500, nullptr); }), "0");
    row("set button pressed count", 0x63, "03", "",
        status([](HandContext* c) { return HAND_SetButtonPressedCnt(c, kNode, 3, nullptr); }), "0");
    row("start init", 0x64, "", "", status([](HandContext* c) { return HAND_StartInit(c, kNode, nullptr); }), "0");

    QByteArray block;
    for (int i = 0; i < 65; ++i)
        block.append(char(0x80 + i));
    // `block` is captured by value: the row runs after this function has returned, and the
    // captured QByteArray keeps the bytes alive until then.
    auto manufactureWrite = [block](uint8_t length) {
        return [=](HandContext* c) {
            return HAND_SetManufactureData(c, kNode, reinterpret_cast<const uint8_t*>(block.constData()), length,
                                           nullptr);
        };
    };
    // 63 bytes is the largest request payload. 64 and 65 both give 7 here, but at different points
    // of the call, which countChecks_runBeforeContextCheck tells apart.
    rowBytes("set manufacture data 63 bytes", 0x65, true, block.left(63), {}, status(manufactureWrite(63)), "0");
    rowBytes("set manufacture data 64 bytes", 0x65, false, {}, {}, status(manufactureWrite(64)), "7");
    rowBytes("set manufacture data 65 bytes", 0x65, false, {}, {}, status(manufactureWrite(65)), "7");
    row("set speed ctrl params", 0x66, "0a00 1400 0000003f", "", status([](HandContext* c) {
            return HAND_SetFingerSpeedCtrlParams(c, kNode, 10, 20, 0.5f, nullptr);
        }),
        "0");
}

void tst_VarnSerialAPI::commands()
{
    QFETCH(int, command);
    QFETCH(bool, sends);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(CommandCall, call);
    QFETCH(QString, expected);

    SerialLoopback loop;
    // Scripted before the call so that the answer arrives while the call waits. Refused calls get
    // a reply scripted too, which leaves the missing request as the proof that they stopped early.
    loop.setReplyFrame(kNode, uint8_t(command), reply);
    QCOMPARE(call.run(loop.context()), expected);
    if (sends) {
        // Exactly one request is expected: the call must neither repeat it nor send anything
        // extra.
        QCOMPARE(loop.requests().size(), 1);
        // Compared as spaced hex so that a mismatch shows the differing byte in readable form.
        QCOMPARE(loop.requests().first().toHex(' '),
                 SerialLoopback::frame(HAND_FRAMING_SYNC, kNode, kOwnAddress, uint8_t(command), request).toHex(' '));
        QCOMPARE(loop.requestAddresses().first(), kNode);
    } else {
        QVERIFY(loop.requests().isEmpty());
    }
}

// Count checks run before the context is looked at; the rest of the prologue comes first otherwise.
void tst_VarnSerialAPI::countChecks_runBeforeContextCheck_data()
{
    QTest::addColumn<CommandCall>("call");
    QTest::addColumn<int>("status");

    const uint16_t words[8] = {};
    const uint8_t speeds[8] = {};
    const uint8_t block[65] = {};
    // The context argument of the table type is ignored; the calls themselves pass null. The
    // lambdas below that use local arrays copy them, since they run after this function has
    // returned.
    auto status = [](std::function<int()> call) {
        return CommandCall{[=](HandContext*) { return QString::number(call()); }};
    };
    // With a null context, 2 shows that the context check was reached, while 7 or 8 shows that a
    // count check came first. Callers can see this order in the status, so moving a check changes
    // results.
    QTest::newRow("usage stat count 7") << status([] { return HAND_GetUsageStat(nullptr, 1, nullptr, nullptr, 7, nullptr); })
                                        << 8;
    QTest::newRow("set all count 7")
        << status([=] { return HAND_SetFingerPosAll(nullptr, 1, words, speeds, 7, nullptr); }) << 8;
    QTest::newRow("set all count 6")
        << status([=] { return HAND_SetFingerPosAll(nullptr, 1, words, speeds, 6, nullptr); }) << 2;
    // 65 bytes are refused before the context check, but 64 bytes pass on to it and give 2. With a
    // valid context 64 is still too long for a frame, hence the 7 in the command table.
    QTest::newRow("manufacture 65 bytes")
        << status([=] { return HAND_SetManufactureData(nullptr, 1, block, 65, nullptr); }) << 7;
    QTest::newRow("manufacture 64 bytes")
        << status([=] { return HAND_SetManufactureData(nullptr, 1, block, 64, nullptr); }) << 2;
    QTest::newRow("cali data 34 bytes")
        << status([=] { return HAND_SetCaliData(nullptr, 1, words, words, 6, words, 4, nullptr); }) << 7;
    // No length check precedes the context check here, so the 64 bytes that give 7 on a valid
    // context give 2 on a null one.
    QTest::newRow("custom 64 bytes") << status([] {
        uint8_t data[64] = {};
        uint8_t room = 64;
        return HAND_SetCustom(nullptr, 1, data, 64, &room, nullptr);
    }) << 2;
}

void tst_VarnSerialAPI::countChecks_runBeforeContextCheck()
{
    QFETCH(CommandCall, call);
    QFETCH(int, status);
    QCOMPARE(call.run(nullptr), QString::number(status));
}

void tst_VarnSerialAPI::sendCmd_buildsFrame_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    // The frame is destination, source, command, length, payload and checksum. The checksum is the
    // XOR of everything after the sync bytes: 05 ^ 01 ^ 06 ^ 01 ^ 02 = 01.
    QTest::newRow("sync bytes, one payload byte") << int(HAND_FRAMING_SYNC) << hex("02") << hex("55aa 05 01 06 01 02 01");
    QTest::newRow("sync bytes, no payload") << int(HAND_FRAMING_SYNC) << QByteArray() << hex("55aa 05 01 06 00 02");
    // Only the two leading bytes differ from the first row. The checksum is the same because the
    // sync bytes are never part of it.
    QTest::newRow("without sync bytes") << int(HAND_FRAMING_NO_SYNC) << hex("02") << hex("05 01 06 01 02 01");
    // Payload bytes equal to the sync pair are sent as they are, without escaping: 05 ^ 01 ^ 06 ^
    // 02 = 00, and 00 ^ 55 ^ aa = ff.
    QTest::newRow("sync payload bytes 0x55 0xAA") << int(HAND_FRAMING_SYNC) << hex("55aa") << hex("55aa 05 01 06 02 55aa ff");
}

void tst_VarnSerialAPI::sendCmd_buildsFrame()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    SerialLoopback loop(mode);
    QCOMPARE(HAND_SendCmd(loop.context(), kNode, 0x06, reinterpret_cast<const uint8_t*>(payload.constData()),
                          uint8_t(payload.size())),
             0);
    QCOMPARE(loop.requests().size(), 1);
    QCOMPARE(loop.requests().first().toHex(' '), frame.toHex(' '));

    // The same frame from the pure builder, for the peer's side.
    uint8_t built[HAND_MAX_FRAME_LENGTH];
    // The builder takes the mode and both addresses as arguments and needs no context. It must
    // agree with the sending path byte for byte.
    const size_t length = HAND_BuildFrame(mode, kNode, kOwnAddress, 0x06,
                                          reinterpret_cast<const uint8_t*>(payload.constData()),
                                          uint8_t(payload.size()), built, sizeof built);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(built), int(length)).toHex(' '), frame.toHex(' '));
}

void tst_VarnSerialAPI::sendCmd_refusesOversizedPayload()
{
    SerialLoopback loop;
    const QByteArray payload(64, '\x01');
    const auto* data = reinterpret_cast<const uint8_t*>(payload.constData());
    QCOMPARE(HAND_SendCmd(loop.context(), kNode, 0x5F, data, 63), 0);
    // Two sync bytes, four header bytes, 63 of payload and the checksum make 70.
    QCOMPARE(loop.requests().last().size(), 70);
    QCOMPARE(HAND_SendCmd(loop.context(), kNode, 0x5F, data, 64), 7);
    // Still the one request from the accepted call, so the refused payload was not sent in part
    // either.
    QCOMPARE(loop.requests().size(), 1);
}

void tst_VarnSerialAPI::unknownFramingMode_sendsNothing()
{
    // A mode other than the two framing constants. The raw send, a write command and a read
    // command are all tried, since each must stop with 2 before sending, and the read must leave
    // its output alone.
    SerialLoopback loop(2);
    const uint8_t payload[1] = {2};
    QCOMPARE(HAND_SendCmd(loop.context(), kNode, 0x06, payload, 1), 2);
    QCOMPARE(HAND_Beep(loop.context(), kNode, 100, nullptr), 2);
    uint16_t current = kUnset16;
    QCOMPARE(HAND_GetFingerCurrent(loop.context(), kNode, 0, &current, nullptr), 2);
    QVERIFY(loop.requests().isEmpty());
    QCOMPARE(current, kUnset16);
}

void tst_VarnSerialAPI::missingContextOrCallback_gives2()
{
    uint8_t reply[4];
    uint8_t room = sizeof reply;
    QCOMPARE(HAND_SendCmd(nullptr, kNode, 0x00, nullptr, 0), 2);
    QCOMPARE(HAND_GetResponse(nullptr, kNode, 0x00, 10, reply, &room, nullptr), 2);
    QCOMPARE(HAND_PowerOff(nullptr, kNode, nullptr), 2);

    // A context can be created without callbacks; the lack shows up only when something is to be
    // sent, with the same status 2 as for a null context.
    HandContext* context = HAND_CreateContext(nullptr, HAND_FRAMING_SYNC, kOwnAddress, nullptr, nullptr);
    QVERIFY(context);
    QCOMPARE(HAND_SendCmd(context, kNode, 0x00, nullptr, 0), 2);
    uint8_t level = kUnset8;
    QCOMPARE(HAND_GetSelfTestLevel(context, kNode, &level, nullptr), 2);
    QCOMPARE(level, kUnset8);
    HAND_FreeContext(context);
    // These calls return nothing, so the test only requires that they get through a null context
    // without crashing.
    HAND_FreeContext(nullptr);
    HAND_OnData(nullptr, 0x55);
    HAND_SetCommandTimeOut(nullptr, 10);
}

void tst_VarnSerialAPI::missingHooks_give1_data()
{
    QTest::addColumn<bool>("withClock");
    QTest::addColumn<bool>("withDelay");
    QTest::newRow("no clock") << false << true;
    QTest::newRow("no delay") << true << false;
    QTest::newRow("neither") << false << false;
}

void tst_VarnSerialAPI::missingHooks_give1()
{
    QFETCH(bool, withClock);
    QFETCH(bool, withDelay);

    SerialLoopback loop;
    // The casts give both branches of the conditional a common type: a lambda without captures
    // converts to the function pointer, but a bare nullptr would not compile beside it.
    HAND_SetTimerFunction(withClock ? [] { return uint32_t(42); } : HAND_ClockFunction(nullptr),
                          withDelay ? [](uint32_t) {} : HAND_DelayFunction(nullptr));
    QCOMPARE(HAND_GetTick(), withClock ? 42u : 0u);
    uint16_t target = kUnset16, current = kUnset16;
    // Even a plain send, which does not wait for anything, needs both hooks. The check comes
    // before the transmission, as the empty request list at the end confirms.
    QCOMPARE(HAND_SendCmd(loop.context(), kNode, 0x00, nullptr, 0), 1);
    QCOMPARE(HAND_GetFingerPos(loop.context(), kNode, 0, &target, &current, nullptr), 1);
    uint8_t reply[4];
    uint8_t room = sizeof reply;
    QCOMPARE(HAND_GetResponse(loop.context(), kNode, 0x00, 10, reply, &room, nullptr), 1);
    QVERIFY(loop.requests().isEmpty());
}

// Bytes fed straight to the receiver of a context with own address 1; the frame waiting afterwards,
// if any, is decoded with room for 64 bytes.
void tst_VarnSerialAPI::receiver_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QByteArray>("payload");

    const int sync = HAND_FRAMING_SYNC;
    const QByteArray frame = SerialLoopback::frame(sync, kOwnAddress, kNode, 0x06, hex("0102"));
    const QByteArray payload64(64, '\x5A');
    const QByteArray frame64 = SerialLoopback::frame(sync, kOwnAddress, kNode, 0x06, payload64);

    QTest::newRow("complete frame") << sync << frame << true << hex("0102");
    // mid(2) removes the frame's own sync bytes, so 55 55 AA is the only possible start. The
    // second 0x55 ends the attempt without counting as a new beginning, and the rest of the frame
    // is skipped.
    QTest::newRow("0x55 0x55 0xAA starts no frame") << sync << hex("5555aa") + frame.mid(2) << false << QByteArray();
    QTest::newRow("garbage, then a frame") << sync << hex("00ff12aa") + frame << true << hex("0102");
    // The receiver takes one payload byte more than the sender allows: 64 against 63.
    QTest::newRow("length 64 accepted") << sync << frame64 << true << payload64;
    // 0x41 = 65 is refused as soon as the length byte arrives. The bytes after it are not skipped
    // as payload, otherwise the valid frame that follows would be swallowed.
    QTest::newRow("length 65 dropped, next byte starts over")
        << sync << hex("55aa 01 05 06 41") + frame << true << hex("0102");
    QTest::newRow("length 0") << sync << SerialLoopback::frame(sync, kOwnAddress, kNode, 0x06, {}) << true
                              << QByteArray();
    QTest::newRow("foreign destination") << sync << SerialLoopback::frame(sync, 2, kNode, 0x06, hex("0102")) << false
                                         << QByteArray();
    // The foreign frame must not stay in place as a waiting frame, or the frame for this context
    // would be dropped behind it.
    QTest::newRow("foreign destination, then own frame")
        << sync << SerialLoopback::frame(sync, 2, kNode, 0x06, hex("0304")) + frame << true << hex("0102");
    // The receiver holds one frame. The first one wins, so the payload is 0102 and not 0304.
    QTest::newRow("bytes while a frame waits are dropped")
        << sync << frame + SerialLoopback::frame(sync, kOwnAddress, kNode, 0x06, hex("0304")) << true << hex("0102");
    QTest::newRow("truncated frame") << sync << frame.left(frame.size() - 1) << false << QByteArray();

    const int bare = HAND_FRAMING_NO_SYNC;
    const QByteArray bareFrame = SerialLoopback::frame(bare, kOwnAddress, kNode, 0x06, hex("0102"));
    QTest::newRow("no sync: complete frame") << bare << bareFrame << true << hex("0102");
    // The first four bytes are just the header, ending in the length 02; payload and checksum are
    // still due.
    QTest::newRow("no sync: truncated frame") << bare << bareFrame.left(4) << false << QByteArray();
    QTest::newRow("no sync: length 65 dropped")
        << bare << hex("01 05 06 41") + bareFrame << true << hex("0102");
}

void tst_VarnSerialAPI::receiver()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ready);
    QFETCH(QByteArray, payload);

    SerialLoopback loop(mode);
    loop.feed(bytes);
    QCOMPARE(bool(HAND_IsFrameReady(loop.context())), ready);
    if (!ready)
        return;
    uint8_t reply[HAND_MAX_REPLY_PAYLOAD];
    uint8_t length = sizeof reply;
    // No request is sent first, because sending discards a waiting frame. The wait finds the fed
    // frame already complete and only has to decode it.
    QCOMPARE(HAND_GetResponse(loop.context(), kNode, 0x06, 10, reply, &length, nullptr), 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(reply), length).toHex(), payload.toHex());
}

// A request to `address` for command 0x06 answered by `reply`, waited for with `room` bytes.
void tst_VarnSerialAPI::response_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("subError");
    QTest::addColumn<int>("length");

    const int sync = HAND_FRAMING_SYNC;
    QByteArray badChecksum = SerialLoopback::frame(sync, kOwnAddress, kNode, 0x06, hex("0102"));
    // Flipping one bit leaves the frame's length and header intact, so the receiver still
    // completes it; the mismatch is reported by HAND_GetResponse with status 1.
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 0x01);

    // Failed rows expect `length` to keep the room of 4 that was passed in; on success it becomes
    // the payload's size, here 2.
    QTest::newRow("match") << SerialLoopback::frame(sync, kOwnAddress, kNode, 0x06, hex("0102")) << int(kNode) << 4
                           << 0 << 0 << 2;
    QTest::newRow("wrong checksum") << badChecksum << int(kNode) << 4 << 1 << 0 << 4;
    // An error reply has the top bit of the command set, 0x06 | 0x80 = 0x86, and its payload byte
    // is handed over as the node's own error code.
    QTest::newRow("error reply") << SerialLoopback::frame(sync, kOwnAddress, kNode, 0x86, hex("22")) << int(kNode)
                                 << 4 << -1 << 0x22 << 4;
    // Node 9 and command 0x81 match nothing that was asked, yet the result is -1 and not 5 or 6:
    // error replies are recognised before node and command are compared.
    QTest::newRow("error reply from another node and command")
        << SerialLoopback::frame(sync, kOwnAddress, 9, 0x81, hex("33")) << int(kNode) << 4 << -1 << 0x33 << 4;
    QTest::newRow("empty error reply") << SerialLoopback::frame(sync, kOwnAddress, kNode, 0x86, {}) << int(kNode) << 4
                                       << -1 << 0 << 4;
    QTest::newRow("another node") << SerialLoopback::frame(sync, kOwnAddress, 6, 0x06, hex("0102")) << int(kNode)
                                  << 4 << 5 << 0 << 4;
    // Address 255 switches off the comparison of the sender, so the answer from node 6, refused
    // with 5 in the row above, is accepted.
    QTest::newRow("node 255 takes any node") << SerialLoopback::frame(sync, kOwnAddress, 6, 0x06, hex("0102"))
                                             << 255 << 4 << 0 << 0 << 2;
    QTest::newRow("another command") << SerialLoopback::frame(sync, kOwnAddress, kNode, 0x07, hex("0102"))
                                     << int(kNode) << 4 << 6 << 0 << 4;
    // Status 4 reports the needed size, 10, in `length`; it is the one failure here that changes
    // this output.
    QTest::newRow("larger than the buffer")
        << SerialLoopback::frame(sync, kOwnAddress, kNode, 0x06, QByteArray(10, '\x01')) << int(kNode) << 4 << 4 << 0
        << 10;
    QTest::newRow("exactly the buffer") << SerialLoopback::frame(sync, kOwnAddress, kNode, 0x06, hex("01020304"))
                                        << int(kNode) << 4 << 0 << 0 << 4;
    // An empty reply means the peer stays silent, and the wait runs out with status 3.
    QTest::newRow("no reply") << QByteArray() << int(kNode) << 4 << 3 << 0 << 4;
}

void tst_VarnSerialAPI::response()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, address);
    QFETCH(int, room);
    QFETCH(int, status);
    QFETCH(int, subError);
    QFETCH(int, length);

    SerialLoopback loop;
    loop.setReply(reply);
    QCOMPARE(HAND_SendCmd(loop.context(), uint8_t(address), 0x06, nullptr, 0), 0);
    uint8_t buffer[64] = {};
    uint8_t received = uint8_t(room);
    uint8_t nodeError = 0;
    QCOMPARE(HAND_GetResponse(loop.context(), uint8_t(address), 0x06, 50, buffer, &received, &nodeError), status);
    QCOMPARE(int(nodeError), subError);
    QCOMPARE(int(received), length);
    // The copy must not start at all when the payload is too large, not even for the bytes that
    // would fit; the reply's bytes are 01, so a partial copy would show.
    if (status == 4)
        QCOMPARE(buffer[0], uint8_t(0));
}

void tst_VarnSerialAPI::errorReply_dropsBytesUntilNextRequest()
{
    SerialLoopback loop;
    loop.setReplyFrame(kNode, 0x86, hex("22"));
    uint16_t current = kUnset16;
    uint8_t nodeError = 0;
    QCOMPARE(HAND_GetFingerCurrent(loop.context(), kNode, 0, &current, &nodeError), -1);
    QCOMPARE(nodeError, uint8_t(0x22));
    QCOMPARE(current, kUnset16);

    // The error frame stays in place, so a late reply cannot complete a frame.
    QVERIFY(HAND_IsFrameReady(loop.context()));
    // This late reply has the right node, command and finger, so only its value, 500,
    // distinguishes it from the answer to the next request, 300. Reading 500 below would mean that
    // a stale reply had been accepted.
    loop.feed(SerialLoopback::frame(HAND_FRAMING_SYNC, kOwnAddress, kNode, 0x06, hex("00f401")));
    loop.setReplyFrame(kNode, 0x06, hex("00 2c01"));
    QCOMPARE(HAND_GetFingerCurrent(loop.context(), kNode, 0, &current, &nodeError), 0);
    QCOMPARE(current, uint16_t(300));
}

void tst_VarnSerialAPI::frameBeforeRequest_isNotTaken()
{
    SerialLoopback loop;
    // A perfectly valid answer to the request that follows, apart from having arrived too early.
    // Sending has to discard it, and with no reply scripted the call then times out with 3.
    loop.feed(SerialLoopback::frame(HAND_FRAMING_SYNC, kOwnAddress, kNode, 0x21, hex("01")));
    QVERIFY(HAND_IsFrameReady(loop.context()));
    uint8_t beepSwitch = kUnset8;
    QCOMPARE(HAND_GetBeepSwitch(loop.context(), kNode, &beepSwitch, nullptr), 3);
    QCOMPARE(beepSwitch, kUnset8);
}

void tst_VarnSerialAPI::replyInChunks_isAssembled()
{
    SerialLoopback loop;
    // The second argument delivers the reply one byte at a time. Two sync bytes, four header
    // bytes, two of payload and the checksum make the 9 receive calls checked below.
    loop.setReply(SerialLoopback::frame(HAND_FRAMING_SYNC, kOwnAddress, kNode, 0x24, hex("d204")), 1);
    uint16_t voltage = 0;
    QCOMPARE(HAND_GetBatteryVoltage(loop.context(), kNode, &voltage, nullptr), 0);
    QCOMPARE(voltage, uint16_t(1234));
    QCOMPARE(loop.receiveCalls(), 9);
}

void tst_VarnSerialAPI::newContext_waits255ms()
{
    SerialLoopback loop;
    QCOMPARE(HAND_GetCommandTimeOut(loop.context()), uint16_t(255));
    const uint32_t start = SerialLoopback::now();
    QCOMPARE(HAND_PowerOff(loop.context(), kNode, nullptr), 3);
    // The wait ends on the first pass after the deadline.
    QCOMPARE(SerialLoopback::now() - start, 256u);
}

void tst_VarnSerialAPI::commandTimeOut_setsWait()
{
    SerialLoopback loop;
    HAND_SetCommandTimeOut(loop.context(), 100);
    QCOMPARE(HAND_GetCommandTimeOut(loop.context()), uint16_t(100));
    uint32_t start = SerialLoopback::now();
    QCOMPARE(HAND_StartInit(loop.context(), kNode, nullptr), 3);
    QCOMPARE(SerialLoopback::now() - start, 101u);

    // The time-out given to the wait itself holds, not the context's.
    QCOMPARE(HAND_SendCmd(loop.context(), kNode, 0x00, nullptr, 0), 0);
    // Taken after the send, so that only the wait itself is measured.
    start = SerialLoopback::now();
    // The buffer, length and error pointers may all be null when the caller is only waiting.
    QCOMPARE(HAND_GetResponse(loop.context(), kNode, 0x00, 10, nullptr, nullptr, nullptr), 3);
    QCOMPARE(SerialLoopback::now() - start, 11u);
}

void tst_VarnSerialAPI::timeOut_acrossClockWrap()
{
    SerialLoopback loop;
    // The deadline 0xFFFFFFF0 + 255 wraps to 0xEF. Comparing clock values directly would see the
    // start as already past it; the elapsed time has to be an unsigned difference, which gives 256
    // across the wrap.
    SerialLoopback::setNow(0xFFFFFFF0u);
    QCOMPARE(HAND_ResetForce(loop.context(), kNode, nullptr), 3);
    QCOMPARE(SerialLoopback::now() - 0xFFFFFFF0u, 256u);

    // Four ticks before the wrap, with seven reply bytes arriving one per pass, so the clock
    // passes zero in the middle of the frame and the reply must still be accepted.
    SerialLoopback::setNow(0xFFFFFFFCu);
    loop.setReply(SerialLoopback::frame(HAND_FRAMING_SYNC, kOwnAddress, kNode, 0x54, {}), 1);
    QCOMPARE(HAND_ResetForce(loop.context(), kNode, nullptr), 0);
}

void tst_VarnSerialAPI::replyCompletingAtDeadline_isTaken()
{
    SerialLoopback loop;
    HAND_SetCommandTimeOut(loop.context(), 3);
    // Seven bytes in chunks of two: the last one arrives on the pass that crosses the deadline.
    loop.setReply(SerialLoopback::frame(HAND_FRAMING_SYNC, kOwnAddress, kNode, 0x41, {}), 2);
    // The chunks are 2, 2, 2 and 1 bytes, four passes for a time-out of 3. The received bytes have
    // to be examined before the wait gives up, or this complete reply would be reported as 3.
    QCOMPARE(HAND_PowerOff(loop.context(), kNode, nullptr), 0);
    QCOMPARE(loop.receiveCalls(), 4);
}

void tst_VarnSerialAPI::timeOut_resetsReceiver()
{
    SerialLoopback loop;
    HAND_SetCommandTimeOut(loop.context(), 5);
    const QByteArray frame = SerialLoopback::frame(HAND_FRAMING_SYNC, kOwnAddress, kNode, 0x41, {});
    // Stops after the source address, leaving the receiver in the middle of a header when the wait
    // ends.
    loop.setReply(frame.left(4));
    QCOMPARE(HAND_PowerOff(loop.context(), kNode, nullptr), 3);
    // These bytes would complete the frame if the receiver still remembered its first half. No
    // request is sent in between, so it must be the time-out itself that resets the receiver.
    loop.feed(frame.mid(4));
    QVERIFY(!HAND_IsFrameReady(loop.context()));
}

// Provides main() with a QCoreApplication, so the tests run without a display. The .moc include
// below it is needed because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_VarnSerialAPI)
#include "tst_VarnSerialAPI.moc"
