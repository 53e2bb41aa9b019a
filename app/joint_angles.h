#pragma once

#include <cstdint>

#include <QString>

// Joint-angle limits of the six motors (thumb, index, middle, ring, little, thumb root), in
// hundredths of a degree; column 0 is the range a motor is driven over in angle mode.
inline constexpr int kJointMotorCount = 6;
inline constexpr int kJointLimitColumns = 4;

inline constexpr int Min_Joint_Angle[kJointMotorCount][kJointLimitColumns] = {
    {-1269, 14396, 15920, -3206},
    {9100, 6411, 14610, 1820},
    {8958, 6800, 14610, 2506},
    {8947, 6174, 14610, 1481},
    {8805, 6339, 14610, 2481},
    {-200, -200, -200, -200},
};

inline constexpr int Max_Joint_Angle[kJointMotorCount][kJointLimitColumns] = {
    {3676, 16774, 19113, 3634},
    {18091, 16938, 14610, 17472},
    {17852, 17181, 14610, 17401},
    {17904, 16697, 14610, 17144},
    {17733, 16938, 14610, 17173},
    {9200, 9200, 9200, 9200},
};

// Lenient conversions of panel edit texts: a text that is not a number gives 0, and integers are cut
// to the width the hand takes.

// Unsigned decimal 0..65535; 0 when not a number or above 65535.
uint16_t editTextToUInt16(const QString& text);
// Signed decimal (0 when not a number or outside int) cut to its low 16 bits.
uint16_t editTextToLow16(const QString& text);
// Signed decimal (0 when not a number or outside int) cut to its low 8 bits: a motor speed.
uint8_t editTextToSpeed(const QString& text);
// Decimal number; 0 when not a number.
float editTextToFloat(const QString& text);

// Degrees as typed to hundredths of a degree: times 100, truncated (after snapping binary rounding noise
// to the whole hundredth), cut to int16. A text that is not a number, or whose hundredths leave the int
// range, gives 0.
int16_t angleTextToHundredths(const QString& text);
// Hundredths of a degree shown as degrees with two decimals ("-12.69").
QString hundredthsToAngleText(int16_t hundredths);
// A queued angle (a float holding whole hundredths) as the hand takes it: truncated, cut to int16.
int16_t angleValueToHundredths(float value);
