// Update file parsing: any bytes as the file, split into lines as text mode reads them. Nothing may
// read past the image, an accepted image must tile into whole records, and every byte of it must be
// the value of its two hexadecimal digits on the image line.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QByteArray>

#include "update_file.h"

namespace {

// The next line with its line break, CR LF read as LF; pos moves past it.
QByteArray takeLine(const QByteArray& text, qsizetype& pos)
{
    const qsizetype end = text.indexOf('\n', pos);
    QByteArray line = text.mid(pos, end < 0 ? -1 : end - pos + 1);
    pos = end < 0 ? text.size() : end + 1;
    if (line.endsWith("\r\n"))
        line.remove(line.size() - 2, 1);
    return line;
}

// The value of one hexadecimal digit of either case, -1 for any other character.
int digitValue(char c)
{
    static const char kDigits[] = "0123456789abcdef0123456789ABCDEF";
    const char* found = c == '\0' ? nullptr : std::strchr(kDigits, c);
    return found ? static_cast<int>(found - kDigits) % 16 : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype pos = 0;
    const QByteArray first = takeLine(text, pos);
    const QByteArray second = takeLine(text, pos);

    int lastPercent = -1;
    UpdateFile file;
    const UpdateFileStatus status = parseUpdateLines(first, second, &file, [&lastPercent](int percent) {
        if (percent < lastPercent || percent > 100)
            std::abort();
        lastPercent = percent;
    });
    if (status != UpdateFileStatus::Ok)
        return 0;

    // The image line holds exactly two digits per byte, and each pair gives its byte.
    const QByteArray& line = file.hasHeader ? second : first;
    if (line.size() != 2 * file.image.size())
        std::abort();
    for (qsizetype k = 0; k < file.image.size(); ++k) {
        const int high = digitValue(line[2 * k]);
        const int low = digitValue(line[2 * k + 1]);
        if (high < 0 || low < 0 || static_cast<uint8_t>(file.image[k]) != high * 16 + low)
            std::abort();
    }

    // Walk the records the way the transfer does.
    const qsizetype total = file.image.size();
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.image.constData());
    qsizetype offset = 0;
    while (offset < total) {
        if (total - offset < 2)
            std::abort();
        const qsizetype recordSize = ((bytes[offset] << 8) | bytes[offset + 1]) + 2;
        if (recordSize > total - offset)
            std::abort();
        offset += recordSize;
    }
    if (total == 0 || lastPercent != 100)
        std::abort();
    return 0;
}
