#include "hand_window.h"
#include "local_http_server.h"
#include "modal_helper.h"
#include "port_impls.h"
#include "serial_port.h"
#include "serial_port_qt.h"
#include "serial_port_qt_can.h"
#include "virtual_boot_loader.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The Update button and File > Force Update with real widgets, the virtual hand's boot loader on a
// pty and a local HTTP server as the firmware server.
class tst_UpdateCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void portImpls_data();
    void portImpls();
    void portOfNoUsableRow_data();
    void portOfNoUsableRow();
    void noPort_isReported();
    void cancelledSource_changesNothing();
    void fileWithoutHeader_refusedAfterHandClosed();
    void localUpdate_showsProgressAndEmptiesWindow();
    void failedTransfer_showsTextAndEmptiesDeviceList();
    void remote_unreadCode_offersListSortsTypesAndUpdates();
    void remote_failures_data();
    void remote_failures();

private:
    QString writeFile(const QString& name, const QByteArray& contents);
    static void chooseItem(ModalHelper& modal, const QString& item);
    static void chooseFile(ModalHelper& modal, const QString& path);
    void setServer(const QString& base);
    void recordLabels();
    bool handPortIsOpen();
    QString boxText(const ModalHelper& modal, int index) const { return modal.records().value(index).text; }

    QTemporaryDir _dir;
    std::unique_ptr<HandWindow> _hw;
    std::unique_ptr<VirtualBootLoader> _loader;
    std::unique_ptr<LocalHttpServer> _server;
    QStringList _labels;
};

namespace {

// Two records: 4 bytes, then 6 bytes; the hand's own hardware 10 02 in the header.
const QByteArray kImageHex = "0002ABCD0004DEADBEEF";
const QByteArray kUpdateFile = "HW:10,02\n" + kImageHex;
constexpr int kLongAnswerMs = 30000;

} // namespace

void tst_UpdateCommand::initTestCase()
{
    QVERIFY(_dir.isValid());
    QVERIFY(QDir::setCurrent(_dir.path()));
}

void tst_UpdateCommand::init()
{
    QFile::remove(QStringLiteral("setting.ini"));
    QDir(QStringLiteral("downloaded")).removeRecursively();
    _hw = std::make_unique<HandWindow>();
    QVERIFY(_hw->start());
    _hw->hand.model().hardwareType = 0x10;
    _hw->hand.model().hardwareVersion = 0x02;
    _loader = std::make_unique<VirtualBootLoader>();
    _loader->hardwareType = 0x10;
    _loader->hardwareVersion = 0x02;
    _hw->hand.setBootLoader(_loader.get());
    _server = std::make_unique<LocalHttpServer>();
    QVERIFY(_server->listen());
    _labels.clear();
}

void tst_UpdateCommand::cleanup()
{
    _hw->hand.setBootLoader(nullptr);
    _hw.reset();
    _loader.reset();
    _server.reset();
}

QString tst_UpdateCommand::writeFile(const QString& name, const QByteArray& contents)
{
    const QString path = _dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(contents);
    return path;
}

void tst_UpdateCommand::chooseItem(ModalHelper& modal, const QString& item)
{
    modal.accept([item](QWidget* w) { ModalHelper::fillText(w, item); });
}

void tst_UpdateCommand::chooseFile(ModalHelper& modal, const QString& path)
{
    // selectFile leaves the name edit alone while it has the focus, and the view's selection waits for
    // the folder to be read: the typed name is what accept() always takes.
    modal.accept([path](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            dialog->selectFile(path);
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(path);
        }
    });
}

