#include "hand_commands.h"
#include "hand_window.h"
#include "modal_helper.h"
#include "serial_protocol_v3.h"
#include "status_watch.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using namespace HandCommand;

constexpr uint8_t kNode = 2;
// The node error injected by failure(); it comes back in the red texts as "sub err 0x1b".
constexpr uint8_t kNodeError = 0x1b;
// Sent low byte first, so 0x1234 appears in the traffic as "43:3412".
constexpr uint16_t kKey = 0x1234;
// In hexadecimal 0x7530, sent low byte first: "4b:053075ff" is command 4b, motor 05, position 30
// 75, speed ff.
constexpr uint16_t kThumbRootStart = 30000;
// Long enough for a whole run with its two pauses; an unexpected box is then refused and recorded.
constexpr int kUnexpectedBoxWaitMs = 30000;

// These texts are compared character by character with what the tool shows, so its wording and
// these constants have to change together.
const QString kPrepare = QStringLiteral("Prepare calibration base and take Varn up then power on,\npresss OK when Varn is ready.");
const QString kKeyPrompt = QStringLiteral("Please input calibration key:");
const QString kReboot =
    QStringLiteral("Varn will reboot if not in calibrating state & calibration key is correct,\npress OK when ready");
const QString kBeeps = QStringLiteral("Wait for Varn reboots and beeps 8 times,\npress OK when beep finished");
const QString kOnBase = QStringLiteral("Put Varn onto calibration base & push it tightly, move thumb root to right pos, "
                                       "press OK when ready");
const QString kTakeUp = QStringLiteral("Take Varn up,\npress OK when ready");
const QString kOffBase = QStringLiteral("Move thumb root to right position,\npress OK when ready");
const QString kFinished =
    QStringLiteral("Calibration finished, you may power off and power on the Varn now to see the result");
const QString kInvalidKey = QStringLiteral("Invalid calibration key");

// Every box and dialog of a complete run, in order.
const QStringList kFullRun{kPrepare, kKeyPrompt, kReboot, kBeeps, kOnBase, kTakeUp, kOffBase, kFinished};

// The requests of a complete run with the thumb root at 30000 (0x7530) and no arrow clicks.
const QStringList kFullTraffic{"43:3412", "0a:05", "4b:053075ff", "63:01", "63:02", "0a:05", "4b:053075ff", "63:03"};

// The serial command protocol as a hand that answers an accepted calibrate with status 0x22.
class Calibrate22Protocol : public SerialProtocolV3
{
public:
    // The request still goes out through the base class, so the hand sees the usual "43:3412".
    // Only STATUS_OK is replaced; a failure status passes through unchanged.
    uint8_t calibrate(uint8_t node, uint16_t key) override
    {
        const uint8_t status = SerialProtocolV3::calibrate(node, key);
        return status == STATUS_OK ? uint8_t(0x22) : status;
    }
};

// Middle of the spin box's up arrow, where a user clicks to step up.
QPoint upArrow(QSpinBox* spin)
{
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.rect = spin->rect();
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame
                         | QStyle::SC_SpinBoxEditField;
    option.buttonSymbols = spin->buttonSymbols();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = spin->hasFrame();
    return spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin).center();
}

// What a box or dialog showed: a message box's text, an input dialog's label, a dialog's prompt.
QString shownText(QWidget* widget)
{
    // Message boxes and input dialogs are tried by type first; other dialogs are recognised by a
    // child label named label_Prompt.
    if (auto* box = qobject_cast<QMessageBox*>(widget))
        return box->text();
    if (auto* input = qobject_cast<QInputDialog*>(widget))
        return input->labelText();
    if (auto* prompt = widget->findChild<QLabel*>(QStringLiteral("label_Prompt")))
        return prompt->text();
    // A widget of none of these kinds yields its class name, so an unexpected one shows up
    // readably in a failed comparison of _shown.
    return widget->metaObject()->className();
}

} // namespace

class tst_Recalibration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fullRun_sendsEveryStepInOrder();
    void key_data();
    void key();
    void calibrateOutcome_data();
    void calibrateOutcome();
    void firstDialog_movesThumbRootOnOpenAndEachStep_data();
    void firstDialog_movesThumbRootOnOpenAndEachStep();
    void cancel_endsRun_data();
    void cancel_endsRun();
    void failure_data();
    void failure();
    void thumbRootChangedDuringMove_handEndsAtShownValue_data();
    void thumbRootChangedDuringMove_handEndsAtShownValue();
    void secondArrowClickDuringMove_reachesTheHandAfterIt_data();
    void secondArrowClickDuringMove_reachesTheHandAfterIt();
    void secondClickDuringPause_isIgnored();
    void refreshDuringPause_runsAfterTheRun();
    void withoutProtocol_doesNothing();
    void runTabSetDuringPauses_nothingElseReachesTheHand_data();
    void runTabSetDuringPauses_nothingElseReachesTheHand();
    void sequenceSliderDuringPause_isNotSent();

