#pragma once

#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device_call_gate.h"

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class Ui_MainWindow;

class AbstractForceView;
class SequenceManager;
class SequencePlayer;
class TransferProgressDialog;
class VarnProtocol;

// One tactile sensor kind: its name (the force view factory's key) and the byte count of each region,
// in the order thumb, index, middle, ring, little finger, palm.
struct SensorType
{
    std::string name;
    uint8_t byteCounts[6];
};

// Row index = the sensor kind kept in MainWindow::_sensorType; kind 0 keeps the force tabs hidden.
extern const SensorType SENSOR_TYPES[3];

// The build version text shown in the title and in About.
extern const char* const kVarnVersionText;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // One queued Run-tab motion command, sent by the next updateCurrent tick.
    struct POS_INFO
    {
        uint8_t nodeId;
        uint8_t finger;
        uint8_t isPosition;
        uint16_t speed;
        union {
            uint16_t position;
            float angle;
        } value;
    };

    static MainWindow* _instance;

    MainWindow();
    ~MainWindow() override;

    // Shows text in the permanent status label in the colour; each call clears it 2 s later.
    void showErrorOnStatusBar(const QString& text, const QColor& color);
    // Red failure text of a device operation on the caller's protocol (a scan candidate, or a
    // handler's own copy of _protocol, which may have changed while the call waited); a time-out
    // (status 3) reads as the time-out text when timeoutAsText is set. Asks that protocol for the
    // node's own error code except for the time-out text.
    void showDeviceFailure(VarnProtocol& protocol, const QString& operation, uint8_t node, uint8_t status,
                           bool timeoutAsText = true);
    // Node id of the current device entry, cut to 8 bits; 0 without selection.
    uint8_t currentNodeId() const;
    // A hand is selected: _protocol outlives a close, so the device entry tells (none after Refresh,
    // an empty scan, Set ID, an update or a lost line).
    bool hasDeviceEntry() const;
    // Stops both timers and a running scan and disconnects the hand; _protocol stays set.
    void closeDevice();
    // Fills comboBox_Ports with the CAN channels of the can_plugin setting and the serial ports,
    // and makes the last entry current.
    void listPorts();
    // The style that start-up writes when setting.ini has none.
    const QString& defaultStyle() const;

signals:
    void sig_updateProgress(int progress);

