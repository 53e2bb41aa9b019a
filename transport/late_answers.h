#pragma once

#include <QtGlobal>

#include <algorithm>

// How long a register client waits, before its next request, for the answers a node still owes to
// requests that ended without them: until the node has been silent 500 ms past the wait of the last
// such request, and no longer than 2 s after that request, even on a node that keeps sending.
struct LateAnswerWindow
{
    static constexpr qint64 kQuietMs = 500;
    static constexpr qint64 kWindowMs = 2000;

    qint64 untilMs = 0;     // given up when no owed answer came until then
    qint64 windowEndMs = 0; // given up then in any case

    // A request ended at nowMs without its answer; its wait for one ended at waitEndMs.
    void noteUnanswered(qint64 waitEndMs, qint64 nowMs)
    {
        untilMs = std::max(untilMs, waitEndMs + kQuietMs);
        windowEndMs = std::max(windowEndMs, nowMs + kWindowMs);
    }
    // An owed answer came at nowMs: a node that answers its backlog in turn sends the next one after
    // about as long.
    void noteAnswer(qint64 nowMs) { untilMs = std::max(untilMs, nowMs + kQuietMs); }
    // The time the wait gives up.
    qint64 endMs() const { return std::min(untilMs, windowEndMs); }
};
