#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

// The hand's boot loader as the test side sees it. It listens for the wake-up word 00 FF AA 55 and
// answers it (55 AA by default); then it takes the hardware match (type byte, version byte, answered
// 59 when they are its own, else 4E) and records (16-bit big-endian length, body), each answered 11
// when accepted. Every fault is configurable. After kIdleMs without a byte it starts the application
// again and listens for the next wake-up word. It only decides; the virtual hand carries the bytes.
class VirtualBootLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kIdleMs = 2000;
    static constexpr uint8_t kMatch = 0x59;
    static constexpr uint8_t kNoMatch = 0x4E;
    static constexpr uint8_t kAccepted = 0x11;
    static constexpr uint8_t kRefused = 0x45;
    // matchAnswer: answer 59 or 4E by comparing with hardwareType and hardwareVersion.
    static constexpr int kCompareHardware = -1;
    static constexpr int kSilent = -2;

    explicit VirtualBootLoader(QObject* parent = nullptr);

    // The hardware the boot loader runs on, and whether it waits for a hardware match at all.
    uint8_t hardwareType = 0x1B;
    uint8_t hardwareVersion = 0x01;
    bool expectsHardwareMatch = true;
    // Wake-up words answered with silence first (a hand switched on late).
    int ignoredWakeUps = 0;
    // Answer to each answered wake-up word in turn; the boot loader starts only after the last one.
    QList<QByteArray> syncReplies{QByteArray::fromHex("55aa")};
    // kCompareHardware, kSilent or the byte to answer.
    int matchAnswer = kCompareHardware;
    // Refusals (kRefused) before a record is accepted, by record index.
    QMap<int, int> refusals;
    // Record index that gets no answer at all; -1 none.
    int silentRecord = -1;
    // Bytes sent after each answered wake-up word before its reply (noise of a hand in the field).
    QByteArray noiseBeforeSync;
    // Times each record answer is sent, in one write (a line that doubles the hand's bytes).
    int recordAnswerCopies = 1;

    // Takes one byte from the tool; true when the boot loader owns it (it is running), false when the
    // application should see it as well.
    bool feed(uint8_t byte);
    // Where answers go.
    void setTransmit(std::function<void(const QByteArray&)> transmit);

    bool isRunning() const { return _state != State::Listening; }
    int wakeUpCount() const { return _wakeUps; }
    QByteArray matchBytes() const { return _matchBytes; }
    // Every record received, refused ones included, length field first.
    QList<QByteArray> records() const { return _records; }
    // The accepted records laid end to end: the image the hand now holds.
    QByteArray acceptedImage() const { return _accepted; }
    // Forgets the traffic and starts listening again; the configuration stays.
    void reset();

private:
    enum class State { Listening, Match, RecordLength, RecordBody };

    void answer(const QByteArray& bytes);
    void answerRecord(uint8_t answer);
    void onRecordComplete();

    std::function<void(const QByteArray&)> _transmit;
    State _state = State::Listening;
    QByteArray _window;          // last four bytes seen while listening
    int _wakeUps = 0;
    int _answeredWakeUps = 0;
    QByteArray _matchBytes;
    QByteArray _record;
    int _recordLength = 0;
    int _recordIndex = 0;
    int _attempts = 0;
    QList<QByteArray> _records;
    QByteArray _accepted;
    QTimer _idle;
};
