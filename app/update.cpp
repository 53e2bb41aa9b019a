/*
 * Sends a firmware image to a boot loader over a serial port and returns an empty text on success
 * or the reason for the failure. updateFirmware first reads and checks the file, then wakes the
 * boot loader, compares the hardware bytes if the file has a header, and sends the image record by
 * record, waiting for an answer to each. The waiting goes through waitForSerialPortReadyRead,
 * which runs a nested event loop, so other handlers can run in the middle of an update.
 */
#include "update.h"

#include "serial_port.h"
#include "status_text.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "varn.update")

constexpr int kSliceMs = 10;
constexpr int kSilencesBeforeGivingUp = 10;
// Counted in a row for one record, so a record goes out at most four times.
constexpr int kRefusalsBeforeGivingUp = 4;
constexpr uint8_t kReady0 = 0x55;
constexpr uint8_t kReady1 = 0xAA;
constexpr uint8_t kHardwareMatches = 0x59;
constexpr uint8_t kRecordAccepted = 0x11;
constexpr uint8_t kBootLoaderId = 0;
constexpr char kSpinner[] = {'-', '-', '\\', '\\', '|', '|', '/', '/'};

void reportByte(const std::function<void(const QString&)>& message, uint8_t byte)
{
    message(QObject::tr("Device said: 0x%1").arg(hexByte(byte)));
    qCDebug(lcUpdate).noquote() << QObject::tr("Device said: 0x%1['%2']").arg(hexByte(byte)).arg(QLatin1Char(char(byte)));
}

void send(SerialPort& port, const uint8_t* bytes, qsizetype length)
{
    // The cast only fits the parameter type of write; the bytes may belong to a constant array or
    // to the image, so they must not be changed there.
    port.write(kBootLoaderId, const_cast<uint8_t*>(bytes), static_cast<uint32_t>(length));
    port.flush();
}

// One received byte; false when the port delivers none.
bool readByte(SerialPort& port, uint8_t* byte)
{
    return port.read(byte, 1) == 1;
}

} // namespace

// The port is taken by value so that it stays alive while the nested loop runs handlers that may
// drop their own reference. Bytes are only detected here and left for the caller to read.
bool waitForSerialPortReadyRead(std::shared_ptr<SerialPort> port, int ms)
{
    if (!port)
        return false;
    // A QDeadlineTimer of -1 would never expire, so negative times become 0, which makes the call
    // a plain check for waiting bytes.
    const QDeadlineTimer deadline(std::max(ms, 0), Qt::PreciseTimer);
    if (port->bytesAvailable() > 0 || deadline.hasExpired())
        return port->bytesAvailable() > 0;
    // The loop runs every kind of event; it ends early when the port says bytes came in.
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    slice.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    port->notifyOnReceive(&loop, [&loop] { loop.quit(); });
    while (port->bytesAvailable() == 0 && !deadline.hasExpired()) {
        // A slice lasts about 10 ms at most, so bytes whose notification came before exec()
        // started are still noticed soon. With 25 ms left the slices are about 10, 10 and 5 ms.
        slice.start(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, kSliceMs)));
        loop.exec();
    }
    return port->bytesAvailable() > 0;
}

UpdateFileStatus readUpdateFile(const QString& fileName, UpdateFile* file, bool* opened,
                                const std::function<void(uint8_t, uint8_t)>& onHeader,
                                const std::function<void(int)>& onByte)
{
    // Text mode reads a CR LF line ending as LF.
    QFile input(fileName);
    *opened = input.open(QIODevice::ReadOnly | QIODevice::Text);
    if (!*opened)
        return UpdateFileStatus::Invalid;
    const QByteArray firstLine = input.readLine();
    qCDebug(lcUpdate) << firstLine;
    uint8_t type = 0;
    uint8_t version = 0;
    QByteArray secondLine;
    const bool hasHeader = parseHardwareHeader(firstLine, &type, &version);
    if (hasHeader) {
        // Reported before the image is checked, so the header shows even for a file that turns out
        // damaged.
        if (onHeader)
            onHeader(type, version);
        secondLine = input.readLine();
    }
    qCDebug(lcUpdate) << "image line length" << (hasHeader ? secondLine : firstLine).size();
    input.close();
    return parseUpdateLines(firstLine, secondLine, file, onByte);
}

QString updateFirmware(const std::shared_ptr<SerialPort>& port, const QString& fileName,
                       std::function<void(const QString&)> message, std::function<void(int)> progress)
{
    return updateFirmware(port, fileName, std::move(message), std::move(progress), UpdateTimeouts());
}

