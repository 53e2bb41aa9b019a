/*
 * Drives firmware updates through the real main window, from the first question box to the image
 * the virtual boot loader accepts. A test queues its answers in a ModalHelper before it triggers
 * the command, because boxes open inside that call; then it checks the texts, the paths the HTTP
 * server was asked for, the download folder and the hand's line. init() builds a fresh window,
 * boot loader and server per test or data row, and cleanup() takes them down in an order that
 * keeps the hand from holding a dead loader. Settings and downloads are found by relative path, so
 * the working directory is a temporary folder.
 */
#include "hand_window.h"
#include "local_http_server.h"
#include "modal_helper.h"
#include "port_impls.h"
#include "serial_port.h"
#include "serial_port_qt.h"
#include "serial_port_qt_can.h"
#include "virtual_boot_loader.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The Update button and File > Force Update with real widgets, the virtual hand's boot loader on a
// pty and a local HTTP server as the firmware server.
class tst_UpdateCommand : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these three by name: initTestCase() once before the first test, init() and
    // cleanup() around every test function and every data row.
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test finds tests as private slots. A slot whose name ends in _data fills the table for
    // the slot of the same name without the ending, and QFETCH must use the column names and types
    // given there.
    void portImpls_data();
    void portImpls();
    void portOfNoUsableRow_data();
    void portOfNoUsableRow();
    void noPort_isReported();
    void cancelledSource_changesNothing();
    void fileWithoutHeader_refusedAfterHandClosed();
    void localUpdate_showsProgressAndEmptiesWindow();
    void failedTransfer_showsTextAndEmptiesDeviceList();
    void update_leavesSequenceTabDisabled_data();
    void update_leavesSequenceTabDisabled();
    void remote_unreadCode_offersListSortsTypesAndUpdates();
    void remote_failures_data();
    void remote_failures();
    void remote_hostileServer_data();
    void remote_hostileServer();
    void remote_failedDownload_keepsFoldersThatWereThere_data();
    void remote_failedDownload_keepsFoldersThatWereThere();
    void remote_redirectOnTheServer_isFollowed_data();
    void remote_redirectOnTheServer_isFollowed();
    void remote_bodiesAtTheCaps_areTaken();
    void remote_firmwareNotStorable_isSavingError();

private:
    QString writeFile(const QString& name, const QByteArray& contents);
    static void chooseItem(ModalHelper& modal, const QString& item);
    static void chooseFile(ModalHelper& modal, const QString& path);
    void setServer(const QString& base);
    void recordLabels();
    bool handPortIsOpen();
    static QStringList downloadedEntries();
    // value() gives an empty record for an index out of range, so a missing box shows as a failed
    // text comparison and not as an assertion inside the list.
    QString boxText(const ModalHelper& modal, int index) const { return modal.records().value(index).text; }

    // Also the working directory during the run, so _dir.filePath("x") and the relative path "x"
    // name the same file.
    QTemporaryDir _dir;
    std::unique_ptr<HandWindow> _hw;
    // The hand gets a plain pointer to this object in init(); ownership stays here.
    std::unique_ptr<VirtualBootLoader> _loader;
    std::unique_ptr<LocalHttpServer> _server;
    // Filled by recordLabels() in the order shown; init() empties it, and a test that runs two
    // updates has to clear it in between.
    QStringList _labels;
};

namespace {

// Two records: 4 bytes, then 6 bytes; the hand's own hardware 10 02 in the header.
const QByteArray kImageHex = "0002ABCD0004DEADBEEF";
// The header line is 9 bytes with its line feed and the image text 20, so the file has 29 bytes.
// It must stand after kImageHex, since constants of one source file are initialised in the order
// they are written.
const QByteArray kUpdateFile = "HW:10,02\n" + kImageHex;
// For boxes that come after a transfer or a large download, where the default wait of ModalHelper
// may be too short.
constexpr int kLongAnswerMs = 30000;
// The largest bodies a download takes: ample for a version file and for a real image of a few MB.
constexpr qsizetype kVersionFileCap = 64 * 1024;
// 64 * 1024 * 1024 is 67108864 bytes. The tests send a body of exactly this size, which must be
// taken, and one of 67108865, which must be refused.
constexpr qsizetype kFirmwareFileCap = 64 * 1024 * 1024;
// The most of a body the tool holds unread: a server that sends faster than the tool stores is held
// back by the socket, not by the tool's memory, however far over the cap it goes.
constexpr qint64 kMostUnreadBodyBytes = 64 * 1024;
// The folder is the hardware code as four hex digits: type 0x10 and version 0x02, as init() sets
// them, give 1002.
const QString kVersionPath = QStringLiteral("/firmwares/1002/latest_version.json");
// The last part must equal the "file" value in kVersionFile, since the tool builds the second
// request from that name.
const QString kFirmwarePath = QStringLiteral("/firmwares/1002/fw.upd");
const QByteArray kVersionFile = R"({"A": {"version": "1", "file": "fw.upd", "desc": ""}})";

} // namespace

// Both checks guard the developer's files: init() deletes setting.ini and the whole "downloaded"
// folder by relative path. If one fails here, Qt Test runs no test function, so init() cannot
// delete anything in the directory the program was started from.
void tst_UpdateCommand::initTestCase()
{
    QVERIFY(_dir.isValid());
    QVERIFY(QDir::setCurrent(_dir.path()));
}

void tst_UpdateCommand::init()
{
    // A server address written by an earlier test would otherwise stay in force, and the "no
    // server set" row would send requests instead of showing its box.
    QFile::remove(QStringLiteral("setting.ini"));
    QDir(QStringLiteral("downloaded")).removeRecursively();
    _hw = std::make_unique<HandWindow>();
    QVERIFY(_hw->start());
    // The hand's model and the boot loader start with the same code, which is also the one in
    // kUpdateFile. Tests that need a mismatch or another type change the loader afterwards.
    _hw->hand.model().hardwareType = 0x10;
    _hw->hand.model().hardwareVersion = 0x02;
    _loader = std::make_unique<VirtualBootLoader>();
    _loader->hardwareType = 0x10;
    _loader->hardwareVersion = 0x02;
    // The hand keeps the raw pointer, so the loader must outlive this link; cleanup() cuts it
    // first.
    _hw->hand.setBootLoader(_loader.get());
    _server = std::make_unique<LocalHttpServer>();
    QVERIFY(_server->listen());
    _labels.clear();
}

void tst_UpdateCommand::cleanup()
{
    // The order matters: the pointer is taken out of the hand while both objects live, then the
    // window and hand go, and last the loader and the server they were talking to.
    _hw->hand.setBootLoader(nullptr);
    _hw.reset();
    _loader.reset();
    _server.reset();
}

