#include "mainwindow.h"

#include "firmware_source.h"
#include "port_impls.h"
#include "startup.h"
#include "transfer_progress_dialog.h"
#include "ui_mainwindow.h"
#include "update.h"

#include "serial_port.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <memory>

const PortImpl PORT_IMPLS[6] = {
    {"COM", "qtserial", 115200},
    {"usb", "qtcanbus", 1000000},
    {"tty", "qtserial", 115200},
    {"/", "qtserial", 115200},
    {"can", "qtcanbus", 1000000},
    {"vcan", "qtcanbus", 1000000},
};

const PortImpl* findPortImpl(const QString& name)
{
    for (const PortImpl& row : PORT_IMPLS) {
        if (name.startsWith(QLatin1String(row.prefix), Qt::CaseSensitive))
            return &row;
    }
    return nullptr;
}

namespace {

Q_LOGGING_CATEGORY(lcUpdateCommand, "varn.app.update")

constexpr int kStatusMessageMs = 2000;
// However the server keeps a reply alive, the command does not wait longer than this.
constexpr int kHttpWholeReplyMs = 300000;
// The largest bodies taken: a version file holds a few entries, a firmware image a few MB. A server
// that sends more is broken or hostile, and the download fails.
constexpr qint64 kVersionFileMaxBytes = 64 * 1024;
constexpr qint64 kFirmwareFileMaxBytes = 64 * 1024 * 1024;
// Qt stops reading the socket while this much lies unread, so a fast server cannot fill the memory
// between two reads.
constexpr qint64 kHttpReadBufferBytes = 64 * 1024;

} // namespace

void MainWindow::on_action_Force_Update_triggered()
{
    on_pushButton_BasicUpdateFirmware_clicked();
}

void MainWindow::on_pushButton_BasicUpdateFirmware_clicked()
{
    // The HTTP waits keep the window usable: a second click must not start a second transfer.
    if (_isUpdating)
        return;
    // The update closes the device and takes over its port: not under a waiting call.
    _callGate->runOrDefer(DeviceCallGate::Update, [this] { runFirmwareUpdate(); });
}

void MainWindow::runFirmwareUpdate()
{
    // The gate holds what is asked meanwhile (Scan, a selection, the window's close) until this returns;
    // the flag refuses a second Update, which would otherwise wait behind it.
    const QScopedValueRollback<bool> guard(_isUpdating, true);

    if (ui->comboBox_Ports->currentIndex() < 0) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Serial port not available"), QMessageBox::Ok);
        return;
    }
    bool ok = false;
    const QString source = QInputDialog::getItem(this, tr("VarnSetting"), tr("Please select firmware source:"),
                                                 _fwSourceList, 0, false, &ok);
    if (!ok)
        return;
    QString path;
    if (source == _fwSourceLocal) {
        path = QFileDialog::getOpenFileName(this, tr("Open update file"), QString(),
                                            tr("Upgrade firmware file (*.upd)"));
    } else {
        path = downloadUpdateFile();
    }
    if (path.isEmpty())
        return;

    closeDevice();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Open file '%1' failed.").arg(path), QMessageBox::Ok);
        return;
    }
    uint8_t type = 0;
    uint8_t version = 0;
    const bool hasHeader = parseHardwareHeader(file.readLine(), &type, &version);
    file.close();
    if (!hasHeader) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Invalid update file"), QMessageBox::Ok);
        return;
    }

    const QString portName = ui->comboBox_Ports->currentData().toString();
    const QByteArray portNameBytes = portName.toUtf8();
    const PortImpl* impl = findPortImpl(portName);
    const std::shared_ptr<SerialPort> port = impl ? SerialPort::get(impl->type, portNameBytes.constData()) : nullptr;
    if (!port) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Failed when getting instance for port '%1'").arg(portName),
                              QMessageBox::Ok);
        return;
    }
    port->close();
    if (!port->open(portNameBytes.constData(), static_cast<uint32_t>(impl->baud))) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Failed when openning port '%1'.").arg(portName),
                              QMessageBox::Ok);
        return;
    }

    QMessageBox::information(this, tr("VarnSetting"),
                             tr("Power off the device and remove app other devices from bus, press OK when ready.\n"
                                "Power on the device when prompted."),
                             QMessageBox::Ok);

    if (!_progressDialog)
        _progressDialog = new TransferProgressDialog(this);
    _progressDialog->setLabelText(tr("Wait a moment..."));
    _progressDialog->setLocked(true);
    _progressDialog->show();

    const QString result = updateFirmware(
        port, path,
        [](const QString& text) {
            if (!_instance)
                return;
            _instance->statusBar()->showMessage(text, kStatusMessageMs);
            QCoreApplication::processEvents();
        },
        [](int progress) {
            if (_instance)
                emit _instance->sig_updateProgress(progress);
        });

    port->close();
    _progressDialog->setLocked(false);
    _progressDialog->close();

    if (result.isEmpty())
        QMessageBox::information(this, tr("VarnSetting"), tr("Firmware updated successfully"), QMessageBox::Ok);
    else
        QMessageBox::critical(this, tr("VarnSetting"), result, QMessageBox::Ok);

    // The hand runs new firmware, or none: it has to be found again by a scan, and until then nothing
    // may talk to it.
    enterNoHandState();
}

