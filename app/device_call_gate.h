#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>

// The window's one record of "a device call waits". A protocol instance carries one exchange at a time,
// and a click is processed inside the local event loop of a waiting call; so every handler that talks
// to the hand goes through here. When nothing waits its work runs at once; otherwise it is queued and
// runs, as if clicked then, once the last waiting call has returned and nothing holds the gate.
// - A panel call (a Read, a Write, a reload) waits behind the call without stopping anything: the tick
//   under way finishes and the queued call runs before the next tick.
// - A link action closes, reopens or re-targets the link (a selection, Refresh, Scan, a port choice, a
//   firmware update, a service dialog, the window's close, the line lost under the selected hand):
//   queuing one emits deferring(), so the owner stops its ticks and plays and the waiting call is the
//   last.
class DeviceCallGate : public QObject
{
    Q_OBJECT

public:
    // Link actions of one kind replace each other in the queue: the latest choice wins. LinkLost empties
    // the device list after the selected hand's line went away by itself.
    enum Kind {
        PanelCall,
        Tick,
        Selection,
        PortChoice,
        Refresh,
        Scan,
        Update,
        Recalibrate,
        ManufactureData,
        CloseWindow,
        LinkLost
    };

    // True for a link action after which the node a panel showed is closed or no longer the chosen one.
    static bool closesOrRetargets(Kind kind);

    explicit DeviceCallGate(QObject* parent = nullptr);
    ~DeviceCallGate() override;

    // True while a device operation of any protocol instance waits or work handed in here runs (a
    // selection, an update, a recalibration waits between its calls and opens boxes).
    bool isWaiting() const;
    // True when work of this kind waits in the queue.
    bool isQueued(Kind kind) const;
    // Nothing waits and nothing is queued: work handed in now runs at once.
    bool isIdle() const;
    // A link action's work runs (a selection, an update, a recalibration, a service dialog), possibly
    // waiting between its calls or in a box.
    bool isFlowRunning() const;

    // A link action. A queued action of the same kind is dropped; Refresh, Scan, a port choice and a
    // lost link rebuild or empty the device list or re-target the port, so they drop a queued selection
    // too; one that closes or re-targets the link drops the queued panel calls. A queued close drops everything
    // queued before it and swallows what is asked after it.
    void runOrDefer(Kind kind, std::function<void()> work);
    // A panel call; key names its button. A second click of a queued button counts as one, keeps the
    // first place and runs the later work; different buttons run in the order clicked. Dropped while a link action that closes or re-targets the link
    // is queued or runs: it belongs to the node the panel showed.
    void runOrQueue(const QByteArray& key, std::function<void()> work);

    // A timer's tick; key names the timer. Runs at once when the gate is idle; otherwise it is pending
    // and runs once the work ahead of it is done, never refused and never skipped. A tick that comes
    // due while one of its timer is pending counts as that one. Dropped when a link action is queued
    // (the owner stops its ticks then).
    void runTick(const QByteArray& key, std::function<void()> work);

signals:
    // A link action of this kind was queued: the owner stops its ticks and plays, so the waiting call is
    // the last.
    void deferring(DeviceCallGate::Kind kind);

private:
    struct Entry
    {
        Kind kind;
        QByteArray key;
        std::function<void()> work;
    };

    // The protocols' idle hook: every gate of the process looks at its queue.
    static void wakeAll();
    bool isRetargetingQueued() const;
    // Queues the entry, or runs it at once when the gate is idle.
    void submit(Entry entry);
    void drop(Kind kind);
    // Posts a run of the queue: the call that just returned is still on the stack. A tick waits in
    // calls, so the posted run comes once it has returned, before the tick timer fires again.
    void scheduleRun();
    // Runs the work queued by now in order while nothing waits; what comes meanwhile gets a posted round.
    void runQueued();
    void runEntry(const Entry& entry);

    QList<Entry> _queue;
    // Runs of link actions that close or re-target the link.
    int _retargetingFlows = 0;
    // Runs of link actions of any kind.
    int _flows = 0;
    bool _isRunning = false;
    bool _isRunScheduled = false;
};
