#include "mainwindow.h"

#include "port_list.h"
#include "sequence_player.h"
#include "status_text.h"
#include "ui_mainwindow.h"

#include "varn_protocol.h"

#include <QMessageBox>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kSerialBaud = 115200;
constexpr uint32_t kCanBaud = 1000000;
constexpr int kLastNodeId = 255;
constexpr int kStatusMessageMs = 2000;
constexpr uint8_t kSensorHardwareType = 0x20;
constexpr uint8_t kSensorHardwareVersion = 1;
constexpr uint8_t kManufactureDataLength = 26;

enum class PortKind { None, SerialLine, CanChannel };

// A CAN channel from the plugin's listing is a CAN channel whatever its name says; other entries are
// told apart by their upper-cased text.
PortKind portKindOf(const QString& entryText, bool isCanChannel)
{
    if (isCanChannel)
        return PortKind::CanChannel;
    const QString text = entryText.toUpper();
    if (text.contains(QLatin1String("COM")) || text.contains(QLatin1String("TTY"))
        || text.contains(QLatin1String("SERIAL")))
        return PortKind::SerialLine;
    if (text.contains(QLatin1String("PCAN")))
        return PortKind::CanChannel;
    return PortKind::None;
}

struct DeviceFamily
{
    PROTOCOL_TYPE type;
    uint32_t baud;
};

// "CanSerialCtrl" contains "SerialCtrl", so it is tested first.
bool deviceFamilyOf(const QString& entryText, DeviceFamily& family)
{
    if (entryText.contains(QLatin1String("CanSerialCtrl")))
        family = {PROTOCOL_TYPE_CAN_SERIAL, kCanBaud};
    else if (entryText.contains(QLatin1String("ModBus-RTU")))
        family = {PROTOCOL_TYPE_MODBUS_RTU, kSerialBaud};
    else if (entryText.contains(QLatin1String("SerialCtrl")))
        family = {PROTOCOL_TYPE_SERIAL, kSerialBaud};
    else
        return false;
    return true;
}

// Sensor kind from byte 0 of the manufacture data: 0 dot matrix (kind 1), 1 3D (kind 2), else none.
uint8_t sensorKindOfManufactureByte(uint8_t byte0)
{
    switch (byte0) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}

} // namespace

void MainWindow::closeDeviceAndClearPanels()
{
    closeDevice();
    clearBasicInfo();
    enableWidgetsForBasicTab(false);
    clearSettingInfo();
    enableWidgetsForSettingTab(false, 0);
    clearForcePIDInfo();
    enableWidgetsForForcePIDTab(false, 0);
    clearRunInfo();
    enableWidgetsForRunTab(false, 0);
    clearSequenceInfo();
    enableWidgetsForSequenceTab(0, false);
}

void MainWindow::enterNoHandState()
{
    closeDeviceAndClearPanels();
    enableWidgetForForceTab(false);
    ui->comboBox_Devices->clear();
}

void MainWindow::onLinkLost(VarnProtocol& protocol)
{
    // A link closed already (Refresh, an update) or one that no selection opened: no hand of the window
    // went with it.
    const bool isSelectedLink =
        (&protocol == _protocol.get() && hasDeviceEntry()) || &protocol == _selectionProtocol.get();
    if (!isSelectedLink)
        return;
    const quint64 link = _linkGeneration;
    const QString port = ui->comboBox_Ports->currentData().toString();
    // Posted: the notice comes from inside the port's error handling, and the close below would
    // destroy what delivers it. Emptying the list is a link action like Refresh: it waits for the
    // call under way, stopping the ticks and plays at once.
    QTimer::singleShot(0, this, [this, link, port] {
        _callGate->runOrDefer(DeviceCallGate::LinkLost, [this, link, port] {
            if (link != _linkGeneration)
                return;
            enterNoHandState();
            showErrorOnStatusBar(tr("Connection to the hand on '%1' lost: reconnect it, then press Refresh.").arg(port),
                                 Qt::red);
        });
    });
}

void MainWindow::cancelSelection()
{
    if (!_selectionProtocol)
        return;
    _isSelectionCancelled = true;
    // The protocols allow this under a waiting call: it ends with a failure and later calls fail at
    // once without touching the line.
    _selectionProtocol->disconnect();
}

void MainWindow::on_pushButton_RefreshPorts_clicked()
{
    // Emptying the lists under a waiting call would leave it talking to a node nobody chose.
    _callGate->runOrDefer(DeviceCallGate::Refresh, [this] { refreshPorts(); });
}

