/*
 * Drives a real MainWindow, without a connected hand, through its frame behaviour: start state,
 * port list, tab switches, the About and Theme actions, and closing. Before each test a temporary
 * directory becomes the working directory and gets a fresh setting.ini; a window, where the test
 * needs one, is built on the first call of window(). MainWindowTestAccess reaches the window's
 * private protocol, timers, flags and command queue, so the tests can plant a state and look at
 * what a switch or click made of it. Boxes that block their caller are answered by a ModalHelper,
 * which must be told its answer before the action is triggered.
 */
#include "mainwindow.h"
#include "mainwindow_test_access.h"
#include "modal_helper.h"
#include "port_list.h"
#include "startup.h"

#include "varn_protocol.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Replaces the whole setting.ini in the current directory, so it may run only after init() has
// moved there. The QFile closes when it leaves scope, so the text is on disk when the caller goes
// on. A failed QVERIFY returns from this helper alone; the calling test is marked as failed but
// continues.
void writeIni(const QByteArray& body)
{
    QFile ini(QStringLiteral("setting.ini"));
    QVERIFY(ini.open(QFile::WriteOnly | QFile::Truncate));
    ini.write(body);
}

} // namespace

// Shares one window per test through window(). Tests that never call it, such as
// portListingWithoutCanPlugin(), run without any window.
class tst_MainWindowFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructionState();
    void portListingPutsCanChannelsFirst();
    void portListingWithoutCanPlugin();
    void portChoiceEnablesDeviceRow();

    void tabSwitchWithoutProtocolStartsNoTimer();
    void tabSwitchToRunDropsQueuedCommands();
    void closeDeviceKeepsProtocol();
    void clearForceNeedsHandWithSensors();

    void aboutText();
    void themeStoresDarkBeforeAsking();
    void themeAppliesChosenStyle();
    void closeWithoutScanAccepts();
    void closeDuringScanShowsStoppingBox();
    void exitQuitsEventLoop();

private:
    // Builds the window on first use and returns the same one until cleanup(), so a test can still
    // change setting.ini before the window exists.
    MainWindow& window();
    // Holds protocol as the selected hand's, with a device entry for node 2 (the ticks address the
    // current entry's node); nothing is connected.
    void holdHand(MainWindow& w, const std::shared_ptr<VarnProtocol>& protocol);

    // Owned here: made in init() and deleted in cleanup(), which removes the directory with its
    // setting.ini.
    QTemporaryDir* _dir = nullptr;
    QString _oldCwd;
    // Null until window() is called. cleanup() destroys it before the temporary directory goes
    // away.
    std::unique_ptr<MainWindow> _window;
};

// The order matters: the old directory is noted before the change, and setting.ini is written
// after it, so that the file lands in the temporary directory.
void tst_MainWindowFrame::init()
{
    _dir = new QTemporaryDir;
    QVERIFY(_dir->isValid());
    _oldCwd = QDir::currentPath();
    QDir::setCurrent(_dir->path());
    // Later checks depend on these values: "light" is the style the window must report and the
    // Theme dialog must preselect.
    writeIni("[General]\nstyle=light\ncan_plugin=virtualcan\n");
    // The style sheet belongs to the application and outlives a window, so a theme applied by one
    // test would otherwise show up in the next.
    qApp->setStyleSheet(QString());
}

void tst_MainWindowFrame::cleanup()
{
    // The window goes first, while its working directory and setting.ini still exist.
    _window.reset();
    qApp->setStyleSheet(QString());
    // The process leaves the directory before it is deleted, because some systems refuse to remove
    // a current directory.
    QDir::setCurrent(_oldCwd);
    delete _dir;
    _dir = nullptr;
}

MainWindow& tst_MainWindowFrame::window()
{
    if (!_window)
        _window = std::make_unique<MainWindow>();
    return *_window;
}

