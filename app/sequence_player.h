#pragma once

#include "sequence_data.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class VarnProtocol;

// Sends a motion sequence to the bound hand one step at a time. A 10 ms timer watches every motor's
// current and waits until the hand reports all motors at their targets, then for the step's delay
// (counted from its send), then sends the next step. Progress and the end of a play are reported by
// sig_updatePlaying.
class SequencePlayer : public QObject
{
    Q_OBJECT

public:
    // Motor names of the over-current text, by motor index.
    static const char* const Finger_Name[6];

    explicit SequencePlayer(QObject* parent = nullptr);

    // Runs each watch tick: at once by default; the window queues it behind other calls to the hand.
    void setTickRunner(std::function<void(std::function<void()>)> runner);
    // Binds the hand; a running play is not stopped, but a call it waits in sends nothing more.
    void setVarnProtocol(std::shared_ptr<VarnProtocol> protocol, int nodeId);
    // The hand's motor count, kept for the Sequence tab.
    void setMotorCount(uint8_t count);
    uint8_t getMotorCount() const;
    // True while the watch timer runs (a play or an edit preview; not a one-step send).
    bool isPlaying() const;
    bool isPlayForEdit() const;
    int getPlayingSequenceIndex() const;
    // Plays steps start .. end - 1 (end < 0: to the last step); end equal to start sends that step
    // once; forEdit drives the fingers to 0 first and then to step start. False when refused: while a
    // play runs, without a hand, for a start outside the sequence or an end beyond it.
    bool play(const SequenceData& data, int start, int end, bool forEdit);
    // Ends a play with an empty reason; a device call of the player that waits meanwhile sends
    // nothing further once it returns.
    void stop();

    // Failure text of a player's device call: "TIME OUT" for status 3, else
    // "setFingerPos(0x02, ...) returned 0x05 (sub err 0a)".
    static QString errorText(const QString& method, uint8_t node, uint8_t status, uint8_t nodeError);

signals:
    void sig_updatePlaying(bool isPlaying, int sequenceIndex, qint64 periodInMS, QString errMsg);

private slots:
    void updatePlay();
    void setupVarn(int index, bool reset);
    void _stop(QString errMsg);
    QString _getErrorMsg(QString method, uint8_t status);

private:
    uint8_t node() const;

    std::shared_ptr<VarnProtocol> _protocol;
    int _nodeId = 0;
    SequenceData _sequenceData;
    QTimer* _timer;
    int _playingIndex = 0;
    int _endIndex = 0;
    qint64 _startTime = 0;
    bool _playForEdit = false;
    bool _reset = false;
    uint8_t _motorCount = 0;

    // Bumped by stop() and by a new binding: a play or tick that finds it changed after a device call
    // has been cancelled and sends nothing more.
    quint64 _generation = 0;
    // play() or a tick is running, possibly waiting inside a device call: a play asked meanwhile (a
    // double-click while the first step goes out) is refused.
    int _activeCalls = 0;
    std::function<void(std::function<void()>)> _tickRunner;
};
