// Starts the virtual hand by hand, for running the tool against it:
//   virtual_hand [--node N] [--motors N]                         serve a new pty, print its path
//   virtual_hand --can PLUGIN CHANNEL [--node N] [--motors N]    serve a CAN channel
//   virtual_hand --modbus LAYOUT [--node N] [--motors N]          serve the register map (1 or 2) on a pty
//   virtual_hand --can PLUGIN --can-registers CHANNEL [--node N]  serve the register map in CAN register frames
//   --boot-loader [--late-power-up K]                             also answer the firmware update
//   --sensor dot|3d                                               tactile sensors with moving readings
//   --write-update-file PATH                                      write an update file the boot loader takes, exit
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include "hand_register_map.h"
#include "tactile_hand.h"
#include "virtual_boot_loader.h"
#include "virtual_hand.h"
#include "virtual_hand_canreg.h"
#include "virtual_hand_modbus.h"

namespace {

// The image of the update file: records of a 16-bit big-endian length and that many body bytes.
constexpr int kUpdateRecords = 8;
constexpr int kUpdateRecordBodyBytes = 128;

// An update file for a hand of this hardware: the header line, then the image as hexadecimal pairs.
QByteArray updateFileFor(uint8_t hardwareType, uint8_t hardwareVersion)
{
    QByteArray image;
    for (int record = 0; record < kUpdateRecords; ++record) {
        image.append(char(kUpdateRecordBodyBytes >> 8)).append(char(kUpdateRecordBodyBytes & 0xFF));
        for (int i = 0; i < kUpdateRecordBodyBytes; ++i)
            image.append(char((record * kUpdateRecordBodyBytes + i) & 0xFF));
    }
    const QString header = QString("HW:%1,%2\n")
                               .arg(hardwareType, 2, 16, QChar('0'))
                               .arg(hardwareVersion, 2, 16, QChar('0'))
                               .toUpper();
    return header.toLatin1() + image.toHex().toUpper();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("virtual_hand");

    QCommandLineParser parser;
    parser.setApplicationDescription("Simulated hand speaking the serial command protocol.");
    parser.addHelpOption();
    const QCommandLineOption nodeOption("node", "Node id the hand answers to (default 2).", "id", "2");
    const QCommandLineOption motorOption("motors", "Motor count the hand reports (default 6).", "count", "6");
    const QCommandLineOption canOption("can", "Serve a CAN channel with this Qt CAN plugin instead of a pty.",
                                       "plugin");
    const QCommandLineOption modbusOption("modbus", "Serve the Modbus-RTU register map of this layout (1 or 2) "
                                                    "on a pty instead of the serial command protocol.",
                                          "layout");
    const QCommandLineOption canRegisterOption("can-registers", "With --can: serve the register map in CAN "
                                                                "register frames instead of the serial command "
                                                                "protocol.");
    const QCommandLineOption quietOption("quiet", "Do not print the requests.");
    const QCommandLineOption bootOption("boot-loader", "Also answer the firmware update's boot loader exchange "
                                                       "(hardware match with the hand's own type and version).");
    const QCommandLineOption lateOption("late-power-up", "Boot loader: leave the first K wake-up words unanswered.",
                                        "K", "0");
    parser.addOption(bootOption);
    parser.addOption(lateOption);
    const QCommandLineOption sensorOption("sensor", "Tactile sensors of this kind (dot or 3d), their readings "
                                                    "moving (serial command protocol only).", "kind");
    parser.addOption(nodeOption);
    parser.addOption(motorOption);
    parser.addOption(canOption);
    parser.addOption(modbusOption);
    parser.addOption(canRegisterOption);
    parser.addOption(quietOption);
    parser.addOption(sensorOption);
    const QCommandLineOption updateFileOption("write-update-file", "Write an update file that --boot-loader "
                                                                   "takes from this hand (same other options) "
                                                                   "to this path, then exit.", "path");
    parser.addOption(updateFileOption);
    parser.addPositionalArgument("channel", "CAN channel, e.g. tcp://127.0.0.1:35470/can0 (with --can).");
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool isNumber = false;
    const uint node = parser.value(nodeOption).toUInt(&isNumber, 0);
    if (!isNumber || node > 255) {
        err << "node id must be 0..255\n";
        return 2;
    }
    const int motors = parser.value(motorOption).toInt(&isNumber, 0);
    if (!isNumber || motors < 0 || motors > HandModel::kMaxMotors) {
        err << "motor count must be 0.." << HandModel::kMaxMotors << "\n";
        return 2;
    }

    if (parser.isSet(updateFileOption) && (parser.isSet(modbusOption) || parser.isSet(canRegisterOption))) {
        err << "--write-update-file: only the serial command hand has a boot loader\n";
        return 2;
    }

    if (parser.isSet(modbusOption)) {
        const int layout = parser.value(modbusOption).toInt(&isNumber);
        if (!isNumber || (layout != 1 && layout != 2)) {
            err << "register layout must be 1 or 2\n";
            return 2;
        }
        VirtualHandModbus registerHand(layout);
        registerHand.withModel([&](HandModel& model) {
            model.nodeId = static_cast<uint8_t>(node);
            model.motorCount = motors;
        });
        if (!registerHand.open()) {
            err << "cannot open a pseudo-terminal\n";
            return 1;
        }
        out << registerHand.slavePath() << Qt::endl;
        // The register server answers from its own thread; this one only keeps the process alive.
        return app.exec();
    }

    if (parser.isSet(canRegisterOption)) {
        if (!parser.isSet(canOption) || parser.positionalArguments().size() != 1) {
            err << "--can-registers needs --can PLUGIN and a channel\n";
            return 2;
        }
        const QString channel = parser.positionalArguments().first();
        VirtualHandCanReg registerHand;
        HandRegisterMap::setProtocolVersionOf(registerHand.model(), HandRegisterMap::kCanLayout);
        registerHand.model().nodeId = static_cast<uint8_t>(node);
        registerHand.model().motorCount = motors;
        if (!registerHand.openCan(parser.value(canOption), channel)) {
            err << "cannot join CAN channel " << channel << "\n";
            return 1;
        }
        out << "CAN registers " << parser.value(canOption) << " " << channel << " node " << node << Qt::endl;
        return app.exec();
    }

    VirtualHand hand;
    hand.model().nodeId = static_cast<uint8_t>(node);
    hand.model().motorCount = motors;

    QTimer tactileTimer;
    int tactilePhase = 0;
    if (parser.isSet(sensorOption)) {
        const QString kindName = parser.value(sensorOption);
        if (kindName != "dot" && kindName != "3d") {
            err << "sensor kind must be dot or 3d\n";
            return 2;
        }
        const auto kind = kindName == "dot" ? TactileHand::Kind::DotMatrix : TactileHand::Kind::ThreeD;
        TactileHand::equip(hand.model(), kind);
        TactileHand::fillPattern(hand.model(), kind, tactilePhase);
        QObject::connect(&tactileTimer, &QTimer::timeout, &hand, [&hand, kind, &tactilePhase] {
            TactileHand::fillPattern(hand.model(), kind, ++tactilePhase);
        });
        tactileTimer.start(100);
    }

    if (parser.isSet(updateFileOption)) {
        // The boot loader matches the file's header against the hand's hardware, sensors included.
        QFile file(parser.value(updateFileOption));
        const QByteArray contents = updateFileFor(hand.model().hardwareType, hand.model().hardwareVersion);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
            err << "cannot write " << file.fileName() << "\n";
            return 1;
        }
        out << "update file " << file.fileName() << Qt::endl;
        return 0;
    }

