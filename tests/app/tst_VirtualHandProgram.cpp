#include "hand_window.h"
#include "modal_helper.h"
#include "serial_port.h"
#include "update.h"
#include "update_file.h"
#include "virtual_can.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// The virtual hand program started as README's "Trying it without a hand" starts it, a child process
// whose first output line names its pty or CAN channel, and the tool (a window under offscreen) run
// against it.
class tst_VirtualHandProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scan_findsAndOpensEveryReachableMode_data();
    void scan_findsAndOpensEveryReachableMode();
    void canRegisters_reportTheVersionTheToolOpens();
    void writtenUpdateFile_isReadAndTakenByBootLoader_data();
    void writtenUpdateFile_isReadAndTakenByBootLoader();

private:
    // Starts the program with these arguments; its first output line, empty when it gave none.
    QString startProgram(const QStringList& arguments);
    // The program's next output line, empty when none comes.
    QString nextLine();

    QTemporaryDir _workDir;
    std::unique_ptr<QProcess> _program;
    std::unique_ptr<HandWindow> _hw;
};

namespace {

constexpr int kProgramWaitMs = 10000;
const char* const kChannelMarker = "<channel>";

// Counts the texts the status bar's failure label gets once armed: each text restyles the label.
class StatusTextCounter : public QObject
{
public:
    bool isArmed = false;
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (isArmed && event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

// Arms the counter when the device list is enabled again: the scan has ended and the selection of
// what it found is about to run.
class ScanEndWatch : public QObject
{
public:
    explicit ScanEndWatch(StatusTextCounter& counter) : _counter(counter) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled())
            _counter.isArmed = true;
        return false;
    }

private:
    StatusTextCounter& _counter;
};

} // namespace

