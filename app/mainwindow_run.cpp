// Run tab: queued motion commands sent by the 200 ms tick, motor currents, speed-control parameters.

#include "mainwindow.h"

#include "elapsed_log.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>

#include <algorithm>

#include "joint_angles.h"
#include "sequence_player.h"
#include "varn_protocol.h"

namespace {
// User actions on this tab do not talk to the hand directly: a slider release or Set button queues
// a command with its unit, node and speed. Each tick takes at most one command, sends it, reads
// the target back into the widgets and then polls the motor currents. The command list and its
// semaphore must stay in step, one permit per entry. Loading the tab sets the unit, slider ranges
// and motor count that the other methods depend on. The speed-control parameters are read and
// written at once, outside the queue.
constexpr uint8_t kRunMotorCount = 6;
constexpr int kSliderPositionMin = 0;
constexpr int kSliderPositionMax = 65535;
constexpr int kRunLoadedMessageMs = 2000;
constexpr int kUnitPosition = 0;
}

// Reloads the tab in the unit chosen by the combo box. The widgets are disabled first and opened
// again at the end, so no command can be queued from half-loaded values; without a protocol they
// stay disabled.
void MainWindow::reloadRunInfo()
{
    enableWidgetsForRunTab(false, 0);
    clearRunInfo();
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;

    const bool positionMode = ui->comboBox_RunPosOrAngle->currentIndex() == kUnitPosition;
    const uint8_t node = currentNodeId();
    // In: the capacity of the arrays. Out: the number of motors found, which later decides how
    // many rows are opened.
    uint8_t count = kRunMotorCount;

    if (positionMode) {
        ui->label_RunTicksOrDegree->setText(QStringLiteral("ticks"));
        // The range is set before the value, because a slider clamps setValue to its range: with
        // an angle range still in place, position 40000 could be cut.
        for (QSlider* slider : std::as_const(_runPosSliders))
            slider->setRange(kSliderPositionMin, kSliderPositionMax);
        uint16_t targets[kRunMotorCount] = {};
        uint16_t presents[kRunMotorCount] = {};
        const uint8_t status = protocol->getFingerPosAll(node, targets, presents, &count);
        // The count is capped before it is used as an index, since the arrays and widget lists are
        // read for six motors.
        count = std::min(count, kRunMotorCount);
        if (status == VarnProtocol::STATUS_OK) {
            for (uint8_t i = 0; i < count; ++i) {
                _runPosEdits[i]->setText(QString::number(presents[i]));
                // Setting the value does not emit sliderReleased, so showing a position queues no
                // command.
                _runPosSliders[i]->setValue(presents[i]);
            }
        } else {
            showDeviceFailure(*protocol, QStringLiteral("getFingerPosAll"), node, status, false);
        }
    } else {
        ui->label_RunTicksOrDegree->setText(tr("degree"));
        // Each joint has its own limits. The slider works in hundredths of a degree, so 1250 on it
        // is 12.50 degrees.
        for (int i = 0; i < kRunMotorCount; ++i)
            _runPosSliders[i]->setRange(Min_Joint_Angle[i][0], Max_Joint_Angle[i][0]);
        int16_t targets[kRunMotorCount] = {};
        int16_t presents[kRunMotorCount] = {};
        const uint8_t status = protocol->getFingerAngleAll(node, targets, presents, &count);
        count = std::min(count, kRunMotorCount);
        if (status == VarnProtocol::STATUS_OK) {
            for (uint8_t i = 0; i < count; ++i) {
                _runPosEdits[i]->setText(hundredthsToAngleText(presents[i]));
                _runPosSliders[i]->setValue(presents[i]);
            }
        } else {
            showDeviceFailure(*protocol, QStringLiteral("getFingerAngleAll"), node, status, false);
        }
    }

    // The Sequence tab's editor opens as many motors as this read found.
    _sequencePlayer->setMotorCount(count);
    // Reports its own failure, and the tab is opened either way.
    tabRun_handleReadSpeedCtrlParams();
    enableWidgetsForRunTab(true, count);
    statusBar()->showMessage(tr("Running info loaded"), kRunLoadedMessageMs);
}