// Returns the full path, or an empty string when the file cannot be opened, for example because
// its folder does not exist. The name may contain folders, but they must be made beforehand.
QString tst_UpdateCommand::writeFile(const QString& name, const QByteArray& contents)
{
    const QString path = _dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // The QFile closes as the function returns, so the contents have left its buffer before the
    // caller hands the path to a dialog.
    file.write(contents);
    return path;
}

void tst_UpdateCommand::chooseItem(ModalHelper& modal, const QString& item)
{
    // The item is captured by copy: the lambda runs when the box opens, long after this function
    // has returned. Answers are used in the order they were queued, so the calls in a test must
    // follow the order of the boxes.
    modal.accept([item](QWidget* w) { ModalHelper::fillText(w, item); });
}

void tst_UpdateCommand::chooseFile(ModalHelper& modal, const QString& path)
{
    modal.accept([path](QWidget* w) { ModalHelper::fillFileName(w, path); });
}

void tst_UpdateCommand::setServer(const QString& base)
{
    // The temporary QSettings object writes the value out when it is destroyed at the end of this
    // function. Tests call this after init() has built the window, so they count on the address
    // being looked up when an update is started.
    QSettings settings(QStringLiteral("setting.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("firmware_server"), base);
}

// The progress dialog's label each time the transfer reports a text or a percentage.
void tst_UpdateCommand::recordLabels()
{
    MainWindow* window = _hw->window.get();
    const auto record = [this, window] {
        // Looked up at each signal, since there is no dialog before the first update. A label
        // equal to the last one is dropped, so a hundred percentages under one text add one entry,
        // while a text that returns after another would be listed again.
        QProgressDialog* dialog = MainWindowTestAccess::progressDialog(*window);
        if (dialog && dialog->isVisible() && (_labels.isEmpty() || _labels.last() != dialog->labelText()))
            _labels.append(dialog->labelText());
    };
    // Both connections end when cleanup() destroys the window, so they do not pile up on the test
    // object from one test to the next.
    connect(window->statusBar(), &QStatusBar::messageChanged, this, record);
    connect(window, &MainWindow::sig_updateProgress, this, record);
}

// The hand's line, shared by name with the update: a closed serial line refuses writes.
bool tst_UpdateCommand::handPortIsOpen()
{
    const auto port = SerialPort::get("qtserial", _hw->hand.slavePath().toUtf8().constData());
    // A write of length 0 puts no byte on the line; the variable is there just to give a valid
    // address. The result tells open (0 or more) from closed (negative), and a missing port counts
    // as closed.
    uint8_t probe = 0;
    return port && port->write(0, &probe, 0) >= 0;
}

// The download folder and everything under it, sorted: folders end in '/', hidden files (a half-written
// copy) are included. Empty when the folder does not exist.
QStringList tst_UpdateCommand::downloadedEntries()
{
    // Three cases: nothing there gives an empty list, a plain file named "downloaded" gives that
    // name without a slash, and a folder gives itself and its contents.
    const QString root = QStringLiteral("downloaded");
    if (!QFileInfo(root).isDir())
        return QFileInfo::exists(root) ? QStringList{root} : QStringList();
    QStringList entries{root + QLatin1Char('/')};
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        entries << (it.fileInfo().isDir() ? entry + QLatin1Char('/') : entry);
    }
    // QDirIterator promises no order. Sorted, the list can be compared with a literal one, which
    // must then be written in the same order: "downloaded/", "downloaded/1002/",
    // "downloaded/1002/fw.upd".
    entries.sort();
    return entries;
}

void tst_UpdateCommand::portImpls_data()
{
    // An empty type with baud 0 means that no row of the table may match. "com3" pins down that
    // case counts, and "usb0" next to "ttyUSB0" that a CAN name is not found inside a serial one.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("baud");
    QTest::newRow("COM3") << "COM3" << "qtserial" << 115200;
    QTest::newRow("usb0") << "usb0" << "qtcanbus" << 1000000;
    QTest::newRow("ttyUSB0") << "ttyUSB0" << "qtserial" << 115200;
    QTest::newRow("/dev/pts/3") << "/dev/pts/3" << "qtserial" << 115200;
    QTest::newRow("can0") << "can0" << "qtcanbus" << 1000000;
    QTest::newRow("vcan1") << "vcan1" << "qtcanbus" << 1000000;
    QTest::newRow("com3, lower case") << "com3" << "" << 0;
    QTest::newRow("rfcomm0") << "rfcomm0" << "" << 0;
}

void tst_UpdateCommand::portImpls()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(int, baud);
    // findPortImpl() gives null for an unknown name. The two comparisons turn that into the empty
    // type and baud 0 of the data rows, so nothing is read through a null pointer.
    const PortImpl* row = findPortImpl(name);
    QCOMPARE(row ? QString::fromLatin1(row->type) : QString(), type);
    QCOMPARE(row ? row->baud : 0, baud);
}

void tst_UpdateCommand::portOfNoUsableRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Which class the port instance must have; for "rfcomm0" it is not looked at, because no
    // instance may exist there.
    QTest::addColumn<bool>("isSerialLine");
    QTest::newRow("COM3: serial line, no such device") << "COM3" << "Failed when openning port 'COM3'." << true;
    QTest::newRow("usb0: CAN, no adapter") << "usb0" << "Failed when openning port 'usb0'." << false;
    QTest::newRow("rfcomm0: no row") << "rfcomm0" << "Failed when getting instance for port 'rfcomm0'" << false;
}

// The port is tried only after the source and the file have been chosen, so the error is the third
// box. A name with a table row fails on opening, one without a row fails a step earlier, on
// getting an instance, and the texts differ accordingly.
void tst_UpdateCommand::portOfNoUsableRow()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, isSerialLine);
    _hw->addPort(name + QStringLiteral(" (test)"), name);
    ModalHelper modal;
    chooseItem(modal, QStringLiteral("local"));
    chooseFile(modal, writeFile(QStringLiteral("fw.upd"), kUpdateFile));
    modal.accept();
    _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    QVERIFY(modal.waitAnswered(3));
    QCOMPARE(boxText(modal, 2), text);
    QCOMPARE(modal.records().at(2).icon, int(QMessageBox::Critical));
    QCOMPARE(modal.records().at(2).title, QStringLiteral("VarnSetting"));
    // The type asked for is neither of the two in the table. The checks below still expect the
    // class that belongs to the name: SerialPortQT for COM3, SerialPortQTCAN for usb0, and no
    // instance for rfcomm0.
    const auto port = SerialPort::get("libserial", name.toUtf8().constData());
    if (name == QLatin1String("rfcomm0")) {
        QVERIFY(!port);
    } else {
        QVERIFY(port);
        QCOMPARE(dynamic_cast<SerialPortQT*>(port.get()) != nullptr, isSerialLine);
        QCOMPARE(dynamic_cast<SerialPortQTCAN*>(port.get()) != nullptr, !isSerialLine);
    }
    QCOMPARE(modal.missedCount(), 0);
}

