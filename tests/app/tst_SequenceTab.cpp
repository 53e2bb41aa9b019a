/*
 * Drives the Sequence tab of a real main window against a simulated hand and checks three views of
 * the same steps: the table texts, the stored sequence data and the motion commands the hand
 * received. A typical test opens the hand, inserts poses, clears the received requests, clicks a
 * button and compares all three. Inserting a step or making a row current starts a short preview
 * play on the event loop, so tests wait for the player to go idle before going on. Steps and
 * commands are in motor order 0 to 5, while table column 0 shows motor 5 and columns 1 to 5 show
 * motors 0 to 4.
 */
#include "hand_commands.h"
#include "hand_window.h"
#include "joint_angles.h"
#include "modal_helper.h"
#include "sequence_manager.h"
#include "sequence_player.h"
#include "sequence_tab.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using namespace HandCommand;

// Upper limit for the polling waits. They return as soon as their condition holds, so a large
// value slows down failing runs and not passing ones.
constexpr int kWaitMs = 5000;
// Full object names, so loops can check the whole button set at once: all disabled before a device
// is opened, and all but Stop disabled during a play.
const QStringList kButtons{"pushButton_SeqInsert", "pushButton_SeqDelete", "pushButton_SeqUp", "pushButton_SeqDown",
                           "pushButton_SeqRun",    "pushButton_SeqStop",   "pushButton_SeqLoad", "pushButton_SeqSave"};

using Pose = QList<int>;

// The motion commands the hand received, as (motor, value) pairs.
QList<QPair<int, int>> movesOf(const HandWindow& hw, uint8_t command = kSetFingerPos)
{
    // The payload holds the motor in byte 0 and the value in bytes 1 and 2, low byte first: 39 30
    // gives 0x3039 = 12345. The uint8_t casts matter because char may be signed, and a byte such
    // as 0xFF would otherwise widen to -1 and spoil the OR.
    QList<QPair<int, int>> moves;
    for (const VirtualHand::Request& request : hw.requestsOf(command)) {
        const int value = uint8_t(request.payload.at(1)) | (uint8_t(request.payload.at(2)) << 8);
        // Angles are signed on the wire and positions are not. The bytes 38 FF read as 65336 for a
        // position but as -200 for an angle, so the narrowing to int16_t is applied to the angle
        // command alone.
        moves.append({uint8_t(request.payload.at(0)), command == kSetFingerAngle ? int(int16_t(value)) : value});
    }
    return moves;
}

// The commands expected when a pose is sent: one per entry, in motor order. A pose of three
// entries gives three moves, which is how a step shorter than six motors is sent.
QList<QPair<int, int>> poseMoves(const Pose& pose)
{
    QList<QPair<int, int>> moves;
    for (int k = 0; k < pose.size(); ++k)
        moves.append({k, pose.at(k)});
    return moves;
}

} // namespace

// QtTest runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, whose rows it repeats the test for. Helpers must therefore stay out of the slots section,
// or they would be taken for tests.
class tst_SequenceTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void enableRules_beforeAnyDevice();
    void enableRules_withMotorCount_data();
    void enableRules_withMotorCount();
    void insert_emptyTable_takesPresentPose_thenPreviewsIt();
    void insert_position_data();
    void insert_position();
    void upDown_data();
    void upDown();
    void delete_currentRow_previewsTheStepThatMovesUp();
    void run_lastRowCurrent_playsFromRowZero_tableFollows_onlyStopEnabled();
    void run_oneRowTable_sendsThatStepOnce();
    void run_fromCurrentRow_editorShowsTheStepItEndedOn();
    void speedEdit_clamps_data();
    void speedEdit_clamps();
    void delayEdit_clamps_data();
    void delayEdit_clamps();
    void sliderRelease_commandsAndStoresTheHandsTarget();
    void sliderRelease_failure_showsText_stepUnchanged();
    void load_angleFile_setsDegreeRangesAndTable_shortStepStaysShort();
    void load_unparsableFile_keepsTheTable();
    void save_appendsSuffixUnlessPresent_data();
    void save_appendsSuffixUnlessPresent();
    void leavingTheTab_stopsThePlay();