private:
    // Queues an answer for the next box; fill runs on it before the answer.
    void answer(bool accept, ModalHelper::Fill fill = {});
    // Queues the answers of the first count boxes of a complete run (Ok to each, the key typed in),
    // then a Cancel for the box after them when cancelNext is set.
    void answerRun(int count, bool cancelNext = false, ModalHelper::Fill onDialog = {});
    // Clicks Calibrate; returns when the run has ended.
    void runRecalibration();
    // Requests the hand received, as "command:payload" in hexadecimal, oldest first.
    QStringList traffic() const;
    // Polls with driver until a thumb-root dialog is the active modal widget, then calls onShown once.
    void whenThumbRootDialogShows(QTimer& driver, std::function<void(QDialog*, QSpinBox*)> onShown);

    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
    std::unique_ptr<ModalHelper> _modal;
    QStringList _shown;
    std::unique_ptr<StatusWatch> _status;
};

void tst_Recalibration::initTestCase()
{
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_Recalibration::init()
{
    _hw = std::make_unique<HandWindow>();
    QVERIFY(_hw->start());
    HandModel& model = _hw->hand.model();
    model.nodeId = kNode;
    model.calibrationKey = kKey;
    // Absolute and logical thumb-root positions agree.
    model.motors[5].caliStart = 0;
    model.motors[5].caliEnd = 65535;
    model.motors[5].posTarget = model.motors[5].posPresent = kThumbRootStart;
    _hw->select();
    QVERIFY(_hw->isOpen());
    QVERIFY(_hw->widget<QPushButton>(QStringLiteral("pushButton_BasicRecalibrate"))->isEnabled());
    _hw->hand.clearReceived();
    MainWindowTestAccess::statusLabel(*_hw->window)->clear();

    _modal = std::make_unique<ModalHelper>();
    _shown.clear();
    // Red texts live 2 s and the run pauses longer: keep every one as it appears.
    _status = std::make_unique<StatusWatch>(*_hw);
}

void tst_Recalibration::cleanup()
{
    _status.reset();
    _modal.reset();
    _hw.reset();
}

// The text is recorded before fill runs, so _shown holds the box as the tool opened it. The lambda
// keeps its own copy of fill because it runs only later, when the box is on screen.
void tst_Recalibration::answer(bool accept, ModalHelper::Fill fill)
{
    auto record = [this, fill](QWidget* widget) {
        _shown.append(shownText(widget));
        if (fill)
            fill(widget);
    };
    if (accept)
        _modal->accept(record, kUnexpectedBoxWaitMs);
    else
        _modal->reject(record, kUnexpectedBoxWaitMs);
}

// The index i is the box's position in kFullRun. For example, answerRun(4, true, f) accepts boxes
// 0 to 3, then runs f on box 4, the first positioning dialog, and cancels it.
void tst_Recalibration::answerRun(int count, bool cancelNext, ModalHelper::Fill onDialog)
{
    for (int i = 0; i < count + (cancelNext ? 1 : 0); ++i) {
        const bool accept = i < count;
        ModalHelper::Fill fill;
        // Box 1 is the key prompt, where "1234" is the hexadecimal form of kKey; boxes 4 and 6 are
        // the two positioning dialogs.
        if (i == 1)
            fill = [](QWidget* w) { ModalHelper::fillText(w, QStringLiteral("1234")); };
        else if (i == 4 || i == 6)
            fill = onDialog;
        answer(accept, fill);
    }
}

void tst_Recalibration::runRecalibration()
{
    // Whatever the run shows beyond the expected boxes is refused, which ends it, and recorded.
    answer(false);
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicRecalibrate"))->click();
    _status->takeNow();
}

void tst_Recalibration::whenThumbRootDialogShows(QTimer& driver, std::function<void(QDialog*, QSpinBox*)> onShown)
{
    driver.setInterval(5);
    connect(&driver, &QTimer::timeout, this, [&driver, onShown] {
        auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* spin = shown ? shown->findChild<QSpinBox*>(QStringLiteral("spinBox_ThumbRootPos")) : nullptr;
        if (!shown || !shown->isVisible() || !spin)
            return;
        driver.stop();
        onShown(shown, spin);
    });
    driver.start();
}

// Only requests to kNode are listed. The command is padded to two digits, so command 0x0a with
// payload 05 becomes "0a:05".
QStringList tst_Recalibration::traffic() const
{
    QStringList list;
    for (const VirtualHand::Request& request : _hw->hand.requestsTo(kNode))
        list.append(QStringLiteral("%1:%2").arg(request.command, 2, 16, QLatin1Char('0'))
                        .arg(QString::fromLatin1(request.payload.toHex())));
    return list;
}

void tst_Recalibration::fullRun_sendsEveryStepInOrder()
{
    QList<int> singleSteps;
    QStringList titles;
    int echoMode = -1;
    // Stamps on the monotonic clock: when each request reached the hand, and ticks of a 20 ms timer.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> requestMs;
    int ticks = 0;
    QList<int> ticksAtRequest;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(20);
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t) {
        requestMs.append(clock.elapsed());
        ticksAtRequest.append(ticks);
    });

    auto stepOnce = [&](QWidget* w) {
        titles.append(w->windowTitle());
        auto* spin = w->findChild<QSpinBox*>(QStringLiteral("spinBox_ThumbRootPos"));
        singleSteps.append(spin->singleStep());
        spin->stepUp();
    };
    for (int i = 0; i < kFullRun.size(); ++i) {
        ModalHelper::Fill fill = [&titles](QWidget* w) { titles.append(w->windowTitle()); };
        if (i == 1)
            fill = [&](QWidget* w) {
                titles.append(w->windowTitle());
                echoMode = qobject_cast<QInputDialog*>(w)->textEchoMode();
                ModalHelper::fillText(w, QStringLiteral("1234"));
            };
        else if (i == 4 || i == 6)
            fill = stepOnce;
        answer(true, fill);
    }
    runRecalibration();

    QCOMPARE(_shown, kFullRun);
    QCOMPARE(echoMode, int(QLineEdit::Password));
    QCOMPARE(titles, (QStringList{"VarnSetting", "VarnSetting", "VarnSetting", "VarnSetting", "CalibratingDialog",
                                  "VarnSetting", "CalibratingDialog", "VarnSetting"}));
    for (int i : {0, 2, 3, 5})
        QCOMPARE(_modal->records().at(i).icon, int(QMessageBox::Information));
    QCOMPARE(singleSteps, (QList<int>{32, 32}));
    // 30000 on opening, 30032 after the arrow; the second dialog opens where the thumb root now is.
    const QStringList expected{"43:3412", "0a:05", "4b:053075ff", "4b:055075ff", "63:01", "63:02",
                               "0a:05",   "4b:055075ff", "4b:057075ff", "63:03"};
    QCOMPARE(traffic(), expected);
    QCOMPARE(_status->texts(), QStringList());
    QCOMPARE(_hw->hand.model().buttonPressedCount, uint8_t(3));

    // Each button step is followed by a pause of 2000 ms in which the event loop keeps running.
    QCOMPARE(requestMs.size(), expected.size());
    QVERIFY2(requestMs.at(5) - requestMs.at(4) >= 2000, "button step 2 came before the pause ended");
    QVERIFY2(requestMs.at(6) - requestMs.at(5) >= 2000, "the second position read came before the pause ended");
    QVERIFY2(ticksAtRequest.at(6) - ticksAtRequest.at(5) >= 10, "timers did not run during the pause");
}

