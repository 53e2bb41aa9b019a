#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class Ui_CalibratingDialog;

// One positioning step of the guided recalibration: a prompt and the thumb-root position, each new
// value of which goes to the callback (the caller moves the motor there). A value that changes while
// the callback waits for the hand goes to it once that call has returned: of several, only the
// latest, so the motor ends where the spin box shows. Ok accepts, Cancel rejects. The arrows, the
// typed digits, Ok and Cancel stay usable while a move waits, so no click made then is lost: Ok or
// Cancel clicked then ends the step once the move has returned.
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
    bool _isPassingValue = false;
    std::optional<int> _pendingValue;
};
