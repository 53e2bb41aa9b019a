// Once the device list is empty (after Set ID, an update, an update file the hand refused, a lost
// line), no control that talks to the hand can be used, and nothing reaches a hand.

#include "hand_commands.h"
#include "hand_window.h"
#include "register_hand_window.h"
#include "modal_helper.h"
#include "tactile_hand.h"
#include "virtual_boot_loader.h"
#include "virtual_hand_modbus.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

enum class Way { SetId, Update, RefusedByHand, LineLost };

constexpr uint8_t kNode = 2;
constexpr int kForceSettingTab = 3;
constexpr int kForceViewTab = 4;
// A few periods of the Run tick (200 ms) and of the force tick (100 ms).
constexpr int kSeveralTicksMs = 1000;

QStringList perMotor(std::initializer_list<const char*> prefixes)
{
    QStringList names;
    for (const char* prefix : prefixes)
        for (int motor = 0; motor < 6; ++motor)
            names.append(QString::fromLatin1(prefix) + QString::number(motor));
    return names;
}

// Every control of the tabs that talks to the selected hand, or that the tabs keep closed at start-up.
QStringList handControls()
{
    QStringList names{"pushButton_BasicReloadBasic", "pushButton_BasicSetID", "pushButton_BasicBeep",
                      "pushButton_BasicUpdateFirmware", "comboBox_BasicSelfTestLevel",
                      "pushButton_BasicSetSelfTestLevel", "comboBox_BasicBeepSwitch", "pushButton_BasicSetBeepSwitch",
                      "pushButton_BasicStartInit", "pushButton_BasicRecalibrate", "pushButton_BasicReset"};
    names += perMotor({"pushButton_SettingReadPID", "pushButton_SettingWritePID", "pushButton_SettingReadCurrentLimit",
                       "pushButton_SettingWriteCurrentLimit", "pushButton_SettingReadStopParam",
                       "pushButton_SettingWriteStopParam", "lineEdit_SettingP", "lineEdit_SettingI",
                       "lineEdit_SettingD", "lineEdit_SettingG", "lineEdit_SettingSpeed", "lineEdit_SettingCurrent",
                       "lineEdit_SettingAfterPeriod", "lineEdit_SettingRetryPeriod",
                       "lineEdit_SettingCurrentLimit"});
    names += QStringList{"comboBox_RunPosOrAngle", "lineEdit_RunBrakeDistance", "lineEdit_RunAccelDistance",
                         "lineEdit_RunSpeedRatio", "pushButton_RunReadSpeedCtrlParams",
                         "pushButton_RunWriteSpeedCtrlParams"};
    names += perMotor({"pushButton_RunSetPos", "verticalSlider_RunPos", "lineEdit_RunPos", "lineEdit_RunSpeed"});
    names += perMotor({"pushButton_ForceReadPID", "pushButton_ForceWritePID", "pushButton_ForceReadTarget",
                       "pushButton_ForceWriteTarget", "lineEdit_ForceP", "lineEdit_ForceI", "lineEdit_ForceD",
                       "lineEdit_ForceG", "lineEdit_ForceTarget"});
    names += QStringList{"pushButton_ClearForce", "radioButton_ForceLeft"};
    names += QStringList{"pushButton_SeqRun", "pushButton_SeqStop", "pushButton_SeqLoad", "pushButton_SeqSave",
                         "pushButton_SeqInsert", "pushButton_SeqDelete", "pushButton_SeqUp", "pushButton_SeqDown",
                         "tableWidget_Seq", "lineEdit_SeqDelay", "comboBox_SeqPosOrAngle"};
    names += perMotor({"verticalSlider_SeqPos", "lineEdit_SeqSpeed"});
    return names;
}

// Takes every text the status label shows, clearing it after each so that a text shown again counts
// again. It looks whenever the event loop runs, the tool's waits for the hand included.
class StatusTextLog : public QObject
{
public:
    explicit StatusTextLog(QLabel* label)
        : _label(label)
    {
        connect(&_poll, &QTimer::timeout, this, [this] { take(); });
        _poll.start(kPollMs);
    }

    // The texts shown so far, once periodMs more have passed (to see that nothing follows).
    QStringList textsAfter(int periodMs)
    {
        QTest::qWait(periodMs);
        take();
        return _texts;
    }

private:
    static constexpr int kPollMs = 5;

    void take()
    {
        if (_label->text().isEmpty())
            return;
        _texts.append(_label->text());
        _label->clear();
    }

    QLabel* _label;
    QTimer _poll;
    QStringList _texts;
};

QString lostLineText(const QString& port)
{
    return QStringLiteral("Connection to the hand on '%1' lost: reconnect it, then press Refresh.").arg(port);
}

} // namespace