// An empty expectedTraffic marks a text that is not taken as a key: the run must end at the key
// prompt without sending anything.
void tst_Recalibration::key_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expectedTraffic");

    QTest::newRow("four lower-case digits") << "abcd" << QStringList{"43:cdab"};
    QTest::newRow("four upper-case digits") << "ABCD" << QStringList{"43:cdab"};
    QTest::newRow("mixed case") << "1a2B" << QStringList{"43:2b1a"};
    QTest::newRow("one digit") << "7" << QStringList{"43:0700"};
    // 0x12345 cut to its low 16 bits is 0x2345, sent low byte first as 45 23.
    QTest::newRow("longer text: its low 16 bits") << "12345" << QStringList{"43:4523"};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("not hexadecimal") << "12g4" << QStringList();
    // 0x80000000 is one more than 0x7fffffff, the largest signed 32-bit value.
    QTest::newRow("beyond a signed 32-bit number") << "80000000" << QStringList();
}

void tst_Recalibration::key()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expectedTraffic);
    _hw->hand.model().calibrationKey = -1;

    answer(true);
    answer(true, [text](QWidget* w) { ModalHelper::fillText(w, text); });
    const bool isKey = !expectedTraffic.isEmpty();
    if (isKey) {
        answer(true);
        answer(false);  // the beep prompt: Cancel ends the run
    }
    runRecalibration();

    QCOMPARE(traffic(), expectedTraffic);
    QCOMPARE(_shown, isKey ? (QStringList{kPrepare, kKeyPrompt, kReboot, kBeeps}) : (QStringList{kPrepare, kKeyPrompt}));
    QCOMPARE(_status->texts(), QStringList());
}