void tst_UpdateCommand::noPort_isReported()
{
    // Index -1 leaves the combo box without a current entry. One answer is queued, and its text is
    // checked, so the port must be looked at before the source question is asked.
    _hw->widget<QComboBox>(QStringLiteral("comboBox_Ports"))->setCurrentIndex(-1);
    ModalHelper modal;
    modal.accept();
    _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    QVERIFY(modal.waitAnswered(1));
    QCOMPARE(boxText(modal, 0), QStringLiteral("Serial port not available"));
}

// Rejecting the first box must leave everything as it was: the line still open and the device
// still listed. The hand may therefore not be closed before a source has been chosen.
void tst_UpdateCommand::cancelledSource_changesNothing()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    ModalHelper modal;
    modal.reject();
    _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    QVERIFY(modal.waitAnswered(1));
    QCOMPARE(modal.records().at(0).text, QStringLiteral("Please select firmware source:"));
    QCOMPARE(modal.records().at(0).items, (QStringList{"local", "remote"}));
    QVERIFY(handPortIsOpen());
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 1);
}

// Fixes the order of steps for a bad file: the hand's line is closed first and the header read
// after that. The window is emptied later still, so the code 1002 and the device entry remain
// although the line is shut, and the boot loader is not woken.
void tst_UpdateCommand::fileWithoutHeader_refusedAfterHandClosed()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    QVERIFY(handPortIsOpen());
    ModalHelper modal;
    chooseItem(modal, QStringLiteral("local"));
    chooseFile(modal, writeFile(QStringLiteral("noheader.upd"), kImageHex));
    modal.accept();
    _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    QVERIFY(modal.waitAnswered(3));
    QCOMPARE(modal.records().at(1).className, QStringLiteral("QFileDialog"));
    QCOMPARE(modal.records().at(1).title, QStringLiteral("Open update file"));
    QCOMPARE(boxText(modal, 2), QStringLiteral("Invalid update file"));
    QVERIFY(!handPortIsOpen());
    QCOMPARE(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicHardwareTypeVersion"))->text(), QStringLiteral("1002"));
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 1);
    QCOMPARE(_loader->wakeUpCount(), 0);
}

