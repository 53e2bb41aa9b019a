/*
 * Exercises the Run panel of the main window against a simulated hand reached through a
 * pseudo-terminal. A test sets up the hand's model or its faults, calls select() so that the panel
 * loads, then works the widgets and compares the requests the hand received, its model and the
 * texts on screen. Motion commands take two steps: a click or slider release puts an entry on the
 * window's queue, and a later call of updateCurrent sends one entry and then polls the currents.
 * Tests therefore call tick() themselves, and often clear the recorded requests first so that a
 * check sees just the step under test. Window and hand are rebuilt for each test and data row, so
 * no queue or fault carries over.
 */
#include "hand_window.h"
#include "hand_commands.h"
#include "joint_angles.h"
#include "modal_helper.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
using namespace HandCommand;

// Upper bound for waiting on the window's real timer. The wait ends as soon as its condition
// holds, so a generous value costs time only when the test fails.
constexpr int kWaitMs = 5000;

// Gives the 16-bit form used in the expected payloads, low byte first. Negative values come out in
// two's complement: -1269 is 0xFB0B and yields 0B FB.
QByteArray le16(int value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char((value >> 8) & 0xFF);
    return bytes;
}
}

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// supply rows to its namesake. The private helpers all go through _hw, so they are usable only
// after init() has created it.
class tst_RunPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void angleText_data();
    void angleText();
    void numberText_data();
    void numberText();

    void reload_showsPresentsAndSpeedControl();
    void threeSets_goOutOnThreeSuccessiveTicks_inOrder();
    void failingSetFingerPos_showsRedText_andTickStillPollsCurrents();
    void sliderRelease_queuesSliderValue();
    void angleMode_slidersSpanJointLimits_andEditSendsTruncatedHundredths();
    void speedEditHolding300_sends44();
    void fiveMotorHand_enablesFiveColumns_andPollsFiveCurrents();
    void handReportingEightMotors_usesSixColumns();
    void failingAllMotorRead_stillOpensSixColumnsAndReadsSpeedControl();
    void switchingToRunTab_dropsQueuedCommands();
    void tickDuringAnotherExchange_keepsItsCommandForTheNextTick();
    void speedControlWrite_handHoldsValues_editsShowReadBack();
    void speedControlWrite_emptyEdit_showsBoxAndSendsNothing();
    void silentHand_everyFailureShowsPlainText_data();
    void silentHand_everyFailureShowsPlainText();
    void failureWhileAnotherHandIsHeld_reportsTheCallersNodeError();

private:
    QLineEdit* edit(const QString& name) { return _hw->widget<QLineEdit>(name); }
    QPushButton* button(const QString& name) { return _hw->widget<QPushButton>(name); }
    QSlider* slider(int motor) { return _hw->widget<QSlider>(QStringLiteral("verticalSlider_RunPos%1").arg(motor)); }
    // A direct connection runs updateCurrent before invokeMethod returns, so callers can check the
    // results on the next line. QVERIFY in here leaves only this helper on failure; the calling
    // test goes on, though it is still recorded as failed.
    void tick() { QVERIFY(QMetaObject::invokeMethod(_hw->window.get(), "updateCurrent", Qt::DirectConnection)); }
    int queued() { return MainWindowTestAccess::posInfoList(*_hw->window).size(); }

    // Declared before _hw and so destroyed after it: the directory outlasts the window that may
    // use it.
    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
};

