// Link actions (a selection, Scan, Refresh, the window's close) clicked while a tick, a play or a
// firmware transfer waits for a slow hand: they run once the waiting call has returned.

#include "hand_commands.h"
#include "hand_window.h"
#include "modal_helper.h"
#include "sequence_manager.h"
#include "sequence_player.h"
#include "tactile_hand.h"
#include "virtual_boot_loader.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace HandCommand;

namespace {

enum class Tick { Run, Force, Player };
enum class Click { Selection, Scan };

constexpr uint8_t kFirstNode = 2;
// The scan stops after node 1, so the second hand on the line sits there.
constexpr uint8_t kSecondNode = 1;
constexpr int kLateMs = 70;

QList<int> commandsOf(const QList<VirtualHand::Request>& requests)
{
    QList<int> codes;
    for (const VirtualHand::Request& request : requests)
        codes.append(request.command);
    return codes;
}

} // namespace

class tst_LinkActionWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickDuringTick_runsAfterTheCallAndTheNewNodeAnswersEveryRead_data();
    void clickDuringTick_runsAfterTheCallAndTheNewNodeAnswersEveryRead();
    void manufactureDataDuringTick_opensOnceTheCallHasReturned();
    void refreshRightAfterInsert_previewsNothingAndLeavesTabClosed();
    void escapeAndWindowCloseDuringTransfer_waitForTheUpdate();

private:
    template <typename T>
    T* child(const char* name) const
    {
        return _hw->window->findChild<T*>(QString::fromLatin1(name));
    }
    // Device entries for both nodes; choosing entry 0 opens the first node.
    void listBothNodes();

    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
};

