/*
 * Drives the Basic tab of the main window through its real buttons and combo boxes, with a virtual
 * hand answering on the other side. init builds a fresh window and hand with known model values, a
 * test may then change the model, and openHand selects the hand and wipes the traces of opening
 * it. After a click the tests compare three places: the requests the hand received, the hand's
 * model, and what the window shows in its edits, status bar and red label. Replies that fail are
 * arranged after openHand, so that opening itself succeeds.
 */
#include "hand_commands.h"
#include "hand_window.h"
#include "register_hand_window.h"
#include "modal_helper.h"
#include "virtual_hand_modbus.h"

#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using namespace HandCommand;

constexpr uint8_t kNode = 2;
// The code the hand gives for a refused command; it comes back in the red text as "sub err 0x1b".
constexpr uint8_t kNodeError = 0x1b;

} // namespace

class tst_BasicPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void selection_showsVersionsSettingsAndCalibration();
    void commands_data();
    void commands();
    void commandFailure_data();
    void commandFailure();
    void setId_cancelOrSameId_sendsNothing_data();
    void setId_cancelOrSameId_sendsNothing();
    void setId_changesIdAndEmptiesTabAndList();
    void setId_onModbusHand_asksToWaitForReboot();
    void setSelfTestLevel_enablesInitOnlyAtLevel0_data();
    void setSelfTestLevel_enablesInitOnlyAtLevel0();
    void setWithoutSelection_showsInformationBox_data();
    void setWithoutSelection_showsInformationBox();
    void reload_invalidSelfTestLevel();
    void reload_invalidBeepSwitch();
    void reload_fiveMotors_fillsFivePairs();
    void reload_moreMotorsThanRoom_staysInsideEdits();
    void reload_protocolVersionFails_leavesOnlyUpdate();
    void reload_silentHand_reportsTimeoutAndStaysDisabled();
    void reload_withoutDevice_clearsAndDisables();

private:
    // Finds a widget by its object name. findChild gives null for an unknown name and callers use
    // the result at once, so renaming a widget in the form means changing the strings here too.
    template <typename T>
    T* child(const char* name) const
    {
        return _hw->window->findChild<T*>(QString::fromLatin1(name));
    }
    QString lineText(const char* name) const { return child<QLineEdit>(name)->text(); }
    QString redText() const { return MainWindowTestAccess::statusLabel(*_hw->window)->text(); }
    QString message() const { return _hw->window->statusBar()->currentMessage(); }
    // Lists the hand as a device entry; the selection opens it at once.
    void openHand();
    int requestCount(uint8_t command) const;

    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
};

void tst_BasicPanel::initTestCase()
{
    QVERIFY(_workDir.isValid());
    // Relative paths now resolve inside the temporary directory, so files written that way stay
    // out of the source and build trees. The directory is a member because it has to last for the
    // whole run.
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_BasicPanel::init()
{
    // Qt Test calls init before every test function and again for every data row, so a changed
    // model or an arranged failure never reaches the next row.
    _hw = std::make_unique<HandWindow>();
    QVERIFY(_hw->start());
    // These values are read when the hand is selected. A test that needs others has to set them
    // before openHand.
    HandModel& model = _hw->hand.model();
    model.nodeId = kNode;
    model.protocolMajor = 3;
    model.protocolMinor = 0;
    model.selfTestLevel = 0;
    model.beepSwitch = 1;
    model.hardwareType = 0x1B;
    model.hardwareVersion = 1;
    model.bootVersion = 0x0203;
    // Every motor gets its own pair, 100/4000 up to 105/4005, so a swapped index or an exchanged
    // start and end shows up in the comparison.
    for (int m = 0; m < 6; ++m) {
        model.motors[m].caliStart = static_cast<uint16_t>(100 + m);
        model.motors[m].caliEnd = static_cast<uint16_t>(4000 + m);
    }
}

void tst_BasicPanel::cleanup()
{
    _hw.reset();
}

// Selecting the hand already makes the panel read it. The received requests, the red label and the
// status bar are cleared afterwards, so a test sees only what its own click causes.
void tst_BasicPanel::openHand()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    _hw->hand.clearReceived();
    MainWindowTestAccess::statusLabel(*_hw->window)->clear();
    _hw->window->statusBar()->clearMessage();
}

