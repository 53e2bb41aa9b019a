// Panel buttons clicked while another device call waits for a slow hand (a Run tick, another button's
// call): they reach the hand once that call has returned, and the tick goes on.

#include "hand_commands.h"
#include "hand_window.h"
#include "register_hand_window.h"
#include "modal_helper.h"
#include "tactile_hand.h"
#include "virtual_hand_modbus.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace HandCommand;

namespace {

// The id init() gives the hand before the window starts. The serial checks filter requests by it
// through commandsTo().
constexpr uint8_t kNode = 2;
// Only the link-action test puts this id into the model, so that one virtual hand answers for two
// entries of the device list.
constexpr uint8_t kSecondNode = 5;
// An answer this late keeps the Run tick (seven reads) waiting most of its 200 ms period.
constexpr int kLateMs = 25;

// The link action queued beside a Write. It passes through the data table as an int, so it needs
// no metatype declaration, unlike Wait and Group below.
enum class Link { Selection, Refresh };

// The call a queued Write waits behind: a Run tick (the Run tab shown, the currents late) or a Beep.
enum class Wait { RunTick, Beep };
// Whose values a Write sends; each is written by a helper of its own.
enum class Group { SpeedControl, SettingGains, CurrentLimit, StopParams, ForceGains, ForceTarget, SelfTestLevel, BeepSwitch };
// The hand behind the window: the serial one, or a Modbus-RTU hand of register layout 1 or 2.
constexpr int kSerial = 0;
// Written into the Modbus model by selectRegisterHand(). Keep it apart from kNode, which the
// serial hand uses.
constexpr uint8_t kRegisterNode = 1;
// Motor 0's current, the first register a Modbus Run tick reads late.
constexpr uint16_t kRegisterCurrent = 1105;
// A Modbus hand at the late end of what USB adapters do.
constexpr int kRegisterLateMs = 60;

// The hand's values of the group as the panel shows them: gains and the speed ratio with two
// decimals, combos by index.
QStringList handValues(const HandModel& model, Group group, int motor)
{
    // asprintf() uses a decimal point whatever the locale, so 0.5 gives "0.50" and can be compared
    // as text with what a line edit shows. The cast makes the float's promotion to double
    // explicit.
    const auto twoDecimals = [](float value) { return QString::asprintf("%.2f", double(value)); };
    // Looked up before the switch, so motor must be a valid index even for the groups that ignore
    // it. Their rows pass 0.
    const HandModel::Motor& m = model.motors[motor];
    // The order within each list is a contract with the data rows: it must match the order of
    // their widgets and typed values, because whole lists are compared. Brake 321, acceleration
    // 123 and ratio 0.5 give {"321", "123", "0.50"}. A value added here needs its widget and typed
    // text added at the same place there.
    switch (group) {
    case Group::SpeedControl:
        return {QString::number(model.brakeDistance), QString::number(model.accelerateDistance), twoDecimals(model.speedRatio)};
    case Group::SettingGains:
        return {twoDecimals(m.pid[0]), twoDecimals(m.pid[1]), twoDecimals(m.pid[2]), twoDecimals(m.pid[3])};
    case Group::CurrentLimit:
        return {QString::number(m.currentLimit)};
    case Group::StopParams:
        return {QString::number(m.stallSpeed), QString::number(m.stallCurrent), QString::number(m.stopAfterPeriod),
                QString::number(m.retryAfterPeriod)};
    case Group::ForceGains:
        return {twoDecimals(m.forcePid[0]), twoDecimals(m.forcePid[1]), twoDecimals(m.forcePid[2]), twoDecimals(m.forcePid[3])};
    case Group::ForceTarget:
        return {QString::number(m.forceTarget)};
    case Group::SelfTestLevel:
        return {QString::number(model.selfTestLevel)};
    case Group::BeepSwitch:
        return {QString::number(model.beepSwitch)};
    }
    // Reached only by a value outside the enumerators. The empty list then equals no row's typed
    // values, so the comparison fails instead of passing unnoticed.
    return {};
}

} // namespace

// Lets Wait and Group travel through addColumn() and QFETCH. The macro specialises a Qt template
// and must stand at global scope, which is why it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Wait)
Q_DECLARE_METATYPE(Group)

class tst_PanelCallWait : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, while init() and cleanup() run around each
    // test function and each data row. No window or hand is therefore carried over from one row to
    // the next.
    void initTestCase();
    void init();
    void cleanup();

    void speedControlDuringRunTick_reachesTheHandBetweenTicks_data();
    void speedControlDuringRunTick_reachesTheHandBetweenTicks();
    void unitChoiceDuringRunTick_reloadsThePanel();
    void settingAndForceButtonsDuringAnotherCall_reachTheHandInOrder();
    void panelCallQueuedWithLinkAction_neverReachesANode_data();
    void panelCallQueuedWithLinkAction_neverReachesANode();
    void queuedWrite_sendsTheValuesShownAtItsLastClick_data();
    void queuedWrite_sendsTheValuesShownAtItsLastClick();

