/*
 * Pins down the widgets of the main window's form in a Qt Test class, so that an unintended change
 * in the form shows up as a failing row or check. For each test call a fresh form is set up on a
 * plain, unshown QMainWindow and thrown away afterwards. The bulk of the checks is data driven:
 * small helpers turn the layout into rows of name, class, geometry, parent, state, text and
 * alignment, and one test compares each row with the widget of that name. Other tests cover pages,
 * menus, the sequence table, edit limits and tab order. One test builds the real MainWindow
 * instead, and relies on the working directory and setting.ini prepared once at the start.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace {

// Finger columns left to right: thumb root (5), thumb (0), index, middle, ring, little.
constexpr int kColumnX[6] = {220, 310, 400, 490, 580, 130};
// Finger numbers in the order they stand on screen. kColumnX is indexed by finger number, the
// digit that ends an object name, so finger 5 at x = 130 comes first and finger 0 at x = 220
// second.
constexpr int kRowOrder[6] = {5, 0, 1, 2, 3, 4};

// objects() compares the whole alignment value as an integer, so the vertical flag has to be
// spelled out along with the horizontal one.
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

// Bits that can be combined: ReadOnly | Disabled gives 3. Enabled is zero and only means that the
// Disabled bit is absent, so it cannot be tested for with &.
enum Flag { Enabled = 0, Disabled = 1, ReadOnly = 2 };

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own. The test that installs the handler clears the list first.
QStringList g_messages;

// Keeps the text whatever the message type and passes nothing on, so messages are not printed
// while this handler is installed.
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

} // namespace

class tst_MainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these three by name: initTestCase() runs once before all tests, init() and
    // cleanup() run round every test call. Renaming one would turn it into an ordinary test.
    void initTestCase();
    void init();
    void cleanup();

    // The _data suffix ties this to objects(): it fills the table once, then objects() runs once
    // for each row.
    void objects_data();
    void objects();

    void pages();
    void menusAndActions();
    void sequenceTable();
    void lineEditDetails();

    void everyByNameSlotFindsItsObject();
    void focusChain();

private:
    static void row(const char* name, const char* className, QRect geometry, const char* parent, int flags = Enabled,
                    const QString& text = QString(), Qt::Alignment alignment = {});
    static void fingerRow(const QString& prefix, int y, const char* className, const char* parent, int flags,
                          const QString& text = QString(), Qt::Alignment alignment = {});
    static void headers(const QString& page, int y, const char* parent);

    // A member rather than a local, so that the directory holding setting.ini stays there for the
    // whole run.
    QTemporaryDir _dir;
    QString _oldCwd;
    // The form alone, on a plain window: the states it sets, before MainWindow changes any.
    std::unique_ptr<QMainWindow> _window;
    // Holds plain pointers to the widgets; the widgets themselves belong to _window through Qt's
    // parent ownership.
    std::unique_ptr<Ui_MainWindow> _ui;
};

// A failed check here makes Qt Test skip the tests, so none of them runs against an unprepared
// directory.
void tst_MainWindowForm::initTestCase()
{
    // MainWindow reads setting.ini for the CAN plugin: keep a developer's own file out of it, and
    // list the virtual CAN channels, which need no driver.
    QVERIFY(_dir.isValid());
    _oldCwd = QDir::currentPath();
    // Has to come before the file is opened: setting.ini is a relative name and resolves against
    // the current directory.
    QDir::setCurrent(_dir.path());
    QFile ini(QStringLiteral("setting.ini"));
    QVERIFY(ini.open(QFile::WriteOnly));
    // The file is flushed and closed when ini goes out of scope at the end of this function, which
    // is before the first test can build a MainWindow.
    ini.write("[General]\nstyle=light\ncan_plugin=virtualcan\n");
}

// Runs for every data row as well as for every plain test, so nothing one row does to a widget can
// reach the next.
void tst_MainWindowForm::init()
{
    _window = std::make_unique<QMainWindow>();
    _ui = std::make_unique<Ui_MainWindow>();
    // Creates the widgets as descendants of the window, which is why the tests can look them up
    // from _window by object name. As the window is never shown, the geometries read later are
    // those the form sets.
    _ui->setupUi(_window.get());
}

void tst_MainWindowForm::cleanup()
{
    // Drops the pointers before the window deletes the widgets they point to.
    _ui.reset();
    _window.reset();
}

// Adds one row for objects(). The name serves both as the row's tag in the test log and as the
// object name to look up. Two defaults mean "do not check" for a line edit: a null text and a zero
// alignment. For a label the zero alignment is skipped too, but its text is always compared.
void tst_MainWindowForm::row(const char* name, const char* className, QRect geometry, const char* parent, int flags,
                             const QString& text, Qt::Alignment alignment)
{
    // The values must follow the order and the exact types of the columns declared in
    // objects_data(). Hence the conversions: the flags become two bools and the alignment a plain
    // int.
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className) << geometry
                        << QString::fromLatin1(parent) << !(flags & Disabled) << bool(flags & ReadOnly) << text
                        << int(alignment);
}

// Adds six rows, one for each finger, that differ only in the trailing digit and the x position.
// With the prefix "lineEdit_RunPos" and y = 270, finger 5 becomes lineEdit_RunPos5 at x = 130 and
// finger 0 becomes lineEdit_RunPos0 at x = 220.
void tst_MainWindowForm::fingerRow(const QString& prefix, int y, const char* className, const char* parent, int flags,
                                   const QString& text, Qt::Alignment alignment)
{
    // Wrapped in a QByteArray to compare the characters; == on two const char pointers would
    // compare addresses. In this form the edits in finger rows are 23 high and the buttons 24.
    const bool isEdit = QByteArray(className) == "QLineEdit";
    for (int finger = 0; finger < 6; ++finger) {
        // Kept in a named variable because constData() points into it and has to stay valid during
        // the row() call.
        const QByteArray name = (prefix + QString::number(finger)).toLatin1();
        row(name.constData(), className, QRect(kColumnX[finger], y, 81, isEdit ? 23 : 24), parent, flags, text,
            alignment);
    }
}

// Adds the six column headings of a page. Both arrays are in finger number order, to match
// kColumnX. For the page "Run" and y = 30, finger 5 yields label_RunThumbRoot at (130, 30), whose
// text breaks over two lines.
void tst_MainWindowForm::headers(const QString& page, int y, const char* parent)
{
    const char* suffixes[6] = {"Thumb", "Index", "Middle", "Ring", "Little", "ThumbRoot"};
    const char* texts[6] = {"Thumb", "Index", "Middle", "Ring", "Little", "Thumb\nRoot"};
    for (int finger = 0; finger < 6; ++finger) {
        const QByteArray name = (QStringLiteral("label_") + page + QLatin1String(suffixes[finger])).toLatin1();
        row(name.constData(), "QLabel", QRect(kColumnX[finger], y, 81, 31), parent, Enabled,
            QString::fromLatin1(texts[finger]), kCentre);
    }
}

void tst_MainWindowForm::objects_data()
{
    // objects() fetches these columns by the same names and types; a change here has to be made
    // there and in row() as well.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");

    // Geometries are relative to the parent widget, so the rows for a tab page start again from
    // that page's own corner.
    const char* central = "centralwidget";
    row("label_Port", "QLabel", {19, 20, 61, 16}, central, Enabled, "Port:", kLeft);
    row("comboBox_Ports", "QComboBox", {90, 20, 341, 24}, central);
    row("pushButton_RefreshPorts", "QPushButton", {450, 20, 81, 24}, central, Enabled, "Refresh");
    row("label_Device", "QLabel", {19, 50, 61, 16}, central, Enabled, "Device:", kLeft);
    row("comboBox_Devices", "QComboBox", {90, 50, 341, 24}, central, Disabled);
    row("pushButton_ScanDevices", "QPushButton", {450, 50, 81, 24}, central, Disabled, "Scan");
    row("tabWidget", "QTabWidget", {20, 90, 801, 611}, central);

    const char* basic = "tab_Basic";
    row("pushButton_BasicReloadBasic", "QPushButton", {210, 10, 91, 24}, basic, Disabled, "Reload");
    row("pushButton_BasicSetID", "QPushButton", {320, 10, 91, 24}, basic, Disabled, "Set ID");
    row("pushButton_BasicBeep", "QPushButton", {430, 10, 91, 24}, basic, Disabled, "Beep");
    row("pushButton_BasicReset", "QPushButton", {540, 10, 91, 24}, basic, Disabled, "Reset");
    row("label_BasicHardwareTypeVersion", "QLabel", {10, 50, 191, 20}, basic, Enabled, "Hardware Type & Version:", kRight);
    // With no text given, the expected text is null and the content of this edit is not compared.
    row("lineEdit_BasicHardwareTypeVersion", "QLineEdit", {210, 50, 201, 23}, basic, ReadOnly);
    row("label_BasicBootLoaderVersion", "QLabel", {9, 90, 191, 21}, basic, Enabled, "Boot Loader Version:", kRight);
    row("lineEdit_BasicBootLoaderVersion", "QLineEdit", {210, 90, 201, 23}, basic, ReadOnly);
    row("label_BasicFirmwareVersion", "QLabel", {9, 130, 191, 21}, basic, Enabled, "Firmware Version:", kRight);
    row("lineEdit_BasicFirmwareVersion", "QLineEdit", {210, 130, 201, 23}, basic, ReadOnly);
    row("pushButton_BasicUpdateFirmware", "QPushButton", {430, 130, 91, 24}, basic, Disabled, "Update");
    row("label_BasicProtocolVersion", "QLabel", {9, 170, 191, 21}, basic, Enabled, "Protocol Version:", kRight);
    // The empty literal makes a string that is empty but not null, so here objects() does check
    // that the edit starts out empty.
    row("lineEdit_BasicProtocolVersion", "QLineEdit", {210, 170, 201, 23}, basic, ReadOnly, "");
    row("label_BasicSelfTestLevel", "QLabel", {10, 210, 191, 21}, basic, Enabled, "Self Test Level:", kRight);
    row("comboBox_BasicSelfTestLevel", "QComboBox", {210, 210, 201, 24}, basic, Disabled);
    row("pushButton_BasicSetSelfTestLevel", "QPushButton", {430, 210, 91, 24}, basic, Disabled, "Set");
    row("pushButton_BasicStartInit", "QPushButton", {540, 210, 91, 24}, basic, Disabled, "Init");
    row("label_BasicBeepSwitch", "QLabel", {10, 250, 191, 21}, basic, Enabled, "Beep Switch:", kRight);
    row("comboBox_BasicBeepSwitch", "QComboBox", {210, 250, 201, 24}, basic, Disabled);
    row("pushButton_BasicSetBeepSwitch", "QPushButton", {430, 250, 91, 24}, basic, Disabled, "Set");
    row("label_BasicCalibration", "QLabel", {10, 290, 191, 21}, basic, Enabled, "Pos Calibration:", kRight);
    // One line for each finger, 30 apart: a start edit, a dash and an end edit. For n = 5 the
    // edits stand at y = 440 and end at 463, above the thumb root row at 480.
    for (int n = 0; n < 6; ++n) {
        const QByteArray start = "lineEdit_BasicCaliStart" + QByteArray::number(n);
        const QByteArray sep = "label_BasicCaliSep" + QByteArray::number(n);
        const QByteArray end = "lineEdit_BasicCaliEnd" + QByteArray::number(n);
        row(start.constData(), "QLineEdit", {210, 290 + 30 * n, 91, 23}, basic, ReadOnly, QString(), kRight);
        row(sep.constData(), "QLabel", {301, 292 + 30 * n, 21, 21}, basic, Enabled, "-", kCentre);
        row(end.constData(), "QLineEdit", {320, 290 + 30 * n, 91, 23}, basic, ReadOnly, QString(), kRight);
    }
    row("pushButton_BasicRecalibrate", "QPushButton", {430, 290, 91, 24}, basic, Disabled, "Calibrate");
    row("label_BasicThumbRootPos", "QLabel", {10, 480, 191, 21}, basic, Enabled, "Thumb Root Pos:", kRight);
    row("lineEdit_BasicThumbRootPos0", "QLineEdit", {210, 480, 91, 23}, basic, ReadOnly, QString(), kRight);
    row("lineEdit_BasicThumbRootPos1", "QLineEdit", {320, 480, 91, 23}, basic, ReadOnly, QString(), kRight);
    row("lineEdit_BasicThumbRootPos2", "QLineEdit", {430, 480, 91, 23}, basic, ReadOnly, QString(), kRight);

    const char* setting = "tab_Setting";
    headers(QStringLiteral("Setting"), 10, setting);
    // The letter builds the label's name, its text and the prefix of the edits: "P" gives
    // label_SettingP with the text "P:" and lineEdit_SettingP0 to lineEdit_SettingP5.
    const struct { const char* letter; int y; } pid[] = {{"P", 50}, {"I", 90}, {"D", 130}, {"G", 170}};
    for (const auto& r : pid) {
        const QByteArray label = QByteArray("label_Setting") + r.letter;
        // No alignment is passed, so it stays zero and objects() leaves the alignment of these
        // labels unchecked.
        row(label.constData(), "QLabel", {100, r.y, 31, 21}, setting, Enabled, QString::fromLatin1(r.letter) + ':');
        fingerRow(QStringLiteral("lineEdit_Setting") + r.letter, r.y, "QLineEdit", setting, ReadOnly, QString(), kRight);
    }
    fingerRow(QStringLiteral("pushButton_SettingReadPID"), 200, "QPushButton", setting, Disabled, "Read");
    fingerRow(QStringLiteral("pushButton_SettingWritePID"), 230, "QPushButton", setting, Disabled, "Write");
    // Row labels are 126 wide (not 111) so that "Retry After Period:" is not clipped.
    row("label_SettingCurrentLimit", "QLabel", {0, 260, 126, 41}, setting, Enabled, "Current Limit:", kRight);
    fingerRow(QStringLiteral("lineEdit_SettingCurrentLimit"), 270, "QLineEdit", setting, ReadOnly, QString(), kRight);
    row("label_SettingMA", "QLabel", {670, 270, 81, 21}, setting, Enabled, "mA", kLeft);
    fingerRow(QStringLiteral("pushButton_SettingReadCurrentLimit"), 300, "QPushButton", setting, Disabled, "Read");
    fingerRow(QStringLiteral("pushButton_SettingWriteCurrentLimit"), 330, "QPushButton", setting, Disabled, "Write");
    // Label name and edit prefix are listed separately because one does not follow from the other:
    // label_SettingRetryAfterPeriod goes with lineEdit_SettingRetryPeriod.
    const struct { const char* label; const char* text; const char* edits; int y; } stop[] = {
        {"label_SettingStallSpeed", "Stall Speed:", "lineEdit_SettingSpeed", 370},
        {"label_SettingStallCurrent", "Stall Current:", "lineEdit_SettingCurrent", 410},
        {"label_SettingAfterPeriod", "Stop After Period:", "lineEdit_SettingAfterPeriod", 450},
        {"label_SettingRetryAfterPeriod", "Retry After Period:", "lineEdit_SettingRetryPeriod", 490},
    };
    for (const auto& r : stop) {
        row(r.label, "QLabel", {0, r.y, 126, 21}, setting, Enabled, r.text, kRight);
        fingerRow(QLatin1String(r.edits), r.y, "QLineEdit", setting, ReadOnly, QString(), kRight);
    }
    fingerRow(QStringLiteral("pushButton_SettingReadStopParam"), 520, "QPushButton", setting, Disabled, "Read");
    fingerRow(QStringLiteral("pushButton_SettingWriteStopParam"), 550, "QPushButton", setting, Disabled, "Write");

    const char* run = "tab_Run";
    headers(QStringLiteral("Run"), 30, run);
    for (int n = 0; n < 6; ++n) {
        const QByteArray name = "verticalSlider_RunPos" + QByteArray::number(n);
        // A slider is 22 wide in a column of 81, so an offset of 30 puts it in the middle: for
        // finger 5 it spans 160 to 182 in the column from 130 to 211.
        row(name.constData(), "QSlider", {kColumnX[n] + 30, 70, 22, 191}, run, Disabled);
    }
    row("comboBox_RunPosOrAngle", "QComboBox", {10, 270, 91, 25}, run, Disabled);
    // Disabled but not read-only, unlike the current edits further down. objects() compares both
    // states for a line edit, so enabling this row is enough to make it editable.
    fingerRow(QStringLiteral("lineEdit_RunPos"), 270, "QLineEdit", run, Disabled, QString(), kRight);
    row("label_RunTicksOrDegree", "QLabel", {670, 270, 81, 21}, run, Enabled, "ticks", kLeft);
    row("label_RunSpeed", "QLabel", {10, 310, 91, 21}, run, Enabled, "Speed:", kLeft);
    // The text is part of the expectation: every speed edit on this page starts at 255.
    fingerRow(QStringLiteral("lineEdit_RunSpeed"), 310, "QLineEdit", run, Disabled, "255", kRight);
    fingerRow(QStringLiteral("pushButton_RunSetPos"), 340, "QPushButton", run, Disabled, "Set");
    row("label_RunCurrent", "QLabel", {10, 380, 91, 21}, run, Enabled, "Current:", kLeft);
    fingerRow(QStringLiteral("lineEdit_RunCurrent"), 380, "QLineEdit", run, ReadOnly, QString(), kRight);
    row("label_RunMA", "QLabel", {670, 380, 81, 21}, run, Enabled, "mA", kLeft);
    row("label_RunBrakeDistance", "QLabel", {10, 440, 151, 21}, run, Enabled, "Brake Distance:", kLeft);
    row("label_RunAccelDistance", "QLabel", {10, 480, 151, 21}, run, Enabled, "Accelerate Distance:", kLeft);
    row("label_RunSpeedRatio", "QLabel", {10, 520, 151, 21}, run, Enabled, "Speed Ratio:", kLeft);
    // The speed-control edits stand at x = 150 (not 130) so that they do not cover "Accelerate Distance:";
    // the row's buttons move 10 to the right with them.
    row("lineEdit_RunBrakeDistance", "QLineEdit", {150, 440, 81, 23}, run);
    // These edits are enabled and writable from the start, while the Read and Write buttons beside
    // them are disabled.
    row("lineEdit_RunAccelDistance", "QLineEdit", {150, 480, 81, 23}, run);
    row("lineEdit_RunSpeedRatio", "QLineEdit", {150, 520, 81, 23}, run);
    row("pushButton_RunReadSpeedCtrlParams", "QPushButton", {240, 520, 81, 24}, run, Disabled, "Read");
    row("pushButton_RunWriteSpeedCtrlParams", "QPushButton", {340, 520, 81, 24}, run, Disabled, "Write");

    const char* forcePid = "tab_ForcePID";
    headers(QStringLiteral("ForcePID"), 60, forcePid);
    const struct { const char* letter; int y; } forceRows[] = {{"P", 100}, {"I", 140}, {"D", 180}, {"G", 220}};
    // The object names on this page drop the "PID" of the page name: label_ForceP and
    // lineEdit_ForceP0 have tab_ForcePID as their parent. The headings keep it, as in
    // label_ForcePIDThumb.
    for (const auto& r : forceRows) {
        const QByteArray label = QByteArray("label_Force") + r.letter;
        row(label.constData(), "QLabel", {100, r.y, 31, 21}, forcePid, Enabled, QString::fromLatin1(r.letter) + ':');
        fingerRow(QStringLiteral("lineEdit_Force") + r.letter, r.y, "QLineEdit", forcePid, ReadOnly, QString(), kRight);
    }
    fingerRow(QStringLiteral("pushButton_ForceReadPID"), 250, "QPushButton", forcePid, Disabled, "Read");
    fingerRow(QStringLiteral("pushButton_ForceWritePID"), 280, "QPushButton", forcePid, Disabled, "Write");
    row("label_ForceTarget", "QLabel", {0, 330, 111, 41}, forcePid, Enabled, "Force Target:");
    // Written out instead of using fingerRow() because finger 5 differs: it is disabled as well as
    // read-only, while the other five are only read-only.
    for (int n = 0; n < 6; ++n) {
        const QByteArray name = "lineEdit_ForceTarget" + QByteArray::number(n);
        row(name.constData(), "QLineEdit", {kColumnX[n], 340, 81, 23}, forcePid, ReadOnly | (n == 5 ? Disabled : 0),
            QString(), kRight);
    }
    // Sits on the force PID page in spite of "Setting" in its name; the parent column is what
    // decides the page.
    row("label_SettingMN", "QLabel", {670, 340, 81, 21}, forcePid, Enabled, "mN", kLeft);
    fingerRow(QStringLiteral("pushButton_ForceReadTarget"), 370, "QPushButton", forcePid, Disabled, "Read");
    fingerRow(QStringLiteral("pushButton_ForceWriteTarget"), 400, "QPushButton", forcePid, Disabled, "Write");

    const char* force = "tab_Force";
    row("radioButton_ForceLeft", "QRadioButton", {190, 10, 118, 23}, force, Enabled, "Left Hand");
    row("radioButton_ForceRight", "QRadioButton", {500, 10, 118, 23}, force, Enabled, "Right Hand");
    row("graphicsView_ForceHand", "QGraphicsView", {180, 40, 431, 431}, force);
    // On this page the leftmost column, finger 5 at x = 130, carries the heading "Palm" and not
    // "Thumb Root". The headings also vary in size and height, so headers() cannot produce them.
    row("label_ForcePalm", "QLabel", {150, 480, 35, 19}, force, Enabled, "Palm", kCentre);
    row("label_ForceThumb", "QLabel", {220, 480, 81, 21}, force, Enabled, "Thumb", kCentre);
    row("label_ForceIndex", "QLabel", {310, 480, 81, 16}, force, Enabled, "Index", kCentre);
    row("label_ForceMiddle", "QLabel", {400, 480, 81, 16}, force, Enabled, "Middle", kCentre);
    row("label_ForceRing", "QLabel", {490, 477, 81, 20}, force, Enabled, "Ring", kCentre);
    row("label_ForceLittle", "QLabel", {580, 480, 81, 16}, force, Enabled, "Little", kCentre);
    row("label_Force", "QLabel", {10, 510, 91, 21}, force, Enabled, "Force:", kCentre);
    fingerRow(QStringLiteral("lineEdit_Force"), 510, "QLineEdit", force, ReadOnly, QString(), kRight);
    row("label_ForceMN", "QLabel", {670, 510, 81, 21}, force, Enabled, "mN", kLeft);
    row("pushButton_ClearForce", "QPushButton", {710, 510, 61, 24}, force, Disabled, "Clear");

    const char* seq = "tab_Sequence";
    headers(QStringLiteral("Seq"), 30, seq);
    for (int n = 0; n < 6; ++n) {
        const QByteArray name = "verticalSlider_SeqPos" + QByteArray::number(n);
        // Passed without flags and so expected to be enabled, unlike the sliders of the Run page.
        row(name.constData(), "QSlider", {kColumnX[n] + 30, 70, 22, 191}, seq);
    }
    row("comboBox_SeqPosOrAngle", "QComboBox", {10, 270, 91, 25}, seq);
    fingerRow(QStringLiteral("lineEdit_SeqPos"), 270, "QLineEdit", seq, ReadOnly, QString(), kRight);
    row("label_SeqTicksOrDegree", "QLabel", {670, 270, 81, 21}, seq, Enabled, "ticks", kLeft);
    row("label_SeqSpeed", "QLabel", {10, 310, 91, 21}, seq, Enabled, "Speed:", kLeft);
    fingerRow(QStringLiteral("lineEdit_SeqSpeed"), 310, "QLineEdit", seq, ReadOnly, QString(), kRight);
    row("label_SeqDelay1", "QLabel", {10, 350, 91, 21}, seq, Enabled, "Delay:", kLeft);
    // Spans all six finger columns: from 130 to 661, where the last column (580 + 81) ends. There
    // is one delay for a step, not one for each finger.
    row("lineEdit_SeqDelay", "QLineEdit", {130, 350, 531, 23}, seq, Enabled, QString(), kCentre);
    row("label_SeqDelay2", "QLabel", {670, 350, 31, 21}, seq, Enabled, "ms", kLeft);
    row("pushButton_SeqInsert", "QPushButton", {10, 390, 61, 24}, seq, Enabled, "+");
    row("pushButton_SeqDelete", "QPushButton", {10, 420, 61, 24}, seq, Enabled, "-");
    row("pushButton_SeqUp", "QPushButton", {10, 450, 61, 24}, seq, Enabled, "^");
    row("pushButton_SeqDown", "QPushButton", {10, 480, 61, 24}, seq, Enabled, "v");
    row("tableWidget_Seq", "QTableWidget", {100, 390, 591, 131}, seq);
    row("pushButton_SeqRun", "QPushButton", {720, 390, 61, 24}, seq, Enabled, "Run");
    row("pushButton_SeqStop", "QPushButton", {720, 420, 61, 24}, seq, Enabled, "Stop");
    row("pushButton_SeqLoad", "QPushButton", {720, 450, 61, 24}, seq, Enabled, "Load");
    row("pushButton_SeqSave", "QPushButton", {720, 480, 61, 24}, seq, Enabled, "Save");
    row("pushButton_SeqReadFromDev", "QPushButton", {120, 530, 131, 24}, seq, Enabled, "Read from Dev");
    row("pushButton_SeqWriteToDev", "QPushButton", {260, 530, 131, 24}, seq, Enabled, "Write to Dev");
    row("pushButton_SeqRunOnDev", "QPushButton", {400, 530, 131, 24}, seq, Enabled, "Run on Dev");
    row("pushButton_SeqStopOnDev", "QPushButton", {540, 530, 131, 24}, seq, Enabled, "Stop on Dev");
}

// Checks one row: first what holds for every widget, then what its kind adds. A failed QCOMPARE or
// QVERIFY leaves the function, so the later lines can rely on the earlier ones.
void tst_MainWindowForm::objects()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, parentName);
    QFETCH(bool, enabled);
    QFETCH(bool, readOnly);
    QFETCH(QString, text);
    QFETCH(int, alignment);

    // Searches all descendants and asks for exactly one hit, which catches a missing object as
    // well as a name used twice.
    const QList<QWidget*> found = _window->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* widget = found.first();
    // Compares the exact class name, so a widget promoted to a subclass fails here although the
    // casts below would accept it.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->parentWidget());
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    // Enabled as the form sets it (the page itself may be disabled or hidden by the window).
    QCOMPARE(widget->testAttribute(Qt::WA_Disabled), !enabled);

    // Combo boxes, the tab widget, the graphics view and the table match none of these branches;
    // for them only class, geometry, parent and enabled state are checked. The readOnly column
    // counts for line edits alone.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QCOMPARE(edit->isReadOnly(), readOnly);
        // Null means that the row makes no statement about the text; an empty string that is not
        // null is compared.
        if (!text.isNull())
            QCOMPARE(edit->text(), text);
        if (alignment)
            QCOMPARE(int(edit->alignment()), alignment);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Always compared. A null expected string equals an empty one, so a label row without text
        // would demand an empty label.
        QCOMPARE(label->text(), text);
        if (alignment)
            QCOMPARE(int(label->alignment()), alignment);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // QAbstractButton covers both the push buttons and the radio buttons.
        QCOMPARE(button->text(), text);
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        // The same for every slider in the form and therefore fixed here instead of being a
        // column. The range is that of an unsigned 16-bit value.
        QCOMPARE(slider->orientation(), Qt::Vertical);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 65535);
    }
}

// Checks the order and titles of the tabs and the start state that the rows of objects() do not
// cover.
void tst_MainWindowForm::pages()
{
    auto* tabs = _window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    // Object names and titles are separate lists because they differ: tab_ForcePID is shown as
    // "ForceSetting" and tab_Force as "ForceView".
    const QStringList names = {"tab_Basic", "tab_Setting", "tab_Run", "tab_ForcePID", "tab_Force", "tab_Sequence"};
    const QStringList titles = {"Basic", "Setting", "Run", "ForceSetting", "ForceView", "Sequence"};
    // Checked before the loop, which would otherwise get a null page from widget(i) if a tab were
    // missing.
    QCOMPARE(tabs->count(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), names.at(i));
        QCOMPARE(tabs->tabText(i), titles.at(i));
    }
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->widget(5)->isEnabled());

    auto* runUnit = _window->findChild<QComboBox*>(QStringLiteral("comboBox_RunPosOrAngle"));
    auto* seqUnit = _window->findChild<QComboBox*>(QStringLiteral("comboBox_SeqPosOrAngle"));
    for (QComboBox* combo : {runUnit, seqUnit}) {
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("Position:"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Angle:"));
        // The starting choice goes with the unit labels, which objects() expects to read "ticks"
        // on both pages.
        QCOMPARE(combo->currentText(), QStringLiteral("Position:"));
    }
    QVERIFY(_window->findChild<QRadioButton*>(QStringLiteral("radioButton_ForceLeft"))->isChecked());
    QVERIFY(!_window->findChild<QRadioButton*>(QStringLiteral("radioButton_ForceRight"))->isChecked());
    QVERIFY(_window->findChild<QGraphicsView*>(QStringLiteral("graphicsView_ForceHand"))->autoFillBackground());
    QCOMPARE(_window->windowTitle(), QStringLiteral("VarnSetting"));
    QCOMPARE(_window->size(), QSize(835, 770));
}

// Checks the actions by themselves first, then how they are arranged in the menus.
void tst_MainWindowForm::menusAndActions()
{
    QCOMPARE(_window->findChild<QMenuBar*>(QStringLiteral("menubar"))->geometry(), QRect(0, 0, 835, 25));
    QVERIFY(_window->findChild<QStatusBar*>(QStringLiteral("statusbar")));
    QVERIFY(_window->findChild<QWidget*>(QStringLiteral("centralwidget")));

    const struct { const char* name; const char* text; } actions[] = {
        {"action_Exit", "E&xit"},
        {"action_About", "&About"},
        {"action_Force_Update", "Force &Update"},
        {"action_Theme", "&Theme"},
        {"action_Manufacture_Data", "&Manufacture Data"},
    };
    for (const auto& a : actions) {
        auto* action = _window->findChild<QAction*>(QLatin1String(a.name));
        // Prints the action's name on failure; without it the log would not tell which turn of the
        // loop failed.
        QVERIFY2(action, a.name);
        // The actions belong to the window and not to the menu that shows them.
        QCOMPARE(action->parent(), _window.get());
        QCOMPARE(action->text(), QLatin1String(a.text));
        QVERIFY(action->isEnabled());
    }

    auto* bar = _window->findChild<QMenuBar*>(QStringLiteral("menubar"));
    // Each entry of the menu bar is the action of a submenu, so its text is the menu's title and
    // menu() leads to the entries.
    const QList<QAction*> top = bar->actions();
    QCOMPARE(top.size(), 3);
    QCOMPARE(top.at(0)->menu()->objectName(), QStringLiteral("menu_File"));
    QCOMPARE(top.at(0)->text(), QStringLiteral("&File"));
    QCOMPARE(top.at(1)->menu()->objectName(), QStringLiteral("menuOptions"));
    QCOMPARE(top.at(1)->text(), QStringLiteral("&Options"));
    QCOMPARE(top.at(2)->menu()->objectName(), QStringLiteral("menu_Help"));
    QCOMPARE(top.at(2)->text(), QStringLiteral("&Help"));

    // Flattens a menu into a list of names, with "-" for a separator, so that order and grouping
    // can be compared in one step.
    const auto entries = [](QMenu* menu) {
        QStringList names;
        for (QAction* action : menu->actions())
            names.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
        return names;
    };
    // The extra parentheses are needed because the preprocessor would take the commas inside the
    // braces as separators between macro arguments. The leading "-" is expected: actions() returns
    // a separator at the top of a menu even though QMenu may hide it on screen.
    QCOMPARE(entries(top.at(0)->menu()),
             (QStringList{"-", "action_Force_Update", "action_Manufacture_Data", "-", "action_Exit"}));
    QCOMPARE(entries(top.at(1)->menu()), QStringList{"action_Theme"});
    QCOMPARE(entries(top.at(2)->menu()), QStringList{"action_About"});
}

// Checks the properties of the step table that objects() leaves out: headings, scrolling,
// selection and section sizes.
void tst_MainWindowForm::sequenceTable()
{
    auto* table = _window->findChild<QTableWidget*>(QStringLiteral("tableWidget_Seq"));
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(table->rowCount(), 0);
    // The columns follow the order on screen, not the finger numbers: column 0 is the thumb root,
    // finger 5, and column 1 the thumb, finger 0. These texts are separate from the page headings,
    // which say "Ring" where this table says "Third".
    const QStringList headers = {"Thumb Root", "Thumb", "Index", "Middle", "Third", "Little"};
    for (int column = 0; column < 6; ++column)
        QCOMPARE(table->horizontalHeaderItem(column)->text(), headers.at(column));
    QCOMPARE(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(table->hasAutoScroll());
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    // Six columns of 89 take 534 of the table's 591, which leaves 57 for the row header, the
    // vertical scroll bar and the frame. Wider columns could be cut off, as the horizontal scroll
    // bar is always off.
    QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 89);
    QVERIFY(!table->horizontalHeader()->highlightSections());
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 22);
    // Equal to the default height, so a row cannot be made lower than it starts.
    QCOMPARE(table->verticalHeader()->minimumSectionSize(), 22);

    const struct { const char* name; const char* tip; } tips[] = {
        {"pushButton_SeqRun", "Run steps in Varn"},     {"pushButton_SeqInsert", "Run steps in Varn"},
        {"pushButton_SeqDelete", "Run steps in Varn"},  {"pushButton_SeqStop", "Run steps in Varn"},
        {"pushButton_SeqRunOnDev", "Run steps in Varn"}, {"pushButton_SeqStopOnDev", "Run steps in Varn"},
        {"pushButton_SeqUp", "Run steps in Varn"},      {"pushButton_SeqDown", "Run steps in Varn"},
        {"pushButton_SeqLoad", "Load from file"},       {"pushButton_SeqSave", "Save to file"},
        {"pushButton_SeqReadFromDev", "Read from Varn"}, {"pushButton_SeqWriteToDev", "Write to Varn"},
    };
    for (const auto& t : tips)
        QCOMPARE(_window->findChild<QPushButton*>(QLatin1String(t.name))->toolTip(), QLatin1String(t.tip));
}

void tst_MainWindowForm::lineEditDetails()
{
    auto* delay = _window->findChild<QLineEdit*>(QStringLiteral("lineEdit_SeqDelay"));
    // Five characters are just enough for 65535. The length alone does not keep the range, since
    // 99999 fits as well.
    QCOMPARE(delay->maxLength(), 5);
    QCOMPARE(delay->placeholderText(), QStringLiteral("0-65535"));
    QCOMPARE(_window->findChild<QLineEdit*>(QStringLiteral("lineEdit_RunSpeedRatio"))->maxLength(), 6);
    // Eight prefixes with six fingers each: the P, I, D and G edits of both PID pages share one
    // limit.
    for (const char* prefix : {"lineEdit_SettingP", "lineEdit_SettingI", "lineEdit_SettingD", "lineEdit_SettingG",
                               "lineEdit_ForceP", "lineEdit_ForceI", "lineEdit_ForceD", "lineEdit_ForceG"})
        for (int finger = 0; finger < 6; ++finger)
            QCOMPARE(_window->findChild<QLineEdit*>(QLatin1String(prefix) + QString::number(finger))->maxLength(), 6);
}

// Checks the automatic connections of the real MainWindow in two ways: by the warnings Qt gives
// while the window is built, and by looking up the object and signal for each slot name. The
// second does not depend on the wording of a Qt message.
void tst_MainWindowForm::everyByNameSlotFindsItsObject()
{
    // connectSlotsByName reports a slot without its object or signal as a warning: collect them.
    g_messages.clear();
    // Installed just for the construction and put back before the first check, so that failures
    // are reported through the usual handler.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    auto window = std::make_unique<MainWindow>();
    qInstallMessageHandler(previous);
    // Other messages logged during construction are ignored; the test is only about slots that
    // found no partner.
    const QStringList unmatched = g_messages.filter(QStringLiteral("connectSlotsByName"));
    QVERIFY2(unmatched.isEmpty(), qPrintable(unmatched.join(QLatin1Char('\n'))));

    const QMetaObject* meta = window->metaObject();
    int checked = 0;
    // Starts at methodOffset() to take only the methods MainWindow declares itself and to pass
    // over those inherited from its base classes.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod slot = meta->method(i);
        const QString name = QString::fromLatin1(slot.name());
        if (!name.startsWith(QLatin1String("on_")))
            continue;
        // The last underscore separates the signal, because object names contain underscores too.
        // In a name like on_action_Exit_triggered it is at index 14, which leaves the 11
        // characters "action_Exit" from index 3 and the signal "triggered".
        const int split = name.lastIndexOf(QLatin1Char('_'));
        if (split <= 3)
            continue; // on_something without a signal part: connected by hand, not by name
        const QString objectName = name.mid(3, split - 3);
        const QString signalName = name.mid(split + 1);
        // findChild() looks at descendants only and would miss the window itself, so a slot for
        // the window's own signal needs this case.
        QObject* object = objectName == QLatin1String("MainWindow") ? window.get() : window->findChild<QObject*>(objectName);
        QVERIFY2(object, qPrintable(QStringLiteral("no object for %1").arg(name)));
        bool hasSignal = false;
        // Starts at 0 and not at the offset, since the signal is often inherited, as clicked is
        // from QAbstractButton. Overloads are separate entries, and one that fits is enough.
        for (int s = 0; s < object->metaObject()->methodCount(); ++s) {
            const QMetaMethod signal = object->metaObject()->method(s);
            // checkConnectArgs() accepts a slot that takes fewer arguments than the signal,
            // provided those it takes match in type and order.
            if (signal.methodType() == QMetaMethod::Signal && signal.name() == signalName.toLatin1()
                && QMetaObject::checkConnectArgs(signal, slot))
                hasSignal = true;
        }
        QVERIFY2(hasSignal, qPrintable(QStringLiteral("no signal for %1").arg(name)));
        ++checked;
    }
    // Guards against a loop that passes because it checked nothing, for instance after the slots
    // were renamed away from the on_ pattern.
    QVERIFY(checked >= 6);
}

// Builds the expected tab order by hand and compares it with the window's focus chain. The order
// is that of the Tab key and does not always follow the position on the page.
void tst_MainWindowForm::focusChain()
{
    QStringList expected = {"comboBox_Ports", "pushButton_RefreshPorts", "comboBox_Devices", "pushButton_ScanDevices",
                            "tabWidget",
                            "pushButton_BasicReloadBasic", "pushButton_BasicSetID", "pushButton_BasicBeep",
                            "pushButton_BasicReset", "lineEdit_BasicHardwareTypeVersion",
                            "lineEdit_BasicBootLoaderVersion", "lineEdit_BasicFirmwareVersion",
                            "lineEdit_BasicProtocolVersion", "comboBox_BasicSelfTestLevel",
                            "pushButton_BasicUpdateFirmware", "pushButton_BasicSetSelfTestLevel",
                            "pushButton_BasicStartInit", "comboBox_BasicBeepSwitch", "pushButton_BasicSetBeepSwitch",
                            "lineEdit_BasicCaliStart0", "lineEdit_BasicCaliEnd0", "pushButton_BasicRecalibrate"};
    // Starts at 1 because the pair for finger 0 is already in the list above, ahead of the
    // Calibrate button.
    for (int n = 1; n < 6; ++n)
        expected << QStringLiteral("lineEdit_BasicCaliStart%1").arg(n) << QStringLiteral("lineEdit_BasicCaliEnd%1").arg(n);
    expected << "lineEdit_BasicThumbRootPos0" << "lineEdit_BasicThumbRootPos1" << "lineEdit_BasicThumbRootPos2";
    // Appends one row of finger widgets from left to right: for "lineEdit_SettingP" that is number
    // 5 first, then 0 to 4.
    const auto fingers = [&expected](const QString& prefix) {
        for (int finger : kRowOrder)
            expected << prefix + QString::number(finger);
    };
    // Each prefix is a whole row, so Tab runs through all six fingers before it moves down to the
    // next row.
    for (const char* prefix : {"lineEdit_SettingP", "lineEdit_SettingI", "lineEdit_SettingD", "lineEdit_SettingG",
                               "pushButton_SettingReadPID", "pushButton_SettingWritePID", "lineEdit_SettingCurrentLimit",
                               "pushButton_SettingReadCurrentLimit", "pushButton_SettingWriteCurrentLimit",
                               "lineEdit_SettingSpeed", "lineEdit_SettingCurrent", "lineEdit_SettingAfterPeriod",
                               "lineEdit_SettingRetryPeriod", "pushButton_SettingReadStopParam",
                               "pushButton_SettingWriteStopParam"})
        fingers(QLatin1String(prefix));
    fingers(QStringLiteral("verticalSlider_RunPos"));
    expected << "comboBox_RunPosOrAngle";
    for (const char* prefix : {"lineEdit_RunPos", "lineEdit_RunSpeed", "pushButton_RunSetPos", "lineEdit_RunCurrent"})
        fingers(QLatin1String(prefix));
    expected << "lineEdit_RunBrakeDistance" << "lineEdit_RunAccelDistance" << "lineEdit_RunSpeedRatio"
             << "pushButton_RunReadSpeedCtrlParams" << "pushButton_RunWriteSpeedCtrlParams";
    for (const char* prefix : {"lineEdit_ForceP", "lineEdit_ForceI", "lineEdit_ForceD", "lineEdit_ForceG",
                               "pushButton_ForceReadPID", "pushButton_ForceWritePID", "lineEdit_ForceTarget",
                               "pushButton_ForceReadTarget", "pushButton_ForceWriteTarget"})
        fingers(QLatin1String(prefix));
    expected << "radioButton_ForceLeft" << "radioButton_ForceRight" << "graphicsView_ForceHand";
    fingers(QStringLiteral("lineEdit_Force"));
    expected << "pushButton_ClearForce";
    fingers(QStringLiteral("verticalSlider_SeqPos"));
    expected << "comboBox_SeqPosOrAngle";
    fingers(QStringLiteral("lineEdit_SeqPos"));
    fingers(QStringLiteral("lineEdit_SeqSpeed"));
    expected << "lineEdit_SeqDelay" << "pushButton_SeqInsert" << "pushButton_SeqDelete" << "pushButton_SeqUp"
             << "pushButton_SeqDown" << "tableWidget_Seq" << "pushButton_SeqRun" << "pushButton_SeqStop"
             << "pushButton_SeqLoad" << "pushButton_SeqSave" << "pushButton_SeqReadFromDev"
             << "pushButton_SeqWriteToDev" << "pushButton_SeqRunOnDev" << "pushButton_SeqStopOnDev";

    // Walk the focus chain once round from the port list and keep the widgets named above.
    QWidget* start = _window->findChild<QWidget*>(QStringLiteral("comboBox_Ports"));
    // The chain is a ring through all the widgets of the window, including labels and disabled
    // ones, so it has to be filtered by name. A widget missing from the expected list is dropped
    // silently: a new widget does not fail this test until it is added above.
    QStringList chain;
    QWidget* widget = start;
    // The loop tests its end after the step, because it begins on the very widget that ends it.
    do {
        if (expected.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    // Compares length and order, so a widget missing from the chain fails as well as one in the
    // wrong place.
    QCOMPARE(chain, expected);
}

// Supplies main() with the application object that must exist before any widget is created. The
// moc file is included after it because a Q_OBJECT class defined in a .cpp file needs its
// meta-object code in the same file.
QTEST_MAIN(tst_MainWindowForm)
#include "tst_MainWindowForm.moc"