void MainWindow::on_updateProgress(int progress)
{
    static bool alreadySet = false;
    if (!_progressDialog)
        return;
    if (progress == 0) {
        _progressDialog->setLabelText(tr("Power up the device now"));
        alreadySet = false;
    } else if (!alreadySet) {
        _progressDialog->setLabelText(tr("Updating device firmware..."));
        alreadySet = true;
    }
    _progressDialog->setValue(progress);
}

QString MainWindow::downloadUpdateFile()
{
    QString code = ui->lineEdit_BasicHardwareTypeVersion->text();
    if (code.isEmpty()) {
        if (QMessageBox::warning(this, tr("VarnSetting"), tr("Hardware & type not read, proceed?"),
                                 QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return QString();
        bool ok = false;
        code = QInputDialog::getItem(this, tr("VarnSetting"), tr("Please select hardware type/version:"),
                                     _hwTypeVersionList, 0, false, &ok);
        if (!ok || code.isEmpty())
            return QString();
    }

    const QSettings settings(settingsFilePath(), QSettings::IniFormat);
    const QString server = settings.value(QStringLiteral("firmware_server")).toString();
    if (server.isEmpty()) {
        qCDebug(lcUpdateCommand) << "firmware_server is not set in" << settingsFilePath();
        QMessageBox::critical(this, tr("VarnSetting"),
                              tr("No firmware server is set. Set \"firmware_server\" in %1 to the server's address.")
                                  .arg(settingsFilePath()),
                              QMessageBox::Ok);
        return QString();
    }
    QByteArray body;
    const auto keep = [&body](const QByteArray& chunk) {
        body += chunk;
        return true;
    };
    // The code becomes a folder and a URL path segment: only the four hexadecimal digits will do.
    if (!isHardwareCode(code) || !httpGet(versionFileUrl(server, code), kVersionFileMaxBytes, keep)) {
        if (!isHardwareCode(code))
            qCDebug(lcUpdateCommand) << "hardware code" << code << "is not four hexadecimal digits";
        QMessageBox::critical(this, tr("VarnSetting"), tr("Error when reading version file from server."),
                              QMessageBox::Ok);
        return QString();
    }

    QJsonObject versions;
    QString parseError;
    if (!parseVersionFile(body, &versions, &parseError)) {
        qCDebug(lcUpdateCommand) << parseError;
        QMessageBox::critical(this, tr("VarnSetting"), tr("Error when parsing version file."), QMessageBox::Ok);
        return QString();
    }
    bool ok = false;
    const QString type = QInputDialog::getItem(this, tr("VarnSetting"), tr("Please select firmware type:"),
                                               firmwareTypes(versions), 0, false, &ok);
    if (!ok || type.isEmpty())
        return QString();
    const FirmwareEntry entry = firmwareEntry(versions, type);
    qCDebug(lcUpdateCommand) << "Select version:" << entry.version << ", filename:" << entry.file
                             << ", desc:" << entry.desc;

    // The server names the file: refuse a name that would land outside the download folder before
    // anything is fetched for it.
    const QString path = downloadPath(code, entry.file);
    if (path.isEmpty()) {
        qCDebug(lcUpdateCommand) << "Open file" << entry.file << "for write failed, err:" << "not a plain file name";
        QMessageBox::critical(this, tr("VarnSetting"), tr("Error when saving firmware file."), QMessageBox::Ok);
        return QString();
    }
    // The image goes to a copy beside the file as it arrives, which replaces the file only when the
    // whole download is in; a failed one leaves nothing under the download folder.
    const QString folder = QStringLiteral("%1/%2").arg(QLatin1String(kDownloadFolder), code);
    const bool hadDownloads = QDir(QLatin1String(kDownloadFolder)).exists();
    const bool hadFolder = QDir(folder).exists();
    bool isRead = false;
    bool canStore = true;
    bool isStored = false;
    QString storeError;
    {
        QSaveFile out(path);
        const auto store = [&](const QByteArray& chunk) {
            if (!out.isOpen())
                canStore = QDir().mkpath(folder) && out.open(QIODevice::WriteOnly);
            canStore = canStore && out.write(chunk) == chunk.size();
            return canStore;
        };
        isRead = httpGet(firmwareFileUrl(server, code, entry.file), kFirmwareFileMaxBytes, store);
        // An empty body never reached store: the file is still made, and empty.
        isStored = isRead && canStore && (out.isOpen() || store(QByteArray())) && out.commit();
        storeError = out.errorString();
    }
    // Only the folders this download made go, and only while empty.
    if (!isStored && !hadFolder)
        QDir().rmdir(folder);
    if (!isStored && !hadDownloads)
        QDir().rmdir(QLatin1String(kDownloadFolder));
    // A download stopped because its bytes could not be stored is a saving error, not a reading one.
    if (!isRead && canStore) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Error when reading firmware file from server."),
                              QMessageBox::Ok);
        return QString();
    }
    if (!isStored) {
        qCDebug(lcUpdateCommand) << "Open file" << path << "for write failed, err:" << storeError;
        QMessageBox::critical(this, tr("VarnSetting"), tr("Error when saving firmware file."), QMessageBox::Ok);
        return QString();
    }
    return path;
}

