#pragma once

#include <QCanBusDevice>
#include <QCanBusFactory>
#include <QCanBusFrame>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// A CAN device of Qt's CAN bus API, built into the test as the static plugin "varntestcan", for
// what virtualcan cannot show: it holds written frames back for a while (so that a flush waits in
// Qt's waitForFramesWritten), can refuse frames, and delivers received frames on demand. Its
// channels are names only; nothing leaves the process.
class TestCanDevice : public QCanBusDevice
{
    Q_OBJECT

public:
    // How long a written frame stays queued before it counts as sent.
    static constexpr int kHoldMs = 30;

    explicit TestCanDevice(const QString& channel);
    ~TestCanDevice() override;

    bool writeFrame(const QCanBusFrame& frame) override;
    QString interpretErrorFrame(const QCanBusFrame& errorFrame) override;

    // Frames sent on the channel so far, by every device of the process, oldest first.
    static QList<QCanBusFrame> sentOn(const QString& channel);
    // The next count frames written to any device are refused.
    static void refuseNextFrames(int count);
    // Hands frames to the connected device of the channel as received; false when there is none.
    static bool deliver(const QString& channel, const QList<QCanBusFrame>& frames);
    // Forgets what was sent and refused.
    static void reset();

protected:
    bool open() override;
    void close() override;

private:
    void sendHeldFrames();

    QString _channel;
    QTimer _holdTimer;
};

class TestCanFactory : public QObject, public QCanBusFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QCanBusFactory" FILE "test_can_plugin.json")
    Q_INTERFACES(QCanBusFactory)

public:
    QCanBusDevice* createDevice(const QString& interfaceName, QString* errorMessage) const override;
    QList<QCanBusDeviceInfo> availableDevices(QString* errorMessage) const override;
};