// Opens the rows of the first count motors: with count 4, motors 4 and 5 stay disabled. The unit
// box and the speed-control widgets belong to no single motor and follow on alone.
void MainWindow::enableWidgetsForRunTab(bool on, uint8_t count)
{
    count = std::min(count, kRunMotorCount);
    ui->comboBox_RunPosOrAngle->setEnabled(on);
    for (uint8_t m = 0; m < kRunMotorCount; ++m) {
        const bool enabled = on && m < count;
        _runSetPosButtons[m]->setEnabled(enabled);
        _runPosSliders[m]->setEnabled(enabled);
        _runPosEdits[m]->setEnabled(enabled);
        _runSpeedEdits[m]->setEnabled(enabled);
    }
    for (QLineEdit* edit : std::as_const(_runSpeedCtrlEdits))
        edit->setEnabled(on);
    for (QPushButton* button : std::as_const(_runSpeedCtrlButtons))
        button->setEnabled(on);
}

// Only mirrors the dragged value in the edit. The command is queued on release, so a drag does not
// fill the queue with intermediate positions.
void MainWindow::tabRun_handleSliderMoved(uint8_t finger, int value)
{
    if (finger >= kRunMotorCount)
        return;
    if (ui->comboBox_RunPosOrAngle->currentIndex() == kUnitPosition)
        _runPosEdits[finger]->setText(QString::number(static_cast<uint16_t>(value)));
    else
        _runPosEdits[finger]->setText(hundredthsToAngleText(static_cast<int16_t>(value)));
}

void MainWindow::tabRun_queueCommand(uint8_t finger, bool fromSlider)
{
    if (finger >= kRunMotorCount || refuseMotionDuringFlow())
        return;
    POS_INFO info{};
    info.isPosition = ui->comboBox_RunPosOrAngle->currentIndex() == kUnitPosition ? 1 : 0;
    info.speed = editTextToSpeed(_runSpeedEdits[finger]->text());
    info.nodeId = currentNodeId();
    info.finger = finger;
    if (fromSlider) {
        const int value = _runPosSliders[finger]->value();
        if (info.isPosition)
            info.value.position = static_cast<uint16_t>(value);
        else
            info.value.angle = static_cast<float>(static_cast<int16_t>(value));
    } else {
        const QString text = _runPosEdits[finger]->text();
        if (info.isPosition)
            info.value.position = editTextToUInt16(text);
        else
            info.value.angle = static_cast<float>(angleTextToHundredths(text));
    }
    // The latest target of a motor wins and keeps the place of the one it replaces: each queued
    // command costs a whole tick, and a superseded one would move the motor for nothing.
    const auto sameMotor = std::find_if(_posInfoList.begin(), _posInfoList.end(),
                                        [&info](const POS_INFO& queued) { return queued.finger == info.finger; });
    if (sameMotor != _posInfoList.end()) {
        *sameMotor = info;
        return;
    }
    _posInfoList.append(info);
    _posInfoSemaphore.release(1);
}

// Sends the slider's value, not the text of the edit; the second argument is unused.
void MainWindow::tabRun_handleSliderReleased(uint8_t finger, uint8_t)
{
    tabRun_queueCommand(finger, true);
}

// Sends the typed text, which may differ from where the slider stands.
void MainWindow::tabRun_handleButtonSetPosClick(uint8_t finger, uint8_t)
{
    tabRun_queueCommand(finger, false);
}