private:
    // Searches the window's whole object tree by object name and type. It returns null when
    // nothing matches, and the callers dereference the result at once, so the names must be
    // exactly those of the window's widgets.
    template <typename T>
    T* child(const char* name) const
    {
        return _hw->window->findChild<T*>(QString::fromLatin1(name));
    }
    // Runs the action from a timer when the hand receives the first request of this command after
    // now, as a click that arrives while the tool waits for that request's answer.
    void onceWaitingFor(uint8_t command, std::function<void()> action);
    // The same for the Modbus hand: the first request starting at this register after now.
    void onceRegisterWaitingFor(uint16_t start, std::function<void()> action);
    // Opens a Modbus-RTU hand of this layout in the window, with these speed-control values.
    bool selectRegisterHand(int layout, uint16_t brake, uint16_t accel, float ratio);
    // A line edit's text or a combo's index.
    QString shownValue(const QString& name) const;
    // The inverse of shownValue(): it takes the same text form, so a combo's value is its index
    // written as a number. It sets the widget without clicking any button.
    void showValue(const QString& name, const QString& value);
    // The commands the node received since the last clearReceived(), oldest first.
    QList<int> commandsTo(uint8_t node) const;
    // Written as a call so that the QTRY macros can evaluate it again on each poll while the event
    // loop runs.
    bool isActionDone() const { return _isActionDone; }

    // Lives as long as the test object, since the process keeps this as its working directory from
    // initTestCase() on. The directory is deleted with it.
    QTemporaryDir _workDir;
    // Built anew by init() for each test.
    std::unique_ptr<HandWindow> _hw;
    // Null except in the Modbus rows. Members are destroyed in reverse order of declaration, which
    // would take this hand away before the window, so cleanup() resets both explicitly in the
    // other order.
    std::unique_ptr<VirtualHandModbus> _registerHand;
    // Turns true after the armed action has returned, not when it starts, so a test that has
    // waited for it knows that all its clicks were made.
    bool _isActionDone = false;
};

