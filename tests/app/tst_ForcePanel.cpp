// ForceSetting and ForceView tabs against the virtual hand with tactile sensors.

#include "hand_commands.h"
#include "hand_window.h"
#include "register_hand_window.h"
#include "modal_helper.h"
#include "tactile_hand.h"
#include "virtual_hand_modbus.h"

#include <QComboBox>

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using namespace HandCommand;
using TactileHand::Kind;

// Positions of the force tabs in tabWidget. The tests write the other tabs as plain numbers, with
// 0 for the Basic tab.
constexpr int kForcePIDTab = 3;
constexpr int kForceViewTab = 4;
}

// QTest keeps column values by metatype, so Kind must be declared before addColumn and QFETCH can
// use it.
Q_DECLARE_METATYPE(TactileHand::Kind)

class tst_ForcePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void handWithoutSensors_neverShowsForceTabs_data();
    void handWithoutSensors_neverShowsForceTabs();
    void fresh3DHand_firstTickResets_secondReadsEveryRegion();
    void reload_readsGainsAndTargetsInOrder();
    void readout3D_data();
    void readout3D();
    void noReadingWord_isDrawnAsZero();
    void dotMatrixFailureAtRing_drawsThreeRegionsAndKeepsLaterReadouts();
    void finger3DFailure_stillReadsThePalm();
    void tickFiringDuringAWait_isSkipped();
    void clearAndHandSide_resetAndRebuild();
    void writePID_sendsAndShowsReadBack();
    void writePID_emptyEdit_showsBoxAndSendsNothing();
    void writeTarget_sendsAndShowsReadBack_data();
    void writeTarget_sendsAndShowsReadBack();
    void thumbRootTarget_showsTextAndSendsNothing();
    void refresh_hidesBothForceTabs();
    void tickOnRegisterHand_asksTheByteCountsOfTheKind_data();
    void tickOnRegisterHand_asksTheByteCountsOfTheKind();

private:
    QLineEdit* edit(const QString& name) { return _hw->widget<QLineEdit>(name); }
    QPushButton* button(const QString& name) { return _hw->widget<QPushButton>(name); }
    QTabWidget* tabs() { return _hw->widget<QTabWidget>(QStringLiteral("tabWidget")); }
    // Regions 0 to 4 run from thumb to little finger, and 5 is the palm.
    QString readout(int region) { return edit(QStringLiteral("lineEdit_Force%1").arg(region))->text(); }
    void selectHand(Kind kind);
    // Opens the ForceView tab, lets the first tick reset the sensors and stops the timer, so that the
    // test drives the ticks itself.
    void openForceViewTab();
    // Calls the slot by name and directly, so the whole tick, including its waits for replies, is
    // over when this returns.
    void tick() { QMetaObject::invokeMethod(_hw->window.get(), "updateForce", Qt::DirectConnection); }
    QImage drawing();
    QList<int> forceReadRegions() const;

    QTemporaryDir _workDir;
    // Built anew by init() for every test function and data row, so model, window and request list
    // start fresh each time.
    std::unique_ptr<HandWindow> _hw;
};

