/*
 * Drives the main window through its widgets while a simulated hand answers, and checks the device
 * scan, the selection that opens a found entry and the refresh of the port list. A fresh window
 * and hand are built for each test run. A test prepares the hand and a port entry, clicks a button
 * or adds a device entry, then compares the widgets with the requests the hand recorded. Click and
 * selection return after their work is done, so whatever must happen in the middle is connected to
 * a signal beforehand and posted through a zero timer.
 */
#include "hand_commands.h"
#include "hand_window.h"
#include "modal_helper.h"
#include "virtual_can.h"
#include "virtual_hand_modbus.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace HandCommand;

// Qt Test runs a slot ending in _data first and then its namesake once per row. init() and
// cleanup() surround each row, so rows share nothing but the working directory and the settings
// file in it.
class tst_Scan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fullScan_serialPort_findsHandAtNode2AndOpensIt();
    void stopPressed_endsAfterCurrentNode_andOpensFirstFound();
    void closeDuringScan_opensNoHand();
    void portWithoutKind_endsAtOnce();
    void portThatDoesNotOpen_showsBoxAndEnds();
    void canChannel_probedWithSerialCommandsOverCan();
    void modbusHand_isFoundAndOpenedWithLayoutOfItsMajor_data();
    void modbusHand_isFoundAndOpenedWithLayoutOfItsMajor();
    void selection_sensorKind_data();
    void selection_sensorKind();
    void selection_badEntry_showsBox_data();
    void selection_badEntry_showsBox();
    void refresh_closesAndEmptiesDeviceList();
    void choiceDuringSelection_runsAfterIt();

private:
    // The name must equal the widget's objectName and T must fit its class: findChild returns null
    // otherwise, and callers use the result without a check.
    template <typename T>
    T* child(const char* name) const
    {
        return _hw->window->findChild<T*>(QString::fromLatin1(name));
    }
    // Stops the scan once the hand sees the firmware read of node: the scan is then waiting for it.
    void stopAtNode(uint8_t node, bool byClosing = false);
    void checkIdleControls() const;
    void grab(const QString& name) const;
    // Highest node the scan asked for its firmware version; -1 none.
    int highestFirmwareNode() const;

    // Declared before _hw, so it is destroyed after it and the folder outlives the window.
    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
};

void tst_Scan::initTestCase()
{
    QVERIFY(_workDir.isValid());
    // The relative name setting.ini below resolves against this directory, so the change has to
    // come before the QSettings object is made. It also keeps the test's settings out of the
    // directory the test was started from.
    QVERIFY(QDir::setCurrent(_workDir.path()));
    // Closing the window in a test must not end the application's event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    // The CAN byte stream opens its channels with this plugin; tests use Qt's virtualcan.
    QSettings settings(QStringLiteral("setting.ini"), QSettings::IniFormat);
    // The value reaches the file at the latest when settings goes out of scope here, which is
    // before init() creates the first window.
    settings.setValue(QStringLiteral("can_plugin"), QStringLiteral("virtualcan"));
}

void tst_Scan::init()
{
    _hw = std::make_unique<HandWindow>();
    // These values are what the tests later expect on screen: firmware 1, 4, 7 becomes "V1.4.7",
    // hardware 0x1B with version 1 becomes "1B01", and boot version 0x0102 becomes "V1.2" from its
    // high and low byte.
    HandModel& model = _hw->hand.model();
    model.nodeId = 2;
    model.protocolMajor = 3;
    model.protocolMinor = 0;
    model.firmwareMajor = 1;
    model.firmwareMinor = 4;
    model.firmwareRevision = 7;
    model.hardwareType = 0x1B;
    model.hardwareVersion = 1;
    model.bootVersion = 0x0102;
    model.selfTestLevel = 2;
    model.beepSwitch = 0;
    _hw->window = std::make_unique<MainWindow>();
}

void tst_Scan::cleanup()
{
    // Destroying the hand and window also drops the connections a test made on them, so lambdas
    // that captured its local variables are not called in the next test.
    _hw.reset();
}

