/*
 * Drives the main window's setting panel against a virtual hand and follows each action from the
 * button click to the requests the hand receives, the values it then holds and the texts the
 * window shows. init() gives every test a new window and a hand with known motor values; select()
 * then opens the hand and triggers the reload that fills the panel. Values or faults meant for the
 * reload are set before select(), those meant for a click after it. Tests that judge a click's
 * traffic often call clearReceived() first, so that the reload's requests do not count.
 */
#include "hand_window.h"
#include "hand_commands.h"
#include "modal_helper.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using namespace HandCommand;

constexpr int kReplyWaitMs = 5000;

// The values 0, 1 and 2 index kNames, kWrite and kRead below, so a group that is added or moved
// has to change all three arrays alike.
enum Group { Gains, CurrentLimit, StopParams };
}

// QTest carries table columns in QVariant, which needs Group registered as a metatype. The macro
// specialises a Qt template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Group)

class tst_SettingPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reload_fillsAndOpensEveryColumn();
    void writeGroup_handHoldsValues_editsShowReadBack_data();
    void writeGroup_handHoldsValues_editsShowReadBack();
    void readGroup_showsWhatTheHandHolds();
    void writeWithEmptyEdit_showsBoxAndSendsNothing_data();
    void writeWithEmptyEdit_showsBoxAndSendsNothing();
    void writeCurrentLimit_emptyEdit_writesZero();
    void writeStopParam_valueAbove65535_writesZero();
    void failedWrite_showsRedTextAndKeepsEdits();
    void fiveMotorHand_leavesThumbRootEmptyAndDisabled();
    void failingMotorCountRead_stillReadsAllSixColumns();
    void handWithSensors_alsoReadsForceTargets();
    void writeStopParamOfMotor1_logsItsTiming();
    void silentHand_handlersShowPlainText_motorCountReadShowsTimeout_data();
    void silentHand_handlersShowPlainText_motorCountReadShowsTimeout();
    void failureWhileAnotherHandIsHeld_reportsTheCallersNodeError();

private:
    // Goes through _hw, which is null before init() and after cleanup(), so these two helpers can
    // be used only inside a test.
    QLineEdit* edit(const QString& name) { return _hw->widget<QLineEdit>(name); }
    QPushButton* button(const QString& name) { return _hw->widget<QPushButton>(name); }
    QStringList groupEditNames(Group group, int motor) const;
    QString writeButtonName(Group group, int motor) const;

    // One directory serves the whole run and is removed with the test object, while _hw is made
    // anew for each test.
    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
};

// Gives the object names of one group's edits for one motor, for example lineEdit_SettingP1, I1,
// D1 and G1 endings for Gains and motor 1. The order is a contract: the k-th name belongs to
// typed[k] and shown[k] in the write test, to pid[k] for the gains, and to the index in the
// emptied column. Moving a prefix would check values against the wrong edits.
QStringList tst_SettingPanel::groupEditNames(Group group, int motor) const
{
    QStringList prefixes;
    switch (group) {
    case Gains:
        prefixes = {"lineEdit_SettingP", "lineEdit_SettingI", "lineEdit_SettingD", "lineEdit_SettingG"};
        break;
    case CurrentLimit:
        prefixes = {"lineEdit_SettingCurrentLimit"};
        break;
    case StopParams:
        prefixes = {"lineEdit_SettingSpeed", "lineEdit_SettingCurrent", "lineEdit_SettingAfterPeriod",
                    "lineEdit_SettingRetryPeriod"};
        break;
    }
    QStringList names;
    for (const QString& prefix : prefixes)
        names.append(prefix + QString::number(motor));
    return names;
}

// Uses the group's number as index and appends the motor: StopParams is 2, so with motor 3 the
// name is pushButton_SettingWriteStopParam3.
QString tst_SettingPanel::writeButtonName(Group group, int motor) const
{
    static const char* const kNames[] = {"pushButton_SettingWritePID", "pushButton_SettingWriteCurrentLimit",
                                         "pushButton_SettingWriteStopParam"};
    return QLatin1String(kNames[group]) + QString::number(motor);
}

