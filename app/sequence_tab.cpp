// Sequence tab: the step table and editor, Insert/Delete/Up/Down, Run/Stop and sequence files.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "joint_angles.h"
#include "sequence_manager.h"
#include "sequence_player.h"
#include "sequence_tab.h"
#include "status_text.h"

#include "varn_protocol.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

// Columns of the table, editor widgets per row of controls and size of every pose buffer in this
// tab. A hand that reports more motors is cut to this count before it indexes any of them.
constexpr int kSeqMotorCount = 6;
// The two modes are the index of the unit box and at the same time the argument of
// SequenceManager::setPositionType (0 "position", 1 "angle"), so the entries of the box must keep
// this order.
constexpr int kTicksMode = 0;
constexpr int kDegreeMode = 1;
constexpr int kTicksMin = 0;
constexpr int kTicksMax = 65535;
constexpr int kSpeedMin = 1;
constexpr int kSpeedMax = 255;
constexpr int kInsertedSpeed = 255;
constexpr int kDelayMaxMs = 65535;
constexpr int kInsertPreviewMs = 100;
const char* const kFileCaption = "Choose json file";
const char* const kFileFilter = "Sequence files (*.json)";

// AllGroups is handled by a loop from Editor to Stop: a further group has to lie between these
// two, without gaps, or the loop misses it.
enum SequenceWidgetGroup { AllGroups = 0, Editor = 1, Table = 2, Load = 3, Save = 4, Run = 5, Stop = 6 };

} // namespace

MyQTableWidgetItem::~MyQTableWidgetItem() = default;

// Caps the player's motor count at six, so that the result can bound loops over the six-element
// widget arrays. Before a count is set the player holds 0, and no motor's controls open.
int MainWindow::sequenceMotorCount() const
{
    return std::min<int>(_sequencePlayer->getMotorCount(), kSeqMotorCount);
}

// Asks the box, not the sequence. The two agree because a change of the box stores its type in the
// sequence, and loading a file sets the box from the file's type. An empty box (index -1) counts
// as ticks.
bool MainWindow::isSequenceDegreeMode() const
{
    return ui->comboBox_SeqPosOrAngle->currentIndex() == kDegreeMode;
}

// The cell shows the stored number as it is: in degree mode that is hundredths of a degree, while
// the editor boxes show the converted text. setItem hands the new item to the table, which deletes
// the one it replaces.
void MainWindow::setSequenceCell(int row, int column, int value)
{
    auto* cell = new MyQTableWidgetItem(QString::number(value));
    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->tableWidget_Seq->setItem(row, column, cell);
}

// Group 0 calls this method again for each of the groups 1 to 6, one level deep. Enabling does not
// look at the state of the player or the sequence; updateSequenceTab decides that.
void MainWindow::enableWidgetsForSequenceTab(int group, bool enable)
{
    switch (group) {
    case AllGroups:
        for (int g = Editor; g <= Stop; ++g)
            enableWidgetsForSequenceTab(g, enable);
        break;
    case Editor: {
        const int count = sequenceMotorCount();
        for (int k = 0; k < kSeqMotorCount; ++k) {
            // Motors the hand does not have stay closed even when the group opens: with 4 motors,
            // k = 4 and 5 get false. The speed boxes are only made read-only, so their text stays
            // legible while a play runs.
            const bool on = enable && k < count;
            _seqSpeedEdits[k]->setReadOnly(!on);
            _seqPosSliders[k]->setEnabled(on);
        }
        ui->lineEdit_SeqDelay->setEnabled(enable);
        ui->comboBox_SeqPosOrAngle->setEnabled(enable);
        break;
    }
    case Table:
        ui->tableWidget_Seq->setEnabled(enable);
        ui->pushButton_SeqInsert->setEnabled(enable);
        ui->pushButton_SeqDelete->setEnabled(enable);
        ui->pushButton_SeqUp->setEnabled(enable);
        ui->pushButton_SeqDown->setEnabled(enable);
        break;
    case Load:
        ui->pushButton_SeqLoad->setEnabled(enable);
        break;
    case Save:
        ui->pushButton_SeqSave->setEnabled(enable);
        break;
    case Run:
        ui->pushButton_SeqRun->setEnabled(enable);
        break;
    case Stop:
        ui->pushButton_SeqStop->setEnabled(enable);
        break;
    default:
        break;
    }
}

