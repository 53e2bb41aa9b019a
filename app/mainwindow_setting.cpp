// Setting tab: per-motor position gains, current limit and stall-stop parameters.

#include "mainwindow.h"

#include "elapsed_log.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>

#include "joint_angles.h"
#include "varn_protocol.h"

namespace {
constexpr uint8_t kSettingMotorCount = 6;
constexpr int kSettingLoadedMessageMs = 2000;
}

bool MainWindow::checkParametersComplete(const QList<QLineEdit*>& edits)
{
    for (QLineEdit* edit : edits) {
        if (edit->text().isEmpty()) {
            QMessageBox::critical(this, tr("VarnSetting"), tr("Please check parameter is complete"),
                                  QMessageBox::Ok);
            return false;
        }
    }
    return true;
}

void MainWindow::tabSetting_handleReadPID(uint8_t finger)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kSettingMotorCount)
        return;
    const uint8_t node = currentNodeId();
    float p = 0, i = 0, d = 0, g = 0;
    const uint8_t status = protocol->getFingerPID(node, finger, &p, &i, &d, &g);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("getFingerPID"), node, status, false);
        return;
    }
    const float gains[4] = {p, i, d, g};
    for (int k = 0; k < 4; ++k)
        _settingPIDEdits[k][finger]->setText(QString::asprintf("%.2f", static_cast<double>(gains[k])));
}

void MainWindow::tabSetting_handleWritePID(uint8_t finger)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kSettingMotorCount)
        return;
    const uint8_t node = currentNodeId();
    const QList<QLineEdit*> edits = {_settingPIDEdits[0][finger], _settingPIDEdits[1][finger],
                                     _settingPIDEdits[2][finger], _settingPIDEdits[3][finger]};
    if (!checkParametersComplete(edits))
        return;
    const uint8_t status =
        protocol->setFingerPID(node, finger, editTextToFloat(edits[0]->text()), editTextToFloat(edits[1]->text()),
                               editTextToFloat(edits[2]->text()), editTextToFloat(edits[3]->text()));
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerPID"), node, status, false);
        return;
    }
    tabSetting_handleReadPID(finger);
}

void MainWindow::tabSetting_handleReadCurrentLimit(uint8_t finger)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kSettingMotorCount)
        return;
    const uint8_t node = currentNodeId();
    uint16_t limit = 0;
    const uint8_t status = protocol->getFingerCurrentLimit(node, finger, &limit);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("getFingerCurrentLimit"), node, status, false);
        return;
    }
    _settingCurrentLimitEdits[finger]->setText(QString::number(limit));
}

void MainWindow::tabSetting_handleWriteCurrentLimit(uint8_t finger)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kSettingMotorCount)
        return;
    const uint8_t node = currentNodeId();
    // No completeness check here: an empty edit writes 0.
    const uint16_t limit = editTextToLow16(_settingCurrentLimitEdits[finger]->text());
    const uint8_t status = protocol->setFingerCurrentLimit(node, finger, limit);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerCurrentLimit"), node, status, false);
        return;
    }
    tabSetting_handleReadCurrentLimit(finger);
}

void MainWindow::tabSetting_handleReadStopParam(uint8_t finger)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kSettingMotorCount)
        return;
    const uint8_t node = currentNodeId();
    uint16_t values[4] = {0, 0, 0, 0};
    const uint8_t status = protocol->getFingerStopParam(node, finger, &values[0], &values[1], &values[2], &values[3]);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("getFingerStopParam"), node, status, false);
        return;
    }
    for (int k = 0; k < 4; ++k)
        _settingStopParamEdits[k][finger]->setText(QString::number(values[k]));
}

void MainWindow::tabSetting_handleWriteStopParam(uint8_t finger)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kSettingMotorCount)
        return;
    const uint8_t node = currentNodeId();
    const QList<QLineEdit*> edits = {_settingStopParamEdits[0][finger], _settingStopParamEdits[1][finger],
                                     _settingStopParamEdits[2][finger], _settingStopParamEdits[3][finger]};
    if (!checkParametersComplete(edits))
        return;
    const uint8_t status = protocol->setFingerStopParam(
        node, finger, editTextToUInt16(edits[0]->text()), editTextToUInt16(edits[1]->text()),
        editTextToUInt16(edits[2]->text()), editTextToUInt16(edits[3]->text()));
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerStopParam"), node, status, false);
        return;
    }
    tabSetting_handleReadStopParam(finger);
}

