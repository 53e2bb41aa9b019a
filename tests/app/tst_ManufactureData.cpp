/*
 * Drives the manufacture data dialog against a virtual hand and checks three things together: what
 * the fields show, which boxes come up and which requests reach the hand. init() gives a test its
 * own window with the hand selected, an emptied request log and a ModalHelper. A test that expects
 * boxes queues its answers before it clicks, because the click does not return while a modal box
 * is open. Afterwards traffic(), shownTexts() and the hand's model are compared whole, so an extra
 * request or box fails a test as much as a missing one. The Modbus and CAN tests pass a protocol
 * from the factory to the dialog instead of the window's own.
 */
#include "hand_commands.h"
#include "hand_window.h"
#include "manufacture_data_dialog.h"
#include "modal_helper.h"
#include "protocol_settings.h"
#include "virtual_hand_modbus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

namespace {

using namespace HandCommand;

constexpr uint8_t kNode = 2;
// The key goes out low byte first: "BEEF" typed at the prompt starts the write's payload with ef
// be.
constexpr uint16_t kHandKey = 0xBEEF;
// An unexpected box is refused and recorded after the expected ones.
constexpr int kUnexpectedBoxWaitMs = 10000;

// These texts are compared whole with the recorded boxes, so a change of wording in the dialog has
// to be made here too.
const QString kRangeHint = QStringLiteral("Please input number between 0 and 255");
const QString kSameData = QStringLiteral("Data cannot be the same as the previous data.");
const QString kKeyPrompt = QStringLiteral("Please input key for set:");
const QString kSuccess = QStringLiteral("Manufacture data set successfully.");
const QString kNotSent = QStringLiteral("The data were not written: the link to the hand was busy. Please try again.");

// The record of the hand as 26 bytes from hexadecimal text, zero-padded.
std::vector<uint8_t> record26(const char* hex)
{
    // The text may be shorter than the record: "0304534e31" gives 5 bytes and resize() adds 21
    // zero bytes. Byte 0 is the sub model, byte 1 the revision, bytes 2 to 17 the serial number
    // and bytes 18 to 25 the customer tag.
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.resize(26, '\0');
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

// The dialogs are locals of the tests, so they are destroyed before cleanup() takes away the
// window and the hand they talk to.
class tst_ManufactureData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void load_showsTheRecord();
    void load_failedRead_leavesFieldsEmpty();
    void numberFields_rangeCheck_data();
    void numberFields_rangeCheck();
    void longPaste_neitherCrashesNorFreezes_data();
    void longPaste_neitherCrashesNorFreezes();
    void writeRecord_data();
    void writeRecord();
    void ok_unchangedData_warnsAndAsksNoKey_data();
    void ok_unchangedData_warnsAndAsksNoKey();
    void ok_writesTheRecord_data();
    void ok_writesTheRecord();
    void ok_fieldsTheMaskCannotShow_unEditedGoBackAsTheHandGaveThem_data();
    void ok_fieldsTheMaskCannotShow_unEditedGoBackAsTheHandGaveThem();
    void ok_onModbusHand_comparesKeyAndWritesDataBytes_data();
    void ok_onModbusHand_comparesKeyAndWritesDataBytes();
    void canRegisterProtocol_opensEmptyAndWritesNothing();
    void reload_readsAgain();
    void withoutProtocol_reloadAndOkDoNothing();
    void menuAction_opensModalDialogForSelectedNode_data();
    void menuAction_opensModalDialogForSelectedNode();
    void okDuringReloadWait_writesOrKeepsTheTypedValues_data();
    void okDuringReloadWait_writesOrKeepsTheTypedValues();
    void ok_linkBusyWithAnotherCall_reportsTheWriteNotSent();
    void editDuringWriteWait_isKeptAfterTheReadBack();

private:
    // Gives the window's own pointer by reference, so a dialog built with it uses the link that
    // init() opened by selecting the hand.
    std::shared_ptr<VarnProtocol>& protocol() { return MainWindowTestAccess::protocol(*_hw->window); }
    // Queues answers: Ok to count boxes, then a refusal of any box beyond them.
    void answer(int count, ModalHelper::Fill fill = {});
    // findChild() returns null for a name that is not in the dialog, and callers use the result
    // without a check: the names must match the object names of the form.
    QLineEdit* edit(QDialog& dialog, const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }
    void click(QDialog& dialog, const char* name) { dialog.findChild<QPushButton*>(QLatin1String(name))->click(); }
    // Requests the hand received, as "command:payload" in hexadecimal, oldest first.
    QStringList traffic() const;
    QStringList shownTexts() const;

    // Holds the working directory for the whole run and removes it when the test object is
    // destroyed.
    QTemporaryDir _workDir;
    std::unique_ptr<HandWindow> _hw;
    std::unique_ptr<ModalHelper> _modal;
};

// Runs once before the first init(), so the working directory has already changed when the first
// window is built.
void tst_ManufactureData::initTestCase()
{
    // setting.ini lies in the working directory: a temporary one keeps a developer's own file out
    // of the tests.
    QVERIFY(_workDir.isValid());
    QVERIFY(QDir::setCurrent(_workDir.path()));
}

// Runs before every test and every data row, so rows share no window, hand, request log or queued
// answer.
void tst_ManufactureData::init()
{
    _hw = std::make_unique<HandWindow>();
    QVERIFY(_hw->start());
    // The model is filled before select(), which opens the link to the node set here. A test that
    // needs another record must set it before it builds the dialog, because the dialog reads in
    // its constructor.
    HandModel& model = _hw->hand.model();
    model.nodeId = kNode;
    model.manufactureKey = kHandKey;
    // The record of the example: 1, 2, "AB" 00 "C", twelve zero bytes, "T1", six zero bytes.
    model.manufactureData = record26("01024142004300000000000000000000000054310000000000");
    _hw->select();
    QVERIFY(_hw->isOpen());
    // Drops the requests that the selection itself caused, so that traffic() starts with those of
    // the dialog.
    _hw->hand.clearReceived();
    _modal = std::make_unique<ModalHelper>();
}

void tst_ManufactureData::cleanup()
{
    _modal.reset();
    _hw.reset();
    // The Modbus tests change this key, and the setting is not part of the window: without the
    // reset it would carry over into the next test.
    ProtocolSettings::setManufactureKey(ProtocolSettings::kDefaultManufactureKey);
}

// The fill runs on each of the accepted boxes, the success box included, which is why most callers
// check for a QInputDialog before they type a key. With answer(2, typeKey) the key prompt is
// filled and accepted, then the success box is accepted. A third box would be refused and
// recorded, and the comparison of shownTexts() would fail on the additional text. answer(0) queues
// the refusal alone.
void tst_ManufactureData::answer(int count, ModalHelper::Fill fill)
{
    for (int i = 0; i < count; ++i)
        _modal->accept(fill, kUnexpectedBoxWaitMs);
    _modal->reject({}, kUnexpectedBoxWaitMs);
}

// Requests to other nodes are left out. A read of the record has no payload and appears as "3e:",
// while a write appears as "65:" followed by the two key bytes and the 26 data bytes.
QStringList tst_ManufactureData::traffic() const
{
    QStringList list;
    for (const VirtualHand::Request& request : _hw->hand.requestsTo(kNode))
        list.append(QStringLiteral("%1:%2").arg(request.command, 2, 16, QLatin1Char('0'))
                        .arg(QString::fromLatin1(request.payload.toHex())));
    return list;
}

// The texts come in the order of the records, so comparing the list checks the number and the
// order of the boxes as well as their wording.
QStringList tst_ManufactureData::shownTexts() const
{
    QStringList texts;
    for (const ModalHelper::Record& record : _modal->records())
        texts.append(record.text);
    return texts;
}

// The constructor reads the record, hence values without show() and exactly one read in the
// traffic. The zero byte inside 41 42 00 43 is passed over and does not end the text: the serial
// number shows as "ABC".
void tst_ManufactureData::load_showsTheRecord()
{
    ManufactureDataDialog dialog(kNode, protocol());

    QCOMPARE(edit(dialog, "lineEdit_SubModel")->text(), QStringLiteral("1"));
    QCOMPARE(edit(dialog, "lineEdit_HardwareRevision")->text(), QStringLiteral("2"));
    QCOMPARE(edit(dialog, "lineEdit_SerialNumber")->text(), QStringLiteral("ABC"));
    QCOMPARE(edit(dialog, "lineEdit_CustomerTag")->text(), QStringLiteral("T1"));
    QCOMPARE(traffic(), QStringList{"3e:"});
}

void tst_ManufactureData::load_failedRead_leavesFieldsEmpty()
{
    // Set before the dialog is built, because the read happens in the constructor. The failed read
    // is silent: the fields stay empty and no box is answered.
    _hw->hand.setErrorReply(kGetManufactureData, 0x1b);
    ManufactureDataDialog dialog(kNode, protocol());

    for (const char* name : {"lineEdit_SubModel", "lineEdit_HardwareRevision", "lineEdit_SerialNumber",
                             "lineEdit_CustomerTag"})
        QCOMPARE(edit(dialog, name)->text(), QString());
    QCOMPARE(_modal->answeredCount(), 0);
}

void tst_ManufactureData::numberFields_rangeCheck_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("isPaste");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedWarnings");