int tst_BasicPanel::requestCount(uint8_t command) const
{
    int count = 0;
    // Only requests addressed to kNode count. A request sent to another id, such as the new one
    // after Set ID, is not included.
    for (const VirtualHand::Request& request : _hw->hand.requestsTo(kNode))
        count += request.command == command ? 1 : 0;
    return count;
}

void tst_BasicPanel::selection_showsVersionsSettingsAndCalibration()
{
    openHand();
    // init sets neither the firmware version nor the thumb-root points, so the values expected for
    // them are the ones the virtual hand starts with.
    QCOMPARE(lineText("lineEdit_BasicFirmwareVersion"), QStringLiteral("V1.4.515"));
    QCOMPARE(lineText("lineEdit_BasicProtocolVersion"), QStringLiteral("V3.0"));
    // Type and version are shown as two hex digits each: 0x1B and 1 give "1B01".
    QCOMPARE(lineText("lineEdit_BasicHardwareTypeVersion"), QStringLiteral("1B01"));
    // The high byte is the major and the low byte the minor number: 0x0203 gives "V2.3".
    QCOMPARE(lineText("lineEdit_BasicBootLoaderVersion"), QStringLiteral("V2.3"));
    QCOMPARE(child<QComboBox>("comboBox_BasicSelfTestLevel")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>("comboBox_BasicBeepSwitch")->currentIndex(), 1);
    for (int m = 0; m < 6; ++m) {
        QCOMPARE(lineText(qPrintable(QStringLiteral("lineEdit_BasicCaliStart%1").arg(m))), QString::number(100 + m));
        QCOMPARE(lineText(qPrintable(QStringLiteral("lineEdit_BasicCaliEnd%1").arg(m))), QString::number(4000 + m));
    }
    QCOMPARE(lineText("lineEdit_BasicThumbRootPos0"), QStringLiteral("1000"));
    QCOMPARE(lineText("lineEdit_BasicThumbRootPos1"), QStringLiteral("5000"));
    QCOMPARE(lineText("lineEdit_BasicThumbRootPos2"), QStringLiteral("9000"));
    // Start init belongs in this list only because init sets self-test level 0; at other levels
    // that button is disabled.
    for (const char* name : {"pushButton_BasicReloadBasic", "pushButton_BasicSetID", "pushButton_BasicBeep",
                             "pushButton_BasicReset", "pushButton_BasicUpdateFirmware", "pushButton_BasicSetSelfTestLevel",
                             "pushButton_BasicStartInit", "pushButton_BasicSetBeepSwitch", "pushButton_BasicRecalibrate"})
        QVERIFY2(child<QPushButton>(name)->isEnabled(), name);
    QVERIFY(child<QComboBox>("comboBox_BasicSelfTestLevel")->isEnabled());
    QVERIFY(child<QComboBox>("comboBox_BasicBeepSwitch")->isEnabled());
}

void tst_BasicPanel::commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("comboIndex");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("successText");

    // A comboIndex of -1 marks a command that takes no value from a combo box.
    QTest::newRow("beep") << "pushButton_BasicBeep" << -1 << int(kBeep) << "Beep succeeded";
    // Level 2 here and switch 0 below differ from the 0 and 1 set in init, so the model check
    // proves that the command changed the hand.
    QTest::newRow("set self-test level") << "pushButton_BasicSetSelfTestLevel" << 2 << int(kSetSelfTestLevel)
                                         << "Set self-test level succeeded";
    QTest::newRow("set beep switch") << "pushButton_BasicSetBeepSwitch" << 0 << int(kSetBeepSwitch)
                                     << "Set beep switch succeeded";
    QTest::newRow("init") << "pushButton_BasicStartInit" << -1 << int(kStartInit) << "Start init succeeded";
    QTest::newRow("reset") << "pushButton_BasicReset" << -1 << int(kReset) << "Reset succeeded";
}