class tst_WithoutHand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyDeviceList_closesEveryHandControl_data();
    void emptyDeviceList_closesEveryHandControl();
    void lineLost_saysSoOnceAndStopsTraffic_data();
    void lineLost_saysSoOnceAndStopsTraffic();
    void lineLost_onModbusHand_saysSoOnceAndStopsTraffic();

private:
    template <typename T>
    T* child(const QString& name) const
    {
        return _hw->window->findChild<T*>(name);
    }
    QLabel* statusLabel() const { return MainWindowTestAccess::statusLabel(*_hw->window); }
    // The controls of handControls() that a user can use now: enabled, and for an edit also writable.
    QStringList usableControls() const;
    // Writes an update file for the hardware of the tactile hand.
    QString writeUpdateFile();
    // Runs an update from the local file, answering its boxes; the transfer's result box shows result.
    void updateFrom(const QString& path, const QString& result);

    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
};

void tst_WithoutHand::initTestCase()
{
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_WithoutHand::init()
{
    _hw = std::make_unique<HandWindow>();
    HandModel& model = _hw->hand.model();
    model.nodeId = kNode;
    model.protocolMajor = 3;
    model.protocolMinor = 0;
    model.selfTestLevel = 0;
    // A hand with tactile sensors opens the force tabs too.
    TactileHand::equip(model, TactileHand::Kind::DotMatrix);
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
}

void tst_WithoutHand::cleanup()
{
    _hw.reset();
}

QStringList tst_WithoutHand::usableControls() const
{
    QStringList usable;
    for (const QString& name : handControls()) {
        auto* widget = child<QWidget>(name);
        if (!widget) {
            usable.append(name + QStringLiteral(" (missing)"));
            continue;
        }
        const auto* edit = qobject_cast<QLineEdit*>(widget);
        if (widget->isEnabled() && !(edit && edit->isReadOnly()))
            usable.append(name);
    }
    return usable;
}

QString tst_WithoutHand::writeUpdateFile()
{
    const QString path = _workDir.filePath(QStringLiteral("fw.upd"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write("HW:20,01\n0004DEADBEEF0004CAFEF00D");
    return path;
}

void tst_WithoutHand::updateFrom(const QString& path, const QString& result)
{
    ModalHelper modal;
    modal.accept([](QWidget* w) { ModalHelper::fillText(w, QStringLiteral("local")); });
    modal.accept([path](QWidget* w) { ModalHelper::fillFileName(w, path); });
    modal.accept();
    modal.accept({}, 60000);
    child<QAbstractButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    QVERIFY(modal.waitAnswered(4));
    QCOMPARE(modal.records().last().text, result);
}

void tst_WithoutHand::emptyDeviceList_closesEveryHandControl_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("Set ID") << int(Way::SetId);
    QTest::newRow("update") << int(Way::Update);
    QTest::newRow("update file refused by the boot loader") << int(Way::RefusedByHand);
    QTest::newRow("line lost") << int(Way::LineLost);
}

void tst_WithoutHand::emptyDeviceList_closesEveryHandControl()
{
    QFETCH(int, way);
    VirtualBootLoader loader;
    loader.hardwareType = TactileHand::kHardwareType;
    loader.hardwareVersion = TactileHand::kHardwareVersion;
    _hw->hand.setBootLoader(&loader);
    const auto detach = qScopeGuard([this] { _hw->hand.setBootLoader(nullptr); });
    auto* tabs = child<QTabWidget>(QStringLiteral("tabWidget"));
    auto* devices = child<QComboBox>(QStringLiteral("comboBox_Devices"));
    _hw->select();
    QVERIFY(_hw->isOpen());
    QVERIFY(tabs->isTabVisible(kForceSettingTab));
    QVERIFY(tabs->isTabVisible(kForceViewTab));
    QVERIFY(usableControls().size() > 100);
    // The Run tick polls the hand while the way is taken.
    tabs->setCurrentWidget(child<QWidget>(QStringLiteral("tab_Run")));
    QVERIFY(MainWindowTestAccess::currentTimer(*_hw->window).isActive());

    switch (Way(way)) {
    case Way::SetId: {
        ModalHelper modal;
        modal.accept([](QWidget* w) { qobject_cast<QInputDialog*>(w)->setIntValue(0x30); });
        child<QAbstractButton>(QStringLiteral("pushButton_BasicSetID"))->click();
        QVERIFY(modal.waitAnswered(1));
        break;
    }
    case Way::Update:
        updateFrom(writeUpdateFile(), QStringLiteral("Firmware updated successfully"));
        break;
    case Way::RefusedByHand:
        // The boot loader runs on other hardware and answers the file's hardware match with 4E.
        loader.hardwareType = 0x1B;
        updateFrom(writeUpdateFile(), QStringLiteral("Hardware does not match type 0x20, version 0x01."));
        break;
    case Way::LineLost:
        _hw->hand.close();
        break;
    }
    if (QTest::currentTestFailed())
        return;
    // Bounded by the clock: on a line that failed, every tick pays its time-outs.
    QVERIFY(QTest::qWaitFor([devices] { return devices->count() == 0; }, 5000));
    QCOMPARE(usableControls(), QStringList());
    QVERIFY(!tabs->isTabVisible(kForceSettingTab));
    QVERIFY(!tabs->isTabVisible(kForceViewTab));
    QVERIFY(!MainWindowTestAccess::currentTimer(*_hw->window).isActive());
    QVERIFY(!MainWindowTestAccess::forceTimer(*_hw->window).isActive());
    // The port list, Refresh and Scan stay usable.
    QVERIFY(child<QWidget>(QStringLiteral("comboBox_Ports"))->isEnabled());
    QVERIFY(child<QWidget>(QStringLiteral("pushButton_RefreshPorts"))->isEnabled());
    QVERIFY(child<QWidget>(QStringLiteral("pushButton_ScanDevices"))->isEnabled());

    // A click on any button among them reaches no hand, opens no box and shows no failure, also over
    // a few tick periods.
    _hw->hand.clearReceived();
    statusLabel()->clear();
    StatusTextLog log(statusLabel());
    ModalHelper modal;
    for (int box = 0; box < 60; ++box)
        modal.reject({}, 5000);
    for (const QString& name : handControls()) {
        if (auto* button = child<QAbstractButton>(name))
            button->click();
    }
    QCOMPARE(log.textsAfter(kSeveralTicksMs), QStringList());
    QCOMPARE(modal.answeredCount(), 0);
    QCOMPARE(_hw->commands(), QList<int>());
}

void tst_WithoutHand::lineLost_saysSoOnceAndStopsTraffic_data()
{
    QTest::addColumn<int>("waitingCommand");
    QTest::newRow("while the Run tick waits") << int(HandCommand::kGetFingerCurrent);
    QTest::newRow("while the selection waits") << int(HandCommand::kGetHardwareVersion);
}

void tst_WithoutHand::lineLost_saysSoOnceAndStopsTraffic()
{
    QFETCH(int, waitingCommand);
    // The line goes while the tool waits for this command's reply, so the news arrives inside that call.
    _hw->hand.setNoReply(waitingCommand);
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [this, waitingCommand](uint8_t, uint8_t command) {
        if (command == waitingCommand)
            QTimer::singleShot(0, &_hw->hand, [this] { _hw->hand.close(); });
    });
    // The selection starts the Run tick at its end.
    child<QTabWidget>(QStringLiteral("tabWidget"))->setCurrentWidget(child<QWidget>(QStringLiteral("tab_Run")));
    StatusTextLog log(statusLabel());
    _hw->select();
    QTRY_VERIFY_WITH_TIMEOUT(!_hw->hand.isOpen(), 2000);
    QCOMPARE(_hw->requestsOf(uint8_t(waitingCommand)).size(), 1);

    auto* devices = child<QComboBox>(QStringLiteral("comboBox_Devices"));
    QVERIFY(QTest::qWaitFor([devices] { return devices->count() == 0; }, 5000));
    QCOMPARE(log.textsAfter(kSeveralTicksMs), QStringList{lostLineText(_hw->hand.slavePath())});
    QCOMPARE(usableControls(), QStringList());
    QVERIFY(!MainWindowTestAccess::currentTimer(*_hw->window).isActive());
    QVERIFY(!MainWindowTestAccess::forceTimer(*_hw->window).isActive());
}

void tst_WithoutHand::lineLost_onModbusHand_saysSoOnceAndStopsTraffic()
{
    if (!VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 1, 0))
        QSKIP("the factory does not serve the Modbus-RTU register protocol");
    VirtualHandModbus modbusHand(1);
    modbusHand.withModel([](HandModel& model) {
        model.nodeId = 1;
        return 0;
    });
    QVERIFY(selectRegisterHand(*_hw, modbusHand));
    auto* devices = child<QComboBox>(QStringLiteral("comboBox_Devices"));
    QVERIFY(_hw->isOpen());
    child<QTabWidget>(QStringLiteral("tabWidget"))->setCurrentWidget(child<QWidget>(QStringLiteral("tab_Run")));
    QTRY_VERIFY_WITH_TIMEOUT(!modbusHand.accessesTouching(1105).empty(), 2000);
    statusLabel()->clear();
    StatusTextLog log(statusLabel());

    const QString port = modbusHand.slavePath();
    modbusHand.close();
    QVERIFY(QTest::qWaitFor([devices] { return devices->count() == 0; }, 5000));
    QCOMPARE(log.textsAfter(kSeveralTicksMs), QStringList{lostLineText(port)});
    QCOMPARE(usableControls(), QStringList());
    QVERIFY(!MainWindowTestAccess::currentTimer(*_hw->window).isActive());
}

QTEST_MAIN(tst_WithoutHand)
#include "tst_WithoutHand.moc"