// Call this before the click that starts the scan, since that click does not return until the scan
// is over. The window is the context object of both the connection and the timer, so neither fires
// after it is gone.
void tst_Scan::stopAtNode(uint8_t node, bool byClosing)
{
    connect(&_hw->hand, &VirtualHand::requestReceived, _hw->window.get(),
            [this, node, byClosing](uint8_t to, uint8_t command) {
        // Each matching request posts an action of its own. Tests pass node 3 or 4 while the hand
        // answers as node 2, so the reads of a later selection cannot match and click the button
        // again.
        if (to != node || command != kGetFirmwareVersion)
            return;
        // From a timer, as a click arrives while the scan waits inside the device call.
        QTimer::singleShot(0, _hw->window.get(), [this, byClosing] {
            if (byClosing)
                _hw->window->close();
            else
                child<QPushButton>("pushButton_ScanDevices")->click();
        });
    });
}

// A failing check here marks the test as failed but returns from this helper alone; the calling
// test carries on with its next line.
void tst_Scan::checkIdleControls() const
{
    QCOMPARE(child<QPushButton>("pushButton_ScanDevices")->text(), QStringLiteral("Scan"));
    QVERIFY(child<QPushButton>("pushButton_ScanDevices")->isEnabled());
    QVERIFY(child<QPushButton>("pushButton_RefreshPorts")->isEnabled());
    QVERIFY(child<QComboBox>("comboBox_Ports")->isEnabled());
    QVERIFY(child<QComboBox>("comboBox_Devices")->isEnabled());
    QVERIFY(child<QTabWidget>("tabWidget")->isEnabled());
}

int tst_Scan::highestFirmwareNode() const
{
    // Starting at -1 keeps "nothing asked" apart from "node 0 asked". Requests to nodes 0 to 4
    // give 4, whatever their order or repeats.
    int highest = -1;
    for (const VirtualHand::Request& request : _hw->requestsOf(kGetFirmwareVersion))
        highest = qMax(highest, int(request.node));
    return highest;
}

// Pictures for a person to look at, written only when VARN_GRAB_DIR names a folder.
void tst_Scan::grab(const QString& name) const
{
    // An unset variable reads as an empty string, so normal runs write nothing. The folder must
    // exist already, because saving a picture does not create it.
    const QString folder = qEnvironmentVariable("VARN_GRAB_DIR");
    if (!folder.isEmpty())
        _hw->window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void tst_Scan::fullScan_serialPort_findsHandAtNode2AndOpensIt()
{
    QVERIFY(_hw->start());
    // Filled during the click below: other status messages are dropped, so the position in the
    // list equals the node id as long as nodes are tried in order from 0.
    QStringList tried;
    connect(_hw->window->statusBar(), &QStatusBar::messageChanged, this, [&tried](const QString& text) {
        if (text.startsWith(QLatin1String("Trying node")))
            tried << text;
    });
    // Latched by the lambda: once one request has seen the button as "Stop" with tabs and device
    // list disabled, it stays true. Requests also arrive from the selection after the scan, when
    // the controls may be idle again, and must not clear it.
    bool wasStopShown = false;
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [this, &wasStopShown](uint8_t, uint8_t) {
        wasStopShown = wasStopShown
            || (child<QPushButton>("pushButton_ScanDevices")->text() == QLatin1String("Stop")
                && !child<QTabWidget>("tabWidget")->isEnabled() && !child<QComboBox>("comboBox_Devices")->isEnabled());
    });

    child<QPushButton>("pushButton_ScanDevices")->click();

    QVERIFY(wasStopShown);
    // One message for each id from 0x00 to 0xff. Index 0xab, which is 171, checks that the id is
    // written as two lower-case hex digits.
    QCOMPARE(tried.size(), 256);
    QCOMPARE(tried.first(), QStringLiteral("Trying node '0x00'..."));
    QCOMPARE(tried.at(0xab), QStringLiteral("Trying node '0xab'..."));
    QCOMPARE(tried.last(), QStringLiteral("Trying node '0xff'..."));

    auto* devices = child<QComboBox>("comboBox_Devices");
    QCOMPARE(devices->count(), 1);
    // This text matters beyond display: selection takes the protocol family and version from it,
    // as the bad-entry test shows. The node id travels separately as item data.
    QCOMPARE(devices->itemText(0), QStringLiteral("0x02 (SerialCtrl V1.4.7, Protocol V3.0)"));
    QCOMPARE(devices->itemData(0).toInt(), 2);

    // Every node id was asked for its firmware version; only the answering node for its protocol.
    QSet<int> firmwareNodes;
    // Sets, not counts, because the selection after the scan can ask node 2 again and repeats must
    // not change the result.
    QSet<int> protocolNodes;
    for (const VirtualHand::Request& request : _hw->hand.requests()) {
        if (request.command == kGetFirmwareVersion)
            firmwareNodes.insert(request.node);
        if (request.command == kGetProtocolVersion)
            protocolNodes.insert(request.node);
    }
    QCOMPARE(firmwareNodes.size(), 256);
    QVERIFY(protocolNodes.contains(2));

    checkIdleControls();
    // A held protocol instance shows that the scan went on to open the entry it found, without a
    // further click.
    QVERIFY(MainWindowTestAccess::protocol(*_hw->window));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicFirmwareVersion")->text(), QStringLiteral("V1.4.7"));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicProtocolVersion")->text(), QStringLiteral("V3.0"));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicHardwareTypeVersion")->text(), QStringLiteral("1B01"));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicBootLoaderVersion")->text(), QStringLiteral("V1.2"));
    QCOMPARE(child<QComboBox>("comboBox_BasicSelfTestLevel")->currentIndex(), 2);
    QCOMPARE(child<QComboBox>("comboBox_BasicBeepSwitch")->currentIndex(), 0);
    const HandModel& model = _hw->hand.model();
    // One value is sampled from each of three model arrays, at indexes 0, 5 and 1, to show that
    // the Basic page was filled with the hand's own data.
    QCOMPARE(child<QLineEdit>("lineEdit_BasicCaliStart0")->text(), QString::number(model.motors[0].caliStart));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicCaliEnd5")->text(), QString::number(model.motors[5].caliEnd));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicThumbRootPos1")->text(), QString::number(model.thumbRootPoints[1]));
    QVERIFY(child<QPushButton>("pushButton_BasicBeep")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_BasicStartInit")->isEnabled());
    grab(QStringLiteral("scan_serial_found"));
}

