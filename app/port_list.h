#pragma once

#include <QList>
#include <QString>

class QComboBox;

// One entry of the port list: text "<name> (<description>)", the name as user data.
struct PortEntry
{
    QString text;
    QString name;
    bool isCanChannel;
};

// Item data role that marks an entry of the CAN channel listing, whatever its text says.
constexpr int kPortIsCanChannelRole = 0x0100 + 1; // Qt::UserRole + 1

// The CAN channels of the plugin, in its order, then the serial ports of the system, in its order.
// A plugin that is missing or lists nothing adds no CAN entry.
QList<PortEntry> listPortEntries(const QString& canPlugin);

// Appends the entries (text, user data = name, kPortIsCanChannelRole) and makes the last one current.
void fillPortCombo(QComboBox* combo, const QList<PortEntry>& entries);

// The "can_plugin" setting of setting.ini, "peakcan" when missing or empty; the window hands it to
// the transport (TransportSettings) whenever it lists the ports.
QString canPluginSetting();