void MainWindow::reloadSettingInfo()
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();

    // Only the motor count of this read is used.
    uint16_t targets[kSettingMotorCount] = {};
    uint16_t presents[kSettingMotorCount] = {};
    uint8_t count = kSettingMotorCount;
    const uint8_t status =
        timedCall("getFingerPosAll()", [&] { return protocol->getFingerPosAll(node, targets, presents, &count); });
    if (status != VarnProtocol::STATUS_OK)
        showDeviceFailure(*protocol, QStringLiteral("getFingerPosAll"), node, status, true);
    // The panel has six columns whatever the hand reports.
    count = std::min(count, kSettingMotorCount);

    enableWidgetsForSettingTab(false, count);
    clearSettingInfo();
    for (uint8_t m = 0; m < count; ++m) {
        tabSetting_handleReadPID(m);
        tabSetting_handleReadStopParam(m);
        tabSetting_handleReadCurrentLimit(m);
        if (_sensorType != 0)
            tabForcePID_handleReadForceTarget(m);
    }
    enableWidgetsForSettingTab(true, count);
    statusBar()->showMessage(tr("Setting loaded"), kSettingLoadedMessageMs);
}

void MainWindow::enableWidgetsForSettingTab(bool on, uint8_t count)
{
    count = std::min(count, kSettingMotorCount);
    for (uint8_t m = 0; m < kSettingMotorCount; ++m) {
        const bool open = on && m < count;
        for (const QList<QLineEdit*>& row : std::as_const(_settingPIDEdits))
            row[m]->setReadOnly(!open);
        for (const QList<QLineEdit*>& row : std::as_const(_settingStopParamEdits))
            row[m]->setReadOnly(!open);
        // The current limits have a Write button and a range check, so they are editable like the other
        // settings while a hand is open.
        _settingCurrentLimitEdits[m]->setEnabled(open);
        _settingCurrentLimitEdits[m]->setReadOnly(!open);
        for (const QList<QPushButton*>& row : std::as_const(_settingPIDButtons))
            row[m]->setEnabled(open);
        for (const QList<QPushButton*>& row : std::as_const(_settingStopParamButtons))
            row[m]->setEnabled(open);
        for (const QList<QPushButton*>& row : std::as_const(_settingCurrentLimitButtons))
            row[m]->setEnabled(open);
    }
}

void MainWindow::on_pushButton_SettingReadPID0_clicked()
{
    panelCall("SettingReadPID0", [this] { tabSetting_handleReadPID(0); });
}
void MainWindow::on_pushButton_SettingReadPID1_clicked()
{
    panelCall("SettingReadPID1", [this] { tabSetting_handleReadPID(1); });
}
void MainWindow::on_pushButton_SettingReadPID2_clicked()
{
    panelCall("SettingReadPID2", [this] { tabSetting_handleReadPID(2); });
}
void MainWindow::on_pushButton_SettingReadPID3_clicked()
{
    panelCall("SettingReadPID3", [this] { tabSetting_handleReadPID(3); });
}
void MainWindow::on_pushButton_SettingReadPID4_clicked()
{
    panelCall("SettingReadPID4", [this] { tabSetting_handleReadPID(4); });
}
void MainWindow::on_pushButton_SettingReadPID5_clicked()
{
    panelCall("SettingReadPID5", [this] { tabSetting_handleReadPID(5); });
}

void MainWindow::on_pushButton_SettingWritePID0_clicked()
{
    panelCall("SettingWritePID0", [this] { tabSetting_handleWritePID(0); });
}
void MainWindow::on_pushButton_SettingWritePID1_clicked()
{
    panelCall("SettingWritePID1", [this] { tabSetting_handleWritePID(1); });
}
void MainWindow::on_pushButton_SettingWritePID2_clicked()
{
    panelCall("SettingWritePID2", [this] { tabSetting_handleWritePID(2); });
}
void MainWindow::on_pushButton_SettingWritePID3_clicked()
{
    panelCall("SettingWritePID3", [this] { tabSetting_handleWritePID(3); });
}
void MainWindow::on_pushButton_SettingWritePID4_clicked()
{
    panelCall("SettingWritePID4", [this] { tabSetting_handleWritePID(4); });
}
void MainWindow::on_pushButton_SettingWritePID5_clicked()
{
    panelCall("SettingWritePID5", [this] { tabSetting_handleWritePID(5); });
}

