/*
 * Drives a SequencePlayer over the real serial protocol against a simulated hand and checks both
 * ends of that path: the progress signals the player emits and the motion requests the hand
 * receives. Before each test, init() joins a new hand, protocol, player and signal spy, and
 * cleanup() takes them apart in dependency order. A typical test shapes the hand model or plants a
 * fault, calls play(), lets the event loop run inside a QTRY macro, then compares report(i) and
 * moves() with lists built from the same sequence data. Some tests call back into the player from
 * the hand's requestReceived signal, to act while a request is still unanswered.
 */
#include "sequence_player.h"

#include "hand_commands.h"
#include "serial_protocol_v3.h"
#include "virtual_hand.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
using namespace HandCommand;

constexpr uint8_t kNode = 2;
// Only an upper limit: the QTRY macros return as soon as their condition holds, so a passing test
// does not wait this long.
constexpr int kWaitMs = 5000;

// One emission of sig_updatePlaying, with fields in the order of the signal's arguments. The
// report that starts a watch has a periodMs of exactly 0; a report of a later step carries the
// milliseconds since the previous send. errMsg is empty unless a failure is being reported.
struct Report
{
    bool isPlaying;
    int index;
    qint64 periodMs;
    QString errMsg;
};

// One motion command the hand received: setFingerPos or setFingerAngle.
struct Move
{
    uint8_t command;
    int motor;
    int value;      // ticks, or signed hundredths for setFingerAngle
    int speed;
    // QCOMPARE on two QList<Move> needs this. All four fields count, so a right value sent to the
    // wrong motor or with the wrong command still fails.
    bool operator==(const Move& o) const
    {
        return command == o.command && motor == o.motor && value == o.value && speed == o.speed;
    }
};

// Position and speed are indexed by motor and may differ in length, which
// stepShorterThanHand_movesOnlyItsMotors relies on. The delay is in milliseconds.
SequenceDataItem step(const QList<int>& position, const QList<int>& speed, int delay = 0)
{
    SequenceDataItem item;
    item.position = position;
    item.speed = speed;
    item.delay = delay;
    return item;
}

SequenceData sequence(const QString& type, const QList<SequenceDataItem>& steps)
{
    SequenceData data;
    data.position_type = type;
    data.sequences = steps;
    return data;
}

const QList<int> kFullSpeed{255, 255, 255, 255, 255, 255};

// Three distinct six-motor poses.
SequenceData threePoses(const QString& type = SequenceData::POS_TYPE_POSITION)
{
    // The first step has a different speed for each motor, so mixed-up motors or speeds show in
    // the comparison.
    return sequence(type, {step({1000, 2000, 3000, 4000, 5000, 6000}, {10, 20, 30, 40, 50, 60}),
                           step({1100, 2100, 3100, 4100, 5100, 6100}, kFullSpeed),
                           step({1200, 2200, 3200, 4200, 5200, 6200}, kFullSpeed)});
}

// The moves expected when a step goes out, in motor order. count must not exceed the length of
// either list, since both are read with at(); a smaller count stands for a hand with fewer motors
// or a send that was cut short.
QList<Move> movesOf(const SequenceDataItem& item, uint8_t command, int count = 6)
{
    QList<Move> moves;
    for (int k = 0; k < count; ++k)
        moves.append({command, k, item.position.at(k), item.speed.at(k)});
    return moves;
}

// The moves expected from the reset pass before an edit preview: position 0 at speed 255, leaving
// out the last motor. With 6 motors k runs from 0 to 4; with 1 motor the list is empty.
QList<Move> resetMoves(int motorCount)
{
    QList<Move> moves;
    for (int k = 0; k + 1 < motorCount; ++k)
        moves.append({kSetFingerPos, k, 0, 255});
    return moves;
}

} // namespace

namespace QTest {
// Gives QCOMPARE readable text for a mismatch. The specialisation has to stand in namespace QTest
// and before its first use, and the text must come from qstrdup because the test library frees it
// with delete[].
template <>
char* toString(const Move& move)
{
    return qstrdup(qPrintable(QStringLiteral("0x%1 motor %2 value %3 speed %4")
                                  .arg(move.command, 2, 16, QLatin1Char('0'))
                                  .arg(move.motor)
                                  .arg(move.value)
                                  .arg(move.speed)));
}
} // namespace QTest

