/*
 * Turns a motion sequence into JSON and back. toJSON() writes the fields as they stand, while
 * fromJSON() checks the version, the position type and the presence of the steps in that order,
 * then builds the steps in a local list with each number forced into its range. The object is
 * assigned after the last check, so a refused input leaves it untouched.
 */
#include "sequence_data.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

const QString SequenceData::POS_TYPE_POSITION = QStringLiteral("position");
const QString SequenceData::POS_TYPE_ANGLE = QStringLiteral("angle");

namespace {

constexpr int kFormatVersion = 1;
constexpr int kDelayMinMs = 0;
constexpr int kDelayMaxMs = 65535;
constexpr int kTicksMin = 0;
constexpr int kTicksMax = 65535;
constexpr int kAngleMin = -32768;
constexpr int kAngleMax = 32767;
// The lower bound is 1, so a speed given as 0, as text or as a fraction reads as 0 and is raised
// to 1.
constexpr int kSpeedMin = 1;
constexpr int kSpeedMax = 255;

// Reads every element as an integer (0 for anything that is not a whole number in the int range),
// clamped to min..max.
QList<int> clampedInts(const QJsonValue& value, int min, int max)
{
    // A missing key or a value that is not an array gives an empty list, not a refusal.
    QList<int> values;
    const QJsonArray array = value.toArray();
    values.reserve(array.size());
    for (const QJsonValue& element : array)
        values.append(std::clamp(element.toInt(0), min, max));
    return values;
}

QJsonArray intArray(const QList<int>& values)
{
    QJsonArray array;
    for (int value : values)
        array.append(value);
    return array;
}

// Returns false in each case, so that fromJSON() can log and leave in one statement.
bool refuse(const char* reason, const QByteArray& input)
{
    qDebug().noquote().nospace() << reason << input;
    return false;
}

} // namespace

QByteArray SequenceData::toJSON() const
{
    QJsonArray steps;
    for (const SequenceDataItem& item : sequences) {
        QJsonObject step;
        step.insert(QStringLiteral("delay"), item.delay);
        step.insert(QStringLiteral("position"), intArray(item.position));
        step.insert(QStringLiteral("speed"), intArray(item.speed));
        steps.append(step);
    }
    // QJsonObject keeps its members sorted by key, which gives the file its alphabetical order.
    QJsonObject root;
    root.insert(QStringLiteral("position_type"), position_type);
    root.insert(QStringLiteral("sequences"), steps);
    root.insert(QStringLiteral("version"), version);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SequenceData::fromJSON(const QByteArray& input)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(input, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse("Invalid json: parse fail: ", input);

    // A top-level array reads as an empty object.
    const QJsonObject root = document.object();
    if (!root.contains(QLatin1String("version")))
        return refuse("Invalid json: invalid version: ", input);
    // A version given as text, such as "1", reads as 0 and is refused here.
    if (root.value(QLatin1String("version")).toInt(0) != kFormatVersion)
        return refuse("Invalid json: unsupported version: ", input);

    if (!root.contains(QLatin1String("position_type")))
        return refuse("Invalid json: invalid position_type: ", input);
    const QString type = root.value(QLatin1String("position_type")).toString();
    if (type != POS_TYPE_POSITION && type != POS_TYPE_ANGLE)
        return refuse("Invalid json: unsupported position_type: ", input);

    if (!root.contains(QLatin1String("sequences")))
        return refuse("Invalid json: invalid sequences: ", input);
    // The type has to be known before the steps are read, because it sets the limits: 40000 stays
    // 40000 as ticks but becomes 32767 as an angle.
    const bool isAngle = type == POS_TYPE_ANGLE;
    const int positionMin = isAngle ? kAngleMin : kTicksMin;
    const int positionMax = isAngle ? kAngleMax : kTicksMax;

    QList<SequenceDataItem> steps;
    const QJsonArray array = root.value(QLatin1String("sequences")).toArray();
    steps.reserve(array.size());
    for (const QJsonValue& element : array) {
        // An element that is not an object still becomes a step, with delay 0 and two empty lists.
        // The lengths of position and speed are not compared, so code that uses a step must check
        // each list.
        const QJsonObject object = element.toObject();
        SequenceDataItem step;
        // 70000 becomes 65535 and -5 becomes 0.
        step.delay = std::clamp(object.value(QLatin1String("delay")).toInt(0), kDelayMinMs, kDelayMaxMs);
        step.position = clampedInts(object.value(QLatin1String("position")), positionMin, positionMax);
        step.speed = clampedInts(object.value(QLatin1String("speed")), kSpeedMin, kSpeedMax);
        steps.append(step);
    }

    version = kFormatVersion;
    position_type = type;
    sequences = steps;
    return true;
}