void tst_SettingPanel::initTestCase()
{
    // setting.ini lies in the working directory: never touch a developer's own.
    QVERIFY(_workDir.isValid());
    // Done once and before init() makes the first window, so a settings file opened by relative
    // path already lands in the temporary directory.
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

// Fills the hand before any test selects it. Most values grow with the motor index, so a column
// filled from the wrong motor is noticed: motor 3 holds P 4.0, current limit 903, stall speed 13,
// stall current 703 and periods 203 and 1003.
void tst_SettingPanel::init()
{
    _hw = std::make_unique<HandWindow>();
    // Without a pseudo-terminal the virtual hand cannot be reached, so the test is reported as
    // skipped and not as failed.
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
    HandModel& m = _hw->hand.model();
    for (int i = 0; i < 6; ++i) {
        // These gains are exact in binary, so their two-decimal texts leave no doubt about
        // rounding. Only P differs between the motors.
        m.motors[i].pid = {{1.0f + i, 0.5f, 0.25f, 3.0f}};
        m.motors[i].currentLimit = uint16_t(900 + i);
        m.motors[i].stallSpeed = uint16_t(10 + i);
        m.motors[i].stallCurrent = uint16_t(700 + i);
        m.motors[i].stopAfterPeriod = uint16_t(200 + i);
        m.motors[i].retryAfterPeriod = uint16_t(1000 + i);
    }
}

void tst_SettingPanel::cleanup()
{
    // Runs after a failed test as well, so faults, changed motor values and recorded requests
    // never reach the next test.
    _hw.reset();
}

void tst_SettingPanel::reload_fillsAndOpensEveryColumn()
{
    // The selection reloads the later panels too, each with its own message.
    QSignalSpy messages(_hw->window->statusBar(), &QStatusBar::messageChanged);
    // Selecting the hand starts the reload, so the spy above has to exist already or the message
    // would be missed.
    _hw->select();
    QVERIFY(_hw->isOpen());
    // The numbers come from init(): for m = 5 the edits must read 6.00, 3.00, 905 and 1005.
    for (int m = 0; m < 6; ++m) {
        QCOMPARE(edit(QStringLiteral("lineEdit_SettingP%1").arg(m))->text(), QString::asprintf("%.2f", 1.0 + m));
        QCOMPARE(edit(QStringLiteral("lineEdit_SettingG%1").arg(m))->text(), QStringLiteral("3.00"));
        QCOMPARE(edit(QStringLiteral("lineEdit_SettingCurrentLimit%1").arg(m))->text(), QString::number(900 + m));
        QCOMPARE(edit(QStringLiteral("lineEdit_SettingRetryPeriod%1").arg(m))->text(), QString::number(1000 + m));
        QVERIFY(!edit(QStringLiteral("lineEdit_SettingD%1").arg(m))->isReadOnly());
        QVERIFY(!edit(QStringLiteral("lineEdit_SettingSpeed%1").arg(m))->isReadOnly());
        // Current limits are editable like the other settings while a hand is open.
        QVERIFY(edit(QStringLiteral("lineEdit_SettingCurrentLimit%1").arg(m))->isEnabled());
        QVERIFY(!edit(QStringLiteral("lineEdit_SettingCurrentLimit%1").arg(m))->isReadOnly());
        QVERIFY(button(QStringLiteral("pushButton_SettingWritePID%1").arg(m))->isEnabled());
        QVERIFY(button(QStringLiteral("pushButton_SettingReadCurrentLimit%1").arg(m))->isEnabled());
        QVERIFY(button(QStringLiteral("pushButton_SettingWriteStopParam%1").arg(m))->isEnabled());
    }
    // A hand without tactile sensors gets no force-target reads.
    QVERIFY(_hw->requestsOf(kGetFingerForceTarget).isEmpty());
    // The spy keeps each emission as a list of arguments, hence the list with one string. The
    // whole record is searched because later panels replace the message.
    QVERIFY(messages.contains(QVariantList{QStringLiteral("Setting loaded")}));
}

void tst_SettingPanel::writeGroup_handHoldsValues_editsShowReadBack_data()
{
    QTest::addColumn<Group>("group");
    QTest::addColumn<int>("motor");
    // typed and shown follow the order of groupEditNames(), one entry per edit.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("shown");

    // Gains are shown with two decimals of what the hand stored, not as typed.
    QTest::newRow("gains, index finger") << Gains << 1 << QStringList{"12.5", "0.126", "7", "655.35"}
                                         << QStringList{"12.50", "0.13", "7.00", "655.35"};
    QTest::newRow("gains, thumb root") << Gains << 5 << QStringList{"0", "1", "2", "3"}
                                       << QStringList{"0.00", "1.00", "2.00", "3.00"};
    QTest::newRow("current limit, index finger") << CurrentLimit << 1 << QStringList{"1234"}
                                                 << QStringList{"1234"};
    // 65535 and 0 are the two ends of the unsigned 16-bit range, and both must pass unchanged.
    QTest::newRow("stop params, index finger") << StopParams << 1 << QStringList{"65535", "0", "300", "40"}
                                               << QStringList{"65535", "0", "300", "40"};
}

// Checks one write in three places: the requests sent, the values the hand now holds, and the
// edits after the read back.
void tst_SettingPanel::writeGroup_handHoldsValues_editsShowReadBack()
{
    QFETCH(Group, group);
    QFETCH(int, motor);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);

    _hw->select();
    const QStringList names = groupEditNames(group, motor);
    for (int k = 0; k < names.size(); ++k)
        edit(names[k])->setText(typed[k]);
    // The reload has already sent reads of these groups; without this they would show up in
    // commands() below.
    _hw->hand.clearReceived();

    // No wait follows the click: the checks rely on the handler having finished both the write and
    // the read back when click() returns.
    button(writeButtonName(group, motor))->click();

    const HandModel::Motor& held = _hw->hand.model().motors[motor];
    // Both arrays follow the order of Group, since group picks the expected command from each.
    static const uint8_t kWrite[] = {kSetFingerPID, kSetFingerCurrentLimit, kSetFingerStopParam};
    static const uint8_t kRead[] = {kGetFingerPID, kGetFingerCurrentLimit, kGetFingerStopParam};
    // The write, then the read back of the same group of the same motor, and nothing else.
    QCOMPARE(_hw->commands(), (QList<int>{kWrite[group], kRead[group]}));
    // The first payload byte is the motor index in the write and in the read alike.
    for (const VirtualHand::Request& r : _hw->hand.requests())
        QCOMPARE(int(uint8_t(r.payload.at(0))), motor);
    switch (group) {
    case Gains:
        // The hand must hold the typed number, not the shown one: 0.126 is expected here although
        // the edit later reads 0.13.
        for (int k = 0; k < 4; ++k)
            QCOMPARE(held.pid[k], typed[k].toFloat());
        break;
    case CurrentLimit:
        QCOMPARE(int(held.currentLimit), typed[0].toInt());
        break;
    case StopParams:
        QCOMPARE(int(held.stallSpeed), typed[0].toInt());
        QCOMPARE(int(held.stallCurrent), typed[1].toInt());
        QCOMPARE(int(held.stopAfterPeriod), typed[2].toInt());
        QCOMPARE(int(held.retryAfterPeriod), typed[3].toInt());
        break;
    }
    for (int k = 0; k < names.size(); ++k)
        QCOMPARE(edit(names[k])->text(), shown[k]);
    // A failed request would leave its error text in this label, so an empty text stands for two
    // successful exchanges.
    QCOMPARE(_hw->statusText(), QString());
}