private:
    template <typename T>
    T* w(const QString& name) { return _hw->widget<T>(name); }
    QTableWidget* table() { return w<QTableWidget>(QStringLiteral("tableWidget_Seq")); }
    QPushButton* button(const QString& name) { return w<QPushButton>(QStringLiteral("pushButton_Seq") + name); }
    // The number in these object names is the zero-based motor, not the table column: slider(5)
    // belongs to the value shown in column 0.
    QSlider* slider(int motor) { return w<QSlider>(QStringLiteral("verticalSlider_SeqPos%1").arg(motor)); }
    QLineEdit* speedEdit(int motor) { return w<QLineEdit>(QStringLiteral("lineEdit_SeqSpeed%1").arg(motor)); }
    QLineEdit* valueBox(int motor) { return w<QLineEdit>(QStringLiteral("lineEdit_SeqPos%1").arg(motor)); }
    // A reference to the window's live data. Tests can write to it to set up a state, but such a
    // write goes past the widgets, so the editor shows it only after the row is made current
    // again.
    SequenceData& data() { return MainWindowTestAccess::sequenceManager(*_hw->window)->_sequenceData; }
    SequencePlayer* player() { return MainWindowTestAccess::sequencePlayer(*_hw->window); }
    // Calls a window slot by name, as the widget's signal would. The direct connection runs it
    // before invoke returns, so results can be compared on the next line, and a name that matches
    // no slot fails the check.
    void invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(_hw->window.get(), slot, Qt::DirectConnection)); }

    // Opens the hand on the Sequence tab.
    void openOnSequenceTab();
    // Puts the hand in a pose, inserts it and waits until its preview has ended with the new row current.
    void insertPose(const Pose& pose, int expectedRow);
    QStringList rowTexts(int row);
    // Both halves are needed: the row can become current while its preview is still sending moves,
    // and the player is also idle before a deferred preview has begun.
    bool isIdleAt(int row) { return !player()->isPlaying() && table()->currentRow() == row; }
    QString writeFile(const QString& name, const QByteArray& content);
    void chooseFile(ModalHelper& modal, const QString& path);

    QTemporaryDir _workDir;
    // Replaced for each test and data row, so no steps, tab state or received requests carry over.
    // Widget pointers obtained through the helpers die with it.
    std::unique_ptr<HandWindow> _hw;
};

void tst_SequenceTab::initTestCase()
{
    QVERIFY(_workDir.isValid());
    // Relative paths used by the process now resolve inside the temporary directory, which is
    // removed together with the test object.
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_SequenceTab::init()
{
    // Runs before each test and each data row. The simulated hand needs a pseudo-terminal, and
    // where none can be had the test is skipped instead of failed.
    _hw = std::make_unique<HandWindow>();
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
}

void tst_SequenceTab::cleanup()
{
    _hw.reset();
}

void tst_SequenceTab::openOnSequenceTab()
{
    // The hand is opened before the tab is shown, so the tab is entered with a device present.
    // enableRules_beforeAnyDevice leaves this helper out to see the tab without one.
    _hw->select();
    QVERIFY(_hw->isOpen());
    w<QTabWidget>(QStringLiteral("tabWidget"))->setCurrentWidget(w<QWidget>(QStringLiteral("tab_Sequence")));
}

void tst_SequenceTab::insertPose(const Pose& pose, int expectedRow)
{
    // Insert takes the present position. The target is set to the same value so that the two agree
    // when the step is captured. Values must fit 0 to 65535 because of the cast.
    for (int k = 0; k < pose.size(); ++k) {
        _hw->hand.model().motors[k].posTarget = uint16_t(pose[k]);
        _hw->hand.model().motors[k].posPresent = uint16_t(pose[k]);
    }
    button(QStringLiteral("Insert"))->click();
    // Right after the click the old row is still current, so waiting for the new row keeps this
    // from passing before the deferred preview has started. Going on earlier would let preview
    // moves leak into the requests that a test counts after clearReceived.
    QTRY_VERIFY_WITH_TIMEOUT(table()->currentRow() == expectedRow && !player()->isPlaying()
                                 && button(QStringLiteral("Insert"))->isEnabled(),
                             kWaitMs);
}

QStringList tst_SequenceTab::rowTexts(int row)
{
    QStringList texts;
    // A missing item reads "-" and an item with empty text reads "". The test for short steps
    // depends on telling the two apart.
    for (int column = 0; column < 6; ++column)
        texts << (table()->item(row, column) ? table()->item(row, column)->text() : QStringLiteral("-"));
    return texts;
}

QString tst_SequenceTab::writeFile(const QString& name, const QByteArray& content)
{
    const QString path = _workDir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

void tst_SequenceTab::chooseFile(ModalHelper& modal, const QString& path)
{
    // Must be called before the click that opens the dialog, so that the answer is in place when
    // it appears. The path is captured by value because the handler runs after this function has
    // returned, when a temporary passed by the caller is gone. Load and Save are both held to this
    // title and filter.
    modal.accept([path](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose json file"));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Sequence files (*.json)")});
        ModalHelper::fillFileName(dialog, path);
    });
}

