#include "virtual_can.h"

#include <QCanBus>
#include <QHostAddress>
#include <QTcpServer>

QString processVirtualCanChannel()
{
    static const QString channel = [] {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QString();
        const quint16 port = probe.serverPort();
        probe.close();
        return QString("tcp://127.0.0.1:%1/can0").arg(port);
    }();
    return channel;
}

bool hasVirtualCan()
{
    return QCanBus::instance()->plugins().contains("virtualcan");
}