void tst_MainWindowFrame::constructionState()
{
    MainWindow& w = window();
    QCOMPARE(MainWindow::_instance, &w);
    QCOMPARE(w.windowTitle(), QStringLiteral("VarnSetting - V1.0-49-b42a6a8"));
    QVERIFY(!w.windowIcon().isNull());
    // A path that starts with a colon names a resource built into the program, so the temporary
    // working directory has no influence on it.
    QVERIFY(QFile::exists(QStringLiteral("://images/icon.ico")));

    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->currentIndex(), 0);
    // Every tab is visible but those at index 3 and 4: for index 2 the expected value is true, for
    // index 3 it is false.
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->isTabVisible(i), i != 3 && i != 4);

    // The window is not shown in this test, so isVisible() would be false for all widgets.
    // isHidden() tells the explicitly hidden ones from those merely waiting for their window.
    for (int finger = 0; finger < 6; ++finger) {
        QVERIFY(w.findChild<QLineEdit*>(QStringLiteral("lineEdit_ForceTarget%1").arg(finger))->isHidden());
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("pushButton_ForceReadTarget%1").arg(finger))->isHidden());
        QVERIFY(w.findChild<QPushButton*>(QStringLiteral("pushButton_ForceWriteTarget%1").arg(finger))->isHidden());
        // Only the target row is hidden.
        QVERIFY(!w.findChild<QLineEdit*>(QStringLiteral("lineEdit_ForceP%1").arg(finger))->isHidden());
    }
    QVERIFY(w.findChild<QLabel*>(QStringLiteral("label_ForceTarget"))->isHidden());
    QVERIFY(w.findChild<QLabel*>(QStringLiteral("label_SettingMN"))->isHidden());
    for (const char* name : {"pushButton_SeqRunOnDev", "pushButton_SeqStopOnDev", "pushButton_SeqReadFromDev",
                             "pushButton_SeqWriteToDev"})
        QVERIFY(w.findChild<QPushButton*>(QLatin1String(name))->isHidden());
    QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("pushButton_SeqRun"))->isHidden());

    auto* selfTest = w.findChild<QComboBox*>(QStringLiteral("comboBox_BasicSelfTestLevel"));
    QCOMPARE(selfTest->count(), 3);
    QCOMPARE(selfTest->itemText(0), QStringLiteral("Wait for command"));
    QCOMPARE(selfTest->itemText(1), QStringLiteral("Stretch only"));
    QCOMPARE(selfTest->itemText(2), QStringLiteral("Full self-test"));
    auto* beep = w.findChild<QComboBox*>(QStringLiteral("comboBox_BasicBeepSwitch"));
    QCOMPARE(beep->count(), 2);
    QCOMPARE(beep->itemText(0), QStringLiteral("Basic Only"));
    QCOMPARE(beep->itemText(1), QStringLiteral("All"));

    auto* table = w.findChild<QTableWidget*>(QStringLiteral("tableWidget_Seq"));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);

    QLabel* status = MainWindowTestAccess::statusLabel(w);
    // Being a child of the status bar shows that the label was placed there and is not a loose
    // widget.
    QCOMPARE(status->parentWidget(), w.statusBar());
    QVERIFY(status->text().isEmpty());

    QVERIFY(!MainWindowTestAccess::protocol(w));
    // The cast gives both sides of QCOMPARE the same type.
    QCOMPARE(MainWindowTestAccess::sensorType(w), uint8_t(0));
    QVERIFY(!MainWindowTestAccess::currentTimer(w).isActive());
    QVERIFY(!MainWindowTestAccess::forceTimer(w).isActive());
    // The outer parentheses keep the macro from taking the comma inside the braces as one between
    // its arguments.
    QCOMPARE(MainWindowTestAccess::styleList(w), (QStringList{"dark", "light"}));
    QCOMPARE(w.defaultStyle(), QStringLiteral("light"));
}

