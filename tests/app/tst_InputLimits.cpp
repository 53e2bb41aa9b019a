/*
 * Tests the limits on number edits at two levels. The first tests call the plain functions
 * directly: the accept checks, the hint texts, the cut-back and the check attached to a bare edit.
 * The later ones build a MainWindow for each test, look up its edits by object name, put text in
 * and then read back both the edit and the status label. That label is shared by the whole window,
 * so tests that expect a certain hint or none clear it first or start from a new window.
 */
#include "input_limits.h"
#include "mainwindow.h"
#include "mainwindow_test_access.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_InputLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void integerCheck_data();
    void integerCheck();
    void decimalCheck_data();
    void decimalCheck();
    void angleCheck_data();
    void angleCheck();
    void hintTexts();
    void cutBack_data();
    void cutBack();
    void attachedCheck_cutsInOneStep_andReportsOnce();

    void table_namesEveryEditOfTheForm();
    void typing_data();
    void typing();
    void uncheckedEdits_keepAnyText();
    void valueWrittenByProgram_isCutBack();
    void longPaste_isCutBackWithOneHint_data();
    void longPaste_isCutBackWithOneHint();
    void refresh_clearsPanelsWithoutHint();

private:
    // Gives nullptr after a warning for an unknown name, so callers check the result before using
    // it.
    QLineEdit* edit(const QString& name) const;
    QString statusText() const;

    // Declared before the window, so the directory outlives it on destruction. One directory
    // serves all tests of the run.
    QTemporaryDir _workDir;
    // Replaced for each test and data row, so texts, mode choices and hints don't carry over.
    std::unique_ptr<MainWindow> _window;
};

void tst_InputLimits::initTestCase()
{
    // setting.ini lies in the working directory: never touch a developer's own.
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

void tst_InputLimits::init()
{
    // Runs after initTestCase() has moved the working directory, so the window finds no
    // setting.ini but one left in the temporary directory.
    _window = std::make_unique<MainWindow>();
}

void tst_InputLimits::cleanup()
{
    _window.reset();
}

QLineEdit* tst_InputLimits::edit(const QString& name) const
{
    auto* found = _window->findChild<QLineEdit*>(name);
    if (!found)
        qWarning() << "no edit" << name;
    return found;
}

QString tst_InputLimits::statusText() const
{
    return MainWindowTestAccess::statusLabel(*_window)->text();
}

// Each row gives a text, an inclusive range and the verdict. Empty text is accepted, otherwise a
// user could not clear an edit before typing a new number.
void tst_InputLimits::integerCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << "" << 0 << 255 << true;
    QTest::newRow("lower bound") << "0" << 0 << 255 << true;
    QTest::newRow("upper bound") << "255" << 0 << 255 << true;
    QTest::newRow("one above") << "256" << 0 << 255 << false;
    // Refused at once, unlike in the angle check: with a range starting at 0 no accepted number
    // can follow a minus.
    QTest::newRow("minus sign alone") << "-" << 0 << 65535 << false;
    QTest::newRow("negative") << "-1" << 0 << 65535 << false;
    QTest::newRow("letter") << "12a" << 0 << 65535 << false;
    QTest::newRow("decimal point") << "1." << 0 << 65535 << false;
    // Too large for an int, so it has to be refused and must not wrap round into the range.
    QTest::newRow("beyond 32 bits") << "99999999999" << 0 << 65535 << false;
    QTest::newRow("16-bit top") << "65535" << 0 << 65535 << true;
    QTest::newRow("16-bit overflow") << "65536" << 0 << 65535 << false;
    // 31 zeros and a 7 have the value 7, well within 0 to 255. The next row has the same value
    // with one more zero and is refused, so 32 characters is the longest accepted text whatever
    // its value.
    QTest::newRow("32 characters") << (QString(31, QLatin1Char('0')) + QLatin1Char('7')) << 0 << 255 << true;
    QTest::newRow("33 characters") << (QString(32, QLatin1Char('0')) + QLatin1Char('7')) << 0 << 255 << false;
}

