#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "update_file.h"

class SerialPort;

// Time limits of the boot loader exchange.
struct UpdateTimeouts
{
    int silenceMs = 1000;        // a silence that makes the wake-up word go out again
    int matchMs = 1000;          // wait for the hardware match flag
    int recordMs = 4000;         // wait for the answer to one record
    int syncLimitMs = 20000;     // the whole synchronisation, however many bytes keep coming
};

// Reads the update file in text mode: the first line, then the image line when the first is a header
// (onHeader gets its type and version first). UpdateFileStatus::Ok, Invalid or Damaged; opened is
// false when the file cannot be opened. onByte as for parseUpdateLines.
UpdateFileStatus readUpdateFile(const QString& fileName, UpdateFile* file, bool* opened,
                                const std::function<void(uint8_t, uint8_t)>& onHeader = {},
                                const std::function<void(int)>& onByte = {});

// Sends the update file's image to the hand's boot loader on port (open at the right rate): wakes
// the boot loader, lets it match the file's hardware when the file has a header, then sends record
// by record. message gets progress texts, progress the accepted percentage (0..100). Empty on
// success, else the error text; the port is closed when the synchronisation or the hardware match
// fails and stays open otherwise.
QString updateFirmware(const std::shared_ptr<SerialPort>& port, const QString& fileName,
                       std::function<void(const QString&)> message, std::function<void(int)> progress);
QString updateFirmware(const std::shared_ptr<SerialPort>& port, const QString& fileName,
                       std::function<void(const QString&)> message, std::function<void(int)> progress,
                       const UpdateTimeouts& timeouts);

// Waits until port has a byte to read or ms have passed on a monotonic clock, processing events
// meanwhile and sleeping in the event loop until the port reports received bytes or the 10 ms slice
// ends. True when a byte is waiting.
bool waitForSerialPortReadyRead(std::shared_ptr<SerialPort> port, int ms);
