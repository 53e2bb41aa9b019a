#include "calibrating_dialog.h"

#include "ui_calibrating_dialog.h"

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
    if (_onValue)
        _onValue(value);
}