// The hand column is a keyword that calibrateOutcome() turns into a setup. "accepts" matches no
// branch there and so keeps the hand as init() left it.
void tst_Recalibration::calibrateOutcome_data()
{
    QTest::addColumn<QString>("hand");
    QTest::addColumn<QStringList>("expectedShown");
    QTest::addColumn<QStringList>("expectedTraffic");
    QTest::addColumn<QStringList>("expectedRed");

    QTest::newRow("accepted") << "accepts" << QStringList{kPrepare, kKeyPrompt, kReboot, kBeeps}
                              << QStringList{"43:3412"} << QStringList();
    // Here 0x22 is the status returned by calibrate itself, and the beep prompt still appears. The
    // next row has 0x22 as the node's error code behind a refusal, and there the run goes straight
    // to positioning.
    QTest::newRow("status 0x22") << "answers 0x22" << QStringList{kPrepare, kKeyPrompt, kReboot, kBeeps}
                                 << QStringList{"43:3412"} << QStringList();
    QTest::newRow("refused with node error 0x22: no beep prompt")
        << "already calibrating" << QStringList{kPrepare, kKeyPrompt, kReboot, kOnBase}
        << QStringList{"43:3412", "0a:05", "4b:053075ff"} << QStringList();
    QTest::newRow("refused with another node error")
        << "other key" << QStringList{kPrepare, kKeyPrompt, kReboot, kInvalidKey} << QStringList{"43:3412"}
        << QStringList{"calibrate(0x02, ...) returned 0xff (sub err 0x04)"};
    // One "43:3412" is expected although no reply comes, so the request must not be repeated after
    // a time-out.
    QTest::newRow("time-out") << "silent" << QStringList{kPrepare, kKeyPrompt, kReboot} << QStringList{"43:3412"}
                              << QStringList{"Timeout for SerialCtrl node '0x02'..."};
}

void tst_Recalibration::calibrateOutcome()
{
    QFETCH(QString, hand);
    QFETCH(QStringList, expectedShown);
    QFETCH(QStringList, expectedTraffic);
    QFETCH(QStringList, expectedRed);

    HandModel& model = _hw->hand.model();
    if (hand == "already calibrating")
        model.isCalibrating = true;
    else if (hand == "other key")
        model.calibrationKey = 0x4321;
    else if (hand == "silent")
        _hw->hand.setNoReply(kCalibrate);
    else if (hand == "answers 0x22") {
        auto& protocol = MainWindowTestAccess::protocol(*_hw->window);
        protocol->disconnect();
        auto replaced = std::make_shared<Calibrate22Protocol>();
        QVERIFY(replaced->connect(qPrintable(_hw->hand.slavePath()), 115200));
        protocol = replaced;
    }

    // The run ends by itself after a time-out or the critical box (Ok only); otherwise Cancel on the
    // last expected box ends it.
    const bool isCritical = expectedShown.last() == kInvalidKey;
    const bool endsByItself = isCritical || hand == "silent";
    answerRun(int(expectedShown.size()) - (endsByItself ? 0 : 1), !endsByItself);
    runRecalibration();

    QCOMPARE(_shown, expectedShown);
    QCOMPARE(traffic(), expectedTraffic);
    QCOMPARE(_status->texts(), expectedRed);
    if (isCritical) {
        const ModalHelper::Record& box = _modal->records().at(3);
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QCOMPARE(box.title, QStringLiteral("VarnSetting"));
    }
}

void tst_Recalibration::firstDialog_movesThumbRootOnOpenAndEachStep_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("arrowClicks");
    QTest::addColumn<QStringList>("expectedMoves");

    // From 0 nothing is sent until an arrow click; the first click goes to 32, or 0x0020, sent as
    // 20 00.
    QTest::newRow("at 0: no command on opening") << 0 << 0 << QStringList();
    QTest::newRow("at 0, one arrow click") << 0 << 1 << QStringList{"4b:052000ff"};
    QTest::newRow("at 30000: one command on opening") << 30000 << 0 << QStringList{"4b:053075ff"};
    QTest::newRow("at 30000, two arrow clicks")
        << 30000 << 2 << QStringList{"4b:053075ff", "4b:055075ff", "4b:057075ff"};
}

void tst_Recalibration::firstDialog_movesThumbRootOnOpenAndEachStep()
{
    QFETCH(int, start);
    QFETCH(int, arrowClicks);
    QFETCH(QStringList, expectedMoves);
    HandModel::Motor& thumbRoot = _hw->hand.model().motors[5];
    thumbRoot.posTarget = thumbRoot.posPresent = static_cast<uint16_t>(start);

    int shownValue = -1;
    answerRun(4, true, [&](QWidget* w) {
        auto* spin = w->findChild<QSpinBox*>(QStringLiteral("spinBox_ThumbRootPos"));
        shownValue = spin->value();
        for (int i = 0; i < arrowClicks; ++i)
            spin->stepUp();
    });
    runRecalibration();

    QCOMPARE(shownValue, start);
    QCOMPARE(traffic(), QStringList({"43:3412", "0a:05"}) + expectedMoves);
    QCOMPARE(_status->texts(), QStringList());
}