void tst_Scan::stopPressed_endsAfterCurrentNode_andOpensFirstFound()
{
    QVERIFY(_hw->start());
    stopAtNode(0x04);

    child<QPushButton>("pushButton_ScanDevices")->click();

    // The stop is posted while node 4 is being asked, so 4 is the last id to appear and node 5 is
    // never asked. The hand at node 2 was found before that, hence one entry to open.
    QCOMPARE(highestFirmwareNode(), 0x04);
    auto* devices = child<QComboBox>("comboBox_Devices");
    QCOMPARE(devices->count(), 1);
    QVERIFY(devices->itemText(0).startsWith(QLatin1String("0x02 (SerialCtrl V")));
    checkIdleControls();
    QVERIFY(MainWindowTestAccess::protocol(*_hw->window));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicFirmwareVersion")->text(), QStringLiteral("V1.4.7"));
}

void tst_Scan::closeDuringScan_opensNoHand()
{
    QVERIFY(_hw->start());
    _hw->window->show();
    stopAtNode(0x03, true);

    child<QPushButton>("pushButton_ScanDevices")->click();

    QCOMPARE(highestFirmwareNode(), 0x03);
    QVERIFY(MainWindowTestAccess::closing(*_hw->window));
    // Node 2 was found before the close at node 3, so the entry is listed. What the close prevents
    // is the opening: no protocol is held and the version field stays empty.
    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 1);
    QVERIFY(!MainWindowTestAccess::protocol(*_hw->window));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicFirmwareVersion")->text(), QString());
    // Nothing asked the hand after the scan: no selection ran.
    const VirtualHand::Request last = _hw->hand.requests().last();
    // A selection would have talked to node 2, so a last request to node 3 shows that none ran.
    // Calling last() needs a non-empty list, which the check of the highest node above has already
    // established.
    QCOMPARE(int(last.node), 0x03);
}

void tst_Scan::portWithoutKind_endsAtOnce()
{
    QVERIFY(_hw->hand.openPty());
    // The port itself is real and could be opened; just the entry's text lacks a kind. The scan
    // must therefore end because of the text, not because of a failed open.
    _hw->addPort(QStringLiteral("virtual (no kind)"), _hw->hand.slavePath());

    child<QPushButton>("pushButton_ScanDevices")->click();

    checkIdleControls();
    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 0);
    // Looks at the raw input instead of the parsed requests, so bytes that form no complete
    // request would be noticed too.
    QVERIFY(_hw->hand.rawInput().isEmpty());
    QVERIFY(!MainWindowTestAccess::protocol(*_hw->window));
}

