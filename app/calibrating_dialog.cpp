#include "calibrating_dialog.h"

#include "ui_calibrating_dialog.h"

#include <QScopedValueRollback>

CalibratingDialog::CalibratingDialog(QWidget* parent, const QString& prompt, unsigned short startPos,
                                     unsigned short singleStep, std::function<void(int)> onValue)
    : QDialog(parent), ui(new Ui_CalibratingDialog), _onValue(std::move(onValue))
{
    // setupUi connects the value slot, so setting the start position below already moves the motor.
    ui->setupUi(this);
    ui->label_Prompt->setText(prompt);
    ui->spinBox_ThumbRootPos->setValue(startPos);
    ui->spinBox_ThumbRootPos->setSingleStep(singleStep);
}

CalibratingDialog::~CalibratingDialog()
{
    delete ui;
    _onValue = nullptr;
}

void CalibratingDialog::on_spinBox_ThumbRootPos_valueChanged(int value)
{
    if (!_onValue)
        return;
    // The callback waits for the hand's answer while events run, so an arrow click can land inside
    // it; a second move started there would be refused as busy. Keep the value for the loop below.
    _pendingValue = value;
    if (_isPassingValue)
        return;
    const QScopedValueRollback<bool> passing(_isPassingValue, true);
    while (_pendingValue) {
        const int next = *_pendingValue;
        _pendingValue.reset();
        _onValue(next);
    }
}