// Closes everything and then opens what the present state permits: nothing without a device, only
// Stop while the player's timer runs, otherwise all but Stop, with Run and Save tied to existing
// steps and the editor to a current row. Since it derives everything from the state, it can be
// called again after any change.
void MainWindow::updateSequenceTab()
{
    enableWidgetsForSequenceTab(AllGroups, false);
    if (!hasDeviceEntry()) {
        // stop() reports an end only while the timer runs and halts the timer before it reports,
        // so a refresh caused by that report finds the player idle and does not stop it a second
        // time.
        _sequencePlayer->stop();
        return;
    }
    if (_sequencePlayer->isPlaying()) {
        enableWidgetsForSequenceTab(Stop, true);
        return;
    }
    const bool hasSteps = !_sequenceManager->_sequenceData.sequences.isEmpty();
    enableWidgetsForSequenceTab(Run, hasSteps);
    // The Editor group also switches the unit box. The box's own rule for an empty sequence
    // therefore has to follow this call; in the other order the group would open the box although
    // steps exist.
    enableWidgetsForSequenceTab(Editor, ui->tableWidget_Seq->currentRow() >= 0);
    // Step values are not converted between ticks and degrees, so the unit is chosen before the first step.
    ui->comboBox_SeqPosOrAngle->setEnabled(!hasSteps);
    enableWidgetsForSequenceTab(Table, true);
    enableWidgetsForSequenceTab(Load, true);
    enableWidgetsForSequenceTab(Save, hasSteps);
}

// Empties the selection and the editor but leaves the steps and the table rows alone. With no
// current row, the edit handlers find no step to store into, so the cleared boxes cannot overwrite
// one.
void MainWindow::clearSequenceInfo()
{
    ui->tableWidget_Seq->clearSelection();
    // Makes currentRow() return -1. The change slot leaves at once for that row, so clearing
    // starts no preview.
    ui->tableWidget_Seq->setCurrentCell(-1, -1);
    ui->lineEdit_SeqDelay->clear();
    const int count = sequenceMotorCount();
    for (int k = 0; k < kSeqMotorCount; ++k) {
        if (k < count)
            _seqPosEdits[k]->clear();
        // A box closed for a smaller hand opens again for a hand that has the motor.
        _seqPosEdits[k]->setEnabled(k < count);
    }
    for (QLineEdit* edit : std::as_const(_seqSpeedEdits))
        edit->clear();
    // A slider whose range leaves out 0 stops at its nearest bound.
    for (QSlider* slider : std::as_const(_seqPosSliders))
        slider->setValue(0);
}

void MainWindow::reloadSequenceInfo()
{
    enableWidgetsForSequenceTab(AllGroups, false);
    clearSequenceInfo();
    updateSequenceTab();
    ui->tableWidget_Seq->setFocus(Qt::OtherFocusReason);
}

// Fits label, slider ranges and stored type to the unit. Qt emits this only for a real change of
// index, so loading a file of the unit already shown does not come here; its type is then in the
// sequence already. Any other index, such as -1, changes nothing.
void MainWindow::on_comboBox_SeqPosOrAngle_currentIndexChanged(int index)
{
    if (index == kTicksMode) {
        ui->label_SeqTicksOrDegree->setText(QStringLiteral("ticks"));
        // setRange pulls a slider value outside the new range to the nearest bound. In ticks a
        // slider carries 0..65535, in degrees hundredths of a degree between the joint's own
        // limits.
        for (QSlider* slider : std::as_const(_seqPosSliders))
            slider->setRange(kTicksMin, kTicksMax);
    } else if (index == kDegreeMode) {
        ui->label_SeqTicksOrDegree->setText(tr("degree"));
        for (int k = 0; k < kSeqMotorCount; ++k)
            _seqPosSliders[k]->setRange(Min_Joint_Angle[k][0], Max_Joint_Angle[k][0]);
    }
    _sequenceManager->setPositionType(index);
}