void tst_Scan::portThatDoesNotOpen_showsBoxAndEnds()
{
    _hw->addPort(QStringLiteral("ttyNowhere (missing)"), QStringLiteral("/dev/varn-no-such-port"));
    // The number expected in the box depends on the factory: protocol=1 if it serves Modbus-RTU
    // layout 1, otherwise protocol=2.
    const bool isModbusServed = bool(VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 1, 0));
    ModalHelper modal;
    // The answer has to be arranged before the click, because a modal box would hold the click
    // until someone closes it.
    modal.accept();

    child<QPushButton>("pushButton_ScanDevices")->click();

    // Exactly one box: the scan gives up at the first failed open and does not repeat the message
    // for further nodes or protocols.
    QCOMPARE(modal.answeredCount(), 1);
    const ModalHelper::Record& box = modal.records().at(0);
    QCOMPARE(box.title, QStringLiteral("VarnSetting"));
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    // The port's text appears in capitals here although the entry was added as "ttyNowhere
    // (missing)".
    QCOMPARE(box.text, QStringLiteral("Open port 'TTYNOWHERE (MISSING)' failed, protocol=%1, baudrate=115200")
                           .arg(isModbusServed ? 1 : 2));
    checkIdleControls();
    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 0);
    grab(QStringLiteral("scan_open_failed"));
}

void tst_Scan::canChannel_probedWithSerialCommandsOverCan()
{
    // The factory returns null for a protocol and version it does not serve, so the test is
    // skipped instead of failing.
    if (!VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CAN_SERIAL, 3, 0))
        QSKIP("the factory does not serve the serial command protocol over CAN");
    const QString channel = processVirtualCanChannel();
    if (!hasVirtualCan())
        QSKIP("the virtualcan plugin is not installed");
    QVERIFY(_hw->hand.openCan(QStringLiteral("virtualcan"), channel));
    // The entry comes from the CAN listing: its text says nothing of CAN.
    _hw->addPort(channel + QStringLiteral(" (Virtual CAN)"), channel, true);
    // Node 3 comes right after the hand's node 2, so the scan finds the hand and then stops
    // without walking through the remaining ids.
    stopAtNode(0x03);

    child<QPushButton>("pushButton_ScanDevices")->click();

    auto* devices = child<QComboBox>("comboBox_Devices");
    QCOMPARE(devices->count(), 1);
    QCOMPARE(devices->itemText(0), QStringLiteral("0x02 (CanSerialCtrl V1.4.7, Protocol V3.0)"));
    // Only serial command frames reached the hand, each node asked for its firmware up to the stop.
    // Node 1 is left out: its request identifier is the one replies travel under, which the hand ignores.
    QSet<int> firmwareNodes;
    for (const VirtualHand::Request& request : _hw->hand.requests())
        if (request.command == kGetFirmwareVersion)
            firmwareNodes.insert(request.node);
    // Removing an id that is not in the set does nothing, so the comparison holds whether or not a
    // request for node 1 was recorded.
    firmwareNodes.remove(1);
    QCOMPARE(firmwareNodes, (QSet<int>{0, 2, 3}));
    QCOMPARE(_hw->hand.badChecksumCount(), 0);
    checkIdleControls();
    QCOMPARE(child<QLineEdit>("lineEdit_BasicFirmwareVersion")->text(), QStringLiteral("V1.4.7"));
    QCOMPARE(QString::fromLatin1(MainWindowTestAccess::protocol(*_hw->window)->protocolName()),
             QStringLiteral("CanSerialCtrl"));
}

void tst_Scan::modbusHand_isFoundAndOpenedWithLayoutOfItsMajor_data()
{
    // The layout number doubles as the major protocol version asked of the factory and shown in
    // the entry: row 2 expects "Protocol V2.0".
    QTest::addColumn<int>("layout");
    QTest::newRow("layout 1") << 1;
    QTest::newRow("layout 2") << 2;
}