    // Typed input is checked per key: of "256" the digits 2 and 5 stay and the 6 is refused with
    // one warning. A paste arrives as a whole: "9999" loses two digits with two warnings and
    // leaves "99".
    for (const char* field : {"lineEdit_SubModel", "lineEdit_HardwareRevision"}) {
        QTest::addRow("%s typed 255", field) << field << false << "255" << "255" << 0;
        QTest::addRow("%s typed 256", field) << field << false << "256" << "25" << 1;
        QTest::addRow("%s typed a letter", field) << field << false << "7a" << "7" << 1;
        QTest::addRow("%s pasted 9999", field) << field << true << "9999" << "99" << 2;
    }
}

void tst_ManufactureData::numberFields_rangeCheck()
{
    QFETCH(QString, field);
    QFETCH(bool, isPaste);
    QFETCH(QString, input);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedWarnings);

    ManufactureDataDialog dialog(kNode, protocol());
    dialog.show();
    QLineEdit* target = dialog.findChild<QLineEdit*>(field);
    // The load left 1 or 2 in the field. Without clear() the typed digits would be appended, so
    // that 255 would become 1255 in the sub model.
    target->clear();
    // Queued before the input, since a warning opens inside keyClicks() or paste() and holds it
    // until the box is answered.
    answer(expectedWarnings);
    if (isPaste) {
        QGuiApplication::clipboard()->setText(input);
        target->paste();
    } else {
        QTest::keyClicks(target, input);
    }

    QCOMPARE(target->text(), expectedText);
    // Builds a list of expectedWarnings copies of the hint. Zero copies give an empty list, which
    // then proves that no box came.
    QCOMPARE(shownTexts(), QStringList(QList<QString>(expectedWarnings, kRangeHint)));
    for (const ModalHelper::Record& record : _modal->records()) {
        QCOMPARE(record.title, QStringLiteral("Warning"));
        QCOMPARE(record.icon, int(QMessageBox::Warning));
    }
}

void tst_ManufactureData::longPaste_neitherCrashesNorFreezes_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedWarnings");

    // The number fields keep what fits and warn a few times, not once per pasted character; the
    // masked text fields keep as many characters as their masks hold.
    QTest::newRow("sub model") << "lineEdit_SubModel" << "99" << 3;
    QTest::newRow("hardware revision") << "lineEdit_HardwareRevision" << "99" << 3;
    QTest::newRow("serial number") << "lineEdit_SerialNumber" << QString(16, QLatin1Char('9')) << 0;
    QTest::newRow("customer tag") << "lineEdit_CustomerTag" << QString(8, QLatin1Char('9')) << 0;
}