// Only shows the value while the slider is dragged. The hand and the step get it on release, in
// tabSequence_handleSliderReleased, so a drag does not send a command for every pixel.
void MainWindow::tabSequence_handleSliderMoved(uint8_t motor, int value)
{
    if (motor >= kSeqMotorCount)
        return;
    if (isSequenceDegreeMode())
        _seqPosEdits[motor]->setText(hundredthsToAngleText(static_cast<int16_t>(value)));
    else
        _seqPosEdits[motor]->setText(QString::number(static_cast<uint16_t>(value)));
}

// Sends the slider's value to one motor, reads back the target the hand reports, and stores that
// target in the current step. If either call fails, the failure is shown and the step and its
// table cell keep their old value.
void MainWindow::tabSequence_handleSliderReleased(uint8_t motor)
{
    // The local copy keeps the protocol object alive through both calls, even if the window binds
    // another one or none while they wait.
    const std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || motor >= kSeqMotorCount)
        return;
    const uint8_t node = currentNodeId();
    const uint8_t speed = editTextToSpeed(_seqSpeedEdits[motor]->text());
    const int value = _seqPosSliders[motor]->value();
    int target = 0;
    if (isSequenceDegreeMode()) {
        uint8_t status = protocol->setFingerAngle(node, motor, static_cast<int16_t>(value), speed);
        if (status != VarnProtocol::STATUS_OK) {
            showDeviceFailure(*protocol, QStringLiteral("setFingerAngle"), node, status, false);
            return;
        }
        int16_t angleTarget = 0;
        int16_t anglePresent = 0;
        // The step must hold what the hand accepted, not what was asked for: if the slider sends
        // 3000 and the hand reports 2800 as its target, 2800 goes into the text, the slider, the
        // step and the table.
        status = protocol->getFingerAngle(node, motor, &angleTarget, &anglePresent);
        if (status != VarnProtocol::STATUS_OK) {
            showDeviceFailure(*protocol, QStringLiteral("getFingerAngle"), node, status, false);
            return;
        }
        target = angleTarget;
        _seqPosEdits[motor]->setText(hundredthsToAngleText(angleTarget));
        _seqPosSliders[motor]->setValue(angleTarget);
    } else {
        uint8_t status = protocol->setFingerPos(node, motor, static_cast<uint16_t>(value), speed);
        if (status != VarnProtocol::STATUS_OK) {
            showDeviceFailure(*protocol, QStringLiteral("setFingerPos"), node, status, false);
            return;
        }
        uint16_t posTarget = 0;
        uint16_t posPresent = 0;
        status = protocol->getFingerPos(node, motor, &posTarget, &posPresent);
        if (status != VarnProtocol::STATUS_OK) {
            showDeviceFailure(*protocol, QStringLiteral("getFingerPos"), node, status, false);
            return;
        }
        target = posTarget;
        _seqPosEdits[motor]->setText(QString::number(posTarget));
    }

    // The row is taken after the calls: the table may have changed while they waited.
    const int row = ui->tableWidget_Seq->currentRow();
    // A reference to the live list, so the bounds check counts the steps as they are now. It is
    // const: the step is copied, changed and put back through the manager.
    const QList<SequenceDataItem>& steps = _sequenceManager->_sequenceData.sequences;
    if (row < 0 || row >= steps.size())
        return;
    SequenceDataItem step = steps.at(row);
    // A step read from a file for a smaller hand keeps its length: no value is made up for a motor
    // it does not hold.
    if (motor >= step.position.size())
        return;
    step.position[motor] = target;
    _sequenceManager->updateSequenceDataItem(row, step);
    // Steps are indexed by motor, table columns through this mapping. Using the motor number
    // directly as a column would skip the mapping that the insert and load paths use.
    setSequenceCell(row, FINGER_COLUMN_MAPPING[motor], target);
}

