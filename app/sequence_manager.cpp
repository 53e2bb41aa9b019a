#include "sequence_manager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

SequenceManager::SequenceManager(QObject* parent)
    : QObject(parent)
{
    clearSequenceData();
}

void SequenceManager::clearSequenceData()
{
    _sequenceData.version = 1;
    _sequenceData.position_type = SequenceData::POS_TYPE_POSITION;
    _sequenceData.sequences.clear();
}

void SequenceManager::setPositionType(int type)
{
    if (type == 0)
        _sequenceData.position_type = SequenceData::POS_TYPE_POSITION;
    else if (type == 1)
        _sequenceData.position_type = SequenceData::POS_TYPE_ANGLE;
}

void SequenceManager::updateSequenceDataItem(int index, const SequenceDataItem& item)
{
    if (index < 0 || index >= _sequenceData.sequences.size())
        return;
    _sequenceData.sequences[index] = item;
}

void SequenceManager::swapSequenceDataItem(int a, int b)
{
    const int count = static_cast<int>(_sequenceData.sequences.size());
    if (a < 0 || a >= count || b < 0 || b >= count)
        return;
    _sequenceData.sequences.swapItemsAt(a, b);
}

void SequenceManager::removeSequenceDataItem(int index)
{
    if (index < 0 || index >= _sequenceData.sequences.size())
        return;
    _sequenceData.sequences.removeAt(index);
}

void SequenceManager::insertSequenceDataItem(int index, const SequenceDataItem& item)
{
    if (index < 0 || index > _sequenceData.sequences.size())
        return;
    _sequenceData.sequences.insert(index, item);
}

bool SequenceManager::loadSequenceData(QFile& file)
{
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "can't open error!";
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();
    return _sequenceData.fromJSON(content);
}

bool SequenceManager::saveSequenceData(QFile& file)
{
    const QString name = file.fileName();
    // A named pipe or a device node holds no sequence to keep: replacing it would remove the node, and
    // writing into it would hand the document to whatever reads there (or block until something does).
    const QFileInfo target(name);
    if (target.exists() && !target.isFile()) {
        qDebug() << "can't open error!";
        return false;
    }
    // The document goes to a file of its own beside the target, which replaces the old file only once
    // it is complete: a full disk leaves the previous sequence as it was.
    QSaveFile saved(name);
    if (!saved.open(QIODevice::WriteOnly)) {
        qDebug() << "can't open error!";
        return false;
    }
    const QByteArray content = _sequenceData.toJSON();
    if (saved.write(content) != content.size())
        saved.cancelWriting();
    if (!saved.commit()) {
        qDebug() << "can't write error!";
        return false;
    }
    return true;
}
