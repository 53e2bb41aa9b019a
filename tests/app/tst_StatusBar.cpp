/*
 * Checks what a MainWindow puts in its status bar when a device operation fails: the wording, the
 * red colour, and how long the text stays. The text builders are tested as plain functions from a
 * data table. The other cases drive a real window and read its label through MainWindowTestAccess.
 * The settings file is written once, before the first window exists, and every case then gets a
 * new window, so no text or pending clear carries over from one case to the next.
 */
#include "mainwindow.h"
#include "mainwindow_test_access.h"
#include "status_text.h"

#include "varn_protocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_StatusBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failureText_data();
    void failureText();
    void timeoutTextNamesProtocol();

    void errorIsShownInColourOnPermanentLabel();
    void earlierClearIsNotCancelled();
    void deviceFailureAsksTheCallersProtocol();

private:
    QTemporaryDir _dir;
    std::unique_ptr<MainWindow> _window;
};

void tst_StatusBar::initTestCase()
{
    QVERIFY(_dir.isValid());
    // The name setting.ini below is relative, so the working directory has to change first;
    // otherwise the file would land wherever the test was started.
    QDir::setCurrent(_dir.path());
    QFile ini(QStringLiteral("setting.ini"));
    QVERIFY(ini.open(QFile::WriteOnly));
    ini.write("[General]\nstyle=light\ncan_plugin=virtualcan\n");
}

void tst_StatusBar::init()
{
    _window = std::make_unique<MainWindow>();
}

void tst_StatusBar::cleanup()
{
    // Assigning in init would build the new window before destroying the old one; the reset here
    // keeps two from existing at once.
    _window.reset();
}

void tst_StatusBar::failureText_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("nodeError");
    QTest::addColumn<QString>("expected");

    // Numbers go in as decimal and are expected as two lower-case hex digits: 10 becomes 0x0a, 27
    // becomes 0x1b.
    QTest::newRow("beep example") << "beep" << 10 << 255 << 27 << "beep(0x0a, ...) returned 0xff (sub err 0x1b)";
    QTest::newRow("all zero") << "getFirmwareVersion" << 0 << 0 << 0
                              << "getFirmwareVersion(0x00, ...) returned 0x00 (sub err 0x00)";
    QTest::newRow("broadcast node, busy") << "setID" << 255 << int(VarnProtocol::STATUS_BUSY) << 171
                                          << "setID(0xff, ...) returned 0x20 (sub err 0xab)";
    // Filling a template with chained arg() calls would let the %1 of the name swallow the node
    // number; the name has to come out untouched.
    QTest::newRow("percent in the name is no placeholder") << "op%1" << 1 << 2 << 3
                                                           << "op%1(0x01, ...) returned 0x02 (sub err 0x03)";
}

void tst_StatusBar::failureText()
{
    QFETCH(QString, operation);
    QFETCH(int, node);
    QFETCH(int, status);
    QFETCH(int, nodeError);
    QFETCH(QString, expected);
    QCOMPARE(operationFailedText(operation, uint8_t(node), uint8_t(status), uint8_t(nodeError)), expected);
}

void tst_StatusBar::timeoutTextNamesProtocol()
{
    QCOMPARE(timeoutText(QStringLiteral("SerialCtrl"), 10), QStringLiteral("Timeout for SerialCtrl node '0x0a'..."));
    QCOMPARE(timeoutText(QStringLiteral("CanSerialCtrl"), 0xf0), QStringLiteral("Timeout for CanSerialCtrl node '0xf0'..."));
}

void tst_StatusBar::errorIsShownInColourOnPermanentLabel()
{
    QLabel* label = MainWindowTestAccess::statusLabel(*_window);
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), _window->statusBar());
    QVERIFY(label->text().isEmpty());

    _window->showErrorOnStatusBar(QStringLiteral("beep(0x0a, ...) returned 0xff (sub err 0x1b)"), Qt::red);
    QCOMPARE(label->text(), QStringLiteral("beep(0x0a, ...) returned 0xff (sub err 0x1b)"));
    QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(label->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(label->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(Qt::red));
    // A style sheet gives QLabel its own colour; the label's own sheet keeps the error red.
    QVERIFY(label->styleSheet().contains(QStringLiteral("rgba(255, 0, 0, 255)")));
    // Only the text is removed after its time; the colour stays, as the next line checks.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().isEmpty(), 4000);
    QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
}

void tst_StatusBar::earlierClearIsNotCancelled()
{
    QLabel* label = MainWindowTestAccess::statusLabel(*_window);
    // Started just before the text is shown, so when it expires the first text has been up for
    // about 1.5 s. The waiting macro runs the event loop meanwhile, which timers need in order to
    // fire.
    QDeadlineTimer firstShown(1500);
    _window->showErrorOnStatusBar(QStringLiteral("first"), Qt::red);
    QTRY_VERIFY_WITH_TIMEOUT(firstShown.hasExpired(), 3000);
    QCOMPARE(label->text(), QStringLiteral("first"));
    _window->showErrorOnStatusBar(QStringLiteral("second"), Qt::blue);
    QCOMPARE(label->text(), QStringLiteral("second"));
    // The first text's clear comes 0.5 s after the second appeared; the second's own would take 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().isEmpty(), 1400);
}

void tst_StatusBar::deviceFailureAsksTheCallersProtocol()
{
    std::shared_ptr<VarnProtocol> protocol = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_SERIAL, 3, 0);
    if (!protocol)
        QSKIP("the serial command protocol is not built");
    QLabel* label = MainWindowTestAccess::statusLabel(*_window);
    // No hand selected: the node id reads as 0 and the window holds no protocol; the reporter needs none.
    QCOMPARE(_window->currentNodeId(), uint8_t(0));
    QVERIFY(!MainWindowTestAccess::protocol(*_window));

    // A time-out reads as the protocol's time-out text only where the caller asks for it.
    _window->showDeviceFailure(*protocol, QStringLiteral("getHardwareVersion"), 10, VarnProtocol::STATUS_TIMEOUT, true);
    QCOMPARE(label->text(), QStringLiteral("Timeout for SerialCtrl node '0x0a'..."));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    _window->showDeviceFailure(*protocol, QStringLiteral("getFingerPID"), 10, VarnProtocol::STATUS_TIMEOUT, false);
    // The window's own node id is 0 here, so 0x0a can only come from the argument. The sub error
    // is read back from the same protocol object, so the case doesn't depend on its value.
    QCOMPARE(label->text(), QStringLiteral("getFingerPID(0x0a, ...) returned 0x03 (sub err 0x%1)")
                                .arg(hexByte(protocol->getNodeError(10))));
}

QTEST_MAIN(tst_StatusBar)
#include "tst_StatusBar.moc"