// Text that is no number reads as 0 and is raised to 1, so an empty box gives 1, "300" gives 255
// and "80" stays 80. The box shows the corrected number; the table has no speed column, so only
// the sequence is updated. Without a current step the text stays as typed.
void MainWindow::tabSequence_handleSpeedEdit(uint8_t motor)
{
    const int row = ui->tableWidget_Seq->currentRow();
    const QList<SequenceDataItem>& steps = _sequenceManager->_sequenceData.sequences;
    if (row < 0 || row >= steps.size() || motor >= kSeqMotorCount)
        return;
    QLineEdit* edit = _seqSpeedEdits[motor];
    const int speed = std::clamp(edit->text().toInt(), kSpeedMin, kSpeedMax);
    edit->setText(QString::number(speed));
    SequenceDataItem step = steps.at(row);
    if (motor >= step.speed.size())
        return;
    step.speed[motor] = speed;
    _sequenceManager->updateSequenceDataItem(row, step);
}

void MainWindow::tabSequence_handlePosEdit(uint8_t) {}

// Stores the wait of the current step, limited to what a step may hold: 70000 becomes 65535 and
// -20 becomes 0, and the box is rewritten in both cases so that it shows the stored value.
void MainWindow::on_lineEdit_SeqDelay_editingFinished()
{
    const int row = ui->tableWidget_Seq->currentRow();
    const QList<SequenceDataItem>& steps = _sequenceManager->_sequenceData.sequences;
    if (row < 0 || row >= steps.size())
        return;
    // Not a number in the int range: 0, and the text stays as typed.
    int delay = ui->lineEdit_SeqDelay->text().toInt();
    if (delay > kDelayMaxMs) {
        delay = kDelayMaxMs;
        ui->lineEdit_SeqDelay->setText(QString::number(kDelayMaxMs));
    } else if (delay < 0) {
        delay = 0;
        ui->lineEdit_SeqDelay->setText(QStringLiteral("0"));
    }
    SequenceDataItem step = steps.at(row);
    step.delay = delay;
    _sequenceManager->updateSequenceDataItem(row, step);
}

// Previews the newly current row. Passing the row as start and end with forEdit set makes the
// player open the fingers first, then send this step, and end after its delay: for row 2 the end
// test is 3 >= 2, so no further step follows. A move to another column of the same row previews it
// again.
void MainWindow::on_tableWidget_Seq_currentCellChanged(int currentRow, int, int, int)
{
    if (currentRow == -1 || !_protocol)
        return;
    updateSequenceTab();
    // Previews the row current when it runs: of several row changes made during a wait the last counts.
    motionCall("SeqPreview", [this] {
        const int row = ui->tableWidget_Seq->currentRow();
        if (row == -1 || !_protocol)
            return;
        // Refused while a play runs, such as the play whose step made this row current.
        _sequencePlayer->play(_sequenceManager->_sequenceData, row, row, true);
        // If the preview started, the player's timer now runs and this leaves only Stop open until
        // the player reports the end.
        updateSequenceTab();
    });
}

// Sends the clicked step once: start equal to end without forEdit starts no timer, so neither the
// finger opening nor the wait for arrival takes place. The row is checked against the sequence
// when the call runs, since steps may have been deleted since the click.
void MainWindow::on_tableWidget_Seq_cellDoubleClicked(int row, int)
{
    if (row == -1 || !_protocol)
        return;
    motionCall("SeqSendStep", [this, row] {
        if (_protocol && row < _sequenceManager->_sequenceData.sequences.size())
            _sequencePlayer->play(_sequenceManager->_sequenceData, row, row, false);
    });
}

// Takes the player's reports. During a normal play the table follows the step being sent; a
// preview leaves the selection alone. When the timer is not running, the editor is filled from the
// current row. A non-empty error text is the reason a play ended or a command failed.
void MainWindow::updatePlaying(bool isPlaying, int sequenceIndex, qint64 periodInMS, QString errMsg)
{
    Q_UNUSED(periodInMS);
    if (isPlaying && !_sequencePlayer->isPlayForEdit())
        ui->tableWidget_Seq->setCurrentCell(sequenceIndex, 0);
    // Also after a play that is not a preview: the table followed it to another row, and an editor
    // still showing the old row's values would store them into the new current step.
    if (!isPlaying)
        updateEditCell();
    if (!errMsg.isEmpty())
        showErrorOnStatusBar(errMsg, Qt::red);
    updateSequenceTab();
}

