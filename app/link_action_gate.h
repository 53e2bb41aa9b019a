#pragma once

#include <QList>
#include <QObject>

#include <functional>

// The window's one record of "a device call waits": an action that closes, reopens or re-targets the
// link (a selection, Refresh, Scan, a port choice, a firmware update, a service dialog, the window's
// close) must not run while a device operation waits in its local event loop, where it would close the
// link under that call. Such an action runs at once when nothing waits; otherwise it is queued and runs
// once the last waiting call has returned and nothing holds the gate, as if clicked at that moment.
class LinkActionGate : public QObject
{
    Q_OBJECT

public:
    // Actions of one kind replace each other in the queue: the latest choice wins.
    enum Kind { Selection, PortChoice, Refresh, Scan, Update, Recalibrate, ManufactureData, CloseWindow };

    // Keeps the gate held for a flow that waits between its device calls (a selection, an update, a
    // recalibration); released when destroyed.
    class Hold
    {
    public:
        explicit Hold(LinkActionGate& gate);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        LinkActionGate& _gate;
    };

    explicit LinkActionGate(QObject* parent = nullptr);
    ~LinkActionGate() override;

    // True while a device operation of any protocol instance waits, a flow holds the gate or a
    // queued action runs.
    bool isWaiting() const;
    // True when an action of this kind waits in the queue.
    bool isQueued(Kind kind) const;
    // Nothing waits: false, and the caller runs the action itself. Otherwise queues it, emits
    // deferring() and returns true. A queued action of the same kind is dropped; Refresh, Scan and a
    // port choice rebuild the device list or re-target the port, so they drop a queued selection too.
    // A queued close drops everything queued before it and swallows what is asked after it.
    // The queued action calls its handler again: that call is let through.
    bool defer(Kind kind, std::function<void()> action);

signals:
    // An action of this kind was queued: the owner stops its ticks and plays, so the waiting call is
    // the last.
    void deferring(LinkActionGate::Kind kind);

private:
    struct Entry
    {
        Kind kind;
        std::function<void()> action;
    };

    // The protocols' idle hook: every gate of the process looks at its queue.
    static void wakeAll();
    void drop(Kind kind);
    void scheduleRun();
    // Runs the queued actions in order while nothing waits.
    void runQueued();

    QList<Entry> _queue;
    int _holds = 0;
    bool _isRunning = false;
    bool _isRunScheduled = false;
    // The kind of the queued action now starting: its handler's own defer() lets it through once.
    int _passingKind = -1;
};