void tst_LinkActionWait::initTestCase()
{
    // setting.ini lies in the working directory: never touch a developer's own.
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_LinkActionWait::init()
{
    _hw = std::make_unique<HandWindow>();
    HandModel& model = _hw->hand.model();
    model.nodeId = kFirstNode;
    model.secondNodeId = kSecondNode;
    model.protocolMajor = 3;
    model.protocolMinor = 0;
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
}

void tst_LinkActionWait::cleanup()
{
    _hw.reset();
}

void tst_LinkActionWait::listBothNodes()
{
    auto* devices = child<QComboBox>("comboBox_Devices");
    devices->clear();
    devices->setEnabled(true);
    devices->addItem(_hw->deviceEntry(kFirstNode), int(kFirstNode));
    devices->addItem(_hw->deviceEntry(kSecondNode), int(kSecondNode));
}

void tst_LinkActionWait::clickDuringTick_runsAfterTheCallAndTheNewNodeAnswersEveryRead_data()
{
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("click");

    QTest::newRow("selection during the Run tick") << int(Tick::Run) << int(Click::Selection);
    QTest::newRow("selection during the force tick") << int(Tick::Force) << int(Click::Selection);
    QTest::newRow("selection during the player tick") << int(Tick::Player) << int(Click::Selection);
    QTest::newRow("Scan during the Run tick") << int(Tick::Run) << int(Click::Scan);
    QTest::newRow("Scan during the force tick") << int(Tick::Force) << int(Click::Scan);
    QTest::newRow("Scan during the player tick") << int(Tick::Player) << int(Click::Scan);
}

void tst_LinkActionWait::clickDuringTick_runsAfterTheCallAndTheNewNodeAnswersEveryRead()
{
    QFETCH(int, tick);
    QFETCH(int, click);
    auto* tabs = child<QTabWidget>("tabWidget");
    auto* devices = child<QComboBox>("comboBox_Devices");
    auto* scan = child<QPushButton>("pushButton_ScanDevices");
    if (tick == int(Tick::Force))
        TactileHand::equip(_hw->hand.model(), TactileHand::Kind::DotMatrix);
    const char* page = tick == int(Tick::Run) ? "tab_Run" : tick == int(Tick::Force) ? "tab_Force" : "tab_Sequence";
    const uint8_t waitedOn = tick == int(Tick::Force) ? kGetFingerForce : kGetFingerCurrent;

    // What an undisturbed selection of the second node asks, before any tick starts.
    tabs->setCurrentIndex(0);
    listBothNodes();
    devices->setCurrentIndex(1);
    const QList<int> undisturbed = commandsOf(_hw->hand.requestsTo(kSecondNode));
    QVERIFY(undisturbed.contains(kGetHardwareVersion));
    QVERIFY(undisturbed.contains(kGetFingerSpeedCtrlParams));

    // The first node open, then the tick's tab.
    devices->setCurrentIndex(0);
    QVERIFY(_hw->isOpen());
    tabs->setCurrentWidget(child<QWidget>(page));
    if (tick == int(Tick::Player)) {
        SequenceManager* manager = MainWindowTestAccess::sequenceManager(*_hw->window);
        SequenceDataItem step;
        step.position = {100, 100, 100, 100, 100, 100};
        step.speed = {255, 255, 255, 255, 255, 255};
        // A long delay keeps the player watching the currents.
        step.delay = 60000;
        manager->_sequenceData.sequences = {step, step};
        QVERIFY(MainWindowTestAccess::sequencePlayer(*_hw->window)->play(manager->_sequenceData, 0, -1, false));
    }

    ModalHelper modal;
    modal.accept();
    _hw->hand.clearReceived();
    _hw->hand.setReplyDelay(waitedOn, kLateMs);
    int firstNodeRequestsAtClick = -1;
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&, click, waitedOn](uint8_t node, uint8_t command) {
        if (node == kFirstNode && command == waitedOn && firstNodeRequestsAtClick < 0) {
            firstNodeRequestsAtClick = _hw->hand.requestsTo(kFirstNode).size();
            // From a timer, as a click arrives while the tick waits inside the device call.
            QTimer::singleShot(0, _hw->window.get(), [&, click] {
                if (click == int(Click::Selection))
                    devices->setCurrentIndex(1);
                else
                    scan->click();
            });
        }
        // The scan is stopped once it asks node 1, which answers.
        if (command == kGetFirmwareVersion && node == kSecondNode && scan->text() == QLatin1String("Stop"))
            QTimer::singleShot(0, scan, [scan] { scan->click(); });
    });

    QTRY_VERIFY_WITH_TIMEOUT(firstNodeRequestsAtClick > 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(_hw->hand.requestsTo(kSecondNode).size() >= undisturbed.size()
                                 + (click == int(Click::Scan) ? 2 : 0),
                             15000);
    QTRY_COMPARE_WITH_TIMEOUT(scan->text(), QStringLiteral("Scan"), 15000);
    _hw->hand.clearFaults();

    // The first node heard nothing after the call the tick waited on.
    const QList<VirtualHand::Request> toFirst = _hw->hand.requestsTo(kFirstNode);
    QCOMPARE(toFirst.size(), firstNodeRequestsAtClick);
    QCOMPARE(int(toFirst.last().command), int(waitedOn));
    // The second node was asked everything an undisturbed selection asks (after the scan's two probes),
    // so no read was refused on a busy link; no box came up ("Open port ... failed").
    QList<int> toSecond = commandsOf(_hw->hand.requestsTo(kSecondNode));
    if (click == int(Click::Scan)) {
        QCOMPARE(toSecond.mid(0, 2), (QList<int>{kGetFirmwareVersion, kGetProtocolVersion}));
        toSecond = toSecond.mid(2);
        QCOMPARE(devices->count(), 1);
        QCOMPARE(devices->currentData().toInt(), int(kSecondNode));
    }
    QCOMPARE(toSecond.mid(0, undisturbed.size()), undisturbed);
    QCOMPARE(modal.answeredCount(), 0);
    QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
    QVERIFY(!child<QLineEdit>("lineEdit_BasicHardwareTypeVersion")->text().isEmpty());

    // The link stays open: the second node answers the window's instance.
    // The link stays open: the second node answers the window's instance.
    uint8_t major = 0;
    uint8_t minor = 0;
    QTRY_COMPARE_WITH_TIMEOUT(MainWindowTestAccess::protocol(*_hw->window)->getProtocolVersion(kSecondNode, &major, &minor),
                              VarnProtocol::STATUS_OK, 5000);
}

