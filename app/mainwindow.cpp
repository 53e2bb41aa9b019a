#include "mainwindow.h"

#include "layer_settings.h"
#include "port_list.h"
#include "startup.h"
#include "sequence_manager.h"
#include "sequence_player.h"
#include "status_text.h"
#include "transfer_progress_dialog.h"
#include "ui_mainwindow.h"

#include "transport_settings.h"
#include "varn_protocol.h"

#include "AbstractForceView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>

const SensorType SENSOR_TYPES[3] = {
    {"sensor_unknown", {0, 0, 0, 0, 0, 0}},
    {"sensor_dot_matrix", {35, 60, 60, 60, 32, 55}},
    {"sensor_3d", {6, 12, 12, 12, 6, 55}},
};

const char* const kVarnVersionText = "V1.0-49-b42a6a8";

// Holds the window constructed last; the destructor clears it only while it still points to the
// window being destroyed.
MainWindow* MainWindow::_instance = nullptr;

namespace {

constexpr int kFingerCount = 6;
constexpr int kStatusClearMs = 2000;
constexpr int kStoppingScanBoxMs = 1000;
constexpr int kCurrentTickMs = 200;
constexpr int kForceTickMs = 100;

// The six per-finger widgets "<prefix>0" to "<prefix>5" of the form, in finger order.
template <typename Widget>
QList<Widget*> fingerWidgets(const QWidget* form, const QString& prefix)
{
    // The position in the list is the finger number, and other lists built here line up with it,
    // so the form needs all six names. A missing one stops a debug build at the assert; with
    // asserts compiled out a null is appended and the later fingers keep their positions.
    QList<Widget*> widgets;
    for (int finger = 0; finger < kFingerCount; ++finger) {
        auto* widget = form->findChild<Widget*>(prefix + QString::number(finger));
        Q_ASSERT_X(widget, "fingerWidgets", qPrintable(prefix));
        widgets.append(widget);
    }
    return widgets;
}

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr)
    , _styleDark(QStringLiteral("dark"))
    , _styleLight(QStringLiteral("light"))
    , _styleList{_styleDark, _styleLight}
    , _fwSourceLocal(tr("local"))
    , _fwSourceRemote(tr("remote"))
    , _fwSourceList{_fwSourceLocal, _fwSourceRemote}
    , _hwTypeVersionList{QStringLiteral("1B01")}
    , ui(new Ui_MainWindow)
    , _statusLabel(nullptr)
    , _posInfoSemaphore(0)
    , _sequenceManager(nullptr)
    , _sequencePlayer(nullptr)
    , _scanStop(false)
    , _closing(false)
    , _sensorType(0)
    , _forceView(nullptr)
    , _clearForceRequest(false)
    , _progressDialog(nullptr)
{
    ui->setupUi(this);
    _instance = this;
    _callGate = new DeviceCallGate(this);
    _sequenceManager = new SequenceManager(this);
    _sequencePlayer = new SequencePlayer(this);

    _statusLabel = new QLabel(QString());
    initAppResources();
    setWindowIcon(QIcon(QStringLiteral("://images/icon.ico")));

    const QWidget* form = this;
    for (const char* row : {"P", "I", "D", "G"})
        _settingPIDEdits.append(fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_Setting") + row));
    for (const char* row : {"Speed", "Current", "AfterPeriod", "RetryPeriod"})
        _settingStopParamEdits.append(fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_Setting") + row));
    for (const char* row : {"P", "I", "D", "G"})
        _forcePIDEdits.append(fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_Force") + row));
    _settingCurrentLimitEdits = fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_SettingCurrentLimit"));
    _forceTargetEdits = fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_ForceTarget"));
    const auto readWrite = [form](const QString& readPrefix, const QString& writePrefix) {
        return QList<QList<QPushButton*>>{fingerWidgets<QPushButton>(form, readPrefix),
                                          fingerWidgets<QPushButton>(form, writePrefix)};
    };
    _settingPIDButtons = readWrite(QStringLiteral("pushButton_SettingReadPID"), QStringLiteral("pushButton_SettingWritePID"));
    _settingStopParamButtons = readWrite(QStringLiteral("pushButton_SettingReadStopParam"),
                                         QStringLiteral("pushButton_SettingWriteStopParam"));
    _forcePIDButtons = readWrite(QStringLiteral("pushButton_ForceReadPID"), QStringLiteral("pushButton_ForceWritePID"));
    _settingCurrentLimitButtons = readWrite(QStringLiteral("pushButton_SettingReadCurrentLimit"),
                                            QStringLiteral("pushButton_SettingWriteCurrentLimit"));
    _forceTargetButtons = readWrite(QStringLiteral("pushButton_ForceReadTarget"), QStringLiteral("pushButton_ForceWriteTarget"));
    _runPosEdits = fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_RunPos"));
    _runSpeedEdits = fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_RunSpeed"));
    _runCurrentEdits = fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_RunCurrent"));
    _forceEdits = fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_Force"));
    _runSpeedCtrlEdits = {ui->lineEdit_RunBrakeDistance, ui->lineEdit_RunAccelDistance, ui->lineEdit_RunSpeedRatio};
    _runPosSliders = fingerWidgets<QSlider>(form, QStringLiteral("verticalSlider_RunPos"));
    _runSetPosButtons = fingerWidgets<QPushButton>(form, QStringLiteral("pushButton_RunSetPos"));
    _runSpeedCtrlButtons = {ui->pushButton_RunReadSpeedCtrlParams, ui->pushButton_RunWriteSpeedCtrlParams};
    _seqPosSliders = fingerWidgets<QSlider>(form, QStringLiteral("verticalSlider_SeqPos"));
    _seqPosEdits = fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_SeqPos"));
    _seqSpeedEdits = fingerWidgets<QLineEdit>(form, QStringLiteral("lineEdit_SeqSpeed"));

    setWindowTitle(tr("VarnSetting") + QStringLiteral(" - ") + QLatin1String(kVarnVersionText));

    // The force tabs appear only for a hand with tactile sensors.
    ui->tabWidget->setTabVisible(3, false);
    ui->tabWidget->setTabVisible(4, false);
    ui->tabWidget->setCurrentIndex(0);

    for (QLineEdit* edit : std::as_const(_forceTargetEdits))
        edit->hide();
    for (const QList<QPushButton*>& buttons : std::as_const(_forceTargetButtons))
        for (QPushButton* button : buttons)
            button->hide();
    ui->label_ForceTarget->hide();
    ui->label_SettingMN->hide();

    statusBar()->addPermanentWidget(_statusLabel, 0);

    applyLayerSettings();
    listPorts();

    ui->comboBox_BasicSelfTestLevel->addItems({tr("Wait for command"), tr("Stretch only"), tr("Full self-test")});
    ui->comboBox_BasicBeepSwitch->addItems({tr("Basic Only"), tr("All")});

    ui->tableWidget_Seq->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableWidget_Seq->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableWidget_Seq->setSelectionMode(QAbstractItemView::SingleSelection);

    ui->pushButton_SeqRunOnDev->hide();
    ui->pushButton_SeqStopOnDev->hide();
    ui->pushButton_SeqReadFromDev->hide();
    ui->pushButton_SeqWriteToDev->hide();

    // The firmware progress, both ticks and the sequence player.
    connect(&_forceTimer, &QTimer::timeout, this, [this] { tickCall("ForceTick", &_forceTimer, [this] { updateForce(); }); });
    connect(&_currentTimer, &QTimer::timeout, this,
            [this] { tickCall("RunTick", &_currentTimer, [this] { updateCurrent(); }); });
    _sequencePlayer->setTickRunner([this](std::function<void()> tick) {
        _callGate->runTick(QByteArrayLiteral("SequenceTick"), [this, tick] {
            // Stopped while the tick was pending.
            if (_sequencePlayer->isPlaying())
                tick();
        });
    });
    connect(this, &MainWindow::sig_updateProgress, this, &MainWindow::on_updateProgress);
    connect(_sequencePlayer, &SequencePlayer::sig_updatePlaying, this, &MainWindow::updatePlaying);
    connect(_callGate, &DeviceCallGate::deferring, this, &MainWindow::stopForQueuedLinkAction);
    VarnProtocol::setLinkLostHook([](VarnProtocol& protocol) {
        if (_instance)
            _instance->onLinkLost(protocol);
    });
    // The form leaves the Sequence tab open; without a hand nothing of it may be used.
    enableWidgetsForSequenceTab(0, false);

    setLineEditListInputLimit();
}

MainWindow::~MainWindow()
{
    // The firmware callbacks reach the window through _instance: never leave it dangling.
    if (_instance == this)
        _instance = nullptr;
    // removeWidget takes the label out of the bar without deleting it, so the delete that follows
    // is what frees it.
    statusBar()->removeWidget(_statusLabel);
    delete _statusLabel;
    delete ui;
    // Both pointers start as null, and deleting null does nothing, so a window that never created
    // either object passes through here too.
    delete _progressDialog;
    delete _forceView;
}

const QString& MainWindow::defaultStyle() const
{
    return _styleLight;
}

void MainWindow::showErrorOnStatusBar(const QString& text, const QColor& color)
{
    QPalette palette;
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(color, Qt::SolidPattern));
    _statusLabel->setPalette(palette);
    // The style sheets give every QLabel a colour of their own, which wins over the palette.
    _statusLabel->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                                    .arg(color.red())
                                    .arg(color.green())
                                    .arg(color.blue())
                                    .arg(color.alpha()));
    _statusLabel->setText(text);
    // Each text schedules its own clear; an earlier clear is left running on purpose, so a text shown
    // less than 2 s after another goes when the first one's time is up.
    QLabel* label = _statusLabel;
    // The label is also the timer's context object, so a clear still pending when the label is
    // deleted is dropped and never touches freed memory.
    QTimer::singleShot(kStatusClearMs, Qt::CoarseTimer, label, [label] { label->setText(QString()); });
}

void MainWindow::showDeviceFailure(VarnProtocol& protocol, const QString& operation, uint8_t node, uint8_t status,
                                   bool timeoutAsText)
{
    // The timeout text names the protocol and the node but not the operation. With timeoutAsText
    // false, a timeout is reported like any other status, with the operation and the node's error.
    if (timeoutAsText && status == VarnProtocol::STATUS_TIMEOUT) {
        showErrorOnStatusBar(timeoutText(QString::fromLatin1(protocol.protocolName()), node), Qt::red);
        return;
    }
    showErrorOnStatusBar(operationFailedText(operation, node, status, protocol.getNodeError(node)), Qt::red);
}

uint8_t MainWindow::currentNodeId() const
{
    // With nothing selected, currentData is an invalid variant that reads as 0, so the result
    // alone cannot tell "no entry" from a stored 0; hasDeviceEntry makes that distinction.
    return static_cast<uint8_t>(ui->comboBox_Devices->currentData().toInt() & 0xFF);
}

bool MainWindow::hasDeviceEntry() const
{
    return _protocol && ui->comboBox_Devices->currentIndex() >= 0;
}

void MainWindow::stopPolling()
{
    _currentTimer.stop();
    _forceTimer.stop();
    // Stopping a timer does not end a tick that is already waiting in a device call. The number
    // changes with each stop, so code that kept the old value can notice, once its wait is over,
    // that polling was stopped meanwhile.
    ++_pollGeneration;
    // Its next tick would write to a closed port.
    _sequencePlayer->stop();
}

// Leaves the link itself open, which is why closeEvent can use it during a scan. Clearing the
// sensor type also makes a later click on the clear-force button do nothing.
void MainWindow::stopDeviceTraffic()
{
    stopPolling();
    _scanStop = true;
    _sensorType = 0;
}

void MainWindow::stopForQueuedLinkAction(DeviceCallGate::Kind kind)
{
    stopPolling();
    // A selection, a service dialog queued behind a selection wait for it to finish.
    if (DeviceCallGate::closesOrRetargets(kind) && kind != DeviceCallGate::Selection)
        cancelSelection();
}

void MainWindow::panelCall(const char* button, std::function<void()> work)
{
    _callGate->runOrQueue(QByteArray(button), std::move(work));
}

void MainWindow::tickCall(const char* timerName, const QTimer* timer, std::function<void()> tick)
{
    _callGate->runTick(QByteArray(timerName), [timer, tick = std::move(tick)] {
        // Stopped while the tick was pending (a tab change, a link action).
        if (timer->isActive())
            tick();
    });
}

void MainWindow::motionCall(const char* button, std::function<void()> work)
{
    if (refuseMotionDuringFlow())
        return;
    panelCall(button, std::move(work));
}

bool MainWindow::refuseMotionDuringFlow()
{
    if (!_callGate->isFlowRunning())
        return false;
    // A recalibration changes what positions mean: a target chosen before it ends would be stale.
    showErrorOnStatusBar(tr("Not sent: no motor moves while a recalibration, an update or a selection runs; set it again afterwards"), Qt::red);
    return true;
}

void MainWindow::closeDevice()
{
    ++_linkGeneration;
    stopDeviceTraffic();
    if (_protocol)
        _protocol->disconnect();
    cancelSelection();
}

void MainWindow::listPorts()
{
    // A CAN channel opens with the plugin that listed it.
    const QString plugin = canPluginSetting();
    // The setting is read once and used for both calls, so the channels listed and the plugin that
    // opens them cannot differ even if the file changes in between.
    TransportSettings::setCanPlugin(plugin);
    fillPortCombo(ui->comboBox_Ports, listPortEntries(plugin));
}

void MainWindow::on_action_Exit_triggered()
{
    QCoreApplication::quit();
}

void MainWindow::on_action_About_triggered()
{
    const QString text = tr("VarnSetting") + QLatin1Char(' ') + QLatin1String(kVarnVersionText)
        + tr("\n\nSupported protocol:") + tr("\n    SerialCtrl Protocol Ver %1.x").arg(3)
        + tr("\n    ModBus-RTU Protocol Ver %1.x").arg(1) + tr("\n    CAN Protocol Ver %1.x").arg(1);
    QMessageBox::information(this, tr("VarnSetting"), text, QMessageBox::Ok);
}

void MainWindow::on_comboBox_Ports_currentIndexChanged(int)
{
    // Run with the port current by then.
    _callGate->runOrDefer(DeviceCallGate::PortChoice, [this] {
        const int index = ui->comboBox_Ports->currentIndex();
        closeDevice();
        ui->comboBox_Devices->setEnabled(index >= 0);
        ui->pushButton_ScanDevices->setEnabled(index >= 0);
    });
}

void MainWindow::on_action_Theme_triggered()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    if (!settings.contains(QStringLiteral("style")))
        settings.setValue(QStringLiteral("style"), _styleDark);
    // A stored style that is not in the list gives -1 from indexOf; the max turns it into 0, so
    // the dialog opens on the first entry.
    const int current = std::max(0, static_cast<int>(_styleList.indexOf(settings.value(QStringLiteral("style")).toString())));
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, tr("VarnSetting"), tr("Please select style:"), _styleList,
                                                 current, false, &ok);
    if (!ok)
        return;
    settings.setValue(QStringLiteral("style"), chosen);
    applyStyleSheet(settings.value(QStringLiteral("style")).toString());
}