void tst_ManufactureData::longPaste_neitherCrashesNorFreezes()
{
    QFETCH(QString, field);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedWarnings);

    ManufactureDataDialog dialog(kNode, protocol());
    dialog.show();
    QLineEdit* target = dialog.findChild<QLineEdit*>(field);
    target->clear();
    // Every warning is dismissed as soon as it shows and counted, however many come.
    int warnings = 0;
    // While a refused box is still closing, the timer may see it again: the pointer keeps it from
    // being counted twice. QPointer turns null once the box is destroyed, so a later box at the
    // same address is still counted.
    QPointer<QWidget> dismissed;
    QTimer dismisser;
    // The timer fires from the event loop of the open warning, while paste() is still on the
    // stack. For the masked fields no box opens and the count stays 0.
    dismisser.setInterval(0);
    connect(&dismisser, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == dismissed)
            return;
        dismissed = box;
        ++warnings;
        box->reject();
    });
    dismisser.start();
    // With 20000 characters, one box per surplus character would show at once as a count far above
    // the expected 3.
    QGuiApplication::clipboard()->setText(QString(20000, QLatin1Char('9')));
    target->paste();
    dismisser.stop();

    QCOMPARE(target->text(), expectedText);
    QCOMPARE(warnings, expectedWarnings);
}

void tst_ManufactureData::writeRecord_data()
{
    QTest::addColumn<QString>("subModel");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expectedData");  // the 26 bytes after the key, zero bytes left out at the end

    QTest::newRow("not numbers give 0") << "x" << "" << "" << "" << "";
    // 300 is 0x12c, of which 0x2c is kept. 256 is 0x100, which leaves 0.
    QTest::newRow("numbers keep their low 8 bits") << "300" << "256" << "" << "" << "2c00";
    QTest::newRow("Latin-1 letters as their codes") << "1" << "2" << QString::fromUtf8("\xc3\x84\xc3\xbf") << ""
                                                     << "0102c4ff";
    // The literal is split before the B because a hexadecimal escape takes in the hexadecimal
    // digits that follow it, and B is one. The replaced character keeps its place, giving 41 00
    // 42. The tag is a single euro sign and becomes a zero byte.
    QTest::newRow("a character above U+00FF gives 0")
        << "1" << "2" << QString::fromUtf8("A\xc4\x80" "B") << QString::fromUtf8("\xe2\x82\xac") << "0102410042";
    // The serial number has 17 letters for 16 bytes and the tag 9 digits for 8: the Q and the 9
    // are dropped, and the serial number does not run over into the tag.
    QTest::newRow("longer texts are cut to their room")
        << "1" << "2" << "ABCDEFGHIJKLMNOPQ" << "123456789"
        << "0102" + QString::fromLatin1(QByteArray("ABCDEFGHIJKLMNOP12345678").toHex());
}

void tst_ManufactureData::writeRecord()
{
    QFETCH(QString, subModel);
    QFETCH(QString, revision);
    QFETCH(QString, serial);
    QFETCH(QString, tag);
    QFETCH(QString, expectedData);

    uint8_t record[kManufactureRecordBytes];
    // Filled with a value other than zero, so that a byte which buildManufactureRecord() leaves
    // unwritten shows up instead of passing for padding.
    std::fill(std::begin(record), std::end(record), uint8_t(0xAA));
    buildManufactureRecord(0xC0DE, subModel, revision, serial, tag, record);
    // The key 0xC0DE stands in front of the data, low byte first, as de c0. resize() then puts
    // back the trailing zero bytes that the rows leave out.
    QByteArray expected = QByteArray::fromHex("dec0" + expectedData.toLatin1());
    expected.resize(kManufactureRecordBytes, '\0');
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(record), kManufactureRecordBytes).toHex(), expected.toHex());
}

void tst_ManufactureData::ok_unchangedData_warnsAndAsksNoKey_data()
{
    QTest::addColumn<bool>("isReadFailing");
    QTest::newRow("as loaded") << false;
    // Empty fields count as 0 and match the values remembered before any read.
    QTest::newRow("read failed: empty fields") << true;
}

void tst_ManufactureData::ok_unchangedData_warnsAndAsksNoKey()
{
    QFETCH(bool, isReadFailing);
    if (isReadFailing)
        _hw->hand.setNoReply(kGetManufactureData);
    // With no reply from the hand the constructor waits until its read gives up, and the fields
    // stay empty.
    ManufactureDataDialog dialog(kNode, protocol());
    _hw->hand.clearReceived();
    // One box is expected and it is the warning: the comparison with the remembered data comes
    // before the key prompt, so no key is asked and no request goes out.
    answer(1);
    click(dialog, "pushButton_Ok");

    QCOMPARE(shownTexts(), QStringList{kSameData});
    QCOMPARE(_modal->records().at(0).title, QStringLiteral("Warning"));
    QVERIFY(traffic().isEmpty());
}