void tst_SettingPanel::readGroup_showsWhatTheHandHolds()
{
    _hw->select();
    // The model changes after the reload, so the new values can reach the edits only through the
    // three Read clicks below.
    HandModel::Motor& motor = _hw->hand.model().motors[3];
    // 6.0625 has more decimals than the edit shows and must appear as 6.06.
    motor.pid = {{9.5f, 8.25f, 7.0f, 6.0625f}};
    motor.currentLimit = 555;
    motor.stallSpeed = 1;
    motor.stallCurrent = 2;
    motor.stopAfterPeriod = 3;
    motor.retryAfterPeriod = 4;

    // One Read button per group: together the three clicks refresh all nine edits of this column.
    button("pushButton_SettingReadPID3")->click();
    button("pushButton_SettingReadCurrentLimit3")->click();
    button("pushButton_SettingReadStopParam3")->click();

    QCOMPARE(edit("lineEdit_SettingP3")->text(), QStringLiteral("9.50"));
    QCOMPARE(edit("lineEdit_SettingI3")->text(), QStringLiteral("8.25"));
    QCOMPARE(edit("lineEdit_SettingD3")->text(), QStringLiteral("7.00"));
    QCOMPARE(edit("lineEdit_SettingG3")->text(), QStringLiteral("6.06"));
    QCOMPARE(edit("lineEdit_SettingCurrentLimit3")->text(), QStringLiteral("555"));
    QCOMPARE(edit("lineEdit_SettingSpeed3")->text(), QStringLiteral("1"));
    QCOMPARE(edit("lineEdit_SettingCurrent3")->text(), QStringLiteral("2"));
    QCOMPARE(edit("lineEdit_SettingAfterPeriod3")->text(), QStringLiteral("3"));
    QCOMPARE(edit("lineEdit_SettingRetryPeriod3")->text(), QStringLiteral("4"));
    // Other motors' edits are untouched.
    QCOMPARE(edit("lineEdit_SettingP2")->text(), QStringLiteral("3.00"));
}

