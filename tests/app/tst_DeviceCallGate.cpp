// The order in which link actions and panel calls asked during a wait run once it ends.

#include "device_call_gate.h"

#include <QtTest>

#include <memory>

// Drives DeviceCallGate with small pieces of work that record themselves when they run, and
// compares that record with the order in which they were asked. Work is mostly asked from inside
// the work of a running flow such as Recalibrate, because that nesting is what makes the gate hold
// it back. Held work runs either before the outer call returns, where a plain QCOMPARE sees it, or
// in a later round of the event loop, where QTRY_COMPARE has to wait for it. Each test builds its
// own gate and record, so nothing passes from one row to the next.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Rows name link actions by their kind and panel calls by kPanel plus a button number.
constexpr int kPanel = 100;

// The token doubles as the queue key, so equal panel tokens stand for the same button: 102 is
// queued under "102" and appends 102 when it runs. The token is copied because held work runs
// after this function has returned; ran is taken by reference and must still exist then.
void ask(DeviceCallGate& gate, int token, QList<int>& ran)
{
    // Link action kinds have to stay below kPanel, or they would be queued as buttons.
    if (token >= kPanel)
        gate.runOrQueue(QByteArray::number(token), [&ran, token] { ran.append(token); });
    else
        gate.runOrDefer(DeviceCallGate::Kind(token), [&ran, token] { ran.append(token); });
}

} // namespace

class tst_DeviceCallGate : public QObject
{
    Q_OBJECT

private slots:
    void askedDuringWait_runAfterItInOrder_data();
    void askedDuringWait_runAfterItInOrder();
    void askedWhileNothingWaits_runsAtOnce();
    void askedWhileQueuedWorkRuns_runsAfterIt();
    void secondClickOfQueuedButton_runsLaterWorkInFirstPlace();
    void tickPendingDuringTick_runsOnceInAPostedRound();
    void linkActionQueued_dropsPendingTick();
    void panelCallDuringRunningFlow_data();
    void panelCallDuringRunningFlow();
};

void tst_DeviceCallGate::askedDuringWait_runAfterItInOrder_data()
{
    using G = DeviceCallGate;
    // Both columns hold tokens as ask() takes them. The first rows mix link actions among
    // themselves, the later ones add panel calls.
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QList<int>>("run");

    QTest::newRow("one") << QList<int>{G::Scan} << QList<int>{G::Scan};
    QTest::newRow("two kinds keep their order") << QList<int>{G::ManufactureData, G::Update}
                                                << QList<int>{G::ManufactureData, G::Update};
    // A repeated link action moves to the place of its last asking. A repeated panel call, further
    // down, keeps its first place.
    QTest::newRow("latest choice of a kind wins") << QList<int>{G::Selection, G::Update, G::Selection}
                                                  << QList<int>{G::Update, G::Selection};
    QTest::newRow("Refresh voids an earlier selection") << QList<int>{G::Selection, G::Refresh}
                                                        << QList<int>{G::Refresh};
    QTest::newRow("a port choice voids an earlier selection") << QList<int>{G::Selection, G::PortChoice}
                                                              << QList<int>{G::PortChoice};
    QTest::newRow("a selection after Scan stays") << QList<int>{G::Scan, G::Selection}
                                                  << QList<int>{G::Scan, G::Selection};
    QTest::newRow("a lost link voids an earlier selection and keeps a user's Refresh")
        << QList<int>{G::Refresh, G::Selection, G::LinkLost} << QList<int>{G::Refresh, G::LinkLost};
    QTest::newRow("a selection after a lost link stays") << QList<int>{G::LinkLost, G::Selection}
                                                         << QList<int>{G::LinkLost, G::Selection};
    // The only row in which a link action asked later is dropped too; after Scan or LinkLost a
    // later selection stays.
    QTest::newRow("close drops what came before and after") << QList<int>{G::Scan, G::CloseWindow, G::Selection}
                                                            << QList<int>{G::CloseWindow};

    QTest::newRow("panel calls in the order clicked") << QList<int>{kPanel + 2, kPanel + 1}
                                                      << QList<int>{kPanel + 2, kPanel + 1};
    // The numbers cannot tell which of the two clicks ran, only that one did and where. Which one
    // it is gets checked in secondClickOfQueuedButton_runsLaterWorkInFirstPlace.
    QTest::newRow("a second click of a queued button counts once")
        << QList<int>{kPanel + 1, kPanel + 2, kPanel + 1} << QList<int>{kPanel + 1, kPanel + 2};
    // These two kinds leave queued panel calls alone. The kinds in the rows below drop them,
    // whether clicked earlier or later.
    QTest::newRow("a panel call keeps its place among service dialogs")
        << QList<int>{kPanel + 1, G::ManufactureData, kPanel + 2, G::Recalibrate}
        << QList<int>{kPanel + 1, G::ManufactureData, kPanel + 2, G::Recalibrate};
    QTest::newRow("a selection drops the panel calls before it") << QList<int>{kPanel + 1, kPanel + 2, G::Selection}
                                                                 << QList<int>{G::Selection};
    QTest::newRow("a panel call after a queued selection is dropped") << QList<int>{G::Selection, kPanel + 1}
                                                                       << QList<int>{G::Selection};
    QTest::newRow("Refresh drops panel calls before and after") << QList<int>{kPanel + 1, G::Refresh, kPanel + 2}
                                                                << QList<int>{G::Refresh};
    QTest::newRow("a port choice drops panel calls") << QList<int>{kPanel + 1, G::PortChoice, kPanel + 2}
                                                     << QList<int>{G::PortChoice};
    QTest::newRow("Scan drops panel calls") << QList<int>{kPanel + 1, G::Scan, kPanel + 2} << QList<int>{G::Scan};
    QTest::newRow("an update drops panel calls") << QList<int>{kPanel + 1, G::Update, kPanel + 2}
                                                 << QList<int>{G::Update};
    QTest::newRow("close drops panel calls") << QList<int>{kPanel + 1, G::CloseWindow, kPanel + 2}
                                             << QList<int>{G::CloseWindow};
    QTest::newRow("a lost link drops panel calls") << QList<int>{kPanel + 1, G::LinkLost, kPanel + 2}
                                                   << QList<int>{G::LinkLost};
}

