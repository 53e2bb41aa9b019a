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
// Number of motor columns on the tab. It bounds every finger index in the read and write handlers,
// so valid fingers are 0 to 5, and it sizes the position arrays in reloadSettingInfo. The edit and
// button lists need at least this many columns, because enableWidgetsForSettingTab walks all of
// them unchecked.
constexpr uint8_t kSettingMotorCount = 6;
constexpr int kSettingLoadedMessageMs = 2000;
}

// Tests for emptiness alone: a blank or a word passes here and goes on to the number conversion.
// With an edit empty it returns false at once, while the message box is still queued under the
// Write's own button name. The caller must return on false, or the write would be queued behind
// the message.
bool MainWindow::checkParametersComplete(const QByteArray& button, const QList<QLineEdit*>& edits)
{
    const bool isComplete =
        std::none_of(edits.begin(), edits.end(), [](const QLineEdit* edit) { return edit->text().isEmpty(); });
    if (!isComplete) {
        // In the Write's place: a box opened inside a waiting call would hold that call's answer until
        // it is closed, and the call would time out.
        panelCall(button.constData(), [this] {
            QMessageBox::critical(this, tr("VarnSetting"), tr("Please check parameter is complete"), QMessageBox::Ok);
        });
    }
    return isComplete;
}

// Asks the hand directly, without queueing, so it has to run inside a panelCall, a reload or a
// send that is already running. On a failure the four edits keep the text they had.
void MainWindow::tabSetting_handleReadPID(uint8_t finger)
{
    // The local copy holds a reference to the instance for the whole call, even if _protocol is
    // reset or replaced while the call waits.
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kSettingMotorCount)
        return;
    const uint8_t node = currentNodeId();
    float p = 0, i = 0, d = 0, g = 0;
    const uint8_t status = protocol->getFingerPID(node, finger, &p, &i, &d, &g);
    if (status != VarnProtocol::STATUS_OK) {
        // With false as the last argument a time-out reads as the plain failure text.
        showDeviceFailure(*protocol, QStringLiteral("getFingerPID"), node, status, false);
        return;
    }
    // The order P, I, D, G matches rows 0 to 3 of the edits. queueGainsWrite reads the rows back
    // in the same order, so both must change together.
    const float gains[4] = {p, i, d, g};
    // Two decimals are shown: a gain of 1.234 appears as 1.23, and a Write after that takes its
    // value from the shown text.
    for (int k = 0; k < 4; ++k)
        _settingPIDEdits[k][finger]->setText(QString::asprintf("%.2f", static_cast<double>(gains[k])));
}

// Runs at the click and sends nothing itself: queueGainsWrite takes the values now, and
// tabSetting_sendPID talks to the hand when the queued call runs.
void MainWindow::tabSetting_handleWritePID(uint8_t finger)
{
    if (!_protocol || finger >= kSettingMotorCount)
        return;
    // The button name is built from the finger, so finger 2 gives "SettingWritePID2". It has the
    // same form as the names the Read slots pass.
    queueGainsWrite(QByteArray("SettingWritePID") + QByteArray::number(finger), _settingPIDEdits, finger,
                    [this, finger](float p, float i, float d, float g) { tabSetting_sendPID(finger, p, i, d, g); });
}

// Rows are indexed by gain first, then by finger. The caller must pass at least four rows and a
// finger already checked against their length, since nothing is checked here. The send function is
// moved into the queued call and gets plain numbers, so it never needs to look at the edits.
void MainWindow::queueGainsWrite(const QByteArray& button, const QList<QList<QLineEdit*>>& rows, uint8_t finger,
                                 std::function<void(float, float, float, float)> send)
{
    // The values shown at the click: a Read queued before it fills these edits before the write runs.
    const QList<QLineEdit*> edits = {rows[0][finger], rows[1][finger], rows[2][finger], rows[3][finger]};
    // Tested before the conversion, so an empty gain is refused with a message instead of being
    // turned into a number.
    if (!checkParametersComplete(button, edits))
        return;
    const float p = editTextToFloat(edits[0]->text());
    const float i = editTextToFloat(edits[1]->text());
    const float d = editTextToFloat(edits[2]->text());
    const float g = editTextToFloat(edits[3]->text());
    // The closure holds copies of the four floats. Typing in the edits after the click does not
    // change what is sent.
    panelCall(button.constData(), [send = std::move(send), p, i, d, g] { send(p, i, d, g); });
}

// Runs later than the click, so the protocol and node are fetched again here: the hand may have
// been closed in between, and then nothing is sent. The finger is not checked again;
// tabSetting_handleWritePID has done that.
void MainWindow::tabSetting_sendPID(uint8_t finger, float p, float i, float d, float g)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();
    const uint8_t status = protocol->setFingerPID(node, finger, p, i, d, g);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerPID"), node, status, false);
        // A refused write skips the read-back, which leaves the typed gains in place for another
        // try.
        return;
    }
    // Reads the gains back within the same queued call, so the edits end up showing what the hand
    // reports and not what was typed.
    tabSetting_handleReadPID(finger);
}

