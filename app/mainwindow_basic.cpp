#include "mainwindow.h"

#include "elapsed_log.h"

#include "input_limits.h"
#include "sequence_player.h"
#include "status_text.h"
#include "ui_mainwindow.h"

#include "varn_protocol.h"

#include <QComboBox>
#include <QDebug>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QStatusBar>

#include <algorithm>

namespace {

constexpr int kStatusMessageMs = 2000;
constexpr uint16_t kBeepDurationMs = 500;
constexpr uint8_t kResetMode = 0;
// Bounds offered for a new node id. The upper one also fits uint8_t, so the cast of the dialog's
// result in the set-ID slot loses nothing.
constexpr int kMinNodeId = 2;
constexpr int kMaxNodeId = 247;
// Highest valid combo index as well as highest device value: the index is sent as the level, and a
// level read back is used as the index. The beep switch works the same way with its own limit.
constexpr uint8_t kMaxSelfTestLevel = 2;
constexpr uint8_t kMaxBeepSwitch = 1;
// Rooms of the Basic tab: six start/end pairs and three thumb-root edits.
constexpr uint8_t kCaliMotorRoom = 6;
constexpr uint8_t kThumbRootRoom = 3;

} // namespace

// The reads are independent: a failure leaves that field blank, since everything was cleared
// beforehand, and the next read still runs. Only the protocol and hardware version results decide
// which controls come back on.
void MainWindow::reloadBasicInfo()
{
    // Disabled before the early returns below, so without a device entry or a protocol the tab
    // stays blank and locked. It also keeps the tab's buttons from being clicked while a read
    // waits.
    enableWidgetsForBasicTab(false);
    clearBasicInfo();
    // Without an entry currentNodeId() would give 0, and the reads would go to node 0.
    if (ui->comboBox_Devices->currentIndex() < 0)
        return;
    // Our own reference: a selection made while a call below waits may replace _protocol.
    const std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Unknown protocol"), QMessageBox::Ok);
        return;
    }
    // Taken once so that every read below addresses the same node, even if the current entry
    // changes while a call waits.
    const uint8_t node = currentNodeId();

    // major and minor serve two reads: first the firmware version, then the protocol version. Each
    // result must be put into its edit before the next call overwrites them.
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t revision = 0;
    uint8_t status =
        timedCall("getFirmwareVersion", [&] { return protocol->getFirmwareVersion(node, &major, &minor, &revision); });
    if (status == VarnProtocol::STATUS_OK)
        ui->lineEdit_BasicFirmwareVersion->setText(QStringLiteral("V%1.%2.%3").arg(major).arg(minor).arg(revision));
    else
        showDeviceFailure(*protocol, QStringLiteral("getFirmwareVersion"), node, status);

    // Stands for a hand that answers properly: it decides at the end whether the tab's controls
    // are enabled.
    bool isProtocolOk = false;
    status = timedCall("getProtocolVersion()", [&] { return protocol->getProtocolVersion(node, &major, &minor); });
    if (status == VarnProtocol::STATUS_OK) {
        ui->lineEdit_BasicProtocolVersion->setText(QStringLiteral("V%1.%2").arg(major).arg(minor).toUpper());
        isProtocolOk = true;
    } else {
        showDeviceFailure(*protocol, QStringLiteral("getProtocolVersion"), node, status);
    }

    bool isHardwareOk = false;
    uint8_t hardwareType = 0;
    uint8_t hardwareVersion = 0;
    uint16_t bootVersion = 0;
    status = protocol->getHardwareVersion(node, &hardwareType, &hardwareVersion, &bootVersion);
    if (status == VarnProtocol::STATUS_OK) {
        // Two hex digits each for type and version, padded with zeros: type 1 and version 10 give
        // "010A".
        ui->lineEdit_BasicHardwareTypeVersion->setText(
            QStringLiteral("%1%2").arg(hardwareType, 2, 16, QLatin1Char('0')).arg(hardwareVersion, 2, 16, QLatin1Char('0')).toUpper());
        // High byte is the major number, low byte the minor: 0x0103 shows as "V1.3".
        ui->lineEdit_BasicBootLoaderVersion->setText(
            QStringLiteral("V%1.%2").arg(bootVersion >> 8).arg(bootVersion & 0xFF));
        // Decides only the firmware update button, separately from the protocol version.
        isHardwareOk = true;
    } else {
        showDeviceFailure(*protocol, QStringLiteral("getHardwareVersion"), node, status);
    }

    // A failed read or a level above 2 leaves the combo box at -1, where clearBasicInfo() put it,
    // and that in turn keeps Init disabled.
    uint8_t level = 0;
    status = protocol->getSelfTestLevel(node, &level);
    if (status != VarnProtocol::STATUS_OK)
        showDeviceFailure(*protocol, QStringLiteral("getSelfTestLevel"), node, status);
    else if (level > kMaxSelfTestLevel)
        showErrorOnStatusBar(tr("getSelfTestLevel(0x%1, ...) got invalid value '%2'").arg(hexByte(node), hexByte(level)),
                             Qt::red);
    else
        ui->comboBox_BasicSelfTestLevel->setCurrentIndex(level);

    // Accepts 0 and 1 only; any other value is reported and the combo box stays without a
    // selection.
    uint8_t beepSwitch = 0;
    status = protocol->getBeepSwitch(node, &beepSwitch);
    if (status != VarnProtocol::STATUS_OK)
        showDeviceFailure(*protocol, QStringLiteral("getBeepSwitch"), node, status);
    else if (beepSwitch > kMaxBeepSwitch)
        showErrorOnStatusBar(tr("getBeepSwitch(0x%1, ...) got invalid value '%2'").arg(hexByte(node)).arg(beepSwitch),
                             Qt::red);
    else
        ui->comboBox_BasicBeepSwitch->setCurrentIndex(beepSwitch);

    uint16_t endPoints[kCaliMotorRoom] = {};
    uint16_t startPoints[kCaliMotorRoom] = {};
    uint16_t thumbRootPoints[kThumbRootRoom] = {};
    // Both counts go in as the capacity of the arrays and come back as what the hand announces, so
    // they must be set to the capacity before the call.
    uint8_t motorCount = kCaliMotorRoom;
    uint8_t thumbRootCount = kThumbRootRoom;
    status = timedCall("getCaliData():", [&] {
        return protocol->getCaliData(node, endPoints, startPoints, &motorCount, thumbRootPoints, &thumbRootCount);
    });
    // Whatever the status: the count as the call left it (the capacity when it did not answer).
    _sequencePlayer->setMotorCount(motorCount);
    if (status == VarnProtocol::STATUS_OK) {
        // A hand announcing more than the panel has room for shows the points that fit.
        const int shownMotors = std::min<int>(motorCount, kCaliMotorRoom);
        // Limits the loops to the edits that exist. With 8 motors announced, 6 pairs are shown
        // although the player was given 8; with 5 announced, the sixth pair stays empty.
        const int shownThumbRoots = std::min<int>(thumbRootCount, kThumbRootRoom);
        QLineEdit* const startEdits[kCaliMotorRoom] = {ui->lineEdit_BasicCaliStart0, ui->lineEdit_BasicCaliStart1,
                                                       ui->lineEdit_BasicCaliStart2, ui->lineEdit_BasicCaliStart3,
                                                       ui->lineEdit_BasicCaliStart4, ui->lineEdit_BasicCaliStart5};
        QLineEdit* const endEdits[kCaliMotorRoom] = {ui->lineEdit_BasicCaliEnd0, ui->lineEdit_BasicCaliEnd1,
                                                     ui->lineEdit_BasicCaliEnd2, ui->lineEdit_BasicCaliEnd3,
                                                     ui->lineEdit_BasicCaliEnd4, ui->lineEdit_BasicCaliEnd5};
        QLineEdit* const thumbRootEdits[kThumbRootRoom] = {ui->lineEdit_BasicThumbRootPos0, ui->lineEdit_BasicThumbRootPos1,
                                                           ui->lineEdit_BasicThumbRootPos2};
        for (int motor = 0; motor < shownMotors; ++motor) {
            startEdits[motor]->setText(QString::number(startPoints[motor]));
            endEdits[motor]->setText(QString::number(endPoints[motor]));
        }
        for (int point = 0; point < shownThumbRoots; ++point)
            thumbRootEdits[point]->setText(QString::number(thumbRootPoints[point]));
    } else {
        showDeviceFailure(*protocol, QStringLiteral("getCaliData"), node, status);
    }

    // Must follow the self-test level read, because the Init button is enabled from the combo
    // box's current index.
    enableWidgetsForBasicTab(isProtocolOk);
    // Must come after the call above, which sets this button along with the others. The update
    // thus depends on the hardware version alone: it is offered even when the protocol version
    // could not be read, and withheld when the hardware version is unknown.
    ui->pushButton_BasicUpdateFirmware->setEnabled(isHardwareOk);
    statusBar()->showMessage(tr("Basic info loaded"), kStatusMessageMs);
}

