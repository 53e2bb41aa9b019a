#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "serial_port.h"
#include "serial_port_qt.h"
#include "serial_port_qt_can.h"
#include "virtual_hand.h"

namespace {

// Notes the debug line of a serial line that lost its device, while it lives.
class LostLineLog
{
public:
    // The flag is shared by all instances, so it is cleared before the handler goes in; otherwise
    // a loss noted by an earlier log would still count.
    LostLineLog()
    {
        _isLost = false;
        _previous = qInstallMessageHandler(&LostLineLog::record);
    }
    // Puts back the handler found at construction, so logs must be destroyed in reverse order of
    // their creation.
    ~LostLineLog() { qInstallMessageHandler(_previous); }
    LostLineLog(const LostLineLog&) = delete;
    LostLineLog& operator=(const LostLineLog&) = delete;
    bool isLost() const { return _isLost; }

private:
    // Static because Qt takes a plain function pointer as handler, which is also why the flag is
    // static. Messages are not passed on to the previous handler while the log lives.
    static void record(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (text.startsWith(QLatin1String("serial line")) && text.contains(QLatin1String("lost:")))
            _isLost = true;
    }

    static inline bool _isLost = false;
    QtMessageHandler _previous = nullptr;
};

} // namespace

// The port registry and the serial line port, against a pseudo-terminal.
class tst_SerialPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void get_sameNameGivesSameObject();
    void get_firstTypeWins();
    void get_refusedTypeRegistersNothing_data();
    void get_refusedTypeRegistersNothing();
    void get_namesDifferingInCaseAreDifferentPorts();

    void read_withoutDataReturnsZero();
    void write_ignoresId();
    void clear_dropsPendingInput_data();
    void clear_dropsPendingInput();
    void open_missingDeviceFailsAndStaysReusable();
    void open_appliesRawLineSettings();
    void farEndGone_lineClosesItselfAndReopens();
    void farEndGone_closeOfTheFailedLineSparesTheNextLine();
    void farEndGone_notifiesOnceWithTheLineClosed();

private:
    // Opens a fresh port on the hand's pty under a name of this test only.
    std::shared_ptr<SerialPort> openLine();
    // Waits until the port holds count bytes.
    bool waitForBytes(SerialPort& port, int count);

    std::unique_ptr<VirtualHand> _hand;
};

// Runs before each test function and each data row, so no bytes carry over from one hand to the
// next. A failed check here skips the test itself.
void tst_SerialPort::init()
{
    _hand = std::make_unique<VirtualHand>();
    QVERIFY(_hand->openPty());
}

void tst_SerialPort::cleanup()
{
    _hand.reset();
}

// Returns null when the type is refused or the open fails, so callers check the pointer before
// use. The slave path serves as both registry name and device.
std::shared_ptr<SerialPort> tst_SerialPort::openLine()
{
    auto port = SerialPort::get("qtserial", _hand->slavePath().toUtf8().constData());
    if (port && !port->open(_hand->slavePath().toUtf8().constData(), 115200))
        return {};
    return port;
}

// Handles events until enough bytes are there or two seconds have passed. More than count bytes
// also succeeds, and the final check counts what came in during the last pass.
bool tst_SerialPort::waitForBytes(SerialPort& port, int count)
{
    QDeadlineTimer deadline(2000);
    while (port.bytesAvailable() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return port.bytesAvailable() >= count;
}

void tst_SerialPort::get_sameNameGivesSameObject()
{
    auto first = SerialPort::get("qtserial", "reg-same");
    auto second = SerialPort::get("qtserial", "reg-same");
    // Two null results would compare equal below, so the pointer is checked first.
    QVERIFY(first);
    QCOMPARE(first.get(), second.get());
    auto can = SerialPort::get("qtcanbus", "reg-same-can");
    QVERIFY(can);
    QCOMPARE(SerialPort::get("qtcanbus", "reg-same-can").get(), can.get());
}

void tst_SerialPort::get_firstTypeWins()
{
    auto line = SerialPort::get("qtserial", "reg-first");
    auto again = SerialPort::get("qtcanbus", "reg-first");
    QCOMPARE(again.get(), line.get());
    QVERIFY(dynamic_cast<SerialPortQT*>(again.get()) != nullptr);   // still the serial line, no CAN port
    auto refused = SerialPort::get("libserial", "reg-first");
    QCOMPARE(refused.get(), line.get());
}

void tst_SerialPort::get_refusedTypeRegistersNothing_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("libserial") << QByteArray("libserial");
    QTest::newRow("unknown") << QByteArray("rs485");
    QTest::newRow("wrong case") << QByteArray("QtSerial");
    QTest::newRow("empty") << QByteArray("");
}