void tst_ManufactureData::ok_writesTheRecord_data()
{
    QTest::addColumn<QString>("subModel");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("keyText");       // null: the key prompt is cancelled
    QTest::addColumn<QString>("expectedWrite"); // payload of the write request; empty: none sent
    QTest::addColumn<bool>("isAccepted");       // the hand took it: success box and a new read

    // 42 hexadecimal digits are 21 bytes. Together with the five bytes 03 04 53 4e 31 they fill
    // the 26 data bytes after the key.
    const QString zeros21 = QString(42, QLatin1Char('0'));
    QTest::newRow("example record") << "3" << "4" << "SN1" << "" << "BEEF"
                                    << "efbe0304534e31" + zeros21 << true;
    QTest::newRow("lower-case key") << "3" << "4" << "SN1" << "" << "beef" << "efbe0304534e31" + zeros21 << true;
    QTest::newRow("empty sub model writes 0") << "" << "4" << "SN1" << "" << "BEEF"
                                              << "efbe0004534e31" + zeros21 << true;
    // Both texts fill their room completely, so the record holds no padding: 2 bytes of numbers,
    // 16 of serial number and 8 of tag.
    QTest::newRow("full serial number and tag")
        << "255" << "0" << "ABCDEFGHIJKLMNOP" << "TAG12345" << "BEEF"
        << "efbeff00" + QString::fromLatin1(QByteArray("ABCDEFGHIJKLMNOPTAG12345").toHex()) << true;
    QTest::newRow("key refused by the hand: nothing shown") << "3" << "4" << "SN1" << "" << "1234"
                                                            << "34120304534e31" + zeros21 << false;
    // QString() and "" are different cases here: the null string makes the test cancel the prompt,
    // while the empty string is entered and accepted with OK.
    QTest::newRow("key prompt cancelled") << "3" << "4" << "SN1" << "" << QString() << "" << false;
    QTest::newRow("key not hexadecimal") << "3" << "4" << "SN1" << "" << "BEEG" << "" << false;
    QTest::newRow("empty key") << "3" << "4" << "SN1" << "" << "" << "" << false;
}

void tst_ManufactureData::ok_writesTheRecord()
{
    QFETCH(QString, subModel);
    QFETCH(QString, revision);
    QFETCH(QString, serial);
    QFETCH(QString, tag);
    QFETCH(QString, keyText);
    QFETCH(QString, expectedWrite);
    QFETCH(bool, isAccepted);

    ManufactureDataDialog dialog(kNode, protocol());
    dialog.show();
    edit(dialog, "lineEdit_SubModel")->setText(subModel);
    edit(dialog, "lineEdit_HardwareRevision")->setText(revision);
    edit(dialog, "lineEdit_SerialNumber")->setText(serial);
    edit(dialog, "lineEdit_CustomerTag")->setText(tag);
    // Drops the read made by the constructor, so that the traffic below starts with what Ok sends.
    _hw->hand.clearReceived();

    // Stays -1 if no input dialog comes up, which makes the check for the password echo fail.
    int echoMode = -1;
    auto typeKey = [&echoMode, keyText](QWidget* w) {
        if (auto* input = qobject_cast<QInputDialog*>(w)) {
            echoMode = input->textEchoMode();
            ModalHelper::fillText(w, keyText);
        }
    };
    if (keyText.isNull()) {
        // The first refusal cancels the key prompt and the second waits for a box that should not
        // come.
        _modal->reject({}, kUnexpectedBoxWaitMs);
        _modal->reject({}, kUnexpectedBoxWaitMs);
    } else {
        answer(isAccepted ? 2 : 1, typeKey);
    }
    click(dialog, "pushButton_Ok");

    QCOMPARE(_modal->records().at(0).text, kKeyPrompt);
    QCOMPARE(_modal->records().at(0).title, QStringLiteral("VarnSetting"));
    if (!keyText.isNull())
        QCOMPARE(echoMode, int(QLineEdit::Password));
    // A successful write is followed by a read of the record. A refused one ends after the write,
    // and a key that is cancelled, empty or not hexadecimal sends nothing.
    const QStringList expectedTraffic = expectedWrite.isEmpty() ? QStringList()
                                        : isAccepted            ? QStringList{"65:" + expectedWrite, "3e:"}
                                                                : QStringList{"65:" + expectedWrite};
    QCOMPARE(traffic(), expectedTraffic);
    if (isAccepted) {
        QCOMPARE(shownTexts(), (QStringList{kKeyPrompt, kSuccess}));
        QCOMPARE(_modal->records().at(1).title, QStringLiteral("Success"));
        QCOMPARE(_modal->records().at(1).icon, int(QMessageBox::Information));
    } else {
        QCOMPARE(shownTexts(), QStringList{kKeyPrompt});
    }
    // What the fields show: the hand's data read back after a write, else what the user typed.
    QCOMPARE(edit(dialog, "lineEdit_SubModel")->text(), isAccepted && subModel.isEmpty() ? "0" : subModel);
    QCOMPARE(edit(dialog, "lineEdit_SerialNumber")->text(), serial);
    // Ok never closes the dialog.
    QVERIFY(dialog.isVisible());
}

void tst_ManufactureData::ok_fieldsTheMaskCannotShow_unEditedGoBackAsTheHandGaveThem_data()
{
    QTest::addColumn<QString>("field");         // the edit changed before Ok; empty: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expectedWrite"); // the 26 data bytes after the key; empty: nothing written

    // The hand holds sub model 1, revision 2, serial "SN-01" and tag "T_1 x".
    const QByteArray serial = QByteArray("SN-01").toHex() + QByteArray(22, '0');
    // The tag takes 16 digits: 10 for "T_1 x" and 6 zeros.
    const QByteArray tag = QByteArray("T_1 x").toHex() + QByteArray(6, '0');
    QTest::newRow("nothing edited: the unchanged box, nothing written") << "" << "" << "";
    QTest::newRow("sub model edited: serial and tag as the hand gave them")
        << "lineEdit_SubModel" << "7" << QString::fromLatin1("0702" + serial + tag);
    QTest::newRow("serial edited: the typed serial, the tag as the hand gave it")
        << "lineEdit_SerialNumber" << "SN02"
        << QString::fromLatin1("0102" + QByteArray("SN02").toHex() + QByteArray(24, '0') + tag);
    QTest::newRow("tag edited: the serial as the hand gave it, the typed tag")
        << "lineEdit_CustomerTag" << "T2" << QString::fromLatin1("0102" + serial + QByteArray("T2").toHex()
                                                                  + QByteArray(12, '0'));
}

