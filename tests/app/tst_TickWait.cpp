// Ticks, plays, previews and Run-tab Sets while another call waits for a slow hand: each waits its
// turn, none is refused, and a tick that comes due meanwhile runs once the call has returned.

#include "hand_commands.h"
#include "hand_window.h"
#include "modal_helper.h"
#include "sequence_manager.h"
#include "sequence_data.h"
#include "sequence_player.h"
#include "status_watch.h"
#include "tactile_hand.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace HandCommand;

namespace {

constexpr uint8_t kNode = 2;
constexpr int kWaitMs = 10000;

// The moves the hand received, as (motor, position) pairs.
QList<QPair<int, int>> movesOf(const QList<VirtualHand::Request>& requests)
{
    QList<QPair<int, int>> moves;
    for (const VirtualHand::Request& request : requests) {
        if (request.command != kSetFingerPos)
            continue;
        const int value = uint8_t(request.payload.at(1)) | (uint8_t(request.payload.at(2)) << 8);
        moves.append({uint8_t(request.payload.at(0)), value});
    }
    return moves;
}

} // namespace

class tst_TickWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void forceViewChosenDuringWait_resetsThenReads_data();
    void forceViewChosenDuringWait_resetsThenReads();
    void sequenceRunRightAfterSliderRelease_playsEveryStep_data();
    void sequenceRunRightAfterSliderRelease_playsEveryStep();
    void rowClickDuringInsert_previewsThatRow();
    void writeClickedSteadilyDuringRunTick_ticksGoOn();
    void setsOfOneMotorDuringOneTick_latestWins();
    void incompleteWriteDuringTick_boxOpensOnceTheTickIsDone();
    void panelCallsDuringPlay_playGoesOnToItsEnd();
    void runTickPendingWhenTabIsLeft_neverPolls();

private:
    template <typename T>
    T* child(const QString& name) const
    {
        return _hw->widget<T>(name);
    }
    void showTab(const char* page);
    void onceWaitingFor(uint8_t command, std::function<void()> action) { _hw->onceWaitingFor(command, action); }
    // Puts the hand in a pose, inserts it as a step and waits until its preview has ended.
    void insertPose(int motor0, int expectedRow);
    bool isSequenceIdleAt(int row);
    QList<int> commands() const { return _hw->commands(); }
    // Red failure texts: any text naming a returned status or a time-out.
    static QStringList failures(const QStringList& texts);

    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
};