// The player against the virtual hand on a pty, through the serial command protocol.
class tst_SequencePlayer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void errorText_data();
    void errorText();
    void play_refused_data();
    void play_refused();
    void threeStepPlay_reportsEachStepThenTheEnd();
    void delay_countsFromTheSend();
    void oneStepSend_sendsOnceWithoutWatch();
    void editPreview_resetsAllButLastMotorThenSendsStep_data();
    void editPreview_resetsAllButLastMotorThenSendsStep();
    void angleSequence_usesAngleCommands_resetStillUsesPositions();
    void current_data();
    void current();
    void arrival_data();
    void arrival();
    void deviceFailure_stopsWithItsText_data();
    void deviceFailure_stopsWithItsText();
    void refusedFirstStep_stopComesBeforeStart_playGoesOn();
    void stop_idleIsSilent_playingEndsOnce();
    void stopWhileTickWaits_sendsNothingMore();
    void emptyBindingWhileTickWaits_neverUsesIt_stopsWithNoVarn();
    void stepShorterThanHand_movesOnlyItsMotors();
    void slowHand_ticksNeverOverlap();
    void playAskedWhileFirstStepGoesOut_isRefused();
    void stopWhileFirstStepGoesOut_sendsAndStartsNothingMore();

private:
    HandModel& model() { return _hand->model(); }
    // i must be below _spy->count(), so the tests check the count first or derive i from it.
    Report report(int i) const
    {
        const QList<QVariant>& args = _spy->at(i);
        return {args.at(0).toBool(), args.at(1).toInt(), args.at(2).toLongLong(), args.at(3).toString()};
    }
    QList<Move> moves() const;
    int countOf(uint8_t command) const;
    // Requests of the last tick in flight have returned: a new one-step send is taken.
    void waitIdle(const SequenceData& probe);

    std::unique_ptr<VirtualHand> _hand;
    std::shared_ptr<SerialProtocolV3> _protocol;
    std::unique_ptr<SequencePlayer> _player;
    std::unique_ptr<QSignalSpy> _spy;
};

// Qt Test calls this before each test function and again for each data row, so changes to the
// model or planted faults never carry over. The pty must be open before slavePath() can be used to
// connect.
void tst_SequencePlayer::init()
{
    _hand = std::make_unique<VirtualHand>();
    if (!_hand->openPty())
        QSKIP("no pseudo-terminal on this machine");
    model().nodeId = kNode;
    // No travel time by default, so fingers reach their targets without a wait;
    // delay_countsFromTheSend sets its own value.
    model().fullTravelMs = 0;
    _protocol = std::make_shared<SerialProtocolV3>();
    QVERIFY(_protocol->connect(_hand->slavePath().toUtf8().constData(), 115200));
    _player = std::make_unique<SequencePlayer>();
    _player->setVarnProtocol(_protocol, kNode);
    _spy = std::make_unique<QSignalSpy>(_player.get(), &SequencePlayer::sig_updatePlaying);
}

// Takes things down from the user to the used: the spy watches the player, the player holds the
// protocol, and the protocol talks to the hand's pty. The null check covers an init() that skipped
// before the protocol was created.
void tst_SequencePlayer::cleanup()
{
    _spy.reset();
    _player.reset();
    if (_protocol)
        _protocol->disconnect();
    _protocol.reset();
    _hand.reset();
}

// Rebuilds the motion commands from the raw requests, in the order received, and passes over reads
// and other commands. The payload holds the motor in byte 0, the value in bytes 1 and 2 with the
// low byte first, and the speed in byte 3.
QList<Move> tst_SequencePlayer::moves() const
{
    QList<Move> list;
    for (const VirtualHand::Request& request : _hand->requestsTo(kNode)) {
        if (request.command != kSetFingerPos && request.command != kSetFingerAngle)
            continue;
        // The cast to uint8_t keeps bytes from 0x80 up from turning negative where char is signed,
        // which would spoil the value put together below.
        const auto byte = [&](int i) { return int(uint8_t(request.payload.at(i))); };
        const int raw = byte(1) | (byte(2) << 8);
        // Angles are signed 16-bit values: bytes 0x0B and 0xFB give raw 64267, which becomes
        // -1269. Positions stay unsigned, so 60000 remains 60000.
        list.append({request.command, byte(0), request.command == kSetFingerAngle ? int(int16_t(raw)) : raw, byte(3)});
    }
    return list;
}