void MainWindow::updateCurrent()
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    // Stopped while a call waited (a link action is queued behind it): nothing more goes out.
    const quint64 generation = _pollGeneration;
    const auto isStopped = [this, generation] { return generation != _pollGeneration; };

    // Only this thread releases the semaphore, so waiting for it could only freeze the window.
    if (_posInfoSemaphore.tryAcquire(1)) {
        const POS_INFO info = _posInfoList.takeFirst();
        const uint8_t speed = static_cast<uint8_t>(info.speed);
        uint8_t status = VarnProtocol::STATUS_OK;
        if (info.isPosition) {
            status = protocol->setFingerPos(info.nodeId, info.finger, info.value.position, speed);
            if (status == VarnProtocol::STATUS_OK && !isStopped()) {
                uint16_t target = 0, present = 0;
                const uint8_t readStatus = protocol->getFingerPos(info.nodeId, info.finger, &target, &present);
                if (readStatus == VarnProtocol::STATUS_OK) {
                    _runPosEdits[info.finger]->setText(QString::number(target));
                    _runPosSliders[info.finger]->setValue(target);
                } else {
                    showDeviceFailure(*protocol, QStringLiteral("getFingerPos"), info.nodeId, readStatus, false);
                }
            } else if (status != VarnProtocol::STATUS_BUSY) {
                showDeviceFailure(*protocol, QStringLiteral("setFingerPos"), info.nodeId, status, false);
            }
        } else {
            const int16_t angle = angleValueToHundredths(info.value.angle);
            status = protocol->setFingerAngle(info.nodeId, info.finger, angle, speed);
            if (status == VarnProtocol::STATUS_OK && !isStopped()) {
                int16_t target = 0, present = 0;
                const uint8_t readStatus = protocol->getFingerAngle(info.nodeId, info.finger, &target, &present);
                if (readStatus == VarnProtocol::STATUS_OK) {
                    _runPosEdits[info.finger]->setText(hundredthsToAngleText(target));
                    _runPosSliders[info.finger]->setValue(target);
                } else {
                    showDeviceFailure(*protocol, QStringLiteral("getFingerAngle"), info.nodeId, readStatus, false);
                }
            } else if (status != VarnProtocol::STATUS_BUSY) {
                showDeviceFailure(*protocol, QStringLiteral("setFingerAngle"), info.nodeId, status, false);
            }
        }
        if (status == VarnProtocol::STATUS_BUSY) {
            // Another exchange on this link still waits and nothing reached the hand: keep the
            // command at the front for the next tick and poll no currents now.
            // A later target of the motor clicked meanwhile wins.
            const bool isSuperseded = std::any_of(_posInfoList.begin(), _posInfoList.end(),
                                                  [&info](const POS_INFO& queued) { return queued.finger == info.finger; });
            if (!isSuperseded) {
                _posInfoList.prepend(info);
                _posInfoSemaphore.release(1);
            }
            return;
        }
        if (isStopped())
            return;
    }

    // Current poll: the motor count comes from the all-motor read, whose values are not used.
    const uint8_t node = currentNodeId();
    uint16_t targets[kRunMotorCount] = {};
    uint16_t presents[kRunMotorCount] = {};
    uint8_t count = kRunMotorCount;
    if (protocol->getFingerPosAll(node, targets, presents, &count) == VarnProtocol::STATUS_BUSY || isStopped())
        return;
    count = std::min(count, kRunMotorCount);
    for (uint8_t i = 0; i < count; ++i) {
        uint16_t current = 0;
        const uint8_t status = protocol->getFingerCurrent(node, i, &current);
        if (isStopped())
            return;
        if (status == VarnProtocol::STATUS_OK)
            _runCurrentEdits[i]->setText(QString::number(current));
        else
            showDeviceFailure(*protocol, QStringLiteral("getFingerCurrent"), node, status, false);
    }
}

// Shows brake, accel and ratio in edits 0, 1 and 2, the order in which the write handler reads
// them. On failure the edits keep their text.
void MainWindow::tabRun_handleReadSpeedCtrlParams()
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();
    uint16_t brake = 0, accel = 0;
    float ratio = 0;
    const uint8_t status = timedCall("getFingerSpeedCtrlParams",
                                     [&] { return protocol->getFingerSpeedCtrlParams(node, &brake, &accel, &ratio); });
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("getFingerSpeedCtrlParams"), node, status, false);
        return;
    }
    _runSpeedCtrlEdits[0]->setText(QString::number(brake));
    _runSpeedCtrlEdits[1]->setText(QString::number(accel));
    _runSpeedCtrlEdits[2]->setText(QString::asprintf("%.2f", static_cast<double>(ratio)));
}

