/*
 * Builds the list of connection choices and puts it into a combo box. canPluginSetting() supplies
 * the plugin name, listPortEntries() asks Qt for that plugin's CAN channels and for the serial
 * ports, and fillPortCombo() stores each entry with its name and a CAN flag, so a reader of the
 * combo need not parse the text.
 */
#include "port_list.h"

#include "startup.h"
#include "transport_settings.h"

#include <QCanBus>
#include <QComboBox>
#include <QLoggingCategory>
#include <QSerialPortInfo>
#include <QSettings>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

static_assert(kPortIsCanChannelRole == Qt::UserRole + 1, "role must follow Qt::UserRole");

QList<PortEntry> listPortEntries(const QString& canPlugin)
{
    QList<PortEntry> entries;
    QString errorText;
    const QList<QCanBusDeviceInfo> channels = QCanBus::instance()->availableDevices(canPlugin, &errorText);
    if (!errorText.isEmpty())
        qCDebug(lcStartup) << "CAN plugin" << canPlugin << "lists no channels:" << errorText;
    for (const QCanBusDeviceInfo& channel : channels)
        entries.append({channel.name() + QStringLiteral(" (") + channel.description() + QStringLiteral(")"),
                        channel.name(), true});
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports)
        entries.append({port.portName() + QStringLiteral(" (") + port.description() + QStringLiteral(")"),
                        port.portName(), false});
    return entries;
}

void fillPortCombo(QComboBox* combo, const QList<PortEntry>& entries)
{
    for (const PortEntry& entry : entries) {
        combo->addItem(entry.text, entry.name);
        combo->setItemData(combo->count() - 1, entry.isCanChannel, kPortIsCanChannelRole);
    }
    // With a list from listPortEntries() the last entry is a serial port if the system has one:
    // two channels and one port give index 2, the port.
    if (combo->count() > 0)
        combo->setCurrentIndex(combo->count() - 1);
}

QString canPluginSetting()
{
    const QSettings settings(settingsFilePath(), QSettings::IniFormat);
    // Trimmed first, so a value of blanks counts as empty and yields the default.
    const QString plugin = settings.value(QStringLiteral("can_plugin")).toString().trimmed();
    return plugin.isEmpty() ? QString::fromLatin1(TransportSettings::kDefaultCanPlugin) : plugin;
}
