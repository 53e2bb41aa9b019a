#include "joint_angles.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kSnapHundredths = 1e-6;
}

uint16_t editTextToUInt16(const QString& text)
{
    bool ok = false;
    const ushort value = text.toUShort(&ok, 10);
    return ok ? value : 0;
}

uint16_t editTextToLow16(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? static_cast<uint16_t>(value) : 0;
}

uint8_t editTextToSpeed(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? static_cast<uint8_t>(value) : 0;
}

float editTextToFloat(const QString& text)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok ? value : 0.0f;
}

int16_t angleTextToHundredths(const QString& text)
{
    bool ok = false;
    const double degrees = text.toDouble(&ok);
    if (!ok)
        return 0;
    double hundredths = degrees * 100.0;
    // A typed "-12.69" is -1268.99999... in binary; truncating that would move the motor one hundredth
    // short of what was typed (and of what was read back), so snap what is within rounding noise of a
    // whole hundredth before truncating the rest ("12.345" stays 1234).
    const double nearest = std::round(hundredths);
    if (std::fabs(hundredths - nearest) < kSnapHundredths)
        hundredths = nearest;
    // Converting a double outside int to int is undefined; such a text is no angle of this hand.
    if (!std::isfinite(hundredths) || hundredths <= std::numeric_limits<int>::min() - 1.0 ||
        hundredths >= std::numeric_limits<int>::max() + 1.0)
        return 0;
    return static_cast<int16_t>(static_cast<int>(hundredths));
}

QString hundredthsToAngleText(int16_t hundredths)
{
    return QString::asprintf("%.2f", static_cast<double>(static_cast<float>(hundredths) / 100.0f));
}

int16_t angleValueToHundredths(float value)
{
    if (!std::isfinite(value) || value <= std::numeric_limits<int>::min() - 1.0 ||
        value >= std::numeric_limits<int>::max() + 1.0)
        return 0;
    return static_cast<int16_t>(static_cast<int>(value));
}