void tst_UpdateCommand::setServer(const QString& base)
{
    QSettings settings(QStringLiteral("setting.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("firmware_server"), base);
}

// The progress dialog's label each time the transfer reports a text or a percentage.
void tst_UpdateCommand::recordLabels()
{
    MainWindow* window = _hw->window.get();
    const auto record = [this, window] {
        QProgressDialog* dialog = MainWindowTestAccess::progressDialog(*window);
        if (dialog && dialog->isVisible() && (_labels.isEmpty() || _labels.last() != dialog->labelText()))
            _labels.append(dialog->labelText());
    };
    connect(window->statusBar(), &QStatusBar::messageChanged, this, record);
    connect(window, &MainWindow::sig_updateProgress, this, record);
}

// The hand's line, shared by name with the update: a closed serial line refuses writes.
bool tst_UpdateCommand::handPortIsOpen()
{
    const auto port = SerialPort::get("qtserial", _hw->hand.slavePath().toUtf8().constData());
    uint8_t probe = 0;
    return port && port->write(0, &probe, 0) >= 0;
}

void tst_UpdateCommand::portImpls_data()
{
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
    const PortImpl* row = findPortImpl(name);
    QCOMPARE(row ? QString::fromLatin1(row->type) : QString(), type);
    QCOMPARE(row ? row->baud : 0, baud);
}

void tst_UpdateCommand::portOfNoUsableRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isSerialLine");
    QTest::newRow("COM3: serial line, no such device") << "COM3" << "Failed when openning port 'COM3'." << true;
    QTest::newRow("usb0: CAN, no adapter") << "usb0" << "Failed when openning port 'usb0'." << false;
    QTest::newRow("rfcomm0: no row") << "rfcomm0" << "Failed when getting instance for port 'rfcomm0'" << false;
}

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
    _hw->widget<QComboBox>(QStringLiteral("comboBox_Ports"))->setCurrentIndex(-1);
    ModalHelper modal;
    modal.accept();
    _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    QVERIFY(modal.waitAnswered(1));
    QCOMPARE(boxText(modal, 0), QStringLiteral("Serial port not available"));
}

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
    modal.accept();
    modal.accept({}, kLongAnswerMs);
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
    QCOMPARE(_loader->acceptedImage(), QByteArray::fromHex(kImageHex));
    QCOMPARE(_loader->matchBytes(), QByteArray::fromHex("1002"));
    QCOMPARE(_labels, (QStringList{"Wait a moment...", "Power up the device now", "Updating device firmware..."}));
    QProgressDialog* dialog = MainWindowTestAccess::progressDialog(*_hw->window);
    QVERIFY(dialog && !dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 0);
    QVERIFY(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicHardwareTypeVersion"))->text().isEmpty());
    QVERIFY(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_SeqSpeed0"))->text().isEmpty());
    QVERIFY(!handPortIsOpen());

    // The dialog is made once and shown again by the next update.
    _loader->reset();
    _labels.clear();
    chooseItem(modal, QStringLiteral("local"));
    chooseFile(modal, _dir.filePath(QStringLiteral("fw.upd")));
    modal.accept();
    modal.accept({}, kLongAnswerMs);
    _hw->window->findChild<QAction*>(QStringLiteral("action_Force_Update"))->trigger();
    QVERIFY(modal.waitAnswered(8));
    QCOMPARE(boxText(modal, 7), QStringLiteral("Firmware updated successfully"));
    QCOMPARE(MainWindowTestAccess::progressDialog(*_hw->window), dialog);
    QCOMPARE(_labels, (QStringList{"Wait a moment...", "Power up the device now", "Updating device firmware..."}));
}

void tst_UpdateCommand::failedTransfer_showsTextAndEmptiesDeviceList()
{
    _hw->select();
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
    QCOMPARE(_hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->count(), 0);
    QVERIFY(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicHardwareTypeVersion"))->text().isEmpty());
    QVERIFY(!MainWindowTestAccess::progressDialog(*_hw->window)->isVisible());
}

void tst_UpdateCommand::remote_unreadCode_offersListSortsTypesAndUpdates()
{
    // No hand selected: the hardware code was never read.
    setServer(_server->baseUrl());
    _server->setReply(QStringLiteral("/firmwares/1B01/latest_version.json"), 200,
                      R"({"B": {"version": "2.0", "file": "b.upd", "desc": "newer"},
                          "A": {"version": "1.9", "file": "fw a.upd", "desc": "stable"}})");
    _server->setReply(QStringLiteral("/firmwares/1B01/fw a.upd"), 200, "HW:1B,01\n" + kImageHex);
    _loader->hardwareType = 0x1B;
    _loader->hardwareVersion = 0x01;
    ModalHelper modal;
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
    const auto versions = [](const QString& file) {
        return QByteArray(R"({"A": {"version": "1", "file": ")") + file.toUtf8() + R"(", "desc": ""}})";
    };
    const QString readError = QStringLiteral("Error when reading version file from server.");
    const QString saveError = QStringLiteral("Error when saving firmware file.");
    QTest::newRow("no server set") << "none" << "1002" << 200 << versions("fw.upd") << "fw.upd" << 200 << readError
                                   << QStringList{};
    QTest::newRow("version file 404") << "local" << "1002" << 404 << QByteArray() << "fw.upd" << 200 << readError
                                      << QStringList{versionPath};
    QTest::newRow("server never answers") << "local" << "1002" << 0 << QByteArray() << "fw.upd" << 200 << readError
                                          << QStringList{versionPath};
    QTest::newRow("code not four hex digits") << "local" << "../.." << 200 << versions("fw.upd") << "fw.upd" << 200
                                              << readError << QStringList{};
    QTest::newRow("broken JSON") << "local" << "1002" << 200 << QByteArray(R"({"A": {"file": )") << "fw.upd" << 200
                                 << QStringLiteral("Error when parsing version file.") << QStringList{versionPath};
    QTest::newRow("firmware file 404") << "local" << "1002" << 200 << versions("fw.upd") << "fw.upd" << 404
                                       << QStringLiteral("Error when reading firmware file from server.")
                                       << QStringList{versionPath, "/firmwares/1002/fw.upd"};
    QTest::newRow("parent step") << "local" << "1002" << 200 << versions("../x.upd") << "../x.upd" << 200 << saveError
                                 << QStringList{versionPath};
    QTest::newRow("parent") << "local" << "1002" << 200 << versions("..") << ".." << 200 << saveError
                            << QStringList{versionPath};
    QTest::newRow("sub folder") << "local" << "1002" << 200 << versions("sub/x.upd") << "sub/x.upd" << 200
                                << saveError << QStringList{versionPath};
    QTest::newRow("empty name") << "local" << "1002" << 200 << versions("") << "" << 200 << saveError
                                << QStringList{versionPath};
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
    _hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicHardwareTypeVersion"))->setText(code);
    if (server == QLatin1String("local"))
        setServer(_server->baseUrl());
    MainWindowTestAccess::httpStallTimeoutMs(*_hw->window) = 300;
    const QString versionPath = QStringLiteral("/firmwares/1002/latest_version.json");
    if (versionStatus == 0)
        _server->setHanging(versionPath);
    else
        _server->setReply(versionPath, versionStatus, versionBody);
    _server->setReply(QStringLiteral("/firmwares/1002/") + file, fileStatus, kUpdateFile);

    const bool reachesTypes = versionStatus == 200 && !box.contains(QLatin1String("version file"));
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
    QVERIFY(QDir(QStringLiteral("downloaded")).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(_loader->wakeUpCount(), 0);
}

QTEST_MAIN(tst_UpdateCommand)
#include "tst_UpdateCommand.moc"
