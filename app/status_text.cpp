#include "status_text.h"

#include <QCoreApplication>

QString hexByte(uint8_t value)
{
    return QString::number(value, 16).rightJustified(2, QLatin1Char('0'));
}

QString operationFailedText(const QString& operation, uint8_t node, uint8_t status, uint8_t nodeError)
{
    // The operation name goes in after the arguments, so a '%' in it is never taken as a placeholder.
    return operation
        + QCoreApplication::translate("MainWindow", "(0x%1, ...) returned 0x%2 (sub err 0x%3)")
              .arg(hexByte(node), hexByte(status), hexByte(nodeError));
}

QString timeoutText(const QString& protocolName, uint8_t node)
{
    return QCoreApplication::translate("MainWindow", "Timeout for %1 node '0x%2'...").arg(protocolName, hexByte(node));
}
