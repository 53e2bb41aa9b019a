// Panel buttons clicked while another device call waits for a slow hand (a Run tick, another button's
// call): they reach the hand once that call has returned, and the tick goes on.

#include "hand_commands.h"
#include "hand_window.h"
#include "modal_helper.h"
#include "tactile_hand.h"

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

constexpr uint8_t kNode = 2;
constexpr uint8_t kSecondNode = 5;
// An answer this late keeps the Run tick (seven reads) waiting most of its 200 ms period.
constexpr int kLateMs = 25;

enum class Link { Selection, Refresh };

} // namespace

class tst_PanelCallWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void speedControlDuringRunTick_reachesTheHandBetweenTicks_data();
    void speedControlDuringRunTick_reachesTheHandBetweenTicks();
    void unitChoiceDuringRunTick_reloadsThePanel();
    void settingAndForceButtonsDuringAnotherCall_reachTheHandInOrder();
    void panelCallQueuedWithLinkAction_neverReachesANode_data();
    void panelCallQueuedWithLinkAction_neverReachesANode();

private:
    template <typename T>
    T* child(const char* name) const
    {
        return _hw->window->findChild<T*>(QString::fromLatin1(name));
    }
    // Runs the action from a timer when the hand receives the first request of this command after
    // now, as a click that arrives while the tool waits for that request's answer.
    void onceWaitingFor(uint8_t command, std::function<void()> action);
    // The commands the node received since the last clearReceived(), oldest first.
    QList<int> commandsTo(uint8_t node) const;
    bool isActionDone() const { return _isActionDone; }

    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
    bool _isActionDone = false;
};

void tst_PanelCallWait::initTestCase()
{
    // setting.ini lies in the working directory: never touch a developer's own.
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_PanelCallWait::init()
{
    _hw = std::make_unique<HandWindow>();
    _hw->hand.model().nodeId = kNode;
    _isActionDone = false;
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
}

void tst_PanelCallWait::cleanup()
{
    _hw.reset();
}

void tst_PanelCallWait::onceWaitingFor(uint8_t command, std::function<void()> action)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&_hw->hand, &VirtualHand::requestReceived, this,
                          [this, command, action, connection](uint8_t, uint8_t received) {
                              if (received != command)
                                  return;
                              disconnect(*connection);
                              QTimer::singleShot(0, _hw->window.get(), [this, action] {
                                  action();
                                  _isActionDone = true;
                              });
                          });
}

QList<int> tst_PanelCallWait::commandsTo(uint8_t node) const
{
    QList<int> codes;
    for (const VirtualHand::Request& request : _hw->hand.requestsTo(node))
        codes.append(request.command);
    return codes;
}

void tst_PanelCallWait::speedControlDuringRunTick_reachesTheHandBetweenTicks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("command");

    QTest::newRow("Read") << QStringLiteral("pushButton_RunReadSpeedCtrlParams") << int(kGetFingerSpeedCtrlParams);
    QTest::newRow("Write") << QStringLiteral("pushButton_RunWriteSpeedCtrlParams") << int(kSetFingerSpeedCtrlParams);
}

void tst_PanelCallWait::speedControlDuringRunTick_reachesTheHandBetweenTicks()
{
    QFETCH(QString, button);
    QFETCH(int, command);
    _hw->select();
    QVERIFY(_hw->isOpen());
    auto* brake = child<QLineEdit>("lineEdit_RunBrakeDistance");
    auto* accel = child<QLineEdit>("lineEdit_RunAccelDistance");
    auto* ratio = child<QLineEdit>("lineEdit_RunSpeedRatio");
    HandModel& model = _hw->hand.model();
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
    _hw->hand.clearReceived();
    onceWaitingFor(kGetFingerCurrent, [this, button] { _hw->widget<QPushButton>(button)->click(); });

    // The click, then two more whole ticks.
    QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
    const int ticksAtClick = commandsTo(kNode).count(kGetFingerPosAll);
    QTRY_VERIFY_WITH_TIMEOUT(commandsTo(kNode).count(kGetFingerPosAll) >= ticksAtClick + 2, 5000);
    _hw->hand.clearFaults();

    QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
    const QList<int> sent = commandsTo(kNode);
    QCOMPARE(sent.count(command), 1);
    // The tick under way finished (its all-motor read and six currents), then the call went out, and the
    // next tick followed.
    const int at = sent.indexOf(command);
    const QList<int> tick{kGetFingerPosAll,  kGetFingerCurrent, kGetFingerCurrent, kGetFingerCurrent,
                          kGetFingerCurrent, kGetFingerCurrent, kGetFingerCurrent};
    QVERIFY(at >= tick.size());
    QCOMPARE(sent.mid(at - tick.size(), tick.size()), tick);
    const int readBack = command == kSetFingerSpeedCtrlParams ? 1 : 0;
    QCOMPARE(sent.mid(at, readBack + 2).last(), int(kGetFingerPosAll));
    if (readBack)
        QCOMPARE(sent.at(at + 1), int(kGetFingerSpeedCtrlParams));

    QCOMPARE(model.brakeDistance, uint16_t(321));
    QCOMPARE(model.accelerateDistance, uint16_t(123));
    QCOMPARE(model.speedRatio, 0.5f);
    QCOMPARE(brake->text(), QStringLiteral("321"));
    QCOMPARE(accel->text(), QStringLiteral("123"));
    QCOMPARE(ratio->text(), QStringLiteral("0.50"));
}