void tst_TickWait::initTestCase()
{
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_TickWait::init()
{
    _hw = std::make_unique<HandWindow>();
    _hw->hand.model().nodeId = kNode;
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
}

void tst_TickWait::cleanup()
{
    _hw.reset();
}

void tst_TickWait::showTab(const char* page)
{
    child<QTabWidget>(QStringLiteral("tabWidget"))->setCurrentWidget(child<QWidget>(QLatin1String(page)));
}

void tst_TickWait::insertPose(int motor0, int expectedRow)
{
    for (int k = 0; k < 6; ++k) {
        _hw->hand.model().motors[k].posTarget = uint16_t(k == 0 ? motor0 : 50 + k);
        _hw->hand.model().motors[k].posPresent = _hw->hand.model().motors[k].posTarget;
    }
    child<QPushButton>(QStringLiteral("pushButton_SeqInsert"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(isSequenceIdleAt(expectedRow), kWaitMs);
}

bool tst_TickWait::isSequenceIdleAt(int row)
{
    return !MainWindowTestAccess::sequencePlayer(*_hw->window)->isPlaying()
        && child<QTableWidget>(QStringLiteral("tableWidget_Seq"))->currentRow() == row
        && child<QPushButton>(QStringLiteral("pushButton_SeqInsert"))->isEnabled();
}

QStringList tst_TickWait::failures(const QStringList& texts)
{
    QStringList found;
    for (const QString& text : texts) {
        if (text.contains(QLatin1String("returned")) || text.contains(QLatin1String("Timeout"))
            || text.contains(QLatin1String("TIME OUT")))
            found.append(text);
    }
    return found;
}

void tst_TickWait::forceViewChosenDuringWait_resetsThenReads_data()
{
    QTest::addColumn<bool>("duringSelection");
    QTest::addColumn<int>("lateMs");

    QTest::newRow("during a Run tick, 16 ms") << false << 16;
    QTest::newRow("during a Run tick, 60 ms") << false << 60;
    QTest::newRow("during a selection, 16 ms") << true << 16;
}

void tst_TickWait::forceViewChosenDuringWait_resetsThenReads()
{
    QFETCH(bool, duringSelection);
    QFETCH(int, lateMs);
    HandModel& model = _hw->hand.model();
    TactileHand::equip(model, TactileHand::Kind::DotMatrix);
    const auto chooseForceView = [this] {
        _hw->hand.clearReceived();
        showTab("tab_Force");
    };
    if (duringSelection) {
        _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, lateMs);
        // The setting reads come after the force tabs have been shown.
        onceWaitingFor(kGetFingerPID, chooseForceView);
        _hw->select();
    } else {
        _hw->select();
        showTab("tab_Run");
        _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, lateMs);
        onceWaitingFor(kGetFingerCurrent, chooseForceView);
    }
    QVERIFY(_hw->isOpen());
    const StatusWatch status(*_hw);
    QTRY_VERIFY_WITH_TIMEOUT(_hw->isWaitActionDone, kWaitMs);

    // The tab's first tick zeroes the sensors, the next ones read them.
    QTRY_VERIFY_WITH_TIMEOUT(commands().count(kGetFingerForce) >= 6, kWaitMs);
    QCOMPARE(model.resetForceCount, 1);
    const QList<int> sent = commands();
    QVERIFY(sent.indexOf(kResetForce) >= 0);
    QVERIFY(sent.indexOf(kResetForce) < sent.indexOf(kGetFingerForce));
    QCOMPARE(failures(status.texts()), QStringList());
}

void tst_TickWait::sequenceRunRightAfterSliderRelease_playsEveryStep_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::newRow("on time") << 0;
    QTest::newRow("16 ms late") << 16;
    QTest::newRow("60 ms late") << 60;
}