void tst_BasicPanel::commands()
{
    QFETCH(QString, button);
    QFETCH(int, comboIndex);
    QFETCH(int, command);
    QFETCH(QString, successText);

    openHand();
    // The panel sends the combo's current index, so it has to be chosen before the click. Choosing
    // alone sends nothing: the count below expects exactly one request.
    if (command == kSetSelfTestLevel)
        child<QComboBox>("comboBox_BasicSelfTestLevel")->setCurrentIndex(comboIndex);
    if (command == kSetBeepSwitch)
        child<QComboBox>("comboBox_BasicBeepSwitch")->setCurrentIndex(comboIndex);
    // click() runs the connected slot before it returns, and with it the exchange with the hand,
    // so the checks follow without waiting.
    _hw->window->findChild<QPushButton*>(button)->click();

    QCOMPARE(requestCount(uint8_t(command)), 1);
    QCOMPARE(message(), successText);
    QCOMPARE(redText(), QString());
    const HandModel& model = _hw->hand.model();
    switch (command) {
    case kBeep:
        // The panel offers no input for the beep duration or the reset mode; the test pins the
        // values it sends, 500 and 0.
        QCOMPARE(model.lastBeepDuration, uint16_t(500));
        break;
    case kSetSelfTestLevel:
        QCOMPARE(int(model.selfTestLevel), comboIndex);
        break;
    case kSetBeepSwitch:
        QCOMPARE(int(model.beepSwitch), comboIndex);
        break;
    case kReset:
        QCOMPARE(model.lastResetMode, uint8_t(0));
        break;
    // Start init has no model value to compare here; the request count and the success text cover
    // it.
    default:
        break;
    }
}

void tst_BasicPanel::commandFailure_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("isSilent");

    struct Row
    {
        const char* button;
        uint8_t command;
        const char* operation;
    };
    const Row rows[] = {{"pushButton_BasicBeep", kBeep, "beep"},
                        {"pushButton_BasicSetSelfTestLevel", kSetSelfTestLevel, "setSelfTestLevel"},
                        {"pushButton_BasicSetBeepSwitch", kSetBeepSwitch, "setBeepSwitch"},
                        {"pushButton_BasicStartInit", kStartInit, "startInit"},
                        {"pushButton_BasicReset", kReset, "reset"},
                        {"pushButton_BasicSetID", kSetID, "setID"}};
    // Each command gets two rows, one answered with an error and one not answered at all, which
    // makes twelve. The operation is the name expected at the start of the error text.
    for (const Row& row : rows) {
        QTest::addRow("%s error reply", row.operation) << row.button << int(row.command) << row.operation << false;
        QTest::addRow("%s silent hand", row.operation) << row.button << int(row.command) << row.operation << true;
    }
}

void tst_BasicPanel::commandFailure()
{
    QFETCH(QString, button);
    QFETCH(int, command);
    QFETCH(QString, operation);
    QFETCH(bool, isSilent);

    openHand();
    if (isSilent)
        _hw->hand.setNoReply(command);
    else
        _hw->hand.setErrorReply(command, kNodeError);
    ModalHelper modal;
    // Set ID opens a modal dialog that blocks inside click(), so its answer has to be arranged
    // first. The id 9 differs from the current 2, because entering the same id sends nothing.
    if (command == kSetID)
        modal.accept([](QWidget* w) { qobject_cast<QInputDialog*>(w)->setIntValue(9); });
    _hw->window->findChild<QPushButton*>(button)->click();

    // One request even when the hand stays silent: a time-out is not followed by a second attempt.
    QCOMPARE(requestCount(uint8_t(command)), 1);
    // A refusal names the operation, the status and the node's own code, as in "beep(0x02, ...)
    // returned 0xff (sub err 0x1b)". A time-out names only the node.
    const QString expected = isSilent ? QStringLiteral("Timeout for SerialCtrl node '0x02'...")
                                      : operation + QStringLiteral("(0x02, ...) returned 0xff (sub err 0x1b)");
    QCOMPARE(redText(), expected);
    QCOMPARE(MainWindowTestAccess::statusLabel(*_hw->window)->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(message(), QString());
    // A failure never closes the device.
    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 1);
    // For Set ID this also separates failure from success, since a successful change empties both
    // the device list and this field.
    QVERIFY(!lineText("lineEdit_BasicFirmwareVersion").isEmpty());
}

void tst_BasicPanel::setId_cancelOrSameId_sendsNothing_data()
{
    QTest::addColumn<bool>("isCancel");
    QTest::newRow("cancel") << true;
    QTest::newRow("same id") << false;
}