void MainWindow::refreshPorts()
{
    enterNoHandState();
    // An empty port list leaves the device list and Scan disabled through the port choice handler.
    ui->comboBox_Ports->clear();
    listPorts();
}

void MainWindow::on_pushButton_ScanDevices_clicked()
{
    if (ui->pushButton_ScanDevices->text() == tr("Stop")) {
        // The running scan waits inside a device call below us; it reads the flag before its next node.
        _scanStop = true;
        return;
    }
    // The scan's connect would be refused on an instance whose call still waits.
    _callGate->runOrDefer(DeviceCallGate::Scan, [this] { scanDevices(); });
}

void MainWindow::scanDevices()
{
    ui->pushButton_RefreshPorts->setEnabled(false);
    ui->comboBox_Ports->setEnabled(false);
    ui->pushButton_ScanDevices->setText(tr("Stop"));
    ui->comboBox_Devices->setEnabled(false);
    ui->comboBox_Devices->clear();

    closeDeviceAndClearPanels();
    ui->tabWidget->setEnabled(false);

    const int portIndex = ui->comboBox_Ports->currentIndex();
    const QString portText = ui->comboBox_Ports->currentText();
    const QByteArray port = ui->comboBox_Ports->currentData().toString().toUtf8();
    const PortKind kind = portIndex < 0
        ? PortKind::None
        : portKindOf(portText, ui->comboBox_Ports->itemData(portIndex, kPortIsCanChannelRole).toBool());

    // The scan keeps its own references to the candidates, so the instances outlive any selection
    // made meanwhile.
    std::vector<std::shared_ptr<VarnProtocol>> candidates;
    uint32_t baud = 0;
    if (kind == PortKind::SerialLine) {
        candidates = {VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 1, 0),
                      VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_SERIAL, 3, 0)};
        baud = kSerialBaud;
    } else if (kind == PortKind::CanChannel) {
        candidates = {VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CAN_SERIAL, 3, 0)};
        baud = kCanBaud;
    }
    _scanStop = false;

    bool isOpenFailed = false;
    for (int node = 0; node <= kLastNodeId && !candidates.empty() && !isOpenFailed; ++node) {
        if (_scanStop || _closing)
            break;
        const uint8_t nodeId = static_cast<uint8_t>(node);
        statusBar()->showMessage(tr("Trying node '0x%1'...").arg(hexByte(nodeId)), kStatusMessageMs);
        for (const std::shared_ptr<VarnProtocol>& candidate : candidates) {
            // A protocol the factory does not serve yet has no instance.
            if (!candidate)
                continue;
            if (!candidate->connect(port.constData(), baud)) {
                // The instance keeps its half-open link until disconnected; drop it now, so the next
                // connect starts from a closed instance.
                candidate->disconnect();
                QMessageBox::critical(this, tr("VarnSetting"),
                                      tr("Open port '%1' failed, protocol=%2, baudrate=%3")
                                          .arg(portText.toUpper())
                                          .arg(candidate->protocolType())
                                          .arg(baud),
                                      QMessageBox::Ok);
                isOpenFailed = true;
                break;
            }
            uint8_t major = 0;
            uint8_t minor = 0;
            uint16_t revision = 0;
            uint8_t status = candidate->getFirmwareVersion(nodeId, &major, &minor, &revision);
            if (status != VarnProtocol::STATUS_OK) {
                showDeviceFailure(*candidate, QStringLiteral("getFirmwareVersion"), nodeId, status);
                candidate->disconnect();
                continue;
            }
            uint8_t protocolMajor = 0;
            uint8_t protocolMinor = 0;
            status = candidate->getProtocolVersion(nodeId, &protocolMajor, &protocolMinor);
            if (status != VarnProtocol::STATUS_OK) {
                showDeviceFailure(*candidate, QStringLiteral("getProtocolVersion"), nodeId, status);
                candidate->disconnect();
                continue;
            }
            const QString entry = QStringLiteral("0x%1 (%2 V%3.%4.%5, Protocol V%6.%7)")
                                      .arg(hexByte(nodeId), QString::fromLatin1(candidate->protocolName()))
                                      .arg(major)
                                      .arg(minor)
                                      .arg(revision)
                                      .arg(protocolMajor)
                                      .arg(protocolMinor);
            ui->comboBox_Devices->addItem(entry, node);
            statusBar()->showMessage(
                tr("node '0x%1' found, firmware version: %2.%3.%4").arg(hexByte(nodeId)).arg(major).arg(minor).arg(revision));
            candidate->disconnect();
        }
    }

    _scanStop = true;
    ui->comboBox_Ports->setEnabled(true);
    ui->pushButton_RefreshPorts->setEnabled(true);
    ui->comboBox_Devices->setEnabled(true);
    ui->pushButton_ScanDevices->setText(tr("Scan"));
    ui->tabWidget->setEnabled(true);
    if (!_closing)
        on_comboBox_Devices_currentIndexChanged(ui->comboBox_Devices->currentIndex());
}