// acceptedBoxes is also the index in kFullRun of the box that gets Cancel, which is why the test
// expects acceptedBoxes + 1 texts.
void tst_Recalibration::cancel_endsRun_data()
{
    QTest::addColumn<int>("acceptedBoxes");
    QTest::addColumn<QStringList>("expectedTraffic");

    QTest::newRow("first prompt") << 0 << QStringList();
    QTest::newRow("key prompt") << 1 << QStringList();
    QTest::newRow("reboot prompt") << 2 << QStringList();
    QTest::newRow("beep prompt") << 3 << QStringList{"43:3412"};
    QTest::newRow("first positioning") << 4 << QStringList{"43:3412", "0a:05", "4b:053075ff"};
    QTest::newRow("take-up prompt") << 5 << QStringList{"43:3412", "0a:05", "4b:053075ff", "63:01"};
    // The first seven requests end with the move made when the second dialog opens; only "63:03"
    // is left out.
    QTest::newRow("second positioning") << 6 << kFullTraffic.mid(0, 7);
}

void tst_Recalibration::cancel_endsRun()
{
    QFETCH(int, acceptedBoxes);
    QFETCH(QStringList, expectedTraffic);

    answerRun(acceptedBoxes, true);
    runRecalibration();

    QCOMPARE(_shown, kFullRun.mid(0, acceptedBoxes + 1));
    QCOMPARE(traffic(), expectedTraffic);
    QCOMPARE(_status->texts(), QStringList());
}

// onlyPayload limits the fault to one button step, since the three steps share a command and
// differ only in their payload. The failing request itself still appears in the expected traffic,
// because the hand receives it before refusing or staying silent.
void tst_Recalibration::failure_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("onlyPayload");
    QTest::addColumn<bool>("isSilent");
    QTest::addColumn<int>("expectedBoxes");
    QTest::addColumn<QStringList>("expectedTraffic");
    QTest::addColumn<QStringList>("expectedRed");

    const QString timeout = QStringLiteral("Timeout for SerialCtrl node '0x02'...");
    const QString step = QStringLiteral("setButtonPressedCnt(0x02, ...) returned 0xff (sub err 0x1b)");
    // The read comes after the beep prompt and before the dialog, so a failure there leaves four
    // boxes and two requests.
    QTest::newRow("position read refused") << int(kGetFingerPosAbs) << QByteArray() << false << 4
                                           << kFullTraffic.mid(0, 2)
                                           << QStringList{"getFingerPosAbs(0x02, ...) returned 0xff (sub err 0x1b)"};
    QTest::newRow("position read silent")
        << int(kGetFingerPosAbs) << QByteArray() << true << 4 << kFullTraffic.mid(0, 2) << QStringList{timeout};
    QTest::newRow("thumb-root move refused: the dialogs stay")
        << int(kSetFingerPosAbs) << QByteArray() << false << 8 << kFullTraffic
        << QStringList{"setFingerPosAbs(0x02, ...) returned 0xff (sub err 0x1b)"};
    QTest::newRow("button step 1 refused")
        << int(kSetButtonPressedCnt) << QByteArray("\x01") << false << 5 << kFullTraffic.mid(0, 4) << QStringList{step};
    QTest::newRow("button step 1 silent")
        << int(kSetButtonPressedCnt) << QByteArray("\x01") << true << 5 << kFullTraffic.mid(0, 4) << QStringList{timeout};
    // A refusal of step 2 ends the run after six boxes and five requests, whereas silence on the
    // same step, in the next row, lets all eight boxes and all requests follow.
    QTest::newRow("button step 2 refused")
        << int(kSetButtonPressedCnt) << QByteArray("\x02") << false << 6 << kFullTraffic.mid(0, 5) << QStringList{step};
    QTest::newRow("button step 2 silent: the run goes on")
        << int(kSetButtonPressedCnt) << QByteArray("\x02") << true << 8 << kFullTraffic << QStringList{timeout};
    // A failed last step is no finished calibration: the run ends with the report alone.
    QTest::newRow("button step 3 refused: no finish box")
        << int(kSetButtonPressedCnt) << QByteArray("\x03") << false << 7 << kFullTraffic << QStringList{step};
    QTest::newRow("button step 3 silent: no finish box")
        << int(kSetButtonPressedCnt) << QByteArray("\x03") << true << 7 << kFullTraffic << QStringList{timeout};
}