void tst_UpdateCommand::localUpdate_showsProgressAndEmptiesWindow()
{
    _hw->select();
    QVERIFY(_hw->isOpen());
    recordLabels();
    ModalHelper modal;
    chooseItem(modal, QStringLiteral("local"));
    chooseFile(modal, writeFile(QStringLiteral("fw.upd"), kUpdateFile));
    // Four boxes are expected: the source, the file dialog, the power-off prompt and the result.
    // The last gets the long wait, as the whole transfer lies before it; the empty braces mean
    // that nothing is filled in before accepting.
    modal.accept();
    modal.accept({}, kLongAnswerMs);
    // Filled by hand so that the empty field after the update proves a clearing and not a field
    // that was blank all along.
    _hw->widget<QLineEdit>(QStringLiteral("lineEdit_SeqSpeed0"))->setText(QStringLiteral("42"));
    auto* button = _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"));
    QVERIFY(button->isEnabled());
    button->click();
    QVERIFY(modal.waitAnswered(4));
    QCOMPARE(boxText(modal, 2), QStringLiteral("Power off the device and remove app other devices from bus, press OK "
                                               "when ready.\nPower on the device when prompted."));
    QCOMPARE(modal.records().at(2).icon, int(QMessageBox::Information));
    QCOMPARE(boxText(modal, 3), QStringLiteral("Firmware updated successfully"));
    QCOMPARE(modal.records().at(3).icon, int(QMessageBox::Information));
    // The boot loader gets the ten bytes 00 02 AB CD 00 04 DE AD BE EF, length fields included.
    // The header line is not part of the image; its two values reach the loader separately, as the
    // match bytes 10 02.
    QCOMPARE(_loader->acceptedImage(), QByteArray::fromHex(kImageHex));
    QCOMPARE(_loader->matchBytes(), QByteArray::fromHex("1002"));
    QCOMPARE(_labels, (QStringList{"Wait a moment...", "Power up the device now", "Updating device firmware..."}));
    QProgressDialog* dialog = MainWindowTestAccess::progressDialog(*_hw->window);
    // The dialog is hidden and not deleted; the pointer is kept to show below that the second
    // update uses the same object.
    QVERIFY(dialog && !dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 0);
    QVERIFY(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicHardwareTypeVersion"))->text().isEmpty());
    QVERIFY(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_SeqSpeed0"))->text().isEmpty());
    QVERIFY(!handPortIsOpen());

    // The dialog is made once and shown again by the next update.
    _loader->reset();
    // The arrow in the line above calls the boot loader's own reset(); a dot would destroy the
    // object while the hand still points to it.
    _labels.clear();
    chooseItem(modal, QStringLiteral("local"));
    chooseFile(modal, _dir.filePath(QStringLiteral("fw.upd")));
    modal.accept();
    modal.accept({}, kLongAnswerMs);
    _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    // The count runs on over the life of the ModalHelper: four boxes from the first update and
    // four from this one, so the last result is record 7.
    QVERIFY(modal.waitAnswered(8));
    QCOMPARE(boxText(modal, 7), QStringLiteral("Firmware updated successfully"));
    QCOMPARE(MainWindowTestAccess::progressDialog(*_hw->window), dialog);
    QCOMPARE(_labels, (QStringList{"Wait a moment...", "Power up the device now", "Updating device firmware..."}));
}

void tst_UpdateCommand::failedTransfer_showsTextAndEmptiesDeviceList()
{
    _hw->select();
    // Changed in the boot loader alone. The hand still reads as 10 02 and the file is made for 10
    // 02, so the mismatch comes up during the transfer, and the box names the values from the
    // file's header.
    _loader->hardwareType = 0x1B;
    ModalHelper modal;
    chooseItem(modal, QStringLiteral("local"));
    chooseFile(modal, writeFile(QStringLiteral("fw.upd"), kUpdateFile));
    modal.accept();
    modal.accept({}, kLongAnswerMs);
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    QVERIFY(modal.waitAnswered(4));
    QCOMPARE(boxText(modal, 3), QStringLiteral("Hardware does not match type 0x10, version 0x02."));
    QCOMPARE(modal.records().at(3).icon, int(QMessageBox::Critical));
    // A failed transfer empties the window like a good one. A file refused before the transfer, as
    // in fileWithoutHeader_refusedAfterHandClosed(), leaves the device list as it is.
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 0);
    QVERIFY(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicHardwareTypeVersion"))->text().isEmpty());
    QVERIFY(!MainWindowTestAccess::progressDialog(*_hw->window)->isVisible());
}

void tst_UpdateCommand::update_leavesSequenceTabDisabled_data()
{
    QTest::addColumn<bool>("fromSequenceTab");
    QTest::newRow("Force Update with the Sequence tab shown") << true;
    QTest::newRow("Update from the Basic tab, then the Sequence tab shown") << false;
}

// The update empties the device list: the Sequence tab has no device left to insert a pose from.
void tst_UpdateCommand::update_leavesSequenceTabDisabled()
{
    QFETCH(bool, fromSequenceTab);
    _hw->select();
    QVERIFY(_hw->isOpen());
    auto* tabs = _hw->widget<QTabWidget>(QStringLiteral("tabWidget"));
    auto* sequenceTab = _hw->widget<QWidget>(QStringLiteral("tab_Sequence"));
    auto* insert = _hw->widget<QPushButton>(QStringLiteral("pushButton_SeqInsert"));
    auto* table = _hw->widget<QTableWidget>(QStringLiteral("tableWidget_Seq"));
    if (fromSequenceTab)
        tabs->setCurrentWidget(sequenceTab);
    // Without these checks the test would also pass if the tab had been disabled from the start.
    QVERIFY(insert->isEnabled());
    QVERIFY(table->isEnabled());

    ModalHelper modal;
    chooseItem(modal, QStringLiteral("local"));
    chooseFile(modal, writeFile(QStringLiteral("fw.upd"), kUpdateFile));
    modal.accept();
    modal.accept({}, kLongAnswerMs);
    if (fromSequenceTab)
        _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    else
        _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    QVERIFY(modal.waitAnswered(4));
    QCOMPARE(boxText(modal, 3), QStringLiteral("Firmware updated successfully"));
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 0);
    // Does nothing when the tab is already shown, so that row tests the disabling by the update
    // itself. In the other row the tab changes now, and the change must not enable the controls
    // again.
    tabs->setCurrentWidget(sequenceTab);

    QVERIFY(!insert->isEnabled());
    QVERIFY(!table->isEnabled());
    for (const char* name : {"Delete", "Up", "Down", "Run", "Stop", "Load", "Save"})
        QVERIFY2(!_hw->widget<QPushButton>(QStringLiteral("pushButton_Seq") + QLatin1String(name))->isEnabled(), name);
    // Emptied here so that the command list below holds just what the click on the disabled button
    // might cause.
    _hw->hand.clearReceived();
    QTest::mouseClick(insert, Qt::LeftButton);
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(_hw->commands(), QList<int>());
    QCOMPARE(modal.missedCount(), 0);
}

void tst_UpdateCommand::remote_unreadCode_offersListSortsTypesAndUpdates()
{
    // No hand selected: the hardware code was never read.
    setServer(_server->baseUrl());
    // The types stand in the file as B, then A, while the box must offer A, then B. The file name
    // has a space, so the request shows that such a name survives the way to the server and onto
    // the disk.
    _server->setReply(QStringLiteral("/firmwares/1B01/latest_version.json"), 200,
                      R"({"B": {"version": "2.0", "file": "b.upd", "desc": "newer"},
                          "A": {"version": "1.9", "file": "fw a.upd", "desc": "stable"}})");
    _server->setReply(QStringLiteral("/firmwares/1B01/fw a.upd"), 200, "HW:1B,01\n" + kImageHex);
    // The loader has to match the "HW:1B,01" header, or the transfer would end with the hardware
    // mismatch box.
    _loader->hardwareType = 0x1B;
    _loader->hardwareVersion = 0x01;
    ModalHelper modal;
    // Six boxes in this order: source, warning about the unread code, hardware code, firmware
    // type, power-off prompt, result. With a code already read, the second and third do not come.
    chooseItem(modal, QStringLiteral("remote"));
    modal.accept();                                       // Hardware & type not read: Yes
    chooseItem(modal, QStringLiteral("1B01"));
    chooseItem(modal, QStringLiteral("A"));
    modal.accept();
    modal.accept({}, kLongAnswerMs);
    _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    QVERIFY(modal.waitAnswered(6));
    QCOMPARE(boxText(modal, 1), QStringLiteral("Hardware & type not read, proceed?"));
    QCOMPARE(modal.records().at(1).icon, int(QMessageBox::Warning));
    QCOMPARE(boxText(modal, 2), QStringLiteral("Please select hardware type/version:"));
    QCOMPARE(modal.records().at(2).items, QStringList{"1B01"});
    QCOMPARE(boxText(modal, 3), QStringLiteral("Please select firmware type:"));
    QCOMPARE(modal.records().at(3).items, (QStringList{"A", "B"}));
    QCOMPARE(boxText(modal, 5), QStringLiteral("Firmware updated successfully"));
    QCOMPARE(_server->requestedPaths(),
             (QStringList{"/firmwares/1B01/latest_version.json", "/firmwares/1B01/fw a.upd"}));
    QFile stored(QStringLiteral("downloaded/1B01/fw a.upd"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), "HW:1B,01\n" + kImageHex);
    QCOMPARE(_loader->acceptedImage(), QByteArray::fromHex(kImageHex));
}