void tst_RunPanel::initTestCase()
{
    // setting.ini lies in the working directory: never touch a developer's own.
    QVERIFY(_workDir.isValid());
    // The working directory belongs to the whole process. Setting it here, ahead of the first
    // init(), puts it in place before any window is built.
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_RunPanel::init()
{
    _hw = std::make_unique<HandWindow>();
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
    // Each motor gets its own numbers, positions 1000 to 6000 and currents 50 to 55, so a value
    // landing in the wrong column fails a comparison. Target and present start equal. Later tests
    // rely on these presets, for example 5000 for motor 4.
    HandModel& m = _hw->hand.model();
    for (int i = 0; i < 6; ++i) {
        m.motors[i].posTarget = m.motors[i].posPresent = uint16_t(1000 * (i + 1));
        m.motors[i].current = uint16_t(50 + i);
    }
}

void tst_RunPanel::cleanup()
{
    _hw.reset();
}

// Angles travel as hundredths of a degree in an int16. Digits past the hundredth are cut, not
// rounded: 12.345 gives 1234. Text that is no number, or is too large for an int, gives 0.
void tst_RunPanel::angleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hundredths");

    QTest::newRow("third decimal truncated") << "12.345" << 1234;
    // 12.69 has no exact binary form, so scaling it by 100 and simply cutting could end at -1268.
    // This row demands -1269.
    QTest::newRow("negative, binary noise below the hundredth") << "-12.69" << -1269;
    QTest::newRow("thumb upper limit") << "36.76" << 3676;
    QTest::newRow("whole degrees") << "-2" << -200;
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("beyond int") << "1e30" << 0;
    // 32768 hundredths fit an int but not an int16, so the value wraps: 32768 - 65536 = -32768.
    // This differs from the row above, where the result is 0.
    QTest::newRow("cut to int16") << "327.68" << -32768;
}

void tst_RunPanel::angleText()
{
    QFETCH(QString, text);
    QFETCH(int, hundredths);
    QCOMPARE(int(angleTextToHundredths(text)), hundredths);
}

// The same text goes through two converters with different rules. Speed keeps the low byte, so 300
// becomes 300 - 256 = 44 and -1 becomes 255. Position accepts 0 to 65535 and turns anything
// outside into 0 instead of wrapping.
void tst_RunPanel::numberText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("position");

    QTest::newRow("in range") << "200" << 200 << 200;
    QTest::newRow("above a byte") << "300" << 44 << 300;
    QTest::newRow("negative") << "-1" << 255 << 0;
    QTest::newRow("above 16 bits") << "65536" << 0 << 0;
    QTest::newRow("not a number") << "x" << 0 << 0;
}

void tst_RunPanel::numberText()
{
    QFETCH(QString, text);
    QFETCH(int, speed);
    QFETCH(int, position);
    QCOMPARE(int(editTextToSpeed(text)), speed);
    QCOMPARE(int(editTextToUInt16(text)), position);
}

void tst_RunPanel::reload_showsPresentsAndSpeedControl()
{
    HandModel& m = _hw->hand.model();
    m.brakeDistance = 321;
    m.accelerateDistance = 123;
    m.speedRatio = 1.5f;
    // The panel loads during select(), so the model has to hold its values before this call. All
    // widget checks below compare against that one load.
    _hw->select();

    for (int i = 0; i < 6; ++i) {
        QCOMPARE(edit(QStringLiteral("lineEdit_RunPos%1").arg(i))->text(), QString::number(1000 * (i + 1)));
        QCOMPARE(slider(i)->value(), 1000 * (i + 1));
        QCOMPARE(slider(i)->maximum(), 65535);
        QVERIFY(slider(i)->isEnabled());
        QVERIFY(button(QStringLiteral("pushButton_RunSetPos%1").arg(i))->isEnabled());
    }
    QCOMPARE(_hw->widget<QLabel>("label_RunTicksOrDegree")->text(), QStringLiteral("ticks"));
    QCOMPARE(edit("lineEdit_RunBrakeDistance")->text(), QStringLiteral("321"));
    QCOMPARE(edit("lineEdit_RunAccelDistance")->text(), QStringLiteral("123"));
    QCOMPARE(edit("lineEdit_RunSpeedRatio")->text(), QStringLiteral("1.50"));
    QVERIFY(button("pushButton_RunWriteSpeedCtrlParams")->isEnabled());
    QVERIFY(_hw->widget<QComboBox>("comboBox_RunPosOrAngle")->isEnabled());
    QCOMPARE(_hw->window->statusBar()->currentMessage(), QStringLiteral("Running info loaded"));
}

