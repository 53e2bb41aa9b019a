// ForceSetting and ForceView tabs: force-control gains and targets, and the live tactile readings drawn by
// the force view every 100 ms.

#include "mainwindow.h"

#include "elapsed_log.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "AbstractForceView.h"
#include "ForceViewFactory.h"
#include "joint_angles.h"
#include "varn_protocol.h"

namespace {
// Each button handler here runs one exchange with the hand: it takes its own copy of the protocol
// pointer, makes the call, and either reports the failure or fills the edits. Writes end with a
// read, so the edits then show what the hand holds. The live part is a timer tick that reads the
// sensor regions one after another, writes a readout per region and passes the collected values to
// the drawn hand. Calls can wait while other events run, so the tick guards itself with an active
// flag and a poll generation. The sensor type must be set before the view is built or ticks do any
// work.
constexpr uint8_t kForceMotorCount = 6;
// The thumb root (motor 5) carries no tactile sensor.
constexpr uint8_t kLastForceFinger = 4;
constexpr int kForcePIDTab = 3;
constexpr int kForceViewTab = 4;
constexpr int kForcePIDLoadedMessageMs = 2000;
// Six sensor regions: thumb, index, middle, ring, little finger, palm.
constexpr int kForceRegionCount = 6;
// The last region index; the 3D branch of updateForce loops over the regions below it and reads
// this one separately, as plain bytes.
constexpr int kPalmRegion = 5;
// The most sensor bytes any protocol delivers for one region.
constexpr int kForceBufferBytes = 60;
constexpr uint8_t kSensorDotMatrix = 1;
constexpr uint8_t kSensor3D = 2;
// A 3D point delivers this word when it has no reading.
constexpr uint16_t kNoReadingWord = 0xFFFF;

// Frame, the style sheets' padding and the edit's own text margins, both sides.
constexpr int kReadoutTextMargins = 18;
constexpr qreal kReadoutSmallestPointSize = 6.0;
constexpr qreal kReadoutPointSizeStep = 0.5;

// The form's font, made smaller when the widest readout of the sensor kind would not fit the edit
// (two 3D points read "35355,35355").
void fitReadoutFont(QLineEdit* edit, const QString& widest)
{
    // Starting from the parent's font rather than the edit's own lets a later call grow the text
    // again after an earlier call shrank it.
    QFont font = edit->parentWidget() ? edit->parentWidget()->font() : edit->font();
    const int room = edit->contentsRect().width() - kReadoutTextMargins;
    // The size is tested one step ahead, so the font does not drop below 6 points: a 9 point font
    // can go down to exactly 6.0. A font sized in pixels reports -1 points and stays as it is.
    while (font.pointSizeF() - kReadoutPointSizeStep >= kReadoutSmallestPointSize
           && QFontMetrics(font).horizontalAdvance(widest) > room)
        font.setPointSizeF(font.pointSizeF() - kReadoutPointSizeStep);
    edit->setFont(font);
}

// Magnitude of a normal and a shear force word, truncated.
int pointMagnitude(uint16_t normal, uint16_t shear)
{
    // The casts come before the products because 65535 * 65535 does not fit a 32-bit int. Words
    // 300 and 400 give 500.
    return static_cast<int>(std::sqrt(static_cast<double>(normal) * normal + static_cast<double>(shear) * shear));
}
} // namespace

// Reads the four gains of one motor and shows them with two decimals, so 0.126 appears as 0.13. On
// failure the edits keep their earlier text.
void MainWindow::tabForcePID_handleReadPID(uint8_t finger)
{
    // The local copy keeps the protocol object alive until the handler returns, even if the member
    // is reset while a call waits.
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kForceMotorCount)
        return;
    const uint8_t node = currentNodeId();
    float p = 0, i = 0, d = 0, g = 0;
    const uint8_t status = protocol->getForcePID(node, finger, &p, &i, &d, &g);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("getForcePID"), node, status, false);
        return;
    }
    // This order must match the rows of _forcePIDEdits, which tabForcePID_handleWritePID also
    // reads by index: p, i, d, g.
    const float gains[4] = {p, i, d, g};
    for (int k = 0; k < 4; ++k)
        _forcePIDEdits[k][finger]->setText(QString::asprintf("%.2f", static_cast<double>(gains[k])));
}

void MainWindow::tabForcePID_handleWritePID(uint8_t finger)
{
    if (!_protocol || finger >= kForceMotorCount)
        return;
    queueGainsWrite(QByteArray("ForceWritePID") + QByteArray::number(finger), _forcePIDEdits, finger,
                    [this, finger](float p, float i, float d, float g) { tabForcePID_sendPID(finger, p, i, d, g); });
}