// Checks that a field left alone is written with the bytes read from the hand and not with the
// text shown. Taken from the display, "SN-01" would go back as "SN01" when the user had changed
// nothing but the sub model.
void tst_ManufactureData::ok_fieldsTheMaskCannotShow_unEditedGoBackAsTheHandGaveThem()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, expectedWrite);
    const std::vector<uint8_t> held = record26("0102" "534e2d3031" "0000000000000000000000" "545f312078");
    // Replaces the record of init() before the dialog is built and reads it.
    _hw->hand.model().manufactureData = held;

    ManufactureDataDialog dialog(kNode, protocol());
    dialog.show();
    // The input masks take letters and digits only, so '-', '_' and the space are not shown.
    QCOMPARE(edit(dialog, "lineEdit_SerialNumber")->text(), QStringLiteral("SN01"));
    QCOMPARE(edit(dialog, "lineEdit_CustomerTag")->text(), QStringLiteral("T1x"));
    if (!field.isEmpty())
        edit(dialog, qPrintable(field))->setText(text);
    _hw->hand.clearReceived();

    const bool isWritten = !expectedWrite.isEmpty();
    // A write brings two boxes, the key prompt and the success box. Without a change there is just
    // the warning, which the fill leaves alone.
    answer(isWritten ? 2 : 1, [](QWidget* w) {
        if (qobject_cast<QInputDialog*>(w))
            ModalHelper::fillText(w, QStringLiteral("BEEF"));
    });
    click(dialog, "pushButton_Ok");

    if (!isWritten) {
        QCOMPARE(shownTexts(), QStringList{kSameData});
        QCOMPARE(traffic(), QStringList());
        QCOMPARE(_hw->hand.model().manufactureData, held);
        return;
    }
    QCOMPARE(shownTexts(), (QStringList{kKeyPrompt, kSuccess}));
    QCOMPARE(traffic(), (QStringList{"65:efbe" + expectedWrite, "3e:"}));
    // The hand's model is checked besides the request, to see that the bytes sent are also the
    // bytes stored.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(_hw->hand.model().manufactureData.data()), 26).toHex(),
             expectedWrite.toLatin1());
}

void tst_ManufactureData::ok_onModbusHand_comparesKeyAndWritesDataBytes_data()
{
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<bool>("isWritten");
    QTest::newRow("configured key") << "BEEF" << true;
    QTest::newRow("another key") << "BEEE" << false;
}

// Over the register protocol the typed key is compared with the configured one on this side and is
// not sent. A wrong key therefore leaves no write among the accesses, where the serial hand
// receives the write and refuses it.
void tst_ManufactureData::ok_onModbusHand_comparesKeyAndWritesDataBytes()
{
    QFETCH(QString, keyText);
    QFETCH(bool, isWritten);

    std::shared_ptr<VarnProtocol> registers = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, 1, 0);
    if (!registers)
        QSKIP("the factory does not serve the Modbus-RTU register protocol");
    // The comparison uses the key from the settings, so it has to be set before Ok is clicked.
    // cleanup() restores the default.
    ProtocolSettings::setManufactureKey(kHandKey);
    VirtualHandModbus modbusHand(1);
    modbusHand.withModel([](HandModel& model) {
        model.nodeId = 1;
        model.manufactureData = record26("0102414200430000000000000000000000005431");
        return 0;
    });
    QVERIFY(modbusHand.open());
    QVERIFY(registers->connect(qPrintable(modbusHand.slavePath()), 115200));

    {
        ManufactureDataDialog dialog(1, registers);
        QCOMPARE(edit(dialog, "lineEdit_SerialNumber")->text(), QStringLiteral("ABC"));
        edit(dialog, "lineEdit_SubModel")->setText(QStringLiteral("3"));
        edit(dialog, "lineEdit_HardwareRevision")->setText(QStringLiteral("4"));
        edit(dialog, "lineEdit_SerialNumber")->setText(QStringLiteral("SN1"));
        edit(dialog, "lineEdit_CustomerTag")->clear();
        modbusHand.clearAccesses();
        answer(isWritten ? 2 : 1, [keyText](QWidget* w) {
            if (qobject_cast<QInputDialog*>(w))
                ModalHelper::fillText(w, keyText);
        });
        click(dialog, "pushButton_Ok");

        // Every access other than a read of holding registers is collected, so a write by another
        // function would be noticed as well. The read after a successful write is filtered out.
        std::vector<VirtualHandModbus::Access> writes;
        for (const VirtualHandModbus::Access& access : modbusHand.accesses()) {
            if (access.function != VirtualHandModbus::kReadHoldingRegisters)
                writes.push_back(access);
        }
        const std::vector<uint8_t> expectedData =
            isWritten ? record26("0304534e31") : record26("0102414200430000000000000000000000005431");
        QCOMPARE(modbusHand.model().manufactureData, expectedData);
        if (isWritten) {
            // Thirteen registers from 1215, two data bytes each, the first one high; the key is not sent.
            QCOMPARE(writes.size(), size_t(1));
            QCOMPARE(writes[0].start, uint16_t(1215));
            // 0x0304 holds sub model 3 and revision 4, 0x534E the letters "SN", and 0x3100 the
            // digit 1 with a zero byte after it.
            const std::vector<uint16_t> expectedWords{0x0304, 0x534E, 0x3100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            QCOMPARE(writes[0].values, expectedWords);
            QCOMPARE(shownTexts(), (QStringList{kKeyPrompt, kSuccess}));
            QCOMPARE(edit(dialog, "lineEdit_SerialNumber")->text(), QStringLiteral("SN1"));
        } else {
            QVERIFY(writes.empty());
            QCOMPARE(shownTexts(), QStringList{kKeyPrompt});
        }
    }
    registers->disconnect();
}