void tst_BasicPanel::setId_cancelOrSameId_sendsNothing()
{
    QFETCH(bool, isCancel);
    openHand();
    ModalHelper modal;
    // Accepting without a handler leaves the dialog's preset value, the current id, so that row
    // covers confirming an unchanged id.
    if (isCancel)
        modal.reject();
    else
        modal.accept();
    child<QPushButton>("pushButton_BasicSetID")->click();

    // Shows that the dialog really appeared; without it, the empty request list below would prove
    // nothing.
    QCOMPARE(modal.answeredCount(), 1);
    const ModalHelper::Record& box = modal.records().at(0);
    QCOMPARE(box.title, QStringLiteral("VarnSetting"));
    QCOMPARE(box.text, QStringLiteral("Please input new node id:"));
    QVERIFY(_hw->hand.requests().isEmpty());
    QCOMPARE(message(), QString());
    QCOMPARE(redText(), QString());
}

void tst_BasicPanel::setId_changesIdAndEmptiesTabAndList()
{
    openHand();
    ModalHelper modal;
    modal.accept([](QWidget* w) { qobject_cast<QInputDialog*>(w)->setIntValue(0x30); });
    child<QPushButton>("pushButton_BasicSetID")->click();

    QCOMPARE(requestCount(kSetID), 1);
    // The change is addressed to the old id and carries the new one as its single payload byte.
    QCOMPARE(_hw->hand.requestsTo(kNode).last().payload, QByteArray(1, char(0x30)));
    QCOMPARE(message(), QStringLiteral("node id changed from '0x02' to '0x30', need to rescan devices"));
    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 0);
    QCOMPARE(lineText("lineEdit_BasicFirmwareVersion"), QString());
    QCOMPARE(lineText("lineEdit_BasicCaliStart0"), QString());
    QCOMPARE(child<QComboBox>("comboBox_BasicSelfTestLevel")->currentIndex(), -1);
    // The emptied list opens nothing and sends nothing more.
    QCOMPARE(_hw->hand.requests().size(), 1);
}

void tst_BasicPanel::setId_onModbusHand_asksToWaitForReboot()
{
    // The factory returns an empty pointer for a pair it does not serve; the test is then skipped
    // rather than failed.
    if (!VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 1, 0))
        QSKIP("the factory does not serve the Modbus-RTU register protocol");
    VirtualHandModbus modbusHand(1);
    modbusHand.withModel([](HandModel& model) {
        model.nodeId = 1;
        return 0;
    });
    QVERIFY(selectRegisterHand(*_hw, modbusHand));
    // init's serial hand would show "V3.0", so "V1.0" proves that the tab now displays the
    // register hand.
    QCOMPARE(lineText("lineEdit_BasicProtocolVersion"), QStringLiteral("V1.0"));
    // Opening the hand already accessed its registers. After clearing them, the check further down
    // sees only accesses caused by Set ID.
    modbusHand.clearAccesses();
    _hw->window->statusBar()->clearMessage();

    ModalHelper modal;
    modal.accept([](QWidget* w) { qobject_cast<QInputDialog*>(w)->setIntValue(0x21); });
    child<QPushButton>("pushButton_BasicSetID")->click();

    QCOMPARE(modal.answeredCount(), 1);
    QVERIFY(!modbusHand.accesses().empty());
    // Unlike the serial hand's message, this one tells the user to wait for the reboot before
    // rescanning.
    QCOMPARE(message(), QStringLiteral("node id changed from '0x01' to '0x21', please wait for device rebooting then "
                                       "rescan devices"));
    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 0);
}

void tst_BasicPanel::setSelfTestLevel_enablesInitOnlyAtLevel0_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("isInitEnabled");
    QTest::newRow("stretch only") << 1 << false;
    QTest::newRow("full self-test") << 2 << false;
    QTest::newRow("wait for command") << 0 << true;
}

void tst_BasicPanel::setSelfTestLevel_enablesInitOnlyAtLevel0()
{
    QFETCH(int, level);
    QFETCH(bool, isInitEnabled);
    // Starting at level 1 leaves Start init disabled, so the level 0 row has to enable it while
    // the rows for 1 and 2 must keep it disabled.
    _hw->hand.model().selfTestLevel = 1;
    openHand();
    QVERIFY(!child<QPushButton>("pushButton_BasicStartInit")->isEnabled());

    child<QComboBox>("comboBox_BasicSelfTestLevel")->setCurrentIndex(level);
    child<QPushButton>("pushButton_BasicSetSelfTestLevel")->click();
    QCOMPARE(int(_hw->hand.model().selfTestLevel), level);
    QCOMPARE(child<QPushButton>("pushButton_BasicStartInit")->isEnabled(), isInitEnabled);
}

