// The firmware server's version file up to the chosen entry: the first byte picks the firmware type,
// the rest is the body. A file name that passes the check must name a file directly inside the
// download folder of the hardware code.

#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include "firmware_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    QJsonObject versions;
    QString errorText;
    if (!parseVersionFile(body, &versions, &errorText))
        return 0;
    const QStringList types = firmwareTypes(versions);
    for (qsizetype i = 1; i < types.size(); ++i) {
        if (types[i - 1] > types[i])
            std::abort();
    }
    if (types.isEmpty())
        return 0;
    const FirmwareEntry entry = firmwareEntry(versions, types[choice % types.size()]);
    const QString path = downloadPath(QStringLiteral("1B01"), entry.file);
    if (path.isEmpty())
        return 0;
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("downloaded/1B01")));
    const QFileInfo target(QDir::current().absoluteFilePath(path));
    if (QDir::cleanPath(target.absolutePath()) != folder || target.fileName() != entry.file)
        std::abort();
    if (entry.file.contains(QLatin1Char('/')) || entry.file == QLatin1String(".."))
        std::abort();
    firmwareFileUrl(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("1B01"), entry.file);
    return 0;
}