void tst_DeviceCallGate::askedDuringWait_runAfterItInOrder()
{
    QFETCH(QList<int>, asked);
    QFETCH(QList<int>, run);
    DeviceCallGate gate;
    QList<int> ran;
    QList<int> stopsAsked;
    // The connection is direct within one thread, so each kind is noted while ask() is still
    // running.
    connect(&gate, &DeviceCallGate::deferring, this, [&](DeviceCallGate::Kind kind) { stopsAsked.append(kind); });
    // Asked while a recalibration pauses between its steps.
    gate.runOrDefer(DeviceCallGate::Recalibrate, [&] {
        for (int token : std::as_const(asked))
            ask(gate, token, ran);
        // A failure here returns from the lambda only; the comparisons below still run.
        QVERIFY(ran.isEmpty());
    });
    // No event loop runs in between, so everything held must have run by the time the outer call
    // returned.
    QCOMPARE(ran, run);
    QVERIFY(gate.isIdle());
    // Only link actions stop the ticks.
    for (int kind : std::as_const(stopsAsked))
        QVERIFY2(kind < kPanel && kind != DeviceCallGate::PanelCall, qPrintable(QString::number(kind)));
    // Panel calls alone must not emit deferring, but one link action among them is enough: {102,
    // 101} gives false, {101, Scan, 102} gives true.
    const bool hasLinkAction = std::any_of(asked.begin(), asked.end(), [](int token) { return token < kPanel; });
    QCOMPARE(!stopsAsked.isEmpty(), hasLinkAction);
}

void tst_DeviceCallGate::askedWhileNothingWaits_runsAtOnce()
{
    DeviceCallGate gate;
    QList<int> ran;
    QSignalSpy deferring(&gate, &DeviceCallGate::deferring);
    ask(gate, kPanel + 1, ran);
    ask(gate, DeviceCallGate::Scan, ran);
    // The first run of this button has ended, so the repeat is new work. Repeats merge only while
    // the earlier one is still queued.
    ask(gate, kPanel + 1, ran);
    QCOMPARE(ran, (QList<int>{kPanel + 1, DeviceCallGate::Scan, kPanel + 1}));
    QCOMPARE(deferring.count(), 0);
}

void tst_DeviceCallGate::askedWhileQueuedWorkRuns_runsAfterIt()
{
    DeviceCallGate gate;
    QList<int> ran;
    // A scan that ends by opening the first hand it found; a Refresh whose work clicks Refresh again.
    const auto scan = [&] {
        ran.append(DeviceCallGate::Scan);
        gate.runOrDefer(DeviceCallGate::Selection, [&ran] { ran.append(DeviceCallGate::Selection); });
        // Still 1 right after asking: the selection waits for the scan to end instead of running
        // inside it.
        QCOMPARE(ran.size(), 1);
    };
    gate.runOrDefer(DeviceCallGate::Scan, scan);
    QCOMPARE(ran, (QList<int>{DeviceCallGate::Scan, DeviceCallGate::Selection}));

    ran.clear();
    gate.runOrDefer(DeviceCallGate::Recalibrate, [&] {
        gate.runOrQueue("write", [&] {
            ran.append(kPanel + 1);
            // Another button clicked while the write runs: runs after it, not inside it.
            ask(gate, kPanel + 2, ran);
            QCOMPARE(ran.size(), 1);
        });
    });
    // The write ran in the round that followed the recalibration; the click made during it gets a
    // posted round of its own.
    QCOMPARE(ran, (QList<int>{kPanel + 1}));
    // The posted round needs the event loop, which QTRY_COMPARE keeps running while it waits.
    QTRY_COMPARE(ran, (QList<int>{kPanel + 1, kPanel + 2}));
}