void tst_InputLimits::integerCheck()
{
    QFETCH(QString, text);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(bool, accepted);
    QCOMPARE(integerTextAccepted(text, min, max), accepted);
}

// Both bounds are fixed in decimalCheck(), so a row holds only text and verdict. Unfinished input
// such as "12." and ".5" has to pass because the check runs while a number is being typed.
void tst_InputLimits::decimalCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << "" << true;
    QTest::newRow("zero with decimals") << "0.00" << true;
    // 655.35 has no exact float value, yet text equal to the bound has to pass while "655.36"
    // fails.
    QTest::newRow("upper bound") << "655.35" << true;
    QTest::newRow("one hundredth above") << "655.36" << false;
    // Rounded to two decimals this would equal the upper bound. It is refused, so the text is not
    // rounded before it is compared.
    QTest::newRow("third decimal above") << "655.351" << false;
    QTest::newRow("trailing point") << "12." << true;
    QTest::newRow("leading point") << ".5" << true;
    QTest::newRow("negative") << "-0.01" << false;
    QTest::newRow("minus sign alone") << "-" << false;
    // Number parsers commonly take "nan" and "inf" as valid, so these two rows make sure that the
    // check refuses them.
    QTest::newRow("not a number") << "nan" << false;
    QTest::newRow("infinity") << "inf" << false;
    QTest::newRow("comma") << "1,5" << false;
    // "1." and 30 zeros make 32 characters, the same length limit as for integers. One more zero
    // is refused although the value is still 1.
    QTest::newRow("32 characters") << (QStringLiteral("1.") + QString(30, QLatin1Char('0'))) << true;
    QTest::newRow("33 characters") << (QStringLiteral("1.") + QString(31, QLatin1Char('0'))) << false;
}

void tst_InputLimits::decimalCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(decimalTextAccepted(text, 0.0f, 655.35f), accepted);
}

void tst_InputLimits::angleCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << "" << true;
    // Has to pass, because "-12.69" typed key by key starts with this text. If it were cut, the
    // sign would be lost and 12.69 would remain.
    QTest::newRow("minus sign alone") << "-" << true;
    QTest::newRow("negative thumb angle") << "-12.69" << true;
    QTest::newRow("thumb root top") << "92.00" << true;
    // More than two decimals are no reason to refuse an angle; only range, form and length can be.
    QTest::newRow("three decimals") << "12.345" << true;
    // An int16 holding hundredths of a degree spans -32768 to 32767, which gives -327.68 to
    // 327.67. The range is not symmetric: 327.68 is refused while -327.68 passes.
    QTest::newRow("int16 bottom") << "-327.68" << true;
    QTest::newRow("int16 top") << "327.67" << true;
    QTest::newRow("beyond int16") << "327.68" << false;
    QTest::newRow("far below") << "-400" << false;
    QTest::newRow("letter") << "1x" << false;
    QTest::newRow("double minus") << "--" << false;
}

void tst_InputLimits::angleCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QCOMPARE(angleTextAccepted(text), accepted);
}

// The window tests compare the status label with these same sentences. Decimal bounds are written
// with two decimals, so 0 becomes "0.00", while integer bounds have none.
void tst_InputLimits::hintTexts()
{
    QCOMPARE(integerRangeHintText(0, 255), QStringLiteral("Please input number between 0 and 255"));
    QCOMPARE(decimalRangeHintText(0.0f, 655.35f), QStringLiteral("Please input number between 0.00 and 655.35"));
    QCOMPARE(decimalRangeHintText(kAngleMinDegree, kAngleMaxDegree),
             QStringLiteral("Please input number between -327.68 and 327.67"));
}