QString updateFirmware(const std::shared_ptr<SerialPort>& port, const QString& fileName,
                       std::function<void(const QString&)> message, std::function<void(int)> progress,
                       const UpdateTimeouts& timeouts)
{
    // Calling an empty std::function throws, so missing callbacks become ones that do nothing.
    if (!message)
        message = [](const QString&) {};
    if (!progress)
        progress = [](int) {};
    if (!port)
        return QObject::tr("Error when waiting for device.");
    port->clear(SerialPort::Both);

    UpdateFile file;
    bool opened = false;
    const UpdateFileStatus status = readUpdateFile(
        fileName, &file, &opened,
        [&message](uint8_t type, uint8_t version) {
            message(QObject::tr("Hardware type: 0x%1, ver: 0x%2").arg(hexByte(type), hexByte(version)));
        },
        [&message](int percent) { message(QObject::tr("Processing update file - %1%...").arg(percent)); });
    if (!opened)
        return QObject::tr("Open file '%1' failed.").arg(fileName);
    if (status == UpdateFileStatus::Invalid)
        return QObject::tr("Invalid update file.");
    if (status == UpdateFileStatus::Damaged)
        return QObject::tr("File damaged.");
    const bool hasHeader = file.hasHeader;
    const uint8_t headerType = file.hardwareType;
    const uint8_t headerVersion = file.hardwareVersion;
    const QByteArray& image = file.image;

    message(QObject::tr("Start to update, please keep device power on."));
    progress(0);

    // Synchronisation: the wake-up word after every silence until the boot loader says 55 AA.
    static const uint8_t kWakeUp[] = {0x00, 0xFF, 0xAA, 0x55};
    const QDeadlineTimer syncDeadline(timeouts.syncLimitMs, Qt::PreciseTimer);
    // Grows over all rounds and is not reset by received bytes. isArmed also outlives a round, so
    // a 55 before a silence can pair with an AA after the next wake-up.
    int silences = 0;
    bool isArmed = false;
    bool isSynchronised = false;
    while (!isSynchronised) {
        message(QObject::tr("Waiting for device response, loop %1...").arg(silences));
        port->clear(SerialPort::Both);
        send(*port, kWakeUp, sizeof kWakeUp);
        // A hand that keeps talking without ever saying 55 AA must not hold the tool forever.
        while (!syncDeadline.hasExpired()) {
            // The last wait is cut to the time left and then does not count as a silence: with
            // silenceMs at 500 and 200 ms left, it waits 200 ms.
            const int waitMs = static_cast<int>(std::min<qint64>(timeouts.silenceMs, syncDeadline.remainingTime()));
            uint8_t byte = 0;
            if (!waitForSerialPortReadyRead(port, waitMs) || !readByte(*port, &byte)) {
                if (waitMs == timeouts.silenceMs)
                    ++silences;
                break;
            }
            reportByte(message, byte);
            // The byte after an armed 55 disarms the detector and is never a new 55 itself.
            if (isArmed) {
                // So 55 55 AA does not synchronise, while 55 00 55 AA does.
                isArmed = false;
                if (byte == kReady1) {
                    isSynchronised = true;
                    break;
                }
            } else if (byte == kReady0) {
                isArmed = true;
            }
        }
        if (!isSynchronised && (silences >= kSilencesBeforeGivingUp || syncDeadline.hasExpired())) {
            message(QObject::tr("Update failed."));
            port->close();
            return QObject::tr("Error when waiting for device.");
        }
    }

    if (hasHeader) {
        send(*port, &headerType, 1);
        send(*port, &headerVersion, 1);
        uint8_t flag = 0;
        if (!waitForSerialPortReadyRead(port, timeouts.matchMs) || !readByte(*port, &flag)) {
            port->close();
            return QObject::tr("Error when waiting for hardware match flag.");
        }
        reportByte(message, flag);
        if (flag != kHardwareMatches) {
            port->close();
            return QObject::tr("Hardware does not match type 0x%1, version 0x%2.")
                .arg(hexByte(headerType), hexByte(headerVersion));
        }
        message(QObject::tr("Hardware type 0x%1, hardware version 0x%2 matched.")
                    .arg(hexByte(headerType), hexByte(headerVersion)));
    }

    const qsizetype total = image.size();
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.constData());
    qsizetype offset = 0;
    int refusals = 0;
    int spinner = 0;
    // A record is a two-byte length, high byte first, followed by that many bytes: 01 04 means
    // 260, so 262 bytes are sent. The added 2 keeps the offset moving even for a length of 0. The
    // offset moves only on acceptance, so a refused record is sent again whole. An empty image
    // skips the loop and with it the division by total.
    while (offset < total) {
        // The parser has checked that every record lies inside the image.
        const qsizetype recordSize = ((bytes[offset] << 8) | bytes[offset + 1]) + 2;
        // Taken before the record is sent, so it stays below 100 here: offset 1000 of 3000 gives
        // 33. The 64-bit product cannot overflow where qsizetype has 32 bits.
        const int percent = static_cast<int>(static_cast<qint64>(offset) * 100 / total);
        message(QObject::tr("Transferring... %1 %2% done.").arg(QLatin1Char(kSpinner[spinner])).arg(percent));
        progress(percent);
        spinner = (spinner + 1) % int(sizeof kSpinner);

        // Drops bytes still waiting from earlier, so that they are not taken for the answer to
        // this record.
        port->clear(SerialPort::Both);
        send(*port, bytes + offset, recordSize);
        if (!waitForSerialPortReadyRead(port, timeouts.recordMs))
            return QObject::tr("Failed: Target is not responding.");
        uint8_t answer = 0;
        // A failed read counts as a refusal, just like a byte other than 0x11. Silence is
        // different: it has already ended the update above without a resend.
        if (readByte(*port, &answer) && answer == kRecordAccepted) {
            refusals = 0;
            offset += recordSize;
        } else if (++refusals >= kRefusalsBeforeGivingUp) {
            return QObject::tr("CRC error. File damaged.");
        }
    }

    progress(100);
    message(QObject::tr("Transfer 100% done."));
    return QString();
}