void tst_UpdateCommand::remote_failures_data()
{
    QTest::addColumn<QString>("server");       // "local", "none"
    QTest::addColumn<QString>("code");         // hardware code in the Basic tab
    QTest::addColumn<int>("versionStatus");    // 0: hanging
    QTest::addColumn<QByteArray>("versionBody");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("fileStatus");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("requests");

    const QString versionPath = QStringLiteral("/firmwares/1002/latest_version.json");
    // The name goes into the JSON as it is, without escaping, so a row must not use one with a
    // quote or a backslash.
    const auto versions = [](const QString& file) {
        return QByteArray(R"({"A": {"version": "1", "file": ")") + file.toUtf8() + R"(", "desc": ""}})";
    };
    const QString readError = QStringLiteral("Error when reading version file from server.");
    const QString saveError = QStringLiteral("Error when saving firmware file.");
    // The box names the setting and its file, not a read that never happened.
    QTest::newRow("no server set")
        << "none" << "1002" << 200 << versions("fw.upd") << "fw.upd" << 200
        << QStringLiteral("No firmware server is set. Set \"firmware_server\" in setting.ini to the server's address.")
        << QStringList{};
    QTest::newRow("version file 404") << "local" << "1002" << 404 << QByteArray() << "fw.upd" << 200 << readError
                                      << QStringList{versionPath};
    QTest::newRow("server never answers") << "local" << "1002" << 0 << QByteArray() << "fw.upd" << 200 << readError
                                          << QStringList{versionPath};
    // The code becomes part of the address, so one that is not four hex digits must stop the
    // update before any request, hence the empty list. The good replies on the server would show
    // up a tool that asks anyway.
    QTest::newRow("code not four hex digits") << "local" << "../.." << 200 << versions("fw.upd") << "fw.upd" << 200
                                              << readError << QStringList{};
    QTest::newRow("broken JSON") << "local" << "1002" << 200 << QByteArray(R"({"A": {"file": )") << "fw.upd" << 200
                                 << QStringLiteral("Error when parsing version file.") << QStringList{versionPath};
    QTest::newRow("firmware file 404") << "local" << "1002" << 200 << versions("fw.upd") << "fw.upd" << 404
                                       << QStringLiteral("Error when reading firmware file from server.")
                                       << QStringList{versionPath, "/firmwares/1002/fw.upd"};
    // This row and the ones below give names that are not a plain file name. They must be refused
    // between the choice of the type and the second request: the list of requests ends with the
    // version file, and the error is the one for saving.
    QTest::newRow("parent step") << "local" << "1002" << 200 << versions("../x.upd") << "../x.upd" << 200 << saveError
                                 << QStringList{versionPath};
    QTest::newRow("parent") << "local" << "1002" << 200 << versions("..") << ".." << 200 << saveError
                            << QStringList{versionPath};
    QTest::newRow("sub folder") << "local" << "1002" << 200 << versions("sub/x.upd") << "sub/x.upd" << 200
                                << saveError << QStringList{versionPath};
    QTest::newRow("empty name") << "local" << "1002" << 200 << versions("") << "" << 200 << saveError
                                << QStringList{versionPath};
    // remote_failures() looks for this same file name in the temporary folder afterwards; change
    // both together.
    const QString absolute = QDir(QDir::tempPath()).filePath(QStringLiteral("varn-update-absolute.upd"));
    QTest::newRow("absolute path") << "local" << "1002" << 200 << versions(absolute) << absolute << 200 << saveError
                                   << QStringList{versionPath};
}

void tst_UpdateCommand::remote_failures()
{
    QFETCH(QString, server);
    QFETCH(QString, code);
    QFETCH(int, versionStatus);
    QFETCH(QByteArray, versionBody);
    QFETCH(QString, file);
    QFETCH(int, fileStatus);
    QFETCH(QString, box);
    QFETCH(QStringList, requests);

    _hw->select();
    QVERIFY(_hw->isOpen());
    // Overwrites what the selection read from the hand, since the update takes the hardware code
    // from this field.
    _hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicHardwareTypeVersion"))->setText(code);
    if (server == QLatin1String("local"))
        setServer(_server->baseUrl());
    // The access function returns a reference, so this sets the window's own limit. It keeps the
    // row with the silent server short.
    MainWindowTestAccess::httpStallTimeoutMs(*_hw->window) = 300;
    const QString versionPath = QStringLiteral("/firmwares/1002/latest_version.json");
    if (versionStatus == 0)
        _server->setHanging(versionPath);
    else
        _server->setReply(versionPath, versionStatus, versionBody);
    // Set up for the names that must be refused as well, so that a request made by mistake gets an
    // answer and appears in requestedPaths().
    _server->setReply(QStringLiteral("/firmwares/1002/") + file, fileStatus, kUpdateFile);

    // Tells whether the box for the firmware type comes up. "Error when parsing version file."
    // contains "version file", so that row has two boxes: source and error. "Error when saving
    // firmware file." does not, so that row has three, with the type in between.
    const bool reachesTypes = server == QLatin1String("local") && versionStatus == 200
        && !box.contains(QLatin1String("version file"));
    ModalHelper modal;
    chooseItem(modal, QStringLiteral("remote"));
    if (reachesTypes)
        chooseItem(modal, QStringLiteral("A"));
    modal.accept();
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    const int answers = reachesTypes ? 3 : 2;
    QVERIFY(modal.waitAnswered(answers));
    QCOMPARE(boxText(modal, answers - 1), box);
    QCOMPARE(modal.records().at(answers - 1).icon, int(QMessageBox::Critical));
    QCOMPARE(_server->requestedPaths(), requests);
    // Before the hand is closed nothing of the window changes, and nothing lands outside the downloads.
    QVERIFY(handPortIsOpen());
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 1);
    QVERIFY(!QFileInfo::exists(_dir.filePath(QStringLiteral("x.upd"))));
    QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath(QStringLiteral("varn-update-absolute.upd"))));
    // Empty means that not even the folder itself was made, so a refused name must be caught
    // before any folder is created.
    QCOMPARE(downloadedEntries(), QStringList());
    QCOMPARE(_loader->wakeUpCount(), 0);
}