void tst_RunPanel::threeSets_goOutOnThreeSuccessiveTicks_inOrder()
{
    _hw->select();
    const int targets[] = {11111, 22222, 33333};
    // Deliberately not in ascending order: if the queue were sent by motor index instead of by
    // click order, the payload checks would fail.
    const int motors[] = {3, 0, 5};
    for (int k = 0; k < 3; ++k) {
        edit(QStringLiteral("lineEdit_RunPos%1").arg(motors[k]))->setText(QString::number(targets[k]));
        edit(QStringLiteral("lineEdit_RunSpeed%1").arg(motors[k]))->setText(QString::number(100 + k));
        button(QStringLiteral("pushButton_RunSetPos%1").arg(motors[k]))->click();
    }
    _hw->hand.clearReceived();
    // Queuing sends nothing.
    QVERIFY(_hw->hand.requests().isEmpty());
    QCOMPARE(queued(), 3);

    // What a tick asks for after any motion: one read of all positions, then one current read for
    // each of the six motors.
    const QList<int> pollOfSix = {kGetFingerPosAll, kGetFingerCurrent, kGetFingerCurrent, kGetFingerCurrent,
                                  kGetFingerCurrent, kGetFingerCurrent, kGetFingerCurrent};
    for (int k = 0; k < 3; ++k) {
        _hw->hand.clearReceived();
        tick();
        // One command per tick, its read back, then the current poll.
        QCOMPARE(_hw->commands(), QList<int>({kSetFingerPos, kGetFingerPos}) + pollOfSix);
        const VirtualHand::Request set = _hw->requestsOf(kSetFingerPos).at(0);
        // Payload layout is motor, position low byte, position high byte, speed. For k = 0 that is
        // 3, then 11111 = 0x2B67 as 67 2B, then 100.
        QCOMPARE(set.payload, char(motors[k]) + le16(targets[k]) + char(100 + k));
        QCOMPARE(int(_hw->hand.model().motors[motors[k]].posTarget), targets[k]);
        QCOMPARE(slider(motors[k])->value(), targets[k]);
    }
    // The queue is empty by now, so a fourth tick must consist of the poll alone.
    _hw->hand.clearReceived();
    tick();
    QCOMPARE(_hw->commands(), pollOfSix);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(edit(QStringLiteral("lineEdit_RunCurrent%1").arg(i))->text(), QString::number(50 + i));
}

void tst_RunPanel::failingSetFingerPos_showsRedText_andTickStillPollsCurrents()
{
    _hw->select();
    // The hand answers the command with an error instead of staying silent. The 0x21 given here
    // must reappear as the sub error in the status text, next to the return value 0xff.
    _hw->hand.setErrorReply(kSetFingerPos, 0x21);
    edit("lineEdit_RunPos1")->setText("500");
    button("pushButton_RunSetPos1")->click();
    _hw->hand.clearReceived();

    tick();

    QCOMPARE(_hw->statusText(), QStringLiteral("setFingerPos(0x02, ...) returned 0xff (sub err 0x21)"));
    // No read back after the failure; the poll still runs, and the command is not retried.
    QCOMPARE(_hw->requestsOf(kGetFingerPos).size(), 0);
    QCOMPARE(_hw->requestsOf(kGetFingerPosAll).size(), 1);
    QCOMPARE(_hw->requestsOf(kGetFingerCurrent).size(), 6);
    QCOMPARE(edit("lineEdit_RunCurrent5")->text(), QStringLiteral("55"));
    QCOMPARE(queued(), 0);
}