void MainWindow::tabForcePID_sendPID(uint8_t finger, float p, float i, float d, float g)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();
    const uint8_t status = protocol->setFingerForcePID(node, finger, p, i, d, g);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerForcePID"), node, status, false);
        return;
    }
    tabForcePID_handleReadPID(finger);
}

// Shows the force target of motors 0 to 4. Motor 5 has no sensor, so it gets the text NA without
// an exchange.
void MainWindow::tabForcePID_handleReadForceTarget(uint8_t finger)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || finger >= kForceMotorCount)
        return;
    if (finger > kLastForceFinger) {
        _forceTargetEdits[finger]->setText(QStringLiteral("NA"));
        return;
    }
    const uint8_t node = currentNodeId();
    uint16_t target = 0;
    const uint8_t status = protocol->getFingerForceTarget(node, finger, &target);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("getFingerForceTarget"), node, status, false);
        return;
    }
    _forceTargetEdits[finger]->setText(QString::number(target));
}

void MainWindow::tabForcePID_handleWriteForceTarget(uint8_t finger)
{
    if (!_protocol || finger >= kForceMotorCount)
        return;
    if (finger > kLastForceFinger) {
        _forceTargetEdits[finger]->setText(QStringLiteral("NULL"));
        return;
    }
    // No completeness check here: an empty edit writes 0.
    const uint16_t target = editTextToLow16(_forceTargetEdits[finger]->text());
    panelCall((QByteArray("ForceWriteTarget") + QByteArray::number(finger)).constData(),
              [this, finger, target] { tabForcePID_sendForceTarget(finger, target); });
}

void MainWindow::tabForcePID_sendForceTarget(uint8_t finger, uint16_t target)
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();
    const uint8_t status = protocol->setFingerForceTarget(node, finger, target);
    if (status != VarnProtocol::STATUS_OK) {
        showDeviceFailure(*protocol, QStringLiteral("setFingerForceTarget"), node, status, false);
        return;
    }
    tabForcePID_handleReadForceTarget(finger);
}

// Refills the whole ForceSetting tab, with two reads for each of motors 0 to 4. A failed read is
// reported by its handler and the loop goes on with the next one, leaving that edit as the
// clearing left it.
void MainWindow::reloadForcePIDInfo()
{
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    const uint8_t node = currentNodeId();

    // Nothing of this read is used; a hand that does not answer it shows up here first.
    uint16_t targets[kForceMotorCount] = {};
    uint16_t presents[kForceMotorCount] = {};
    // Passed by address: it goes in as the capacity of both arrays.
    uint8_t count = kForceMotorCount;
    const uint8_t status =
        timedCall("getFingerPosAll()", [&] { return protocol->getFingerPosAll(node, targets, presents, &count); });
    if (status != VarnProtocol::STATUS_OK)
        showDeviceFailure(*protocol, QStringLiteral("getFingerPosAll"), node, status, true);

    // Cleared before the loop so that a motor whose read fails does not keep values from an
    // earlier load.
    clearForcePIDInfo();
    for (uint8_t finger = 0; finger <= kLastForceFinger; ++finger) {
        tabForcePID_handleReadPID(finger);
        tabForcePID_handleReadForceTarget(finger);
    }
    // The last finger index plus one is the count, 5, so the row of motor 5 stays read-only with
    // its gain buttons disabled.
    enableWidgetsForForcePIDTab(true, kLastForceFinger + 1);
    statusBar()->showMessage(tr("ForcePID loaded"), kForcePIDLoadedMessageMs);
}

// Shows or hides the ForceSetting tab and opens the rows of the first count motors. With count 3,
// gains and target edits of motors 0 to 2 can be changed, while the target buttons follow the
// sensor fingers 0 to 4 whatever the count is.
void MainWindow::enableWidgetsForForcePIDTab(bool on, uint8_t count)
{
    // Tab 0 is selected before this tab is hidden, so the choice of the next page is not left to
    // QTabWidget.
    if (!on)
        ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setTabVisible(kForcePIDTab, on);
    count = std::min(count, kForceMotorCount);
    for (uint8_t m = 0; m < kForceMotorCount; ++m) {
        const bool open = on && m < count;
        for (const QList<QLineEdit*>& row : std::as_const(_forcePIDEdits))
            row[m]->setReadOnly(!open);
        for (const QList<QPushButton*>& row : std::as_const(_forcePIDButtons))
            row[m]->setEnabled(open);
        // While on is false the tab is hidden.
        _forceTargetEdits[m]->setReadOnly(m >= count);
        for (const QList<QPushButton*>& row : std::as_const(_forceTargetButtons))
            row[m]->setEnabled(on && m <= kLastForceFinger);
    }
}