void tst_UpdateCommand::remote_hostileServer_data()
{
    QTest::addColumn<QString>("path");         // the file that misbehaves
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QStringList>("requests");  // what the configured server is asked

    // A faulty version file ends the update after one request; a faulty firmware file is reached
    // through a good version file, so its rows list both paths.
    const QStringList versionOnly{kVersionPath};
    const QStringList both{kVersionPath, kFirmwarePath};
    QTest::newRow("version file without end") << kVersionPath << "endless" << versionOnly;
    QTest::newRow("version file one byte over") << kVersionPath << "over" << versionOnly;
    QTest::newRow("version file cut short") << kVersionPath << "cut short" << versionOnly;
    QTest::newRow("version file moved to another port") << kVersionPath << "other port" << versionOnly;
    // The redirect keeps the port and changes the host name alone, to localhost. That has to count
    // as another origin even when the name leads to the same machine.
    QTest::newRow("version file moved to another host") << kVersionPath << "other host" << versionOnly;
    QTest::newRow("version file moved off after a hop on the server")
        << kVersionPath << "hop, then other port" << (QStringList{kVersionPath, "/moved/hop"});
    // The caps hold for the last of a chain's requests too.
    QTest::newRow("version file without end after two hops") << kVersionPath << "two hops, then endless"
                                                             << versionOnly + QStringList{"/moved/hop1", "/moved/hop2"};
    QTest::newRow("firmware silent after two hops") << kFirmwarePath << "two hops, then silent"
                                                    << both + QStringList{"/moved/hop1", "/moved/hop2"};
    // Two hops on the server, the third to another origin; then a chain one past the bound of 5.
    const QStringList twoHops{"/moved/hop1", "/moved/hop2"};
    const QStringList fiveHops{"/moved/hop1", "/moved/hop2", "/moved/hop3", "/moved/hop4", "/moved/hop5"};
    for (const bool isKeepAlive : {false, true}) {
        // The text is added to the row's name and to the behaviour, and remote_hostileServer()
        // recognises it by the end of that string.
        const QString server = isKeepAlive ? QStringLiteral(", keep-alive") : QString();
        QTest::newRow(qPrintable("version file moved off at the third hop" + server))
            << kVersionPath << "third hop to another port" + server << versionOnly + twoHops;
        QTest::newRow(qPrintable("firmware moved off at the third hop" + server))
            << kFirmwarePath << "third hop to another port" + server << both + twoHops;
        // Six redirects, but five hops in the list: the fifth redirect leads to /moved/hop5 and is
        // followed, the sixth would lead to /moved/file, which must not be asked for.
        QTest::newRow(qPrintable("version file redirected 6 times" + server))
            << kVersionPath << "6 hops" + server << versionOnly + fiveHops;
        QTest::newRow(qPrintable("firmware redirected 6 times" + server))
            << kFirmwarePath << "6 hops" + server << both + fiveHops;
    }
    QTest::newRow("firmware without end") << kFirmwarePath << "endless" << both;
    QTest::newRow("firmware one byte over") << kFirmwarePath << "over" << both;
    QTest::newRow("firmware cut short") << kFirmwarePath << "cut short" << both;
    QTest::newRow("firmware moved to another port") << kFirmwarePath << "other port" << both;
    QTest::newRow("firmware moved to another host") << kFirmwarePath << "other host" << both;
    QTest::newRow("firmware moved off after a hop on the server")
        << kFirmwarePath << "hop, then other port" << (QStringList{kVersionPath, kFirmwarePath, "/moved/hop"});
}

// A server that sends too much, stops half-way or sends the tool elsewhere: the download fails with
// the read error, nothing is stored and nothing reaches the hand.
void tst_UpdateCommand::remote_hostileServer()
{
    QFETCH(QString, path);
    QFETCH(QString, behaviour);
    QFETCH(QStringList, requests);
    const bool isVersionFile = path == kVersionPath;

    // Another origin that would serve both files well, were the tool to go there.
    LocalHttpServer other;
    QVERIFY(other.listen());
    other.setReply(kVersionPath, 200, kVersionFile);
    other.setReply(kFirmwarePath, 200, kUpdateFile);
    // Makes the forbidden target a good one: if the tool followed the redirect, the download would
    // succeed and the test would fail, both on the box and on the list of paths.
    other.setReply(QStringLiteral("/moved/hop"), 200, isVersionFile ? kVersionFile : kUpdateFile);

    _hw->select();
    QVERIFY(_hw->isOpen());
    setServer(_server->baseUrl());
    _server->setReply(kVersionPath, 200, kVersionFile);
    _server->setReply(kFirmwarePath, 200, kUpdateFile);
    const QByteArray good = isVersionFile ? kVersionFile : kUpdateFile;
    const QString port = QString::number(QUrl(_server->baseUrl()).port());
    // While a body streams, nothing more is taken from the socket than the tool has read; a reply that
    // ends hands over its last bytes in one piece, so the bound is checked on the endless bodies.
    if (behaviour == QLatin1String("endless")) {
        _server->setEndless(path);
    } else if (behaviour == QLatin1String("over")) {
        // A whole file, padded to one byte past the cap: only its size is wrong.
        const qsizetype cap = isVersionFile ? kVersionFileCap : kFirmwareFileCap;
        // The version file is padded with spaces to 65537 bytes and stays valid JSON. The firmware
        // file is padded with line feeds, 67108836 after its 29 bytes, which makes 67108865.
        _server->setReply(path, 200, good + QByteArray(cap + 1 - good.size(), isVersionFile ? ' ' : '\n'));
    } else if (behaviour == QLatin1String("cut short")) {
        // What arrives is whole in itself: a complete document, or "HW:10,02\n0002ABCD" (17 of 29 bytes).
        if (isVersionFile)
            _server->setCutShort(path, good + QByteArray(20, ' '), good.size());
        else
            _server->setCutShort(path, good, 17);
    } else if (behaviour == QLatin1String("other port")) {
        _server->setRedirect(path, 302, other.baseUrl() + path);
    } else if (behaviour == QLatin1String("other host")) {
        // The target on this server would serve the right file, so a refusal can come from the
        // changed host name alone.
        _server->setRedirect(path, 302, QStringLiteral("http://localhost:%1/moved/elsewhere").arg(port));
        _server->setReply(QStringLiteral("/moved/elsewhere"), 200, good);
    } else if (behaviour.startsWith(QLatin1String("two hops, then"))) {
        _server->setRedirect(path, 302, QStringLiteral("/moved/hop1"));
        _server->setRedirect(QStringLiteral("/moved/hop1"), 307, QStringLiteral("/moved/hop2"));
        if (behaviour.endsWith(QLatin1String("endless"))) {
            _server->setEndless(QStringLiteral("/moved/hop2"));
        } else {
            // The first two requests are answered at once and the third gets no reply, so the time
            // limit has to hold for the last hop too.
            _server->setHanging(QStringLiteral("/moved/hop2"));
            MainWindowTestAccess::httpStallTimeoutMs(*_hw->window) = 300;
        }
    } else if (behaviour.startsWith(QLatin1String("third hop"))) {
        _server->setKeepAlive(behaviour.endsWith(QLatin1String("keep-alive")));
        // The chain mixes address forms: a bare path, then the whole address of the same server,
        // then the other server. Two hops are followed and the third is refused, so /moved/hop2 is
        // the last path asked for.
        _server->setRedirect(path, 302, QStringLiteral("/moved/hop1"));
        _server->setRedirect(QStringLiteral("/moved/hop1"), 307, _server->baseUrl() + QStringLiteral("/moved/hop2"));
        _server->setRedirect(QStringLiteral("/moved/hop2"), 301, other.baseUrl() + QStringLiteral("/moved/hop"));
    } else if (behaviour.startsWith(QLatin1String("6 hops"))) {
        _server->setKeepAlive(behaviour.endsWith(QLatin1String("keep-alive")));
        _server->setRedirect(path, 302, QStringLiteral("/moved/hop1"));
        // Links hop1 to hop2 and so on up to hop4 to hop5. With the redirect from the file itself
        // that makes five; the one from hop5 below is the sixth.
        for (int hop = 1; hop < 5; ++hop) {
            _server->setRedirect(QStringLiteral("/moved/hop%1").arg(hop), 302,
                                 QStringLiteral("/moved/hop%1").arg(hop + 1));
        }
        _server->setRedirect(QStringLiteral("/moved/hop5"), 302, QStringLiteral("/moved/file"));
        // A tool without the bound would get a good file here and fail the test. The
        // ignoreMessage() call below is a check too: Qt Test reports a failure if no such message
        // is logged.
        _server->setReply(QStringLiteral("/moved/file"), 200, good);
        // The log says why, as for the other refusals.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("more than 5 redirects")));
    } else {
        _server->setRedirect(path, 302, QStringLiteral("/moved/hop"));
        _server->setRedirect(QStringLiteral("/moved/hop"), 307, other.baseUrl() + QStringLiteral("/moved/hop"));
    }

    ModalHelper modal;
    chooseItem(modal, QStringLiteral("remote"));
    if (!isVersionFile)
        chooseItem(modal, QStringLiteral("A"));
    modal.accept({}, kLongAnswerMs);
    // Answers for the boxes of a download wrongly taken, so that such a fault fails instead of hanging.
    for (int k = 0; k < 3; ++k)
        modal.accept({}, kLongAnswerMs);
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    // The source and the error for a version file; for firmware the choice of the type lies in
    // between.
    const int answers = isVersionFile ? 2 : 3;
    QVERIFY(modal.waitAnswered(answers, kLongAnswerMs));
    const QString readError = isVersionFile ? QStringLiteral("Error when reading version file from server.")
                                            : QStringLiteral("Error when reading firmware file from server.");
    QCOMPARE(boxText(modal, answers - 1), readError);
    QCOMPARE(modal.records().at(answers - 1).icon, int(QMessageBox::Critical));
    QCOMPARE(_server->requestedPaths(), requests);
    // The other server must not have been contacted at all; a refusal after asking it would be too
    // late.
    QCOMPARE(other.requestedPaths(), QStringList());
    QCOMPARE(downloadedEntries(), QStringList());
    // While a body streams, nothing more is taken from the socket than the tool has read; a reply that
    // ends hands over its last bytes in one piece, so the bound is checked on the endless bodies.
    if (behaviour.endsWith(QLatin1String("endless"))) {
        // The largest amount seen waiting unread during the download. Zero is refused as well,
        // since it would mean that nothing was measured.
        const qint64 unread = MainWindowTestAccess::httpMostUnreadBytes(*_hw->window);
        QVERIFY2(unread > 0 && unread <= kMostUnreadBodyBytes, qPrintable(QString::number(unread)));
    }
    // The hand is closed after the download has succeeded, so a failed one leaves the selection
    // usable.
    QVERIFY(handPortIsOpen());
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 1);
    QCOMPARE(_loader->wakeUpCount(), 0);
}

