/*
 * Turns the text of an update file into an optional hardware header and a binary image, and checks
 * the image before handing it over. parseUpdateLines drives the rest: it tries the first line as a
 * header, decodes the image line pair by pair, then has firstBrokenRecord walk the records. The
 * result is built in a local UpdateFile, so the caller's object stays untouched unless the status
 * is Ok.
 */
#include "update_file.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One or two hexadecimal digits at pos; advances pos past them. False when there is none.
bool takeHexByte(const QByteArray& line, qsizetype& pos, uint8_t* value)
{
    int result = 0;
    int digits = 0;
    // Stops at the first non-digit or after two digits: "1B," gives 0x1B and "5," gives 5, while
    // in "1B2" the 2 stays unread for the caller to judge.
    while (digits < 2 && pos < line.size()) {
        const int digit = hexDigit(line[pos]);
        if (digit < 0)
            break;
        result = result * 16 + digit;
        ++digits;
        ++pos;
    }
    if (digits == 0)
        return false;
    *value = static_cast<uint8_t>(result);
    return true;
}

} // namespace

bool parseHardwareHeader(const QByteArray& line, uint8_t* type, uint8_t* version)
{
    if (!line.startsWith("HW:"))
        return false;
    qsizetype pos = 3;
    uint8_t parsedType = 0;
    uint8_t parsedVersion = 0;
    if (!takeHexByte(line, pos, &parsedType))
        return false;
    if (pos >= line.size() || line[pos] != ',')
        return false;
    ++pos;
    if (!takeHexByte(line, pos, &parsedVersion))
        return false;
    *type = parsedType;
    *version = parsedVersion;
    return true;
}

qsizetype firstBrokenRecord(const QByteArray& image)
{
    qsizetype offset = 0;
    const qsizetype size = image.size();
    while (offset < size) {
        if (size - offset < 2)
            return offset;
        // The casts keep a byte of 0x80 or more from turning negative where char is signed: 00 FE
        // must give 254.
        const qsizetype length = (static_cast<uint8_t>(image[offset]) << 8) | static_cast<uint8_t>(image[offset + 1]);
        // At least two bytes are left here, so the right side cannot be negative. A length of 0
        // passes and still advances by 2, so the loop ends.
        if (length > size - offset - 2)
            return offset;
        offset += length + 2;
    }
    return -1;
}

UpdateFileStatus parseUpdateLines(const QByteArray& firstLine, const QByteArray& secondLine, UpdateFile* file,
                                  const std::function<void(int)>& onByte)
{
    UpdateFile parsed;
    parsed.hasHeader = parseHardwareHeader(firstLine, &parsed.hardwareType, &parsed.hardwareVersion);
    const QByteArray& line = parsed.hasHeader ? secondLine : firstLine;
    if (line.isEmpty())
        return UpdateFileStatus::Invalid;
    // A last digit without its partner would be half a byte: the file is cut or mangled.
    if (line.size() % 2 != 0)
        return UpdateFileStatus::Damaged;

    const qsizetype count = line.size() / 2;
    parsed.image.resize(count);
    for (qsizetype k = 0; k < count; ++k) {
        const int high = hexDigit(line[2 * k]);
        const int low = hexDigit(line[2 * k + 1]);
        if (high < 0 || low < 0)
            return UpdateFileStatus::Damaged;
        parsed.image[k] = static_cast<char>(high * 16 + low);
        // The line holds two digits per byte, which makes this a percentage: four digits report
        // 50, then 100.
        if (onByte)
            onByte(static_cast<int>(200 * static_cast<qint64>(k + 1) / line.size()));
    }
    // Every record goes out whole: one that runs past the image would be sent short or read beyond it.
    if (firstBrokenRecord(parsed.image) >= 0)
        return UpdateFileStatus::Damaged;
    // A null file asks for the check alone.
    if (file)
        *file = std::move(parsed);
    return UpdateFileStatus::Ok;
}
