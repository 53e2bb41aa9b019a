#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QObject;

// A byte stream to a hand: a serial line or a byte stream cut into CAN frames. Received bytes come in
// only while the Qt event loop of the calling thread runs; nothing here waits for them.
class SerialPort
{
public:
    // Which pending data clear drops.
    enum Dir {
        Input = 0,
        Output = 1,
        Both = 2,
    };

    virtual ~SerialPort() = default;

    // Received bytes that read can deliver now; 0 when none.
    virtual int bytesAvailable() = 0;
    // Copies at most length ready bytes, oldest first; 0 when none, negative on a line error.
    virtual int read(uint8_t* buf, uint32_t length) = 0;
    // Sends length bytes; id is the CAN frame identifier (ignored on a serial line). Bytes taken.
    virtual int write(uint8_t id, uint8_t* data, uint32_t length) = 0;
    // Opens the named serial device or CAN channel; baud is ignored on CAN. True when usable.
    virtual bool open(const char* name, uint32_t baud) = 0;
    // Closes the line or channel; the object stays registered and may be opened again.
    virtual void close() = 0;
    // Pushes queued output towards the wire; false when that failed.
    virtual bool flush() = 0;
    // Drops pending data of the direction; false when the port could not.
    virtual bool clear(SerialPort::Dir direction) = 0;
    // Calls notify on this thread whenever received bytes come in, until context is destroyed, so a
    // waiter can sleep until then. A port that cannot tell never calls it.
    virtual void notifyOnReceive(QObject* context, std::function<void()> notify);
    // Calls notify on this thread once each time the open line goes away by itself (a USB adapter
    // unplugged, the far end of a pty closed), never for close(), until context is destroyed; the
    // line is closed by then. A port that cannot tell never calls it.
    virtual void notifyOnLoss(QObject* context, std::function<void()> notify);

    // The port registered under name, created from type ("qtserial", "qtcanbus") when there is none;
    // empty for any other type ("libserial" included). Never opens the port.
    static std::shared_ptr<SerialPort> get(const char* type, const char* name);

private:
    static std::map<std::string, std::shared_ptr<SerialPort>> _ports;
    static std::mutex _mutex;
};
