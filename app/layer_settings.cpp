/*
 * Carries settings from the ini file down to the transport and the protocols, which are handed
 * values and do not read the file here.
 */
#include "layer_settings.h"

#include "port_list.h"
#include "protocol_settings.h"
#include "startup.h"
#include "transport_settings.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

std::optional<uint16_t> manufactureKeyFromSetting(const QVariant& stored)
{
    // Only an absent entry gets the default: an empty string is a valid variant, fails the number
    // test below and gives no key.
    if (!stored.isValid())
        return ProtocolSettings::kDefaultManufactureKey;
    QString text = stored.toString().trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool isNumber = false;
    const uint value = text.toUInt(&isNumber, 16);
    // "10000" reads as 65536 and is refused, not cut to 0.
    if (!isNumber || value > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

void applyLayerSettings()
{
    TransportSettings::setCanPlugin(canPluginSetting());
    const QSettings settings(settingsFilePath(), QSettings::IniFormat);
    const std::optional<uint16_t> key = manufactureKeyFromSetting(settings.value(QStringLiteral("manufacture_key")));
    if (!key)
        qCWarning(lcStartup) << "setting manufacture_key is not a 16-bit hexadecimal value; manufacture data "
                                "writes are refused";
    ProtocolSettings::setManufactureKey(key);
}