void tst_SequenceTab::enableRules_beforeAnyDevice()
{
    // The tab is shown without selecting a hand. Speed edits are checked for being read-only
    // rather than disabled, unlike the sliders and the delay edit.
    w<QTabWidget>(QStringLiteral("tabWidget"))->setCurrentWidget(w<QWidget>(QStringLiteral("tab_Sequence")));
    for (const QString& name : kButtons)
        QVERIFY2(!w<QPushButton>(name)->isEnabled(), qPrintable(name));
    QVERIFY(!table()->isEnabled());
    QVERIFY(!w<QComboBox>(QStringLiteral("comboBox_SeqPosOrAngle"))->isEnabled());
    QVERIFY(!w<QLineEdit>(QStringLiteral("lineEdit_SeqDelay"))->isEnabled());
    for (int k = 0; k < 6; ++k) {
        QVERIFY(!slider(k)->isEnabled());
        QVERIFY(speedEdit(k)->isReadOnly());
    }
}

void tst_SequenceTab::enableRules_withMotorCount_data()
{
    QTest::addColumn<int>("motorCount");
    QTest::newRow("six motors") << 6;
    QTest::newRow("five motors: no thumb root") << 5;
    QTest::newRow("no motors") << 0;
}

void tst_SequenceTab::enableRules_withMotorCount()
{
    QFETCH(int, motorCount);
    // Set before the hand is opened, so that the window meets this motor count from the start.
    _hw->hand.model().motorCount = motorCount;
    openOnSequenceTab();

    // No steps: Load, Insert, the table and the unit combo; no editor, no Run, no Save.
    for (const char* name : {"Insert", "Delete", "Up", "Down", "Load"})
        QVERIFY2(button(QLatin1String(name))->isEnabled(), name);
    // Run and Save need at least one step. Delete, Up and Down are enabled even on an empty table.
    for (const char* name : {"Run", "Save", "Stop"})
        QVERIFY2(!button(QLatin1String(name))->isEnabled(), name);
    QVERIFY(table()->isEnabled());
    QVERIFY(w<QComboBox>(QStringLiteral("comboBox_SeqPosOrAngle"))->isEnabled());
    QVERIFY(!w<QLineEdit>(QStringLiteral("lineEdit_SeqDelay"))->isEnabled());
    for (int k = 0; k < 6; ++k)
        QVERIFY(!slider(k)->isEnabled());

    // A step with its row current: the editor opens for the hand's motors only.
    insertPose({1000, 2000, 3000, 4000, 5000, 6000}, 0);
    for (const char* name : {"Insert", "Run", "Save", "Load"})
        QVERIFY2(button(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!button(QStringLiteral("Stop"))->isEnabled());
    // The unit can be chosen only while the table is empty; once a step exists, the combo is
    // locked.
    QVERIFY(!w<QComboBox>(QStringLiteral("comboBox_SeqPosOrAngle"))->isEnabled());
    QVERIFY(w<QLineEdit>(QStringLiteral("lineEdit_SeqDelay"))->isEnabled());
    for (int k = 0; k < 6; ++k) {
        // With five motors, indexes 0 to 4 open and index 5, the thumb root, stays shut. With
        // none, all six stay shut although a step is current, while the delay edit is open in each
        // case.
        QCOMPARE(slider(k)->isEnabled(), k < motorCount);
        QCOMPARE(speedEdit(k)->isReadOnly(), k >= motorCount);
        QCOMPARE(valueBox(k)->isEnabled(), k < motorCount);
    }
}

void tst_SequenceTab::insert_emptyTable_takesPresentPose_thenPreviewsIt()
{
    openOnSequenceTab();
    const Pose pose{1000, 2000, 3000, 4000, 5000, 6000};
    for (int k = 0; k < 6; ++k)
        _hw->hand.model().motors[k].posTarget = _hw->hand.model().motors[k].posPresent = uint16_t(pose[k]);
    // Drops the requests made while opening, so that the comparison below sees the preview alone.
    _hw->hand.clearReceived();

    button(QStringLiteral("Insert"))->click();
    QCOMPARE(table()->rowCount(), 1);
    // The thumb root in column 0, motors 0..4 in columns 1..5.
    QCOMPARE(rowTexts(0), (QStringList{"6000", "1000", "2000", "3000", "4000", "5000"}));
    for (int column = 0; column < 6; ++column) {
        QTableWidgetItem* cell = table()->item(0, column);
        QVERIFY(dynamic_cast<MyQTableWidgetItem*>(cell));
        QCOMPARE(cell->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    }
    // The stored step keeps motor order, so the 6000 shown in column 0 is position[5]. A new step
    // starts at speed 255 for all motors and with delay 0.
    QCOMPARE(data().sequences.size(), 1);
    QCOMPARE(data().sequences[0].position, pose);
    QCOMPARE(data().sequences[0].speed, (QList<int>{255, 255, 255, 255, 255, 255}));
    QCOMPARE(data().sequences[0].delay, 0);
    // The preview waits for the single shot.
    QCOMPARE(table()->currentRow(), -1);
    QCOMPARE(movesOf(*_hw), (QList<QPair<int, int>>{}));

    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(0), kWaitMs);
    // A preview is eleven moves: motors 0 to 4 go to 0 first, then all six go to the pose. Other
    // tests skip that lead-in with mid(5). Motor 5 gets no opening move.
    QCOMPARE(movesOf(*_hw), (QList<QPair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}} + poseMoves(pose)));
    // The editor shows the step.
    QCOMPARE(valueBox(2)->text(), QStringLiteral("3000"));
    QCOMPARE(speedEdit(5)->text(), QStringLiteral("255"));
    QCOMPARE(w<QLineEdit>(QStringLiteral("lineEdit_SeqDelay"))->text(), QStringLiteral("0"));
}