void tst_ManufactureData::canRegisterProtocol_opensEmptyAndWritesNothing()
{
    std::shared_ptr<VarnProtocol> canRegisters = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CANBUS, 1, 0);
    if (!canRegisters)
        QSKIP("the factory does not serve the CAN register protocol");
    // The protocol serves neither operation: no link is needed to see that.
    ManufactureDataDialog dialog(kNode, canRegisters);
    QCOMPARE(edit(dialog, "lineEdit_SubModel")->text(), QString());
    QCOMPARE(edit(dialog, "lineEdit_SerialNumber")->text(), QString());
    edit(dialog, "lineEdit_SubModel")->setText(QStringLiteral("3"));
    // The key is accepted, yet neither a success box nor a warning follows, and the typed sub
    // model stays in the field. The fill needs no check for the kind of box, since the prompt is
    // the one box accepted.
    answer(1, [](QWidget* w) { ModalHelper::fillText(w, QStringLiteral("BEEF")); });
    click(dialog, "pushButton_Ok");

    QCOMPARE(shownTexts(), QStringList{kKeyPrompt});
    QCOMPARE(edit(dialog, "lineEdit_SubModel")->text(), QStringLiteral("3"));
}

void tst_ManufactureData::reload_readsAgain()
{
    ManufactureDataDialog dialog(kNode, protocol());
    // Typed before the Reload, so it is replaced by the hand's data. Text typed while a read is
    // waiting is treated differently, see okDuringReloadWait_writesOrKeepsTheTypedValues().
    edit(dialog, "lineEdit_SerialNumber")->setText(QStringLiteral("XYZ"));
    // The 16 bytes of the serial number are zero, which shows as an empty field. The 0x41 is byte
    // 18, the first of the tag.
    _hw->hand.model().manufactureData = record26("07080000000000000000000000000000000041");
    _hw->hand.clearReceived();
    click(dialog, "pushButton_Reload");

    QCOMPARE(traffic(), QStringList{"3e:"});
    QCOMPARE(edit(dialog, "lineEdit_SubModel")->text(), QStringLiteral("7"));
    QCOMPARE(edit(dialog, "lineEdit_HardwareRevision")->text(), QStringLiteral("8"));
    QCOMPARE(edit(dialog, "lineEdit_SerialNumber")->text(), QString());
    QCOMPARE(edit(dialog, "lineEdit_CustomerTag")->text(), QStringLiteral("A"));
    // The reloaded values are the ones remembered: Ok now finds nothing changed.
    answer(1);
    click(dialog, "pushButton_Ok");
    QCOMPARE(shownTexts(), QStringList{kSameData});
}

void tst_ManufactureData::withoutProtocol_reloadAndOkDoNothing()
{
    std::shared_ptr<VarnProtocol> none;
    ManufactureDataDialog dialog(kNode, none);
    // The 9 differs from the empty field, so it is the missing protocol and not the check for
    // unchanged data that keeps Ok from opening a box.
    edit(dialog, "lineEdit_SubModel")->setText(QStringLiteral("9"));
    answer(0);
    click(dialog, "pushButton_Reload");
    click(dialog, "pushButton_Ok");

    QCOMPARE(edit(dialog, "lineEdit_SubModel")->text(), QStringLiteral("9"));
    QCOMPARE(edit(dialog, "lineEdit_SerialNumber")->text(), QString());
    QCOMPARE(_modal->answeredCount(), 0);
    QVERIFY(traffic().isEmpty());
}

void tst_ManufactureData::menuAction_opensModalDialogForSelectedNode_data()
{
    QTest::addColumn<bool>("isSelected");
    QTest::newRow("hand selected") << true;
    QTest::newRow("no device entry") << false;
}

void tst_ManufactureData::menuAction_opensModalDialogForSelectedNode()
{
    QFETCH(bool, isSelected);
    // The list is cleared before clearReceived(), so that requests caused by losing the selection
    // are not counted.
    if (!isSelected)
        _hw->widget<QComboBox>(QStringLiteral("comboBox_Devices"))->clear();
    auto* tabs = _hw->widget<QTabWidget>(QStringLiteral("tabWidget"));
    // Starts away from the first tab: the 0 checked later then proves that the action changed the
    // tab before the dialog opened.
    tabs->setCurrentIndex(2);
    _hw->hand.clearReceived();

    // Becomes null when the dialog is destroyed, which is how the test sees that the action does
    // not keep it.
    QPointer<QDialog> opened;
    bool isModal = false;
    int tabWhileOpen = -1;
    QString serial;
    // The callback runs while the dialog is open. Its state is copied out here because the dialog
    // no longer exists once the action has returned.
    _modal->reject([&](QWidget* w) {
        opened = qobject_cast<QDialog*>(w);
        isModal = w->isModal();
        tabWhileOpen = tabs->currentIndex();
        serial = w->findChild<QLineEdit*>(QStringLiteral("lineEdit_SerialNumber"))->text();
    });
    _hw->widget<QAction>(QStringLiteral("action_Manufacture_Data"))->trigger();

    QVERIFY(_modal->waitAnswered(1));
    QCOMPARE(_modal->records().at(0).className, QStringLiteral("ManufactureDataDialog"));
    QCOMPARE(_modal->records().at(0).title, QStringLiteral("Manufacture Data"));
    QVERIFY(isModal);
    QCOMPARE(tabWhileOpen, 0);
    // Destroyed when it returns.
    QVERIFY(opened.isNull());
    // Without a device entry the node is 0, which the hand (node 2) does not answer.
    QCOMPARE(serial, isSelected ? QStringLiteral("ABC") : QString());
    // requests() is used instead of traffic(), which lists node 2 alone and would miss the request
    // to node 0.
    const QList<VirtualHand::Request> requests = _hw->hand.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(int(requests[0].node), isSelected ? int(kNode) : 0);
    QCOMPARE(int(requests[0].command), int(kGetManufactureData));
}

void tst_ManufactureData::okDuringReloadWait_writesOrKeepsTheTypedValues_data()
{
    QTest::addColumn<int>("modbusLayout");  // 0: the window's serial hand
    QTest::addColumn<int>("lateMs");

    for (int late : {16, 60}) {
        QTest::addRow("serial, %d ms late", late) << 0 << late;
        QTest::addRow("Modbus layout 1, %d ms late", late) << 1 << late;
        QTest::addRow("Modbus layout 2, %d ms late", late) << 2 << late;
    }
}

