#pragma once

#include <QString>

#include <cstdint>

// Failure text of a device operation: "beep(0x0a, ...) returned 0xff (sub err 0x1b)".
QString operationFailedText(const QString& operation, uint8_t node, uint8_t status, uint8_t nodeError);

// Time-out text with the protocol's name: "Timeout for SerialCtrl node '0x0a'...".
QString timeoutText(const QString& protocolName, uint8_t node);

// Two lower-case hexadecimal digits, zero-padded: 10 gives "0a".
QString hexByte(uint8_t value);