void tst_ForcePanel::initTestCase()
{
    QVERIFY(_workDir.isValid());
    // Changes the directory of the whole process, so anything written under a relative path lands
    // in the temporary directory and goes when _workDir is destroyed.
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_ForcePanel::init()
{
    _hw = std::make_unique<HandWindow>();
    // A skip in init() also skips the test that was about to run, so no test body meets a window
    // that did not start.
    if (!_hw->start())
        QSKIP("no pseudo-terminal on this machine");
}

void tst_ForcePanel::cleanup()
{
    _hw.reset();
}

// Fills the model first and selects the hand afterwards, because the window reads gains and
// targets while it opens the hand. A failed check in here returns from this helper only, and the
// calling test goes on.
void tst_ForcePanel::selectHand(Kind kind)
{
    HandModel& m = _hw->hand.model();
    TactileHand::equip(m, kind);
    // The P gain and the target differ from motor to motor, so a value shown in the wrong row
    // stands out: motor 2 gets a P of 2.5 and a target of 302.
    for (int i = 0; i < 6; ++i) {
        m.motors[i].forcePid = {{0.5f + i, 1.25f, 2.0f, 3.5f}};
        m.motors[i].forceTarget = uint16_t(300 + i);
    }
    _hw->select();
    QVERIFY(_hw->isOpen());
    // The window numbers the sensor types 1 for dot matrix and 2 for 3D; 0 stands for a hand
    // without sensors.
    QCOMPARE(int(MainWindowTestAccess::sensorType(*_hw->window)), kind == Kind::DotMatrix ? 1 : 2);
}

// Needs a hand with sensors already selected, since showing the tab is what starts the timer. It
// leaves the pending reset used up, so the next tick() reads the regions.
void tst_ForcePanel::openForceViewTab()
{
    QTimer& timer = MainWindowTestAccess::forceTimer(*_hw->window);
    tabs()->setCurrentIndex(kForceViewTab);
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 100);
    // Taken before the event loop runs, so the timer cannot have fired yet and the wait below sees
    // this tab's own reset.
    const int resets = _hw->hand.model().resetForceCount;
    QTRY_COMPARE_WITH_TIMEOUT(_hw->hand.model().resetForceCount, resets + 1, 2000);
    // Stopped before the list is cleared, or a further tick could add requests that the test would
    // take for its own.
    timer.stop();
    _hw->hand.clearReceived();
}

// Source and target rectangles are equal, so nothing is scaled and the pixel positions in the
// tests are scene positions. Without a scene the image stays white.
QImage tst_ForcePanel::drawing()
{
    QGraphicsScene* scene = _hw->widget<QGraphicsView>(QStringLiteral("graphicsView_ForceHand"))->scene();
    QImage image(520, 520, QImage::Format_ARGB32);
    image.fill(Qt::white);
    if (scene) {
        QPainter painter(&image);
        scene->render(&painter, QRectF(0, 0, 520, 520), QRectF(0, 0, 520, 520), Qt::IgnoreAspectRatio);
    }
    return image;
}

// Lists the regions in the order asked, repeats included, which lets a test see where a tick
// stopped or whether two ticks mixed. Each request must carry at least the region byte.
QList<int> tst_ForcePanel::forceReadRegions() const
{
    QList<int> regions;
    for (const VirtualHand::Request& r : _hw->requestsOf(kGetFingerForce))
        regions.append(uint8_t(r.payload.at(0)));
    return regions;
}

void tst_ForcePanel::handWithoutSensors_neverShowsForceTabs_data()
{
    QTest::addColumn<int>("hardwareType");
    QTest::addColumn<int>("manufactureByte");
    // Either condition alone keeps the tabs hidden: another hardware type, or sensor hardware
    // whose manufacture byte gives no known kind.
    QTest::newRow("other hardware") << 0x10 << 0;
    QTest::newRow("sensor hardware, unknown kind 7") << 0x20 << 7;
}

void tst_ForcePanel::handWithoutSensors_neverShowsForceTabs()
{
    QFETCH(int, hardwareType);
    QFETCH(int, manufactureByte);
    HandModel& m = _hw->hand.model();
    TactileHand::equipWithManufactureByte(m, uint8_t(manufactureByte));
    // Set after the equip call, so that the row's value is the one that stands in the model.
    m.hardwareType = uint8_t(hardwareType);
    // Starts away from the Basic tab; otherwise the index check below would pass without the
    // window having switched.
    tabs()->setCurrentIndex(2);
    _hw->select();
    QVERIFY(_hw->isOpen());
    QCOMPARE(int(MainWindowTestAccess::sensorType(*_hw->window)), 0);
    // Hiding the force tabs shows the Basic tab.
    QCOMPARE(tabs()->currentIndex(), 0);
    QVERIFY(!tabs()->isTabVisible(kForcePIDTab));
    QVERIFY(!tabs()->isTabVisible(kForceViewTab));
    QVERIFY(_hw->requestsOf(kGetForcePID).isEmpty());

    _hw->hand.clearReceived();
    tick();
    button(QStringLiteral("pushButton_ClearForce"))->click();
    // A second tick, because the click could have left a reset pending that only a later tick
    // would send.
    tick();
    QVERIFY(_hw->hand.requests().isEmpty());
    QCOMPARE(_hw->hand.model().resetForceCount, 0);
}