void tst_RunPanel::sliderRelease_queuesSliderValue()
{
    _hw->select();
    QSlider* s = slider(2);
    // Imitates a drag. While the slider is down, a new position counts as movement;
    // setSliderDown(false) emits sliderReleased, and that is the moment the command is queued.
    s->setSliderDown(true);
    s->setSliderPosition(40000);
    // Moving mirrors the value into the edit and sends nothing.
    QCOMPARE(edit("lineEdit_RunPos2")->text(), QStringLiteral("40000"));
    QCOMPARE(queued(), 0);
    s->setSliderDown(false);
    QCOMPARE(queued(), 1);
    _hw->hand.clearReceived();

    tick();

    const QList<VirtualHand::Request> sets = _hw->requestsOf(kSetFingerPos);
    QCOMPARE(sets.size(), 1);
    // 40000 is 0x9C40, sent as 40 9C. The speed byte is 255 because the test leaves the speed edit
    // as it was.
    QCOMPARE(sets[0].payload, char(2) + le16(40000) + char(255));
}

void tst_RunPanel::angleMode_slidersSpanJointLimits_andEditSendsTruncatedHundredths()
{
    HandModel& m = _hw->hand.model();
    // Set to the lower joint limit before loading, so the later checks cover a negative angle at
    // the very end of the slider range.
    m.motors[0].angleTarget = m.motors[0].anglePresent = -1269;
    _hw->select();
    _hw->hand.clearReceived();

    // Index 1 selects angle mode. The change alone must swap the label, give the sliders their
    // joint limits in hundredths of a degree, and fetch all angles once, without a tick.
    _hw->widget<QComboBox>("comboBox_RunPosOrAngle")->setCurrentIndex(1);

    QCOMPARE(_hw->widget<QLabel>("label_RunTicksOrDegree")->text(), QStringLiteral("degree"));
    QCOMPARE(slider(0)->minimum(), -1269);
    QCOMPARE(slider(0)->maximum(), 3676);
    QCOMPARE(slider(5)->minimum(), -200);
    QCOMPARE(slider(5)->maximum(), 9200);
    QCOMPARE(_hw->requestsOf(kGetFingerAngleAll).size(), 1);
    QCOMPARE(edit("lineEdit_RunPos0")->text(), QStringLiteral("-12.69"));
    QCOMPARE(slider(0)->value(), -1269);

    // Typed with three decimals to follow the cut all the way through: 1234 is sent as D2 04, the
    // hand stores 1234, and the read back rewrites the edit as 12.34.
    edit("lineEdit_RunPos0")->setText("12.345");
    button("pushButton_RunSetPos0")->click();
    _hw->hand.clearReceived();
    tick();

    const QList<VirtualHand::Request> sets = _hw->requestsOf(kSetFingerAngle);
    QCOMPARE(sets.size(), 1);
    QCOMPARE(sets[0].payload, char(0) + le16(1234) + char(255));
    QCOMPARE(_hw->requestsOf(kGetFingerAngle).size(), 1);
    QCOMPARE(int(m.motors[0].angleTarget), 1234);
    QCOMPARE(edit("lineEdit_RunPos0")->text(), QStringLiteral("12.34"));
    QCOMPARE(slider(0)->value(), 1234);

    // A value shown from the hand goes back unchanged: -12.69 is -1269, not -1268.
    edit("lineEdit_RunPos0")->setText("-12.69");
    button("pushButton_RunSetPos0")->click();
    _hw->hand.clearReceived();
    tick();
    QCOMPARE(_hw->requestsOf(kSetFingerAngle).at(0).payload, char(0) + le16(-1269) + char(255));
}

void tst_RunPanel::speedEditHolding300_sends44()
{
    _hw->select();
    QLineEdit* speed = edit("lineEdit_RunSpeed4");
    {
        // The range check refuses 300 while typing; an edit holding it anyway sends its low byte.
        QSignalBlocker noCheck(speed);
        speed->setText("300");
    }
    button("pushButton_RunSetPos4")->click();
    // The cut to 300 & 0xFF = 44 has already happened when the entry is queued, before anything is
    // sent.
    QCOMPARE(int(MainWindowTestAccess::posInfoList(*_hw->window).at(0).speed), 44);
    _hw->hand.clearReceived();
    tick();
    QCOMPARE(_hw->requestsOf(kSetFingerPos).at(0).payload, char(4) + le16(5000) + char(44));
}

