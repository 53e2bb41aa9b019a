#include "input_limits.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>

#include <cfloat>

TextCut cutBackUntilAccepted(const QString& text, int cursor, const TextCheck& accepts)
{
    TextCut cut{text, qBound(0, cursor, int(text.size())), 0};
    while (cut.cursor > 0 && !accepts(cut.text)) {
        int width = 1;
        if (cut.cursor >= 2 && cut.text.at(cut.cursor - 1).isLowSurrogate()
            && cut.text.at(cut.cursor - 2).isHighSurrogate())
            width = 2;
        cut.cursor -= width;
        cut.text.remove(cut.cursor, width);
        cut.removed += width;
    }
    return cut;
}

void attachInputCheck(QLineEdit* edit, TextCheck accepts, std::function<void(int removed)> onRefused)
{
    QObject::connect(
        edit, &QLineEdit::textChanged, edit,
        [edit, accepts = std::move(accepts), onRefused = std::move(onRefused)](const QString& text) {
            if (accepts(text))
                return;
            // Deleting one character per textChanged would recurse once per refused character: a long
            // paste overflows the stack. The cut is worked out on the text and applied in one step.
            const TextCut cut = cutBackUntilAccepted(text, edit->cursorPosition(), accepts);
            if (cut.removed > 0) {
                const QSignalBlocker blocker(edit);
                edit->setSelection(cut.cursor + cut.removed, -cut.removed);
                edit->backspace();
            }
            onRefused(cut.removed);
        },
        Qt::DirectConnection);
}

namespace {
// Reading a number costs time in proportion to its length, and a refused paste is read once per
// character cut: a page of pasted digits would hold the window for seconds. No value of these edits
// needs more characters than this.
constexpr int kMaxNumberTextLength = 32;
}

bool integerTextAccepted(const QString& text, int min, int max)
{
    if (text.isEmpty())
        return true;
    if (text.size() > kMaxNumberTextLength)
        return false;
    bool isNumber = false;
    const int value = text.toInt(&isNumber, 10);
    return isNumber && value >= min && value <= max;
}

bool decimalTextAccepted(const QString& text, float min, float max)
{
    if (text.isEmpty())
        return true;
    if (text.size() > kMaxNumberTextLength)
        return false;
    bool isNumber = false;
    const float value = text.toFloat(&isNumber);
    // Written so that NaN (QString::toFloat takes "nan") fails both comparisons.
    return isNumber && value >= min - FLT_EPSILON && value <= max + FLT_EPSILON;
}

bool angleTextAccepted(const QString& text)
{
    if (text == QLatin1String("-"))
        return true;
    return decimalTextAccepted(text, kAngleMinDegree, kAngleMaxDegree);
}

QString integerRangeHintText(int min, int max)
{
    return QCoreApplication::translate("MainWindow", "Please input number between %1 and %2").arg(min).arg(max);
}

QString decimalRangeHintText(float min, float max)
{
    return QCoreApplication::translate("MainWindow", "Please input number between %1 and %2")
        .arg(double(min), 0, 'f', 2)
        .arg(double(max), 0, 'f', 2);
}

const QList<InputLimitRow>& inputLimitTable()
{
    static const QList<InputLimitRow> table = {
        {"lineEdit_RunBrakeDistance", 0, InputCheck::Integer, 0, 65535, nullptr},
        {"lineEdit_RunAccelDistance", 0, InputCheck::Integer, 0, 65535, nullptr},
        {"lineEdit_RunSpeedRatio", 0, InputCheck::Decimal, 0, 655.35, nullptr},
        {"lineEdit_SettingCurrentLimit%1", 6, InputCheck::Integer, 0, 65535, nullptr},
        // The thumb root has no force sensor: its target edit only ever shows "NA" or "NULL", which
        // the check would delete, so it carries none.
        {"lineEdit_ForceTarget%1", 5, InputCheck::Integer, 0, 65535, nullptr},
        {"lineEdit_RunPos%1", 6, InputCheck::PositionOrAngle, 0, 65535, "comboBox_RunPosOrAngle"},
        {"lineEdit_SeqPos%1", 6, InputCheck::PositionOrAngle, 0, 65535, "comboBox_SeqPosOrAngle"},
        {"lineEdit_RunSpeed%1", 6, InputCheck::Integer, 0, 255, nullptr},
        {"lineEdit_SeqSpeed%1", 6, InputCheck::Integer, 0, 255, nullptr},
        {"lineEdit_SettingSpeed%1", 6, InputCheck::Integer, 0, 65535, nullptr},
        {"lineEdit_SettingCurrent%1", 6, InputCheck::Integer, 0, 65535, nullptr},
        {"lineEdit_SettingAfterPeriod%1", 6, InputCheck::Integer, 0, 65535, nullptr},
        {"lineEdit_SettingRetryPeriod%1", 6, InputCheck::Integer, 0, 65535, nullptr},
        {"lineEdit_ForceP%1", 6, InputCheck::Decimal, 0, 655.35, nullptr},
        {"lineEdit_ForceI%1", 6, InputCheck::Decimal, 0, 655.35, nullptr},
        {"lineEdit_ForceD%1", 6, InputCheck::Decimal, 0, 655.35, nullptr},
        {"lineEdit_ForceG%1", 6, InputCheck::Decimal, 0, 655.35, nullptr},
        {"lineEdit_SettingP%1", 6, InputCheck::Decimal, 0, 655.35, nullptr},
        {"lineEdit_SettingI%1", 6, InputCheck::Decimal, 0, 655.35, nullptr},
        {"lineEdit_SettingD%1", 6, InputCheck::Decimal, 0, 655.35, nullptr},
        {"lineEdit_SettingG%1", 6, InputCheck::Decimal, 0, 655.35, nullptr},
    };
    return table;
}

QStringList inputLimitObjectNames(const InputLimitRow& row)
{
    const QString name = QString::fromLatin1(row.objectName);
    if (row.motorCount == 0)
        return {name};
    QStringList names;
    for (int motor = 0; motor < row.motorCount; ++motor)
        names << name.arg(motor);
    return names;
}