void tst_ForcePanel::fresh3DHand_firstTickResets_secondReadsEveryRegion()
{
    selectHand(Kind::ThreeD);
    QVERIFY(tabs()->isTabVisible(kForcePIDTab));
    QVERIFY(tabs()->isTabVisible(kForceViewTab));
    tabs()->setCurrentIndex(kForceViewTab);
    QVERIFY(MainWindowTestAccess::forceTimer(*_hw->window).isActive());
    // The event loop has not run since the tab was shown, so the timer has not fired and the ticks
    // below are the test's own.
    MainWindowTestAccess::forceTimer(*_hw->window).stop();
    _hw->hand.clearReceived();
    const QImage before = drawing();

    tick();
    // The pending reset takes up the whole tick: no region is read and the drawing stays as it
    // was.
    QCOMPARE(_hw->commands(), QList<int>{kResetForce});
    QCOMPARE(_hw->hand.model().resetForceCount, 1);
    QCOMPARE(drawing(), before);

    _hw->hand.clearReceived();
    tick();
    // The parentheses make six copies of the command; braces would make a list of two numbers.
    QCOMPARE(_hw->commands(), QList<int>(6, kGetFingerForce));
    QCOMPARE(forceReadRegions(), (QList<int>{0, 1, 2, 3, 4, 5}));
    // Two points on index, middle and ring finger.
    const QStringList zeros{"0", "0,0", "0,0", "0,0", "0", "0"};
    for (int region = 0; region < 6; ++region)
        QCOMPARE(readout(region), zeros[region]);
    // The widest readout of two points fits inside the edit's frame, padding and text margins.
    for (int region = 0; region < 6; ++region) {
        QLineEdit* readoutEdit = edit(QStringLiteral("lineEdit_Force%1").arg(region));
        // Frame, padding and margin take 1 + 4 + 2 = 7 pixels on each side, so 14 come off the
        // width.
        QVERIFY(QFontMetrics(readoutEdit->font()).horizontalAdvance(QStringLiteral("35355,35355"))
                <= readoutEdit->width() - 2 * (1 + 4 + 2));
    }
    // Every point of the fingers now shows a circle.
    QVERIFY(drawing() != before);
    QCOMPARE(_hw->statusText(), QString());

    // Leaving the tab stops the tick.
    tabs()->setCurrentIndex(0);
    // The timer was stopped by hand and this tab was already current, so only leaving and coming
    // back starts it again. Without that, the last check would pass on a timer that was not
    // running.
    tabs()->setCurrentIndex(kForceViewTab);
    QVERIFY(MainWindowTestAccess::forceTimer(*_hw->window).isActive());
    tabs()->setCurrentIndex(1);
    QVERIFY(!MainWindowTestAccess::forceTimer(*_hw->window).isActive());
}