void tst_SequenceTab::insert_position_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("at");
    QTest::newRow("row 2 current: inserted at row 3") << 2 << 3;
    QTest::newRow("rows but none current: inserted at row 1") << -1 << 1;
}

void tst_SequenceTab::insert_position()
{
    QFETCH(int, current);
    QFETCH(int, at);
    openOnSequenceTab();
    for (int r = 0; r < 3; ++r)
        insertPose({100 + r, 200, 300, 400, 500, 600}, r);
    // The inserts leave row 2 current, so the first data row changes nothing here and the second
    // clears the current row. Clearing starts no play, so the wait ends at once.
    table()->setCurrentCell(current, current < 0 ? -1 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(current), kWaitMs);

    insertPose({9000, 9100, 9200, 9300, 9400, 9500}, at);
    QCOMPARE(table()->rowCount(), 4);
    QCOMPARE(data().sequences.size(), 4);
    QCOMPARE(data().sequences[at].position, (Pose{9000, 9100, 9200, 9300, 9400, 9500}));
    QCOMPARE(rowTexts(at).at(1), QStringLiteral("9000"));
    // The others keep their order around it.
    QList<int> thumbs;
    // Motor 0 identifies the steps. Inserting at 3 gives 100, 101, 102, 9000 and inserting at 1
    // gives 100, 9000, 101, 102.
    for (const SequenceDataItem& step : std::as_const(data().sequences))
        thumbs << step.position[0];
    QList<int> expected{100, 101, 102};
    expected.insert(at, 9000);
    QCOMPARE(thumbs, expected);
    for (int r = 0; r < 4; ++r)
        QCOMPARE(rowTexts(r).at(1), QString::number(expected[r]));
}

void tst_SequenceTab::upDown_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("row");
    // order[r] is the original index of the step expected at row r. For Up on row 2, {0, 2, 1}
    // means that the last step now sits at row 1, which also becomes the current row.
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<int>("currentAfter");

    QTest::newRow("Up on row 0 does nothing") << "Up" << 0 << QList<int>{0, 1, 2} << 0;
    QTest::newRow("Down on the last row does nothing") << "Down" << 2 << QList<int>{0, 1, 2} << 2;
    QTest::newRow("Up on row 2") << "Up" << 2 << QList<int>{0, 2, 1} << 1;
    QTest::newRow("Down on row 1") << "Down" << 1 << QList<int>{0, 2, 1} << 2;
}