int tst_SequencePlayer::countOf(uint8_t command) const
{
    int count = 0;
    for (const VirtualHand::Request& request : _hand->requestsTo(kNode))
        count += request.command == command;
    return count;
}

// After a stop, isPlaying() is already false while a tick may still wait for its reply, and play()
// refuses until that tick has returned. The accepted probe is really sent, so its moves and its
// one report must be counted by the caller.
void tst_SequencePlayer::waitIdle(const SequenceData& probe)
{
    // QTRY_* evaluates its condition more than once: play only until the first send is taken.
    bool isTaken = false;
    QTRY_VERIFY_WITH_TIMEOUT(isTaken || (isTaken = _player->play(probe, 0, 0, false)), kWaitMs);
}

void tst_SequencePlayer::errorText_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("nodeError");
    QTest::addColumn<QString>("text");

    QTest::newRow("status 5, sub-error 10") << "setFingerPos" << 2 << 5 << 10
                                            << "setFingerPos(0x02, ...) returned 0x05 (sub err 0a)";
    QTest::newRow("lower-case hex") << "getFingerAngleAll" << 0xAB << 0xFF << 0x1B
                                    << "getFingerAngleAll(0xab, ...) returned 0xff (sub err 1b)";
    // The sub-error of 7 must not show up: for status 3 the text drops the method, the node and
    // both codes.
    QTest::newRow("time-out has no method") << "getFingerCurrent" << 2 << 3 << 7 << "TIME OUT";
}

void tst_SequencePlayer::errorText()
{
    QFETCH(QString, method);
    QFETCH(int, node);
    QFETCH(int, status);
    QFETCH(int, nodeError);
    QFETCH(QString, text);
    // QFETCH needs the exact type of the column, so the values travel as int and are narrowed only
    // here.
    QCOMPARE(SequencePlayer::errorText(method, uint8_t(node), uint8_t(status), uint8_t(nodeError)), text);
}

// With three steps, start may be 0 to 2, and an end of -1 plays through to the last step. An end
// equal to the step count is accepted, as arrival() uses it, so the refused row goes one further,
// to 4.
void tst_SequencePlayer::play_refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    QTest::newRow("no steps") << "empty" << 0 << -1;
    QTest::newRow("negative start") << "three" << -1 << -1;
    QTest::newRow("start equal to the step count") << "three" << 3 << -1;
    QTest::newRow("end beyond the steps") << "three" << 0 << 4;
    QTest::newRow("no hand bound") << "unbound" << 0 << -1;
    QTest::newRow("while a play runs") << "playing" << 0 << -1;
}

void tst_SequencePlayer::play_refused()
{
    QFETCH(QString, kind);
    QFETCH(int, start);
    QFETCH(int, end);

    SequenceData data = kind == QLatin1String("empty") ? SequenceData() : threePoses();
    if (kind == QLatin1String("unbound"))
        _player->setVarnProtocol(nullptr, kNode);
    if (kind == QLatin1String("playing")) {
        // A preview that never arrives: the fingers are held where they are.
        model().isMotionFrozen = true;
        QVERIFY(_player->play(data, 1, 1, true));
        QVERIFY(_player->isPlaying());
        // Drops the preview's own traffic, so that the checks below see only what the refused call
        // caused.
        _spy->clear();
        _hand->clearReceived();
    }
    // True only in the row where a play runs, and that play is an edit preview. The same value
    // therefore serves for isPlayForEdit(): a refused call must change neither state.
    const bool wasPlaying = _player->isPlaying();
    QVERIFY(!_player->play(data, start, end, false));
    QCOMPARE(_player->isPlaying(), wasPlaying);
    QCOMPARE(_player->isPlayForEdit(), wasPlaying);
    QCOMPARE(_spy->count(), 0);
    QCOMPARE(moves(), QList<Move>());
}