void tst_ForcePanel::reload_readsGainsAndTargetsInOrder()
{
    // The Setting reload logs the same timing line before the ForceSetting reload does.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^time elapsed for getFingerPosAll\\(\\) : \\d+ ms$"));
    // Each ignoreMessage call covers one message, and one that never arrives fails the test, so
    // this pair also proves that both reloads ran.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^time elapsed for getFingerPosAll\\(\\) : \\d+ ms$"));
    // Created before the hand is selected, because the message comes during the selection and
    // later ones may replace it. The spy keeps them all.
    QSignalSpy messages(_hw->window->statusBar(), &QStatusBar::messageChanged);
    selectHand(Kind::DotMatrix);

    const QList<VirtualHand::Request> requests = _hw->hand.requests();
    int first = -1;
    for (int k = 0; k < requests.size() && first < 0; ++k)
        if (requests[k].command == kGetForcePID)
            first = k;
    // Must be above 0, not just found, since the next line looks at the request before it.
    QVERIFY(first > 0);
    QCOMPARE(int(requests[first - 1].command), int(kGetFingerPosAll));
    // Gains and target are asked finger by finger, not in two separate passes: finger 2 has its
    // gains at first + 4 and its target at first + 5.
    for (int finger = 0; finger < 5; ++finger) {
        QCOMPARE(int(requests[first + 2 * finger].command), int(kGetForcePID));
        QCOMPARE(int(requests[first + 2 * finger + 1].command), int(kGetFingerForceTarget));
        QCOMPARE(int(uint8_t(requests[first + 2 * finger].payload.at(0))), finger);
        QCOMPARE(int(uint8_t(requests[first + 2 * finger + 1].payload.at(0))), finger);
    }
    QCOMPARE(_hw->requestsOf(kGetForcePID).size(), 5);
    QVERIFY(messages.contains(QVariantList{QStringLiteral("ForcePID loaded")}));

    // There are six rows but only five fingers with force control. Row 5, the thumb root, stays
    // empty, read-only and disabled.
    for (int finger = 0; finger < 6; ++finger) {
        const bool open = finger < 5;
        const QString n = QString::number(finger);
        QCOMPARE(edit("lineEdit_ForceP" + n)->text(), open ? QString::asprintf("%.2f", 0.5 + finger) : QString());
        QCOMPARE(edit("lineEdit_ForceG" + n)->text(), open ? QStringLiteral("3.50") : QString());
        QCOMPARE(edit("lineEdit_ForceTarget" + n)->text(), open ? QString::number(300 + finger) : QString());
        QCOMPARE(edit("lineEdit_ForceI" + n)->isReadOnly(), !open);
        QCOMPARE(edit("lineEdit_ForceTarget" + n)->isReadOnly(), !open);
        QCOMPARE(button("pushButton_ForceReadPID" + n)->isEnabled(), open);
        QCOMPARE(button("pushButton_ForceWritePID" + n)->isEnabled(), open);
        // The thumb root has no force sensor: its target buttons stay disabled.
        QCOMPARE(button("pushButton_ForceReadTarget" + n)->isEnabled(), open);
        QCOMPARE(button("pushButton_ForceWriteTarget" + n)->isEnabled(), open);
        // A child of a window that is not shown is never visible, so this check gives way then;
        // the isHidden() check below holds in both cases.
        QVERIFY(edit("lineEdit_ForceTarget" + n)->isVisible() || !_hw->window->isVisible());
        QVERIFY(!edit("lineEdit_ForceTarget" + n)->isHidden());
    }
    QVERIFY(!_hw->widget<QWidget>(QStringLiteral("label_ForceTarget"))->isHidden());
    QVERIFY(button(QStringLiteral("pushButton_ClearForce"))->isEnabled());
}

void tst_ForcePanel::readout3D_data()
{
    QTest::addColumn<int>("region");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // Puts the low byte first: 300 is 0x012C and becomes 0x2C, 0x01.
    const auto words = [](std::initializer_list<uint16_t> list) {
        QByteArray bytes;
        for (uint16_t w : list)
            bytes.append(char(w & 0xFF)).append(char(w >> 8));
        return bytes;
    };
    // Magnitude of N and S of the first point, then of the second when more than 11 bytes came.
    QTest::newRow("thumb 300, 400") << 0 << words({300, 400, 90}) << QStringLiteral("500");
    // The root of 300² + 400² is 500, and 0 and 7 give 7. The third word of each point, here 90
    // and 180, plays no part in the magnitude.
    QTest::newRow("index, second point 0, 7") << 1 << words({300, 400, 90, 0, 7, 180}) << QStringLiteral("500,7");
    // The fraction is cut, not rounded, as 1 alone could not show; the second point, 3 and 4,
    // gives exactly 5.
    QTest::newRow("truncated: 1, 1 is 1.41") << 2 << words({1, 1, 0, 3, 4, 0}) << QStringLiteral("1,5");
    // Five words and one extra byte make 11, one byte short of two whole points, so 3 and 4 are
    // left out although both words arrived.
    QTest::newRow("11 bytes: first point only") << 3 << words({300, 400, 0, 3, 4}).append('\x09')
                                                << QStringLiteral("500");
    QTest::newRow("0xFFFF counts as 0") << 4 << words({0xFFFF, 12, 0}) << QStringLiteral("12");
    // 65534 is the largest word that counts as a reading, as 0xFFFF counts as 0. The sum of
    // squares, 8589410312, needs more than 32 bits and the result more than 16.
    QTest::newRow("largest words") << 1 << words({65534, 65534, 0}) << QStringLiteral("92679");
    // Fewer than the two words a magnitude needs: no reading to show.
    QTest::newRow("3 bytes") << 0 << words({300}).append('\x01') << QString();
    // Too short a reply gives an empty text, not "0", which would look like a measured zero.
    QTest::newRow("no bytes") << 0 << QByteArray() << QString();
    // The palm has no points with N and S; its 55 bytes are added up, so 55 times 2 is 110.
    QTest::newRow("palm: sum of bytes") << 5 << QByteArray(55, '\x02') << QStringLiteral("110");
}