void tst_SettingPanel::writeWithEmptyEdit_showsBoxAndSendsNothing_data()
{
    QTest::addColumn<Group>("group");
    // An index into groupEditNames(): 2 is D for the gains and 3 is the retry period for the stop
    // parameters. The current limit has no row, because its empty edit is written as zero, which
    // writeCurrentLimit_emptyEdit_writesZero() covers.
    QTest::addColumn<int>("emptied");

    QTest::newRow("gains, D empty") << Gains << 2;
    QTest::newRow("gains, P empty") << Gains << 0;
    QTest::newRow("stop params, retry period empty") << StopParams << 3;
}

void tst_SettingPanel::writeWithEmptyEdit_showsBoxAndSendsNothing()
{
    QFETCH(Group, group);
    QFETCH(int, emptied);

    _hw->select();
    const QStringList names = groupEditNames(group, 0);
    // Remembers the texts the reload filled in. The emptied edit's entry is blanked too, so the
    // last loop expects that edit to stay empty and the others to keep their values.
    QStringList before;
    for (const QString& name : names)
        before.append(edit(name)->text());
    edit(names[emptied])->clear();
    before[emptied].clear();
    _hw->hand.clearReceived();

    ModalHelper modal;
    // The answer is arranged before the click, since a modal box holds up the click handler until
    // somebody closes it.
    modal.accept();
    button(writeButtonName(group, 0))->click();

    QVERIFY(modal.waitAnswered(1));
    QCOMPARE(modal.records().at(0).title, QStringLiteral("VarnSetting"));
    QCOMPARE(modal.records().at(0).text, QStringLiteral("Please check parameter is complete"));
    QCOMPARE(modal.records().at(0).icon, int(QMessageBox::Critical));
    // One missing value refuses the whole group: neither the filled edits nor a read back goes to
    // the hand.
    QVERIFY(_hw->hand.requests().isEmpty());
    for (int k = 0; k < names.size(); ++k)
        QCOMPARE(edit(names[k])->text(), before[k]);
}