void tst_SequencePlayer::threeStepPlay_reportsEachStepThenTheEnd()
{
    const SequenceData data = threePoses();
    QVERIFY(_player->play(data, 0, -1, false));
    QVERIFY(_player->isPlaying());
    QVERIFY(!_player->isPlayForEdit());
    QTRY_COMPARE_WITH_TIMEOUT(_spy->count(), 5, kWaitMs);

    // The first step is reported as sent before the player counts as playing, hence the leading
    // false. Then come the start of the watch, one report for each further step, and the end,
    // which repeats the last index.
    const QList<QPair<bool, int>> expected{{false, 0}, {true, 0}, {true, 1}, {true, 2}, {false, 2}};
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(qMakePair(report(i).isPlaying, report(i).index), expected.at(i));
        QCOMPARE(report(i).errMsg, QString());
    }
    // Sent at once (about 0 ms) and on starting the watch (exactly 0).
    QVERIFY(report(0).periodMs >= 0 && report(0).periodMs < 1000);
    QCOMPARE(report(1).periodMs, qint64(0));
    QVERIFY(!_player->isPlaying());
    QCOMPARE(_player->getPlayingSequenceIndex(), 2);

    QCOMPARE(moves(), movesOf(data.sequences[0], kSetFingerPos) + movesOf(data.sequences[1], kSetFingerPos)
                          + movesOf(data.sequences[2], kSetFingerPos));
    for (int k = 0; k < 6; ++k)
        QCOMPARE(int(model().motors[k].posTarget), data.sequences[2].position[k]);
}

// Tells a delay counted from the send from one counted from the arrival. The second would put the
// next step at 300 + 2000 = 2300 ms or later, which is why the period must stay below 2300.
void tst_SequencePlayer::delay_countsFromTheSend()
{
    // Every motor travels 0 -> 39321 (60 % of the range) at full speed: 300 ms with a 500 ms full travel.
    model().fullTravelMs = 500;
    // Target and present position both start at 0, so each motor has the whole 39321 ticks to
    // travel.
    for (int k = 0; k < 6; ++k)
        model().motors[k].posTarget = model().motors[k].posPresent = 0;
    // -1 marks that no motion command was seen yet; only the first one sets the time. It is read
    // from the hand's own clock, the one it is later subtracted from.
    qint64 firstMoveMs = -1;
    connect(_hand.get(), &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        if (command == kSetFingerPos && firstMoveMs < 0)
            firstMoveMs = _hand->clockMs();
    });
    const SequenceData data = sequence(SequenceData::POS_TYPE_POSITION,
                                       {step({39321, 39321, 39321, 39321, 39321, 39321}, kFullSpeed, 2000),
                                        step({0, 0, 0, 0, 0, 0}, kFullSpeed, 0)});
    QVERIFY(_player->play(data, 0, -1, false));
    QTRY_COMPARE_WITH_TIMEOUT(_spy->count(), 3, kWaitMs);

    QCOMPARE(report(2).index, 1);
    QVERIFY(report(2).isPlaying);
    // The hand took its 300 ms...
    QVERIFY(model().arrivalCount >= 1);
    // 299 rather than 300 leaves room for one millisecond of rounding.
    QVERIFY2(model().lastArrivalMs - firstMoveMs >= 299, qPrintable(QString::number(model().lastArrivalMs - firstMoveMs)));
    // ...and the next step followed 2000 ms after the send, not 2000 ms after the arrival.
    QVERIFY2(report(2).periodMs >= 2000 && report(2).periodMs < 2300, qPrintable(QString::number(report(2).periodMs)));
    _player->stop();
}

// With start equal to end and no edit flag, play() does all its work before it returns, so the
// checks need no waiting. The single report carries false because no watch ever starts.
void tst_SequencePlayer::oneStepSend_sendsOnceWithoutWatch()
{
    const SequenceData data = threePoses();
    QVERIFY(_player->play(data, 1, 1, false));
    QVERIFY(!_player->isPlaying());
    QCOMPARE(_spy->count(), 1);
    QVERIFY(!report(0).isPlaying);
    QCOMPARE(report(0).index, 1);
    QVERIFY(report(0).periodMs >= 0 && report(0).periodMs < 1000);
    QCOMPARE(report(0).errMsg, QString());
    QCOMPARE(moves(), movesOf(data.sequences[1], kSetFingerPos));
    // No watch: nothing but the count read and the step went out.
    QCOMPARE(_hand->requestsTo(kNode).size(), 1 + 6);
}

void tst_SequencePlayer::editPreview_resetsAllButLastMotorThenSendsStep_data()
{
    QTest::addColumn<int>("motorCount");
    QTest::newRow("six motors: 0..4 reset") << 6;
    QTest::newRow("three motors: 0..1 reset") << 3;
    QTest::newRow("one motor: none reset") << 1;
}