// Two buttons need more than the flag: Reload needs a current device entry, and Init needs
// self-test level 0 in the combo box, so the level has to be filled in before this is called with
// true.
void MainWindow::enableWidgetsForBasicTab(bool on)
{
    ui->pushButton_BasicReloadBasic->setEnabled(on && ui->comboBox_Devices->currentIndex() >= 0);
    // The casts give the braced list one element type; buttons and combo boxes would otherwise not
    // deduce to a common one.
    for (QWidget* widget : {static_cast<QWidget*>(ui->pushButton_BasicSetID), static_cast<QWidget*>(ui->pushButton_BasicBeep),
                            static_cast<QWidget*>(ui->pushButton_BasicUpdateFirmware),
                            static_cast<QWidget*>(ui->comboBox_BasicSelfTestLevel),
                            static_cast<QWidget*>(ui->pushButton_BasicSetSelfTestLevel),
                            static_cast<QWidget*>(ui->comboBox_BasicBeepSwitch),
                            static_cast<QWidget*>(ui->pushButton_BasicSetBeepSwitch),
                            static_cast<QWidget*>(ui->pushButton_BasicRecalibrate),
                            static_cast<QWidget*>(ui->pushButton_BasicReset)})
        widget->setEnabled(on);
    // An unread level has index -1, which counts as not 0 and keeps Init off.
    ui->pushButton_BasicStartInit->setEnabled(on && ui->comboBox_BasicSelfTestLevel->currentIndex() == 0);
}