// Characters are taken away from just before the cursor, where the last input ended, until the
// check accepts the rest. Text behind the cursor is left alone.
void tst_InputLimits::cutBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<int>("remainingCursor");
    QTest::addColumn<int>("removed");

    // The check below takes integers 0..255.
    QTest::newRow("accepted stays") << "255" << 3 << "255" << 3 << 0;
    QTest::newRow("one surplus digit") << "256" << 3 << "25" << 2 << 1;
    // The cursor stands after the second character, so the first 9 goes: "1999" becomes "199" and
    // the cursor moves from 2 to 1.
    QTest::newRow("cursor in the middle") << "1999" << 2 << "199" << 1 << 1;
    // The new digit stands in front, so that one is removed and the earlier "255" comes back
    // whole.
    QTest::newRow("digit typed in front") << "9255" << 1 << "255" << 0 << 1;
    // Empty text is accepted, so a cut that starts at the end of the text finds a stopping point
    // at the latest there.
    QTest::newRow("cut back to empty") << "x" << 1 << "" << 0 << 1;
    // With the cursor at 0 there is nothing to take away, so the text stays although the check
    // refuses it. The result of a cut is therefore not always accepted text.
    QTest::newRow("nothing before the cursor") << "NA" << 0 << "NA" << 0 << 0;
    // A cursor of 9 in a text of four characters counts as 4, so the cut starts at the last 5.
    QTest::newRow("cursor past the end") << "2555" << 9 << "255" << 3 << 1;
    // The emoji takes two QChars. Both go together and count as 2, since half a pair would be an
    // invalid character.
    QTest::newRow("surrogate pair goes whole") << QString::fromUtf8("12\xF0\x9F\x98\x80") << 4 << "12" << 2 << 2;
    QTest::newRow("long paste") << QString(20000, QLatin1Char('9')) << 20000 << "99" << 2 << 19998;
}

void tst_InputLimits::cutBack()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, remaining);
    QFETCH(int, remainingCursor);
    QFETCH(int, removed);

    const TextCut cut =
        cutBackUntilAccepted(text, cursor, [](const QString& t) { return integerTextAccepted(t, 0, 255); });
    QCOMPARE(cut.text, remaining);
    QCOMPARE(cut.cursor, remainingCursor);
    QCOMPARE(cut.removed, removed);
}

void tst_InputLimits::attachedCheck_cutsInOneStep_andReportsOnce()
{
    QLineEdit field;
    QList<int> reports;
    // The check function decides on the text, the second one is told how many characters a cut
    // removed.
    attachInputCheck(
        &field, [](const QString& t) { return integerTextAccepted(t, 0, 255); },
        [&reports](int removed) { reports.append(removed); });
    QSignalSpy changes(&field, &QLineEdit::textChanged);

    field.insert(QStringLiteral("12"));
    field.insert(QStringLiteral("3456"));
    QCOMPARE(field.text(), QStringLiteral("123"));
    QCOMPARE(field.cursorPosition(), 3);
    // "12" and "3456" make "123456", and "123" is the first remainder not above 255. The three
    // removed characters come as one report of 3, not as three reports of 1.
    QCOMPARE(reports, QList<int>{3});
    // The two inserts; the cut itself runs no further check.
    QCOMPARE(changes.count(), 2);
    // One undo step takes back the cut, the next one the insert.
    QVERIFY(field.isUndoAvailable());
}

void tst_InputLimits::table_namesEveryEditOfTheForm()
{
    // Counts the names as well as finding them, so a row lost from the table fails the test too. 3
    // + 102 + 5 gives 110; a change to the table needs a change to this sum.
    int count = 0;
    for (const InputLimitRow& row : inputLimitTable()) {
        for (const QString& name : inputLimitObjectNames(row)) {
            QVERIFY2(edit(name), qPrintable(name));
            ++count;
        }
        // These rows choose between two checks by a combo box, so the combo's name has to exist in
        // the form as well.
        if (row.check == InputCheck::PositionOrAngle)
            QVERIFY(_window->findChild<QComboBox*>(QString::fromLatin1(row.modeComboName)));
    }
    // 3 speed-control edits, 17 rows of six motors and the five force targets with a sensor.
    QCOMPARE(count, 3 + 17 * 6 + 5);
}