void tst_RunPanel::fiveMotorHand_enablesFiveColumns_andPollsFiveCurrents()
{
    // The motor count has to be set before select(), because the columns are opened from what the
    // hand reports during the load.
    _hw->hand.model().motorCount = 5;
    _hw->select();

    for (int i = 0; i < 6; ++i) {
        const bool open = i < 5;
        QCOMPARE(slider(i)->isEnabled(), open);
        QCOMPARE(edit(QStringLiteral("lineEdit_RunPos%1").arg(i))->isEnabled(), open);
        QCOMPARE(edit(QStringLiteral("lineEdit_RunSpeed%1").arg(i))->isEnabled(), open);
        QCOMPARE(button(QStringLiteral("pushButton_RunSetPos%1").arg(i))->isEnabled(), open);
    }
    QVERIFY(edit("lineEdit_RunPos5")->text().isEmpty());
    _hw->hand.clearReceived();

    tick();

    const QList<VirtualHand::Request> polls = _hw->requestsOf(kGetFingerCurrent);
    QCOMPARE(polls.size(), 5);
    // Checks the motor numbers as well as their count: polls must go to 0 through 4 in order. The
    // cast keeps the byte from being read as a signed char.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(int(uint8_t(polls[i].payload.at(0))), i);
    QVERIFY(edit("lineEdit_RunCurrent5")->text().isEmpty());
}

void tst_RunPanel::handReportingEightMotors_usesSixColumns()
{
    // More motors than the panel has columns. The count must be limited to six for the polls too,
    // so the last one asks for motor 5 and none asks for 6 or 7.
    _hw->hand.model().motorCount = 8;
    _hw->select();
    for (int i = 0; i < 6; ++i)
        QVERIFY(slider(i)->isEnabled());
    _hw->hand.clearReceived();

    tick();

    const QList<VirtualHand::Request> polls = _hw->requestsOf(kGetFingerCurrent);
    QCOMPARE(polls.size(), 6);
    QCOMPARE(int(uint8_t(polls.last().payload.at(0))), 5);
}

void tst_RunPanel::failingAllMotorRead_stillOpensSixColumnsAndReadsSpeedControl()
{
    _hw->hand.setErrorReply(kGetFingerPosAll, 0x05);
    // Created before select() so that it records the whole load. Searching its list finds the
    // message even if another text has replaced it on the status bar by the end.
    QSignalSpy messages(_hw->window->statusBar(), &QStatusBar::messageChanged);
    _hw->select();

    for (int i = 0; i < 6; ++i) {
        QVERIFY(edit(QStringLiteral("lineEdit_RunPos%1").arg(i))->text().isEmpty());
        QVERIFY(button(QStringLiteral("pushButton_RunSetPos%1").arg(i))->isEnabled());
    }
    QCOMPARE(edit("lineEdit_RunBrakeDistance")->text(), QString::number(_hw->hand.model().brakeDistance));
    QVERIFY(messages.contains(QVariantList{QStringLiteral("Running info loaded")}));
}

void tst_RunPanel::switchingToRunTab_dropsQueuedCommands()
{
    _hw->select();
    for (int i = 0; i < 3; ++i)
        button(QStringLiteral("pushButton_RunSetPos%1").arg(i))->click();
    QCOMPARE(queued(), 3);

    _hw->widget<QTabWidget>("tabWidget")->setCurrentWidget(_hw->widget<QWidget>("tab_Run"));

    QCOMPARE(queued(), 0);
    // The semaphore counts the queued entries, so emptying the list has to bring it to zero as
    // well; the two must stay in step.
    QCOMPARE(MainWindowTestAccess::posInfoSemaphore(*_hw->window).available(), 0);
    QVERIFY(MainWindowTestAccess::currentTimer(*_hw->window).isActive());
    // The running timer's ticks poll the currents and send no motion.
    _hw->hand.clearReceived();
    // No tick() here: the waiting macro runs the event loop, which lets the window's own timer
    // fire. Waiting for two polls gives a leftover command more than one chance to show up.
    QTRY_VERIFY_WITH_TIMEOUT(_hw->requestsOf(kGetFingerPosAll).size() >= 2, kWaitMs);
    QVERIFY(_hw->requestsOf(kSetFingerPos).isEmpty());
}