void tst_SequenceTab::upDown()
{
    QFETCH(QString, button);
    QFETCH(int, row);
    QFETCH(QList<int>, order);
    QFETCH(int, currentAfter);
    openOnSequenceTab();
    QList<Pose> poses;
    for (int r = 0; r < 3; ++r) {
        // Motor 0 and motor 5 both differ between the poses, so a swap that moved just some of the
        // columns would show in the texts of column 1 or column 0.
        poses << Pose{1000 * (r + 1), 11, 12, 13, 14, 15 + r};
        insertPose(poses[r], r);
    }
    table()->setCurrentCell(row, 0);
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(row), kWaitMs);
    _hw->hand.clearReceived();

    // The local QString named button hides the member function, hence the explicit this.
    this->button(button)->click();
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(currentAfter), kWaitMs);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(data().sequences[r].position, poses[order[r]]);
        QCOMPARE(rowTexts(r).at(1), QString::number(poses[order[r]][0]));
        QCOMPARE(rowTexts(r).at(0), QString::number(poses[order[r]][5]));
    }
    // At either end of the table the click must not replay the step: no move at all may have
    // reached the hand since clearReceived.
    if (currentAfter == row) {
        QCOMPARE(movesOf(*_hw), (QList<QPair<int, int>>{}));
        return;
    }
    // The moved step is previewed at its new row.
    QCOMPARE(movesOf(*_hw).mid(5), poseMoves(poses[order[currentAfter]]));
}

void tst_SequenceTab::delete_currentRow_previewsTheStepThatMovesUp()
{
    openOnSequenceTab();
    QList<Pose> poses;
    for (int r = 0; r < 3; ++r) {
        poses << Pose{1000 * (r + 1), 21, 22, 23, 24, 25};
        insertPose(poses[r], r);
    }
    // Deleting the middle row leaves row index 1 current but with another step behind it. The
    // preview must therefore run even though the row number does not change.
    table()->setCurrentCell(1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(1), kWaitMs);
    _hw->hand.clearReceived();

    button(QStringLiteral("Delete"))->click();
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(data().sequences.size(), 2);
    QCOMPARE(data().sequences[1].position, poses[2]);
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(1), kWaitMs);
    QCOMPARE(movesOf(*_hw).mid(5), poseMoves(poses[2]));
}

void tst_SequenceTab::run_lastRowCurrent_playsFromRowZero_tableFollows_onlyStopEnabled()
{
    openOnSequenceTab();
    QList<Pose> poses;
    for (int r = 0; r < 3; ++r) {
        poses << Pose{1000 * (r + 1), 31, 32, 33, 34, 35};
        insertPose(poses[r], r);
    }
    QCOMPARE(table()->currentRow(), 2);
    _hw->hand.clearReceived();
    // The hand holds still: the play waits at step 0 for the arrival.
    _hw->hand.model().isMotionFrozen = true;

    button(QStringLiteral("Run"))->click();
    QVERIFY(player()->isPlaying());
    // The first step goes out within the click itself, before the event loop runs, and without the
    // lead-in to 0 that a preview has. Starting from the last row wraps round to row 0.
    QCOMPARE(movesOf(*_hw), poseMoves(poses[0]));
    QCOMPARE(table()->currentRow(), 0);
    QVERIFY(button(QStringLiteral("Stop"))->isEnabled());
    for (const QString& name : kButtons)
        QCOMPARE(w<QPushButton>(name)->isEnabled(), name == QLatin1String("pushButton_SeqStop"));
    QVERIFY(!table()->isEnabled());

    _hw->hand.model().isMotionFrozen = false;
    QTRY_VERIFY_WITH_TIMEOUT(!player()->isPlaying(), kWaitMs);
    QCOMPARE(table()->currentRow(), 2);
    // Exactly 18 moves, six for each step. As the table follows the play its current row changes,
    // and this total proves that those changes start no previews of their own.
    QCOMPARE(movesOf(*_hw), poseMoves(poses[0]) + poseMoves(poses[1]) + poseMoves(poses[2]));
    QVERIFY(button(QStringLiteral("Run"))->isEnabled());
    QVERIFY(!button(QStringLiteral("Stop"))->isEnabled());
}