private slots:
    void on_action_Exit_triggered();
    void on_action_About_triggered();
    void on_comboBox_Ports_currentIndexChanged(int index);
    void on_action_Theme_triggered();
    void on_tabWidget_currentChanged(int index);
    void on_pushButton_ClearForce_clicked();
    void closeEvent(QCloseEvent* e) override;

    // ---- Scan / Basic panel slots (mainwindow_scan.cpp, mainwindow_basic.cpp) ----
    // Closes the device, clears and disables the panels and lists the ports anew.
    void on_pushButton_RefreshPorts_clicked();
    // Scans node ids 0..255 on the current port; while a scan runs (button "Stop") asks it to stop.
    void on_pushButton_ScanDevices_clicked();
    // Opens the hand of the chosen device entry and reloads every panel.
    void on_comboBox_Devices_currentIndexChanged(int index);
    void on_pushButton_BasicReloadBasic_clicked();
    void on_pushButton_BasicSetID_clicked();
    void on_pushButton_BasicBeep_clicked();
    void on_pushButton_BasicSetSelfTestLevel_clicked();
    void on_pushButton_BasicSetBeepSwitch_clicked();
    void on_pushButton_BasicStartInit_clicked();
    void on_pushButton_BasicReset_clicked();
    // ---- end Scan / Basic panel slots ----

    // ---- Setting panel slots (mainwindow_setting.cpp) ----
    void on_pushButton_SettingReadPID0_clicked();
    void on_pushButton_SettingReadPID1_clicked();
    void on_pushButton_SettingReadPID2_clicked();
    void on_pushButton_SettingReadPID3_clicked();
    void on_pushButton_SettingReadPID4_clicked();
    void on_pushButton_SettingReadPID5_clicked();
    void on_pushButton_SettingWritePID0_clicked();
    void on_pushButton_SettingWritePID1_clicked();
    void on_pushButton_SettingWritePID2_clicked();
    void on_pushButton_SettingWritePID3_clicked();
    void on_pushButton_SettingWritePID4_clicked();
    void on_pushButton_SettingWritePID5_clicked();
    void on_pushButton_SettingReadCurrentLimit0_clicked();
    void on_pushButton_SettingReadCurrentLimit1_clicked();
    void on_pushButton_SettingReadCurrentLimit2_clicked();
    void on_pushButton_SettingReadCurrentLimit3_clicked();
    void on_pushButton_SettingReadCurrentLimit4_clicked();
    void on_pushButton_SettingReadCurrentLimit5_clicked();
    void on_pushButton_SettingWriteCurrentLimit0_clicked();
    void on_pushButton_SettingWriteCurrentLimit1_clicked();
    void on_pushButton_SettingWriteCurrentLimit2_clicked();
    void on_pushButton_SettingWriteCurrentLimit3_clicked();
    void on_pushButton_SettingWriteCurrentLimit4_clicked();
    void on_pushButton_SettingWriteCurrentLimit5_clicked();
    void on_pushButton_SettingReadStopParam5_clicked();
    void on_pushButton_SettingReadStopParam0_clicked();
    void on_pushButton_SettingReadStopParam1_clicked();
    void on_pushButton_SettingReadStopParam2_clicked();
    void on_pushButton_SettingReadStopParam3_clicked();
    void on_pushButton_SettingReadStopParam4_clicked();
    void on_pushButton_SettingWriteStopParam0_clicked();
    void on_pushButton_SettingWriteStopParam1_clicked();
    void on_pushButton_SettingWriteStopParam2_clicked();
    void on_pushButton_SettingWriteStopParam3_clicked();
    void on_pushButton_SettingWriteStopParam4_clicked();
    void on_pushButton_SettingWriteStopParam5_clicked();
    // ---- end Setting panel slots ----

    // ---- Run panel slots (mainwindow_run.cpp) ----
    void on_comboBox_RunPosOrAngle_currentIndexChanged();
    void on_pushButton_RunSetPos0_clicked();
    void on_pushButton_RunSetPos1_clicked();
    void on_pushButton_RunSetPos2_clicked();
    void on_pushButton_RunSetPos3_clicked();
    void on_pushButton_RunSetPos4_clicked();
    void on_pushButton_RunSetPos5_clicked();
    void on_verticalSlider_RunPos0_sliderReleased();
    void on_verticalSlider_RunPos1_sliderReleased();
    void on_verticalSlider_RunPos2_sliderReleased();
    void on_verticalSlider_RunPos3_sliderReleased();
    void on_verticalSlider_RunPos4_sliderReleased();
    void on_verticalSlider_RunPos5_sliderReleased();
    void on_verticalSlider_RunPos0_sliderMoved(int position);
    void on_verticalSlider_RunPos1_sliderMoved(int position);
    void on_verticalSlider_RunPos2_sliderMoved(int position);
    void on_verticalSlider_RunPos3_sliderMoved(int position);
    void on_verticalSlider_RunPos4_sliderMoved(int position);
    void on_verticalSlider_RunPos5_sliderMoved(int position);
    // Run tick: sends at most one queued command, reads it back and polls every motor current.
    void updateCurrent();
    void on_pushButton_RunWriteSpeedCtrlParams_clicked();
    void on_pushButton_RunReadSpeedCtrlParams_clicked();
    // ---- end Run panel slots ----

    // ---- Sequence tab slots (sequence_tab.cpp) ----
    // Enables the tab's widgets from the device, the play state, the steps and the current row.
    void updateSequenceTab();
    void on_pushButton_SeqRun_clicked();
    void on_pushButton_SeqStop_clicked();
    void on_pushButton_SeqLoad_clicked();
    void on_pushButton_SeqSave_clicked();
    void on_pushButton_SeqInsert_clicked();
    void on_pushButton_SeqDelete_clicked();
    void on_pushButton_SeqUp_clicked();
    void on_pushButton_SeqDown_clicked();
    void on_pushButton_SeqReadFromDev_clicked();
    void on_pushButton_SeqWriteToDev_clicked();
    void on_pushButton_SeqRunOnDev_clicked();
    void on_pushButton_SeqStopOnDev_clicked();
    void on_comboBox_SeqPosOrAngle_currentIndexChanged(int index);
    // A new current row previews its step on the hand.
    void on_tableWidget_Seq_currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void on_lineEdit_SeqDelay_editingFinished();
    // The player's report: the table follows the playing step; failures go to the status bar.
    void updatePlaying(bool isPlaying, int sequenceIndex, qint64 periodInMS, QString errMsg);
    void on_verticalSlider_SeqPos0_sliderMoved(int position);
    void on_verticalSlider_SeqPos1_sliderMoved(int position);
    void on_verticalSlider_SeqPos2_sliderMoved(int position);
    void on_verticalSlider_SeqPos3_sliderMoved(int position);
    void on_verticalSlider_SeqPos4_sliderMoved(int position);
    void on_verticalSlider_SeqPos5_sliderMoved(int position);
    void on_verticalSlider_SeqPos0_sliderReleased();
    void on_verticalSlider_SeqPos1_sliderReleased();
    void on_verticalSlider_SeqPos2_sliderReleased();
    void on_verticalSlider_SeqPos3_sliderReleased();
    void on_verticalSlider_SeqPos4_sliderReleased();
    void on_verticalSlider_SeqPos5_sliderReleased();
    void on_lineEdit_SeqPos0_editingFinished();
    void on_lineEdit_SeqPos1_editingFinished();
    void on_lineEdit_SeqPos2_editingFinished();
    void on_lineEdit_SeqPos3_editingFinished();
    void on_lineEdit_SeqPos4_editingFinished();
    void on_lineEdit_SeqPos5_editingFinished();
    void on_lineEdit_SeqSpeed0_editingFinished();
    void on_lineEdit_SeqSpeed1_editingFinished();
    void on_lineEdit_SeqSpeed2_editingFinished();
    void on_lineEdit_SeqSpeed3_editingFinished();
    void on_lineEdit_SeqSpeed4_editingFinished();
    void on_lineEdit_SeqSpeed5_editingFinished();
    // Sends that one step once.
    void on_tableWidget_Seq_cellDoubleClicked(int row, int column);
    // ---- end Sequence tab slots ----

    // ---- Force panel slots (mainwindow_force.cpp) ----
    void on_pushButton_ForceReadPID0_clicked();
    void on_pushButton_ForceReadPID1_clicked();
    void on_pushButton_ForceReadPID2_clicked();
    void on_pushButton_ForceReadPID3_clicked();
    void on_pushButton_ForceReadPID4_clicked();
    void on_pushButton_ForceReadPID5_clicked();
    void on_pushButton_ForceWritePID0_clicked();
    void on_pushButton_ForceWritePID1_clicked();
    void on_pushButton_ForceWritePID2_clicked();
    void on_pushButton_ForceWritePID3_clicked();
    void on_pushButton_ForceWritePID4_clicked();
    void on_pushButton_ForceWritePID5_clicked();
    void on_pushButton_ForceReadTarget0_clicked();
    void on_pushButton_ForceReadTarget1_clicked();
    void on_pushButton_ForceReadTarget2_clicked();
    void on_pushButton_ForceReadTarget3_clicked();
    void on_pushButton_ForceReadTarget4_clicked();
    void on_pushButton_ForceReadTarget5_clicked();
    void on_pushButton_ForceWriteTarget0_clicked();
    void on_pushButton_ForceWriteTarget1_clicked();
    void on_pushButton_ForceWriteTarget2_clicked();
    void on_pushButton_ForceWriteTarget3_clicked();
    void on_pushButton_ForceWriteTarget4_clicked();
    void on_pushButton_ForceWriteTarget5_clicked();
    // Force tick: after Clear only resets the sensors; otherwise reads every sensor region into the view.
    void updateForce();
    // Rebuilds the force view for the chosen hand side.
    void on_radioButton_ForceLeft_toggled(bool checked);
    // ---- end Force panel slots ----

    // ---- Firmware update slots (mainwindow_update.cpp) ----
    // Updates the hand's firmware through its boot loader from a local ".upd" file or one downloaded
    // from the firmware_server setting; afterwards every panel and the device list are empty.
    void on_pushButton_BasicUpdateFirmware_clicked();
    // The same, also when the hand's hardware version was not read.
    void on_action_Force_Update_triggered();
    // ---- end Firmware update slots ----

    // ---- Service dialog slots (mainwindow_service.cpp) ----
    // Guided recalibration: prompts, the key, calibrate, two thumb-root positionings, three button steps.
    void on_pushButton_BasicRecalibrate_clicked();
    // File > Manufacture Data: the dialog for the selected node and the current protocol, modal.
    void on_action_Manufacture_Data_triggered();
    // ---- end Service dialog slots ----