// Fills the editor from the current step, with the hand asked only for how many motors to show.
// Without a hand or a valid row the boxes keep their text and only the enabled states are
// refreshed.
void MainWindow::updateEditCell()
{
    const std::shared_ptr<VarnProtocol> protocol = _protocol;
    const int row = ui->tableWidget_Seq->currentRow();
    const QList<SequenceDataItem>& steps = _sequenceManager->_sequenceData.sequences;
    if (!protocol || row < 0 || row >= steps.size()) {
        updateSequenceTab();
        return;
    }
    // A copy, not a reference: the list may change while the call below waits for the hand, and
    // the loop still reads this step afterwards.
    const SequenceDataItem step = steps.at(row);
    ui->lineEdit_SeqDelay->setText(QString::number(step.delay));

    // Only the motor count is used.
    uint16_t targets[kSeqMotorCount] = {};
    uint16_t presents[kSeqMotorCount] = {};
    // Goes in as the room in the two buffers and is read afterwards as the number of motors, hence
    // the cap that follows.
    uint8_t count = kSeqMotorCount;
    protocol->getFingerPosAll(currentNodeId(), targets, presents, &count);
    count = std::min<uint8_t>(count, kSeqMotorCount);

    const bool isDegree = isSequenceDegreeMode();
    for (int k = 0; k < count; ++k) {
        // Motors the step holds no values for (a file written for a smaller hand) stay empty.
        if (k < step.position.size()) {
            const int value = step.position.at(k);
            _seqPosEdits[k]->setText(isDegree ? hundredthsToAngleText(static_cast<int16_t>(value)) : QString::number(value));
            // A value outside the slider's range leaves the slider at its bound, while the text
            // beside it shows the step's own value. The step itself is not changed by this.
            _seqPosSliders[k]->setValue(value);
        }
        if (k < step.speed.size())
            _seqSpeedEdits[k]->setText(QString::number(step.speed.at(k)));
    }
    updateSequenceTab();
}

void MainWindow::on_pushButton_SeqInsert_clicked()
{
    panelCall("SeqInsert", [this] { insertSequenceStep(); });
}

