#pragma once

#include <QList>
#include <QString>

#include <functional>

class QLineEdit;

// Range checks of the numeric value edits. A check runs on every change of an edit's text; a text it
// refuses is cut back from the cursor, one character at a time as QLineEdit::backspace deletes, until
// the check passes, and the window shows the range hint in red once.

// A text check: true when the text may stay in the edit.
using TextCheck = std::function<bool(const QString& text)>;

// Where a refused text ends up: the text, the cursor and the number of characters deleted.
struct TextCut
{
    QString text;
    int cursor = 0;
    int removed = 0;
};

// Deletes the character before the cursor (both halves of a surrogate pair) until accepts(text) holds
// or nothing is left before the cursor; a text that passes is returned unchanged with removed 0.
TextCut cutBackUntilAccepted(const QString& text, int cursor, const TextCheck& accepts);

// Binds accepts to every change of the edit's text (typed, pasted or set by the program). A refused
// text is cut back as cutBackUntilAccepted says, as one edit step and with the edit's signals blocked,
// so no further textChanged runs for the shorter texts; then onRefused(removed) runs once. Meant for
// edits without an input mask. The binding lives as long as the edit.
void attachInputCheck(QLineEdit* edit, TextCheck accepts, std::function<void(int removed)> onRefused);

// Integer check: an empty text passes; a text of more than 32 characters fails; otherwise
// QString::toInt in base 10 must give min..max.
bool integerTextAccepted(const QString& text, int min, int max);

// Decimal check: an empty text passes; a text of more than 32 characters fails; otherwise
// QString::toFloat must give a number within min..max, compared in single precision with a tolerance
// of FLT_EPSILON on both sides.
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