void MainWindow::on_pushButton_SettingReadCurrentLimit0_clicked()
{
    panelCall("SettingReadCurrentLimit0", [this] { tabSetting_handleReadCurrentLimit(0); });
}
void MainWindow::on_pushButton_SettingReadCurrentLimit1_clicked()
{
    panelCall("SettingReadCurrentLimit1", [this] { tabSetting_handleReadCurrentLimit(1); });
}
void MainWindow::on_pushButton_SettingReadCurrentLimit2_clicked()
{
    panelCall("SettingReadCurrentLimit2", [this] { tabSetting_handleReadCurrentLimit(2); });
}
void MainWindow::on_pushButton_SettingReadCurrentLimit3_clicked()
{
    panelCall("SettingReadCurrentLimit3", [this] { tabSetting_handleReadCurrentLimit(3); });
}
void MainWindow::on_pushButton_SettingReadCurrentLimit4_clicked()
{
    panelCall("SettingReadCurrentLimit4", [this] { tabSetting_handleReadCurrentLimit(4); });
}
void MainWindow::on_pushButton_SettingReadCurrentLimit5_clicked()
{
    panelCall("SettingReadCurrentLimit5", [this] { tabSetting_handleReadCurrentLimit(5); });
}

void MainWindow::on_pushButton_SettingWriteCurrentLimit0_clicked()
{
    panelCall("SettingWriteCurrentLimit0", [this] { tabSetting_handleWriteCurrentLimit(0); });
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit1_clicked()
{
    panelCall("SettingWriteCurrentLimit1", [this] { tabSetting_handleWriteCurrentLimit(1); });
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit2_clicked()
{
    panelCall("SettingWriteCurrentLimit2", [this] { tabSetting_handleWriteCurrentLimit(2); });
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit3_clicked()
{
    panelCall("SettingWriteCurrentLimit3", [this] { tabSetting_handleWriteCurrentLimit(3); });
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit4_clicked()
{
    panelCall("SettingWriteCurrentLimit4", [this] { tabSetting_handleWriteCurrentLimit(4); });
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit5_clicked()
{
    panelCall("SettingWriteCurrentLimit5", [this] { tabSetting_handleWriteCurrentLimit(5); });
}

void MainWindow::on_pushButton_SettingReadStopParam0_clicked()
{
    panelCall("SettingReadStopParam0", [this] { tabSetting_handleReadStopParam(0); });
}
void MainWindow::on_pushButton_SettingReadStopParam1_clicked()
{
    panelCall("SettingReadStopParam1", [this] { tabSetting_handleReadStopParam(1); });
}
void MainWindow::on_pushButton_SettingReadStopParam2_clicked()
{
    panelCall("SettingReadStopParam2", [this] { tabSetting_handleReadStopParam(2); });
}
void MainWindow::on_pushButton_SettingReadStopParam3_clicked()
{
    panelCall("SettingReadStopParam3", [this] { tabSetting_handleReadStopParam(3); });
}
void MainWindow::on_pushButton_SettingReadStopParam4_clicked()
{
    panelCall("SettingReadStopParam4", [this] { tabSetting_handleReadStopParam(4); });
}
void MainWindow::on_pushButton_SettingReadStopParam5_clicked()
{
    panelCall("SettingReadStopParam5", [this] { tabSetting_handleReadStopParam(5); });
}

void MainWindow::on_pushButton_SettingWriteStopParam0_clicked()
{
    panelCall("SettingWriteStopParam0", [this] { tabSetting_handleWriteStopParam(0); });
}
void MainWindow::on_pushButton_SettingWriteStopParam1_clicked()
{
    panelCall("SettingWriteStopParam1", [this] { timedCall("getstopparam()", [this] { tabSetting_handleWriteStopParam(1); }); });
}
void MainWindow::on_pushButton_SettingWriteStopParam2_clicked()
{
    panelCall("SettingWriteStopParam2", [this] { tabSetting_handleWriteStopParam(2); });
}
void MainWindow::on_pushButton_SettingWriteStopParam3_clicked()
{
    panelCall("SettingWriteStopParam3", [this] { tabSetting_handleWriteStopParam(3); });
}
void MainWindow::on_pushButton_SettingWriteStopParam4_clicked()
{
    panelCall("SettingWriteStopParam4", [this] { tabSetting_handleWriteStopParam(4); });
}
void MainWindow::on_pushButton_SettingWriteStopParam5_clicked()
{
    panelCall("SettingWriteStopParam5", [this] { tabSetting_handleWriteStopParam(5); });
}