void tst_SequenceTab::run_oneRowTable_sendsThatStepOnce()
{
    openOnSequenceTab();
    const Pose pose{4000, 41, 42, 43, 44, 45};
    insertPose(pose, 0);
    _hw->hand.clearReceived();
    button(QStringLiteral("Run"))->click();
    // Checked without waiting: a play of a single step has sent its moves and ended by the time
    // click returns, so Run is enabled again at once.
    QVERIFY(!player()->isPlaying());
    QCOMPARE(movesOf(*_hw), poseMoves(pose));
    QVERIFY(button(QStringLiteral("Run"))->isEnabled());
}

void tst_SequenceTab::run_fromCurrentRow_editorShowsTheStepItEndedOn()
{
    openOnSequenceTab();
    for (int r = 0; r < 3; ++r)
        insertPose({1000 * (r + 1), 51, 52, 53, 54, 55}, r);
    // Written straight into the data while row 2 is current. Making row 1 current then loads its
    // delay of 10 into the editor, which gives a known starting value to tell from the 20 expected
    // at the end.
    data().sequences[1].delay = 10;
    data().sequences[2].delay = 20;
    table()->setCurrentCell(1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(1), kWaitMs);
    QCOMPARE(w<QLineEdit>(QStringLiteral("lineEdit_SeqDelay"))->text(), QStringLiteral("10"));

    // Row 1 is not the last, so the play starts there and ends on row 2. The editor must have
    // followed it, showing delay 20 and 3000 for motor 0.
    button(QStringLiteral("Run"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(2), kWaitMs);
    QCOMPARE(w<QLineEdit>(QStringLiteral("lineEdit_SeqDelay"))->text(), QStringLiteral("20"));
    QCOMPARE(valueBox(0)->text(), QStringLiteral("3000"));
}

void tst_SequenceTab::speedEdit_clamps_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("speed");
    QTest::newRow("0 becomes 1") << "0" << 1;
    QTest::newRow("300 becomes 255") << "300" << 255;
    QTest::newRow("abc becomes 1") << "abc" << 1;
    QTest::newRow("17 stays") << "17" << 17;
}

void tst_SequenceTab::speedEdit_clamps()
{
    QFETCH(QString, typed);
    QFETCH(int, speed);
    openOnSequenceTab();
    insertPose({1, 2, 3, 4, 5, 6}, 0);
    // Past the edit's own range check, as a paste into a field without it would arrive.
    speedEdit(3)->blockSignals(true);
    speedEdit(3)->setText(typed);
    speedEdit(3)->blockSignals(false);
    // The slot is called directly, and it has to bring both the shown text and the stored speed
    // into 1 to 255. Text that is no number ends at the lower bound, and the other five motors
    // keep their 255.
    invoke("on_lineEdit_SeqSpeed3_editingFinished");
    QCOMPARE(speedEdit(3)->text(), QString::number(speed));
    QCOMPARE(data().sequences[0].speed, (QList<int>{255, 255, 255, speed, 255, 255}));
}

void tst_SequenceTab::delayEdit_clamps_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("shown");
    QTest::newRow("65536") << "65536" << 65535 << "65535";
    QTest::newRow("-5") << "-5" << 0 << "0";
    // The one row where text and data part: the stored delay becomes 0 while the edit keeps what
    // was typed. A number out of range is corrected in both places.
    QTest::newRow("abc: 0, text left as typed") << "abc" << 0 << "abc";
    QTest::newRow("1500") << "1500" << 1500 << "1500";
}

void tst_SequenceTab::delayEdit_clamps()
{
    QFETCH(QString, typed);
    QFETCH(int, delay);
    QFETCH(QString, shown);
    openOnSequenceTab();
    insertPose({1, 2, 3, 4, 5, 6}, 0);
    // A fresh step already has delay 0, so without this marker the rows expecting 0 would pass
    // even if the slot stored nothing.
    data().sequences[0].delay = 777;
    auto* edit = w<QLineEdit>(QStringLiteral("lineEdit_SeqDelay"));
    edit->setText(typed);
    invoke("on_lineEdit_SeqDelay_editingFinished");
    QCOMPARE(edit->text(), shown);
    QCOMPARE(data().sequences[0].delay, delay);
}