void tst_VirtualHandProgram::initTestCase()
{
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
    QApplication::setQuitOnLastWindowClosed(false);
    // The tool's CAN paths open their channels with this plugin; the program is given the same one.
    QSettings settings(QStringLiteral("setting.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("can_plugin"), QStringLiteral("virtualcan"));
}

void tst_VirtualHandProgram::init()
{
    _hw = std::make_unique<HandWindow>();
    _hw->window = std::make_unique<MainWindow>();
}

void tst_VirtualHandProgram::cleanup()
{
    // The tool lets go of the line before the program's end takes it away.
    _hw.reset();
    if (_program) {
        _program->terminate();
        if (!_program->waitForFinished(kProgramWaitMs))
            _program->kill();
        _program->waitForFinished(kProgramWaitMs);
    }
    _program.reset();
}

QString tst_VirtualHandProgram::startProgram(const QStringList& arguments)
{
    _program = std::make_unique<QProcess>();
    _program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _program->start(QStringLiteral(VARN_VIRTUAL_HAND_EXE), arguments);
    if (!_program->waitForStarted(kProgramWaitMs))
        return QString();
    return nextLine();
}

QString tst_VirtualHandProgram::nextLine()
{
    QDeadlineTimer deadline(kProgramWaitMs);
    while (!_program->canReadLine() && !deadline.hasExpired() && _program->state() == QProcess::Running)
        _program->waitForReadyRead(100);
    return QString::fromLocal8Bit(_program->readLine()).trimmed();
}

void tst_VirtualHandProgram::scan_findsAndOpensEveryReachableMode_data()
{
    QTest::addColumn<QStringList>("arguments");   // kChannelMarker stands for this test's CAN channel
    QTest::addColumn<QString>("entry");           // the device entry the scan lists
    QTest::addColumn<int>("protocolType");
    QTest::addColumn<int>("protocolVersion");
    QTest::addColumn<bool>("hasSensors");

    // The model's own identity: firmware 1.4 revision 0x0203, node 2.
    QTest::newRow("serial command protocol")
        << QStringList{} << "0x02 (SerialCtrl V1.4.515, Protocol V3.1)" << int(PROTOCOL_TYPE_SERIAL) << 3 << false;
    QTest::newRow("with its boot loader")
        << QStringList{"--boot-loader"} << "0x02 (SerialCtrl V1.4.515, Protocol V3.1)" << int(PROTOCOL_TYPE_SERIAL)
        << 3 << false;
    QTest::newRow("dot-matrix sensors")
        << QStringList{"--sensor", "dot"} << "0x02 (SerialCtrl V1.4.515, Protocol V3.1)" << int(PROTOCOL_TYPE_SERIAL)
        << 3 << true;
    QTest::newRow("3D sensors")
        << QStringList{"--sensor", "3d"} << "0x02 (SerialCtrl V1.4.515, Protocol V3.1)" << int(PROTOCOL_TYPE_SERIAL)
        << 3 << true;
    QTest::newRow("Modbus-RTU layout 1")
        << QStringList{"--modbus", "1"} << "0x02 (ModBus-RTU V1.4.515, Protocol V1.0)" << int(PROTOCOL_TYPE_MODBUS_RTU)
        << 1 << false;
    QTest::newRow("Modbus-RTU layout 2")
        << QStringList{"--modbus", "2"} << "0x02 (ModBus-RTU V1.4.515, Protocol V2.0)" << int(PROTOCOL_TYPE_MODBUS_RTU)
        << 2 << false;
    QTest::newRow("serial commands over CAN")
        << QStringList{"--can", "virtualcan", kChannelMarker} << "0x02 (CanSerialCtrl V1.4.515, Protocol V3.1)"
        << int(PROTOCOL_TYPE_CAN_SERIAL) << 3 << false;
    // "--can-registers" is left out: a scan of a CAN channel asks only with serial command frames, so
    // the tool never lists a hand that speaks CAN register frames.
}

void tst_VirtualHandProgram::scan_findsAndOpensEveryReachableMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, entry);
    QFETCH(int, protocolType);
    QFETCH(int, protocolVersion);
    QFETCH(bool, hasSensors);

    const bool isCan = arguments.contains(QLatin1String(kChannelMarker));
    const QString channel = isCan ? processVirtualCanChannel() : QString();
    if (isCan && !hasVirtualCan())
        QSKIP("the virtualcan plugin is not installed");
    arguments.replaceInStrings(QLatin1String(kChannelMarker), channel);
    const QString firstLine = startProgram(arguments);
    if (isCan) {
        QCOMPARE(firstLine, QStringLiteral("CAN virtualcan %1 node 2").arg(channel));
        // The entry comes from the CAN listing: its text says nothing of CAN.
        _hw->addPort(channel + QStringLiteral(" (Virtual CAN)"), channel, true);
    } else {
        QVERIFY2(firstLine.startsWith(QLatin1String("/dev/")), qPrintable(firstLine));
        _hw->addPort(QStringLiteral("%1 (TTY virtual hand)").arg(firstLine), firstLine);
    }

    // Any box (an unsupported protocol version, a port that does not open) is answered and recorded.
    ModalHelper modal;
    modal.accept();
    StatusTextCounter statusTexts;
    ScanEndWatch scanEnd(statusTexts);
    MainWindowTestAccess::statusLabel(*_hw->window)->installEventFilter(&statusTexts);
    _hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->installEventFilter(&scanEnd);
    // Stop once node 3 is tried: the hand at node 2 has been asked by every candidate by then.
    auto* scan = _hw->widget<QPushButton>(QStringLiteral("pushButton_ScanDevices"));
    MainWindow* window = _hw->window.get();
    connect(window->statusBar(), &QStatusBar::messageChanged, window, [window, scan](const QString& text) {
        if (text == QLatin1String("Trying node '0x03'..."))
            QTimer::singleShot(0, window, [scan] { scan->click(); });
    });

    scan->click();

    QCOMPARE(modal.answeredCount(), 0);
    auto* devices = _hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"));
    QCOMPARE(devices->count(), 1);
    QCOMPARE(devices->itemText(0), entry);
    QVERIFY(statusTexts.isArmed);
    QVERIFY2(statusTexts.count == 0, qPrintable(_hw->statusText()));
    const std::shared_ptr<VarnProtocol> opened = MainWindowTestAccess::protocol(*_hw->window);
    QVERIFY(opened);
    QCOMPARE(opened->protocolType(), protocolType);
    QCOMPARE(opened->protocolVersion(), protocolVersion);
    // The panels hold what the hand reports: the model's versions, gains and current limits.
    QCOMPARE(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicFirmwareVersion"))->text(),
             QStringLiteral("V1.4.515"));
    QCOMPARE(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_BasicProtocolVersion"))->text(),
             entry.section(QLatin1String("Protocol "), 1).chopped(1));
    QCOMPARE(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_SettingP0"))->text(), QStringLiteral("1.50"));
    QCOMPARE(_hw->widget<QLineEdit>(QStringLiteral("lineEdit_SettingCurrentLimit5"))->text(), QStringLiteral("1000"));
    auto* tabs = _hw->widget<QTabWidget>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->isTabVisible(tabs->indexOf(_hw->widget<QWidget>(QStringLiteral("tab_Force")))), hasSensors);
}

