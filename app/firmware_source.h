#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class QUrl;

// The firmware server's version file and the names taken from it. The server and its files are
// outside input: names become URL path segments and file paths only after the checks below.

// URL patterns under the server's base address: hardware code, then the file name.
extern const char* const VERSION_FILE_PATTERN;
extern const char* const UPD_FILE_PATTERN;

// Folder of the downloads, relative to the working directory: "downloaded/<hardware code>/<file>".
extern const char* const kDownloadFolder;

// One firmware type of the version file; members that are missing or not strings read as empty.
struct FirmwareEntry
{
    QString version;
    QString file;
    QString desc;
};

// Four upper-case hexadecimal digits: hardware type, then hardware version (e.g. "1B01").
bool isHardwareCode(const QString& code);

// Base address followed by "/firmwares/<code>/latest_version.json" and "/firmwares/<code>/<file>";
// the file name is percent-encoded as one path segment.
QString versionFileUrl(const QString& base, const QString& code);
QString firmwareFileUrl(const QString& base, const QString& code, const QString& file);

// True when both addresses name the same scheme, host and port (a port left out is the scheme's
// default: 80 for http, 443 for https); paths and user names do not count. A relative address has no
// host and matches nothing.
bool isSameOrigin(const QUrl& a, const QUrl& b);

// Parses the body as a JSON document; false with the parser's error text when it is not JSON. A
// document that is not an object gives an empty object.
bool parseVersionFile(const QByteArray& body, QJsonObject* versions, QString* errorText);

// The firmware types of the version file, in alphabetical order.
QStringList firmwareTypes(const QJsonObject& versions);

// The entry of one firmware type.
FirmwareEntry firmwareEntry(const QJsonObject& versions, const QString& type);

// True when file is a plain file name: not empty, not "." or "..", no directory separator, no NUL,
// not absolute, and naming a file directly inside the code's download folder.
bool isPlainFileName(const QString& file);

// "downloaded/<code>/<file>" for a hardware code and a plain file name; empty otherwise.
QString downloadPath(const QString& code, const QString& file);