void tst_SettingPanel::writeCurrentLimit_emptyEdit_writesZero()
{
    _hw->select();
    edit("lineEdit_SettingCurrentLimit4")->clear();
    _hw->hand.clearReceived();

    button("pushButton_SettingWriteCurrentLimit4")->click();

    const QList<VirtualHand::Request> writes = _hw->requestsOf(kSetFingerCurrentLimit);
    QCOMPARE(writes.size(), 1);
    // 04 is the motor, and the two zero bytes are the 16-bit limit.
    QCOMPARE(writes[0].payload, QByteArray::fromHex("040000"));
    QCOMPARE(int(_hw->hand.model().motors[4].currentLimit), 0);
    // The edit was blank before the click, so this 0 was put there by the read back.
    QCOMPARE(edit("lineEdit_SettingCurrentLimit4")->text(), QStringLiteral("0"));
}

void tst_SettingPanel::writeStopParam_valueAbove65535_writesZero()
{
    _hw->select();
    // The range check refuses such a text while typing; an edit holding one anyway sends 0.
    {
        // With the edit's signals blocked, no slot listening to it sees the new text. The block
        // ends with this scope, before the click.
        QSignalBlocker noCheck(edit("lineEdit_SettingSpeed2"));
        edit("lineEdit_SettingSpeed2")->setText("70000");
    }
    _hw->hand.clearReceived();

    button("pushButton_SettingWriteStopParam2")->click();

    // Traced for two values: 702 is 0x02be and travels as be 02, 1002 is 0x03ea and travels as ea
    // 03.
    const QList<VirtualHand::Request> writes = _hw->requestsOf(kSetFingerStopParam);
    QCOMPARE(writes.size(), 1);
    // Motor 2: stall speed 0, then 702, 202, 1002 as read at selection, little-endian.
    QCOMPARE(writes[0].payload, QByteArray::fromHex("020000be02ca00ea03"));
    // The text 70000 has been replaced by the value the hand stored.
    QCOMPARE(edit("lineEdit_SettingSpeed2")->text(), QStringLiteral("0"));
}

void tst_SettingPanel::failedWrite_showsRedTextAndKeepsEdits()
{
    _hw->select();
    edit("lineEdit_SettingP1")->setText("4.5");
    // The hand refuses only this command. Its code 0x1b appears as the sub error in the status
    // text, next to the general result 0xff.
    _hw->hand.setErrorReply(kSetFingerPID, 0x1b);
    _hw->hand.clearReceived();

    button("pushButton_SettingWritePID1")->click();

    // 0x02 is the hand's node, not the motor, which is 1 here.
    QCOMPARE(_hw->statusText(), QStringLiteral("setFingerPID(0x02, ...) returned 0xff (sub err 0x1b)"));
    QCOMPARE(MainWindowTestAccess::statusLabel(*_hw->window)->palette().color(QPalette::WindowText),
             QColor(Qt::red));
    // No read back after a failure, and the typed text stays.
    QCOMPARE(_hw->commands(), QList<int>{kSetFingerPID});
    QCOMPARE(edit("lineEdit_SettingP1")->text(), QStringLiteral("4.5"));
}

void tst_SettingPanel::fiveMotorHand_leavesThumbRootEmptyAndDisabled()
{
    // Set before select(), because the reload asks for the motor count and opens only that many
    // columns.
    _hw->hand.model().motorCount = 5;
    _hw->select();

    for (int m = 0; m < 5; ++m) {
        QVERIFY(!edit(QStringLiteral("lineEdit_SettingP%1").arg(m))->text().isEmpty());
        QVERIFY(!edit(QStringLiteral("lineEdit_SettingP%1").arg(m))->isReadOnly());
        QVERIFY(button(QStringLiteral("pushButton_SettingWritePID%1").arg(m))->isEnabled());
    }
    const QStringList thumbRootEdits = groupEditNames(Gains, 5) + groupEditNames(CurrentLimit, 5) +
                                       groupEditNames(StopParams, 5);
    for (const QString& name : thumbRootEdits) {
        QVERIFY2(edit(name)->text().isEmpty(), qPrintable(name));
        QVERIFY2(edit(name)->isReadOnly(), qPrintable(name));
    }
    QVERIFY(!edit("lineEdit_SettingCurrentLimit5")->isEnabled());
    // The prefix is also the failure message, so a failing run tells which of the six buttons was
    // still enabled.
    for (const char* prefix : {"pushButton_SettingReadPID", "pushButton_SettingWritePID",
                               "pushButton_SettingReadCurrentLimit", "pushButton_SettingWriteCurrentLimit",
                               "pushButton_SettingReadStopParam", "pushButton_SettingWriteStopParam"})
        QVERIFY2(!button(QLatin1String(prefix) + "5")->isEnabled(), prefix);
    // That reads took place is shown by the filled P edits above; here it matters that motor 5 was
    // never asked.
    for (const VirtualHand::Request& r : _hw->requestsOf(kGetFingerPID))
        QVERIFY(uint8_t(r.payload.at(0)) < 5);
}