void tst_ForcePanel::readout3D()
{
    QFETCH(int, region);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    selectHand(Kind::ThreeD);
    openForceViewTab();
    tick();
    // Shows that the edit held a reading before, so the empty text some rows expect must come from
    // the next tick.
    QVERIFY(readout(region).startsWith(QLatin1Char('0')));

    // assign() also sets the size of the region, which is how the short rows come to have too few
    // bytes.
    _hw->hand.model().tactile[region].assign(bytes.begin(), bytes.end());
    tick();
    QCOMPARE(readout(region), shown);
    QCOMPARE(_hw->statusText(), QString());
}

void tst_ForcePanel::noReadingWord_isDrawnAsZero()
{
    selectHand(Kind::ThreeD);
    openForceViewTab();
    // Thumb at (70, 228) of the left drawing: N 0xFFFF would be a red circle of 75, 0 is a cyan one of 10.
    TactileHand::setWords(_hw->hand.model(), 0, {0xFFFF, 0, 0});
    tick();
    const QImage image = drawing();
    const QRgb cyan = QColor::fromHsv(180, 255, 255).rgba();
    QCOMPARE(image.pixel(70, 228), cyan);
    // Eight pixels below the centre lies outside a circle 10 wide, whose radius is 5, so this
    // checks the size as well as the colour.
    QVERIFY(image.pixel(70, 236) != cyan);
    QCOMPARE(readout(0), QStringLiteral("0"));
}

void tst_ForcePanel::dotMatrixFailureAtRing_drawsThreeRegionsAndKeepsLaterReadouts()
{
    selectHand(Kind::DotMatrix);
    openForceViewTab();
    HandModel& m = _hw->hand.model();
    for (int r = 0; r < 6; ++r)
        m.tactile[r].assign(m.tactile[r].size(), 1);
    tick();
    // With every cell at 1, the sum shown equals the number of bytes in the region.
    const QStringList first{"35", "60", "60", "60", "32", "55"};
    for (int r = 0; r < 6; ++r)
        QCOMPARE(readout(r), first[r]);
    const QImage before = drawing();

    // Set only after one complete tick, so that every region has an older readout and older dots
    // that can be kept.
    TactileHand::failRegionReads(_hw->hand, 3, 0x05);
    for (int r = 0; r < 6; ++r)
        m.tactile[r].assign(m.tactile[r].size(), 254);
    _hw->hand.clearReceived();
    tick();

    // The loop ends at the ring finger.
    QCOMPARE(forceReadRegions(), (QList<int>{0, 1, 2, 3}));
    // The 0x02 in this text is not the region, which is 3 here.
    QCOMPARE(_hw->statusText(), QStringLiteral("getFingerForce(0x02, ...) returned 0xff (sub err 0x05)"));
    // Regions read before the failure show the new sums, 35 times 254 being 8890. From the ring
    // finger on, the old text stays instead of being cleared.
    QCOMPARE(readout(0), QString::number(35 * 254));
    QCOMPARE(readout(2), QString::number(60 * 254));
    QCOMPARE(readout(3), first[3]);
    QCOMPARE(readout(4), first[4]);
    QCOMPARE(readout(5), first[5]);
    // Thumb, index and middle are repainted red; ring, little finger and palm keep their dots.
    const QImage after = drawing();
    const QRgb red = QColor::fromHsv(0, 255, 255).rgba();
    QCOMPARE(after.pixel(55 + 1 + 2, 198 + 43 + 2), red);      // thumb cell 0
    QCOMPARE(after.pixel(343 + 6 + 1, 30 + 67 + 1), red);      // middle cell 1
    QCOMPARE(after.pixel(397 + 6 + 1, 50 + 67 + 1), before.pixel(397 + 6 + 1, 50 + 67 + 1));   // ring cell 1
    QCOMPARE(after.pixel(443 + 16 + 1, 99 + 6 + 1), before.pixel(443 + 16 + 1, 99 + 6 + 1));   // little cell 4
    QCOMPARE(after.pixel(347 + 1 + 3, 290 + 1 + 3), before.pixel(347 + 1 + 3, 290 + 1 + 3));   // palm cell 0
    // Matching the old pixel would also hold for a dot that had been red all along; this rules
    // that out.
    QVERIFY(after.pixel(397 + 6 + 1, 50 + 67 + 1) != red);
}

