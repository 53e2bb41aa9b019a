// The order in which link actions asked during a wait run once it ends.

#include "link_action_gate.h"

#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QList<int>)

class tst_LinkActionGate : public QObject
{
    Q_OBJECT

private slots:
    void askedDuringWait_runAfterItInOrder_data();
    void askedDuringWait_runAfterItInOrder();
    void queuedActionCallingItsHandler_isLetThroughOnce();
};

// The numbers are action kinds: the first list in the order asked, the second in the order they
// have to run.
void tst_LinkActionGate::askedDuringWait_runAfterItInOrder_data()
{
    using G = LinkActionGate;
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QList<int>>("run");

    QTest::newRow("one") << QList<int>{G::Scan} << QList<int>{G::Scan};
    QTest::newRow("two kinds keep their order") << QList<int>{G::ManufactureData, G::Update}
                                                << QList<int>{G::ManufactureData, G::Update};
    // The first selection is dropped and the later one keeps its own place, so it runs after the
    // update.
    QTest::newRow("latest choice of a kind wins") << QList<int>{G::Selection, G::Update, G::Selection}
                                                  << QList<int>{G::Update, G::Selection};
    QTest::newRow("Refresh voids an earlier selection") << QList<int>{G::Selection, G::Refresh}
                                                        << QList<int>{G::Refresh};
    QTest::newRow("a port choice voids an earlier selection") << QList<int>{G::Selection, G::PortChoice}
                                                              << QList<int>{G::PortChoice};
    // Order matters here: a selection asked after the scan isn't voided by it.
    QTest::newRow("a selection after Scan stays") << QList<int>{G::Scan, G::Selection}
                                                  << QList<int>{G::Scan, G::Selection};
    QTest::newRow("close drops what came before and after") << QList<int>{G::Scan, G::CloseWindow, G::Selection}
                                                            << QList<int>{G::CloseWindow};
}

void tst_LinkActionGate::askedDuringWait_runAfterItInOrder()
{
    QFETCH(QList<int>, asked);
    QFETCH(QList<int>, run);
    LinkActionGate gate;
    QList<int> ran;
    QList<int> stopsAsked;
    connect(&gate, &LinkActionGate::deferring, this, [&](LinkActionGate::Kind kind) { stopsAsked.append(kind); });
    {
        // The gate waits as long as this object lives. Its destructor at the closing brace runs
        // the queue, so the results can be compared right below.
        const LinkActionGate::Hold waiting(gate);
        for (int kind : std::as_const(asked)) {
            const auto k = LinkActionGate::Kind(kind);
            // True means that the gate took the action over, so the caller must not run it too.
            QVERIFY(gate.defer(k, [&ran, kind] { ran.append(kind); }));
        }
        QVERIFY(ran.isEmpty());
    }
    QCOMPARE(ran, run);
    QVERIFY(!gate.isWaiting());
    // Nothing waits now: the next action is the caller's to run.
    QVERIFY(!gate.defer(LinkActionGate::Scan, [] {}));
    QVERIFY(stopsAsked.size() >= 1);
}

void tst_LinkActionGate::queuedActionCallingItsHandler_isLetThroughOnce()
{
    LinkActionGate gate;
    int handled = 0;
    // Declared before it is assigned, so that the lambda can hand itself to the gate.
    std::function<void()> handler;
    handler = [&] {
        // During the wait this queues the handler. When the queue calls it again, the same line
        // gives false once and the work below is done; otherwise it would queue itself again
        // without end.
        if (gate.defer(LinkActionGate::Refresh, handler))
            return;
        ++handled;
        // A second Refresh asked while this one runs waits for it.
        QVERIFY(gate.defer(LinkActionGate::Refresh, [&handled] { handled += 10; }));
        // Still 1, because the second Refresh doesn't run inside the first.
        QCOMPARE(handled, 1);
    };
    {
        const LinkActionGate::Hold waiting(gate);
        handler();
        QCOMPARE(handled, 0);
    }
    // 1 from the handler and 10 from the Refresh queued while it ran.
    QCOMPARE(handled, 11);
}

QTEST_MAIN(tst_LinkActionGate)
#include "tst_LinkActionGate.moc"
