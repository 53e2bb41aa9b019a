/*
 * Checks how the CAN plugin name and the manufacture key get from setting.ini to the lower layers.
 * One test parses key texts directly; the other writes a file, calls applyLayerSettings() and
 * reads both values back through the static functions of TransportSettings and ProtocolSettings.
 * Those values belong to the process and not to a test, so init() overwrites them before each row.
 */
#include "layer_settings.h"

#include "protocol_settings.h"
#include "transport_settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Lets QVariant carry the optional key, which the data table and QFETCH need.
Q_DECLARE_METATYPE(std::optional<uint16_t>)

// The application reads the lower layers' settings from setting.ini and hands them in.
class tst_LayerSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void manufactureKeyText_data();
    void manufactureKeyText();
    void fileValuesAreHandedIn_data();
    void fileValuesAreHandedIn();

private:
    void writeIni(const QByteArray& text);

    // Made in init() and deleted in cleanup(), so a file written for one row is gone before the
    // next.
    QTemporaryDir* _dir = nullptr;
    QString _oldCwd;
};

void tst_LayerSettings::init()
{
    // setting.ini lies in the working directory: never touch a developer's own.
    _dir = new QTemporaryDir;
    QVERIFY(_dir->isValid());
    _oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(_dir->path()));
    // Neither value is expected by a row, so one that applyLayerSettings() fails to replace shows
    // up, even when there is no file.
    TransportSettings::setCanPlugin(QStringLiteral("stale"));
    ProtocolSettings::setManufactureKey(0x0001);
}

void tst_LayerSettings::cleanup()
{
    // Leave the directory before it is deleted, since some platforms refuse to remove the current
    // one.
    QDir::setCurrent(_oldCwd);
    delete _dir;
    _dir = nullptr;
}

void tst_LayerSettings::writeIni(const QByteArray& text)
{
    QFile ini(QStringLiteral("setting.ini"));
    QVERIFY(ini.open(QFile::WriteOnly | QFile::Truncate));
    // The file is closed when ini goes out of scope, so the text is on disk before the settings
    // are read.
    ini.write(text);
}

void tst_LayerSettings::manufactureKeyText_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<std::optional<uint16_t>>("key");
    // An invalid QVariant stands for an absent entry and gives the default. An entry that is
    // present but empty gives no key.
    QTest::newRow("missing gives the default") << QVariant() << std::optional<uint16_t>(0x7A3C);
    QTest::newRow("with 0x") << QVariant(QStringLiteral("0x1234")) << std::optional<uint16_t>(0x1234);
    QTest::newRow("with 0X and blanks") << QVariant(QStringLiteral(" 0XbEeF ")) << std::optional<uint16_t>(0xBEEF);
    QTest::newRow("without 0x") << QVariant(QStringLiteral("beef")) << std::optional<uint16_t>(0xBEEF);
    QTest::newRow("zero") << QVariant(QStringLiteral("0")) << std::optional<uint16_t>(0);
    QTest::newRow("not hexadecimal") << QVariant(QStringLiteral("secret")) << std::optional<uint16_t>();
    // Needs 17 bits. Cut to 16 it would turn into the default key, so it has to be refused and not
    // shortened.
    QTest::newRow("above 16 bits") << QVariant(QStringLiteral("0x17A3C")) << std::optional<uint16_t>();
    QTest::newRow("empty") << QVariant(QString()) << std::optional<uint16_t>();
    QTest::newRow("negative") << QVariant(QStringLiteral("-1")) << std::optional<uint16_t>();
}

void tst_LayerSettings::manufactureKeyText()
{
    QFETCH(QVariant, stored);
    QFETCH(std::optional<uint16_t>, key);
    QCOMPARE(manufactureKeyFromSetting(stored), key);
}

void tst_LayerSettings::fileValuesAreHandedIn_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<std::optional<uint16_t>>("key");
    // Empty bytes mean that no file is written at all.
    QTest::newRow("no file") << QByteArray() << QString("peakcan") << std::optional<uint16_t>(0x7A3C);
    QTest::newRow("both set") << QByteArray("[General]\ncan_plugin=virtualcan\nmanufacture_key=0x1234\n")
                              << QString("virtualcan") << std::optional<uint16_t>(0x1234);
    QTest::newRow("empty plugin") << QByteArray("[General]\ncan_plugin=\n") << QString("peakcan")
                                  << std::optional<uint16_t>(0x7A3C);
    // A malformed key does not fall back to the default: the key stays unset and a warning is
    // logged.
    QTest::newRow("malformed key") << QByteArray("[General]\nmanufacture_key=secret\n") << QString("peakcan")
                                   << std::optional<uint16_t>();
}

void tst_LayerSettings::fileValuesAreHandedIn()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, plugin);
    QFETCH(std::optional<uint16_t>, key);
    if (!ini.isEmpty())
        writeIni(ini);
    // Has to be announced before the call; the test also fails if the warning never comes.
    if (!key)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("manufacture_key is not a 16-bit"));
    applyLayerSettings();
    QCOMPARE(TransportSettings::canPlugin(), plugin);
    QCOMPARE(ProtocolSettings::manufactureKey(), key);
}

QTEST_GUILESS_MAIN(tst_LayerSettings)
#include "tst_LayerSettings.moc"