void tst_UpdateCommand::remote_failedDownload_keepsFoldersThatWereThere_data()
{
    // An entry ending in '/' is a folder, any other a file. The list must be in sorted order and
    // name each parent folder, because it is compared as it stands with downloadedEntries().
    QTest::addColumn<QStringList>("before");   // folders made, then files written, before the download
    QTest::newRow("empty download folder") << QStringList{"downloaded/"};
    QTest::newRow("empty folder of this hardware code") << QStringList{"downloaded/", "downloaded/1002/"};
    QTest::newRow("another code's image")
        << QStringList{"downloaded/", "downloaded/1B01/", "downloaded/1B01/old.upd"};
}

// A firmware download cut short takes away only what it made: what lay there before stays as it was.
void tst_UpdateCommand::remote_failedDownload_keepsFoldersThatWereThere()
{
    QFETCH(QStringList, before);
    for (const QString& entry : before) {
        if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(entry));
        else
            QVERIFY(!writeFile(entry, "kept").isEmpty());
    }
    // Checks the setup itself: a row with a missing parent or in another order fails here and not
    // after the download.
    QCOMPARE(downloadedEntries(), before);
    _hw->select();
    setServer(_server->baseUrl());
    _server->setReply(kVersionPath, 200, kVersionFile);
    // 17 of the 29 bytes arrive: the header line and the first record. The download gets far
    // enough to have something to clean up.
    _server->setCutShort(kFirmwarePath, kUpdateFile, 17);

    ModalHelper modal;
    chooseItem(modal, QStringLiteral("remote"));
    chooseItem(modal, QStringLiteral("A"));
    modal.accept({}, kLongAnswerMs);
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    QVERIFY(modal.waitAnswered(3, kLongAnswerMs));
    QCOMPARE(boxText(modal, 2), QStringLiteral("Error when reading firmware file from server."));
    // In the first row a 1002 folder made for the download must be gone again; in the second the
    // same folder was there before and must stay, though it is empty.
    QCOMPARE(downloadedEntries(), before);
}

void tst_UpdateCommand::remote_redirectOnTheServer_isFollowed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");   // "<base>" stands for the server's base address
    QTest::addColumn<int>("hops");           // redirects before the file: /moved/hop1 ... then /moved/file
    QTest::addColumn<bool>("isKeepAlive");
    QTest::newRow("version file, 301 to a path") << kVersionPath << 301 << "/moved/file" << 1 << false;
    QTest::newRow("version file, 307 to the whole address") << kVersionPath << 307 << "<base>/moved/file" << 1 << false;
    QTest::newRow("firmware, 302 to a path") << kFirmwarePath << 302 << "/moved/file" << 1 << false;
    QTest::newRow("firmware, 308 to the whole address") << kFirmwarePath << 308 << "<base>/moved/file" << 1 << false;
    // Chains up to the bound of 5, every other hop to the whole address, on a server that closes each
    // connection and on one that keeps it for the next hop.
    for (const bool isKeepAlive : {false, true}) {
        // One hop, a middle length and the full bound, for both files and both kinds of server: 2
        // * 3 * 2 = 12 rows besides the four above.
        for (const int hops : {1, 3, 5}) {
            for (const QString& path : {kVersionPath, kFirmwarePath}) {
                const QString name = QStringLiteral("%1, %2 hop(s), %3")
                                         .arg(path == kVersionPath ? "version file" : "firmware")
                                         .arg(hops)
                                         .arg(isKeepAlive ? "keep-alive" : "closing");
                QTest::newRow(qPrintable(name)) << path << 302 << "<chain>" << hops << isKeepAlive;
            }
        }
    }
}