void tst_SequenceTab::sliderRelease_commandsAndStoresTheHandsTarget()
{
    openOnSequenceTab();
    insertPose({1, 2, 3, 4, 5, 6}, 0);
    speedEdit(2)->setText(QStringLiteral("77"));
    _hw->hand.clearReceived();

    // Setting the value sends nothing by itself; the single request counted below comes from the
    // release.
    slider(2)->setValue(12345);
    invoke("on_verticalSlider_SeqPos2_sliderReleased");
    const QList<VirtualHand::Request> sets = _hw->requestsOf(kSetFingerPos);
    QCOMPARE(sets.size(), 1);
    // Motor 02, then 39 30 for 12345 low byte first, then 4d = 77, the speed typed above. The
    // speed edit's text is thus used without its editing having been finished.
    QCOMPARE(sets[0].payload, QByteArray::fromHex("023930" "4d"));
    QCOMPARE(valueBox(2)->text(), QStringLiteral("12345"));
    QCOMPARE(data().sequences[0].position, (Pose{1, 2, 12345, 4, 5, 6}));
    QCOMPARE(rowTexts(0).at(3), QStringLiteral("12345"));
    QVERIFY(dynamic_cast<MyQTableWidgetItem*>(table()->item(0, 3)));

    // Without a current row the motor moves and nothing is stored.
    table()->setCurrentCell(-1, -1);
    slider(4)->setValue(4444);
    invoke("on_verticalSlider_SeqPos4_sliderReleased");
    QCOMPARE(int(_hw->hand.model().motors[4].posTarget), 4444);
    QCOMPARE(valueBox(4)->text(), QStringLiteral("4444"));
    QCOMPARE(data().sequences[0].position, (Pose{1, 2, 12345, 4, 5, 6}));
}

void tst_SequenceTab::sliderRelease_failure_showsText_stepUnchanged()
{
    openOnSequenceTab();
    insertPose({1, 2, 3, 4, 5, 6}, 0);
    // The read of the position fails, not the command that moves the motor. The step takes its
    // value from that read, so with no answer both the data and the table text must stay at 2. The
    // 0x1b in the status text is the error code set here.
    _hw->hand.setErrorReply(kGetFingerPos, 0x1B);
    slider(1)->setValue(30000);
    invoke("on_verticalSlider_SeqPos1_sliderReleased");
    QCOMPARE(_hw->statusText(), QStringLiteral("getFingerPos(0x02, ...) returned 0xff (sub err 0x1b)"));
    QCOMPARE(data().sequences[0].position, (Pose{1, 2, 3, 4, 5, 6}));
    QCOMPARE(rowTexts(0).at(2), QStringLiteral("2"));
}

