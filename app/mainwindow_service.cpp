#include "mainwindow.h"

#include "calibrating_dialog.h"
#include "key_prompt.h"
#include "manufacture_data_dialog.h"
#include "status_text.h"
#include "ui_mainwindow.h"

#include "timer_qt.h"
#include "varn_protocol.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopedValueRollback>

#include <algorithm>

namespace {

constexpr uint8_t kThumbRootMotor = 5;
constexpr uint8_t kFullSpeed = 255;
constexpr unsigned short kThumbRootStep = 32;
// The hand needs this long after each button-press step before it takes the next.
constexpr qint64 kButtonStepPauseMs = 2000;
constexpr qint64 kPauseSliceMs = 10;
// Node error of a hand that is already in its calibrating state: the key need not be checked again.
constexpr uint8_t kNodeErrorCalibrating = 0x22;
// A calibrate answered with this status counts as accepted.
constexpr uint8_t kStatusCalibrating = 0x22;

// Waits on the monotonic clock while the event loop keeps running; sleeps when nothing is pending.
void pauseProcessingEvents(qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed())
        DelayMilliSecondsImpl(static_cast<uint32_t>(std::min(left, kPauseSliceMs)));
}

} // namespace

bool MainWindow::askToGoOn(const QString& prompt)
{
    return QMessageBox::information(this, tr("VarnSetting"), prompt, QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

void MainWindow::on_pushButton_BasicRecalibrate_clicked()
{
    // The pauses let clicks through; a second run inside the first would interleave two dialogues.
    if (_isRecalibrating)
        return;
    // Its first call would be refused on an instance whose call still waits.
    _callGate->runOrDefer(DeviceCallGate::Recalibrate, [this] { recalibrate(); });
}

void MainWindow::recalibrate()
{
    const std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    // The pauses let clicks through: the gate holds a selection, Scan or an update asked meanwhile
    // until the run has returned; the flag refuses a second Calibrate.
    const QScopedValueRollback<bool> running(_isRecalibrating, true);
    const uint8_t node = currentNodeId();
    auto report = [&](const char* operation, uint8_t status) {
        showDeviceFailure(*protocol, QString::fromLatin1(operation), node, status);
    };

    if (!askToGoOn(tr("Prepare calibration base and take Varn up then power on,\npresss OK when Varn is ready.")))
        return;

    const std::optional<uint16_t> key = askForKey(this, tr("Please input calibration key:"));
    if (!key)
        return;

    if (!askToGoOn(tr("Varn will reboot if not in calibrating state & calibration key is correct,\npress OK when ready")))
        return;

    uint8_t status = protocol->calibrate(node, *key);
    if (status == VarnProtocol::STATUS_OK || status == kStatusCalibrating) {
        if (!askToGoOn(tr("Wait for Varn reboots and beeps 8 times,\npress OK when beep finished")))
            return;
    } else if (status == VarnProtocol::STATUS_TIMEOUT) {
        report("calibrate", status);
        return;
    } else {
        const uint8_t nodeError = protocol->getNodeError(node);
        if (nodeError != kNodeErrorCalibrating) {
            showErrorOnStatusBar(operationFailedText(QStringLiteral("calibrate"), node, status, nodeError), Qt::red);
            QMessageBox::critical(this, tr("VarnSetting"), tr("Invalid calibration key"), QMessageBox::Ok);
            return;
        }
    }

    auto moveThumbRoot = [this, protocol, node](int value) {
        const uint8_t moveStatus =
            protocol->setFingerPosAbs(node, kThumbRootMotor, static_cast<uint16_t>(value & 0xFFFF), kFullSpeed);
        if (moveStatus != VarnProtocol::STATUS_OK)
            showDeviceFailure(*protocol, QStringLiteral("setFingerPosAbs"), node, moveStatus);
    };

    uint16_t position = 0;
    status = protocol->getFingerPosAbs(node, kThumbRootMotor, nullptr, &position);
    if (status != VarnProtocol::STATUS_OK) {
        report("getFingerPosAbs", status);
        return;
    }
    {
        // Each dialog stays until the hand has answered the step that follows it.
        CalibratingDialog onBase(this,
                                 tr("Put Varn onto calibration base & push it tightly, move thumb root to right pos, "
                                    "press OK when ready"),
                                 position, kThumbRootStep, moveThumbRoot);
        if (onBase.exec() != QDialog::Accepted)
            return;
        status = protocol->setButtonPressedCnt(node, 1);
        if (status != VarnProtocol::STATUS_OK) {
            report("setButtonPressedCnt", status);
            return;
        }
        pauseProcessingEvents(kButtonStepPauseMs);
    }

    if (!askToGoOn(tr("Take Varn up,\npress OK when ready")))
        return;
    status = protocol->setButtonPressedCnt(node, 2);
    if (status != VarnProtocol::STATUS_OK) {
        report("setButtonPressedCnt", status);
        // A time-out of this step is reported, and the run goes on.
        if (status != VarnProtocol::STATUS_TIMEOUT)
            return;
    }
    pauseProcessingEvents(kButtonStepPauseMs);

    status = protocol->getFingerPosAbs(node, kThumbRootMotor, nullptr, &position);
    if (status != VarnProtocol::STATUS_OK) {
        report("getFingerPosAbs", status);
        return;
    }
    {
        CalibratingDialog offBase(this, tr("Move thumb root to right position,\npress OK when ready"), position,
                                  kThumbRootStep, moveThumbRoot);
        if (offBase.exec() != QDialog::Accepted)
            return;
        status = protocol->setButtonPressedCnt(node, 3);
        if (status != VarnProtocol::STATUS_OK) {
            // The hand did not take the last step: the calibration is not finished.
            report("setButtonPressedCnt", status);
            return;
        }
    }

    QMessageBox::information(this, tr("VarnSetting"),
                             tr("Calibration finished, you may power off and power on the Varn now to see the result"),
                             QMessageBox::Ok);
}

void MainWindow::on_action_Manufacture_Data_triggered()
{
    // The dialog reads the hand as it opens: not on an instance whose call still waits.
    _callGate->runOrDefer(DeviceCallGate::ManufactureData, [this] {
        // Opens without a hand too: the dialog then shows empty fields and writes nothing.
        ManufactureDataDialog dialog(currentNodeId(), _protocol);
        ui->tabWidget->setCurrentIndex(0);
        dialog.exec();
    });
}