private:
    QString _styleDark;
    QString _styleLight;
    QStringList _styleList;
    QString _fwSourceLocal;
    QString _fwSourceRemote;
    QStringList _fwSourceList;
    QStringList _hwTypeVersionList;
    Ui_MainWindow* ui;
    QLabel* _statusLabel;
    QTimer _forceTimer;
    QTimer _currentTimer;
    QSemaphore _posInfoSemaphore;
    QList<POS_INFO> _posInfoList;
    SequenceManager* _sequenceManager;
    SequencePlayer* _sequencePlayer;
    bool _scanStop;
    bool _closing;
    std::shared_ptr<VarnProtocol> _protocol;
    uint8_t _sensorType;
    // The force view of the open hand's sensor kind; owned by the window.
    AbstractForceView* _forceView;
    bool _clearForceRequest;
    TransferProgressDialog* _progressDialog;
    QList<QList<QLineEdit*>> _settingPIDEdits;
    QList<QList<QLineEdit*>> _settingStopParamEdits;
    QList<QList<QLineEdit*>> _forcePIDEdits;
    QList<QLineEdit*> _settingCurrentLimitEdits;
    QList<QLineEdit*> _forceTargetEdits;
    QList<QList<QPushButton*>> _settingPIDButtons;
    QList<QList<QPushButton*>> _settingStopParamButtons;
    QList<QList<QPushButton*>> _forcePIDButtons;
    QList<QList<QPushButton*>> _settingCurrentLimitButtons;
    QList<QList<QPushButton*>> _forceTargetButtons;
    QList<QLineEdit*> _runPosEdits;
    QList<QLineEdit*> _runSpeedEdits;
    QList<QLineEdit*> _runCurrentEdits;
    QList<QLineEdit*> _forceEdits;
    QList<QLineEdit*> _runSpeedCtrlEdits;
    QList<QSlider*> _runPosSliders;
    QList<QPushButton*> _runSetPosButtons;
    QList<QPushButton*> _runSpeedCtrlButtons;
    QList<QSlider*> _seqPosSliders;
    QList<QLineEdit*> _seqPosEdits;
    QList<QLineEdit*> _seqSpeedEdits;

    // closeDevice without the disconnect: for a close while a scan waits on the link.
    void stopDeviceTraffic();
    // Stops both ticks and the sequence player; a tick waiting in a device call sends nothing more
    // once the call returns.
    void stopPolling();
    // A link action was queued behind a waiting device call: stop whatever would call again; one that
    // closes or re-targets the link also ends a selection under way (a selection, a service dialog
    // queued behind one wait for it to finish).
    void stopForQueuedLinkAction(DeviceCallGate::Kind kind);
    // A panel's device calls (a Read, a Write, a reload), run at once or queued behind a waiting call
    // without stopping the ticks; button names the clicked control, so a second click before it has
    // run counts as one.
    void panelCall(const char* button, std::function<void()> work);
    // A timer's tick, run at once or once the work ahead of it is done; skipped only when the timer
    // has been stopped meanwhile.
    void tickCall(const char* timerName, const QTimer* timer, std::function<void()> tick);
    // A panel call that moves fingers (a sequence Run, a preview, a slider): refused with a word while
    // a flow such as a recalibration runs.
    void motionCall(const char* button, std::function<void()> work);
    // True, after a word on the status bar, while a flow runs: no motion command may go out then.
    bool refuseMotionDuringFlow();
    // Bumped by stopPolling: a tick that finds it changed after a device call ends there.
    quint64 _pollGeneration = 0;
    // Every handler that talks to the hand goes through it: link actions (selection, Refresh, Scan, port
    // choice, update, the service dialogs, the window's close) and panel calls; owned by the window.
    DeviceCallGate* _callGate = nullptr;

    // ---- Scan / Basic panel members (mainwindow_scan.cpp, mainwindow_basic.cpp, input limits) ----
    // Rereads every value of the Basic tab; each failed read is reported and the next one runs.
    void reloadBasicInfo();
    // Enables the Basic tab's controls when on (Reload also needs a device entry, Init level 0).
    void enableWidgetsForBasicTab(bool on);
    // Installs the range check of every numeric edit; called once by the constructor.
    void setLineEditListInputLimit();
    // Integer and decimal range checks on each edit of the list, run on every text change.
    void on_setLineEditInputValidateInt(QList<QLineEdit*> edits, int min, int max);
    void on_setLineEditInputValidateFloat(QList<QLineEdit*> edits, float min, float max);
    // Position edits: the integer check while modeCombo shows positions, the angle check otherwise.
    void setLineEditInputValidatePosOrAngle(QList<QLineEdit*> edits, const QComboBox* modeCombo);
    // Empty the value widgets of one tab; enabled and read-only states stay.
    void clearBasicInfo();
    void clearSettingInfo();
    void clearRunInfo();
    void clearForcePIDInfo();
    // Closes the device and empties and disables every panel, as Refresh and Scan begin.
    void closeDeviceAndClearPanels();
    // No hand selected, as at start-up: closes the device, empties the device list and every panel and
    // hides the force tabs; nothing that talks to a hand can be used until a hand is selected again.
    // The port list, Refresh and Scan stay as they are.
    void enterNoHandState();
    // The link of the selected hand, or of the selection under way, went away by itself: once the
    // waiting call has returned, the window is left without a hand and the status bar says so.
    void onLinkLost(VarnProtocol& protocol);
    // Bumped by closeDevice: a lost-link notice that finds it changed has been overtaken by Refresh, a
    // scan, a port choice or a selection, which closed that link already.
    quint64 _linkGeneration = 0;
    // Steps of the device selection for one entry of comboBox_Devices.
    void selectDevice(int index);
    // The work of Refresh and Scan, run through the gate.
    void refreshPorts();
    void scanDevices();
    // The protocol of the selection under way, from its connect to its end; closeDevice and a link
    // action queued meanwhile disconnect it and mark the selection cancelled, so it sends nothing more
    // and opens no hand.
    std::shared_ptr<VarnProtocol> _selectionProtocol;
    bool _isSelectionCancelled = false;
    void cancelSelection();
    // ---- end Scan / Basic panel members ----

    // ---- Setting panel members (mainwindow_setting.cpp) ----
    // Reads the motor count and every setting of each motor, then opens those motor columns.
    void reloadSettingInfo();
    // Opens the first count motor columns for editing when on; the rest stay read-only and disabled.
    void enableWidgetsForSettingTab(bool on, uint8_t count);
    // Per-motor reads fill the motor's edits. A write takes the edits' values when clicked (the
    // completeness check too) and queues their send; timedAs names the send in the debug log.
    void tabSetting_handleReadPID(uint8_t finger);
    void tabSetting_handleWritePID(uint8_t finger);
    void tabSetting_handleReadCurrentLimit(uint8_t finger);
    void tabSetting_handleWriteCurrentLimit(uint8_t finger);
    void tabSetting_handleReadStopParam(uint8_t finger);
    void tabSetting_handleWriteStopParam(uint8_t finger, const char* timedAs = nullptr);
    // Send the values taken at the click to the node selected now, then read the group back.
    void tabSetting_sendPID(uint8_t finger, float p, float i, float d, float g);
    void tabSetting_sendCurrentLimit(uint8_t finger, uint16_t limit);
    void tabSetting_sendStopParam(uint8_t finger, uint16_t stallSpeed, uint16_t stallCurrent, uint16_t stopAfter,
                                  uint16_t retryAfter);
    // True when every edit holds text; otherwise the "parameter is complete" box takes the place of the
    // button's call, so it opens once no call waits.
    bool checkParametersComplete(const QByteArray& button, const QList<QLineEdit*>& edits);
    // Takes the four gains of the motor's column (rows P, I, D, G) at the click and queues send with
    // them as the button's call.
    void queueGainsWrite(const QByteArray& button, const QList<QList<QLineEdit*>>& rows, uint8_t finger,
                         std::function<void(float, float, float, float)> send);
    // ---- end Setting panel members ----

    // ---- Run panel members (mainwindow_run.cpp) ----
    // Reads the positions or angles, the motor count and the speed-control parameters.
    void reloadRunInfo();
    // Enables the unit combo, the first count motor columns and the speed-control row when on.
    void enableWidgetsForRunTab(bool on, uint8_t count);
    // Mirrors a moving slider into the motor's position edit; sends nothing.
    void tabRun_handleSliderMoved(uint8_t finger, int value);
    // Queue a command for the next tick from the slider or from the position edit.
    void tabRun_handleSliderReleased(uint8_t finger, uint8_t unused);
    void tabRun_handleButtonSetPosClick(uint8_t finger, uint8_t unused);
    void tabRun_handleReadSpeedCtrlParams();
    // Takes the three speed-control edits when clicked and queues their send.
    void tabRun_handleButtonSetSpeedCtrlClickParams();
    // Sends the values taken at the click, then reads them back.
    void tabRun_sendSpeedCtrlParams(uint16_t brake, uint16_t accel, float ratio);
    void tabRun_queueCommand(uint8_t finger, bool fromSlider);
    // ---- end Run panel members ----

    // ---- Sequence tab members (sequence_tab.cpp) ----
    // Group 1 editor, 2 table with Insert/Delete/Up/Down, 3 Load, 4 Save, 5 Run, 6 Stop, 0 all.
    void enableWidgetsForSequenceTab(int group, bool enable);
    // Empties the editor and leaves no row current; the steps stay.
    void clearSequenceInfo();
    void reloadSequenceInfo();
    // Shows the current row's step in the editor.
    void updateEditCell();
    // Exchanges the texts of two table rows.
    void SwapSequenceRow(int a, int b);
    void tabSequence_handleSliderMoved(uint8_t motor, int value);
    // Commands the motor and stores the target the hand reports into the current step.
    void tabSequence_handleSliderReleased(uint8_t motor);
    // Plays from the current row (from row 0 when the last is current).
    void runSequence();
    // Inserts the hand's present pose as a step after the current row and previews it.
    void insertSequenceStep();
    void tabSequence_handleSpeedEdit(uint8_t motor);
    void tabSequence_handlePosEdit(uint8_t motor);
    // The player's motor count, at most the six the editor has.
    int sequenceMotorCount() const;
    bool isSequenceDegreeMode() const;
    void setSequenceCell(int row, int column, int value);
    // ---- end Sequence tab members ----

    // ---- Force panel members (mainwindow_force.cpp) ----
    // Reads the force gains and target of fingers 0..4, then opens their columns.
    void reloadForcePIDInfo();
    // Shows the ForceSetting tab when on and opens its first count columns; the thumb root's target
    // buttons stay disabled.
    void enableWidgetsForForcePIDTab(bool on, uint8_t count);
    // Shows the ForceView tab with a new force view of the sensor kind when on; hides it otherwise.
    void enableWidgetForForceTab(bool on);
    // Per-finger reads fill the finger's edits. A write takes the edits' values when clicked and queues
    // their send.
    void tabForcePID_handleReadPID(uint8_t finger);
    void tabForcePID_handleWritePID(uint8_t finger);
    // Force target in mN; the thumb root has no sensor: its edit shows "NA" and nothing is asked.
    void tabForcePID_handleReadForceTarget(uint8_t finger);
    // The thumb root's edit shows "NULL" and nothing is sent.
    void tabForcePID_handleWriteForceTarget(uint8_t finger);
    // Send the values taken at the click to the node selected now, then read them back.
    void tabForcePID_sendPID(uint8_t finger, float p, float i, float d, float g);
    void tabForcePID_sendForceTarget(uint8_t finger, uint16_t target);
    // ---- end Force panel members ----

    // ---- Firmware update members (mainwindow_update.cpp) ----
    // Label and value of the progress dialog. Connected by hand, not a by-name slot: no object of the
    // form is called "updateProgress".
    void on_updateProgress(int progress);
    // The downloaded update file's path for the hand's hardware code; empty when stopped (a box says
    // why, unless the user cancelled).
    QString downloadUpdateFile();
    // HTTP GET of url, handing the body to store piece by piece as it arrives; false on a failure, a
    // cut reply, a status other than 200, a redirect away from the origin of url (the configured
    // server), a body longer than maxBytes, or store returning false (the download then stops).
    bool httpGet(const QString& url, qint64 maxBytes, const std::function<bool(const QByteArray&)>& store);
    // The update itself, run through the gate.
    void runFirmwareUpdate();
    // A reply that sends nothing for this long is given up.
    int _httpStallTimeoutMs = 30000;
    // The most body bytes a download has held unread at once, over every download so far: the tests
    // read it, as an unbounded reply buffer shows there long before it shows in the memory use.
    qint64 _httpMostUnreadBytes = 0;
    bool _isUpdating = false;
    // ---- end Firmware update members ----

    // ---- Service dialog members (mainwindow_service.cpp) ----
    // Information box with Ok and Cancel; true for Ok.
    bool askToGoOn(const QString& prompt);
    // The guided recalibration, run through the gate.
    void recalibrate();
    // Set while a recalibration runs; its pauses let a second click through.
    bool _isRecalibrating = false;
    // ---- end Service dialog members ----

    // Tests reach private state through this one friend (tests/support/mainwindow_test_access.h).
    friend struct MainWindowTestAccess;
};