void tst_Recalibration::failure()
{
    QFETCH(int, command);
    QFETCH(QByteArray, onlyPayload);
    QFETCH(bool, isSilent);
    QFETCH(int, expectedBoxes);
    QFETCH(QStringList, expectedTraffic);
    QFETCH(QStringList, expectedRed);

    VirtualHand::Fault fault;
    fault.isSilent = isSilent;
    fault.errorCode = isSilent ? -1 : kNodeError;
    fault.onlyPayload = onlyPayload;
    _hw->hand.setFault(command, fault);
    answerRun(expectedBoxes);
    runRecalibration();

    QCOMPARE(_shown, kFullRun.mid(0, expectedBoxes));
    QCOMPARE(traffic(), expectedTraffic);
    // The same text shown again by the second dialog counts once.
    QStringList redTexts = _status->texts();
    redTexts.removeDuplicates();
    QCOMPARE(redTexts, expectedRed);
}

// expectedShown is 30000 plus 32 for the first click and 32 for each further one: three clicks
// give 30000 + 4 * 32 = 30128, or 0x75b0, sent as b0 75.
void tst_Recalibration::thumbRootChangedDuringMove_handEndsAtShownValue_data()
{
    QTest::addColumn<int>("clicksDuringWait");
    QTest::addColumn<bool>("isOkDuringWait");
    QTest::addColumn<int>("expectedShown");
    QTest::addColumn<QString>("lastMove");  // motor, position low byte first, speed

    // The dialog opens at 30000; one arrow click, 32 each, starts the move the further clicks land in.
    QTest::newRow("one click during the wait") << 1 << false << 30064 << "057075ff";
    QTest::newRow("three clicks during the wait") << 3 << false << 30128 << "05b075ff";
    QTest::newRow("Ok during the wait") << 1 << true << 30064 << "057075ff";
}

void tst_Recalibration::thumbRootChangedDuringMove_handEndsAtShownValue()
{
    QFETCH(int, clicksDuringWait);
    QFETCH(bool, isOkDuringWait);
    QFETCH(int, expectedShown);
    QFETCH(QString, lastMove);
    // Each move is answered 70 ms late, so the event loop runs clicks while the tool waits for it.
    _hw->hand.setReplyDelay(kSetFingerPosAbs, 70);

    int shownAtOk = -1;
    int targetAtStep1 = -1;
    QStringList moves;
    QPointer<QSpinBox> spin;
    QPointer<QDialog> dialog;
    auto clickOk = [&] {
        shownAtOk = spin->value();
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    };
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        const VirtualHand::Request request = _hw->hand.requests().last();
        if (command == kSetButtonPressedCnt && request.payload == QByteArray("\x01"))
            targetAtStep1 = _hw->hand.model().motors[5].posTarget;
        if (command != kSetFingerPosAbs || !spin)
            return;
        moves.append(QString::fromLatin1(request.payload.toHex()));
        // The move of the first arrow click is waiting for its answer: click inside the wait.
        if (moves.size() == 1) {
            QTimer::singleShot(0, spin, [&] {
                for (int i = 0; i < clicksDuringWait; ++i)
                    spin->stepUp();
                if (isOkDuringWait)
                    clickOk();
            });
        }
    });

    // The four boxes before the dialog; the dialog is driven below; Cancel on the take-up prompt.
    answerRun(4);
    QTimer driver;
    whenThumbRootDialogShows(driver, [&](QDialog* shown, QSpinBox* shownSpin) {
        dialog = shown;
        spin = shownSpin;
        spin->stepUp();
        if (!isOkDuringWait)
            clickOk();
        answer(false);
    });
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicRecalibrate"))->click();

    QCOMPARE(shownAtOk, expectedShown);
    QCOMPARE(_shown, (QStringList{kPrepare, kKeyPrompt, kReboot, kBeeps, kTakeUp}));
    // The last move before the button step goes to the value shown, and the hand holds it at that step.

    QCOMPARE(moves.last(), lastMove);
    QCOMPARE(traffic().mid(traffic().indexOf(QStringLiteral("63:01")) - 1, 2),
             (QStringList{"4b:" + lastMove, "63:01"}));
    QCOMPARE(targetAtStep1, expectedShown);
    QCOMPARE(_status->texts(), QStringList());
}

void tst_Recalibration::secondArrowClickDuringMove_reachesTheHandAfterIt_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::newRow("16 ms late") << 16;
    QTest::newRow("60 ms late") << 60;
}