// The CAN register map is never listed by a scan; the version it reports still opens its protocol.
void tst_VirtualHandProgram::canRegisters_reportTheVersionTheToolOpens()
{
    if (!hasVirtualCan())
        QSKIP("the virtualcan plugin is not installed");
    const QString channel = processVirtualCanChannel();
    QCOMPARE(startProgram({"--can", "virtualcan", "--can-registers", channel}),
             QStringLiteral("CAN registers virtualcan %1 node 2").arg(channel));
    const std::shared_ptr<VarnProtocol> registers = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CANBUS, 1, 0);
    QVERIFY(registers);
    QVERIFY(registers->connect(channel.toUtf8().constData(), 1000000));
    uint8_t major = 0;
    uint8_t minor = 0;
    // The relay forwards frames to a device only once it has read the device's join.
    QTRY_COMPARE_WITH_TIMEOUT(registers->getProtocolVersion(2, &major, &minor), VarnProtocol::STATUS_OK,
                              kProgramWaitMs);
    registers->disconnect();
    QCOMPARE(QStringLiteral("%1.%2").arg(major).arg(minor), QStringLiteral("1.0"));
    QCOMPARE(VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CANBUS, major, minor), registers);
}

void tst_VirtualHandProgram::writtenUpdateFile_isReadAndTakenByBootLoader_data()
{
    QTest::addColumn<QStringList>("handOptions");
    QTest::addColumn<int>("hardwareType");
    QTest::addColumn<int>("hardwareVersion");
    QTest::addColumn<QString>("code");   // as the program names its boot loader's hardware
    // The model's hardware 10 02; sensors make it 20 01, and the boot loader matches what the hand is.
    QTest::newRow("plain hand") << QStringList{} << 0x10 << 0x02 << "1002";
    QTest::newRow("hand with dot-matrix sensors") << QStringList{"--sensor", "dot"} << 0x20 << 0x01 << "2001";
}

void tst_VirtualHandProgram::writtenUpdateFile_isReadAndTakenByBootLoader()
{
    QFETCH(QStringList, handOptions);
    QFETCH(int, hardwareType);
    QFETCH(int, hardwareVersion);
    QFETCH(QString, code);
    const QString path = QDir(_workDir.path()).filePath(QStringLiteral("try.upd"));
    QFile::remove(path);

    QCOMPARE(startProgram(handOptions + QStringList{"--write-update-file", path}),
             QStringLiteral("update file ") + path);
    QVERIFY(_program->waitForFinished(kProgramWaitMs));
    QCOMPARE(_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(_program->exitCode(), 0);

    UpdateFile file;
    bool opened = false;
    QCOMPARE(readUpdateFile(path, &file, &opened), UpdateFileStatus::Ok);
    QVERIFY(opened);
    QVERIFY(file.hasHeader);
    QCOMPARE(int(file.hardwareType), hardwareType);
    QCOMPARE(int(file.hardwareVersion), hardwareVersion);
    // More than one record, so that the progress moves.
    QVERIFY(file.image.size() > 2);
    QVERIFY((quint8(file.image[0]) << 8 | quint8(file.image[1])) < file.image.size() - 2);

    const QString pty = startProgram(handOptions + QStringList{"--boot-loader"});
    QVERIFY2(pty.startsWith(QLatin1String("/dev/")), qPrintable(pty));
    QCOMPARE(nextLine(), QStringLiteral("boot loader: hardware ") + code);
    const auto port = SerialPort::get("qtserial", pty.toUtf8().constData());
    QVERIFY(port);
    QVERIFY(port->open(pty.toUtf8().constData(), 115200));
    QList<int> progress;
    const QString result
        = updateFirmware(port, path, [](const QString&) {}, [&progress](int percent) { progress << percent; });
    port->close();
    QCOMPARE(result, QString());
    QCOMPARE(progress.last(), 100);
}

QTEST_MAIN(tst_VirtualHandProgram)
#include "tst_VirtualHandProgram.moc"