void MainWindow::on_pushButton_BasicReloadBasic_clicked()
{
    panelCall("BasicReloadBasic", [this] { reloadBasicInfo(); });
}

void MainWindow::on_pushButton_BasicSetID_clicked()
{
    panelCall("BasicSetID", [this] {
        const std::shared_ptr<VarnProtocol> protocol = _protocol;
        if (!protocol)
            return;
        const uint8_t node = currentNodeId();
        bool isAccepted = false;
        const int newId = QInputDialog::getInt(this, tr("VarnSetting"), tr("Please input new node id:"), node, kMinNodeId,
                                               kMaxNodeId, 1, &isAccepted);
        if (!isAccepted || newId == node)
            return;
        const uint8_t status = protocol->setID(node, static_cast<uint8_t>(newId));
        if (status != VarnProtocol::STATUS_OK) {
            showDeviceFailure(*protocol, QStringLiteral("setID"), node, status);
            return;
        }
        // The hand answers under its new id from now on: the listed entry is stale, and nothing may
        // go to the old id until a scan has found the hand again.
        enterNoHandState();
        const QString text = protocol->protocolType() == PROTOCOL_TYPE_MODBUS_RTU
            ? tr("node id changed from '0x%1' to '0x%2', please wait for device rebooting then rescan devices")
            : tr("node id changed from '0x%1' to '0x%2', need to rescan devices");
        statusBar()->showMessage(text.arg(hexByte(node), hexByte(static_cast<uint8_t>(newId))), kStatusMessageMs);
    });
}