void tst_SerialPort::get_refusedTypeRegistersNothing()
{
    QFETCH(QByteArray, type);
    const QByteArray name = "reg-refused-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(!SerialPort::get(type.constData(), name.constData()));
    auto created = SerialPort::get("qtcanbus", name.constData());
    QVERIFY(created);
    QVERIFY(dynamic_cast<SerialPortQTCAN*>(created.get()) != nullptr);  // the later type was created
}

void tst_SerialPort::get_namesDifferingInCaseAreDifferentPorts()
{
    auto lower = SerialPort::get("qtserial", "/dev/ttyreg0");
    auto upper = SerialPort::get("qtserial", "/dev/TTYREG0");
    QVERIFY(lower && upper);
    QVERIFY(lower.get() != upper.get());
}

void tst_SerialPort::read_withoutDataReturnsZero()
{
    auto port = openLine();
    QVERIFY(port);
    uint8_t byte = 0;
    QCOMPARE(port->bytesAvailable(), 0);
    QCOMPARE(port->read(&byte, 1), 0);
    port->close();
    // Zero means open with nothing to read, negative means closed; later tests use this difference
    // to tell the state of a line.
    QVERIFY(port->read(&byte, 1) < 0);
}

void tst_SerialPort::write_ignoresId()
{
    auto port = openLine();
    QVERIFY(port);
    uint8_t first[] = {0x10, 0x11};
    uint8_t second[] = {0x20};
    QCOMPARE(port->write(7, first, 2), 2);
    QCOMPARE(port->write(200, second, 1), 1);
    port->flush();
    // Only the payloads arrive, in write order; the ids 7 and 200 leave no trace in the stream.
    QTRY_COMPARE_WITH_TIMEOUT(_hand->rawInput(), QByteArray::fromHex("101120"), 2000);
    port->close();
}

void tst_SerialPort::clear_dropsPendingInput_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("isInputDropped");
    QTest::addColumn<bool>("isOutputDropped");
    QTest::newRow("input") << 0 << true << false;
    QTest::newRow("output") << 1 << false << true;
    QTest::newRow("both") << 2 << true << true;
    // Value 3 drops neither side, yet clear() must still return true.
    QTest::newRow("no direction") << 3 << false << false;
}

void tst_SerialPort::clear_dropsPendingInput()
{
    QFETCH(int, direction);
    QFETCH(bool, isInputDropped);
    QFETCH(bool, isOutputDropped);
    auto port = openLine();
    QVERIFY(port);
    _hand->sendRaw(QByteArray::fromHex("0102030405"));
    // The input has to be in the port before clear(), or bytes arriving afterwards would blur what
    // was dropped.
    QVERIFY(waitForBytes(*port, 5));
    // Bytes written but not flushed are still waiting to be sent.
    uint8_t out[] = {0x0a, 0x0b, 0x0c};
    QCOMPARE(port->write(0, out, 3), 3);
    QVERIFY(port->clear(static_cast<SerialPort::Dir>(direction)));
    QCOMPARE(port->bytesAvailable(), isInputDropped ? 0 : 5);
    uint8_t marker = 0x42;
    QCOMPARE(port->write(0, &marker, 1), 1);
    port->flush();
    // The line keeps byte order, so once the marker is there, anything sent before it has arrived
    // too. Clearing the output leaves 42, clearing only the input leaves 0a0b0c42.
    QTRY_VERIFY_WITH_TIMEOUT(_hand->rawInput().endsWith('\x42'), 2000);
    QCOMPARE(_hand->rawInput().toHex(), QByteArray(isOutputDropped ? "42" : "0a0b0c42"));
    port->close();
}

void tst_SerialPort::open_missingDeviceFailsAndStaysReusable()
{
    auto port = SerialPort::get("qtserial", "/dev/varn-no-such-tty");
    // Registering a name does not touch the device, so this succeeds although the path does not
    // exist. The name does not bind the port to that path either, as the later open on the hand's
    // pty shows.
    QVERIFY(port);
    QVERIFY(!port->open("/dev/varn-no-such-tty", 115200));
    uint8_t byte = 0x42;
    QVERIFY(port->write(0, &byte, 1) < 0);
    QVERIFY(!port->open(nullptr, 115200));
    // The same object opens a line that exists.
    QVERIFY(port->open(_hand->slavePath().toUtf8().constData(), 115200));
    QCOMPARE(port->write(0, &byte, 1), 1);
    port->flush();
    QTRY_COMPARE_WITH_TIMEOUT(_hand->rawInput(), QByteArray("\x42"), 2000);
    // Opening an open line again fails and leaves it open.
    QVERIFY(!port->open(_hand->slavePath().toUtf8().constData(), 115200));
    // A result of 0 rather than a negative one shows that the refused second open did not close
    // the line.
    QCOMPARE(port->read(&byte, 1), 0);
    port->close();
}