void tst_PanelCallWait::unitChoiceDuringRunTick_reloadsThePanel()
{
    _hw->hand.model().motors[1].angleTarget = 4550;
    _hw->hand.model().motors[1].anglePresent = 4550;
    _hw->select();
    QVERIFY(_hw->isOpen());
    child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tab_Run"));
    _hw->hand.setReplyDelay(kGetFingerCurrent, kLateMs);
    _hw->hand.clearReceived();
    auto* unit = child<QComboBox>("comboBox_RunPosOrAngle");
    onceWaitingFor(kGetFingerCurrent, [unit] { unit->setCurrentIndex(1); });

    QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(commandsTo(kNode).count(kGetFingerAngleAll), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(child<QLineEdit>("lineEdit_RunBrakeDistance")->isEnabled(), 5000);
    _hw->hand.clearFaults();

    QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
    QCOMPARE(child<QLabel>("label_RunTicksOrDegree")->text(), QStringLiteral("degree"));
    QCOMPARE(child<QLineEdit>("lineEdit_RunPos1")->text(), QStringLiteral("45.50"));
    // The reload's speed-control read went out as well, and the ticks go on.
    QVERIFY(commandsTo(kNode).contains(kGetFingerSpeedCtrlParams));
    const int ticks = commandsTo(kNode).count(kGetFingerPosAll);
    QTRY_VERIFY_WITH_TIMEOUT(commandsTo(kNode).count(kGetFingerPosAll) > ticks, 5000);
}

void tst_PanelCallWait::settingAndForceButtonsDuringAnotherCall_reachTheHandInOrder()
{
    TactileHand::equip(_hw->hand.model(), TactileHand::Kind::DotMatrix);
    _hw->hand.model().motors[1].pid = {4.0f, 0.5f, 0.25f, 1.0f};
    _hw->hand.model().motors[2].forcePid = {2.0f, 0.25f, 0.5f, 1.5f};
    _hw->select();
    QVERIFY(_hw->isOpen());
    child<QLineEdit>("lineEdit_SettingP1")->clear();
    child<QLineEdit>("lineEdit_ForceP2")->clear();
    _hw->hand.setReplyDelay(kBeep, 60);
    _hw->hand.clearReceived();
    onceWaitingFor(kBeep, [this] {
        child<QPushButton>("pushButton_SettingReadPID1")->click();
        child<QPushButton>("pushButton_ForceReadPID2")->click();
        // Clicked again before it has run: counts once.
        child<QPushButton>("pushButton_SettingReadPID1")->click();
    });

    child<QPushButton>("pushButton_BasicBeep")->click();
    QTRY_VERIFY_WITH_TIMEOUT(isActionDone(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(commandsTo(kNode).size(), 3, 5000);

    QCOMPARE(commandsTo(kNode), (QList<int>{kBeep, kGetFingerPID, kGetForcePID}));
    const QList<VirtualHand::Request> sent = _hw->hand.requestsTo(kNode);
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
    model.secondNodeId = kSecondNode;
    auto* devices = child<QComboBox>("comboBox_Devices");
    _hw->select();
    devices->addItem(_hw->deviceEntry(kSecondNode), int(kSecondNode));
    QVERIFY(_hw->isOpen());
    child<QLineEdit>("lineEdit_SettingP0")->setText(QStringLiteral("9.00"));
    child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tab_Run"));
    _hw->hand.setReplyDelay(kGetFingerCurrent, kLateMs);
    _hw->hand.clearReceived();
    ModalHelper modal;
    modal.accept();

    const auto clickLink = [this, link, devices] {
        if (link == int(Link::Selection))
            devices->setCurrentIndex(1);
        else
            child<QPushButton>("pushButton_RefreshPorts")->click();
    };
    const auto clickWrite = [this] { child<QPushButton>("pushButton_SettingWritePID0")->click(); };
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

    QCOMPARE(_hw->requestsOf(kSetFingerPID).size(), 0);
    QCOMPARE(model.motors[0].pid[0], 1.5f);
    QVERIFY2(!_hw->statusText().contains(QLatin1String("setFingerPID")), qPrintable(_hw->statusText()));
    QCOMPARE(modal.answeredCount(), 0);
}

QTEST_MAIN(tst_PanelCallWait)
#include "tst_PanelCallWait.moc"