void tst_SettingPanel::failingMotorCountRead_stillReadsAllSixColumns()
{
    // A hand of five motors whose all-motor read fails: the count stays at the panel's six, so the
    // thumb root is asked too (and refused by the hand) and its column opened all the same.
    _hw->hand.model().motorCount = 5;
    // In place before select(), as the reload itself has to meet the failing read.
    _hw->hand.setErrorReply(kGetFingerPosAll, 0x07);
    QSignalSpy messages(_hw->window->statusBar(), &QStatusBar::messageChanged);
    _hw->select();

    // Each group is read once per motor, from 0 to 5 in that order. The refusal for motor 5 in one
    // group must not keep the next group from being read.
    for (uint8_t command : {kGetFingerPID, kGetFingerStopParam, kGetFingerCurrentLimit}) {
        const QList<VirtualHand::Request> reads = _hw->requestsOf(command);
        QCOMPARE(reads.size(), 6);
        for (int m = 0; m < 6; ++m)
            QCOMPARE(int(uint8_t(reads[m].payload.at(0))), m);
    }
    // Motor 5 is left out because the hand refuses its reads, so there is no value of its own to
    // expect.
    for (int m = 0; m < 5; ++m)
        QCOMPARE(edit(QStringLiteral("lineEdit_SettingCurrentLimit%1").arg(m))->text(), QString::number(900 + m));
    for (int m = 0; m < 6; ++m) {
        QVERIFY(!edit(QStringLiteral("lineEdit_SettingP%1").arg(m))->isReadOnly());
        QVERIFY(button(QStringLiteral("pushButton_SettingWriteStopParam%1").arg(m))->isEnabled());
    }
    // The refused reads do not keep the reload from reaching its closing message.
    QVERIFY(messages.contains(QVariantList{QStringLiteral("Setting loaded")}));
}

void tst_SettingPanel::handWithSensors_alsoReadsForceTargets()
{
    // Hardware 0x20 version 1 whose manufacture record starts with 0: a dot-matrix hand.
    HandModel& m = _hw->hand.model();
    m.hardwareType = 0x20;
    m.hardwareVersion = 1;
    m.manufactureData.assign(26, 0);
    for (int i = 0; i < 6; ++i)
        m.motors[i].forceTarget = uint16_t(400 + i);
    _hw->select();
    // Confirms the setup first: if the window had not recognised the sensors, the request counts
    // below would say nothing.
    QCOMPARE(int(MainWindowTestAccess::sensorType(*_hw->window)), 1);

    // The Setting reload asks fingers 0..4, then the ForceSetting reload asks them again; the thumb root
    // carries no sensor and is never asked (its "NA" is emptied again by the ForceSetting reload).
    const QList<VirtualHand::Request> reads = _hw->requestsOf(kGetFingerForceTarget);
    QCOMPARE(reads.size(), 10);
    // Requests 0 to 4 belong to the first reload and 5 to 9 to the second, so request 7, for
    // example, asks finger 2.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(int(uint8_t(reads[i].payload.at(0))), i % 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(edit(QStringLiteral("lineEdit_ForceTarget%1").arg(i))->text(), QString::number(400 + i));
}