// An empty modeCombo means that the edit has one fixed check. Otherwise mode is the combo index: 0
// for ticks, 1 for angles. An empty hint means that nothing may be cut.
void tst_InputLimits::typing_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("modeCombo");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("isPaste");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("hint");

    const QString ticks = QStringLiteral("Please input number between 0 and 65535");
    const QString speeds = QStringLiteral("Please input number between 0 and 255");
    const QString gains = QStringLiteral("Please input number between 0.00 and 655.35");
    const QString angles = QStringLiteral("Please input number between -327.68 and 327.67");

    QTest::newRow("run speed 256") << "lineEdit_RunSpeed0" << "" << 0 << false << "256" << "25" << speeds;
    QTest::newRow("sequence speed 255") << "lineEdit_SeqSpeed3" << "" << 0 << false << "255" << "255" << "";
    QTest::newRow("current limit minus") << "lineEdit_SettingCurrentLimit2" << "" << 0 << false << "-" << "" << ticks;
    // The paste arrives in one piece and "70000" is above 65535, so one digit is cut and "7000"
    // stays.
    QTest::newRow("force target pasted 70000") << "lineEdit_ForceTarget1" << "" << 0 << true << "70000" << "7000" << ticks;
    QTest::newRow("brake distance 65536") << "lineEdit_RunBrakeDistance" << "" << 0 << false << "65536" << "6553" << ticks;
    QTest::newRow("stall current letter") << "lineEdit_SettingCurrent4" << "" << 0 << false << "12a" << "12" << ticks;
    QTest::newRow("retry period top") << "lineEdit_SettingRetryPeriod5" << "" << 0 << false << "65535" << "65535" << "";
    QTest::newRow("gain 655.35") << "lineEdit_SettingP0" << "" << 0 << false << "655.35" << "655.35" << "";
    QTest::newRow("gain second decimal above") << "lineEdit_SettingG3" << "" << 0 << false << "655.36" << "655.3" << gains;
    QTest::newRow("force gain 700") << "lineEdit_ForceI2" << "" << 0 << false << "700" << "70" << gains;
    QTest::newRow("speed ratio 655.36") << "lineEdit_RunSpeedRatio" << "" << 0 << false << "655.36" << "655.3" << gains;
    // The minus is cut as soon as it arrives and the 5 is then accepted. The hint from the minus
    // still stands at the end, so accepted input does not clear it.
    QTest::newRow("run position ticks negative") << "lineEdit_RunPos0" << "comboBox_RunPosOrAngle" << 0 << false << "-5"
                                                 << "5" << ticks;
    // The point is cut when it arrives, so the 5 joins the 12 and gives "125". Pasted in one
    // piece, the same text would be cut back to "12".
    QTest::newRow("run position ticks fraction") << "lineEdit_RunPos1" << "comboBox_RunPosOrAngle" << 0 << false
                                                 << "12.5" << "125" << ticks;
    QTest::newRow("run position angle negative") << "lineEdit_RunPos0" << "comboBox_RunPosOrAngle" << 1 << false
                                                 << "-12.69" << "-12.69" << "";
    QTest::newRow("sequence position angle pasted") << "lineEdit_SeqPos5" << "comboBox_SeqPosOrAngle" << 1 << true
                                                    << "-2.00" << "-2.00" << "";
    QTest::newRow("sequence position angle 400") << "lineEdit_SeqPos2" << "comboBox_SeqPosOrAngle" << 1 << false
                                                 << "400" << "40" << angles;
}

void tst_InputLimits::typing()
{
    QFETCH(QString, editName);
    QFETCH(QString, modeCombo);
    QFETCH(int, mode);
    QFETCH(bool, isPaste);
    QFETCH(QString, input);
    QFETCH(QString, remaining);
    QFETCH(QString, hint);

    if (!modeCombo.isEmpty()) {
        auto* combo = _window->findChild<QComboBox*>(modeCombo);
        QVERIFY(combo);
        combo->setCurrentIndex(mode);
    }
    QLineEdit* target = edit(editName);
    QVERIFY(target);
    // Cleared after the mode is chosen, so nothing the mode change writes to the edit or the label
    // can pass for a result of the input.
    target->clear();
    MainWindowTestAccess::statusLabel(*_window)->clear();

    // insert() works on read-only edits too, as a value arriving from the hand does.
    if (isPaste) {
        target->insert(input);
    } else {
        // One insert for each character makes the check run after each, as with real keys. What
        // remains then depends on each step, not just on the whole text.
        for (const QChar c : input)
            target->insert(QString(c));
    }
    QCOMPARE(target->text(), remaining);
    QCOMPARE(statusText(), hint);
    if (!hint.isEmpty())
        QCOMPARE(MainWindowTestAccess::statusLabel(*_window)->palette().color(QPalette::WindowText), QColor(Qt::red));
}