void tst_MainWindowFrame::portListingPutsCanChannelsFirst()
{
    const QList<PortEntry> entries = listPortEntries(QStringLiteral("virtualcan"));
    int canCount = 0;
    // Counts the leading CAN channels only. With two CAN channels followed by a serial port it
    // stops at 2, and the loop below then fails on any CAN channel found further down.
    while (canCount < entries.size() && entries.at(canCount).isCanChannel)
        ++canCount;
    if (canCount == 0)
        QSKIP("the virtualcan plugin lists no channels here");
    for (int i = canCount; i < entries.size(); ++i)
        QVERIFY2(!entries.at(i).isCanChannel, "a CAN channel after a serial port");
    // The shown text is the name followed by something in parentheses, in the form of "ttyTEST
    // (test line)" for the name "ttyTEST".
    for (const PortEntry& entry : entries)
        QVERIFY(entry.text.startsWith(entry.name + QStringLiteral(" (")) && entry.text.endsWith(QLatin1Char(')')));

    // The window lists the same entries, marks the CAN ones and makes the last one current.
    MainWindow& w = window();
    auto* ports = w.findChild<QComboBox*>(QStringLiteral("comboBox_Ports"));
    QCOMPARE(ports->count(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(ports->itemText(i), entries.at(i).text);
        // The item's default data is the bare name, without the part in parentheses; a second role
        // holds the CAN mark.
        QCOMPARE(ports->itemData(i).toString(), entries.at(i).name);
        QCOMPARE(ports->itemData(i, kPortIsCanChannelRole).toBool(), entries.at(i).isCanChannel);
    }
    // With three entries the current index is 2. The list cannot be empty here, since the test was
    // skipped if there was no CAN channel.
    QCOMPARE(ports->currentIndex(), entries.size() - 1);
    QVERIFY(w.findChild<QComboBox*>(QStringLiteral("comboBox_Devices"))->isEnabled());
    QVERIFY(w.findChild<QPushButton*>(QStringLiteral("pushButton_ScanDevices"))->isEnabled());
}

void tst_MainWindowFrame::portListingWithoutCanPlugin()
{
    // An unknown plugin must cost no more than the CAN channels: serial ports may still be listed,
    // and an empty list passes as well.
    writeIni("[General]\nstyle=light\ncan_plugin=no_such_plugin\n");
    QCOMPARE(canPluginSetting(), QStringLiteral("no_such_plugin"));
    const QList<PortEntry> entries = listPortEntries(canPluginSetting());
    for (const PortEntry& entry : entries)
        QVERIFY(!entry.isCanChannel);

    // Without the can_plugin key the setting falls back to "peakcan". The changed answer also
    // shows that the file is read again on each call.
    writeIni("[General]\nstyle=light\n");
    QCOMPARE(canPluginSetting(), QStringLiteral("peakcan"));
}

void tst_MainWindowFrame::portChoiceEnablesDeviceRow()
{
    MainWindow& w = window();
    auto* ports = w.findChild<QComboBox*>(QStringLiteral("comboBox_Ports"));
    auto* devices = w.findChild<QComboBox*>(QStringLiteral("comboBox_Devices"));
    auto* scan = w.findChild<QPushButton*>(QStringLiteral("pushButton_ScanDevices"));

    // Clearing the list leaves no current port, which must disable the device list and the scan
    // button.
    ports->clear();
    QVERIFY(!devices->isEnabled());
    QVERIFY(!scan->isEnabled());

    // The first item added to an empty combo box becomes current by itself, so the row is enabled
    // without an explicit selection.
    ports->addItem(QStringLiteral("ttyTEST (test line)"), QStringLiteral("ttyTEST"));
    QCOMPARE(ports->currentIndex(), 0);
    QVERIFY(devices->isEnabled());
    QVERIFY(scan->isEnabled());
}

void tst_MainWindowFrame::tabSwitchWithoutProtocolStartsNoTimer()
{
    MainWindow& w = window();
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // Neighbouring numbers differ and the start is tab 0, so each step asks for a real change. Tab
    // 2 comes twice, first from tab 0 and then from tab 1.
    for (int index : {2, 4, 5, 1, 2}) {
        tabs->setCurrentIndex(index);
        QVERIFY(!MainWindowTestAccess::currentTimer(w).isActive());
        QVERIFY(!MainWindowTestAccess::forceTimer(w).isActive());
    }
    // A protocol held without a device entry (after Refresh): a tick would address node 0.
    std::shared_ptr<VarnProtocol> protocol = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_SERIAL, 3, 0);
    // Returns instead of skipping, because the first half of the test has already been checked.
    if (!protocol)
        return;
    MainWindowTestAccess::protocol(w) = protocol;
    // Tab 2 is already current, and setting the same index again would signal no change. The
    // detour over tab 0 makes the second switch count.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(2);
    QVERIFY(!MainWindowTestAccess::currentTimer(w).isActive());
    MainWindowTestAccess::protocol(w).reset();
}