void MainWindow::on_comboBox_Devices_currentIndexChanged(int index)
{
    // Entries added during a scan open nothing: the list is disabled then.
    if (!ui->comboBox_Devices->isEnabled() || index < 0)
        return;
    // Closing the device now would take the link from under the waiting call; the choice runs once
    // it has returned, with the entry current by then.
    _callGate->runOrDefer(DeviceCallGate::Selection, [this] {
        const int current = ui->comboBox_Devices->currentIndex();
        if (!ui->comboBox_Devices->isEnabled() || current < 0)
            return;
        selectDevice(current);
    });
}

void MainWindow::selectDevice(int index)
{
    closeDevice();

    const QString text = ui->comboBox_Devices->itemText(index);
    DeviceFamily family{};
    if (!deviceFamilyOf(text, family)) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Unknown device protocol type"), QMessageBox::Ok);
        return;
    }
    const QLatin1String versionKey("Protocol V");
    const int versionAt = text.indexOf(versionKey);
    if (versionAt < 0) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Unknown device protocol version"), QMessageBox::Ok);
        return;
    }
    int major = 0;
    int minor = 0;
    const QByteArray versionText = text.mid(versionAt + versionKey.size()).toLatin1();
    if (std::sscanf(versionText.constData(), "%d.%d", &major, &minor) != 2) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Unknown device name"), QMessageBox::Ok);
        return;
    }

    const uint8_t node = static_cast<uint8_t>(ui->comboBox_Devices->itemData(index).toInt() & 0xFF);
    const std::shared_ptr<VarnProtocol> protocol = VarnProtocol::getProtocolInstance(
        family.type, static_cast<uint8_t>(major & 0xFF), static_cast<uint8_t>(minor & 0xFF));
    _sequencePlayer->setVarnProtocol(protocol, node);
    if (!protocol) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Unsupported protocol version"), QMessageBox::Ok);
        return;
    }

    // Until it ends, closeDevice (Refresh, Scan, a port change, the window's close) cancels this
    // selection: its link closes and nothing more is sent.
    _selectionProtocol = protocol;
    _isSelectionCancelled = false;
    const auto endSelection = qScopeGuard([this] { _selectionProtocol.reset(); });

    // A link that does not open shows up as failures of the reads below.
    const QByteArray port = ui->comboBox_Ports->currentData().toString().toUtf8();
    protocol->connect(port.constData(), family.baud);

    uint8_t hardwareType = 0;
    uint8_t hardwareVersion = 0;
    uint16_t bootVersion = 0;
    const uint8_t status = protocol->getHardwareVersion(node, &hardwareType, &hardwareVersion, &bootVersion);
    if (_isSelectionCancelled)
        return;
    if (status == VarnProtocol::STATUS_OK) {
        _sensorType = 0;
        if (hardwareType == kSensorHardwareType && hardwareVersion == kSensorHardwareVersion) {
            uint8_t data[kManufactureDataLength] = {};
            uint8_t length = kManufactureDataLength;
            const uint8_t dataStatus = protocol->getManufactureData(node, data, &length);
            if (_isSelectionCancelled)
                return;
            if (dataStatus == VarnProtocol::STATUS_OK) {
                _sensorType = sensorKindOfManufactureByte(data[0]);
            } else {
                // Unlike the hardware read, a time-out here reads as the plain failure text.
                showDeviceFailure(*protocol, QStringLiteral("getManufactureData"), node, dataStatus, false);
                // This hardware carries the dot-matrix sensors unless its record says otherwise.
                _sensorType = 1;
            }
        }
    } else {
        showDeviceFailure(*protocol, QStringLiteral("getHardwareVersion"), node, status);
    }

    _protocol = protocol;

    const bool hasSensors = _sensorType != 0;
    enableWidgetsForForcePIDTab(hasSensors, 6);
    enableWidgetForForceTab(hasSensors);
    reloadBasicInfo();
    reloadSettingInfo();
    if (hasSensors)
        reloadForcePIDInfo();
    reloadRunInfo();
    reloadSequenceInfo();
    // Cancelled inside a reload: the reads after it failed without a link; no tick may start.
    if (_isSelectionCancelled)
        return;
    on_tabWidget_currentChanged(0);
}