    if (parser.isSet(canOption)) {
        if (parser.positionalArguments().size() != 1) {
            err << "--can needs a channel\n";
            return 2;
        }
        const QString channel = parser.positionalArguments().first();
        if (!hand.openCan(parser.value(canOption), channel)) {
            err << "cannot join CAN channel " << channel << "\n";
            return 1;
        }
        out << "CAN " << parser.value(canOption) << " " << channel << " node " << node << Qt::endl;
    } else {
        if (!hand.openPty()) {
            err << "cannot open a pseudo-terminal\n";
            return 1;
        }
        out << hand.slavePath() << Qt::endl;
    }

    VirtualBootLoader bootLoader;
    if (parser.isSet(bootOption)) {
        bootLoader.hardwareType = hand.model().hardwareType;
        bootLoader.hardwareVersion = hand.model().hardwareVersion;
        bootLoader.ignoredWakeUps = parser.value(lateOption).toInt();
        hand.setBootLoader(&bootLoader);
        out << "boot loader: hardware "
            << QString("%1%2")
                   .arg(bootLoader.hardwareType, 2, 16, QChar('0'))
                   .arg(bootLoader.hardwareVersion, 2, 16, QChar('0'))
                   .toUpper()
            << Qt::endl;
    }

    if (!parser.isSet(quietOption)) {
        QObject::connect(&hand, &VirtualHand::requestReceived, &app, [&out](uint8_t to, uint8_t command) {
            out << QString("request node 0x%1 command 0x%2").arg(to, 2, 16, QChar('0')).arg(command, 2, 16, QChar('0'))
                << Qt::endl;
        });
    }
    const int result = app.exec();
    hand.setBootLoader(nullptr);
    return result;
}
