#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QLineEdit;
class QPushButton;
class Ui_ManufactureDataDialog;
class VarnProtocol;

// Byte sizes of the manufacture data record: as read (sub model, hardware revision, 16-byte serial
// number, 8-byte customer tag) and as written (the 16-bit key, low byte first, in front).
constexpr int kManufactureDataBytes = 26;
constexpr int kManufactureRecordBytes = 28;
constexpr int kSerialNumberBytes = 16;
constexpr int kCustomerTagBytes = 8;

// The 28-byte write record: key low and high byte, the two numbers' low 8 bits (0 for a text that
// is not a decimal number), then the serial number and the customer tag, one Latin-1 byte per
// character (0 for a character above U+00FF), padded with zero bytes.
void buildManufactureRecord(uint16_t key, const QString& subModel, const QString& hardwareRevision,
                            const QString& serialNumber, const QString& customerTag,
                            uint8_t (&record)[kManufactureRecordBytes]);

// Shows the manufacture data of one hand, reloads them, and writes them on Ok behind a key that the
// user types. Ok never closes the dialog; Cancel does. While one of its calls waits for the hand, its
// buttons are disabled and the fields stay open for typing: what is typed then is kept.
class ManufactureDataDialog : public QDialog
{
    Q_OBJECT

public:
    // Reads the hand's data into the fields (nothing without a protocol), then checks the two number
    // fields on every change.
    ManufactureDataDialog(unsigned char nodeId, std::shared_ptr<VarnProtocol>& protocol, QWidget* parent = nullptr);
    ~ManufactureDataDialog() override;

    // Reads the record into the fields and remembers it; a failed read changes nothing.
    void loadData();

private slots:
    void on_pushButton_Reload_clicked();
    void on_pushButton_Ok_clicked();
    void on_pushButton_Cancel_clicked();

private:
    class CallWait;
    // Texts of the four fields, in form order.
    using FieldTexts = std::array<QString, 4>;

    std::array<QLineEdit*, 4> fields() const;
    FieldTexts fieldTexts() const;
    // Reads the record and remembers it; a field whose text is no longer shown has been typed into
    // during the call and keeps what was typed.
    void loadData(const FieldTexts& shown);
    QList<QPushButton*> buttons() const;

    Ui_ManufactureDataDialog* ui;
    std::shared_ptr<VarnProtocol> _protocol;
    // The values of the last successful read as the fields show them: Ok compares the fields with these.
    int _subModel = 0;
    int _hardwareRevision = 0;
    QString _serialNumber;
    QString _customerTag;
    uint8_t _nodeId;
    QList<QLineEdit*> _rangeLimitedEdits;
    // The text bytes as the hand gave them. The input masks show letters and digits only, so a field
    // the technician did not edit writes these back, not what its mask left of them.
    std::array<uint8_t, kSerialNumberBytes> _serialNumberBytes{};
    std::array<uint8_t, kCustomerTagBytes> _customerTagBytes{};
};