void tst_ForcePanel::finger3DFailure_stillReadsThePalm()
{
    selectHand(Kind::ThreeD);
    openForceViewTab();
    _hw->hand.model().tactile[5].assign(55, 3);
    TactileHand::failRegionReads(_hw->hand, 1, 0x07);
    tick();
    // A failed finger ends the finger loop but not the tick: regions 2 to 4 are passed over and
    // the palm is still read. On the dot-matrix hand the same failure ends the tick.
    QCOMPARE(forceReadRegions(), (QList<int>{0, 1, 5}));
    QCOMPARE(readout(5), QStringLiteral("165"));
    // The only earlier tick sent the reset and read nothing, so there is no older text to keep.
    QCOMPARE(readout(2), QString());
}

void tst_ForcePanel::tickFiringDuringAWait_isSkipped()
{
    selectHand(Kind::DotMatrix);
    openForceViewTab();
    // Each read waits 60 ms, so the 100 ms timer fires inside the tick's waits.
    _hw->hand.setReplyDelay(kGetFingerForce, 60);
    QTimer& timer = MainWindowTestAccess::forceTimer(*_hw->window);
    // Started again so that it competes with the tick called by hand below; openForceViewTab() had
    // stopped it.
    timer.start();
    tick();
    timer.stop();
    // Six waits of 60 ms take at least 360 ms, so the timer comes due several times within this
    // one tick. A tick let in would repeat regions or break their order.
    QCOMPARE(forceReadRegions(), (QList<int>{0, 1, 2, 3, 4, 5}));
    QCOMPARE(_hw->statusText(), QString());
}

void tst_ForcePanel::clearAndHandSide_resetAndRebuild()
{
    selectHand(Kind::DotMatrix);
    openForceViewTab();
    tick();
    QCOMPARE(_hw->requestsOf(kGetFingerForce).size(), 6);

    _hw->hand.clearReceived();
    button(QStringLiteral("pushButton_ClearForce"))->click();
    tick();
    // The click and the tick after it send one reset between them and no read. Reading starts
    // again with the following tick.
    QCOMPARE(_hw->commands(), QList<int>{kResetForce});
    tick();
    QCOMPARE(_hw->requestsOf(kGetFingerForce).size(), 6);

    // The right hand: the bar moves to the other corner and the dots of the left drawing are gone.
    const QRgb barTop = QColor::fromHsv(179, 255, 255).rgba();
    QCOMPARE(drawing().pixel(10, 8), barTop);
    _hw->widget<QRadioButton>(QStringLiteral("radioButton_ForceRight"))->click();
    QImage image = drawing();
    QCOMPARE(image.pixel(460, 8), barTop);
    QCOMPARE(image.pixel(10, 8), QColor(Qt::white).rgba());
    QCOMPARE(image.pixel(347 + 1 + 3, 290 + 1 + 3), QColor(Qt::white).rgba());
    // Switching back shows that the left drawing can be rebuilt after the right one, not only
    // drawn once.
    _hw->widget<QRadioButton>(QStringLiteral("radioButton_ForceLeft"))->click();
    QCOMPARE(drawing().pixel(10, 8), barTop);
}