void tst_PanelCallWait::initTestCase()
{
    // setting.ini lies in the working directory: never touch a developer's own.
    QVERIFY(_workDir.isValid());
    // Has to happen before init() creates the first HandWindow, so that a settings file given by a
    // relative path is looked up in the temporary directory.
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_PanelCallWait::init()
{
    _hw = std::make_unique<HandWindow>();
    // Set before start(), so the hand has its id from the first request on.
    _hw->hand.model().nodeId = kNode;
    _isActionDone = false;
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
}

void tst_PanelCallWait::cleanup()
{
    // The window goes first. The poll timer of onceRegisterWaitingFor() is a child of the window
    // and reads _registerHand, so a timer that never fired must be gone before that hand is.
    _hw.reset();
    _registerHand.reset();
}

void tst_PanelCallWait::onceWaitingFor(uint8_t command, std::function<void()> action)
{
    // Captures the action by value, because it runs later, from the event loop, when the caller's
    // temporary std::function no longer exists.
    _hw->onceWaitingFor(command, [this, action] {
        action();
        _isActionDone = true;
    });
}

void tst_PanelCallWait::onceRegisterWaitingFor(uint16_t start, std::function<void()> action)
{
    // The Modbus hand serves from a thread of its own and records a request before it waits to answer.
    const auto startsHere = [this, start] {
        // Counts reads and writes alike, but only those that begin exactly at this register. A
        // block read that merely covers it is not counted.
        int count = 0;
        for (const VirtualHandModbus::Access& access : _registerHand->accesses())
            count += access.start == start ? 1 : 0;
        return count;
    };
    // Polling with a timer keeps the action in the test's own thread, where widgets may be
    // touched; the hand's thread must not click buttons. The window as parent ends the poll if the
    // awaited request never comes.
    auto* poll = new QTimer(_hw->window.get());
    poll->setInterval(1);
    // The count so far is taken once, while the lambda is built, so earlier requests don't trigger
    // the action: with 3 recorded at arming it runs at the 4th. Any change of the count triggers
    // it, a drop too, so clearAccesses() has to be called before arming and never between arming
    // and the request.
    connect(poll, &QTimer::timeout, this, [this, poll, action, startsHere, seen = startsHere()] {
        if (startsHere() == seen)
            return;
        // Stopped before the action runs. A click may turn the event loop again, and a timer still
        // active would then run the action a second time from inside itself.
        poll->stop();
        // Deferred, because the timer is still emitting the signal that this lambda handles.
        poll->deleteLater();
        action();
        _isActionDone = true;
    });
    poll->start();
}

bool tst_PanelCallWait::selectRegisterHand(int layout, uint16_t brake, uint16_t accel, float ratio)
{
    _registerHand = std::make_unique<VirtualHandModbus>(layout);
    // The values are in the model before the window opens the hand, so its first load already
    // shows them. The Modbus rows check this before they click anything.
    _registerHand->withModel([=](HandModel& model) {
        model.nodeId = kRegisterNode;
        model.fullTravelMs = 0;
        model.brakeDistance = brake;
        model.accelerateDistance = accel;
        model.speedRatio = ratio;
        return 0;
    });
    // The leading :: is needed: inside the class the plain name means this three-value-and-layout
    // member, which hides the helper function of the same name. isOpen() is asked only if the
    // selection succeeded.
    return ::selectRegisterHand(*_hw, *_registerHand) && _hw->isOpen();
}

QString tst_PanelCallWait::shownValue(const QString& name) const
{
    // The combo is tried first, and any other name is taken to be a line edit, so a name that fits
    // neither ends in a null dereference. The index as text matches the form handValues() uses for
    // combos.
    if (auto* combo = _hw->window->findChild<QComboBox*>(name))
        return QString::number(combo->currentIndex());
    return _hw->window->findChild<QLineEdit*>(name)->text();
}

void tst_PanelCallWait::showValue(const QString& name, const QString& value)
{
    // toInt() gives 0 for text that is no number, so a mistyped combo value in a data row would
    // select the first entry without an error.
    if (auto* combo = _hw->window->findChild<QComboBox*>(name))
        combo->setCurrentIndex(value.toInt());
    else
        _hw->window->findChild<QLineEdit*>(name)->setText(value);
}

QList<int> tst_PanelCallWait::commandsTo(uint8_t node) const
{
    // Keeps repeats and order, since the tests check both how often a command went out and what
    // stood right before and after it.
    QList<int> codes;
    for (const VirtualHand::Request& request : _hw->hand.requestsTo(node))
        codes.append(request.command);
    return codes;
}

void tst_PanelCallWait::speedControlDuringRunTick_reachesTheHandBetweenTicks_data()
{
    // The command column is an int, so the command constants are converted in the rows: a column's
    // type must be the one QFETCH asks for.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("command");

    QTest::newRow("Read") << QStringLiteral("pushButton_RunReadSpeedCtrlParams") << int(kGetFingerSpeedCtrlParams);
    QTest::newRow("Write") << QStringLiteral("pushButton_RunWriteSpeedCtrlParams") << int(kSetFingerSpeedCtrlParams);
}

void tst_PanelCallWait::speedControlDuringRunTick_reachesTheHandBetweenTicks()
{
    QFETCH(QString, button);
    QFETCH(int, command);
    // Opening comes before the values are changed below. The window has then loaded the old
    // values, and the new ones can cross over only through the clicked button.
    _hw->select();
    QVERIFY(_hw->isOpen());
    auto* brake = child<QLineEdit>("lineEdit_RunBrakeDistance");
    auto* accel = child<QLineEdit>("lineEdit_RunAccelDistance");
    auto* ratio = child<QLineEdit>("lineEdit_RunSpeedRatio");
    HandModel& model = _hw->hand.model();
    // Each row changes one side only. Read has the new values in the hand and stale ones in the
    // edits, Write has them the other way round. Both must end with 321, 123 and 0.50 on both
    // sides, so the checks at the end serve both rows.
    if (command == kGetFingerSpeedCtrlParams) {
        model.brakeDistance = 321;
        model.accelerateDistance = 123;
        model.speedRatio = 0.5f;
    } else {
        brake->setText(QStringLiteral("321"));
        accel->setText(QStringLiteral("123"));
        ratio->setText(QStringLiteral("0.50"));
    }
    child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tab_Run"));
    _hw->hand.setReplyDelay(kGetFingerCurrent, kLateMs);
    // Cleared after the window has loaded and before arming, so that the counts and positions
    // below start with the Run tick and not with the load.
    _hw->hand.clearReceived();
    // The first current read follows the all-motor read of the same tick, so this click lands
    // inside a tick and must wait for it to end.
    onceWaitingFor(kGetFingerCurrent, [this, button] { _hw->widget<QPushButton>(button)->click(); });

    // The click, then two more whole ticks.
    QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
    // Counted after the click, so the tick under way is already included. If it is 1, the wait
    // below ends at the third all-motor read, by which time the tick between has run to its end.
    const int ticksAtClick = commandsTo(kNode).count(kGetFingerPosAll);
    QTRY_VERIFY_WITH_TIMEOUT(commandsTo(kNode).count(kGetFingerPosAll) >= ticksAtClick + 2, 5000);
    _hw->hand.clearFaults();

    QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
    // A snapshot: the ticks keep adding requests, and the positions worked out below must all
    // refer to the same list.
    const QList<int> sent = commandsTo(kNode);
    QCOMPARE(sent.count(command), 1);
    // The tick under way finished (its all-motor read and six currents), then the call went out, and the
    // next tick followed.
    const int at = sent.indexOf(command);
    const QList<int> tick{kGetFingerPosAll,  kGetFingerCurrent, kGetFingerCurrent, kGetFingerCurrent,
                          kGetFingerCurrent, kGetFingerCurrent, kGetFingerCurrent};
    // Makes sure a whole tick fits before the call, so that the start index of the next line isn't
    // negative. With the call at 7, entries 0 to 6 are compared with the tick.
    QVERIFY(at >= tick.size());
    QCOMPARE(sent.mid(at - tick.size(), tick.size()), tick);
    // A Write is followed by its own read back, a Read by nothing. For a Read the last of two
    // entries, at + 1, must open the next tick; for a Write it is the last of three, at + 2, with
    // the read back in between.
    const int readBack = command == kSetFingerSpeedCtrlParams ? 1 : 0;
    QCOMPARE(sent.mid(at, readBack + 2).last(), int(kGetFingerPosAll));
    if (readBack)
        QCOMPARE(sent.at(at + 1), int(kGetFingerSpeedCtrlParams));

    // The casts give both sides the same type, which QCOMPARE requires.
    QCOMPARE(model.brakeDistance, uint16_t(321));
    QCOMPARE(model.accelerateDistance, uint16_t(123));
    QCOMPARE(model.speedRatio, 0.5f);
    QCOMPARE(brake->text(), QStringLiteral("321"));
    QCOMPARE(accel->text(), QStringLiteral("123"));
    QCOMPARE(ratio->text(), QStringLiteral("0.50"));
}

void tst_PanelCallWait::unitChoiceDuringRunTick_reloadsThePanel()
{
    // The hand holds hundredths of a degree: 4550 is shown as "45.50" below. Target and present
    // angle are equal, so the check holds whichever of them the edit shows.
    _hw->hand.model().motors[1].angleTarget = 4550;
    _hw->hand.model().motors[1].anglePresent = 4550;
    _hw->select();
    QVERIFY(_hw->isOpen());
    child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tab_Run"));
    _hw->hand.setReplyDelay(kGetFingerCurrent, kLateMs);
    _hw->hand.clearReceived();
    auto* unit = child<QComboBox>("comboBox_RunPosOrAngle");
    // Setting the index emits the combo's change signal as a user's choice would. Index 1 is
    // degrees, as the label check below confirms.
    onceWaitingFor(kGetFingerCurrent, [unit] { unit->setCurrentIndex(1); });

    QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(commandsTo(kNode).count(kGetFingerAngleAll), 1, 5000);
    // Waits for the speed-control edit to be usable before the texts are compared, since the angle
    // read alone doesn't mean that the panel has been filled.
    QTRY_VERIFY_WITH_TIMEOUT(child<QLineEdit>("lineEdit_RunBrakeDistance")->isEnabled(), 5000);
    _hw->hand.clearFaults();

    QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
    QCOMPARE(child<QLabel>("label_RunTicksOrDegree")->text(), QStringLiteral("degree"));
    QCOMPARE(child<QLineEdit>("lineEdit_RunPos1")->text(), QStringLiteral("45.50"));
    // The reload's speed-control read went out as well, and the ticks go on.
    QVERIFY(commandsTo(kNode).contains(kGetFingerSpeedCtrlParams));
    // Counted only now, so a tick from before the reload can't satisfy the wait: a new one has to
    // start.
    const int ticks = commandsTo(kNode).count(kGetFingerPosAll);
    QTRY_VERIFY_WITH_TIMEOUT(commandsTo(kNode).count(kGetFingerPosAll) > ticks, 5000);
}

void tst_PanelCallWait::settingAndForceButtonsDuringAnotherCall_reachTheHandInOrder()
{
    // Equipped before select(), so the window meets a tactile hand when it opens it.
    TactileHand::equip(_hw->hand.model(), TactileHand::Kind::DotMatrix);
    // The two motors and the two kinds of gains get different values, so an answer put into the
    // wrong edit would show: 4.00 belongs to motor 1's P, 2.00 to motor 2's force P.
    _hw->hand.model().motors[1].pid = {4.0f, 0.5f, 0.25f, 1.0f};
    _hw->hand.model().motors[2].forcePid = {2.0f, 0.25f, 0.5f, 1.5f};
    _hw->select();
    QVERIFY(_hw->isOpen());
    // Emptied after the load, so the texts checked at the end can only come from the queued reads.
    child<QLineEdit>("lineEdit_SettingP1")->clear();
    child<QLineEdit>("lineEdit_ForceP2")->clear();
    _hw->hand.setReplyDelay(kBeep, 60);
    _hw->hand.clearReceived();
    // Armed before the Beep is clicked, because its request may go out while click() is still
    // running.
    onceWaitingFor(kBeep, [this] {
        child<QPushButton>("pushButton_SettingReadPID1")->click();
        child<QPushButton>("pushButton_ForceReadPID2")->click();
        // Clicked again before it has run: counts once.
        child<QPushButton>("pushButton_SettingReadPID1")->click();
    });

    child<QPushButton>("pushButton_BasicBeep")->click();
    QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(commandsTo(kNode).size(), 3, 5000);

    // Three clicks leave two calls. The second click on the motor 1 read neither adds a request
    // nor moves it behind the force read.
    QCOMPARE(commandsTo(kNode), (QList<int>{kBeep, kGetFingerPID, kGetForcePID}));
    const QList<VirtualHand::Request> sent = _hw->hand.requestsTo(kNode);
    // The first payload byte is the motor index, so this tells that each read asked for the motor
    // of its own button.
    QCOMPARE(sent.at(1).payload.left(1), QByteArray(1, '\x01'));
    QCOMPARE(sent.at(2).payload.left(1), QByteArray(1, '\x02'));
    QCOMPARE(child<QLineEdit>("lineEdit_SettingP1")->text(), QStringLiteral("4.00"));
    QCOMPARE(child<QLineEdit>("lineEdit_ForceP2")->text(), QStringLiteral("2.00"));
    QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
}

void tst_PanelCallWait::panelCallQueuedWithLinkAction_neverReachesANode_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<bool>("isPanelFirst");

    // Both orders are needed: a Write already waiting when the link action is queued has to be
    // dropped, and one clicked after it must not be taken up either.
    QTest::newRow("Write before a selection") << int(Link::Selection) << true;
    QTest::newRow("Write after a selection") << int(Link::Selection) << false;
    QTest::newRow("Write before Refresh") << int(Link::Refresh) << true;
    QTest::newRow("Write after Refresh") << int(Link::Refresh) << false;
}

