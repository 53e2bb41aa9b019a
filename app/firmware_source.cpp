/*
 * Builds the addresses of a firmware server's files, reads its version file and works out where a
 * download is stored. The usual path is versionFileUrl, parseVersionFile, then firmwareTypes and
 * firmwareEntry, whose file name goes to firmwareFileUrl and downloadPath. Only downloadPath runs
 * the checks on code and name itself; the address builders insert the code as given. Nothing here
 * touches the network or writes a file.
 */
#include "firmware_source.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>

const char* const VERSION_FILE_PATTERN = "%1/firmwares/%2/latest_version.json";
const char* const UPD_FILE_PATTERN = "%1/firmwares/%2/%3";
const char* const kDownloadFolder = "downloaded";

bool isHardwareCode(const QString& code)
{
    if (code.size() != 4)
        return false;
    // Plain character ranges are used because QChar::isDigit would also accept digits of other
    // scripts. Lower case fails: "1b01" is no code.
    return std::all_of(code.cbegin(), code.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

// The pattern adds the slash after the base, so a base that ends in one gives two.
QString versionFileUrl(const QString& base, const QString& code)
{
    return QString::fromLatin1(VERSION_FILE_PATTERN).arg(base, code);
}

// One arg call with all three parts scans the pattern once. Chained calls could take the %20 of an
// encoded space for another place marker.
QString firmwareFileUrl(const QString& base, const QString& code, const QString& file)
{
    // A '?', '#' or '%' in the name must stay part of the name, not start a query or an escape.
    return QString::fromLatin1(UPD_FILE_PATTERN).arg(base, code, QString::fromLatin1(QUrl::toPercentEncoding(file)));
}

namespace {

int defaultPort(const QString& scheme)
{
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
        return 80;
    if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return 443;
    // Other schemes have no known default, so two addresses that both leave out the port still
    // compare equal.
    return -1;
}

} // namespace

bool isSameOrigin(const QUrl& a, const QUrl& b)
{
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    // https without a port matches https with port 443, but not http without a port, as both
    // scheme and port differ.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(defaultPort(a.scheme())) == b.port(defaultPort(b.scheme()));
}

// Both output pointers may be null. On failure *versions keeps its former content, and on success
// *errorText does.
bool parseVersionFile(const QByteArray& body, QJsonObject* versions, QString* errorText)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        if (errorText)
            *errorText = error.errorString();
        return false;
    }
    if (versions)
        *versions = document.object();
    return true;
}

QStringList firmwareTypes(const QJsonObject& versions)
{
    QStringList types = versions.keys();
    // The comparison is case-sensitive, so upper-case names come before lower-case ones.
    types.sort();
    return types;
}

FirmwareEntry firmwareEntry(const QJsonObject& versions, const QString& type)
{
    // An unknown type, or one whose value is not an object, gives an empty object here and so
    // three empty strings. The order below must match the members of FirmwareEntry.
    const QJsonObject entry = versions.value(type).toObject();
    return {entry.value(QLatin1String("version")).toString(), entry.value(QLatin1String("file")).toString(),
            entry.value(QLatin1String("desc")).toString()};
}

bool isPlainFileName(const QString& file)
{
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        return false;
    if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file.contains(QChar(0)))
        return false;
    if (QDir::isAbsolutePath(file))
        return false;
    // Whatever the platform makes of the name, it must land directly in the folder.
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("downloaded/0000")));
    // The code 0000 only provides a folder to test against; the result holds for any code, and
    // neither folder nor file has to exist.
    const QFileInfo target(QDir(folder), file);
    return QDir::cleanPath(target.absolutePath()) == folder && target.fileName() == file;
}

// Callers must test for the empty result before using it as a path. Code "1B01" with file "a.bin"
// gives "downloaded/1B01/a.bin".
QString downloadPath(const QString& code, const QString& file)
{
    if (!isHardwareCode(code) || !isPlainFileName(file))
        return QString();
    return QStringLiteral("%1/%2/%3").arg(QLatin1String(kDownloadFolder), code, file);
}