// File > Manufacture Data is in the menu on every tab: its dialog reads the hand as it opens.
void tst_LinkActionWait::manufactureDataDuringTick_opensOnceTheCallHasReturned()
{
    HandModel& model = _hw->hand.model();
    model.manufactureData.assign(26, 0);
    const QByteArray serial("SN0042");
    std::copy(serial.begin(), serial.end(), model.manufactureData.begin() + 2);
    _hw->select();
    child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>("tab_Run"));
    _hw->hand.setReplyDelay(kGetFingerCurrent, kLateMs);
    QString shownSerial;
    ModalHelper modal;
    modal.reject([&shownSerial](QWidget* w) {
        if (auto* edit = w->findChild<QLineEdit*>(QStringLiteral("lineEdit_SerialNumber")))
            shownSerial = edit->text();
    });
    bool isTriggered = false;
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        if (command != kGetFingerCurrent || isTriggered)
            return;
        isTriggered = true;
        QTimer::singleShot(0, _hw->window.get(), [this] {
            _hw->window->findChild<QAction*>(QStringLiteral("action_Manufacture_Data"))->trigger();
        });
    });

    QVERIFY(modal.waitAnswered(1, 10000));
    QCOMPARE(shownSerial, QString::fromLatin1(serial));
    QVERIFY2(!_hw->statusText().contains(QLatin1String("0x20")), qPrintable(_hw->statusText()));
}

void tst_LinkActionWait::refreshRightAfterInsert_previewsNothingAndLeavesTabClosed()
{
    auto* tabs = child<QTabWidget>("tabWidget");
    tabs->setCurrentWidget(child<QWidget>("tab_Sequence"));
    _hw->select();
    QVERIFY(_hw->isOpen());
    auto* insert = child<QPushButton>("pushButton_SeqInsert");
    QVERIFY(insert->isEnabled());

    insert->click();
    child<QPushButton>("pushButton_RefreshPorts")->click();
    _hw->hand.clearReceived();
    // Past the insert's 100 ms preview delay.
    QTest::qWait(300);

    QVERIFY(_hw->hand.requests().isEmpty());
    QVERIFY(!insert->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_SeqRun")->isEnabled());
    QVERIFY(!child<QTableWidget>("tableWidget_Seq")->isEnabled());
    QCOMPARE(_hw->statusText(), QString());
    // The tab's own refresh, which the player and the editor call, keeps it closed without a device entry.
    QVERIFY(QMetaObject::invokeMethod(_hw->window.get(), "updateSequenceTab"));
    QVERIFY(!insert->isEnabled());
}

void tst_LinkActionWait::escapeAndWindowCloseDuringTransfer_waitForTheUpdate()
{
    HandModel& model = _hw->hand.model();
    model.hardwareType = 0x10;
    model.hardwareVersion = 0x02;
    VirtualBootLoader loader;
    loader.hardwareType = 0x10;
    loader.hardwareVersion = 0x02;
    _hw->hand.setBootLoader(&loader);
    const auto detach = qScopeGuard([this] { _hw->hand.setBootLoader(nullptr); });
    const QString path = _workDir.filePath(QStringLiteral("fw.upd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Enough records that the transfer is still going when the keys arrive.
    QByteArray image = "HW:10,02\n";
    for (int record = 0; record < 200; ++record)
        image += "0004DEADBEEF";
    file.write(image);
    file.close();
    _hw->select();
    _hw->window->show();

    ModalHelper modal;
    modal.accept([](QWidget* w) { ModalHelper::fillText(w, QStringLiteral("local")); });
    modal.accept([path](QWidget* w) { ModalHelper::fillFileName(w, path); });
    modal.accept();
    modal.accept({}, 60000);

    bool isDialogShownAfterEscape = false;
    bool isWindowShownAfterClose = false;
    bool isTried = false;
    MainWindow* window = _hw->window.get();
    connect(window, &MainWindow::sig_updateProgress, this, [&, window](int progress) {
        if (progress < 10 || isTried)
            return;
        isTried = true;
        QProgressDialog* dialog = MainWindowTestAccess::progressDialog(*window);
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        isDialogShownAfterEscape = dialog->isVisible();
        window->close();
        isWindowShownAfterClose = window->isVisible();
    });

    child<QPushButton>("pushButton_BasicUpdateFirmware")->click();

    QVERIFY(isTried);
    QVERIFY(isDialogShownAfterEscape);
    QVERIFY(isWindowShownAfterClose);
    QCOMPARE(modal.records().value(3).text, QStringLiteral("Firmware updated successfully"));
    QCOMPARE(loader.acceptedImage().size(), 200 * 6);
    // The close asked during the transfer ran once the update had ended.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
}

QTEST_MAIN(tst_LinkActionWait)
#include "tst_LinkActionWait.moc"