void tst_PanelCallWait::panelCallQueuedWithLinkAction_neverReachesANode()
{
    QFETCH(int, link);
    QFETCH(bool, isPanelFirst);
    HandModel& model = _hw->hand.model();
    // With a second id the same virtual hand also answers as the newly selected device, so a Write
    // sent to the wrong node would be recorded and not just time out.
    model.secondNodeId = kSecondNode;
    auto* devices = child<QComboBox>("comboBox_Devices");
    _hw->select();
    // Added by hand after select(). clickLink() picks index 1, so this entry has to be the second
    // of the list.
    devices->addItem(_hw->deviceEntry(kSecondNode), int(kSecondNode));
    QVERIFY(_hw->isOpen());
    // Differs from the 1.5 the hand holds, so a Write that got through would change the model as
    // well as the request record.
    child<QLineEdit>("lineEdit_SettingP0")->setText(QStringLiteral("9.00"));
    child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tab_Run"));
    _hw->hand.setReplyDelay(kGetFingerCurrent, kLateMs);
    _hw->hand.clearReceived();
    // Stands ready to accept a dialog, so that one popping up wouldn't block the test. The count
    // at the end must be 0: dropping the Write raises no dialog.
    ModalHelper modal;
    modal.accept();

    const auto clickLink = [this, link, devices] {
        if (link == int(Link::Selection))
            devices->setCurrentIndex(1);
        else
            child<QPushButton>("pushButton_RefreshPorts")->click();
    };
    const auto clickWrite = [this] { child<QPushButton>("pushButton_SettingWritePID0")->click(); };
    // Captures by value, copying both click lambdas. Both clicks are made in one go, inside the
    // same wait, so they are queued together.
    onceWaitingFor(kGetFingerCurrent, [=] {
        if (isPanelFirst)
            clickWrite();
        clickLink();
        if (!isPanelFirst)
            clickWrite();
    });

    QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
    // A write kept in the queue would go out right after the link action, in the same run; the
    // selection's reload ends with the speed-control read.
    if (link == int(Link::Selection))
        QTRY_VERIFY_WITH_TIMEOUT(commandsTo(kSecondNode).contains(kGetFingerSpeedCtrlParams), 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(devices->count(), 0, 5000);
    _hw->hand.clearFaults();

    // Asks by command without naming a node, so a Write that went to the second node counts as
    // well as one to the first.
    QCOMPARE(_hw->requestsOf(kSetFingerPID).size(), 0);
    QCOMPARE(model.motors[0].pid[0], 1.5f);
    QVERIFY2(!_hw->statusText().contains(QLatin1String("setFingerPID")), qPrintable(_hw->statusText()));
    QCOMPARE(modal.answeredCount(), 0);
}

void tst_PanelCallWait::queuedWrite_sendsTheValuesShownAtItsLastClick_data()
{
    // 0 is the serial hand; otherwise the number is the Modbus register layout itself.
    QTest::addColumn<int>("hand");
    QTest::addColumn<Wait>("wait");
    QTest::addColumn<QString>("readButton");
    // If not empty, these values are shown and written first, which gives the Write button an
    // earlier click with other values.
    QTest::addColumn<QStringList>("earlierValues");
    QTest::addColumn<QString>("writeButton");
    QTest::addColumn<QStringList>("widgets");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<Group>("group");
    QTest::addColumn<int>("motor");
    QTest::addColumn<int>("writeCommand");
    // A negative number means that the Write has no read back to wait for.
    QTest::addColumn<int>("readBackCommand");

    const QStringList speedControl{QStringLiteral("lineEdit_RunBrakeDistance"), QStringLiteral("lineEdit_RunAccelDistance"),
                                   QStringLiteral("lineEdit_RunSpeedRatio")};
    // Typed values are spelled as handValues() and the panel spell them, "0.50" and not "0.5",
    // because they are compared as text.
    const QStringList typedSpeedControl{QStringLiteral("321"), QStringLiteral("123"), QStringLiteral("0.50")};
    const QStringList settingGains{QStringLiteral("lineEdit_SettingP1"), QStringLiteral("lineEdit_SettingI1"),
                                   QStringLiteral("lineEdit_SettingD1"), QStringLiteral("lineEdit_SettingG1")};
    const QStringList typedGains{QStringLiteral("4.50"), QStringLiteral("0.75"), QStringLiteral("0.25"), QStringLiteral("3.00")};
    const QStringList forceGains{QStringLiteral("lineEdit_ForceP2"), QStringLiteral("lineEdit_ForceI2"),
                                 QStringLiteral("lineEdit_ForceD2"), QStringLiteral("lineEdit_ForceG2")};
    const QStringList none;
    const QString noRead;
    const int noReadBack = -1;

    // A Read clicked first runs first and puts the hand's values into the edits; the Write clicked
    // after it sends what was typed all the same.
    QTest::newRow("Run speed control behind its Read")
        << kSerial << Wait::RunTick << QStringLiteral("pushButton_RunReadSpeedCtrlParams") << none
        << QStringLiteral("pushButton_RunWriteSpeedCtrlParams") << speedControl << typedSpeedControl << Group::SpeedControl
        << 0 << int(kSetFingerSpeedCtrlParams) << int(kGetFingerSpeedCtrlParams);
    // The Modbus rows are judged by registers, so their two command columns are 0 and not looked
    // at. That branch always waits behind a Run tick, whatever the wait column says.
    QTest::newRow("Run speed control behind its Read, Modbus layout 1")
        << 1 << Wait::RunTick << QStringLiteral("pushButton_RunReadSpeedCtrlParams") << none
        << QStringLiteral("pushButton_RunWriteSpeedCtrlParams") << speedControl << typedSpeedControl << Group::SpeedControl
        << 0 << 0 << 0;
    QTest::newRow("Run speed control behind its Read, Modbus layout 2")
        << 2 << Wait::RunTick << QStringLiteral("pushButton_RunReadSpeedCtrlParams") << none
        << QStringLiteral("pushButton_RunWriteSpeedCtrlParams") << speedControl << typedSpeedControl << Group::SpeedControl
        << 0 << 0 << 0;
    // The motor column has to agree with the digit at the end of the widget names: 1 for the
    // Setting rows, 2 for the force rows.
    QTest::newRow("Setting gains behind their Read")
        << kSerial << Wait::Beep << QStringLiteral("pushButton_SettingReadPID1") << none
        << QStringLiteral("pushButton_SettingWritePID1") << settingGains << typedGains << Group::SettingGains << 1
        << int(kSetFingerPID) << int(kGetFingerPID);
    QTest::newRow("Setting current limit behind its Read")
        << kSerial << Wait::Beep << QStringLiteral("pushButton_SettingReadCurrentLimit1") << none
        << QStringLiteral("pushButton_SettingWriteCurrentLimit1") << QStringList{QStringLiteral("lineEdit_SettingCurrentLimit1")}
        << QStringList{QStringLiteral("750")} << Group::CurrentLimit << 1 << int(kSetFingerCurrentLimit)
        << int(kGetFingerCurrentLimit);
    QTest::newRow("Setting stop parameters behind their Read")
        << kSerial << Wait::Beep << QStringLiteral("pushButton_SettingReadStopParam1") << none
        << QStringLiteral("pushButton_SettingWriteStopParam1")
        << QStringList{QStringLiteral("lineEdit_SettingSpeed1"), QStringLiteral("lineEdit_SettingCurrent1"),
                       QStringLiteral("lineEdit_SettingAfterPeriod1"), QStringLiteral("lineEdit_SettingRetryPeriod1")}
        << QStringList{QStringLiteral("20"), QStringLiteral("600"), QStringLiteral("300"), QStringLiteral("1500")}
        << Group::StopParams << 1 << int(kSetFingerStopParam) << int(kGetFingerStopParam);
    QTest::newRow("ForceSetting gains behind their Read")
        << kSerial << Wait::Beep << QStringLiteral("pushButton_ForceReadPID2") << none
        << QStringLiteral("pushButton_ForceWritePID2") << forceGains << typedGains << Group::ForceGains << 2
        << int(kSetFingerForcePID) << int(kGetForcePID);
    QTest::newRow("ForceSetting target behind its Read")
        << kSerial << Wait::Beep << QStringLiteral("pushButton_ForceReadTarget2") << none
        << QStringLiteral("pushButton_ForceWriteTarget2") << QStringList{QStringLiteral("lineEdit_ForceTarget2")}
        << QStringList{QStringLiteral("750")} << Group::ForceTarget << 2 << int(kSetFingerForceTarget)
        << int(kGetFingerForceTarget);
    // The Basic tab's Sets read nothing back: the combo shows what the hand took.
    QTest::newRow("Basic self-test level behind Reload")
        << kSerial << Wait::Beep << QStringLiteral("pushButton_BasicReloadBasic") << none
        << QStringLiteral("pushButton_BasicSetSelfTestLevel") << QStringList{QStringLiteral("comboBox_BasicSelfTestLevel")}
        << QStringList{QStringLiteral("2")} << Group::SelfTestLevel << 0 << int(kSetSelfTestLevel) << noReadBack;
    // Typed values must differ from what the hand holds at first, which the test verifies before
    // clicking. Index 0 therefore relies on the hand's beep switch starting at another value.
    QTest::newRow("Basic beep switch behind Reload")
        << kSerial << Wait::Beep << QStringLiteral("pushButton_BasicReloadBasic") << none
        << QStringLiteral("pushButton_BasicSetBeepSwitch") << QStringList{QStringLiteral("comboBox_BasicBeepSwitch")}
        << QStringList{QStringLiteral("0")} << Group::BeepSwitch << 0 << int(kSetBeepSwitch) << noReadBack;

    // Clicked twice with other values in between: the later values go out, once.
    QTest::newRow("Run speed control clicked twice")
        << kSerial << Wait::RunTick << noRead << QStringList{QStringLiteral("999"), QStringLiteral("888"), QStringLiteral("2.00")}
        << QStringLiteral("pushButton_RunWriteSpeedCtrlParams") << speedControl << typedSpeedControl << Group::SpeedControl
        << 0 << int(kSetFingerSpeedCtrlParams) << int(kGetFingerSpeedCtrlParams);
    // Nine in all four edits at the first click, four different gains at the second: a Write that
    // kept any of the first values would fail the comparison.
    QTest::newRow("Setting gains clicked twice")
        << kSerial << Wait::Beep << noRead
        << QStringList{QStringLiteral("9.00"), QStringLiteral("9.00"), QStringLiteral("9.00"), QStringLiteral("9.00")}
        << QStringLiteral("pushButton_SettingWritePID1") << settingGains << typedGains << Group::SettingGains << 1
        << int(kSetFingerPID) << int(kGetFingerPID);
    QTest::newRow("Basic self-test level set twice")
        << kSerial << Wait::Beep << noRead << QStringList{QStringLiteral("0")}
        << QStringLiteral("pushButton_BasicSetSelfTestLevel") << QStringList{QStringLiteral("comboBox_BasicSelfTestLevel")}
        << QStringList{QStringLiteral("2")} << Group::SelfTestLevel << 0 << int(kSetSelfTestLevel) << noReadBack;
}

void tst_PanelCallWait::queuedWrite_sendsTheValuesShownAtItsLastClick()
{
    QFETCH(int, hand);
    QFETCH(Wait, wait);
    QFETCH(QString, readButton);
    QFETCH(QStringList, earlierValues);
    QFETCH(QString, writeButton);
    QFETCH(QStringList, widgets);
    QFETCH(QStringList, typed);
    QFETCH(Group, group);
    QFETCH(int, motor);
    QFETCH(int, writeCommand);
    QFETCH(int, readBackCommand);

    // Each list of values needs an entry for each widget of the row, since at() doesn't accept an
    // index past the end.
    const auto showAll = [this, widgets](const QStringList& values) {
        for (int k = 0; k < widgets.size(); ++k)
            showValue(widgets.at(k), values.at(k));
    };
    const auto shownAll = [this, widgets] {
        QStringList values;
        for (const QString& name : widgets)
            values.append(shownValue(name));
        return values;
    };
    // Runs while the other call is waiting. For the row clicked twice it shows 999, 888, 2.00 and
    // clicks, then shows 321, 123, 0.50 and clicks again; one Write with the second set is
    // expected.
    const auto clicks = [=] {
        if (!readButton.isEmpty())
            _hw->widget<QPushButton>(readButton)->click();
        if (!earlierValues.isEmpty()) {
            showAll(earlierValues);
            _hw->widget<QPushButton>(writeButton)->click();
        }
        // Shown after the Read was clicked but before that Read has run. Its answer will overwrite
        // these edits, so the Write has to carry the values from the moment of its click.
        showAll(typed);
        _hw->widget<QPushButton>(writeButton)->click();
    };

    if (hand != kSerial) {
        if (!VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, hand, 0))
            QSKIP("the factory does not serve this Modbus-RTU register layout");
        // The hand's values as found in the field.
        QVERIFY(selectRegisterHand(hand, 500, 300, 1.25f));
        QCOMPARE(shownAll(), (QStringList{QStringLiteral("500"), QStringLiteral("300"), QStringLiteral("1.25")}));
        // Speed control: brake distance, acceleration distance and ratio, one register each.
        const uint16_t speedControl = hand == 1 ? 1231 : 1281;
        child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tab_Run"));
        _registerHand->setReplyDelay(kRegisterCurrent, kRegisterLateMs);
        _registerHand->clearAccesses();
        onceRegisterWaitingFor(kRegisterCurrent, clicks);

        // The write of the ratio register, then the read back of all three.
        const auto isReadBack = [this, speedControl] {
            const std::vector<VirtualHandModbus::Access> record = _registerHand->accesses();
            // Becomes true at the first write of the ratio register. The Read clicked ahead of the
            // Write also reads that register, and without this flag it would pass for the read
            // back.
            bool isWritten = false;
            for (const VirtualHandModbus::Access& access : record) {
                if (access.start != speedControl + 2)
                    continue;
                if (access.function != VirtualHandModbus::kReadHoldingRegisters)
                    isWritten = true;
                else if (isWritten)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(isReadBack(), 10000);
        _registerHand->clearFaults();

        int writes = 0;
        // Counts the writes that touch the first register, brake distance. One Write click touches
        // it once, so 1 means that the queued call ran a single time.
        for (const VirtualHandModbus::Access& access : _registerHand->accessesTouching(speedControl))
            writes += access.function != VirtualHandModbus::kReadHoldingRegisters ? 1 : 0;
        QCOMPARE(writes, 1);
        QCOMPARE(handValues(_registerHand->model(), group, motor), typed);
        QCOMPARE(shownAll(), typed);
        QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
        // The checks further down look at the serial hand's commands, which a Modbus row doesn't
        // send.
        return;
    }

    TactileHand::equip(_hw->hand.model(), TactileHand::Kind::DotMatrix);
    _hw->select();
    QVERIFY(_hw->isOpen());
    // What the hand holds differs from what is typed, so a Write that sent the read values shows.
    QVERIFY(handValues(_hw->hand.model(), group, motor) != typed);
    if (wait == Wait::RunTick) {
        child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tab_Run"));
        _hw->hand.setReplyDelay(kGetFingerCurrent, kLateMs);
        _hw->hand.clearReceived();
        onceWaitingFor(kGetFingerCurrent, clicks);
    } else {
        _hw->hand.setReplyDelay(kBeep, 60);
        _hw->hand.clearReceived();
        // Armed ahead of the Beep click, so the Beep's request can't slip past unseen.
        onceWaitingFor(kBeep, clicks);
        child<QPushButton>("pushButton_BasicBeep")->click();
    }

    const auto isReadBack = [this, writeCommand, readBackCommand] {
        const QList<int> sent = commandsTo(kNode);
        // The read back must come after the Write. In Beep, get, set, get the set is at 2 and the
        // search starts at 3, so the Read clicked first, at 1, doesn't count. If there is none,
        // indexOf() gives -1, which isn't greater than the position.
        const int at = sent.lastIndexOf(writeCommand);
        return at >= 0 && (readBackCommand < 0 || sent.indexOf(readBackCommand, at + 1) > at);
    };
    QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(isReadBack(), 5000);
    _hw->hand.clearFaults();

    // Holds for the rows with two clicks as well: the second replaces the values of the waiting
    // call and adds no other.
    QCOMPARE(commandsTo(kNode).count(writeCommand), 1);
    QCOMPARE(handValues(_hw->hand.model(), group, motor), typed);
    // The edits must end at the typed values too, although the Read ahead of the Write put the
    // hand's old ones there for a while.
    QCOMPARE(shownAll(), typed);
    QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_PanelCallWait)
#include "tst_PanelCallWait.moc"