void tst_InputLimits::uncheckedEdits_keepAnyText()
{
    // The thumb root's force target shows "NA" or "NULL": it has no sensor and carries no check.
    for (const char* name : {"lineEdit_SeqDelay", "lineEdit_RunCurrent0", "lineEdit_Force5", "lineEdit_ForceTarget5",
                             "lineEdit_BasicFirmwareVersion", "lineEdit_BasicCaliStart0"}) {
        QLineEdit* target = edit(QString::fromLatin1(name));
        QVERIFY2(target, name);
        // The text holds both a minus and a letter, so a check attached to one of these edits by
        // mistake would shorten it.
        target->setText(QStringLiteral("-x9"));
        QCOMPARE(target->text(), QStringLiteral("-x9"));
    }
    QCOMPARE(statusText(), QString());
}

void tst_InputLimits::valueWrittenByProgram_isCutBack()
{
    QLineEdit* gain = edit(QStringLiteral("lineEdit_SettingD1"));
    QVERIFY(gain);
    // setText() puts the cursor at the end, so the cut works backwards. Whatever still starts with
    // 1000 is above 655.35, and "100" is the first text that fits.
    gain->setText(QStringLiteral("1000.00"));
    QCOMPARE(gain->text(), QStringLiteral("100"));
    QCOMPARE(statusText(), QStringLiteral("Please input number between 0.00 and 655.35"));
}

namespace {
// Counts the style changes of a widget: the status label gets one per hint shown.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        // False passes the event on, so the label still handles its style change and the counter
        // only watches.
        return false;
    }
};
}

// The texts hold about 20000 characters. A cut that went through the edit one character at a time
// would run the check and show the hint thousands of times.
void tst_InputLimits::longPaste_isCutBackWithOneHint_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("modeCombo");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("hint");

    const QString tail(19999, QLatin1Char('7'));
    // 7777 is the longest run of sevens up to 65535.
    QTest::newRow("integer: brake distance") << "lineEdit_RunBrakeDistance" << "" << 0 << (QStringLiteral("7") + tail)
                                             << "7777" << "Please input number between 0 and 65535";
    // The edit keeps six characters of the paste; 777 is above 655.35.
    QTest::newRow("decimal: speed ratio") << "lineEdit_RunSpeedRatio" << "" << 0 << (QStringLiteral("7") + tail) << "77"
                                          << "Please input number between 0.00 and 655.35";
    // -777 degrees is below -327.68.
    QTest::newRow("angle: run position") << "lineEdit_RunPos2" << "comboBox_RunPosOrAngle" << 1
                                         << (QStringLiteral("-77") + tail) << "-77"
                                         << "Please input number between -327.68 and 327.67";
    // The combo stands at ticks here, so the same kind of edit that takes angles in mode 1 is cut
    // by the integer check.
    QTest::newRow("ticks: sequence position") << "lineEdit_SeqPos4" << "comboBox_SeqPosOrAngle" << 0
                                              << (QStringLiteral("7") + tail) << "7777"
                                              << "Please input number between 0 and 65535";
}

