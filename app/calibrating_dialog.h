#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class Ui_CalibratingDialog;

// One positioning step of the guided recalibration: a prompt and the thumb-root position, each new
// value of which goes to the callback at once (the caller moves the motor there). Ok accepts, Cancel
// rejects.
class CalibratingDialog : public QDialog
{
    Q_OBJECT

public:
    // The spin box starts at startPos, so a start other than 0 calls the callback once with it.
    CalibratingDialog(QWidget* parent, const QString& prompt, unsigned short startPos, unsigned short singleStep,
                      std::function<void(int)> onValue);
    ~CalibratingDialog() override;

private slots:
    void on_spinBox_ThumbRootPos_valueChanged(int value);

private:
    Ui_CalibratingDialog* ui;
    std::function<void(int)> _onValue;
};
