#include "device_call_gate.h"

#include "varn_protocol.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Every gate of the process hears the protocols' idle hook (tests open several windows in turn).
QList<DeviceCallGate*> s_gates;

} // namespace

bool DeviceCallGate::closesOrRetargets(Kind kind)
{
    switch (kind) {
    case Selection:
    case PortChoice:
    case Refresh:
    case Scan:
    case Update:
    case CloseWindow:
    case LinkLost:
        return true;
    case PanelCall:
    case Tick:
    case Recalibrate:
    case ManufactureData:
        break;
    }
    return false;
}

DeviceCallGate::DeviceCallGate(QObject* parent)
    : QObject(parent)
{
    s_gates.append(this);
    VarnProtocol::setIdleHook(&DeviceCallGate::wakeAll);
}

DeviceCallGate::~DeviceCallGate()
{
    s_gates.removeAll(this);
    if (s_gates.isEmpty())
        VarnProtocol::setIdleHook(nullptr);
}

void DeviceCallGate::wakeAll()
{
    for (DeviceCallGate* gate : std::as_const(s_gates))
        gate->scheduleRun();
}

bool DeviceCallGate::isWaiting() const
{
    return VarnProtocol::waitingOperations() > 0 || _isRunning;
}

bool DeviceCallGate::isQueued(Kind kind) const
{
    return std::any_of(_queue.begin(), _queue.end(), [kind](const Entry& entry) { return entry.kind == kind; });
}

bool DeviceCallGate::isIdle() const
{
    return !isWaiting() && _queue.isEmpty();
}

bool DeviceCallGate::isFlowRunning() const
{
    return _flows > 0;
}

bool DeviceCallGate::isRetargetingQueued() const
{
    return std::any_of(_queue.begin(), _queue.end(), [](const Entry& entry) { return closesOrRetargets(entry.kind); });
}

void DeviceCallGate::runOrDefer(Kind kind, std::function<void()> work)
{
    submit({kind, QByteArray(), std::move(work)});
}

void DeviceCallGate::runOrQueue(const QByteArray& key, std::function<void()> work)
{
    submit({PanelCall, key, std::move(work)});
}

void DeviceCallGate::runTick(const QByteArray& key, std::function<void()> work)
{
    submit({Tick, key, std::move(work)});
}

void DeviceCallGate::submit(Entry entry)
{
    if (isIdle()) {
        runEntry(entry);
        // What was asked while it ran (a scan's closing selection) follows now.
        runQueued();
        return;
    }
    // The window is going: nothing asked before or after its close is worth running first.
    if (isQueued(CloseWindow))
        return;
    if (entry.kind == Tick) {
        const bool isSameTimerPending = std::any_of(_queue.begin(), _queue.end(), [&entry](const Entry& queued) {
            return queued.kind == Tick && queued.key == entry.key;
        });
        if (!isSameTimerPending)
            _queue.append(std::move(entry));
    } else if (entry.kind == PanelCall) {
        // Its node is being closed or replaced: the click was meant for the node the panel showed.
        if (_retargetingFlows > 0 || isRetargetingQueued())
            return;
        // A second click of a queued button counts as one and keeps the first place, but its work is
        // the later one: a Write sends the values shown at its last click.
        const auto sameButton = std::find_if(_queue.begin(), _queue.end(), [&entry](const Entry& queued) {
            return queued.kind == PanelCall && queued.key == entry.key;
        });
        if (sameButton != _queue.end())
            sameButton->work = std::move(entry.work);
        else
            _queue.append(std::move(entry));
    } else {
        const Kind kind = entry.kind;
        if (kind == CloseWindow)
            _queue.clear();
        drop(kind);
        if (kind == Refresh || kind == Scan || kind == PortChoice || kind == LinkLost)
            drop(Selection);
        if (closesOrRetargets(kind))
            drop(PanelCall);
        // The owner stops its timers for any link action: a tick pending now would poll in its way.
        drop(Tick);
        _queue.append(std::move(entry));
        emit deferring(kind);
    }
    if (!isWaiting())
        scheduleRun();
}

void DeviceCallGate::drop(Kind kind)
{
    _queue.erase(std::remove_if(_queue.begin(), _queue.end(), [kind](const Entry& entry) { return entry.kind == kind; }),
                 _queue.end());
}

void DeviceCallGate::scheduleRun()
{
    if (_queue.isEmpty() || _isRunScheduled)
        return;
    _isRunScheduled = true;
    // Posted, not called: the call that just returned is still on the stack, and its caller may go on
    // to the next call of its tick.
    QTimer::singleShot(0, this, [this] {
        _isRunScheduled = false;
        runQueued();
    });
}

void DeviceCallGate::runQueued()
{
    // What was queued by now runs in this round. Work queued while it runs (a tick that came due
    // meanwhile) waits for a posted round: a tick longer than its period would otherwise keep this
    // loop, and every caller below it on the stack, going for ever.
    for (qsizetype round = _queue.size(); round > 0 && !_queue.isEmpty() && !isWaiting(); --round)
        runEntry(_queue.takeFirst());
    if (!isWaiting())
        scheduleRun();
}

void DeviceCallGate::runEntry(const Entry& entry)
{
    // Work that waits itself (a selection reloads every panel, a write reads back, a recalibration
    // pauses between its steps) or opens a box: what is clicked meanwhile is queued behind it, and
    // runs once it has returned.
    const QScopedValueRollback<bool> running(_isRunning, true);
    const int retargeting = closesOrRetargets(entry.kind) ? 1 : 0;
    const int flow = entry.kind != PanelCall && entry.kind != Tick ? 1 : 0;
    _retargetingFlows += retargeting;
    _flows += flow;
    const auto restore = qScopeGuard([this, retargeting, flow] {
        _retargetingFlows -= retargeting;
        _flows -= flow;
    });
    entry.work();
}