void tst_SerialPort::open_appliesRawLineSettings()
{
    auto port = openLine();
    QVERIFY(port);
    // The far end sees what the line discipline of the slave was set to.
    int slave = ::open(_hand->slavePath().toUtf8().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(slave >= 0);
    termios tio{};
    // Terminal settings belong to the device and not to a descriptor, so this second descriptor
    // reads what the port has set.
    QCOMPARE(::tcgetattr(slave, &tio), 0);
    ::close(slave);
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // All these bits clear means no parity, one stop bit and no hardware flow control; with CS8
    // above that is 8N1.
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
    port->close();
}

void tst_SerialPort::farEndGone_lineClosesItselfAndReopens()
{
    auto port = openLine();
    QVERIFY(port);
    _hand->close();
    // A closed line reports a negative read; an open one with nothing pending reports 0.
    uint8_t byte = 0;
    // The port learns of the loss from the event loop, so read() goes from 0 to negative only
    // after some passes.
    QTRY_VERIFY_WITH_TIMEOUT(port->read(&byte, 1) < 0, 3000);
    QCOMPARE(port->bytesAvailable(), 0);
    QVERIFY(port->write(0, &byte, 1) < 0);

    VirtualHand back;
    QVERIFY(back.openPty());
    QVERIFY(port->open(back.slavePath().toUtf8().constData(), 115200));
    back.sendRaw("ok");
    QVERIFY(waitForBytes(*port, 2));
    port->close();
}

void tst_SerialPort::farEndGone_closeOfTheFailedLineSparesTheNextLine()
{
    auto port = openLine();
    QVERIFY(port);
    VirtualHand next;
    // Opened before the loss, so that nothing but the close and the reopening stands between the
    // error and the new line.
    QVERIFY(next.openPty());
    // LostLineLog waits for a debug message, which is not logged unless this category is enabled.
    QLoggingCategory::setFilterRules(QStringLiteral("varn.transport.debug=true"));
    LostLineLog log;
    _hand->close();
    // One pass of the event loop at a time, until the line has seen its error: the close it
    // schedules then waits for a later pass.
    QDeadlineTimer deadline(3000);
    while (!log.isLost() && !deadline.hasExpired())
        QCoreApplication::processEvents();
    QVERIFY(log.isLost());
    // In the same turn the shared port moves to another device, as the firmware update does.
    port->close();
    QVERIFY(port->open(next.slavePath().toUtf8().constData(), 115200));
    // Delivers a close still queued for the lost line. If it hit the new line instead, the port
    // would be closed and the two bytes below would never be counted.
    QCoreApplication::sendPostedEvents();
    next.sendRaw("ok");
    QVERIFY(waitForBytes(*port, 2));
    port->close();
}

void tst_SerialPort::farEndGone_notifiesOnceWithTheLineClosed()
{
    auto port = openLine();
    QVERIFY(port);
    int losses = 0;
    auto context = std::make_unique<QObject>();
    port->notifyOnLoss(context.get(), [&losses, &port] {
        ++losses;
        uint8_t byte = 0;
        QVERIFY(port->read(&byte, 1) < 0);
    });
    // A close of our own is no loss.
    port->close();
    QVERIFY(port->open(_hand->slavePath().toUtf8().constData(), 115200));
    QCOMPARE(losses, 0);
    _hand->close();
    QTRY_COMPARE_WITH_TIMEOUT(losses, 1, 3000);
    // The errors of the gone device that were already raised bring no second notice.
    QTest::qWait(100);
    QCOMPARE(losses, 1);

    // The notice ends with its context: the next line's loss reaches nobody.
    VirtualHand next;
    QVERIFY(next.openPty());
    QVERIFY(port->open(next.slavePath().toUtf8().constData(), 115200));
    context.reset();
    next.close();
    uint8_t byte = 0;
    QTRY_VERIFY_WITH_TIMEOUT(port->read(&byte, 1) < 0, 3000);
    QCOMPARE(losses, 1);
}

// Creates a QCoreApplication, whose event loop the waits above depend on, without needing a
// display.
QTEST_GUILESS_MAIN(tst_SerialPort)
#include "tst_SerialPort.moc"
