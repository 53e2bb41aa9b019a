// Refresh, Scan and a port change clicked while a device selection waits for a slow hand.

#include "hand_commands.h"
#include "hand_window.h"
#include "modal_helper.h"
#include "tactile_hand.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace HandCommand;

namespace {
enum class Click { Refresh, Scan, PortChange };
constexpr int kReplyDelayMs = 60;
}

class tst_SelectionWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickWhileSelectionWaits_cancelsIt_andNothingMoreIsSent_data();
    void clickWhileSelectionWaits_cancelsIt_andNothingMoreIsSent();
    void selectionUndisturbed_opensHandAndStartsRunTick();
    void afterRefresh_runTabStartsNoTick();

private:
    template <typename T>
    T* child(const char* name) const
    {
        return _hw->window->findChild<T*>(QString::fromLatin1(name));
    }

    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
};

void tst_SelectionWait::initTestCase()
{
    // setting.ini lies in the working directory: never touch a developer's own.
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_SelectionWait::init()
{
    _hw = std::make_unique<HandWindow>();
    HandModel& model = _hw->hand.model();
    model.nodeId = 2;
    model.protocolMajor = 3;
    model.protocolMinor = 0;
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
    // A finished selection starts the Run tick when the Run tab is current: it polls the hand.
    auto* tabs = child<QTabWidget>("tabWidget");
    tabs->setCurrentWidget(child<QWidget>("tab_Run"));
}

void tst_SelectionWait::cleanup()
{
    _hw.reset();
}

void tst_SelectionWait::clickWhileSelectionWaits_cancelsIt_andNothingMoreIsSent_data()
{
    QTest::addColumn<int>("click");
    QTest::addColumn<int>("waitedOn");

    QTest::newRow("Refresh in the hardware read") << int(Click::Refresh) << int(kGetHardwareVersion);
    QTest::newRow("Scan in the hardware read") << int(Click::Scan) << int(kGetHardwareVersion);
    QTest::newRow("port change in the hardware read") << int(Click::PortChange) << int(kGetHardwareVersion);
    // The Setting reload begins with the motor-count read; the hand is open by then.
    QTest::newRow("Refresh in the Setting reload") << int(Click::Refresh) << int(kGetFingerPosAll);
    QTest::newRow("port change in the Setting reload") << int(Click::PortChange) << int(kGetFingerPosAll);
}

void tst_SelectionWait::clickWhileSelectionWaits_cancelsIt_andNothingMoreIsSent()
{
    QFETCH(int, click);
    QFETCH(int, waitedOn);
    auto* ports = child<QComboBox>("comboBox_Ports");
    auto* devices = child<QComboBox>("comboBox_Devices");
    auto* scan = child<QPushButton>("pushButton_ScanDevices");
    const int handPort = ports->currentIndex();
    ports->addItem(QStringLiteral("ttyOther (TTY second line)"), QStringLiteral("/dev/varn-no-such-port"));
    ports->setCurrentIndex(handPort);
    _hw->hand.setReplyDelay(waitedOn, kReplyDelayMs);
    // Any box is answered, so that a fault shows as a failed check and not as a hang.
    ModalHelper modal;
    modal.accept();

    int clickedAt = -1;
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&, click, waitedOn](uint8_t node, uint8_t command) {
        if (command == waitedOn && clickedAt < 0) {
            clickedAt = _hw->hand.requestsTo(2).size();
            // From a timer, as a click arrives while the selection waits inside the device call.
            QTimer::singleShot(0, _hw->window.get(), [&, click] {
                if (click == int(Click::Refresh))
                    child<QPushButton>("pushButton_RefreshPorts")->click();
                else if (click == int(Click::Scan))
                    scan->click();
                else
                    ports->setCurrentIndex(ports->count() - 1);
            });
        }
        // A scan started by the click is stopped at node 1, before it reaches the hand's node.
        if (command == kGetFirmwareVersion && node == 1 && scan->text() == QLatin1String("Stop"))
            QTimer::singleShot(0, scan, [scan] { scan->click(); });
    });

    _hw->select();

    QVERIFY(clickedAt > 0);
    // The hand's node heard nothing after the request the selection was waiting on; no other node
    // heard anything but the scan's probes.
    const QList<VirtualHand::Request> toHand = _hw->hand.requestsTo(2);
    QCOMPARE(toHand.size(), clickedAt);
    QCOMPARE(int(toHand.last().command), waitedOn);
    for (const VirtualHand::Request& request : _hw->hand.requests()) {
        if (request.node != 2)
            QVERIFY2(click == int(Click::Scan) && request.command == kGetFirmwareVersion && request.node <= 1,
                     qPrintable(QStringLiteral("command 0x%1 to node %2")
                                    .arg(request.command, 2, 16, QLatin1Char('0'))
                                    .arg(request.node)));
    }
    QCOMPARE(modal.answeredCount(), 0);
    QVERIFY(!MainWindowTestAccess::currentTimer(*_hw->window).isActive());
    QCOMPARE(scan->text(), QStringLiteral("Scan"));
    if (click == int(Click::PortChange)) {
        QCOMPARE(devices->count(), 1);
    } else {
        QCOMPARE(devices->count(), 0);
        QCOMPARE(child<QLineEdit>("lineEdit_BasicHardwareTypeVersion")->text(), QString());
        QVERIFY(!child<QPushButton>("pushButton_BasicBeep")->isEnabled());
        QVERIFY(!child<QPushButton>("pushButton_SettingReadPID0")->isEnabled());
    }

    // The selection's instance (shared per protocol and version) and whatever instance the window
    // holds have their links closed: a command on them sends nothing.
    _hw->hand.clearReceived();
    QList<std::shared_ptr<VarnProtocol>> instances{VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_SERIAL, 3, 0)};
    if (const std::shared_ptr<VarnProtocol> held = MainWindowTestAccess::protocol(*_hw->window))
        instances.append(held);
    for (const std::shared_ptr<VarnProtocol>& instance : std::as_const(instances)) {
        uint8_t major = 0;
        uint8_t minor = 0;
        QVERIFY(instance->getProtocolVersion(2, &major, &minor) != VarnProtocol::STATUS_OK);
    }
    QVERIFY(_hw->hand.requests().isEmpty());
}

