/*
 * Checks which pairs of protocol type and version the factory serves, and that one pair leads to
 * one shared object. Two data tables feed the tests: served pairs must yield the same pointer
 * twice with the right type, version and name, other pairs an empty pointer. A last test looks at
 * an instance that was never connected.
 */
#include <QtTest>

#include "varn_protocol.h"

// The factory of shared protocol instances.
class tst_ProtocolFactory : public QObject
{
    Q_OBJECT

private slots:
    void servedPair_givesOneSharedInstance_data();
    void servedPair_givesOneSharedInstance();
    void otherPair_givesEmptyPointer_data();
    void otherPair_givesEmptyPointer();
    void newInstance_isDisconnectedAndSilent();
};

void tst_ProtocolFactory::servedPair_givesOneSharedInstance_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("name");
    QTest::newRow("serial command") << 2 << 3 << "SerialCtrl";
    QTest::newRow("serial command over CAN") << 4 << 3 << "CanSerialCtrl";
    QTest::newRow("Modbus-RTU layout 1") << 1 << 1 << "ModBus-RTU";
    QTest::newRow("Modbus-RTU layout 2") << 1 << 2 << "ModBus-RTU";
    QTest::newRow("CAN register") << 3 << 1 << "CanBus";
}

void tst_ProtocolFactory::servedPair_givesOneSharedInstance()
{
    QFETCH(int, type);
    QFETCH(int, version);
    QFETCH(QString, name);
    auto first = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE(type), uint8_t(version), 0);
    // The last argument changes from 0 to 7, yet the pointer must stay the same, so it plays no
    // part in the choice of instance.
    auto second = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE(type), uint8_t(version), 7);
    QVERIFY(first);
    QCOMPARE(first.get(), second.get());
    QCOMPARE(first->protocolType(), type);
    QCOMPARE(first->protocolVersion(), version);
    QCOMPARE(QString(first->protocolName()), name);
}

void tst_ProtocolFactory::otherPair_givesEmptyPointer_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("version");
    QTest::newRow("serial command version 1") << 2 << 1;
    QTest::newRow("CAN register version 3") << 3 << 3;
    QTest::newRow("CAN register version 2") << 3 << 2;
    QTest::newRow("CAN serial version 1") << 4 << 1;
    // Types 0 and 5 lie just outside the served types 1 to 4. Version 3 is served for types 2 and
    // 4, so here the type causes the refusal.
    QTest::newRow("type 0") << 0 << 3;
    QTest::newRow("type 5") << 5 << 3;
    QTest::newRow("Modbus-RTU version 3") << 1 << 3;
}

void tst_ProtocolFactory::otherPair_givesEmptyPointer()
{
    QFETCH(int, type);
    QFETCH(int, version);
    QVERIFY(!VarnProtocol::getProtocolInstance(PROTOCOL_TYPE(type), uint8_t(version), 0));
}

void tst_ProtocolFactory::newInstance_isDisconnectedAndSilent()
{
    auto protocol = VarnProtocol::getProtocolInstance(PROTOCOL_TYPE_CAN_SERIAL, 3, 0);
    QVERIFY(protocol);
    uint8_t major = 0, minor = 0;
    // Status 2 is the answer of an instance without a link.
    QCOMPARE(protocol->getProtocolVersion(5, &major, &minor), uint8_t(2));
    QCOMPARE(protocol->getNodeError(5), uint8_t(0));
    bool unused = false;
    QVERIFY(!protocol->startScan(unused, [](VarnInfo*) {}));
}

QTEST_GUILESS_MAIN(tst_ProtocolFactory)
#include "tst_ProtocolFactory.moc"
