#include "manufacture_data_dialog.h"

#include "input_limits.h"
#include "key_prompt.h"
#include "ui_manufacture_data_dialog.h"

#include "varn_protocol.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int kNumberMin = 0;
constexpr int kNumberMax = 255;
constexpr int kSerialNumberOffset = 2;
constexpr int kCustomerTagOffset = kSerialNumberOffset + kSerialNumberBytes;
// A refused text warns once per character cut, as typing it one character at a time would; a long
// paste is cut back in one step and warns at most this often, not once per pasted character.
constexpr int kMostWarningsPerChange = 3;

// The decimal value of a field; 0 when it holds no number.
int fieldNumber(const QLineEdit* edit)
{
    return edit->text().toInt();
}

// Text of the non-zero bytes, each a Latin-1 character; zero bytes are skipped wherever they stand.
QString latin1Text(const uint8_t* bytes, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != 0)
            text.append(QChar(bytes[i]));
    }
    return text;
}

// What a field with this one's input mask shows for text: the masks drop characters they cannot show
// ('-', '_', a space).
QString shownByMask(const QLineEdit* field, const QString& text)
{
    QLineEdit probe;
    probe.setInputMask(field->inputMask());
    probe.setText(text);
    return probe.text();
}

void putLatin1(const QString& text, uint8_t* out, int room)
{
    const int count = std::min<int>(int(text.size()), room);
    for (int i = 0; i < room; ++i) {
        const char16_t code = i < count ? text.at(i).unicode() : 0;
        out[i] = code > 0xFF ? 0 : static_cast<uint8_t>(code);
    }
}

} // namespace

void buildManufactureRecord(uint16_t key, const QString& subModel, const QString& hardwareRevision,
                            const QString& serialNumber, const QString& customerTag,
                            uint8_t (&record)[kManufactureRecordBytes])
{
    record[0] = static_cast<uint8_t>(key & 0xFF);
    record[1] = static_cast<uint8_t>(key >> 8);
    record[2] = static_cast<uint8_t>(subModel.toInt() & 0xFF);
    record[3] = static_cast<uint8_t>(hardwareRevision.toInt() & 0xFF);
    putLatin1(serialNumber, record + 2 + kSerialNumberOffset, kSerialNumberBytes);
    putLatin1(customerTag, record + 2 + kCustomerTagOffset, kCustomerTagBytes);
}

// The busy state for as long as one of the dialog's device calls waits. Clicks are processed inside
// the wait, and a second call on the instance would be refused as busy, so the buttons are disabled.
// A disabled button hands its focus to the next field; the focus rests on the dialog instead and
// goes back to the button afterwards, unless the user has put it elsewhere meanwhile.
class ManufactureDataDialog::CallWait
{
public:
    explicit CallWait(ManufactureDataDialog& dialog)
        : _dialog(dialog)
    {
        QWidget* focused = dialog.focusWidget();
        for (QPushButton* button : dialog.buttons()) {
            if (button == focused) {
                _focusedButton = button;
                dialog.setFocus(Qt::OtherFocusReason);
            }
            _wasEnabled.append(button->isEnabled());
            button->setEnabled(false);
        }
    }

    ~CallWait()
    {
        const QList<QPushButton*> buttons = _dialog.buttons();
        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setEnabled(_wasEnabled.at(i));
        if (_focusedButton && _dialog.focusWidget() == &_dialog)
            _focusedButton->setFocus(Qt::OtherFocusReason);
    }

    CallWait(const CallWait&) = delete;
    CallWait& operator=(const CallWait&) = delete;

private:
    ManufactureDataDialog& _dialog;
    QList<bool> _wasEnabled;
    QPointer<QPushButton> _focusedButton;
};

ManufactureDataDialog::ManufactureDataDialog(unsigned char nodeId, std::shared_ptr<VarnProtocol>& protocol,
                                             QWidget* parent)
    : QDialog(parent), ui(new Ui_ManufactureDataDialog), _protocol(protocol), _nodeId(nodeId)
{
    ui->setupUi(this);
    _rangeLimitedEdits = {ui->lineEdit_SubModel, ui->lineEdit_HardwareRevision};
    loadData();
    // Attached after the first read: the values the hand holds are shown as they are.
    for (QLineEdit* edit : _rangeLimitedEdits) {
        attachInputCheck(
            edit, [](const QString& text) { return integerTextAccepted(text, kNumberMin, kNumberMax); },
            [this](int removed) {
                const int warnings = std::clamp(removed, 1, kMostWarningsPerChange);
                for (int i = 0; i < warnings; ++i)
                    QMessageBox::warning(this, tr("Warning"),
                                         tr("Please input number between %1 and %2").arg(kNumberMin).arg(kNumberMax),
                                         QMessageBox::Ok);
            });
    }
}

ManufactureDataDialog::~ManufactureDataDialog()
{
    _protocol.reset();
    delete ui;
}