// There is one value per motor, so the edit list is indexed by finger alone, unlike the gain and
// stop rows with their two indexes.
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

// Like the gains, the limit is taken from the edit at the click and carried as a number into the
// queued call.
void MainWindow::tabSetting_handleWriteCurrentLimit(uint8_t finger)
{
    if (!_protocol || finger >= kSettingMotorCount)
        return;
    // No completeness check here: an empty edit writes 0.
    const uint16_t limit = editTextToLow16(_settingCurrentLimitEdits[finger]->text());
    panelCall((QByteArray("SettingWriteCurrentLimit") + QByteArray::number(finger)).constData(),
              [this, finger, limit] { tabSetting_sendCurrentLimit(finger, limit); });
}

// Looks up the protocol again when the queued call runs, and relies on the range check made at the
// click for the finger.
void MainWindow::tabSetting_sendCurrentLimit(uint8_t finger, uint16_t limit)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();
    const uint8_t status = protocol->setFingerCurrentLimit(node, finger, limit);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerCurrentLimit"), node, status, false);
        return;
    }
    // Called directly and not through panelCall, since this code already runs inside one. The edit
    // then shows the limit the hand reports.
    tabSetting_handleReadCurrentLimit(finger);
}

// Fills the four stop rows of one motor column. A failed read leaves the column as it was.
void MainWindow::tabSetting_handleReadStopParam(uint8_t finger)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kSettingMotorCount)
        return;
    const uint8_t node = currentNodeId();
    // Same order as the rows and as the write: stall speed, stall current, stop time, retry time.
    uint16_t values[4] = {0, 0, 0, 0};
    const uint8_t status = protocol->getFingerStopParam(node, finger, &values[0], &values[1], &values[2], &values[3]);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("getFingerStopParam"), node, status, false);
        return;
    }
    for (int k = 0; k < 4; ++k)
        _settingStopParamEdits[k][finger]->setText(QString::number(values[k]));
}

// A non-null timedAs sends the write through timedCall under that label; null sends it directly.
// The closure keeps the bare pointer, so the text must live until the queued call has run, as a
// string literal does.
void MainWindow::tabSetting_handleWriteStopParam(uint8_t finger, const char* timedAs)
{
    if (!_protocol || finger >= kSettingMotorCount)
        return;
    const QList<QLineEdit*> edits = {_settingStopParamEdits[0][finger], _settingStopParamEdits[1][finger],
                                     _settingStopParamEdits[2][finger], _settingStopParamEdits[3][finger]};
    const QByteArray button = QByteArray("SettingWriteStopParam") + QByteArray::number(finger);
    if (!checkParametersComplete(button, edits))
        return;
    // Converted at the click, before anything queued earlier can refill the edits.
    const uint16_t stallSpeed = editTextToUInt16(edits[0]->text());
    const uint16_t stallCurrent = editTextToUInt16(edits[1]->text());
    const uint16_t stopAfter = editTextToUInt16(edits[2]->text());
    const uint16_t retryAfter = editTextToUInt16(edits[3]->text());
    panelCall(button.constData(),
              [this, finger, stallSpeed, stallCurrent, stopAfter, retryAfter, timedAs] {
                  // Capturing by reference works because the lambda is called before the enclosing
                  // closure returns, while the copied values still exist.
                  const auto send = [&] { tabSetting_sendStopParam(finger, stallSpeed, stallCurrent, stopAfter, retryAfter); };
                  if (timedAs)
                      timedCall(timedAs, send);
                  else
                      send();
              });
}

// Sends the four values in one call, then reads them back. As in the other send methods, a hand
// closed since the click makes it return without a message.
void MainWindow::tabSetting_sendStopParam(uint8_t finger, uint16_t stallSpeed, uint16_t stallCurrent, uint16_t stopAfter,
                                          uint16_t retryAfter)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();
    const uint8_t status = protocol->setFingerStopParam(node, finger, stallSpeed, stallCurrent, stopAfter, retryAfter);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerStopParam"), node, status, false);
        return;
    }
    tabSetting_handleReadStopParam(finger);
}