void tst_ForcePanel::writePID_sendsAndShowsReadBack()
{
    selectHand(Kind::ThreeD);
    // The second value has more decimals than the edits show, and the last needs five digits, so
    // sending and showing can be told apart.
    const QStringList typed{"12.5", "0.126", "7", "655.35"};
    const QStringList rows{"P", "I", "D", "G"};
    for (int k = 0; k < 4; ++k)
        edit(QStringLiteral("lineEdit_Force%1%2").arg(rows[k]).arg(2))->setText(typed[k]);
    _hw->hand.clearReceived();
    button(QStringLiteral("pushButton_ForceWritePID2"))->click();
    // The write is followed by a read of the same finger, and the edits are filled from that
    // reply, not from what was typed.
    QCOMPARE(_hw->commands(), (QList<int>{kSetFingerForcePID, kGetForcePID}));
    for (const VirtualHand::Request& r : _hw->hand.requests())
        QCOMPARE(int(uint8_t(r.payload.at(0))), 2);
    // The hand receives the value as typed, 0.126, although the edit shows 0.13 after the read
    // back.
    for (int k = 0; k < 4; ++k)
        QCOMPARE(_hw->hand.model().motors[2].forcePid[k], typed[k].toFloat());
    const QStringList shown{"12.50", "0.13", "7.00", "655.35"};
    for (int k = 0; k < 4; ++k)
        QCOMPARE(edit(QStringLiteral("lineEdit_Force%1%2").arg(rows[k]).arg(2))->text(), shown[k]);

    // A refused write is reported and nothing is read back.
    _hw->hand.setErrorReply(kSetFingerForcePID, 0x02);
    _hw->hand.clearReceived();
    button(QStringLiteral("pushButton_ForceWritePID2"))->click();
    QCOMPARE(_hw->commands(), QList<int>{kSetFingerForcePID});
    QCOMPARE(_hw->statusText(), QStringLiteral("setFingerForcePID(0x02, ...) returned 0xff (sub err 0x02)"));
}

void tst_ForcePanel::writePID_emptyEdit_showsBoxAndSendsNothing()
{
    selectHand(Kind::ThreeD);
    // One empty edit of the four is enough to stop the whole write; the other three still hold the
    // gains loaded with the hand.
    edit(QStringLiteral("lineEdit_ForceG1"))->clear();
    _hw->hand.clearReceived();
    ModalHelper modal;
    // Set up before the click, because a modal box holds the click until somebody answers it.
    modal.accept();
    button(QStringLiteral("pushButton_ForceWritePID1"))->click();
    QVERIFY(modal.waitAnswered(1));
    QCOMPARE(modal.records().at(0).title, QStringLiteral("VarnSetting"));
    QCOMPARE(modal.records().at(0).text, QStringLiteral("Please check parameter is complete"));
    QCOMPARE(modal.records().at(0).icon, int(QMessageBox::Critical));
    QVERIFY(_hw->hand.requests().isEmpty());
}

void tst_ForcePanel::writeTarget_sendsAndShowsReadBack_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("1234") << "1234" << 1234;
    // An empty target is sent as 0, whereas an empty gain brings up a box and sends nothing.
    QTest::newRow("empty writes 0") << "" << 0;
    // The largest value that 16 bits can hold.
    QTest::newRow("65535") << "65535" << 65535;
}

void tst_ForcePanel::writeTarget_sendsAndShowsReadBack()
{
    QFETCH(QString, typed);
    QFETCH(int, stored);
    selectHand(Kind::DotMatrix);
    edit(QStringLiteral("lineEdit_ForceTarget4"))->setText(typed);
    _hw->hand.clearReceived();
    button(QStringLiteral("pushButton_ForceWriteTarget4"))->click();
    QCOMPARE(_hw->commands(), (QList<int>{kSetFingerForceTarget, kGetFingerForceTarget}));
    QCOMPARE(int(_hw->hand.model().motors[4].forceTarget), stored);
    QCOMPARE(edit(QStringLiteral("lineEdit_ForceTarget4"))->text(), QString::number(stored));

    // Changed in the model only, so the window still shows the 300 loaded earlier and 777 can come
    // only from a new read.
    _hw->hand.model().motors[0].forceTarget = 777;
    button(QStringLiteral("pushButton_ForceReadTarget0"))->click();
    QCOMPARE(edit(QStringLiteral("lineEdit_ForceTarget0"))->text(), QStringLiteral("777"));
}