void tst_InputLimits::longPaste_isCutBackWithOneHint()
{
    QFETCH(QString, editName);
    QFETCH(QString, modeCombo);
    QFETCH(int, mode);
    QFETCH(QString, pasted);
    QFETCH(QString, remaining);
    QFETCH(QString, hint);

    if (!modeCombo.isEmpty()) {
        auto* combo = _window->findChild<QComboBox*>(modeCombo);
        QVERIFY(combo);
        combo->setCurrentIndex(mode);
    }
    QLineEdit* target = edit(editName);
    QVERIFY(target);
    target->clear();
    QLabel* label = MainWindowTestAccess::statusLabel(*_window);
    label->clear();
    StyleChangeCounter hints;
    // Installed after the mode change and the clearing, so only style changes caused by the paste
    // are counted.
    label->installEventFilter(&hints);

    // Pasted as a technician does, through the clipboard; the edits are disabled without a hand, which
    // does not stop a paste.
    QGuiApplication::clipboard()->setText(pasted);
    // Makes sure that the clipboard really took the text, so a clipboard failure isn't mistaken
    // for a wrong cut.
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted);
    target->paste();

    QCOMPARE(target->text(), remaining);
    // The edit was empty, so the paste left the cursor at its end and the cut has to leave it at
    // the end of what remains.
    QCOMPARE(target->cursorPosition(), int(remaining.size()));
    QCOMPARE(statusText(), hint);
    QCOMPARE(hints.count, 1);
    label->removeEventFilter(&hints);
}

void tst_InputLimits::refresh_clearsPanelsWithoutHint()
{
    const QStringList cleared = {"lineEdit_BasicFirmwareVersion", "lineEdit_BasicCaliEnd5", "lineEdit_BasicThumbRootPos2",
                                 "lineEdit_SettingP0", "lineEdit_SettingCurrentLimit5", "lineEdit_SettingRetryPeriod3",
                                 "lineEdit_RunPos2", "lineEdit_RunCurrent4", "lineEdit_RunSpeedRatio",
                                 "lineEdit_ForceG5", "lineEdit_ForceTarget0"};
    for (const QString& name : cleared) {
        QLineEdit* target = edit(name);
        QVERIFY2(target, qPrintable(name));
        // "12" lies within the integer, gain and angle ranges, so filling the edits cuts nothing.
        target->setText(QStringLiteral("12"));
    }
    auto* slider = _window->findChild<QSlider*>(QStringLiteral("verticalSlider_RunPos3"));
    QVERIFY(slider);
    slider->setValue(4000);
    auto* selfTest = _window->findChild<QComboBox*>(QStringLiteral("comboBox_BasicSelfTestLevel"));
    QVERIFY(selfTest);
    selfTest->setCurrentIndex(1);
    QLineEdit* speed = edit(QStringLiteral("lineEdit_RunSpeed1"));
    QVERIFY(speed);
    // The speed is there from the start and isn't written by this test. It has to survive the
    // refresh, unlike the values in the cleared edits.
    QCOMPARE(speed->text(), QStringLiteral("255"));
    const bool wasReadOnly = edit(QStringLiteral("lineEdit_SettingP0"))->isReadOnly();
    MainWindowTestAccess::statusLabel(*_window)->clear();

    auto* refresh = _window->findChild<QPushButton*>(QStringLiteral("pushButton_RefreshPorts"));
    QVERIFY(refresh);
    refresh->click();

    for (const QString& name : cleared)
        QVERIFY2(edit(name)->text().isEmpty(), qPrintable(name));
    // The slider can't go below its own minimum, so it ends at 0 or, if its range starts higher,
    // at that minimum.
    QCOMPARE(slider->value(), qMax(0, slider->minimum()));
    // -1 means that no entry is chosen, which differs from going back to the first entry.
    QCOMPARE(selfTest->currentIndex(), -1);
    QCOMPARE(speed->text(), QStringLiteral("255"));
    QCOMPARE(edit(QStringLiteral("lineEdit_SettingP0"))->isReadOnly(), wasReadOnly);
    // Clearing an edit also changes its text, but empty text is accepted, so the refresh has to
    // pass without a hint.
    QCOMPARE(statusText(), QString());
}

// The window and its widgets need a full QApplication, which this macro creates.
QTEST_MAIN(tst_InputLimits)
#include "tst_InputLimits.moc"
