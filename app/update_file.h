#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

// A firmware update file (".upd", text): an optional header line "HW:<type>,<version>" and one image
// line of hexadecimal byte pairs. The image is a run of records, each a 16-bit big-endian length L
// followed by L body bytes; the records tile the image exactly.
struct UpdateFile
{
    bool hasHeader = false;
    uint8_t hardwareType = 0;
    uint8_t hardwareVersion = 0;
    QByteArray image;
};

enum class UpdateFileStatus {
    Ok,
    Invalid,   // no image line: an empty file, or a header line alone
    Damaged,   // a pair that is not hexadecimal, an odd digit count, or records that do not tile
};

// True when line starts with "HW:", one or two hexadecimal digits, ",", one or two hexadecimal digits
// (either case); the rest of the line is ignored.
bool parseHardwareHeader(const QByteArray& line, uint8_t* type, uint8_t* version);

// Turns the lines as read in text mode (line breaks kept, CR LF already LF) into the header and the
// image. secondLine is the image line when firstLine is a header, and is ignored otherwise. onByte,
// when set, gets 200 * k / (image line length) after byte k of the image is converted.
UpdateFileStatus parseUpdateLines(const QByteArray& firstLine, const QByteArray& secondLine, UpdateFile* file,
                                  const std::function<void(int)>& onByte = {});

// Offset of the first record of image that runs past its end (or a single byte left where a length
// is due); -1 when the records tile the image exactly.
qsizetype firstBrokenRecord(const QByteArray& image);