void tst_MainWindowFrame::holdHand(MainWindow& w, const std::shared_ptr<VarnProtocol>& protocol)
{
    auto* devices = w.findChild<QComboBox*>(QStringLiteral("comboBox_Devices"));
    // Added while the list is disabled, as a scan adds entries: the entry opens nothing.
    const bool wasEnabled = devices->isEnabled();
    devices->setEnabled(false);
    // The item data 2 is the node number, matching the 0x02 in the text.
    devices->addItem(QStringLiteral("0x02 (SerialCtrl V1.0.0, Protocol V3.0)"), 2);
    devices->setEnabled(wasEnabled);
    // Set after the entry is added, so in these tests the new entry meets a window that holds no
    // protocol yet.
    MainWindowTestAccess::protocol(w) = protocol;
}

void tst_MainWindowFrame::tabSwitchToRunDropsQueuedCommands()
{
    std::shared_ptr<VarnProtocol> protocol = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_SERIAL, 3, 0);
    if (!protocol)
        QSKIP("the serial command protocol is not built");
    MainWindow& w = window();
    holdHand(w, protocol);
    // Queues three position commands the way the queue is kept: one semaphore permit for each list
    // entry, so both counts stand at 3.
    for (uint8_t finger = 0; finger < 3; ++finger) {
        MainWindow::POS_INFO info{};
        info.finger = finger;
        info.isPosition = 1;
        info.value.position = 1000;
        MainWindowTestAccess::posInfoList(w).append(info);
        MainWindowTestAccess::posInfoSemaphore(w).release(1);
    }

    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // Entering tab 2 must empty both the list and the semaphore. A permit left over would announce
    // a command that no longer exists.
    tabs->setCurrentIndex(2);
    QVERIFY(MainWindowTestAccess::posInfoList(w).isEmpty());
    QCOMPARE(MainWindowTestAccess::posInfoSemaphore(w).available(), 0);
    // Here both a protocol and a device entry are present, so the timer does start, unlike in the
    // test before. It repeats every 200 ms, which makes five ticks a second.
    QVERIFY(MainWindowTestAccess::currentTimer(w).isActive());
    QCOMPARE(MainWindowTestAccess::currentTimer(w).interval(), 200);
    QVERIFY(!MainWindowTestAccess::currentTimer(w).isSingleShot());

    tabs->setCurrentIndex(0);
    QVERIFY(!MainWindowTestAccess::currentTimer(w).isActive());
    QVERIFY(!MainWindowTestAccess::forceTimer(w).isActive());
    MainWindowTestAccess::protocol(w).reset();
}

void tst_MainWindowFrame::closeDeviceKeepsProtocol()
{
    std::shared_ptr<VarnProtocol> protocol = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_SERIAL, 3, 0);
    if (!protocol)
        QSKIP("the serial command protocol is not built");
    MainWindow& w = window();
    holdHand(w, protocol);
    // These values are the opposite of what closeDevice() has to leave behind, so the checks after
    // it cannot pass on start values.
    MainWindowTestAccess::sensorType(w) = 2;
    MainWindowTestAccess::scanStop(w) = false;
    w.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(2);
    QVERIFY(MainWindowTestAccess::currentTimer(w).isActive());

    w.closeDevice();
    QVERIFY(!MainWindowTestAccess::currentTimer(w).isActive());
    QVERIFY(!MainWindowTestAccess::forceTimer(w).isActive());
    QVERIFY(MainWindowTestAccess::scanStop(w));
    QCOMPARE(MainWindowTestAccess::sensorType(w), uint8_t(0));
    // Compares the pointers: the window must still hold the very same protocol object after the
    // device is closed.
    QCOMPARE(MainWindowTestAccess::protocol(w), protocol);
    MainWindowTestAccess::protocol(w).reset();
}

