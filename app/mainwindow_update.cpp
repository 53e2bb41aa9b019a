#include "mainwindow.h"

#include "firmware_source.h"
#include "link_action_gate.h"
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
    if (_linkGate->defer(LinkActionGate::Update, [this] { on_pushButton_BasicUpdateFirmware_clicked(); }))
        return;
    // Marks the command as running for its whole extent, whichever way it ends; Scan, a selection or
    // the window's close asked meanwhile run once it has ended.
    const LinkActionGate::Hold updating(*_linkGate);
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

    // The hand runs new firmware, or none: it has to be found again by a scan.
    closeDevice();
    clearBasicInfo();
    clearSettingInfo();
    clearForcePIDInfo();
    clearRunInfo();
    clearSequenceInfo();
    ui->comboBox_Devices->clear();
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
    QByteArray body;
    // The code becomes a folder and a URL path segment: only the four hexadecimal digits will do.
    if (server.isEmpty() || !isHardwareCode(code) || !httpGet(versionFileUrl(server, code), &body)) {
        if (server.isEmpty())
            qCDebug(lcUpdateCommand) << "firmware_server is not set in" << settingsFilePath();
        else if (!isHardwareCode(code))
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
    if (!httpGet(firmwareFileUrl(server, code, entry.file), &body)) {
        QMessageBox::critical(this, tr("VarnSetting"), tr("Error when reading firmware file from server."),
                              QMessageBox::Ok);
        return QString();
    }

    // Written aside and renamed over the old file at the end: a failed write leaves no half file.
    QDir().mkpath(QStringLiteral("%1/%2").arg(QLatin1String(kDownloadFolder), code));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit()) {
        qCDebug(lcUpdateCommand) << "Open file" << path << "for write failed, err:" << out.errorString();
        QMessageBox::critical(this, tr("VarnSetting"), tr("Error when saving firmware file."), QMessageBox::Ok);
        return QString();
    }
    return path;
}

bool MainWindow::httpGet(const QString& url, QByteArray* body)
{
    qCDebug(lcUpdateCommand) << url;
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // A server that stops sending is given up after the stall bound, one that trickles after the whole.
    request.setTransferTimeout(_httpStallTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer whole;
    whole.setSingleShot(true);
    connect(&whole, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    whole.start(kHttpWholeReplyMs);
    if (!reply->isFinished())
        loop.exec();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply cut short keeps the status of its headers: only a complete one counts.
    if (!status.isValid() || status.toInt() != 200 || reply->error() != QNetworkReply::NoError) {
        qCDebug(lcUpdateCommand) << "status code=" << status.toInt() << reply->errorString();
        return false;
    }
    *body = reply->readAll();
    return true;
}