bool MainWindow::httpGet(const QString& url, qint64 maxBytes, const std::function<bool(const QByteArray&)>& store)
{
    // Redirects followed within the firmware server's origin; one more fails the download.
    constexpr int kMostRedirects = 5;
    qCDebug(lcUpdateCommand) << url;
    const QUrl origin(url);
    QNetworkAccessManager manager;
    // The whole bound holds for the chain, the stall bound for each of its requests.
    QTimer whole;
    whole.setSingleShot(true);
    whole.start(kHttpWholeReplyMs);

    QUrl target = origin;
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request{target};
        // A server that stops sending is given up after the stall bound, one that trickles after the whole.
        request.setTransferTimeout(_httpStallTimeoutMs);
        // Qt 6.4's user-verified redirects fail on chains, and its own policies may leave the origin:
        // each hop comes back here, and its target is checked before a request goes to it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        reply->setReadBufferSize(kHttpReadBufferBytes);

        // Why the download was given up here rather than by the network; empty while it goes on.
        QString refusal;
        qint64 received = 0;
        const auto isRedirect = [&reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return status >= 300 && status < 400
                && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
        };
        const auto take = [&] {
            _httpMostUnreadBytes = std::max(_httpMostUnreadBytes, reply->bytesAvailable());
            const QByteArray chunk = reply->readAll();
            if (!refusal.isEmpty() || chunk.isEmpty())
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            received += chunk.size();
            // A redirect's own body is read past, under the same cap, so that a kept connection can
            // carry the next hop.
            if (received > maxBytes)
                refusal = QStringLiteral("more than %1 bytes").arg(maxBytes);
            else if (isRedirect())
                return;
            else if (status != 200)
                refusal = QStringLiteral("a body with status %1").arg(status);
            else if (!store(chunk))
                refusal = QStringLiteral("the body could not be stored");
            if (!refusal.isEmpty())
                reply->abort();
        };
        connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);

        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(&whole, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
        if (!reply->isFinished())
            loop.exec();
        if (refusal.isEmpty() && reply->error() == QNetworkReply::NoError)
            take();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (refusal.isEmpty() && reply->error() == QNetworkReply::NoError && isRedirect()) {
            const QUrl next
                = reply->url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            // The server is the one the settings name: the download never follows a redirect to another.
            if (!isSameOrigin(next, origin))
                refusal = QStringLiteral("a redirect to %1").arg(next.toString());
            else if (redirects == kMostRedirects)
                refusal = QStringLiteral("more than %1 redirects, the next to %2").arg(kMostRedirects)
                              .arg(next.toString());
            if (refusal.isEmpty()) {
                qCDebug(lcUpdateCommand) << "redirected to" << next.toString();
                target = next;
                continue;
            }
        }
        // A reply cut short keeps the status of its headers: only a complete one counts.
        if (!refusal.isEmpty() || !status.isValid() || status.toInt() != 200
            || reply->error() != QNetworkReply::NoError) {
            qCDebug(lcUpdateCommand) << "status code=" << status.toInt()
                                     << (refusal.isEmpty() ? reply->errorString() : refusal);
            return false;
        }
        return true;
    }
}