void tst_SequenceTab::load_angleFile_setsDegreeRangesAndTable_shortStepStaysShort()
{
    openOnSequenceTab();
    // Angles are in hundredths of a degree, so 9500 is shown as 95.00 in the editor. The second
    // step has just three positions and three speeds, and loading must not pad it to six.
    const QString path = writeFile(QStringLiteral("angles.json"), R"({"version": 1, "position_type": "angle", "sequences": [
        {"delay": 100, "position": [-1269, 9100, 8958, 8947, 8805, -200], "speed": [1, 2, 3, 4, 5, 6]},
        {"delay": 200, "position": [1000, 9500, 9600], "speed": [7, 8, 9]}]})");
    ModalHelper modal;
    chooseFile(modal, path);
    button(QStringLiteral("Load"))->click();
    QVERIFY(modal.waitAnswered(1));

    QCOMPARE(w<QComboBox>(QStringLiteral("comboBox_SeqPosOrAngle"))->currentIndex(), 1);
    QCOMPARE(w<QLabel>(QStringLiteral("label_SeqTicksOrDegree"))->text(), QStringLiteral("degree"));
    for (int k = 0; k < 6; ++k) {
        QCOMPARE(slider(k)->minimum(), Min_Joint_Angle[k][0]);
        QCOMPARE(slider(k)->maximum(), Max_Joint_Angle[k][0]);
    }
    QCOMPARE(table()->rowCount(), 2);
    // The sixth position, -200, comes first in the row. In the short step, motors 3, 4 and 5 have
    // no value, so columns 4, 5 and 0 hold no item.
    QCOMPARE(rowTexts(0), (QStringList{"-200", "-1269", "9100", "8958", "8947", "8805"}));
    QCOMPARE(rowTexts(1), (QStringList{"-", "1000", "9500", "9600", "-", "-"}));
    QCOMPARE(table()->currentRow(), -1);
    QVERIFY(!slider(0)->isEnabled());
    QVERIFY(button(QStringLiteral("Run"))->isEnabled());

    // The short step: the editor shows what it holds, a slider of a motor it lacks stores nothing.
    table()->setCurrentCell(1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(1), kWaitMs);
    // Counted from the end, so the check covers the step's own three moves whatever was sent
    // before them.
    QCOMPARE(movesOf(*_hw, kSetFingerAngle).mid(movesOf(*_hw, kSetFingerAngle).size() - 3),
             (QList<QPair<int, int>>{{0, 1000}, {1, 9500}, {2, 9600}}));
    QCOMPARE(valueBox(1)->text(), QStringLiteral("95.00"));
    QCOMPARE(valueBox(4)->text(), QString());
    QCOMPARE(w<QLineEdit>(QStringLiteral("lineEdit_SeqDelay"))->text(), QStringLiteral("200"));
    slider(4)->setValue(9000);
    invoke("on_verticalSlider_SeqPos4_sliderReleased");
    QCOMPARE(int(_hw->hand.model().motors[4].angleTarget), 9000);
    QCOMPARE(data().sequences[1].position, (Pose{1000, 9500, 9600}));
    QCOMPARE(rowTexts(1).at(5), QStringLiteral("-"));

    // Moving a short row keeps both rows' texts, empty cells included.
    button(QStringLiteral("Up"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(isIdleAt(0), kWaitMs);
    // The move turns missing items into items with empty text, so "-" has become "" in the same
    // three columns. The stored step is not padded by this.
    QCOMPARE(rowTexts(0), (QStringList{"", "1000", "9500", "9600", "", ""}));
    QCOMPARE(rowTexts(1), (QStringList{"-200", "-1269", "9100", "8958", "8947", "8805"}));
}

void tst_SequenceTab::load_unparsableFile_keepsTheTable()
{
    openOnSequenceTab();
    insertPose({1, 2, 3, 4, 5, 6}, 0);
    const SequenceData before = data();
    // The text breaks off inside a string, so it cannot be parsed as JSON.
    const QString path = writeFile(QStringLiteral("broken.json"), R"({"version": 1, "position_type": "pos)");
    ModalHelper modal;
    chooseFile(modal, path);
    // Ignoring a message also requires it: the test fails if this exact text, with the file
    // content appended, is not logged.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Invalid json: parse fail: ")
                                                + QStringLiteral(R"({"version": 1, "position_type": "pos)")));
    button(QStringLiteral("Load"))->click();
    QVERIFY(modal.waitAnswered(1));
    QCOMPARE(data(), before);
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(rowTexts(0), (QStringList{"6", "1", "2", "3", "4", "5"}));
}

void tst_SequenceTab::save_appendsSuffixUnlessPresent_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "steps" << "steps.json";
    QTest::newRow("suffix in capitals kept") << "Steps.JSON" << "Steps.JSON";
}

void tst_SequenceTab::save_appendsSuffixUnlessPresent()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    openOnSequenceTab();
    insertPose({1, 2, 3, 4, 5, 6}, 0);
    ModalHelper modal;
    chooseFile(modal, _workDir.filePath(typed));
    button(QStringLiteral("Save"))->click();
    QVERIFY(modal.waitAnswered(1));

    QFile file(_workDir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), data().toJSON());
    // The check for an existing suffix disregards case: Steps.JSON must not turn into
    // Steps.JSON.json.
    QVERIFY(!QFile::exists(_workDir.filePath(written + QStringLiteral(".json"))));
}

void tst_SequenceTab::leavingTheTab_stopsThePlay()
{
    openOnSequenceTab();
    insertPose({1, 2, 3, 4, 5, 6}, 0);
    insertPose({7, 8, 9, 10, 11, 12}, 1);
    _hw->hand.model().isMotionFrozen = true;
    // The last inserted pose is just 6 away from step 0 on each motor. Moving motor 0 far off and
    // freezing the motion keeps the play waiting for an arrival, so it is still running when the
    // tab changes.
    _hw->hand.model().motors[0].posPresent = 60000;
    table()->setCurrentCell(-1, -1);
    button(QStringLiteral("Run"))->click();
    QVERIFY(player()->isPlaying());
    // The stop has to happen within the tab change, as the next check does not wait.
    w<QTabWidget>(QStringLiteral("tabWidget"))->setCurrentIndex(0);
    QVERIFY(!player()->isPlaying());
}

// Supplies main with the application object that widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_SequenceTab)
#include "tst_SequenceTab.moc"
