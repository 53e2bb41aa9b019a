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
    {
        QObject::connect(&_poll, &QTimer::timeout, &_poll, [this, &hw] { take(hw.statusText()); });
        _poll.start(5);
        take(hw.statusText());
    }

    // Every distinct text shown so far, the one showing now included.
    const QStringList& texts() const { return _texts; }

private:
    void take(const QString& text)
    {
        if (!text.isEmpty() && (_texts.isEmpty() || _texts.last() != text))
            _texts.append(text);
    }

    QTimer _poll;
    QStringList _texts;
};
