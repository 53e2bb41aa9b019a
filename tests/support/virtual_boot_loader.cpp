/*
 * Plays a boot loader as a state machine that takes one byte per call. A sliding window finds the
 * wake-up word, then an optional hardware match and length-prefixed records follow, with answers
 * going out through the transmit callback. The result of feed tells the caller whether the
 * application may see the byte too. A single-shot timer, restarted by each byte while running,
 * returns to listening, so it needs an event loop.
 */
#include "virtual_boot_loader.h"

#include <algorithm>

namespace {

const QByteArray kWakeUp = QByteArray::fromHex("00ffaa55");

} // namespace

VirtualBootLoader::VirtualBootLoader(QObject* parent) : QObject(parent)
{
    _idle.setSingleShot(true);
    _idle.setInterval(kIdleMs);
    connect(&_idle, &QTimer::timeout, this, [this] {
        // Counters and records survive the time-out; reset clears them.
        _state = State::Listening;
        _window.clear();
    });
}

void VirtualBootLoader::setTransmit(std::function<void(const QByteArray&)> transmit)
{
    _transmit = std::move(transmit);
}

void VirtualBootLoader::reset()
{
    // A time-out still pending could otherwise clear the window in the middle of the next wake-up
    // word.
    _idle.stop();
    _state = State::Listening;
    _window.clear();
    _wakeUps = 0;
    _answeredWakeUps = 0;
    _matchBytes.clear();
    _record.clear();
    _recordIndex = 0;
    _attempts = 0;
    _records.clear();
    _accepted.clear();
}

void VirtualBootLoader::answer(const QByteArray& bytes)
{
    if (_transmit)
        _transmit(bytes);
}

void VirtualBootLoader::answerRecord(uint8_t byte)
{
    answer(QByteArray(std::max(recordAnswerCopies, 1), static_cast<char>(byte)));
}

bool VirtualBootLoader::feed(uint8_t byte)
{
    if (_state == State::Listening) {
        // Keeps the last four bytes, so noise ahead of the word does no harm: 12 00 FF AA 55 still
        // matches.
        _window.append(static_cast<char>(byte));
        if (_window.size() > kWakeUp.size())
            _window.remove(0, 1);
        if (_window != kWakeUp)
            return false;
        _window.clear();
        ++_wakeUps;
        if (_wakeUps <= ignoredWakeUps)
            return false;
        // Wake-ups beyond the list reuse its last reply. An empty list gives index -1: only the
        // noise is sent, and the boot loader starts at once.
        const int replyIndex = static_cast<int>(std::min<qsizetype>(_answeredWakeUps, syncReplies.size() - 1));
        ++_answeredWakeUps;
        const bool isLast = _answeredWakeUps >= syncReplies.size();
        answer(noiseBeforeSync + (replyIndex >= 0 ? syncReplies.at(replyIndex) : QByteArray()));
        if (!isLast)
            return false;
        _state = expectsHardwareMatch ? State::Match : State::RecordLength;
        _matchBytes.clear();
        _record.clear();
        _recordIndex = 0;
        _attempts = 0;
        _accepted.clear();
        _idle.start();
        return true;
    }

    _idle.start();
    switch (_state) {
    case State::Match:
        _matchBytes.append(static_cast<char>(byte));
        if (_matchBytes.size() == 2) {
            // The state moves on whatever the answer, so records are taken even after a mismatch.
            _state = State::RecordLength;
            const bool isOwn = static_cast<uint8_t>(_matchBytes[0]) == hardwareType
                               && static_cast<uint8_t>(_matchBytes[1]) == hardwareVersion;
            if (matchAnswer == kCompareHardware)
                answer(QByteArray(1, static_cast<char>(isOwn ? kMatch : kNoMatch)));
            else if (matchAnswer != kSilent)
                answer(QByteArray(1, static_cast<char>(matchAnswer)));
        }
        break;
    case State::RecordLength:
        _record.append(static_cast<char>(byte));
        if (_record.size() == 2) {
            _recordLength = (static_cast<uint8_t>(_record[0]) << 8) | static_cast<uint8_t>(_record[1]);
            _state = State::RecordBody;
            // No body byte will come to complete an empty record, so it ends here.
            if (_recordLength == 0)
                onRecordComplete();
        }
        break;
    case State::RecordBody:
        _record.append(static_cast<char>(byte));
        // The two length bytes are part of _record.
        if (_record.size() == _recordLength + 2)
            onRecordComplete();
        break;
    case State::Listening:
        break;
    }
    return true;
}

void VirtualBootLoader::onRecordComplete()
{
    const QByteArray record = _record;
    _record.clear();
    _state = State::RecordLength;
    _records.append(record);
    // The index stays put, so later records go unanswered too until a new wake-up.
    if (_recordIndex == silentRecord)
        return;
    ++_attempts;
    // A refused record keeps its index: with two refusals, the third attempt is accepted.
    if (_attempts <= refusals.value(_recordIndex, 0)) {
        answerRecord(kRefused);
        return;
    }
    _accepted.append(record);
    ++_recordIndex;
    _attempts = 0;
    answerRecord(kAccepted);
}