void tst_UpdateCommand::remote_redirectOnTheServer_isFollowed()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(int, hops);
    QFETCH(bool, isKeepAlive);
    _hw->select();
    setServer(_server->baseUrl());
    _server->setKeepAlive(isKeepAlive);
    _server->setReply(kVersionPath, 200, kVersionFile);
    _server->setReply(kFirmwarePath, 200, kUpdateFile);
    QStringList chain;
    if (location == QLatin1String("<chain>")) {
        // Statuses and address forms taken in turn along the chain.
        const QList<int> statuses{302, 307, 301, 308};
        QString from = path;
        // For three hops: 302 to /moved/hop1 as a path, 307 to /moved/hop2 with the whole address,
        // 301 to /moved/file as a path. With five, the fourth uses 308 and the fifth starts the
        // statuses over with 302.
        for (int hop = 1; hop <= hops; ++hop) {
            const QString to = hop == hops ? QStringLiteral("/moved/file") : QStringLiteral("/moved/hop%1").arg(hop);
            _server->setRedirect(from, statuses[(hop - 1) % statuses.size()],
                                 hop % 2 == 0 ? _server->baseUrl() + to : to);
            // The chain keeps bare paths, because the server records paths whatever form the
            // redirect had.
            chain << to;
            from = to;
        }
    } else {
        _server->setRedirect(path, status, QString(location).replace(QLatin1String("<base>"), _server->baseUrl()));
        chain << QStringLiteral("/moved/file");
    }
    // The body depends on which file was moved, so that the rest of the update goes on as without
    // a redirect.
    _server->setReply(QStringLiteral("/moved/file"), 200, path == kVersionPath ? kVersionFile : kUpdateFile);

    ModalHelper modal;
    chooseItem(modal, QStringLiteral("remote"));
    chooseItem(modal, QStringLiteral("A"));
    modal.accept();
    modal.accept({}, kLongAnswerMs);
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    QVERIFY(modal.waitAnswered(4, kLongAnswerMs));
    QCOMPARE(boxText(modal, 3), QStringLiteral("Firmware updated successfully"));
    QStringList requests{kVersionPath, kFirmwarePath};
    // Puts the hops right behind the request that was redirected: from index 1 they stand between
    // the version file and the firmware, from index 2 they follow the firmware.
    for (int k = 0; k < chain.size(); ++k)
        requests.insert((path == kVersionPath ? 1 : 2) + k, chain.at(k));
    QCOMPARE(_server->requestedPaths(), requests);
    // Each download opens one connection at most per request; a kept one carries the whole chain.
    if (isKeepAlive)
        QCOMPARE(_server->connectionCount(), 2);
    QFile stored(QStringLiteral("downloaded/1002/fw.upd"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), kUpdateFile);
    // The complete list also shows that no half-written copy is left beside the stored file.
    QCOMPARE(downloadedEntries(), (QStringList{"downloaded/", "downloaded/1002/", "downloaded/1002/fw.upd"}));
    QCOMPARE(_loader->acceptedImage(), QByteArray::fromHex(kImageHex));
}

// A version file and a firmware file of exactly the largest size are taken whole.
void tst_UpdateCommand::remote_bodiesAtTheCaps_areTaken()
{
    _hw->select();
    setServer(_server->baseUrl());
    // Padded with spaces to exactly 65536 bytes; blanks after the closing brace keep the JSON
    // valid.
    _server->setReply(kVersionPath, 200, kVersionFile + QByteArray(kVersionFileCap - kVersionFile.size(), ' '));
    // No header line: the command refuses it once stored, before anything goes to the hand.
    QByteArray image(kFirmwareFileCap, '0');
    // Eight characters replace eight, so the size stays at the cap, and the body begins with a
    // record instead of repeating one character from the start.
    image.replace(0, 8, "0002ABCD");
    _server->setReply(kFirmwarePath, 200, image);

    ModalHelper modal;
    chooseItem(modal, QStringLiteral("remote"));
    chooseItem(modal, QStringLiteral("A"));
    modal.accept({}, kLongAnswerMs);
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    QVERIFY(modal.waitAnswered(3, kLongAnswerMs));
    // This refusal comes from the header check, which runs on the stored file, so it proves that
    // the download itself was accepted.
    QCOMPARE(boxText(modal, 2), QStringLiteral("Invalid update file"));
    QCOMPARE(_server->requestedPaths(), (QStringList{kVersionPath, kFirmwarePath}));
    QFile stored(QStringLiteral("downloaded/1002/fw.upd"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.size(), kFirmwareFileCap);
    QVERIFY(stored.readAll() == image);
    QCOMPARE(_loader->wakeUpCount(), 0);
}

void tst_UpdateCommand::remote_firmwareNotStorable_isSavingError()
{
    // A plain file where the hardware code's folder should be: the body arrives but cannot be stored.
    QVERIFY(QDir().mkpath(QStringLiteral("downloaded")));
    // Stands where the folder for code 1002 has to be made, so creating that folder fails.
    QFile blocker(QStringLiteral("downloaded/1002"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("kept");
    blocker.close();
    _hw->select();
    setServer(_server->baseUrl());
    _server->setReply(kVersionPath, 200, kVersionFile);
    _server->setReply(kFirmwarePath, 200, kUpdateFile);

    ModalHelper modal;
    chooseItem(modal, QStringLiteral("remote"));
    chooseItem(modal, QStringLiteral("A"));
    modal.accept();
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicUpdateFirmware"))->click();
    QVERIFY(modal.waitAnswered(3));
    QCOMPARE(boxText(modal, 2), QStringLiteral("Error when saving firmware file."));
    // The firmware was asked for, so the error comes from storing the body and not from refusing
    // the name, which would have ended with one request.
    QCOMPARE(_server->requestedPaths(), (QStringList{kVersionPath, kFirmwarePath}));
    // "downloaded/1002" without a slash is the plain file: it was neither removed nor turned into
    // a folder, and the check below shows its contents untouched.
    QCOMPARE(downloadedEntries(), (QStringList{"downloaded/", "downloaded/1002"}));
    QVERIFY(blocker.open(QIODevice::ReadOnly));
    QCOMPARE(blocker.readAll(), QByteArray("kept"));
    QCOMPARE(_loader->wakeUpCount(), 0);
}

// Supplies main() with the application object that widgets need. The moc file has to be included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_UpdateCommand)
#include "tst_UpdateCommand.moc"