void tst_RunPanel::tickDuringAnotherExchange_keepsItsCommandForTheNextTick()
{
    _hw->select();
    button("pushButton_RunSetPos1")->click();
    _hw->hand.setReplyDelay(kGetFingerSpeedCtrlParams, 60);
    _hw->hand.clearReceived();

    // The tick fires while the speed-control read waits for its late reply.
    bool ticked = false;
    // Must be armed before the click, since click() returns only after the read is over. The timer
    // can fire in between because the wait for the reply lets events run: 15 ms falls well inside
    // the 60 ms delay.
    QTimer::singleShot(15, _hw->window.get(), [this, &ticked] {
        tick();
        ticked = true;
    });
    button("pushButton_RunReadSpeedCtrlParams")->click();
    // Without this check the test could pass for the wrong reason, with no tick having run at all.
    QVERIFY(ticked);
    // Nothing of the tick reached the hand; the command still waits.
    QCOMPARE(_hw->commands(), QList<int>{kGetFingerSpeedCtrlParams});
    QCOMPARE(queued(), 1);
    // The semaphore still holds its count too, so the next tick finds the entry and sends it.
    QCOMPARE(MainWindowTestAccess::posInfoSemaphore(*_hw->window).available(), 1);

    _hw->hand.clearFaults();
    _hw->hand.clearReceived();
    tick();
    QCOMPARE(_hw->requestsOf(kSetFingerPos).size(), 1);
    QCOMPARE(queued(), 0);
}

void tst_RunPanel::speedControlWrite_handHoldsValues_editsShowReadBack()
{
    _hw->select();
    edit("lineEdit_RunBrakeDistance")->setText("400");
    edit("lineEdit_RunAccelDistance")->setText("65535");
    // Three decimals, so that the value stored in the hand and the two-decimal text shown
    // afterwards differ.
    edit("lineEdit_RunSpeedRatio")->setText("1.255");
    _hw->hand.clearReceived();

    button("pushButton_RunWriteSpeedCtrlParams")->click();

    // The write is followed by a read of the same parameters. The edits are filled from that
    // reply, so they show what the hand holds, not what was typed.
    QCOMPARE(_hw->commands(), (QList<int>{kSetFingerSpeedCtrlParams, kGetFingerSpeedCtrlParams}));
    const HandModel& m = _hw->hand.model();
    QCOMPARE(int(m.brakeDistance), 400);
    QCOMPARE(int(m.accelerateDistance), 65535);
    QCOMPARE(m.speedRatio, 1.255f);
    QCOMPARE(edit("lineEdit_RunBrakeDistance")->text(), QStringLiteral("400"));
    QCOMPARE(edit("lineEdit_RunAccelDistance")->text(), QStringLiteral("65535"));
    // Computed instead of written out, because 1.255f is not exactly 1.255 and its nearest float
    // decides which way the second decimal rounds.
    QCOMPARE(edit("lineEdit_RunSpeedRatio")->text(), QString::asprintf("%.2f", double(1.255f)));
}