void tst_TickWait::sequenceRunRightAfterSliderRelease_playsEveryStep()
{
    QFETCH(int, lateMs);
    _hw->select();
    QVERIFY(_hw->isOpen());
    showTab("tab_Sequence");
    for (int row = 0; row < 3; ++row)
        insertPose(1000 * (row + 1), row);
    auto* table = child<QTableWidget>(QStringLiteral("tableWidget_Seq"));
    table->setCurrentCell(0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(isSequenceIdleAt(0), kWaitMs);
    _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, lateMs);
    _hw->hand.clearReceived();
    const StatusWatch status(*_hw);

    // Run clicked while the slider's move waits for its answer.
    onceWaitingFor(kSetFingerPos, [this] { child<QPushButton>(QStringLiteral("pushButton_SeqRun"))->click(); });
    child<QSlider>(QStringLiteral("verticalSlider_SeqPos1"))->setValue(777);
    QVERIFY(QMetaObject::invokeMethod(_hw->window.get(), "on_verticalSlider_SeqPos1_sliderReleased"));
    QTRY_VERIFY_WITH_TIMEOUT(_hw->isWaitActionDone, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(isSequenceIdleAt(2) && movesOf(_hw->hand.requests()).contains({0, 3000}), kWaitMs);

    // The slider's move, then every step from row 0.
    QList<int> thumbMoves;
    for (const auto& [motor, value] : movesOf(_hw->hand.requests())) {
        if (motor == 0)
            thumbMoves.append(value);
    }
    QCOMPARE(movesOf(_hw->hand.requests()).first(), (QPair<int, int>{1, 777}));
    QCOMPARE(thumbMoves, (QList<int>{1000, 2000, 3000}));
    QCOMPARE(failures(status.texts()), QStringList());
}

void tst_TickWait::rowClickDuringInsert_previewsThatRow()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    showTab("tab_Sequence");
    insertPose(1000, 0);
    insertPose(2000, 1);
    _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, 16);
    _hw->hand.clearReceived();
    const StatusWatch status(*_hw);
    auto* table = child<QTableWidget>(QStringLiteral("tableWidget_Seq"));

    // Row 0 clicked while Insert's pose read waits.
    onceWaitingFor(kGetFingerPosAll, [table] { table->setCurrentCell(0, 0); });
    child<QPushButton>(QStringLiteral("pushButton_SeqInsert"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(_hw->isWaitActionDone, kWaitMs);
    // Row 0's preview, then the inserted row's own.
    QTRY_VERIFY_WITH_TIMEOUT(movesOf(_hw->hand.requests()).contains({0, 1000}), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() == 3 && isSequenceIdleAt(1), kWaitMs);
    QCOMPARE(failures(status.texts()), QStringList());
}

void tst_TickWait::writeClickedSteadilyDuringRunTick_ticksGoOn()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    showTab("tab_Run");
    _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, 16);
    auto* write = child<QPushButton>(QStringLiteral("pushButton_RunWriteSpeedCtrlParams"));
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, write, &QPushButton::click);
    QSignalSpy due(&MainWindowTestAccess::currentTimer(*_hw->window), &QTimer::timeout);
    const StatusWatch status(*_hw);
    _hw->hand.clearReceived();

    clicker.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(due.count() >= 10, kWaitMs);
    clicker.stop();
    const int ticksDue = due.count();
    const int ticksRun = commands().count(kGetFingerPosAll);

    // Each tick polls once. One that comes due while another is pending counts as that one, which a
    // loaded machine may cause now and then; refused ticks would leave a third or fewer.
    QVERIFY2(ticksRun * 4 >= ticksDue * 3, qPrintable(QStringLiteral("%1 of %2 ticks ran").arg(ticksRun).arg(ticksDue)));
    QVERIFY(commands().count(kSetFingerSpeedCtrlParams) > 0);
    QCOMPARE(failures(status.texts()), QStringList());
}

void tst_TickWait::setsOfOneMotorDuringOneTick_latestWins()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    showTab("tab_Run");
    _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, 60);
    _hw->hand.clearReceived();
    const auto set = [this](int motor, int position) {
        child<QLineEdit>(QStringLiteral("lineEdit_RunPos%1").arg(motor))->setText(QString::number(position));
        child<QPushButton>(QStringLiteral("pushButton_RunSetPos%1").arg(motor))->click();
    };
    onceWaitingFor(kGetFingerCurrent, [set] {
        set(0, 20000);
        set(1, 11111);
        set(0, 30000);
        set(2, 45000);
        set(2, 50000);
    });

    QTRY_VERIFY_WITH_TIMEOUT(_hw->isWaitActionDone, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(movesOf(_hw->hand.requests()).size(), 3, kWaitMs);
    // One more whole tick: nothing further goes out.
    const int ticks = commands().count(kGetFingerPosAll);
    QTRY_VERIFY_WITH_TIMEOUT(commands().count(kGetFingerPosAll) >= ticks + 2, kWaitMs);
    QCOMPARE(movesOf(_hw->hand.requests()), (QList<QPair<int, int>>{{0, 30000}, {1, 11111}, {2, 50000}}));
    QCOMPARE(int(_hw->hand.model().motors[2].posTarget), 50000);
}

