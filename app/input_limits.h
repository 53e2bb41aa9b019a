#pragma once

#include <QList>
#include <QString>

// Range checks of the numeric value edits. A check runs on every change of an edit's text; a text it
// refuses loses one character (QLineEdit::backspace) and the window shows rangeHintText in red.

// Integer check: an empty text passes; otherwise QString::toInt in base 10 must give min..max.
bool integerTextAccepted(const QString& text, int min, int max);

// Decimal check: an empty text passes; otherwise QString::toFloat must give a number within
// min..max, compared in single precision with a tolerance of FLT_EPSILON on both sides.
bool decimalTextAccepted(const QString& text, float min, float max);

// Joint angles in degrees as the Run and Sequence position edits hold them in angle mode: signed
// decimals whose hundredths fit the int16 the hand takes.
constexpr float kAngleMinDegree = -327.68f;
constexpr float kAngleMaxDegree = 327.67f;

// Angle check: the decimal check over kAngleMinDegree..kAngleMaxDegree, and a lone "-" passes so that
// a negative angle can be typed.
bool angleTextAccepted(const QString& text);

// "Please input number between 0 and 65535".
QString integerRangeHintText(int min, int max);
// "Please input number between 0.00 and 655.35".
QString decimalRangeHintText(float min, float max);

enum class InputCheck {
    Integer,
    Decimal,
    // Integer 0..65535 while the mode combo shows positions (index 0), the angle check otherwise.
    PositionOrAngle,
};

// One row of the edits that carry a check, in installation order.
struct InputLimitRow
{
    // Object name of the edit; for a per-motor row "%1" stands for the motor index.
    const char* objectName;
    // 0: one edit; n: the edits of motors 0..n-1.
    int motorCount;
    InputCheck check;
    double min;
    double max;
    // PositionOrAngle only: the combo that chooses between positions and angles.
    const char* modeComboName;
};

// Every checked edit of the window; no other edit gets a check.
const QList<InputLimitRow>& inputLimitTable();

// Object names of one row: one name, or one per motor of a per-motor row.
QStringList inputLimitObjectNames(const InputLimitRow& row);
