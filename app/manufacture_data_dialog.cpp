#include "manufacture_data_dialog.h"

#include "input_limits.h"
#include "key_prompt.h"
#include "ui_manufacture_data_dialog.h"

#include "varn_protocol.h"

#include <QLineEdit>
#include <QMessageBox>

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

void ManufactureDataDialog::loadData()
{
    if (!_protocol)
        return;
    uint8_t data[kManufactureDataBytes] = {};
    uint8_t length = kManufactureDataBytes;
    // The returned length is not used: bytes the hand did not send stay zero.
    if (_protocol->getManufactureData(_nodeId, data, &length) != VarnProtocol::STATUS_OK)
        return;
    _subModel = data[0];
    _hardwareRevision = data[1];
    std::copy_n(data + kSerialNumberOffset, kSerialNumberBytes, _serialNumberBytes.begin());
    std::copy_n(data + kCustomerTagOffset, kCustomerTagBytes, _customerTagBytes.begin());
    ui->lineEdit_SubModel->setText(QString::number(_subModel));
    ui->lineEdit_HardwareRevision->setText(QString::number(_hardwareRevision));
    ui->lineEdit_SerialNumber->setText(latin1Text(_serialNumberBytes.data(), kSerialNumberBytes));
    ui->lineEdit_CustomerTag->setText(latin1Text(_customerTagBytes.data(), kCustomerTagBytes));
    // The masks drop characters they cannot show ('-', '_', a space): remember what the fields show.
    _serialNumber = ui->lineEdit_SerialNumber->text();
    _customerTag = ui->lineEdit_CustomerTag->text();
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
    if (protocol->setManufactureData(_nodeId, record, kManufactureRecordBytes) != VarnProtocol::STATUS_OK)
        return;
    QMessageBox::information(this, tr("Success"), tr("Manufacture data set successfully."), QMessageBox::Ok);
    loadData();
}

void ManufactureDataDialog::on_pushButton_Cancel_clicked()
{
    reject();
}