void tst_SettingPanel::writeStopParamOfMotor1_logsItsTiming()
{
    _hw->select();
    // Has to be announced before the click, and the test fails if the message does not come. The
    // pattern accepts any number of milliseconds because the time differs between runs.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^time elapsed for getstopparam\\(\\) : \\d+ ms$"));
    button("pushButton_SettingWriteStopParam1")->click();
    // The edits still hold what the reload read, so the write returns motor 1's own value, 700 +
    // 1.
    QCOMPARE(int(_hw->hand.model().motors[1].stallCurrent), 701);
}

void tst_SettingPanel::silentHand_handlersShowPlainText_motorCountReadShowsTimeout_data()
{
    QTest::addColumn<int>("command");
    // An empty name means that nothing is clicked and the selection itself has to run into the
    // fault.
    QTest::addColumn<QString>("buttonName");
    // A silent hand gives result 0x03 with sub error 0x00, whereas a refusal gives 0xff with the
    // hand's own code.
    QTest::addColumn<QString>("redText");

    // The per-motor handlers word a time-out like any failure, with the node error.
    QTest::newRow("read gains") << int(kGetFingerPID) << "pushButton_SettingReadPID0"
                                << "getFingerPID(0x02, ...) returned 0x03 (sub err 0x00)";
    QTest::newRow("write current limit") << int(kSetFingerCurrentLimit) << "pushButton_SettingWriteCurrentLimit3"
                                         << "setFingerCurrentLimit(0x02, ...) returned 0x03 (sub err 0x00)";
    QTest::newRow("read stop parameters") << int(kGetFingerStopParam) << "pushButton_SettingReadStopParam5"
                                          << "getFingerStopParam(0x02, ...) returned 0x03 (sub err 0x00)";
    QTest::newRow("write gains") << int(kSetFingerPID) << "pushButton_SettingWritePID1"
                                 << "setFingerPID(0x02, ...) returned 0x03 (sub err 0x00)";
    // The reload's motor-count read has the time-out text; no button: the selection reloads.
    QTest::newRow("reload's motor count") << int(kGetFingerPosAll) << ""
                                          << "Timeout for SerialCtrl node '0x02'...";
}

void tst_SettingPanel::silentHand_handlersShowPlainText_motorCountReadShowsTimeout()
{
    QFETCH(int, command);
    QFETCH(QString, buttonName);
    QFETCH(QString, redText);

    VirtualHand::Fault silent;
    silent.isSilent = true;
    // Only the first such request: the Run reload after the Setting reload asks the motor count too.
    silent.remaining = 1;
    // The order differs for a reason. The motor count is asked during the reload, so its fault
    // must be set before select(). The other faults are set after it, or the reload's own reads of
    // gains and stop parameters would use up the single silent answer before the click.
    if (buttonName.isEmpty()) {
        _hw->hand.setFault(command, silent);
        _hw->select();
    } else {
        _hw->select();
        _hw->hand.setFault(command, silent);
        _hw->hand.clearReceived();
        button(buttonName)->click();
        // No read back after the failure.
        QCOMPARE(_hw->commands(), QList<int>{command});
    }
    QCOMPARE(_hw->statusText(), redText);
    QCOMPARE(MainWindowTestAccess::statusLabel(*_hw->window)->palette().color(QPalette::WindowText),
             QColor(Qt::red));
}

void tst_SettingPanel::failureWhileAnotherHandIsHeld_reportsTheCallersNodeError()
{
    _hw->select();
    // Command and error are those of failedWrite_showsRedTextAndKeepsEdits(), so the same text is
    // expected: holding another instance must not change the node error that is reported.
    QVERIFY(_hw->clickWhileAnotherInstanceIsHeld(QStringLiteral("pushButton_SettingWritePID2"), kSetFingerPID, 0x1b));

    QCOMPARE(_hw->statusText(), QStringLiteral("setFingerPID(0x02, ...) returned 0xff (sub err 0x1b)"));
}

// The window needs a QApplication, which the main() from this macro creates before the test object
// runs.
QTEST_MAIN(tst_SettingPanel)
#include "tst_SettingPanel.moc"
