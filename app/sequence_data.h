#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One step of a motion sequence: a target and a speed per motor, in motor order (0 thumb .. 5 thumb
// root), and the wait in ms counted from the moment the step is sent.
struct SequenceDataItem
{
    // Ticks 0..65535 for position type "position", hundredths of a degree -32768..32767 for "angle".
    QList<int> position;
    // 1..255, sent to the hand as an 8-bit speed.
    QList<int> speed;
    // 0..65535 ms.
    int delay = 0;

    bool operator==(const SequenceDataItem& other) const
    {
        return position == other.position && speed == other.speed && delay == other.delay;
    }
    bool operator!=(const SequenceDataItem& other) const { return !(*this == other); }
};

// A motion sequence and its JSON file form.
class SequenceData
{
public:
    static const QString POS_TYPE_POSITION;  // "position"
    static const QString POS_TYPE_ANGLE;     // "angle"

    int version = 1;
    // How every position value of every step is read; compared case-sensitively.
    QString position_type = QStringLiteral("position");
    // The steps in play order.
    QList<SequenceDataItem> sequences;

    // Indented JSON, members in alphabetical order; nothing checked or clamped.
    QByteArray toJSON() const;
    // Validates a sequence file and replaces this sequence with it; false (with a debug line holding
    // the reason and the whole input) leaves this sequence exactly as it was. Values out of range are
    // clamped, not refused.
    bool fromJSON(const QByteArray& input);

    bool operator==(const SequenceData& other) const
    {
        return version == other.version && position_type == other.position_type && sequences == other.sequences;
    }
    bool operator!=(const SequenceData& other) const { return !(*this == other); }
};