// Reload, then Sub Model 7 and Ok while the hand has the Reload's read and has not answered it yet.
// Either the write reached the hand with the typed values, or Ok could not be clicked and the field
// still shows 7, so that Ok after the wait writes it.
void tst_ManufactureData::okDuringReloadWait_writesOrKeepsTheTypedValues()
{
    QFETCH(int, modbusLayout);
    QFETCH(int, lateMs);
    // 1, 2, "ABC", "T1" as in init(): only the sub model changes.
    const std::vector<uint8_t> written = record26("07024142004300000000000000000000000054310000000000");

    std::shared_ptr<VarnProtocol> linkProtocol = protocol();
    std::unique_ptr<VirtualHandModbus> modbusHand;
    // These two functions hide which hand is in use: whether the Reload's read has arrived, and
    // which record the hand holds now.
    std::function<bool()> hasReload;
    std::function<std::vector<uint8_t>()> handRecord;
    if (modbusLayout == 0) {
        _hw->hand.setReplyDelay(kGetManufactureData, lateMs);
        hasReload = [this] { return traffic().contains(QStringLiteral("3e:")); };
        handRecord = [this] { return _hw->hand.model().manufactureData; };
    } else {
        linkProtocol = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_MODBUS_RTU, uint8_t(modbusLayout), 0);
        if (!linkProtocol)
            QSKIP("the factory does not serve this Modbus-RTU register layout");
        // As the register protocol compares the key on this side, the "BEEF" typed later must
        // match the setting.
        ProtocolSettings::setManufactureKey(kHandKey);
        modbusHand = std::make_unique<VirtualHandModbus>(modbusLayout);
        // Copies node, key and record from the serial hand, so the same node number and the same
        // expected record serve all layouts.
        modbusHand->withModel([this](HandModel& model) {
            model = _hw->hand.model();
            return 0;
        });
        QVERIFY(modbusHand->open());
        QVERIFY(linkProtocol->connect(qPrintable(modbusHand->slavePath()), 115200));
        // First register of the record in the layout. The delay and the search for the Reload's
        // read both go by this address.
        const uint16_t block = modbusLayout == 1 ? 1215 : 1265;
        modbusHand->setReplyDelay(block, lateMs);
        hasReload = [&modbusHand, block] {
            const std::vector<VirtualHandModbus::Access> accesses = modbusHand->accesses();
            return std::any_of(accesses.begin(), accesses.end(), [block](const VirtualHandModbus::Access& access) {
                return access.function == VirtualHandModbus::kReadHoldingRegisters && access.start == block;
            });
        };
        handRecord = [&modbusHand] { return modbusHand->model().manufactureData; };
    }
    // Declared before the dialog and after the Modbus hand: locals go in reverse order, so the
    // dialog is destroyed first, then the link is closed, and the hand goes last.
    const auto disconnectModbus = qScopeGuard([&] {
        if (modbusHand)
            linkProtocol->disconnect();
    });

    ManufactureDataDialog dialog(kNode, linkProtocol);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* subModel = edit(dialog, "lineEdit_SubModel");
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Ok"));
    QCOMPARE(subModel->text(), QStringLiteral("1"));
    // The constructor has already read the record once. If that read stayed in the log,
    // hasReload() would be true before Reload is clicked and the edit would come too early.
    _hw->hand.clearReceived();
    if (modbusHand)
        modbusHand->clearAccesses();

    // The key prompt wherever it comes, then the success box of the write.
    auto typeKey = [](QWidget* w) {
        if (qobject_cast<QInputDialog*>(w))
            ModalHelper::fillText(w, QStringLiteral("BEEF"));
    };
    answer(2, typeKey);
    auto* reload = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Reload"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"));
    // Gives Reload the focus beforehand, so that the check after the wait can tell whether
    // disabling the button moved it.
    reload->setFocus();
    bool isInsideWait = false;
    int boxesInWait = -1;
    QList<bool> enabledInWait;
    QTimer onRead;
    // With interval 0 the timer runs whenever the waiting read lets events through. The click on
    // Reload below returns after that read has ended, so the edit and the click on Ok have to come
    // from here.
    onRead.setInterval(0);
    connect(&onRead, &QTimer::timeout, this, [&] {
        if (!hasReload())
            return;
        // Stopped before anything else, because a click on Ok may open a box whose event loop
        // would fire the timer again.
        onRead.stop();
        // Records that a protocol call is really waiting at this moment. Without this the test
        // could pass with an edit made after the answer.
        isInsideWait = VarnProtocol::waitingOperations() > 0;
        // Taken before the typing and the click, which could change the state of the buttons.
        enabledInWait = {reload->isEnabled(), ok->isEnabled(), cancel->isEnabled()};
        subModel->selectAll();
        QTest::keyClicks(subModel, QStringLiteral("7"));
        QTest::mouseClick(ok, Qt::LeftButton);
        boxesInWait = _modal->answeredCount();
    });
    onRead.start();
    QTest::mouseClick(reload, Qt::LeftButton);
    // If the read never showed up, the timer is still running here. isInsideWait is then false and
    // the next check fails.
    onRead.stop();

    QVERIFY2(isInsideWait, "the edit and Ok came after the Reload's wait");
    // Both outcomes are accepted. If Ok worked during the wait, the hand already holds the 7.
    // Otherwise the buttons were disabled, and the click below must write it. The checks after the
    // branch are the same for both.
    if (handRecord() != written) {
        // Nothing was written: then Ok could not be clicked, and the typed value outlived the Reload.
        QCOMPARE(boxesInWait, 0);
        QCOMPARE(enabledInWait, (QList<bool>{false, false, false}));
        QCOMPARE(subModel->text(), QStringLiteral("7"));
        // The disabled Reload did not pass its focus on to a field.
        QCOMPARE(dialog.focusWidget(), reload);
        QVERIFY(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    }
    QCOMPARE(handRecord(), written);
    QCOMPARE(shownTexts(), (QStringList{kKeyPrompt, kSuccess}));
    QCOMPARE(subModel->text(), QStringLiteral("7"));
}