// Turns the hand's present pose into a new step behind the current one. Table row and step get the
// same index, with no call to the hand between the two insertions, so row n of the table remains
// step n of the sequence.
void MainWindow::insertSequenceStep()
{
    // The pose is read before anything is inserted: a click handled while the read waits must not
    // find a table row without its step.
    int pose[kSeqMotorCount] = {};
    uint8_t count = kSeqMotorCount;
    if (const std::shared_ptr<VarnProtocol> protocol = _protocol) {
        const uint8_t node = currentNodeId();
        uint8_t status = VarnProtocol::STATUS_OK;
        if (isSequenceDegreeMode()) {
            int16_t targets[kSeqMotorCount] = {};
            int16_t presents[kSeqMotorCount] = {};
            status = protocol->getFingerAngleAll(node, targets, presents, &count);
            // Takes the present values, not the targets: the step records where the fingers stand,
            // even if they never reached their last target. The status is part of the loop
            // condition, so a failed read leaves the zeros.
            for (int k = 0; status == VarnProtocol::STATUS_OK && k < std::min<int>(count, kSeqMotorCount); ++k)
                pose[k] = presents[k];
        } else {
            uint16_t targets[kSeqMotorCount] = {};
            uint16_t presents[kSeqMotorCount] = {};
            status = protocol->getFingerPosAll(node, targets, presents, &count);
            for (int k = 0; status == VarnProtocol::STATUS_OK && k < std::min<int>(count, kSeqMotorCount); ++k)
                pose[k] = presents[k];
        }
        // A failed read is not reported: the step gets six zeros.
        if (status != VarnProtocol::STATUS_OK)
            count = kSeqMotorCount;
    }
    count = std::min<uint8_t>(count, kSeqMotorCount);

    QTableWidget* table = ui->tableWidget_Seq;
    const int current = table->currentRow();
    // Row 2 current gives index 3. With no current row the new step goes to index 1, behind the
    // first, or to 0 in an empty table.
    const int at = current >= 0 ? current + 1 : (table->rowCount() > 0 ? 1 : 0);
    table->insertRow(at);
    for (int k = 0; k < kSeqMotorCount; ++k)
        setSequenceCell(at, FINGER_COLUMN_MAPPING[k], pose[k]);

    SequenceDataItem step;
    // The step gets one position per motor reported: for a hand with 4 motors, 4 positions but 6
    // speeds. The player skips a motor that lacks either value, so the zeros shown in the other
    // two columns are never sent.
    for (int k = 0; k < count; ++k)
        step.position.append(pose[k]);
    for (int k = 0; k < kSeqMotorCount; ++k)
        step.speed.append(kInsertedSpeed);
    step.delay = 0;
    _sequenceManager->insertSequenceDataItem(at, step);

    // Making the new row current previews it and refreshes the tab.
    // A close or a link change within the delay voids the preview: it would drive a hand no longer open.
    const quint64 generation = _pollGeneration;
    // With this window as context, Qt drops the call if the window is destroyed first. The row
    // test covers rows deleted within the 100 ms.
    QTimer::singleShot(kInsertPreviewMs, this, [this, at, generation] {
        if (generation == _pollGeneration && at < ui->tableWidget_Seq->rowCount())
            ui->tableWidget_Seq->setCurrentCell(at, 0);
    });
}

// Example with rows 0 to 3 and row 1 deleted: the table first makes row 2 current, and index 2
// still names the right step because the sequence holds all four. Once both removals are done,
// that step is index 1 in the table and in the sequence.
void MainWindow::on_pushButton_SeqDelete_clicked()
{
    QTableWidget* table = ui->tableWidget_Seq;
    const int row = table->currentRow();
    if (table->rowCount() == 0 || row < 0)
        return;
    // The row goes first: the table makes the next row current while it still has its old index,
    // and its preview finds that step in the sequence at that index.
    table->removeRow(row);
    _sequenceManager->removeSequenceDataItem(row);
    updateSequenceTab();
}

void MainWindow::on_pushButton_SeqUp_clicked()
{
    QTableWidget* table = ui->tableWidget_Seq;
    const int row = table->currentRow();
    if (table->rowCount() == 0 || row <= 0)
        return;
    SwapSequenceRow(row, row - 1);
    _sequenceManager->swapSequenceDataItem(row, row - 1);
    // Selecting comes after both swaps: it makes the moved row current and so previews it, and the
    // preview must find the moved step at its new index. It also lets repeated clicks carry the
    // same step further.
    table->selectRow(row - 1);
}

void MainWindow::on_pushButton_SeqDown_clicked()
{
    QTableWidget* table = ui->tableWidget_Seq;
    const int row = table->currentRow();
    if (table->rowCount() == 0 || row < 0 || row + 1 >= table->rowCount())
        return;
    SwapSequenceRow(row, row + 1);
    _sequenceManager->swapSequenceDataItem(row, row + 1);
    table->selectRow(row + 1);
}

// Exchanges only the texts of the two rows; the caller has to swap the steps in the manager as
// well, or table and sequence disagree. Both rows are read completely before anything is written,
// since setItem deletes the old cells.
void MainWindow::SwapSequenceRow(int a, int b)
{
    QTableWidget* table = ui->tableWidget_Seq;
    // A row loaded from a short step has no cell in some columns: it reads as empty.
    const auto textAt = [table](int row, int column) {
        const QTableWidgetItem* cell = table->item(row, column);
        return cell ? cell->text() : QString();
    };
    QStringList textsA;
    QStringList textsB;
    for (int column = 0; column < kSeqMotorCount; ++column) {
        textsA.append(textAt(a, column));
        textsB.append(textAt(b, column));
    }
    // Runs over table columns, not motors, so no mapping is needed here. A cell missing in one row
    // becomes a cell with empty text in the other.
    for (int column = 0; column < kSeqMotorCount; ++column) {
        for (const auto& [row, text] : {std::pair{a, textsB.at(column)}, std::pair{b, textsA.at(column)}}) {
            auto* cell = new MyQTableWidgetItem(text);
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, column, cell);
        }
    }
}