void tst_SequencePlayer::editPreview_resetsAllButLastMotorThenSendsStep()
{
    QFETCH(int, motorCount);
    // Set before play(), because the player asks the hand for its motor count and limits both the
    // reset and the step to it.
    model().motorCount = motorCount;
    SequenceData data = threePoses();
    // The previewed step sits at index 3 with speeds 1 to 6, so its moves cannot be taken for
    // reset moves, which all use speed 255.
    data.sequences.append(step({7000, 7100, 7200, 7300, 7400, 7500}, {1, 2, 3, 4, 5, 6}, 0));

    QVERIFY(_player->play(data, 3, 3, true));
    QVERIFY(_player->isPlaying());
    QVERIFY(_player->isPlayForEdit());
    // The reset pass goes out at once and reports nothing.
    QCOMPARE(_spy->count(), 0);
    QCOMPARE(moves(), resetMoves(motorCount));

    // The step itself goes out only once the event loop runs. It yields two reports, one when the
    // step is sent and one at the end, and the edit flag stays set after the end.
    QTRY_COMPARE_WITH_TIMEOUT(_spy->count(), 2, kWaitMs);
    QVERIFY(report(0).isPlaying);
    QCOMPARE(report(0).index, 3);
    QVERIFY(!report(1).isPlaying);
    QCOMPARE(report(1).index, 3);
    QCOMPARE(report(0).errMsg + report(1).errMsg, QString());
    QVERIFY(_player->isPlayForEdit());
    QCOMPARE(moves(), resetMoves(motorCount) + movesOf(data.sequences[3], kSetFingerPos, motorCount));
}

void tst_SequencePlayer::angleSequence_usesAngleCommands_resetStillUsesPositions()
{
    // The negative angles check that the sign survives the trip through the 16-bit payload.
    SequenceData data = sequence(SequenceData::POS_TYPE_ANGLE,
                                 {step({-1269, 9100, 8958, 8947, 8805, -200}, {9, 8, 7, 6, 5, 4})});
    QVERIFY(_player->play(data, 0, 0, true));
    QTRY_COMPARE_WITH_TIMEOUT(_spy->count(), 2, kWaitMs);
    QCOMPARE(report(1).errMsg, QString());
    QCOMPARE(moves(), resetMoves(6) + movesOf(data.sequences[0], kSetFingerAngle));
    QVERIFY(countOf(kGetFingerAngleAll) >= 2);
    for (int k = 0; k < 6; ++k)
        QCOMPARE(int(model().motors[k].angleTarget), data.sequences[0].position[k]);
}

void tst_SequencePlayer::current_data()
{
    QTest::addColumn<int>("motor");
    QTest::addColumn<int>("milliamps");
    QTest::addColumn<QString>("errMsg");

    QTest::newRow("499 mA goes on") << 2 << 499 << QString();
    QTest::newRow("500 mA on the middle finger") << 2 << 500 << "Middle has too big current: 500 mA";
    QTest::newRow("thumb root") << 5 << 1200 << "Thumb root has too big current: 1200 mA";
}

// Checks that the current limit is inclusive: 499 mA passes and 500 mA stops the play. All other
// motors are held at 499 mA, so only the motor of the row can cause the stop.
void tst_SequencePlayer::current()
{
    QFETCH(int, motor);
    QFETCH(int, milliamps);
    QFETCH(QString, errMsg);
    for (int k = 0; k < 6; ++k)
        model().motors[k].current = 499;
    model().motors[motor].current = uint16_t(milliamps);
    const SequenceData data = threePoses();

    QVERIFY(_player->play(data, 0, -1, false));
    QTRY_VERIFY_WITH_TIMEOUT(!_player->isPlaying(), kWaitMs);
    const Report last = report(_spy->count() - 1);
    QVERIFY(!last.isPlaying);
    QCOMPARE(last.errMsg, errMsg);
    if (errMsg.isEmpty()) {
        QCOMPARE(last.index, 2);
        return;
    }
    // Stopped at the first watch: no further step, no further current read.
    QCOMPARE(last.index, 0);
    QCOMPARE(moves(), movesOf(data.sequences[0], kSetFingerPos));
    // Currents are read one motor at a time from motor 0 and reading ends at the first one too
    // high: a fault on motor 2 gives 3 reads, one on motor 5 gives 6.
    QCOMPARE(countOf(kGetFingerCurrent), motor + 1);
}