void tst_Scan::modbusHand_isFoundAndOpenedWithLayoutOfItsMajor()
{
    QFETCH(int, layout);
    if (!VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, uint8_t(layout), 0))
        QSKIP("the factory does not serve this Modbus-RTU layout");
    // This hand takes the place of _hw->hand, which is never started here. It is a local object,
    // so it is destroyed before cleanup() destroys the window.
    VirtualHandModbus hand(layout);
    hand.withModel([layout](HandModel& model) {
        model.nodeId = 1;
        model.firmwareMajor = 2;
        model.firmwareMinor = 5;
        model.firmwareRevision = 16;
        return 0;
    });
    QVERIFY(hand.open());
    _hw->addPort(QStringLiteral("ttyUSB-virtual (Modbus hand)"), hand.slavePath());
    // Stop while node 2 is probed: node 1 has been asked by both candidates by then.
    connect(_hw->window->statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
        // stopAtNode() cannot be used in this test, as it listens to _hw->hand and the requests go
        // to the local hand. The status text serves as the trigger, and the zero timer delivers
        // the click once the scan is waiting.
        if (text == QLatin1String("Trying node '0x02'..."))
            QTimer::singleShot(0, _hw->window.get(), [this] { child<QPushButton>("pushButton_ScanDevices")->click(); });
    });

    child<QPushButton>("pushButton_ScanDevices")->click();

    auto* devices = child<QComboBox>("comboBox_Devices");
    QCOMPARE(devices->count(), 1);
    QCOMPARE(devices->itemText(0), QStringLiteral("0x01 (ModBus-RTU V2.5.16, Protocol V%1.0)").arg(layout));
    checkIdleControls();
    // Holding a shared pointer keeps the instance alive for the checks below, even if the window
    // were to let go of it.
    const std::shared_ptr<VarnProtocol> opened = MainWindowTestAccess::protocol(*_hw->window);
    QVERIFY(opened);
    QCOMPARE(opened->protocolType(), int(PROTOCOL_TYPE_MODBUS_RTU));
    QCOMPARE(opened->protocolVersion(), layout);
    QCOMPARE(child<QLineEdit>("lineEdit_BasicFirmwareVersion")->text(), QStringLiteral("V2.5.16"));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicProtocolVersion")->text(), QStringLiteral("V%1.0").arg(layout));
    grab(QStringLiteral("scan_modbus_layout%1").arg(layout));
}

void tst_Scan::selection_sensorKind_data()
{
    // The read of the manufacture data is expected for hardware type 0x20 with version 1 and not
    // for the other rows. After a good read, byte 0 decides the kind: 0 gives 1 (dot matrix), 1
    // gives 2 (3D), and 7 gives 0 (none).
    QTest::addColumn<int>("hardwareType");
    QTest::addColumn<int>("hardwareVersion");
    QTest::addColumn<int>("manufactureByte0");
    QTest::addColumn<int>("manufactureFault");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("isManufactureRead");
    QTest::addColumn<QString>("redTextStart");

    // manufactureFault: 0 none, 1 error reply, 2 no reply (time-out).
    QTest::newRow("sensor hardware, byte 0 = 0: dot matrix") << 0x20 << 1 << 0 << 0 << 1 << true << QString();
    QTest::newRow("sensor hardware, byte 0 = 1: 3D") << 0x20 << 1 << 1 << 0 << 2 << true << QString();
    QTest::newRow("sensor hardware, byte 0 = 7: none") << 0x20 << 1 << 7 << 0 << 0 << true << QString();
    // Byte 0 is 1 in both failing rows, which would mean kind 2 if it were read. Expecting kind 1
    // therefore shows that dot matrix is the fallback after a failure.
    QTest::newRow("sensor hardware, failing read: dot matrix")
        << 0x20 << 1 << 1 << 1 << 1 << true << QStringLiteral("getManufactureData(0x02, ...) returned 0xff (sub err 0x1b)");
    // The manufacture read reports a time-out with the plain failure text, not the time-out text.
    QTest::newRow("sensor hardware, silent read: dot matrix")
        << 0x20 << 1 << 1 << 2 << 1 << true << QStringLiteral("getManufactureData(0x02, ...) returned 0x03 (sub err 0x");
    // Byte 0 is again 1, so kind 0 here comes from the hardware check alone; the last column adds
    // that the hand is not even asked.
    QTest::newRow("other hardware version") << 0x20 << 2 << 1 << 0 << 0 << false << QString();
    QTest::newRow("other hardware type") << 0x1B << 1 << 1 << 0 << 0 << false << QString();
}

