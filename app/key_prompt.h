#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

// Asks for a hexadecimal key with its characters hidden; the low 16 bits of the number typed, or
// nothing when the user cancels or the text is not hexadecimal. The key is a secret: it is never
// logged or shown.
std::optional<uint16_t> askForKey(QWidget* parent, const QString& prompt);