// Another caller's exchange holds the link when Ok writes: the write is refused before anything goes
// out, and the dialog says so instead of showing nothing as for a refusal by the hand.
void tst_ManufactureData::ok_linkBusyWithAnotherCall_reportsTheWriteNotSent()
{
    ManufactureDataDialog dialog(kNode, protocol());
    dialog.show();
    edit(dialog, "lineEdit_SubModel")->setText(QStringLiteral("3"));
    // The delay belongs to the finger position command, so the other caller's request stays
    // unanswered long enough for Ok to be clicked.
    _hw->hand.setReplyDelay(kGetFingerPosAbs, 60);
    _hw->hand.clearReceived();
    answer(2, [](QWidget* w) {
        if (qobject_cast<QInputDialog*>(w))
            ModalHelper::fillText(w, QStringLiteral("BEEF"));
    });
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Ok"));
    bool isOkEnabled = false;
    // Held in a shared pointer so that the lambda can disconnect itself. Its own copy keeps the
    // connection object alive for as long as the lambda may run.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&_hw->hand, &VirtualHand::requestReceived, this, [&, connection](uint8_t, uint8_t command) {
        if (command != kGetFingerPosAbs)
            return;
        // One click is enough: disconnecting first keeps a further position request from starting
        // another.
        disconnect(*connection);
        // Posted instead of called directly, so the click comes from the event loop inside the
        // waiting call and not from within the hand's signal.
        QTimer::singleShot(0, &dialog, [&] {
            isOkEnabled = ok->isEnabled();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    });
    uint16_t position = 0;
    // This is the other caller: it lets events through while it waits, and the whole sequence of
    // Ok, key prompt and warning begins in there. STATUS_OK shows that the refused write did not
    // disturb its exchange.
    QCOMPARE(protocol()->getFingerPosAbs(kNode, 5, nullptr, &position), VarnProtocol::STATUS_OK);

    // The dialog's own call was not waiting, so its Ok was there to click.
    QVERIFY(isOkEnabled);
    QCOMPARE(shownTexts(), (QStringList{kKeyPrompt, kNotSent}));
    QCOMPARE(_modal->records().at(1).title, QStringLiteral("Warning"));
    QCOMPARE(_modal->records().at(1).icon, int(QMessageBox::Warning));
    // The finger position request is the sole traffic: the write was turned away without a byte on
    // the line. The typed 3 stays in the field for another try, and the hand keeps sub model 1.
    QCOMPARE(traffic(), QStringList{"0a:05"});
    QCOMPARE(edit(dialog, "lineEdit_SubModel")->text(), QStringLiteral("3"));
    QCOMPARE(_hw->hand.model().manufactureData.at(0), uint8_t(1));
}

// A field typed into while the write waits keeps the typed text when the record is read back; the
// fields left alone show the hand's record.
void tst_ManufactureData::editDuringWriteWait_isKeptAfterTheReadBack()
{
    ManufactureDataDialog dialog(kNode, protocol());
    dialog.show();
    edit(dialog, "lineEdit_SubModel")->setText(QStringLiteral("3"));
    auto* serial = edit(dialog, "lineEdit_SerialNumber");
    // The write's answer is late, which leaves time to type into a field after the data were
    // collected from the dialog.
    _hw->hand.setReplyDelay(kSetManufactureData, 60);
    _hw->hand.clearReceived();
    auto typeKey = [](QWidget* w) {
        if (qobject_cast<QInputDialog*>(w))
            ModalHelper::fillText(w, QStringLiteral("BEEF"));
    };
    answer(2, typeKey);
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Ok"));
    bool isOkEnabledInWait = true;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&_hw->hand, &VirtualHand::requestReceived, this, [&, connection](uint8_t, uint8_t command) {
        if (command != kSetManufactureData)
            return;
        disconnect(*connection);
        // The context object drops the pending call if the dialog has gone. Ok must be disabled at
        // this point, or a second write could be started during the first.
        QTimer::singleShot(0, &dialog, [&, serial] {
            isOkEnabledInWait = ok->isEnabled();
            serial->selectAll();
            QTest::keyClicks(serial, QStringLiteral("SN9"));
        });
    });
    // Returns after the key prompt, the write, the edit made during its wait, the read and the
    // success box.
    click(dialog, "pushButton_Ok");

    QVERIFY(!isOkEnabledInWait);
    QVERIFY(ok->isEnabled());
    QCOMPARE(traffic().size(), 2);
    QCOMPARE(traffic().at(1), QStringLiteral("3e:"));
    // The hand holds sub model 3 but the old serial number: "SN9" was typed after the record had
    // been put together, so it was not part of this write.
    QCOMPARE(_hw->hand.model().manufactureData, record26("03024142004300000000000000000000000054310000000000"));
    QCOMPARE(edit(dialog, "lineEdit_SubModel")->text(), QStringLiteral("3"));
    QCOMPARE(serial->text(), QStringLiteral("SN9"));
    // The read-back is remembered: the next Ok writes the typed serial number.
    _modal.reset(new ModalHelper);
    _hw->hand.clearReceived();
    // The new helper begins with an empty queue. The previous one still held the refusal that the
    // first answer(2) left over, which could have met this key prompt.
    answer(2, typeKey);
    click(dialog, "pushButton_Ok");
    QCOMPARE(shownTexts(), (QStringList{kKeyPrompt, kSuccess}));
    // The whole serial number is replaced: 53 4e 39 and zero bytes, with nothing left of the old
    // "C" at byte 5. The sub model from the first write and the tag "T1" are unchanged.
    QCOMPARE(_hw->hand.model().manufactureData, record26("0302534e39000000000000000000000000005431"));
}

// The class with Q_OBJECT is defined in this .cpp, so the moc file has to be included after it.
QTEST_MAIN(tst_ManufactureData)
#include "tst_ManufactureData.moc"