// Two quick clicks on the up arrow of the first positioning dialog: the second lands while the first
// click's move waits for the hand. Neither is refused: the hand gets both positions in order, and the
// dialog shows the one the hand was sent last.
void tst_Recalibration::secondArrowClickDuringMove_reachesTheHandAfterIt()
{
    QFETCH(int, lateMs);
    _hw->hand.setReplyDelay(kSetFingerPosAbs, lateMs);

    QPointer<QSpinBox> spin;
    QPointer<QDialog> dialog;
    int arrowMoves = 0;
    bool isSecondClickInWait = false;
    int shownAtOk = -1;
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        // The move on opening comes before the dialog shows.
        if (command != kSetFingerPosAbs || !spin)
            return;
        ++arrowMoves;
        if (arrowMoves == 1) {
            // The first press steps and its move waits: its release and the second click come now.
            QTimer::singleShot(0, spin, [&] {
                isSecondClickInWait = VarnProtocol::waitingOperations() > 0;
                QTest::mouseRelease(spin, Qt::LeftButton, {}, upArrow(spin));
                QTest::mouseClick(spin, Qt::LeftButton, {}, upArrow(spin));
            });
        } else if (arrowMoves == 2) {
            QTimer::singleShot(0, dialog, [&] {
                shownAtOk = spin->value();
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
                answer(false);
            });
        }
    });

    // The four boxes before the dialog; the dialog is driven below; Cancel on the take-up prompt.
    answerRun(4);
    QTimer driver;
    whenThumbRootDialogShows(driver, [&](QDialog* shown, QSpinBox* shownSpin) {
        dialog = shown;
        spin = shownSpin;
        // A lost click leaves the dialog open: close it after a while, so that the test fails, not hangs.
        QTimer::singleShot(kUnexpectedBoxWaitMs, dialog, &QDialog::reject);
        QTest::mousePress(spin, Qt::LeftButton, {}, upArrow(spin));
    });
    _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicRecalibrate"))->click();

    QVERIFY(isSecondClickInWait);
    QCOMPARE(shownAtOk, 30064);
    QCOMPARE(_shown, (QStringList{kPrepare, kKeyPrompt, kReboot, kBeeps, kTakeUp}));
    QCOMPARE(traffic(), (QStringList{"43:3412", "0a:05", "4b:053075ff", "4b:055075ff", "4b:057075ff", "63:01"}));
    QCOMPARE(_status->texts(), QStringList());
}

void tst_Recalibration::secondClickDuringPause_isIgnored()
{
    // The pause after button step 1 lets clicks through: click Calibrate again inside it.
    auto* button = _hw->widget<QPushButton>(QStringLiteral("pushButton_BasicRecalibrate"));
    // The signal comes when the step reaches the hand; 500 ms later is well inside the 2000 ms
    // pause.
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [button](uint8_t, uint8_t command) {
        if (command == kSetButtonPressedCnt)
            QTimer::singleShot(500, button, &QPushButton::click);
    });
    // Five Ok and a Cancel on the take-up prompt keep the run to button step 1. A second run would
    // open with kPrepare again and change both _shown and the traffic.
    answerRun(5, true);
    runRecalibration();

    QCOMPARE(_shown, kFullRun.mid(0, 6));
    QCOMPARE(traffic(), kFullTraffic.mid(0, 4));
}

// Refresh clicked inside the pause after button step 1 would close the link under the run: it waits
// for the run's end.
void tst_Recalibration::refreshDuringPause_runsAfterTheRun()
{
    auto* refresh = _hw->widget<QPushButton>(QStringLiteral("pushButton_RefreshPorts"));
    auto* devices = _hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"));
    int devicesAtRefresh = -1;
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&, refresh](uint8_t, uint8_t command) {
        if (command == kSetButtonPressedCnt && devicesAtRefresh < 0)
            QTimer::singleShot(500, refresh, [&, refresh] {
                refresh->click();
                devicesAtRefresh = devices->count();
            });
    });
    answerRun(kFullRun.size());
    runRecalibration();

    QCOMPARE(devicesAtRefresh, 1);
    QCOMPARE(_shown, kFullRun);
    QCOMPARE(traffic(), kFullTraffic);
    QCOMPARE(_status->texts(), QStringList());
    // Then the Refresh ran.
    QCOMPARE(devices->count(), 0);
}

// Uses a second window that is started but never selected, so it has no open link. Its hand has
// its own log, which is why requests() is checked instead of traffic(), which reads _hw.
void tst_Recalibration::withoutProtocol_doesNothing()
{
    HandWindow fresh;
    QVERIFY(fresh.start());
    QVERIFY(!fresh.isOpen());
    // A box shown against expectation would be refused instead of blocking the test, and
    // answeredCount() would no longer be 0.
    answer(false);
    // Calls the slot by name, so it runs whatever the state of the button.
    QVERIFY(QMetaObject::invokeMethod(fresh.window.get(), "on_pushButton_BasicRecalibrate_clicked"));
    QCOMPARE(_modal->answeredCount(), 0);
    QVERIFY(fresh.hand.requests().isEmpty());
}