void tst_MainWindowFrame::clearForceNeedsHandWithSensors()
{
    MainWindow& w = window();
    auto* clear = w.findChild<QPushButton*>(QStringLiteral("pushButton_ClearForce"));
    // click() does nothing on a disabled button, and the checks for a missing request would then
    // pass without testing anything.
    clear->setEnabled(true);
    // Tries three of the four combinations: sensors without a protocol, a protocol without
    // sensors, then both. The request flag may be set in the last case only.
    MainWindowTestAccess::sensorType(w) = 1;
    clear->click();
    QVERIFY(!MainWindowTestAccess::clearForceRequest(w));

    std::shared_ptr<VarnProtocol> protocol = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_SERIAL, 3, 0);
    if (!protocol)
        QSKIP("the serial command protocol is not built");
    MainWindowTestAccess::protocol(w) = protocol;
    MainWindowTestAccess::sensorType(w) = 0;
    clear->click();
    QVERIFY(!MainWindowTestAccess::clearForceRequest(w));
    MainWindowTestAccess::sensorType(w) = 1;
    clear->click();
    QVERIFY(MainWindowTestAccess::clearForceRequest(w));
    MainWindowTestAccess::protocol(w).reset();
}

void tst_MainWindowFrame::aboutText()
{
    MainWindow& w = window();
    ModalHelper modal;
    // The answer is queued first, because trigger() does not return until the box is closed.
    modal.accept();
    w.findChild<QAction*>(QStringLiteral("action_About"))->trigger();
    QVERIFY(modal.waitAnswered(1));
    const ModalHelper::Record& box = modal.records().at(0);
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("VarnSetting"));
    QCOMPARE(box.icon, int(QMessageBox::Information));
    QCOMPARE(box.text, QStringLiteral("VarnSetting V1.0-49-b42a6a8\n\nSupported protocol:"
                                      "\n    SerialCtrl Protocol Ver 3.x"
                                      "\n    ModBus-RTU Protocol Ver 1.x"
                                      "\n    CAN Protocol Ver 1.x"));
}

void tst_MainWindowFrame::themeStoresDarkBeforeAsking()
{
    MainWindow& w = window();
    // Removed after the window was built, so the Theme action finds no stored style.
    QFile::remove(QStringLiteral("setting.ini"));
    QString storedWhileAsking;
    QString preselected;
    ModalHelper modal;
    // The function runs while the dialog is open. It reads setting.ini through its own QSettings
    // and so proves that "dark" was stored before the user answered.
    modal.reject([&](QWidget* dialog) {
        storedWhileAsking = QSettings(QStringLiteral("setting.ini"), QSettings::IniFormat)
                                .value(QStringLiteral("style"))
                                .toString();
        preselected = qobject_cast<QInputDialog*>(dialog)->textValue();
    });
    w.findChild<QAction*>(QStringLiteral("action_Theme"))->trigger();
    QVERIFY(modal.waitAnswered(1));
    const ModalHelper::Record& dialog = modal.records().at(0);
    QCOMPARE(dialog.className, QStringLiteral("QInputDialog"));
    QCOMPARE(dialog.title, QStringLiteral("VarnSetting"));
    QCOMPARE(dialog.text, QStringLiteral("Please select style:"));
    QCOMPARE(dialog.items, (QStringList{"dark", "light"}));
    QCOMPARE(storedWhileAsking, QStringLiteral("dark"));
    QCOMPARE(preselected, QStringLiteral("dark"));
    // Cancel changes nothing more.
    QVERIFY(qApp->styleSheet().isEmpty());
    QCOMPARE(QSettings(QStringLiteral("setting.ini"), QSettings::IniFormat).value(QStringLiteral("style")).toString(),
             QStringLiteral("dark"));
}

