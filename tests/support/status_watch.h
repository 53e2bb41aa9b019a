#pragma once

#include "hand_window.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

// Keeps every text the window's status label shows, in order, while it lives: a red text lives 2 s,
// and a wait may outlast it. Header only.
class StatusWatch
{
public:
    explicit StatusWatch(HandWindow& hw)
        : _hw(hw)
    {
        QObject::connect(&_poll, &QTimer::timeout, &_poll, [this] { takeNow(); });
        _poll.start(5);
        takeNow();
    }

    // Every distinct text shown so far, in order; a text shown again right after itself counts once.
    const QStringList& texts() const { return _texts; }

    // Keeps the text showing now, as a poll would: for a text shown just before a test looks.
    void takeNow()
    {
        const QString text = _hw.statusText();
        if (!text.isEmpty() && (_texts.isEmpty() || _texts.last() != text))
            _texts.append(text);
    }

private:
    HandWindow& _hw;
    QTimer _poll;
    QStringList _texts;
};