void tst_ForcePanel::thumbRootTarget_showsTextAndSendsNothing()
{
    selectHand(Kind::DotMatrix);
    QVERIFY(!button(QStringLiteral("pushButton_ForceReadTarget5"))->isEnabled());
    QVERIFY(!button(QStringLiteral("pushButton_ForceWriteTarget5"))->isEnabled());
    _hw->hand.clearReceived();
    // Reached by the slots themselves: their buttons are disabled.
    QMetaObject::invokeMethod(_hw->window.get(), "on_pushButton_ForceReadTarget5_clicked", Qt::DirectConnection);
    // The two slots leave different texts, "NA" for the read and "NULL" for the write, so each
    // check proves that its own slot ran.
    QCOMPARE(edit(QStringLiteral("lineEdit_ForceTarget5"))->text(), QStringLiteral("NA"));
    QMetaObject::invokeMethod(_hw->window.get(), "on_pushButton_ForceWriteTarget5_clicked", Qt::DirectConnection);
    QCOMPARE(edit(QStringLiteral("lineEdit_ForceTarget5"))->text(), QStringLiteral("NULL"));
    QVERIFY(_hw->hand.requests().isEmpty());
}

void tst_ForcePanel::refresh_hidesBothForceTabs()
{
    selectHand(Kind::ThreeD);
    // Starts on the force tab with its timer running, so the refresh has something to leave and
    // something to stop.
    tabs()->setCurrentIndex(kForceViewTab);
    button(QStringLiteral("pushButton_RefreshPorts"))->click();
    QVERIFY(!tabs()->isTabVisible(kForcePIDTab));
    QVERIFY(!tabs()->isTabVisible(kForceViewTab));
    QCOMPARE(tabs()->currentIndex(), 0);
    QVERIFY(!MainWindowTestAccess::forceTimer(*_hw->window).isActive());
    QVERIFY(!button(QStringLiteral("pushButton_ClearForce"))->isEnabled());
    QVERIFY(edit(QStringLiteral("lineEdit_ForceTarget0"))->isHidden());
    for (int region = 0; region < 6; ++region)
        QCOMPARE(readout(region), QString());
}

void tst_ForcePanel::tickOnRegisterHand_asksTheByteCountsOfTheKind_data()
{
    QTest::addColumn<Kind>("kind");
    // An odd number of bytes is rounded up to a whole register: 35 bytes take 18 registers and 55
    // take 28.
    QTest::addColumn<QList<int>>("registers");
    // The register protocols read as many bytes as asked, two to a register.
    QTest::newRow("dot matrix: 35, 60, 60, 60, 32, 55 bytes") << Kind::DotMatrix << QList<int>{18, 30, 30, 30, 16, 28};
    QTest::newRow("3D: 6, 12, 12, 12, 6, 55 bytes") << Kind::ThreeD << QList<int>{3, 6, 6, 6, 3, 28};
}

void tst_ForcePanel::tickOnRegisterHand_asksTheByteCountsOfTheKind()
{
    QFETCH(Kind, kind);
    QFETCH(QList<int>, registers);
    VirtualHandModbus registerHand(2);
    registerHand.withModel([kind](HandModel& model) {
        model.nodeId = 1;
        TactileHand::equip(model, kind);
        return 0;
    });
    QVERIFY(selectRegisterHand(*_hw, registerHand));
    QCOMPARE(int(MainWindowTestAccess::sensorType(*_hw->window)), kind == Kind::DotMatrix ? 1 : 2);

    // Drops the pending reset by hand; otherwise the single tick below would be spent on it and
    // read no region.
    MainWindowTestAccess::clearForceRequest(*_hw->window) = false;
    // Selecting the hand reads registers as well, so the list is emptied to hold the tick's
    // accesses alone.
    registerHand.clearAccesses();
    tick();
    QList<int> starts;
    QList<int> counts;
    for (const VirtualHandModbus::Access& access : registerHand.accesses()) {
        starts.append(access.start);
        counts.append(access.count);
    }
    // Each region has its own block, 100 registers apart from 2000, so region 3 starts at 2300.
    // The starts are the same for both kinds; only the counts differ.
    QCOMPARE(starts, (QList<int>{2000, 2100, 2200, 2300, 2400, 2500}));
    QCOMPARE(counts, registers);
    QCOMPARE(_hw->statusText(), QString());
}

QTEST_MAIN(tst_ForcePanel)
#include "tst_ForcePanel.moc"