void MainWindow::on_tabWidget_currentChanged(int index)
{
    Q_UNUSED(index);
    // No device entry (after Refresh or an empty scan): a tick would address node 0, which nobody chose.
    if (!hasDeviceEntry())
        return;
    // Pages are told apart by object name, not by index, so reordering the tabs does not change
    // which timer starts; renaming a page in the form does.
    const QString page = ui->tabWidget->currentWidget() ? ui->tabWidget->currentWidget()->objectName() : QString();
    if (page == QLatin1String("tab_Force"))
        _forceTimer.start(kForceTickMs);
    else
        _forceTimer.stop();
    if (page == QLatin1String("tab_Run")) {
        // Commands queued before the switch are stale: a motor would jump to a target set long ago.
        _posInfoSemaphore.acquire(_posInfoSemaphore.available());
        // The list and the semaphore are emptied together: a permit left behind with an empty list
        // would announce a command that is not there.
        _posInfoList.clear();
        _currentTimer.start(kCurrentTickMs);
    } else {
        _currentTimer.stop();
    }
    // Leaving the Sequence page stops a running playback; entering it reloads the sequence data.
    if (page == QLatin1String("tab_Sequence"))
        reloadSequenceInfo();
    else
        _sequencePlayer->stop();
}

void MainWindow::on_pushButton_ClearForce_clicked()
{
    // A click only records the request and sends nothing itself. Without a protocol or a sensor
    // type it is dropped, so it cannot linger and take effect on a hand selected later.
    if (_protocol && _sensorType != 0)
        _clearForceRequest = true;
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    const bool scanning = ui->pushButton_ScanDevices->text() == tr("Stop");
    // A scan ends itself at the next node; any other waiting call (a tick, an update, a service
    // dialog) keeps the window open until it has returned. The queued close marks the window as
    // closing first, so that its own close goes through.
    if (!scanning && !_closing && !_callGate->isIdle()) {
        e->ignore();
        _callGate->runOrDefer(DeviceCallGate::CloseWindow, [this] {
            _closing = true;
            close();
        });
        return;
    }
    _closing = true;
    if (scanning) {
        auto* box = new QMessageBox(QMessageBox::Information, tr("Information"), tr("Stopping scanning..."),
                                    QMessageBox::NoButton, this);
        // Set explicitly: a box shown without buttons would otherwise get an Ok button of its own.
        box->setStandardButtons(QMessageBox::NoButton);
        box->show();
        auto* loop = new QEventLoop;
        QTimer::singleShot(kStoppingScanBoxMs, Qt::PreciseTimer, loop, &QEventLoop::quit);
        loop->exec();
        delete loop;
        delete box;
    }
    if (scanning) {
        // The scan waits inside a device call further down the stack, possibly on the instance that
        // _protocol holds: leave its link alone. The scan closed the selected hand when it started,
        // disconnects each candidate itself and opens nothing once it sees _closing.
        stopDeviceTraffic();
    } else {
        closeDevice();
    }
    e->accept();
}