void tst_DeviceCallGate::tickPendingDuringTick_runsOnceInAPostedRound()
{
    DeviceCallGate gate;
    int ticks = 0;
    int comeDue = 0;
    // A tick longer than its period: its timer comes due twice while it runs.
    std::function<void()> tick = [&] {
        ++ticks;
        // The first two runs ask twice each and the third asks for nothing. Merged by key that
        // makes three runs; without merging it would be five.
        if (comeDue < 2) {
            ++comeDue;
            gate.runTick("run", tick);
            gate.runTick("run", tick);
        }
    };
    gate.runTick("run", tick);
    // Both ticks that came due during the first count as one, which follows it; the caller then gets
    // its stack back before the next pending tick runs.
    QCOMPARE(ticks, 2);
    QTRY_COMPARE(ticks, 3);
    // QTRY_COMPARE stops as soon as the count is 3, so a fourth tick would show only by waiting
    // on.
    QTest::qWait(20);
    QCOMPARE(ticks, 3);
    QVERIFY(gate.isIdle());
}

void tst_DeviceCallGate::linkActionQueued_dropsPendingTick()
{
    DeviceCallGate gate;
    QList<int> ran;
    gate.runOrDefer(DeviceCallGate::Recalibrate, [&] {
        gate.runTick("run", [&ran] { ran.append(DeviceCallGate::Tick); });
        gate.runOrQueue("read", [&ran] { ran.append(kPanel + 1); });
        // Its owner stops the timers for it: the pending tick would poll in its way.
        ask(gate, DeviceCallGate::ManufactureData, ran);
        // Asked after the link action, so it is kept. Both ticks would append the same value: the
        // single Tick in the result shows that one was dropped, and its last place that the later
        // one stayed.
        gate.runTick("run", [&ran] { ran.append(DeviceCallGate::Tick); });
    });
    QTRY_COMPARE(ran, (QList<int>{kPanel + 1, DeviceCallGate::ManufactureData, DeviceCallGate::Tick}));
}

void tst_DeviceCallGate::secondClickOfQueuedButton_runsLaterWorkInFirstPlace()
{
    DeviceCallGate gate;
    QStringList ran;
    gate.runOrDefer(DeviceCallGate::Recalibrate, [&] {
        // A Write clicked with 321, another button, then the Write again with 400.
        gate.runOrQueue("write", [&ran] { ran.append(QStringLiteral("write 321")); });
        gate.runOrQueue("read", [&ran] { ran.append(QStringLiteral("read")); });
        // Same key as the first click, so this work takes over its slot ahead of the read. Running
        // the older work would use the 321 that has since been replaced.
        gate.runOrQueue("write", [&ran] { ran.append(QStringLiteral("write 400")); });
    });
    QCOMPARE(ran, (QStringList{QStringLiteral("write 400"), QStringLiteral("read")}));
}

void tst_DeviceCallGate::panelCallDuringRunningFlow_data()
{
    QTest::addColumn<int>("flow");
    // False means dropped for good, not merely late: the gate must be idle afterwards with nothing
    // recorded.
    QTest::addColumn<bool>("isRun");

    QTest::newRow("selection") << int(DeviceCallGate::Selection) << false;
    QTest::newRow("update") << int(DeviceCallGate::Update) << false;
    QTest::newRow("recalibration") << int(DeviceCallGate::Recalibrate) << true;
}

void tst_DeviceCallGate::panelCallDuringRunningFlow()
{
    QFETCH(int, flow);
    QFETCH(bool, isRun);
    DeviceCallGate gate;
    QList<int> ran;
    // Here the flow is already running when the button is clicked, whereas the rows of
    // askedDuringWait_runAfterItInOrder have it queued.
    gate.runOrDefer(DeviceCallGate::Kind(flow), [&] { ask(gate, kPanel + 1, ran); });
    QCOMPARE(ran, isRun ? QList<int>{kPanel + 1} : QList<int>{});
    QVERIFY(gate.isIdle());
}

QTEST_MAIN(tst_DeviceCallGate)
#include "tst_DeviceCallGate.moc"
