#pragma once

#include "sequence_data.h"

#include <QObject>

class QFile;

// Holds the sequence being edited in the Sequence tab, and loads and saves it. Sends no notification:
// the tab refreshes its own widgets after each change.
class SequenceManager : public QObject
{
    Q_OBJECT

public:
    explicit SequenceManager(QObject* parent = nullptr);

    // Version 1, type "position", no steps.
    void clearSequenceData();
    // 0 "position", 1 "angle"; any other value changes nothing. Step values are not converted.
    void setPositionType(int type);
    // The step operations do nothing for an index outside the sequence (insert: 0..step count).
    void updateSequenceDataItem(int index, const SequenceDataItem& item);
    void swapSequenceDataItem(int a, int b);
    void removeSequenceDataItem(int index);
    void insertSequenceDataItem(int index, const SequenceDataItem& item);
    // Reads a sequence file; false for a missing, unreadable or invalid file, which keeps the sequence.
    bool loadSequenceData(QFile& file);
    // Writes the sequence to the file's name, replacing an existing file only after a complete write;
    // false when it cannot be written in full (the old file is then unchanged) or the name is a pipe,
    // a device or a folder.
    bool saveSequenceData(QFile& file);

    SequenceData _sequenceData;
};