void MainWindow::on_pushButton_BasicBeep_clicked()
{
    panelCall("BasicBeep", [this] {
        const std::shared_ptr<VarnProtocol> protocol = _protocol;
        if (!protocol)
            return;
        const uint8_t node = currentNodeId();
        const uint8_t status = protocol->beep(node, kBeepDurationMs);
        if (status == VarnProtocol::STATUS_OK)
            statusBar()->showMessage(tr("Beep succeeded"), kStatusMessageMs);
        else
            showDeviceFailure(*protocol, QStringLiteral("beep"), node, status);
    });
}

void MainWindow::on_pushButton_BasicSetSelfTestLevel_clicked()
{
    if (!_protocol)
        return;
    // The level shown at the click: a Reload queued before it puts the hand's level into the combo first.
    const int level = ui->comboBox_BasicSelfTestLevel->currentIndex();
    if (level < 0 || level > kMaxSelfTestLevel) {
        QMessageBox::information(this, tr("VarnSetting"), tr("Invalid self-test level '%1'").arg(level), QMessageBox::Ok);
        return;
    }
    panelCall("BasicSetSelfTestLevel", [this, level] {
        const std::shared_ptr<VarnProtocol> protocol = _protocol;
        if (!protocol)
            return;
        const uint8_t node = currentNodeId();
        const uint8_t status = protocol->setSelfTestLevel(node, static_cast<uint8_t>(level));
        if (status != VarnProtocol::STATUS_OK) {
            showDeviceFailure(*protocol, QStringLiteral("setSelfTestLevel"), node, status);
            return;
        }
        // Nothing is read back: the combo shows what the hand took, and Init follows it.
        ui->comboBox_BasicSelfTestLevel->setCurrentIndex(level);
        statusBar()->showMessage(tr("Set self-test level succeeded"), kStatusMessageMs);
        // The hand takes Init only while it waits for a command (level 0).
        ui->pushButton_BasicStartInit->setEnabled(level == 0);
    });
}

void MainWindow::on_pushButton_BasicSetBeepSwitch_clicked()
{
    if (!_protocol)
        return;
    const int value = ui->comboBox_BasicBeepSwitch->currentIndex();
    if (value < 0 || value > kMaxBeepSwitch) {
        QMessageBox::information(this, tr("VarnSetting"), tr("Invalid beep switch level '%1'").arg(value), QMessageBox::Ok);
        return;
    }
    panelCall("BasicSetBeepSwitch", [this, value] {
        const std::shared_ptr<VarnProtocol> protocol = _protocol;
        if (!protocol)
            return;
        const uint8_t node = currentNodeId();
        const uint8_t status = protocol->setBeepSwitch(node, static_cast<uint8_t>(value));
        if (status != VarnProtocol::STATUS_OK) {
            showDeviceFailure(*protocol, QStringLiteral("setBeepSwitch"), node, status);
            return;
        }
        // Nothing is read back: the combo shows what the hand took.
        ui->comboBox_BasicBeepSwitch->setCurrentIndex(value);
        statusBar()->showMessage(tr("Set beep switch succeeded"), kStatusMessageMs);
    });
}

void MainWindow::on_pushButton_BasicStartInit_clicked()
{
    panelCall("BasicStartInit", [this] {
        const std::shared_ptr<VarnProtocol> protocol = _protocol;
        if (!protocol)
            return;
        const uint8_t node = currentNodeId();
        const uint8_t status = protocol->startInit(node);
        if (status == VarnProtocol::STATUS_OK)
            statusBar()->showMessage(tr("Start init succeeded"), kStatusMessageMs);
        else
            showDeviceFailure(*protocol, QStringLiteral("startInit"), node, status);
    });
}