// The same slow hand without a click: the selection opens it and the Run tick polls it, so the checks
// above see a cancelled selection and not a hand too slow to be opened.
void tst_SelectionWait::selectionUndisturbed_opensHandAndStartsRunTick()
{
    // A hand with tactile sensors: selecting one without them hides the force tabs and shows the Basic tab.
    TactileHand::equip(_hw->hand.model(), TactileHand::Kind::DotMatrix);
    _hw->hand.setReplyDelay(kGetHardwareVersion, kReplyDelayMs);
    _hw->select();

    QVERIFY(_hw->isOpen());
    QCOMPARE(child<QLineEdit>("lineEdit_BasicHardwareTypeVersion")->text().isEmpty(), false);
    QVERIFY(MainWindowTestAccess::currentTimer(*_hw->window).isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!_hw->requestsOf(kGetFingerCurrent).isEmpty(), 5000);
}

// After a Refresh the device list is empty: a tick would address node 0, which nobody selected.
void tst_SelectionWait::afterRefresh_runTabStartsNoTick()
{
    auto* tabs = child<QTabWidget>("tabWidget");
    tabs->setCurrentIndex(0);
    _hw->select();
    QVERIFY(_hw->isOpen());
    child<QPushButton>("pushButton_RefreshPorts")->click();
    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 0);

    tabs->setCurrentWidget(child<QWidget>("tab_Run"));

    QVERIFY(!MainWindowTestAccess::currentTimer(*_hw->window).isActive());
}

QTEST_MAIN(tst_SelectionWait)
#include "tst_SelectionWait.moc"