void tst_BasicPanel::setWithoutSelection_showsInformationBox_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("boxText");
    QTest::newRow("self-test level") << "comboBox_BasicSelfTestLevel" << "pushButton_BasicSetSelfTestLevel"
                                     << "Invalid self-test level '-1'";
    QTest::newRow("beep switch") << "comboBox_BasicBeepSwitch" << "pushButton_BasicSetBeepSwitch"
                                 << "Invalid beep switch level '-1'";
}

void tst_BasicPanel::setWithoutSelection_showsInformationBox()
{
    QFETCH(QString, combo);
    QFETCH(QString, button);
    QFETCH(QString, boxText);
    openHand();
    // An index of -1 means that no entry is selected. The panel must refuse it in a box instead of
    // sending it as a level.
    _hw->window->findChild<QComboBox*>(combo)->setCurrentIndex(-1);
    ModalHelper modal;
    modal.accept();
    _hw->window->findChild<QPushButton*>(button)->click();

    QCOMPARE(modal.answeredCount(), 1);
    QCOMPARE(modal.records().at(0).title, QStringLiteral("VarnSetting"));
    QCOMPARE(modal.records().at(0).text, boxText);
    QCOMPARE(modal.records().at(0).icon, int(QMessageBox::Information));
    QVERIFY(_hw->hand.requests().isEmpty());
}

void tst_BasicPanel::reload_invalidSelfTestLevel()
{
    _hw->hand.model().selfTestLevel = 3;
    openHand();
    // Opening has already read the invalid value, but openHand cleared the red label. The reload
    // reads it again and brings the message back.
    child<QPushButton>("pushButton_BasicReloadBasic")->click();
    QCOMPARE(redText(), QStringLiteral("getSelfTestLevel(0x02, ...) got invalid value '03'"));
    QCOMPARE(child<QComboBox>("comboBox_BasicSelfTestLevel")->currentIndex(), -1);
    QVERIFY(!child<QPushButton>("pushButton_BasicStartInit")->isEnabled());
    // A bad self-test level blocks only what depends on it: Start init goes off while Beep stays
    // usable.
    QVERIFY(child<QPushButton>("pushButton_BasicBeep")->isEnabled());
}

void tst_BasicPanel::reload_invalidBeepSwitch()
{
    _hw->hand.model().beepSwitch = 12;
    openHand();
    child<QPushButton>("pushButton_BasicReloadBasic")->click();
    // The value is printed in decimal with at least two digits: 12 appears as "12", and the level
    // 3 of the previous test as "03".
    QCOMPARE(redText(), QStringLiteral("getBeepSwitch(0x02, ...) got invalid value '12'"));
    QCOMPARE(child<QComboBox>("comboBox_BasicBeepSwitch")->currentIndex(), -1);
}

void tst_BasicPanel::reload_fiveMotors_fillsFivePairs()
{
    _hw->hand.model().motorCount = 5;
    openHand();
    for (int m = 0; m < 5; ++m) {
        QCOMPARE(lineText(qPrintable(QStringLiteral("lineEdit_BasicCaliStart%1").arg(m))), QString::number(100 + m));
        QCOMPARE(lineText(qPrintable(QStringLiteral("lineEdit_BasicCaliEnd%1").arg(m))), QString::number(4000 + m));
    }
    // With five motors the indexes 0 to 4 are filled. The sixth pair has no data and must stay
    // empty rather than show zeros.
    QCOMPARE(lineText("lineEdit_BasicCaliStart5"), QString());
    QCOMPARE(lineText("lineEdit_BasicCaliEnd5"), QString());
}

void tst_BasicPanel::reload_moreMotorsThanRoom_staysInsideEdits()
{
    // Eight motors and four thumb-root points: more than the panel's rooms of six and three.
    HandModel& model = _hw->hand.model();
    model.motorCount = 8;
    model.thumbRootCount = 4;
    openHand();
    child<QPushButton>("pushButton_BasicReloadBasic")->click();
    QCOMPARE(requestCount(kGetCaliData), 1);
    // The protocol refuses a count above the room it was given; nothing past the sixth pair is shown.
    const bool isRefused = redText().startsWith(QLatin1String("getCaliData(0x02, ...) returned"));
    // Either outcome is accepted. If the read delivers data, the last edits hold motor 5 (4000 +
    // 5) and the third thumb-root point; if it is refused, the calibration edits are blank.
    if (!isRefused) {
        QCOMPARE(lineText("lineEdit_BasicCaliEnd5"), QStringLiteral("4005"));
        QCOMPARE(lineText("lineEdit_BasicThumbRootPos2"), QStringLiteral("9000"));
    } else {
        QCOMPARE(lineText("lineEdit_BasicCaliStart0"), QString());
    }
    // The closing message appears whether or not the calibration read was refused, so it says that
    // the reload ended, not that every value arrived.
    QCOMPARE(message(), QStringLiteral("Basic info loaded"));
}