void MainWindow::on_pushButton_BasicReset_clicked()
{
    panelCall("BasicReset", [this] {
        const std::shared_ptr<VarnProtocol> protocol = _protocol;
        if (!protocol)
            return;
        const uint8_t node = currentNodeId();
        const uint8_t status = protocol->reset(node, kResetMode);
        if (status == VarnProtocol::STATUS_OK)
            statusBar()->showMessage(tr("Reset succeeded"), kStatusMessageMs);
        else
            showDeviceFailure(*protocol, QStringLiteral("reset"), node, status);
    });
}

// Also the starting state of a reload: whatever a read fails to deliver stays blank instead of
// showing the previous hand's value.
void MainWindow::clearBasicInfo()
{
    for (QLineEdit* edit :
         {ui->lineEdit_BasicHardwareTypeVersion, ui->lineEdit_BasicBootLoaderVersion, ui->lineEdit_BasicFirmwareVersion,
          ui->lineEdit_BasicProtocolVersion, ui->lineEdit_BasicCaliStart0, ui->lineEdit_BasicCaliStart1,
          ui->lineEdit_BasicCaliStart2, ui->lineEdit_BasicCaliStart3, ui->lineEdit_BasicCaliStart4,
          ui->lineEdit_BasicCaliStart5, ui->lineEdit_BasicCaliEnd0, ui->lineEdit_BasicCaliEnd1, ui->lineEdit_BasicCaliEnd2,
          ui->lineEdit_BasicCaliEnd3, ui->lineEdit_BasicCaliEnd4, ui->lineEdit_BasicCaliEnd5,
          ui->lineEdit_BasicThumbRootPos0, ui->lineEdit_BasicThumbRootPos1, ui->lineEdit_BasicThumbRootPos2})
        edit->clear();
    // Index -1 means unknown. Index 0 would be a real level and would let
    // enableWidgetsForBasicTab() turn Init on.
    ui->comboBox_BasicSelfTestLevel->setCurrentIndex(-1);
    ui->comboBox_BasicBeepSwitch->setCurrentIndex(-1);
}

void MainWindow::clearSettingInfo()
{
    // std::as_const makes the loop use const iterators, so a QList that shares its data is not
    // detached, that is copied, just to be read. The loops below do the same.
    for (const QList<QLineEdit*>& row : std::as_const(_settingPIDEdits))
        for (QLineEdit* edit : row)
            edit->clear();
    for (QLineEdit* edit : std::as_const(_settingCurrentLimitEdits))
        edit->clear();
    for (const QList<QLineEdit*>& row : std::as_const(_settingStopParamEdits))
        for (QLineEdit* edit : row)
            edit->clear();
}

// Empties positions, currents and speed-control parameters and returns the sliders to 0; the edits
// in _runSpeedEdits keep their text.
void MainWindow::clearRunInfo()
{
    for (QLineEdit* edit : std::as_const(_runPosEdits))
        edit->clear();
    for (QLineEdit* edit : std::as_const(_runCurrentEdits))
        edit->clear();
    for (QLineEdit* edit : std::as_const(_runSpeedCtrlEdits))
        edit->clear();
    // On a slider that is not being dragged, setValue() emits neither sliderMoved nor
    // sliderReleased, so the Run slots for those signals do not run and no motion command is
    // queued.
    for (QSlider* slider : std::as_const(_runPosSliders))
        slider->setValue(0);
}

// Clears the force gains and the force targets together, the same two groups that
// reloadForcePIDInfo() reads from the hand.
void MainWindow::clearForcePIDInfo()
{
    for (const QList<QLineEdit*>& row : std::as_const(_forcePIDEdits))
        for (QLineEdit* edit : row)
            edit->clear();
    for (QLineEdit* edit : std::as_const(_forceTargetEdits))
        edit->clear();
}
