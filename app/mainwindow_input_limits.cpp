// Range checks of the window's numeric edits, installed once by the constructor.

#include "mainwindow.h"

#include "input_limits.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>

// Binds each row of the input limit table to the edits it names, so a limit is changed in the
// table and not here. The names are looked up among the window's children, which must therefore
// exist already; an unknown name is logged and skipped while the rest of the row is still
// installed. The row's kind then picks one of three installers, each of which attaches a text test
// and a status bar hint to every edit.
void MainWindow::setLineEditListInputLimit()
{
    for (const InputLimitRow& row : inputLimitTable()) {
        QList<QLineEdit*> edits;
        for (const QString& name : inputLimitObjectNames(row)) {
            auto* edit = findChild<QLineEdit*>(name);
            if (edit)
                edits.append(edit);
            else
                qWarning() << "no edit" << name << "for an input check";
        }
        switch (row.check) {
        case InputCheck::Integer:
            on_setLineEditInputValidateInt(edits, int(row.min), int(row.max));
            break;
        case InputCheck::Decimal:
            on_setLineEditInputValidateFloat(edits, float(row.min), float(row.max));
            break;
        case InputCheck::PositionOrAngle:
            setLineEditInputValidatePosOrAngle(edits, findChild<QComboBox*>(QString::fromLatin1(row.modeComboName)));
            break;
        }
    }
}

// The limits are captured by value because the checks run long after this method has returned. The
// hint names the same range as the test.
void MainWindow::on_setLineEditInputValidateInt(QList<QLineEdit*> edits, int min, int max)
{
    for (QLineEdit* edit : std::as_const(edits)) {
        attachInputCheck(
            edit, [min, max](const QString& text) { return integerTextAccepted(text, min, max); },
            [this, min, max](int) { showErrorOnStatusBar(integerRangeHintText(min, max), Qt::red); });
    }
}

void MainWindow::on_setLineEditInputValidateFloat(QList<QLineEdit*> edits, float min, float max)
{
    for (QLineEdit* edit : std::as_const(edits)) {
        attachInputCheck(
            edit, [min, max](const QString& text) { return decimalTextAccepted(text, min, max); },
            [this, min, max](int) { showErrorOnStatusBar(decimalRangeHintText(min, max), Qt::red); });
    }
}

// The mode is looked up at each check, not at installation, so one edit follows the combo box
// between ticks and degrees.
void MainWindow::setLineEditInputValidatePosOrAngle(QList<QLineEdit*> edits, const QComboBox* modeCombo)
{
    constexpr int kMaxPosition = 65535;
    constexpr int kAngleModeIndex = 1;
    // Angle mode shows signed degrees with two decimals; the tick check would cut them.
    const auto isAngleMode = [modeCombo] { return modeCombo && modeCombo->currentIndex() == kAngleModeIndex; };
    for (QLineEdit* edit : std::as_const(edits)) {
        attachInputCheck(
            edit,
            [isAngleMode](const QString& text) {
                return isAngleMode() ? angleTextAccepted(text) : integerTextAccepted(text, 0, kMaxPosition);
            },
            [this, isAngleMode](int) {
                showErrorOnStatusBar(isAngleMode() ? decimalRangeHintText(kAngleMinDegree, kAngleMaxDegree)
                                                   : integerRangeHintText(0, kMaxPosition),
                                     Qt::red);
            });
    }
}