void MainWindow::on_pushButton_SeqRun_clicked()
{
    motionCall("SeqRun", [this] { runSequence(); });
}

// Plays from the current row to the end; from the last row, or with none current, it starts over.
// With 5 rows, row 2 plays steps 2, 3 and 4, and row 4 plays all five. An empty table asks for
// step 0, which the player refuses.
void MainWindow::runSequence()
{
    QTableWidget* table = ui->tableWidget_Seq;
    int start = table->currentRow();
    if (start < 0 || start == table->rowCount() - 1)
        start = 0;
    // A single step is sent once, with no timer and no end to wait for; the -1 below stands for
    // the step count.
    if (table->rowCount() == 1)
        _sequencePlayer->play(_sequenceManager->_sequenceData, 0, 0, false);
    else
        _sequencePlayer->play(_sequenceManager->_sequenceData, start, -1, false);
}

// Calls the player directly instead of through motionCall as Run does. Even with no timer running,
// stop() cancels a first step that is still going out: its remaining motors get no command.
void MainWindow::on_pushButton_SeqStop_clicked()
{
    _sequencePlayer->stop();
}

void MainWindow::on_pushButton_SeqLoad_clicked()
{
    const QString name = QFileDialog::getOpenFileName(this, QString::fromLatin1(kFileCaption), QString(),
                                                      QString::fromLatin1(kFileFilter));
    if (name.isEmpty())
        return;
    QFile file(name);
    // A failed load leaves the previous sequence in the manager, so the table still matches it and
    // is not rebuilt.
    if (!_sequenceManager->loadSequenceData(file)) {
        updateSequenceTab();
        return;
    }
    const SequenceData& data = _sequenceManager->_sequenceData;
    // The unit is set before the rows are filled, so that label, slider ranges and later edits fit
    // the loaded values. The slot writes the same type back that the file gave.
    ui->comboBox_SeqPosOrAngle->setCurrentIndex(data.position_type == SequenceData::POS_TYPE_POSITION ? kTicksMode
                                                                                                     : kDegreeMode);
    QTableWidget* table = ui->tableWidget_Seq;
    table->clearSelection();
    // Dropping all rows leaves no current row, which the change slot ignores. No preview can
    // therefore run while the table is only partly filled from the new sequence.
    table->setRowCount(0);
    for (int row = 0; row < data.sequences.size(); ++row) {
        table->insertRow(row);
        const QList<int>& position = data.sequences.at(row).position;
        // The table has a column for six motors; further entries of a step are kept but not shown.
        for (int k = 0; k < std::min<int>(position.size(), kSeqMotorCount); ++k)
            setSequenceCell(row, FINGER_COLUMN_MAPPING[k], position.at(k));
    }
    updateSequenceTab();
}