void tst_RunPanel::speedControlWrite_emptyEdit_showsBoxAndSendsNothing()
{
    _hw->select();
    edit("lineEdit_RunAccelDistance")->clear();
    _hw->hand.clearReceived();

    // The helper has to be ready before the click, since a modal box holds up click() until
    // somebody answers it.
    ModalHelper modal;
    modal.accept();
    button("pushButton_RunWriteSpeedCtrlParams")->click();

    QVERIFY(modal.waitAnswered(1));
    QCOMPARE(modal.records().at(0).text, QStringLiteral("Please check parameter is complete"));
    QCOMPARE(modal.records().at(0).title, QStringLiteral("VarnSetting"));
    QVERIFY(_hw->hand.requests().isEmpty());
}

// The action column tells the test how to provoke the command: "select", "set" and "tick" have
// their own branches, and any other text is taken as the name of a button to click. With no reply
// the return value is 0x03 and the sub error stays 0x00, unlike an error reply, which gives 0xff
// and the hand's own sub error.
void tst_RunPanel::silentHand_everyFailureShowsPlainText_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("redText");

    // Unlike the Basic and Setting reloads, the Run panel words every time-out as a plain failure.
    QTest::newRow("reload's all-motor read") << int(kGetFingerPosAll) << "select"
                                             << "getFingerPosAll(0x02, ...) returned 0x03 (sub err 0x00)";
    QTest::newRow("set position") << int(kSetFingerPos) << "set"
                                  << "setFingerPos(0x02, ...) returned 0x03 (sub err 0x00)";
    QTest::newRow("current poll") << int(kGetFingerCurrent) << "tick"
                                  << "getFingerCurrent(0x02, ...) returned 0x03 (sub err 0x00)";
    QTest::newRow("read speed control") << int(kGetFingerSpeedCtrlParams) << "pushButton_RunReadSpeedCtrlParams"
                                        << "getFingerSpeedCtrlParams(0x02, ...) returned 0x03 (sub err 0x00)";
    QTest::newRow("write speed control") << int(kSetFingerSpeedCtrlParams) << "pushButton_RunWriteSpeedCtrlParams"
                                         << "setFingerSpeedCtrlParams(0x02, ...) returned 0x03 (sub err 0x00)";
}

void tst_RunPanel::silentHand_everyFailureShowsPlainText()
{
    QFETCH(int, command);
    QFETCH(QString, action);
    QFETCH(QString, redText);

    // The reload happens inside select(), so its fault must be in place beforehand. The other
    // actions need a panel that loaded normally, so they call select() first and add the fault
    // afterwards.
    if (action == QLatin1String("select")) {
        // Every all-motor read is silent: the Setting reload's shows the time-out text, the Run
        // reload's comes last.
        _hw->hand.setNoReply(command);
        _hw->select();
    } else {
        _hw->select();
        VirtualHand::Fault silent;
        silent.isSilent = true;
        // One silent answer: the current poll goes on with the next motor.
        silent.remaining = 1;
        _hw->hand.setFault(command, silent);
        if (action == QLatin1String("set")) {
            button("pushButton_RunSetPos1")->click();
            // The click only queues the command; it takes this tick to send it and meet the
            // silence. The current poll that follows succeeds and must leave the red text
            // standing.
            tick();
        } else if (action == QLatin1String("tick")) {
            tick();
        } else {
            button(action)->click();
        }
    }
    QCOMPARE(_hw->statusText(), redText);
}

void tst_RunPanel::failureWhileAnotherHandIsHeld_reportsTheCallersNodeError()
{
    _hw->select();
    // The helper is handed 0x2c along with the command, and the text below must carry exactly that
    // sub error while the other instance is held.
    QVERIFY(_hw->clickWhileAnotherInstanceIsHeld(QStringLiteral("pushButton_RunWriteSpeedCtrlParams"),
                                                 kSetFingerSpeedCtrlParams, 0x2c));

    QCOMPARE(_hw->statusText(), QStringLiteral("setFingerSpeedCtrlParams(0x02, ...) returned 0xff (sub err 0x2c)"));
}

// Creates the application object before the test object runs, which widgets require. As the class
// is declared in a .cpp file, its moc file has to be included here as well.
QTEST_MAIN(tst_RunPanel)
#include "tst_RunPanel.moc"