QList<QPushButton*> ManufactureDataDialog::buttons() const
{
    return {ui->pushButton_Reload, ui->pushButton_Ok, ui->pushButton_Cancel};
}

std::array<QLineEdit*, 4> ManufactureDataDialog::fields() const
{
    return {ui->lineEdit_SubModel, ui->lineEdit_HardwareRevision, ui->lineEdit_SerialNumber, ui->lineEdit_CustomerTag};
}

ManufactureDataDialog::FieldTexts ManufactureDataDialog::fieldTexts() const
{
    const std::array<QLineEdit*, 4> edits = fields();
    return {edits[0]->text(), edits[1]->text(), edits[2]->text(), edits[3]->text()};
}

void ManufactureDataDialog::loadData()
{
    loadData(fieldTexts());
}

void ManufactureDataDialog::loadData(const FieldTexts& shown)
{
    if (!_protocol)
        return;
    uint8_t data[kManufactureDataBytes] = {};
    uint8_t length = kManufactureDataBytes;
    uint8_t status = VarnProtocol::STATUS_OK;
    {
        const CallWait wait(*this);
        status = _protocol->getManufactureData(_nodeId, data, &length);
    }
    // The returned length is not used: bytes the hand did not send stay zero.
    if (status != VarnProtocol::STATUS_OK)
        return;
    _subModel = data[0];
    _hardwareRevision = data[1];
    std::copy_n(data + kSerialNumberOffset, kSerialNumberBytes, _serialNumberBytes.begin());
    std::copy_n(data + kCustomerTagOffset, kCustomerTagBytes, _customerTagBytes.begin());
    const FieldTexts read{QString::number(_subModel), QString::number(_hardwareRevision),
                          latin1Text(_serialNumberBytes.data(), kSerialNumberBytes),
                          latin1Text(_customerTagBytes.data(), kCustomerTagBytes)};
    const std::array<QLineEdit*, 4> edits = fields();
    for (size_t i = 0; i < edits.size(); ++i) {
        if (edits[i]->text() == shown[i])
            edits[i]->setText(read[i]);
    }
    // Remember what the fields show for the hand's texts, so that Ok finds an untouched field unchanged.
    _serialNumber = shownByMask(ui->lineEdit_SerialNumber, read[2]);
    _customerTag = shownByMask(ui->lineEdit_CustomerTag, read[3]);
}

void ManufactureDataDialog::on_pushButton_Reload_clicked()
{
    loadData();
}

void ManufactureDataDialog::on_pushButton_Ok_clicked()
{
    // Our own reference for the call: the dialog keeps working on it whatever the window does meanwhile.
    const std::shared_ptr<VarnProtocol> protocol = _protocol;
    if (!protocol)
        return;
    if (fieldNumber(ui->lineEdit_SubModel) == _subModel
        && fieldNumber(ui->lineEdit_HardwareRevision) == _hardwareRevision
        && ui->lineEdit_SerialNumber->text() == _serialNumber && ui->lineEdit_CustomerTag->text() == _customerTag) {
        QMessageBox::warning(this, tr("Warning"), tr("Data cannot be the same as the previous data."), QMessageBox::Ok);
        return;
    }

    const std::optional<uint16_t> key = askForKey(this, tr("Please input key for set:"));
    if (!key)
        return;

    uint8_t record[kManufactureRecordBytes] = {};
    const QString serialNumber = ui->lineEdit_SerialNumber->text();
    const QString customerTag = ui->lineEdit_CustomerTag->text();
    buildManufactureRecord(*key, ui->lineEdit_SubModel->text(), ui->lineEdit_HardwareRevision->text(), serialNumber,
                           customerTag, record);
    // A text field left as shown keeps the hand's own bytes.
    if (serialNumber == _serialNumber)
        std::copy(_serialNumberBytes.begin(), _serialNumberBytes.end(), record + 2 + kSerialNumberOffset);
    if (customerTag == _customerTag)
        std::copy(_customerTagBytes.begin(), _customerTagBytes.end(), record + 2 + kCustomerTagOffset);
    const FieldTexts sent = fieldTexts();
    uint8_t status = VarnProtocol::STATUS_OK;
    {
        const CallWait wait(*this);
        status = protocol->setManufactureData(_nodeId, record, kManufactureRecordBytes);
    }
    if (status == VarnProtocol::STATUS_BUSY) {
        // Another exchange held the link and nothing went out. Unlike the hand's refusal, which the
        // technician may expect, this one would otherwise pass unseen.
        QMessageBox::warning(this, tr("Warning"),
                             tr("The data were not written: the link to the hand was busy. Please try again."),
                             QMessageBox::Ok);
        return;
    }
    if (status != VarnProtocol::STATUS_OK)
        return;
    QMessageBox::information(this, tr("Success"), tr("Manufacture data set successfully."), QMessageBox::Ok);
    loadData(sent);
}

void ManufactureDataDialog::on_pushButton_Cancel_clicked()
{
    reject();
}