void tst_Recalibration::runTabSetDuringPauses_nothingElseReachesTheHand_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::newRow("on time") << 0;
    QTest::newRow("16 ms late") << 16;
    QTest::newRow("60 ms late") << 60;
}

// In each pause after a button step the technician opens the Run tab, types a thumb target and
// clicks Set: no finger moves and no tick polls until the run has shown its last box.
void tst_Recalibration::runTabSetDuringPauses_nothingElseReachesTheHand()
{
    QFETCH(int, lateMs);
    _hw->hand.setReplyDelay(VirtualHand::kAnyCommand, lateMs);
    auto* tabs = _hw->widget<QTabWidget>(QStringLiteral("tabWidget"));
    auto* run = _hw->widget<QWidget>(QStringLiteral("tab_Run"));
    auto* basic = _hw->widget<QWidget>(QStringLiteral("tab_Basic"));
    int pausesUsed = 0;
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&, tabs, run, basic](uint8_t, uint8_t command) {
        if (command != kSetButtonPressedCnt || pausesUsed >= 2)
            return;
        ++pausesUsed;
        QTimer::singleShot(500, tabs, [this, tabs, run, basic] {
            tabs->setCurrentWidget(run);
            _hw->widget<QLineEdit>(QStringLiteral("lineEdit_RunPos0"))->setText(QStringLiteral("10000"));
            _hw->widget<QPushButton>(QStringLiteral("pushButton_RunSetPos0"))->click();
            // Back to Basic before the pause ends, as the next box asks for the hand again.
            QTimer::singleShot(600, tabs, [tabs, basic] { tabs->setCurrentWidget(basic); });
        });
    });
    // Two arrow steps in the second thumb-root dialog.
    const ModalHelper::Fill arrows = [](QWidget* w) {
        auto* spin = w->findChild<QSpinBox*>(QStringLiteral("spinBox_ThumbRootPos"));
        spin->stepUp();
        spin->stepUp();
    };
    for (int i = 0; i < kFullRun.size(); ++i) {
        ModalHelper::Fill fill;
        if (i == 1)
            fill = [](QWidget* w) { ModalHelper::fillText(w, QStringLiteral("1234")); };
        else if (i == 6)
            fill = arrows;
        answer(true, fill);
    }
    runRecalibration();

    QCOMPARE(pausesUsed, 2);
    QCOMPARE(_shown, kFullRun);
    // 30000 is 0x7530; the arrows move the thumb root to 30032 and 30064.
    QCOMPARE(traffic(), (QStringList{"43:3412", "0a:05", "4b:053075ff", "63:01", "63:02", "0a:05", "4b:053075ff",
                                     "4b:055075ff", "4b:057075ff", "63:03"}));
    QCOMPARE(int(_hw->hand.model().motors[5].posTarget), 30064);
    QCOMPARE(_hw->requestsOf(kSetFingerPos).size(), 0);
    for (const QString& text : std::as_const(_status->texts()))
        QVERIFY2(!text.contains(QLatin1String("returned")), qPrintable(text));
    // Each Set said why it was not sent.
    QVERIFY2(!_status->texts().isEmpty() && _status->texts().first().startsWith(QLatin1String("Not sent")),
             qPrintable(_status->texts().join(QLatin1Char('|'))));
}

// A Sequence slider released in a pause is a motion command like the Run tab's Set: not sent, with a
// word, rather than sent after the calibration has changed what its position means.
void tst_Recalibration::sequenceSliderDuringPause_isNotSent()
{
    bool isReleased = false;
    connect(&_hw->hand, &VirtualHand::requestReceived, this, [&](uint8_t, uint8_t command) {
        if (command != kSetButtonPressedCnt || isReleased)
            return;
        isReleased = true;
        QTimer::singleShot(500, _hw->window.get(), [this] {
            _hw->widget<QSlider>(QStringLiteral("verticalSlider_SeqPos0"))->setValue(12345);
            QVERIFY(QMetaObject::invokeMethod(_hw->window.get(), "on_verticalSlider_SeqPos0_sliderReleased"));
        });
    });
    answerRun(kFullRun.size());
    runRecalibration();
    // A move queued behind the run would go out right after it.
    QTest::qWait(200);

    QVERIFY(isReleased);
    QCOMPARE(traffic(), kFullTraffic);
    QCOMPARE(_hw->requestsOf(kSetFingerPos).size(), 0);
    QVERIFY2(!_status->texts().isEmpty() && _status->texts().first().startsWith(QLatin1String("Not sent")),
             qPrintable(_status->texts().join(QLatin1Char('|'))));
}

QTEST_MAIN(tst_Recalibration)
#include "tst_Recalibration.moc"
