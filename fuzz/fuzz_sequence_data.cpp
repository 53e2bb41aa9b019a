// Reads arbitrary bytes as a sequence file. Whatever is accepted must survive the round trip: the
// writer's document reads back as the same sequence and writes the same bytes again. A refusal must
// leave the held sequence untouched. Violations abort.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QtGlobal>

#include "sequence_data.h"

namespace {

// The reader logs every refusal with the whole input; keep the fuzzer's output readable.
void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

SequenceData heldSequence()
{
    SequenceData data;
    data.position_type = SequenceData::POS_TYPE_ANGLE;
    SequenceDataItem item;
    item.position = {-1, 2};
    item.speed = {3};
    item.delay = 4;
    data.sequences = {item};
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(dropMessages), true);
    (void)installed;

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SequenceData read = heldSequence();
    if (!read.fromJSON(input)) {
        if (read != heldSequence())
            std::abort();
        return 0;
    }
    if (read.version != 1
        || (read.position_type != SequenceData::POS_TYPE_POSITION && read.position_type != SequenceData::POS_TYPE_ANGLE))
        std::abort();
    const bool isAngle = read.position_type == SequenceData::POS_TYPE_ANGLE;
    for (const SequenceDataItem& item : read.sequences) {
        if (item.delay < 0 || item.delay > 65535)
            std::abort();
        for (int value : item.position)
            if (value < (isAngle ? -32768 : 0) || value > (isAngle ? 32767 : 65535))
                std::abort();
        for (int value : item.speed)
            if (value < 1 || value > 255)
                std::abort();
    }

    const QByteArray written = read.toJSON();
    SequenceData reread;
    if (!reread.fromJSON(written) || reread != read || reread.toJSON() != written)
        std::abort();
    return 0;
}