void MainWindow::on_pushButton_SeqSave_clicked()
{
    QString name = QFileDialog::getSaveFileName(this, QString::fromLatin1(kFileCaption), QString(),
                                                QString::fromLatin1(kFileFilter));
    if (name.isEmpty())
        return;
    // "wave" becomes "wave.json", while "wave.JSON" stays as it is.
    if (!name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        name += QLatin1String(".json");
    // Only carries the name; it is not opened here. The manager writes through a file of its own
    // and replaces the target once the content is complete.
    QFile file(name);
    // A sequence that did not reach the disk must not pass for saved.
    if (!_sequenceManager->saveSequenceData(file))
        showErrorOnStatusBar(tr("Saving '%1' failed").arg(name), Qt::red);
}

void MainWindow::on_pushButton_SeqReadFromDev_clicked() {}
void MainWindow::on_pushButton_SeqWriteToDev_clicked() {}
void MainWindow::on_pushButton_SeqRunOnDev_clicked() {}
void MainWindow::on_pushButton_SeqStopOnDev_clicked() {}

// The slots follow Qt's on_<object>_<signal> naming, by which connectSlotsByName binds them: a
// widget renamed in the form needs its slot renamed too. Each passes its motor number on, 0 to 5.
void MainWindow::on_verticalSlider_SeqPos0_sliderMoved(int position) { tabSequence_handleSliderMoved(0, position); }
void MainWindow::on_verticalSlider_SeqPos1_sliderMoved(int position) { tabSequence_handleSliderMoved(1, position); }
void MainWindow::on_verticalSlider_SeqPos2_sliderMoved(int position) { tabSequence_handleSliderMoved(2, position); }
void MainWindow::on_verticalSlider_SeqPos3_sliderMoved(int position) { tabSequence_handleSliderMoved(3, position); }
void MainWindow::on_verticalSlider_SeqPos4_sliderMoved(int position) { tabSequence_handleSliderMoved(4, position); }
void MainWindow::on_verticalSlider_SeqPos5_sliderMoved(int position) { tabSequence_handleSliderMoved(5, position); }

// The call carries only the motor number. Slider value, speed and current row are read when it
// runs, so a call that had to wait sends the value the slider has by then.
void MainWindow::on_verticalSlider_SeqPos0_sliderReleased()
{
    motionCall("SeqPos0", [this] { tabSequence_handleSliderReleased(0); });
}
void MainWindow::on_verticalSlider_SeqPos1_sliderReleased()
{
    motionCall("SeqPos1", [this] { tabSequence_handleSliderReleased(1); });
}
void MainWindow::on_verticalSlider_SeqPos2_sliderReleased()
{
    motionCall("SeqPos2", [this] { tabSequence_handleSliderReleased(2); });
}
void MainWindow::on_verticalSlider_SeqPos3_sliderReleased()
{
    motionCall("SeqPos3", [this] { tabSequence_handleSliderReleased(3); });
}
void MainWindow::on_verticalSlider_SeqPos4_sliderReleased()
{
    motionCall("SeqPos4", [this] { tabSequence_handleSliderReleased(4); });
}
void MainWindow::on_verticalSlider_SeqPos5_sliderReleased()
{
    motionCall("SeqPos5", [this] { tabSequence_handleSliderReleased(5); });
}

void MainWindow::on_lineEdit_SeqPos0_editingFinished() { tabSequence_handlePosEdit(0); }
void MainWindow::on_lineEdit_SeqPos1_editingFinished() { tabSequence_handlePosEdit(1); }
void MainWindow::on_lineEdit_SeqPos2_editingFinished() { tabSequence_handlePosEdit(2); }
void MainWindow::on_lineEdit_SeqPos3_editingFinished() { tabSequence_handlePosEdit(3); }
void MainWindow::on_lineEdit_SeqPos4_editingFinished() { tabSequence_handlePosEdit(4); }
void MainWindow::on_lineEdit_SeqPos5_editingFinished() { tabSequence_handlePosEdit(5); }

// Qt emits editingFinished on Return or when the box loses the focus, not per key, so the limits
// do not interfere while a number is being typed.
void MainWindow::on_lineEdit_SeqSpeed0_editingFinished() { tabSequence_handleSpeedEdit(0); }
void MainWindow::on_lineEdit_SeqSpeed1_editingFinished() { tabSequence_handleSpeedEdit(1); }
void MainWindow::on_lineEdit_SeqSpeed2_editingFinished() { tabSequence_handleSpeedEdit(2); }
void MainWindow::on_lineEdit_SeqSpeed3_editingFinished() { tabSequence_handleSpeedEdit(3); }
void MainWindow::on_lineEdit_SeqSpeed4_editingFinished() { tabSequence_handleSpeedEdit(4); }
void MainWindow::on_lineEdit_SeqSpeed5_editingFinished() { tabSequence_handleSpeedEdit(5); }