void tst_Scan::selection_sensorKind()
{
    QFETCH(int, hardwareType);
    QFETCH(int, hardwareVersion);
    QFETCH(int, manufactureByte0);
    QFETCH(int, manufactureFault);
    QFETCH(int, kind);
    QFETCH(bool, isManufactureRead);
    QFETCH(QString, redTextStart);

    QVERIFY(_hw->start());
    HandModel& model = _hw->hand.model();
    model.hardwareType = uint8_t(hardwareType);
    model.hardwareVersion = uint8_t(hardwareVersion);
    // Sizes the data to 26 bytes before byte 0 is overwritten. The filler differs from the values
    // used for byte 0, so reading the wrong position would give another kind.
    model.manufactureData.assign(26, 0x41);
    model.manufactureData[0] = uint8_t(manufactureByte0);
    if (manufactureFault == 1)
        _hw->hand.setErrorReply(kGetManufactureData, 0x1b);
    else if (manufactureFault == 2)
        _hw->hand.setNoReply(kGetManufactureData);

    // The first item added to an empty combo box becomes current at once, so this line alone runs
    // the whole selection without a scan. The model and the faults must be set up before it.
    child<QComboBox>("comboBox_Devices")->addItem(QStringLiteral("0x02 (SerialCtrl V1.4.7, Protocol V3.0)"), 2);

    QCOMPARE(int(MainWindowTestAccess::sensorType(*_hw->window)), kind);
    // One request is expected in the failing rows as well, so a failed manufacture read is not
    // repeated.
    QCOMPARE(_hw->requestsOf(kGetManufactureData).size(), isManufactureRead ? 1 : 0);
    QVERIFY(MainWindowTestAccess::protocol(*_hw->window));
    QCOMPARE(child<QLineEdit>("lineEdit_BasicFirmwareVersion")->text(), QStringLiteral("V1.4.7"));
    // Every read after the manufacture read succeeds, so its failure text is still shown.
    if (!redTextStart.isEmpty())
        QVERIFY2(_hw->statusText().startsWith(redTextStart), qPrintable(_hw->statusText()));
}

void tst_Scan::selection_badEntry_showsBox_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("boxText");
    // Each row spoils one part of the entry: the family name, the protocol part, the numbers in
    // it, or the version they name. In the last row the text is well formed, and 9.0 is refused
    // because no such protocol is served.
    QTest::newRow("unknown family") << "0x02 (Mystery V1.0.0, Protocol V3.0)" << "Unknown device protocol type";
    QTest::newRow("no protocol version") << "0x02 (SerialCtrl V1.0.0)" << "Unknown device protocol version";
    QTest::newRow("version not two numbers") << "0x02 (SerialCtrl V1.0.0, Protocol Vx.0)" << "Unknown device name";
    QTest::newRow("version without minor") << "0x02 (SerialCtrl V1.0.0, Protocol V3)" << "Unknown device name";
    QTest::newRow("unserved version") << "0x02 (SerialCtrl V1.0.0, Protocol V9.0)" << "Unsupported protocol version";
}

void tst_Scan::selection_badEntry_showsBox()
{
    QFETCH(QString, entry);
    QFETCH(QString, boxText);
    QVERIFY(_hw->start());
    // Must be ready before the entry is added, since adding it starts the selection and with it
    // the box.
    ModalHelper modal;
    modal.accept();

    child<QComboBox>("comboBox_Devices")->addItem(entry, 2);

    QCOMPARE(modal.answeredCount(), 1);
    QCOMPARE(modal.records().at(0).title, QStringLiteral("VarnSetting"));
    QCOMPARE(modal.records().at(0).text, boxText);
    QCOMPARE(modal.records().at(0).icon, int(QMessageBox::Critical));
    QVERIFY(!MainWindowTestAccess::protocol(*_hw->window));
    // The port works and the hand is listening, so an empty input shows the entry was refused
    // before anything was sent.
    QVERIFY(_hw->hand.rawInput().isEmpty());
}