// Prepares the ForceView tab for the current _sensorType and, when on, replaces the drawn hand.
// Call it after the sensor type has changed, because the readout font and the view are both chosen
// from it here.
void MainWindow::enableWidgetForForceTab(bool on)
{
    // Five digits are enough for one value: 60 bytes of 255 sum to 15300, and the largest
    // magnitude of two words is 92679.
    const QString widestReadout = _sensorType == kSensor3D ? QStringLiteral("00000,00000") : QStringLiteral("00000");
    for (QLineEdit* edit : std::as_const(_forceEdits)) {
        edit->clear();
        fitReadoutFont(edit, widestReadout);
    }
    if (on) {
        ui->tabWidget->setTabVisible(kForceViewTab, true);
        // The window owns the view. The pointer is nulled straight after the delete because the
        // creation below is skipped for a type outside the table, and the later checks rely on
        // null meaning no view.
        delete _forceView;
        _forceView = nullptr;
        if (_sensorType < std::size(SENSOR_TYPES))
            _forceView = ForceViewFactory::create(SENSOR_TYPES[_sensorType].name);
        if (_forceView) {
            // The hand side is set before buildView, the same order
            // on_radioButton_ForceLeft_toggled uses when it rebuilds the scene.
            _forceView->setHandType(ui->radioButton_ForceLeft->isChecked() ? AbstractForceView::HAND_LEFT
                                                                            : AbstractForceView::HAND_RIGHT);
            _forceView->buildView(ui->graphicsView_ForceHand);
        }
    } else {
        ui->tabWidget->setCurrentIndex(0);
        ui->tabWidget->setTabVisible(kForceViewTab, false);
    }

    for (QLineEdit* edit : std::as_const(_forceTargetEdits))
        edit->setVisible(on);
    for (const QList<QPushButton*>& row : std::as_const(_forceTargetButtons))
        for (QPushButton* button : row)
            button->setVisible(on);
    ui->label_ForceTarget->setVisible(on);
    ui->label_ForcePalm->setVisible(on);
    ui->label_SettingMN->setVisible(on);
    ui->pushButton_ClearForce->setEnabled(on);
    ui->radioButton_ForceLeft->setEnabled(on);

    // The first tick then zeroes the sensors.
    if (on)
        on_pushButton_ClearForce_clicked();
}

void MainWindow::updateForce()
{
    std::vector<std::vector<uint16_t>> data(kForceRegionCount);
    const uint8_t node = currentNodeId();
    std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol || _sensorType == 0 || _sensorType >= std::size(SENSOR_TYPES))
        return;
    // Stopped while a call waited (a link action is queued behind it): nothing more goes out.
    const quint64 generation = _pollGeneration;

    if (_clearForceRequest) {
        _clearForceRequest = false;
        const uint8_t status = protocol->resetForce(node);
        if (status != VarnProtocol::STATUS_OK)
            showDeviceFailure(*protocol, QStringLiteral("resetForce"), node, status, false);
        return;
    }

    const SensorType& kind = SENSOR_TYPES[_sensorType];
    uint8_t buffer[kForceBufferBytes] = {};
    // Reads region r; false after reporting a failure. count receives the bytes delivered.
    const auto readRegion = [&](uint8_t region, uint8_t& count) {
        if (generation != _pollGeneration)
            return false;
        count = kind.byteCounts[region];
        const uint8_t status = protocol->getFingerForce(node, region, &count, buffer);
        if (generation != _pollGeneration)
            return false;
        if (status != VarnProtocol::STATUS_OK) {
            showDeviceFailure(*protocol, QStringLiteral("getFingerForce"), node, status, false);
            return false;
        }
        count = std::min<uint8_t>(count, kForceBufferBytes);
        return true;
    };
    // One value per byte; the readout shows their sum.
    const auto takeBytes = [&](uint8_t region, uint8_t count) {
        int sum = 0;
        for (int k = 0; k < count; ++k) {
            data[region].push_back(buffer[k]);
            sum += buffer[k];
        }
        _forceEdits[region]->setText(QString::number(sum));
    };

    if (_sensorType == kSensorDotMatrix) {
        for (uint8_t region = 0; region < kForceRegionCount; ++region) {
            uint8_t count = 0;
            if (!readRegion(region, count))
                break;
            takeBytes(region, count);
        }
    } else if (_sensorType == kSensor3D) {
        for (uint8_t finger = 0; finger < kPalmRegion; ++finger) {
            uint8_t count = 0;
            if (!readRegion(finger, count))
                break;
            std::vector<uint16_t>& words = data[finger];
            for (int k = 0; k + 1 < count; k += 2) {
                const uint16_t word = static_cast<uint16_t>(buffer[k] | (buffer[k + 1] << 8));
                words.push_back(word == kNoReadingWord ? 0 : word);
            }
            // Normal and shear force of the first point, then of the second when it came.
            QString readout;
            if (words.size() >= 2)
                readout = QString::number(pointMagnitude(words[0], words[1]));
            if (count > 11)
                readout += QLatin1Char(',') + QString::number(pointMagnitude(words[3], words[4]));
            _forceEdits[finger]->setText(readout);
        }
        uint8_t count = 0;
        if (readRegion(kPalmRegion, count))
            takeBytes(kPalmRegion, count);
    }

    // The view is the one current now: a hand-side switch may have rebuilt it while the tick waited.
    if (_forceView)
        _forceView->update(data);
}