// Fills the whole tab with direct device calls, one after another. With six motors and no sensors
// that is 1 + 6 × 3 = 19 calls. selectDevice sets _protocol before calling it; without a protocol
// it returns and leaves the tab unchanged.
void MainWindow::reloadSettingInfo()
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();

    // Only the motor count of this read is used.
    uint16_t targets[kSettingMotorCount] = {};
    uint16_t presents[kSettingMotorCount] = {};
    // Starts at the capacity of the two arrays.
    uint8_t count = kSettingMotorCount;
    const uint8_t status =
        timedCall("getFingerPosAll()", [&] { return protocol->getFingerPosAll(node, targets, presents, &count); });
    // A failure here is reported but does not end the reload: it goes on with whatever count then
    // holds.
    if (status != VarnProtocol::STATUS_OK)
        showDeviceFailure(*protocol, QStringLiteral("getFingerPosAll"), node, status, true);
    // The panel has six columns whatever the hand reports.
    count = std::min(count, kSettingMotorCount);

    // Locked before the reads, so that nobody types into an edit that a read is about to
    // overwrite. The matching call after the loop opens the columns again.
    enableWidgetsForSettingTab(false, count);
    clearSettingInfo();
    for (uint8_t m = 0; m < count; ++m) {
        tabSetting_handleReadPID(m);
        tabSetting_handleReadStopParam(m);
        tabSetting_handleReadCurrentLimit(m);
        // Force targets are read just for a hand with sensors, so _sensorType has to be settled
        // before the reload, as selectDevice does.
        if (_sensorType != 0)
            tabForcePID_handleReadForceTarget(m);
    }
    // Reached even when single reads failed, which leaves the Read buttons usable for another try.
    enableWidgetsForSettingTab(true, count);
    statusBar()->showMessage(tr("Setting loaded"), kSettingLoadedMessageMs);
}

// Visits all six columns on each call, so those beyond count are locked and not left in their
// earlier state. With on true and a count of 4, columns 0 to 3 open and 4 and 5 are locked. With
// on false every column is locked and count has no effect.
void MainWindow::enableWidgetsForSettingTab(bool on, uint8_t count)
{
    count = std::min(count, kSettingMotorCount);
    for (uint8_t m = 0; m < kSettingMotorCount; ++m) {
        const bool open = on && m < count;
        // Read-only edits still let their text be selected and copied. The as_const keeps the loop
        // from detaching the shared Qt list.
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

// The Read slots wrap their handler in panelCall because the handler asks the hand at once. The
// digit in the name and the finger argument must stay the same number.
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

// The Write slots call their handler directly: it must take the edit texts at the click and does
// its own queueing. Wrapped in panelCall, it could pick up values that an earlier queued Read had
// just filled in.
void MainWindow::on_pushButton_SettingWritePID0_clicked()
{
    tabSetting_handleWritePID(0);
}
void MainWindow::on_pushButton_SettingWritePID1_clicked()
{
    tabSetting_handleWritePID(1);
}
void MainWindow::on_pushButton_SettingWritePID2_clicked()
{
    tabSetting_handleWritePID(2);
}
void MainWindow::on_pushButton_SettingWritePID3_clicked()
{
    tabSetting_handleWritePID(3);
}
void MainWindow::on_pushButton_SettingWritePID4_clicked()
{
    tabSetting_handleWritePID(4);
}
void MainWindow::on_pushButton_SettingWritePID5_clicked()
{
    tabSetting_handleWritePID(5);
}

// Queued like the gain reads, under a name of its own for each motor.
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

// Not wrapped here either, since the handler takes the limit first and then queues the send.
void MainWindow::on_pushButton_SettingWriteCurrentLimit0_clicked()
{
    tabSetting_handleWriteCurrentLimit(0);
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit1_clicked()
{
    tabSetting_handleWriteCurrentLimit(1);
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit2_clicked()
{
    tabSetting_handleWriteCurrentLimit(2);
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit3_clicked()
{
    tabSetting_handleWriteCurrentLimit(3);
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit4_clicked()
{
    tabSetting_handleWriteCurrentLimit(4);
}
void MainWindow::on_pushButton_SettingWriteCurrentLimit5_clicked()
{
    tabSetting_handleWriteCurrentLimit(5);
}

// One click refreshes all four stop values of the motor, as they come from a single device call.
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

// The completeness check also runs at this click, so an empty edit leads to the message and no
// write is queued.
void MainWindow::on_pushButton_SettingWriteStopParam0_clicked()
{
    tabSetting_handleWriteStopParam(0);
}
void MainWindow::on_pushButton_SettingWriteStopParam1_clicked()
{
    // Timed where the hand is asked, when the write runs.
    tabSetting_handleWriteStopParam(1, "getstopparam()");
}
void MainWindow::on_pushButton_SettingWriteStopParam2_clicked()
{
    tabSetting_handleWriteStopParam(2);
}
void MainWindow::on_pushButton_SettingWriteStopParam3_clicked()
{
    tabSetting_handleWriteStopParam(3);
}
void MainWindow::on_pushButton_SettingWriteStopParam4_clicked()
{
    tabSetting_handleWriteStopParam(4);
}
void MainWindow::on_pushButton_SettingWriteStopParam5_clicked()
{
    tabSetting_handleWriteStopParam(5);
}