void tst_TickWait::incompleteWriteDuringTick_boxOpensOnceTheTickIsDone()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    showTab("tab_Run");
    child<QLineEdit>(QStringLiteral("lineEdit_RunBrakeDistance"))->clear();
    _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, 60);
    _hw->hand.clearReceived();
    const StatusWatch status(*_hw);
    ModalHelper modal;
    QList<int> sentAtBox;
    // The technician reads the box for a while before closing it.
    modal.accept([this, &sentAtBox](QWidget*) {
        sentAtBox = commands();
        QTest::qWait(1500);
    });
    onceWaitingFor(kGetFingerCurrent,
                   [this] { child<QPushButton>(QStringLiteral("pushButton_RunWriteSpeedCtrlParams"))->click(); });

    QVERIFY(modal.waitAnswered(1, kWaitMs));
    QCOMPARE(modal.records().at(0).text, QStringLiteral("Please check parameter is complete"));
    // The tick under way had read all six currents before the box opened.
    QCOMPARE(sentAtBox.count(kGetFingerCurrent), 6);
    const int ticks = commands().count(kGetFingerPosAll);
    QTRY_VERIFY_WITH_TIMEOUT(commands().count(kGetFingerPosAll) > ticks, kWaitMs);
    QCOMPARE(commands().count(kSetFingerSpeedCtrlParams), 0);
    QCOMPARE(failures(status.texts()), QStringList());
}

void tst_TickWait::panelCallsDuringPlay_playGoesOnToItsEnd()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    showTab("tab_Sequence");
    for (int row = 0; row < 3; ++row)
        insertPose(1000 * (row + 1), row);
    // Each step waits a while after its send, so that the clicks land inside the play.
    SequenceData& steps = MainWindowTestAccess::sequenceManager(*_hw->window)->_sequenceData;
    for (SequenceDataItem& step : steps.sequences)
        step.delay = 300;
    auto* table = child<QTableWidget>(QStringLiteral("tableWidget_Seq"));
    table->setCurrentCell(0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(isSequenceIdleAt(0), kWaitMs);
    _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, 16);
    _hw->hand.clearReceived();
    const StatusWatch status(*_hw);

    // A Setting Read clicked every 70 ms while the player's 10 ms ticks poll the hand.
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, child<QPushButton>(QStringLiteral("pushButton_SettingReadPID0")),
            &QPushButton::click);
    child<QPushButton>(QStringLiteral("pushButton_SeqRun"))->click();
    clicker.start(70);
    QTRY_VERIFY_WITH_TIMEOUT(isSequenceIdleAt(2) && movesOf(_hw->hand.requests()).contains({0, 3000}), kWaitMs);
    clicker.stop();

    QList<int> thumbMoves;
    for (const auto& [motor, value] : movesOf(_hw->hand.requests())) {
        if (motor == 0)
            thumbMoves.append(value);
    }
    QCOMPARE(thumbMoves, (QList<int>{1000, 2000, 3000}));
    QVERIFY(commands().count(kGetFingerPID) >= 3);
    QCOMPARE(failures(status.texts()), QStringList());
}

void tst_TickWait::runTickPendingWhenTabIsLeft_neverPolls()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    showTab("tab_Run");
    // A Beep and six Setting Reads, 80 ms late each, keep the link busy for over half a second: the
    // Run tick comes due meanwhile and is pending behind them when the technician leaves the tab.
    _hw->hand.setReplyDelay(kBeep, 80);
    _hw->hand.setReplyDelay(kGetFingerPID, 80);
    int sentAtLeaving = -1;
    onceWaitingFor(kBeep, [this, &sentAtLeaving] {
        for (int motor = 0; motor < 6; ++motor)
            child<QPushButton>(QStringLiteral("pushButton_SettingReadPID%1").arg(motor))->click();
        QTimer::singleShot(300, _hw->window.get(), [this, &sentAtLeaving] {
            showTab("tab_Basic");
            sentAtLeaving = commands().size();
        });
    });
    _hw->hand.clearReceived();
    child<QPushButton>(QStringLiteral("pushButton_BasicBeep"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(sentAtLeaving >= 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(commands().count(kGetFingerPID), 6, kWaitMs);
    // Time for a pending tick to show.
    QTest::qWait(300);

    QVERIFY2(!commands().mid(sentAtLeaving).contains(kGetFingerPosAll), "the Run tick polled after the tab was left");
    QCOMPARE(_hw->statusText(), QString());
}

QTEST_MAIN(tst_TickWait)
#include "tst_TickWait.moc"