void tst_SequencePlayer::arrival_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("arrives");

    QTest::newRow("256 ticks short counts as arrived") << "position" << -256 << true;
    QTest::newRow("256 ticks beyond counts as arrived") << "position" << 256 << true;
    QTest::newRow("257 ticks does not") << "position" << 257 << false;
    QTest::newRow("6 hundredths counts as arrived") << "angle" << -6 << true;
    QTest::newRow("7 hundredths does not") << "angle" << 7 << false;
    QTest::newRow("-7 hundredths does not") << "angle" << -7 << false;
}

// Checks the arrival tolerance at its edges, in both directions: up to 256 ticks for positions and
// up to 6 hundredths for angles.
void tst_SequencePlayer::arrival()
{
    QFETCH(QString, type);
    QFETCH(int, offset);
    QFETCH(bool, arrives);
    const bool isAngle = type == SequenceData::POS_TYPE_ANGLE;
    const SequenceData data = sequence(type, {step({1000, 2000, 3000, 4000, 5000, 6000}, kFullSpeed)});
    // The fingers stay where the test puts them: motor 3 short of (or past) its target by offset.
    model().isMotionFrozen = true;
    for (int k = 0; k < 6; ++k) {
        auto& motor = model().motors[k];
        // All motors but number 3 stand exactly on target, so motor 3 alone decides. With an
        // offset of -256 it stands at 4000 - 256 = 3744.
        const int at = data.sequences[0].position[k] + (k == 3 ? offset : 0);
        motor.posPresent = uint16_t(isAngle ? 0 : at);
        motor.anglePresent = int16_t(isAngle ? at : 0);
        motor.posTarget = motor.posPresent;
        motor.angleTarget = motor.anglePresent;
    }

    // End is 1 and not 0 on purpose: equal start and end would send the step without a watch, and
    // arrival would never be checked.
    QVERIFY(_player->play(data, 0, 1, false));
    if (arrives) {
        QTRY_VERIFY_WITH_TIMEOUT(!_player->isPlaying(), kWaitMs);
        QCOMPARE(report(_spy->count() - 1).errMsg, QString());
        return;
    }
    const uint8_t arrivalRead = isAngle ? kGetFingerAngleAll : kGetFingerPosAll;
    // Waiting for five more arrival reads proves that the player looked repeatedly and still did
    // not accept the position; a plain pause would not show that it looked at all. The two reports
    // are the send and the start of the watch.
    const int before = countOf(arrivalRead);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(arrivalRead) >= before + 5, kWaitMs);
    QVERIFY(_player->isPlaying());
    QCOMPARE(_spy->count(), 2);
    _player->stop();
}

void tst_SequencePlayer::deviceFailure_stopsWithItsText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("errMsg");

    QTest::newRow("time-out on getFingerCurrent") << "position" << int(kGetFingerCurrent) << "silent" << "TIME OUT";
    QTest::newRow("error reply to the arrival read") << "position" << int(kGetFingerPosAll) << "error"
                                                     << "getFingerPosAll(0x02, ...) returned 0xff (sub err 1b)";
    QTest::newRow("error reply to the angle arrival read")
        << "angle" << int(kGetFingerAngleAll) << "error" << "getFingerAngleAll(0x02, ...) returned 0xff (sub err 1b)";
    // The reply comes from node 7 while node 2 was asked. The text names the node that was asked,
    // with status 0x05 and no sub-error.
    QTest::newRow("current from another node") << "position" << int(kGetFingerCurrent) << "other node"
                                               << "getFingerCurrent(0x02, ...) returned 0x05 (sub err 00)";
}

void tst_SequencePlayer::deviceFailure_stopsWithItsText()
{
    QFETCH(QString, type);
    QFETCH(int, command);
    QFETCH(QString, fault);
    QFETCH(QString, errMsg);
    if (fault == QLatin1String("silent"))
        _hand->setNoReply(command);
    else if (fault == QLatin1String("error"))
        _hand->setErrorReply(command, 0x1B);
    else
        _hand->setReplyFromNode(command, 7);

    const SequenceData data = threePoses(type);
    QVERIFY(_player->play(data, 0, -1, false));
    QTRY_VERIFY_WITH_TIMEOUT(!_player->isPlaying(), kWaitMs);
    // The send, the start of the watch and the stop with its error text. The index stays 0 because
    // the fault strikes before step 1 can go out.
    QCOMPARE(_spy->count(), 3);
    QVERIFY(!report(2).isPlaying);
    QCOMPARE(report(2).index, 0);
    QCOMPARE(report(2).errMsg, errMsg);
    // Nothing is retried and the hand is left where it is.
    QCOMPARE(moves(), movesOf(data.sequences[0], type == QLatin1String("angle") ? kSetFingerAngle : kSetFingerPos));
}

