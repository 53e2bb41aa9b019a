#include "link_action_gate.h"

#include "varn_protocol.h"

#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Every gate of the process hears the protocols' idle hook (tests open several windows in turn).
QList<LinkActionGate*> s_gates;

} // namespace

LinkActionGate::Hold::Hold(LinkActionGate& gate)
    : _gate(gate)
{
    ++_gate._holds;
}

LinkActionGate::Hold::~Hold()
{
    // The flow has returned and nothing below it waits: what was clicked meanwhile runs now, as the
    // flow's last step.
    if (--_gate._holds == 0 && !_gate.isWaiting())
        _gate.runQueued();
}

LinkActionGate::LinkActionGate(QObject* parent)
    : QObject(parent)
{
    s_gates.append(this);
    VarnProtocol::setIdleHook(&LinkActionGate::wakeAll);
}

LinkActionGate::~LinkActionGate()
{
    s_gates.removeAll(this);
    if (s_gates.isEmpty())
        VarnProtocol::setIdleHook(nullptr);
}

void LinkActionGate::wakeAll()
{
    for (LinkActionGate* gate : std::as_const(s_gates))
        gate->scheduleRun();
}

bool LinkActionGate::isWaiting() const
{
    return VarnProtocol::waitingOperations() > 0 || _holds > 0 || _isRunning;
}

bool LinkActionGate::isQueued(Kind kind) const
{
    for (const Entry& entry : _queue) {
        if (entry.kind == kind)
            return true;
    }
    return false;
}

bool LinkActionGate::defer(Kind kind, std::function<void()> action)
{
    if (_passingKind == kind) {
        _passingKind = -1;
        return false;
    }
    if (!isWaiting() && _queue.isEmpty())
        return false;
    // The window is going: nothing asked before or after its close is worth running first.
    if (isQueued(CloseWindow))
        return true;
    if (kind == CloseWindow)
        _queue.clear();
    drop(kind);
    if (kind == Refresh || kind == Scan || kind == PortChoice)
        drop(Selection);
    _queue.append({kind, std::move(action)});
    emit deferring(kind);
    if (!isWaiting())
        scheduleRun();
    return true;
}

void LinkActionGate::drop(Kind kind)
{
    _queue.erase(std::remove_if(_queue.begin(), _queue.end(), [kind](const Entry& entry) { return entry.kind == kind; }),
                 _queue.end());
}

void LinkActionGate::scheduleRun()
{
    if (_queue.isEmpty() || _isRunScheduled)
        return;
    _isRunScheduled = true;
    // Posted, not called: the call that just returned is still on the stack, and its caller may go on
    // to the next call of its tick.
    QTimer::singleShot(0, this, &LinkActionGate::runQueued);
}

void LinkActionGate::runQueued()
{
    _isRunScheduled = false;
    while (!_queue.isEmpty() && !isWaiting()) {
        const Entry entry = _queue.takeFirst();
        // A queued action may wait itself (a selection reloads every panel): what is clicked inside
        // it is queued behind it.
        const QScopedValueRollback<bool> running(_isRunning, true);
        const QScopedValueRollback<int> passing(_passingKind, entry.kind);
        entry.action();
    }
}