// Redraws the hand for the chosen side in the existing view. No readings are passed on here; the
// next tick supplies them.
void MainWindow::on_radioButton_ForceLeft_toggled(bool checked)
{
    if (_sensorType == 0 || !_forceView)
        return;
    _forceView->setHandType(checked ? AbstractForceView::HAND_LEFT : AbstractForceView::HAND_RIGHT);
    _forceView->buildView(ui->graphicsView_ForceHand);
}

void MainWindow::on_pushButton_ForceReadPID0_clicked()
{
    panelCall("ForceReadPID0", [this] { tabForcePID_handleReadPID(0); });
}
void MainWindow::on_pushButton_ForceReadPID1_clicked()
{
    panelCall("ForceReadPID1", [this] { tabForcePID_handleReadPID(1); });
}
void MainWindow::on_pushButton_ForceReadPID2_clicked()
{
    panelCall("ForceReadPID2", [this] { tabForcePID_handleReadPID(2); });
}
void MainWindow::on_pushButton_ForceReadPID3_clicked()
{
    panelCall("ForceReadPID3", [this] { tabForcePID_handleReadPID(3); });
}
void MainWindow::on_pushButton_ForceReadPID4_clicked()
{
    panelCall("ForceReadPID4", [this] { tabForcePID_handleReadPID(4); });
}
void MainWindow::on_pushButton_ForceReadPID5_clicked()
{
    panelCall("ForceReadPID5", [this] { tabForcePID_handleReadPID(5); });
}

void MainWindow::on_pushButton_ForceWritePID0_clicked()
{
    tabForcePID_handleWritePID(0);
}
void MainWindow::on_pushButton_ForceWritePID1_clicked()
{
    tabForcePID_handleWritePID(1);
}
void MainWindow::on_pushButton_ForceWritePID2_clicked()
{
    tabForcePID_handleWritePID(2);
}
void MainWindow::on_pushButton_ForceWritePID3_clicked()
{
    tabForcePID_handleWritePID(3);
}
void MainWindow::on_pushButton_ForceWritePID4_clicked()
{
    tabForcePID_handleWritePID(4);
}
void MainWindow::on_pushButton_ForceWritePID5_clicked()
{
    tabForcePID_handleWritePID(5);
}

void MainWindow::on_pushButton_ForceReadTarget0_clicked()
{
    panelCall("ForceReadTarget0", [this] { tabForcePID_handleReadForceTarget(0); });
}
void MainWindow::on_pushButton_ForceReadTarget1_clicked()
{
    panelCall("ForceReadTarget1", [this] { tabForcePID_handleReadForceTarget(1); });
}
void MainWindow::on_pushButton_ForceReadTarget2_clicked()
{
    panelCall("ForceReadTarget2", [this] { tabForcePID_handleReadForceTarget(2); });
}
void MainWindow::on_pushButton_ForceReadTarget3_clicked()
{
    panelCall("ForceReadTarget3", [this] { tabForcePID_handleReadForceTarget(3); });
}
void MainWindow::on_pushButton_ForceReadTarget4_clicked()
{
    panelCall("ForceReadTarget4", [this] { tabForcePID_handleReadForceTarget(4); });
}
void MainWindow::on_pushButton_ForceReadTarget5_clicked()
{
    panelCall("ForceReadTarget5", [this] { tabForcePID_handleReadForceTarget(5); });
}

void MainWindow::on_pushButton_ForceWriteTarget0_clicked()
{
    tabForcePID_handleWriteForceTarget(0);
}
void MainWindow::on_pushButton_ForceWriteTarget1_clicked()
{
    tabForcePID_handleWriteForceTarget(1);
}
void MainWindow::on_pushButton_ForceWriteTarget2_clicked()
{
    tabForcePID_handleWriteForceTarget(2);
}
void MainWindow::on_pushButton_ForceWriteTarget3_clicked()
{
    tabForcePID_handleWriteForceTarget(3);
}
void MainWindow::on_pushButton_ForceWriteTarget4_clicked()
{
    tabForcePID_handleWriteForceTarget(4);
}
void MainWindow::on_pushButton_ForceWriteTarget5_clicked()
{
    tabForcePID_handleWriteForceTarget(5);
}