// Failures while the first step goes out do not cancel the play: play() still returns true, and
// the start report follows the stop reports. A listener must therefore take the last report as the
// current state.
void tst_SequencePlayer::refusedFirstStep_stopComesBeforeStart_playGoesOn()
{
    VirtualHand::Fault refusal;
    refusal.errorCode = 0x0A;
    // One refusal for each motor of step 0; the fault is then used up and the commands of steps 1
    // and 2 are accepted.
    refusal.remaining = 6;
    _hand->setFault(kSetFingerPos, refusal);
    const SequenceData data = threePoses();

    QVERIFY(_player->play(data, 0, -1, false));
    // The step report, a stop for each refused motor (all six were still tried), then the start.
    QCOMPARE(_spy->count(), 1 + 6 + 1);
    QVERIFY(!report(0).isPlaying);
    QCOMPARE(report(0).errMsg, QString());
    for (int i = 1; i <= 6; ++i) {
        QVERIFY(!report(i).isPlaying);
        QCOMPARE(report(i).index, 0);
        QCOMPARE(report(i).errMsg, QStringLiteral("setFingerPos(0x02, ...) returned 0xff (sub err 0a)"));
    }
    QVERIFY(report(7).isPlaying);
    QCOMPARE(report(7).index, 0);
    QCOMPARE(report(7).errMsg, QString());
    QCOMPARE(countOf(kSetFingerPos), 6);

    QTRY_VERIFY_WITH_TIMEOUT(!_player->isPlaying(), kWaitMs);
    // After the first eight reports come step 1, step 2 and the end, so the last one is report 10.
    QCOMPARE(_spy->count(), 8 + 3);
    QCOMPARE(report(10).index, 2);
    QCOMPARE(report(10).errMsg, QString());
}

void tst_SequencePlayer::stop_idleIsSilent_playingEndsOnce()
{
    _player->stop();
    QCOMPARE(_spy->count(), 0);

    model().isMotionFrozen = true;
    model().motors[0].posPresent = 60000;   // never arrives
    QVERIFY(_player->play(threePoses(), 0, -1, false));
    // Twelve reads are two rounds over six motors, so the watch has run more than once before the
    // stop.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kGetFingerCurrent) >= 12, kWaitMs);
    _player->stop();
    QCOMPARE(_spy->count(), 3);
    QVERIFY(!report(2).isPlaying);
    QCOMPARE(report(2).index, 0);
    QCOMPARE(report(2).errMsg, QString());
    _player->stop();
    QCOMPARE(_spy->count(), 3);
}

// A stop must also hold for a tick that is already waiting: when the reply arrives, that tick has
// to give up instead of going on with its old plan.
void tst_SequencePlayer::stopWhileTickWaits_sendsNothingMore()
{
    // Stop is pressed while the first watch waits for the first current: that watch would otherwise
    // find the hand arrived and send step 1.
    bool isStopped = false;
    connect(_hand.get(), &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        if (command == kGetFingerCurrent && !isStopped) {
            isStopped = true;
            _player->stop();
        }
    });
    const SequenceData data = threePoses();
    QVERIFY(_player->play(data, 0, -1, false));
    QTRY_VERIFY_WITH_TIMEOUT(isStopped, kWaitMs);
    QCOMPARE(_spy->count(), 3);
    QCOMPARE(report(2).errMsg, QString());

    const SequenceData probe = sequence(SequenceData::POS_TYPE_POSITION, {step({11, 12, 13, 14, 15, 16}, kFullSpeed)});
    // Once the probe is accepted, the interrupted tick has returned, so anything it might still
    // have sent would be in the lists compared below.
    waitIdle(probe);
    QCOMPARE(moves(), movesOf(data.sequences[0], kSetFingerPos) + movesOf(probe.sequences[0], kSetFingerPos));
    // The stop came at the first current read, so the reads for the other five motors were
    // dropped.
    QCOMPARE(countOf(kGetFingerCurrent), 1);
    QCOMPARE(_spy->count(), 4);
}