void tst_Scan::refresh_closesAndEmptiesDeviceList()
{
    QVERIFY(_hw->start());
    child<QComboBox>("comboBox_Devices")->addItem(QStringLiteral("0x02 (SerialCtrl V1.4.7, Protocol V3.0)"), 2);
    // Confirms that a hand is open first; without this the empty field after the refresh would
    // prove nothing.
    QCOMPARE(child<QLineEdit>("lineEdit_BasicFirmwareVersion")->text(), QStringLiteral("V1.4.7"));

    child<QPushButton>("pushButton_RefreshPorts")->click();

    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 0);
    QCOMPARE(child<QLineEdit>("lineEdit_BasicFirmwareVersion")->text(), QString());
    QVERIFY(!child<QPushButton>("pushButton_BasicBeep")->isEnabled());
    // Our pty is not among the listed ports any more.
    auto* ports = child<QComboBox>("comboBox_Ports");
    QCOMPARE(ports->findData(_hw->hand.slavePath()), -1);
    // The refresh lists the ports of the machine running the test, which may have none. The
    // expected state of the controls is therefore derived from the list instead of being fixed.
    const bool hasPorts = ports->count() > 0;
    QCOMPARE(child<QPushButton>("pushButton_ScanDevices")->isEnabled(), hasPorts);
    QCOMPARE(child<QComboBox>("comboBox_Devices")->isEnabled(), hasPorts);
    // The hand was disconnected: a command on the held instance sends nothing.
    _hw->hand.clearReceived();
    // The window still holds its protocol instance after the refresh, so a command can be tried on
    // it. The earlier requests were cleared just before, so an empty list means that this command
    // did not reach the hand.
    uint8_t major = 0;
    uint8_t minor = 0;
    QVERIFY(MainWindowTestAccess::protocol(*_hw->window)->getProtocolVersion(2, &major, &minor)
            != VarnProtocol::STATUS_OK);
    QVERIFY(_hw->hand.requests().isEmpty());
}

void tst_Scan::choiceDuringSelection_runsAfterIt()
{
    QVERIFY(_hw->start());
    auto* devices = child<QComboBox>("comboBox_Devices");
    // Adding the first entry makes it current by itself. With the box disabled this starts no
    // selection, as the count of hardware version reads at the end confirms; otherwise there would
    // be six instead of four.
    devices->setEnabled(false);
    devices->addItem(QStringLiteral("0x02 (SerialCtrl V1.4.7, Protocol V3.0)"), 2);
    devices->addItem(QStringLiteral("0x02 (SerialCtrl V1.4.7, Protocol V3.0) again"), 2);
    devices->setEnabled(true);
    // The delayed reply keeps the selection waiting long enough for the posted choice to arrive in
    // the middle of it.
    _hw->hand.setReplyDelay(kGetHardwareVersion, 30);
    bool isChosen = false;
    // The user picks the first entry while the selection of the second waits for the hardware version.
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&isChosen, devices](uint8_t, uint8_t command) {
        // The hardware version is read several times in this test. The flag lets the first read
        // alone trigger a choice, so the later reads do not post another.
        if (command != kGetHardwareVersion || isChosen)
            return;
        isChosen = true;
        QTimer::singleShot(0, devices, [devices] { devices->setCurrentIndex(0); });
    });

    // Starts the first selection. The choice of entry 0 arrives inside this call and is carried
    // out before it returns, which is why the checks can follow directly.
    devices->setCurrentIndex(1);

    QVERIFY(isChosen);
    QCOMPARE(devices->currentIndex(), 0);
    // Two complete selections (each reads the hardware version, then the Basic reload again), one after
    // the other: the first one's link was never closed under its waiting call.
    QCOMPARE(_hw->requestsOf(kGetHardwareVersion).size(), 4);
    // No failure text is left, so the reads of both selections ended without an error on display.
    QCOMPARE(MainWindowTestAccess::statusLabel(*_hw->window)->text(), QString());
    QCOMPARE(child<QLineEdit>("lineEdit_BasicHardwareTypeVersion")->text(), QStringLiteral("1B01"));
}

// Creates the application object the widgets need and runs the slots. The moc file is included
// below because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same
// unit.
QTEST_MAIN(tst_Scan)
#include "tst_Scan.moc"