void tst_BasicPanel::reload_protocolVersionFails_leavesOnlyUpdate()
{
    openHand();
    // Set after opening, when the version field already holds "V3.0". The empty field below
    // therefore shows that a failed read clears the old value.
    _hw->hand.setErrorReply(kGetProtocolVersion, kNodeError);
    child<QPushButton>("pushButton_BasicReloadBasic")->click();

    QCOMPARE(lineText("lineEdit_BasicProtocolVersion"), QString());
    // One failed read does not end the reload: the hardware version is still fetched and shown.
    QCOMPARE(lineText("lineEdit_BasicHardwareTypeVersion"), QStringLiteral("1B01"));
    QVERIFY(child<QPushButton>("pushButton_BasicUpdateFirmware")->isEnabled());
    for (const char* name : {"pushButton_BasicReloadBasic", "pushButton_BasicSetID", "pushButton_BasicBeep",
                             "pushButton_BasicReset", "pushButton_BasicSetSelfTestLevel", "pushButton_BasicStartInit",
                             "pushButton_BasicSetBeepSwitch", "pushButton_BasicRecalibrate"})
        QVERIFY2(!child<QPushButton>(name)->isEnabled(), name);
    QCOMPARE(message(), QStringLiteral("Basic info loaded"));
}

void tst_BasicPanel::reload_silentHand_reportsTimeoutAndStaysDisabled()
{
    openHand();
    _hw->hand.setNoReply(VirtualHand::kAnyCommand);
    child<QPushButton>("pushButton_BasicReloadBasic")->click();

    // Every read is still attempted.
    for (uint8_t command : {kGetFirmwareVersion, kGetProtocolVersion, kGetHardwareVersion, kGetSelfTestLevel,
                            kGetBeepSwitch, kGetCaliData})
        QCOMPARE(requestCount(command), 1);
    // Several reads time out, yet the label holds the text just once: messages replace each other
    // instead of piling up.
    QCOMPARE(redText(), QStringLiteral("Timeout for SerialCtrl node '0x02'..."));
    QCOMPARE(lineText("lineEdit_BasicFirmwareVersion"), QString());
    QCOMPARE(lineText("lineEdit_BasicCaliEnd0"), QString());
    // Here Update goes off too, unlike in the previous test, where the hand still answered the
    // other reads.
    QVERIFY(!child<QPushButton>("pushButton_BasicUpdateFirmware")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_BasicBeep")->isEnabled());
    QCOMPARE(message(), QStringLiteral("Basic info loaded"));
}

void tst_BasicPanel::reload_withoutDevice_clearsAndDisables()
{
    openHand();
    // Set ID's end state: the device list is empty and the hand closed.
    ModalHelper modal;
    modal.accept([](QWidget* w) { qobject_cast<QInputDialog*>(w)->setIntValue(7); });
    child<QPushButton>("pushButton_BasicSetID")->click();
    QCOMPARE(child<QComboBox>("comboBox_Devices")->count(), 0);
    // Removes the Set ID request, so the empty list below speaks for the reload alone.
    _hw->hand.clearReceived();

    child<QPushButton>("pushButton_BasicReloadBasic")->click();
    QVERIFY(_hw->hand.requests().isEmpty());
    // Without an open hand even the reload button ends up disabled; a device has to be selected
    // again first.
    QVERIFY(!child<QPushButton>("pushButton_BasicReloadBasic")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_BasicBeep")->isEnabled());
    QCOMPARE(lineText("lineEdit_BasicFirmwareVersion"), QString());
}

// Supplies main() with the application object that widgets need. The class is declared in this
// source file, so its moc output has to be included below it.
QTEST_MAIN(tst_BasicPanel)
#include "tst_BasicPanel.moc"
