/*
 * Turns one modal prompt into an optional 16-bit number; cancelling and text that does not parse
 * as hexadecimal both end as nullopt.
 */
#include "key_prompt.h"

#include <QInputDialog>
#include <QLineEdit>

std::optional<uint16_t> askForKey(QWidget* parent, const QString& prompt)
{
    bool isAccepted = false;
    const QString keyText = QInputDialog::getText(parent, QObject::tr("VarnSetting"), prompt, QLineEdit::Password,
                                                  QString(), &isAccepted);
    if (!isAccepted)
        return std::nullopt;
    bool isNumber = false;
    const int keyValue = keyText.toInt(&isNumber, 16);
    if (!isNumber)
        return std::nullopt;
    // Longer input loses its upper digits: "12345" gives 0x2345.
    return static_cast<uint16_t>(keyValue & 0xFFFF);
}