void tst_MainWindowFrame::themeAppliesChosenStyle()
{
    MainWindow& w = window();
    QString preselected;
    ModalHelper modal;
    modal.accept([&](QWidget* dialog) {
        preselected = qobject_cast<QInputDialog*>(dialog)->textValue();
        // Picks the style that is not preselected, so the stored and applied result must come from
        // the choice made in the dialog.
        ModalHelper::fillText(dialog, QStringLiteral("dark"));
    });
    w.findChild<QAction*>(QStringLiteral("action_Theme"))->trigger();
    QVERIFY(modal.waitAnswered(1));
    QCOMPARE(preselected, QStringLiteral("light"));
    QCOMPARE(QSettings(QStringLiteral("setting.ini"), QSettings::IniFormat).value(QStringLiteral("style")).toString(),
             QStringLiteral("dark"));
    // The icon path inside the sheet tells which theme was loaded.
    QVERIFY(qApp->styleSheet().contains(QStringLiteral(":/qss_icons/dark/rc/")));

    // A style name that is not in the list preselects the first entry.
    writeIni("[General]\nstyle=blue\n");
    modal.reject([&](QWidget* dialog) { preselected = qobject_cast<QInputDialog*>(dialog)->textValue(); });
    w.findChild<QAction*>(QStringLiteral("action_Theme"))->trigger();
    // The helper counts over its whole life, so the second dialog is answer number 2.
    QVERIFY(modal.waitAnswered(2));
    QCOMPARE(preselected, QStringLiteral("dark"));
}

void tst_MainWindowFrame::closeWithoutScanAccepts()
{
    MainWindow& w = window();
    w.show();
    QVERIFY(w.close());
    // Both flags must be set even though no scan was running.
    QVERIFY(MainWindowTestAccess::closing(w));
    QVERIFY(MainWindowTestAccess::scanStop(w));
}

// Covers closing while a scan seems to run; the button text alone makes the window believe it. The
// last loop goes through topLevelWidgets(), which lists hidden widgets too, so the box must have
// been destroyed and not just hidden.
void tst_MainWindowFrame::closeDuringScanShowsStoppingBox()
{
    MainWindow& w = window();
    w.show();
    // A running scan shows "Stop" on its button.
    w.findChild<QPushButton*>(QStringLiteral("pushButton_ScanDevices"))->setText(QStringLiteral("Stop"));
    QString seenText;
    QString seenTitle;
    // Starts at -1, because 0 is the expected number of buttons: only a box that was really seen
    // can bring it to 0.
    int seenButtons = -1;
    // sendEvent() returns after the close handler is done, when the box is gone. The timer looks
    // for the box every 20 ms from within, while the handler lets events through.
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, this, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                seenText = box->text();
                seenTitle = box->windowTitle();
                seenButtons = box->buttons().size();
            }
    });
    probe.start();
    // Sent by hand so that the test can look at the event afterwards. A close event starts out
    // accepted, so the check means that the handler did not refuse it.
    QCloseEvent event;
    QApplication::sendEvent(&w, &event);
    probe.stop();
    QVERIFY(event.isAccepted());
    QCOMPARE(seenText, QStringLiteral("Stopping scanning..."));
    QCOMPARE(seenTitle, QStringLiteral("Information"));
    QCOMPARE(seenButtons, 0);
    QVERIFY(MainWindowTestAccess::closing(w));
    QVERIFY(MainWindowTestAccess::scanStop(w));
    // The box is gone once the handler returns.
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox*>(top));
}

void tst_MainWindowFrame::exitQuitsEventLoop()
{
    MainWindow& w = window();
    w.show();
    // Fires once exec() runs its loop. A quit asked for before that would have no loop to end.
    QTimer::singleShot(0, &w, [&w] { w.findChild<QAction*>(QStringLiteral("action_Exit"))->trigger(); });
    // Ends the loop with 1 after ten seconds, so an Exit action without effect fails the
    // comparison below instead of hanging the run.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    // Qt closes the windows on quit, so the close handling stops the device traffic too.
    QVERIFY(MainWindowTestAccess::closing(w));
}

// Provides main() with a QApplication and runs the slots in their declared order, each between
// init() and cleanup(). The moc file is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_MAIN(tst_MainWindowFrame)
#include "tst_MainWindowFrame.moc"