void MainWindow::tabRun_handleButtonSetSpeedCtrlClickParams()
{
    if (!_protocol)
        return;
    // The values shown at the click: a Read queued before it fills these edits before the write runs.
    if (!checkParametersComplete(QByteArrayLiteral("RunWriteSpeedCtrlParams"), _runSpeedCtrlEdits))
        return;
    const uint16_t brake = editTextToUInt16(_runSpeedCtrlEdits[0]->text());
    const uint16_t accel = editTextToUInt16(_runSpeedCtrlEdits[1]->text());
    const float ratio = editTextToFloat(_runSpeedCtrlEdits[2]->text());
    panelCall("RunWriteSpeedCtrlParams", [this, brake, accel, ratio] { tabRun_sendSpeedCtrlParams(brake, accel, ratio); });
}

void MainWindow::tabRun_sendSpeedCtrlParams(uint16_t brake, uint16_t accel, float ratio)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();
    const uint8_t status = timedCall("setFingerSpeedCtrlParams",
                                     [&] { return protocol->setFingerSpeedCtrlParams(node, brake, accel, ratio); });
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerSpeedCtrlParams"), node, status, false);
        return;
    }
    tabRun_handleReadSpeedCtrlParams();
}

void MainWindow::on_comboBox_RunPosOrAngle_currentIndexChanged()
{
    // Read with the unit shown by then: choices made while it was queued count as one.
    panelCall("RunPosOrAngle", [this] { reloadRunInfo(); });
}

// The motor number is fixed in each slot and must match the digit in the widget's name, which Qt
// uses to connect it.
void MainWindow::on_pushButton_RunSetPos0_clicked() { tabRun_handleButtonSetPosClick(0, 0); }
void MainWindow::on_pushButton_RunSetPos1_clicked() { tabRun_handleButtonSetPosClick(1, 0); }
void MainWindow::on_pushButton_RunSetPos2_clicked() { tabRun_handleButtonSetPosClick(2, 0); }
void MainWindow::on_pushButton_RunSetPos3_clicked() { tabRun_handleButtonSetPosClick(3, 0); }
void MainWindow::on_pushButton_RunSetPos4_clicked() { tabRun_handleButtonSetPosClick(4, 0); }
void MainWindow::on_pushButton_RunSetPos5_clicked() { tabRun_handleButtonSetPosClick(5, 0); }

// The release is what queues the motion; the sliderMoved slots below only update the text.
void MainWindow::on_verticalSlider_RunPos0_sliderReleased() { tabRun_handleSliderReleased(0, 0); }
void MainWindow::on_verticalSlider_RunPos1_sliderReleased() { tabRun_handleSliderReleased(1, 0); }
void MainWindow::on_verticalSlider_RunPos2_sliderReleased() { tabRun_handleSliderReleased(2, 0); }
void MainWindow::on_verticalSlider_RunPos3_sliderReleased() { tabRun_handleSliderReleased(3, 0); }
void MainWindow::on_verticalSlider_RunPos4_sliderReleased() { tabRun_handleSliderReleased(4, 0); }
void MainWindow::on_verticalSlider_RunPos5_sliderReleased() { tabRun_handleSliderReleased(5, 0); }

void MainWindow::on_verticalSlider_RunPos0_sliderMoved(int position) { tabRun_handleSliderMoved(0, position); }
void MainWindow::on_verticalSlider_RunPos1_sliderMoved(int position) { tabRun_handleSliderMoved(1, position); }
void MainWindow::on_verticalSlider_RunPos2_sliderMoved(int position) { tabRun_handleSliderMoved(2, position); }
void MainWindow::on_verticalSlider_RunPos3_sliderMoved(int position) { tabRun_handleSliderMoved(3, position); }
void MainWindow::on_verticalSlider_RunPos4_sliderMoved(int position) { tabRun_handleSliderMoved(4, position); }
void MainWindow::on_verticalSlider_RunPos5_sliderMoved(int position) { tabRun_handleSliderMoved(5, position); }

void MainWindow::on_pushButton_RunWriteSpeedCtrlParams_clicked()
{
    tabRun_handleButtonSetSpeedCtrlClickParams();
}
void MainWindow::on_pushButton_RunReadSpeedCtrlParams_clicked()
{
    panelCall("RunReadSpeedCtrlParams", [this] { tabRun_handleReadSpeedCtrlParams(); });
}