// Takes the hand away while a current read is under way. The tick must notice the empty binding
// when it resumes, send nothing more and end the play with an error text, unlike a plain stop(),
// which reports an empty one.
void tst_SequencePlayer::emptyBindingWhileTickWaits_neverUsesIt_stopsWithNoVarn()
{
    bool isRebound = false;
    connect(_hand.get(), &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        if (command == kGetFingerCurrent && !isRebound) {
            isRebound = true;
            _player->setVarnProtocol(nullptr, 0);
        }
    });
    const SequenceData data = threePoses();
    QVERIFY(_player->play(data, 0, -1, false));
    QTRY_VERIFY_WITH_TIMEOUT(!_player->isPlaying(), kWaitMs);
    QCOMPARE(_spy->count(), 3);
    QVERIFY(!report(2).isPlaying);
    QCOMPARE(report(2).errMsg, QStringLiteral("No VARN"));
    QCOMPARE(moves(), movesOf(data.sequences[0], kSetFingerPos));
    QCOMPARE(countOf(kGetFingerCurrent), 1);
}

// The number of motors moved is the smallest of the position count, the speed count and the hand's
// motor count: 3, 2 and 6 give 2 moves, and 8, 8 and 4 give 4.
void tst_SequencePlayer::stepShorterThanHand_movesOnlyItsMotors()
{
    // Written for a three-motor hand (and one speed short of that), played on six motors.
    const SequenceData data = sequence(SequenceData::POS_TYPE_POSITION, {step({100, 200, 300}, {10, 20})});
    QVERIFY(_player->play(data, 0, 0, false));
    QCOMPARE(moves(), (QList<Move>{{kSetFingerPos, 0, 100, 10}, {kSetFingerPos, 1, 200, 20}}));

    // Longer lists than the hand has motors: only the reported motors are driven.
    model().motorCount = 4;
    _hand->clearReceived();
    const SequenceData longer = sequence(SequenceData::POS_TYPE_POSITION,
                                         {step({1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9, 9, 9, 9, 9})});
    QVERIFY(_player->play(longer, 0, 0, false));
    QCOMPARE(moves().size(), 4);
}

// Expects the same five reports as with a fast hand. A tick starting inside a waiting one could
// send a step twice or report it twice.
void tst_SequencePlayer::slowHand_ticksNeverOverlap()
{
    // Each current read waits longer than the tick interval, so ticks fall due while a tick waits.
    _hand->setReplyDelay(kGetFingerCurrent, 25);
    QVERIFY(_player->play(threePoses(), 0, -1, false));
    QTRY_VERIFY_WITH_TIMEOUT(!_player->isPlaying(), kWaitMs);
    QCOMPARE(_spy->count(), 5);
    QCOMPARE(report(4).index, 2);
    QCOMPARE(report(4).errMsg, QString());
}

void tst_SequencePlayer::playAskedWhileFirstStepGoesOut_isRefused()
{
    const SequenceData data = threePoses();
    int answers = 0;
    // Starts as true so that the check below also fails if the handler never ran.
    bool isNestedTaken = true;
    connect(_hand.get(), &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        // Only the first motor command triggers the nested play(). The outer call is still sending
        // then, so the refusal must not depend on isPlaying(), which stays false for a one-step
        // send.
        if (command == kSetFingerPos && answers++ == 0)
            isNestedTaken = _player->play(data, 2, 2, false);
    });
    QVERIFY(_player->play(data, 0, 0, false));
    QVERIFY(!isNestedTaken);
    QCOMPARE(moves(), movesOf(data.sequences[0], kSetFingerPos));
}

// The handler stops the player at the first motor's command, before any watch exists. The other
// five motors are then left out and no watch starts, yet play() still returns true and its single
// step report is emitted.
void tst_SequencePlayer::stopWhileFirstStepGoesOut_sendsAndStartsNothingMore()
{
    const SequenceData data = threePoses();
    connect(_hand.get(), &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        if (command == kSetFingerPos)
            _player->stop();
    });
    QVERIFY(_player->play(data, 0, -1, false));
    QVERIFY(!_player->isPlaying());
    QCOMPARE(_spy->count(), 1);
    QCOMPARE(moves(), movesOf(data.sequences[0], kSetFingerPos, 1));
}

// The guiless main creates a QCoreApplication, whose event loop the QTRY macros run, and needs no
// display. The moc file has to be included because the Q_OBJECT class is declared in this source
// file.
QTEST_GUILESS_MAIN(tst_SequencePlayer)
#include "tst_SequencePlayer.moc"
