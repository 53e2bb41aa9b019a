/*
 * Checks how a sequence of hand steps is converted from and to JSON, loaded and saved through
 * files, and edited in memory. SequenceData converts the text; SequenceManager handles the files
 * and the edits on its _sequenceData member, which the tests set and read directly. A read that
 * fails must return false and leave the held sequence as it was, so those tests start from a known
 * sequence and compare it afterwards. Two helper classes change state of the whole process, the
 * message handler and the file size limit, and put it back when their scope ends.
 */
#include "sequence_data.h"
#include "sequence_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Test table columns are stored by meta type; this makes lists of steps usable as a column.
Q_DECLARE_METATYPE(SequenceDataItem)

namespace {

// Stores the values as given, without clamping, and the two lists may differ in length. Tests can
// therefore build steps that a read would change, such as a position of 40000.
SequenceDataItem step(const QList<int>& position, const QList<int>& speed, int delay)
{
    SequenceDataItem item;
    item.position = position;
    item.speed = speed;
    item.delay = delay;
    return item;
}

// The sequence a failed read must leave alone.
SequenceData heldSequence()
{
    // Differs from a default SequenceData in type and steps, so a failed read that had reset the
    // object would be noticed.
    SequenceData data;
    data.position_type = SequenceData::POS_TYPE_ANGLE;
    data.sequences = {step({-100, 200}, {10, 20}, 30)};
    return data;
}

// Collects the debug lines written while it lives.
class DebugLines
{
public:
    // Qt takes a plain function pointer as handler, so the lambda cannot capture and reaches the
    // list through the static pointer. That allows one living instance at a time.
    DebugLines()
    {
        s_lines = &_lines;
        // Messages are not passed on to the previous handler. QTest::ignoreMessage() works through
        // that one, so the two cannot be combined in the same scope.
        _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            s_lines->append(text);
        });
    }
    ~DebugLines()
    {
        // The old handler comes back first, so no message can reach the lambda once the pointer is
        // null.
        qInstallMessageHandler(_previous);
        s_lines = nullptr;
    }
    const QStringList& lines() const { return _lines; }

private:
    // Null while no instance lives.
    static inline QStringList* s_lines = nullptr;
    QStringList _lines;
    QtMessageHandler _previous;
};

// A file size limit for this process while it lives, standing in for a disk that fills up: a write
// past it fails with EFBIG (SIGXFSZ is ignored, so the process goes on).
class FileSizeLimit
{
public:
    // Changes the limit of the whole process, so keep the scope short: other files written
    // meanwhile are limited too.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Done before the limit applies, as the default action of the signal would end the process
        // at the first write past it.
        _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &_previous);
        rlimit limited = _previous;
        // Only the soft limit is lowered, and never above the hard one, which setrlimit would
        // refuse. The hard limit stays untouched because an ordinary process could not raise it
        // again.
        limited.rlim_cur = std::min(bytes, _previous.rlim_max);
        // On failure the old limits remain, so callers have to ask isSet() before they rely on a
        // short write.
        _isSet = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the limit goes first, while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _previousHandler);
    }
    bool isSet() const { return _isSet; }

private:
    rlimit _previous{};
    void (*_previousHandler)(int) = nullptr;
    bool _isSet = false;
};

// A sequence whose document is far longer than a few kilobytes.
SequenceData longSequence()
{
    SequenceData data;
    // i runs from 0 to 99 and enters the positions and the delay, so no two steps are alike and a
    // lost or swapped one would show.
    for (int i = 0; i < 100; ++i)
        data.sequences.append(step({i, 1000 + i, 2000 + i, 3000 + i, 4000 + i, 5000 + i}, {1, 2, 3, 4, 5, 6}, i));
    return data;
}

// A file that cannot be opened and an empty file both give an empty array, so compare the result
// with bytes that are not empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and System are included so that a leftover temporary file with a leading dot, or a pipe,
// is counted as well.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

namespace QTest {
// Lets QCOMPARE print a step when a comparison fails. It has to be declared before the comparisons
// that use it.
template <>
char* toString(const SequenceDataItem& item)
{
    QString text = QStringLiteral("delay %1 position [").arg(item.delay);
    for (int v : item.position)
        text += QString::number(v) + QLatin1Char(' ');
    text += QStringLiteral("] speed [");
    for (int v : item.speed)
        text += QString::number(v) + QLatin1Char(' ');
    // QCOMPARE frees the returned text with delete[], hence a copy by qstrdup and not a pointer
    // into text, which ends with this function.
    return qstrdup(qPrintable(text + QLatin1Char(']')));
}
} // namespace QTest

class tst_SequenceData : public QObject
{
    Q_OBJECT

private slots:
    void fromJSON_data();
    void fromJSON();
    void writer_givesIndentedAlphabeticalDocument();
    void roundTrip_givesTheSameSequence_data();
    void roundTrip_givesTheSameSequence();
    void load_missingFile_isFalseWithoutLogLine();
    void load_failedAfterGood_keepsTheGoodSteps();
    void load_directory_isFalse();
    void save_unwritableTargets_areFalse();
    void save_writeCutShort_keepsTheOldFileByteForByte();
    void save_notARegularFile_isRefusedAndLeftAsItIs_data();
    void save_notARegularFile_isRefusedAndLeftAsItIs();
    void stepOperations_editInPlace_andIgnoreIndexesOutside();
    void positionType_onlyZeroAndOne();

private:
    // Shared by several tests, so file names in it must not collide; missing.json in particular
    // must not be created by another test. Tests that count folder entries make a folder of their
    // own.
    QTemporaryDir _dir;
};

// Refused rows carry one defect each and leave type and steps empty, as those are not looked at.
// Accepted rows show how odd values are clamped or replaced instead of refusing the document.
void tst_SequenceData::fromJSON_data()
{
    QTest::addColumn<QByteArray>("input");
    // Empty: accepted. Otherwise the reason written before the input.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<SequenceDataItem>>("steps");

    const QList<SequenceDataItem> none;
    // Lacks the opening brace, which the rows put in front, and ends with a comma, so that a row
    // adds just the members it is about.
    const QByteArray head = R"("version": 1, "position_type": "position", )";
    const QByteArray angleHead = R"("version": 1, "position_type": "angle", )";

    // JSON has one kind of number, so 1.0 equals 1. The string in the next row does not.
    QTest::newRow("version 1.0 accepted") << QByteArray(R"({"version": 1.0, "position_type": "position", "sequences": []})")
                                          << QString() << "position" << none;
    QTest::newRow("version \"1\"") << QByteArray(R"({"version": "1", "position_type": "position", "sequences": []})")
                                   << "Invalid json: unsupported version: " << "" << none;
    QTest::newRow("version 2") << QByteArray(R"({"version": 2, "position_type": "position", "sequences": []})")
                               << "Invalid json: unsupported version: " << "" << none;
    // This is 2 to the power of 32 plus 1. Cut down to 32 bits it would be 1 and pass as the
    // supported version.
    QTest::newRow("version beyond int") << QByteArray(R"({"version": 4294967297, "position_type": "angle", "sequences": []})")
                                        << "Invalid json: unsupported version: " << "" << none;
    QTest::newRow("no version") << QByteArray(R"({"position_type": "position", "sequences": []})")
                                << "Invalid json: invalid version: " << "" << none;
    // Valid JSON, so it gets past the parser and is refused because an array has no version member
    // of its own.
    QTest::newRow("top-level array") << QByteArray(R"([{"version": 1}])") << "Invalid json: invalid version: " << ""
                                     << none;
    QTest::newRow("not JSON") << QByteArray("version=1") << "Invalid json: parse fail: " << "" << none;
    QTest::newRow("empty input") << QByteArray() << "Invalid json: parse fail: " << "" << none;
    QTest::newRow("truncated") << QByteArray(R"({"version": 1, "position_type": "posi)")
                               << "Invalid json: parse fail: " << "" << none;
    // The brackets are balanced, so the depth alone makes the parser refuse it.
    QTest::newRow("nesting deeper than the parser takes") << QByteArray(5000, '[') + QByteArray(5000, ']')
                                                          << "Invalid json: parse fail: " << "" << none;
    // The comparison is case-sensitive: position is accepted, Position is not.
    QTest::newRow("\"Position\"") << QByteArray(R"({"version": 1, "position_type": "Position", "sequences": []})")
                                  << "Invalid json: unsupported position_type: " << "" << none;
    QTest::newRow("numeric position_type") << QByteArray(R"({"version": 1, "position_type": 0, "sequences": []})")
                                           << "Invalid json: unsupported position_type: " << "" << none;
    // A missing member is reported as invalid, a present one with a wrong value or type as
    // unsupported. The version rows follow the same split.
    QTest::newRow("no position_type") << QByteArray(R"({"version": 1, "sequences": []})")
                                      << "Invalid json: invalid position_type: " << "" << none;
    QTest::newRow("no sequences") << QByteArray(R"({"version": 1, "position_type": "angle"})")
                                  << "Invalid json: invalid sequences: " << "" << none;
    // The member has to be present but need not be an array: an object here and a number in the
    // next row both read as no steps.
    QTest::newRow("sequences {}") << "{" + head + R"("sequences": {}})" << QString() << "position" << none;
    QTest::newRow("sequences 5") << "{" + angleHead + R"("sequences": 5})" << QString() << "angle" << none;
    // An element that is no object still counts as a step. Both 7 and {} give an empty one with
    // delay 0, so the number of steps is kept.
    QTest::newRow("steps given as a number and as {}")
        << "{" + head + R"("sequences": [7, {}]})" << QString() << "position"
        << QList<SequenceDataItem>{step({}, {}, 0), step({}, {}, 0)};
    // Speeds are held within 1 to 255: 300 falls to 255, 0 and -5 rise to 1. 2.5 is not whole, so
    // it reads as 0 and then rises to 1 as well.
    QTest::newRow("speed clamps") << "{" + head + R"("sequences": [{"speed": [0, 300, -5, 2.5]}]})" << QString()
                                  << "position" << QList<SequenceDataItem>{step({}, {1, 255, 1, 1}, 0)};
    // With type position the range is 0 to 65535, so 65536 falls by one and -1 becomes 0, while
    // both bounds pass unchanged.
    QTest::newRow("tick clamps") << "{" + head + R"("sequences": [{"position": [65536, -1, 65535, 0]}]})" << QString()
                                 << "position" << QList<SequenceDataItem>{step({65535, 0, 65535, 0}, {}, 0)};
    // With type angle the range is that of a signed 16-bit number: 40000 becomes 32767 and -40000
    // becomes -32768.
    QTest::newRow("angle clamps") << "{" + angleHead + R"("sequences": [{"position": [40000, -40000, -200]}]})"
                                  << QString() << "angle" << QList<SequenceDataItem>{step({32767, -32768, -200}, {}, 0)};
    // Delays are held within 0 to 65535; 65536 falls to the upper bound and -3 rises to 0.
    QTest::newRow("delay clamps") << "{" + head + R"("sequences": [{"delay": 65536}, {"delay": -3}, {"delay": 2000}]})"
                                  << QString() << "position"
                                  << QList<SequenceDataItem>{step({}, {}, 65535), step({}, {}, 0), step({}, {}, 2000)};
    // 1e300 and 3e10 are whole but too large for an int, 1.5 has a fraction, and true does not
    // count as 1. Each unreadable position keeps its place as 0, so those after it do not shift.
    QTest::newRow("values that are no whole int read as 0")
        << "{" + head + R"("sequences": [{"delay": 1e300, "position": ["7", true, null, 1.5, 3e10, [1]]}]})"
        << QString() << "position" << QList<SequenceDataItem>{step({0, 0, 0, 0, 0, 0}, {}, 0)};
    // A list of the wrong type reads as empty, while the good delay in the same step is still
    // taken.
    QTest::newRow("lists not arrays, other members ignored")
        << "{" + head + R"("extra": 1, "sequences": [{"position": 5, "speed": {"a": 1}, "note": "x", "delay": 10}]})"
        << QString() << "position" << QList<SequenceDataItem>{step({}, {}, 10)};
    // The second step has one position beside three speeds: lengths are neither compared nor
    // evened out.
    QTest::newRow("steps keep their order")
        << "{" + head + R"("sequences": [{"position": [1, 2], "speed": [3, 4], "delay": 5},
                                          {"position": [6], "speed": [7, 8, 9], "delay": 10}]})"
        << QString() << "position" << QList<SequenceDataItem>{step({1, 2}, {3, 4}, 5), step({6}, {7, 8, 9}, 10)};
}

void tst_SequenceData::fromJSON()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, refusal);
    QFETCH(QString, type);
    QFETCH(QList<SequenceDataItem>, steps);

    // Starts filled in both cases: a refusal must leave this sequence alone, a success must leave
    // nothing of it behind.
    SequenceData data = heldSequence();
    if (!refusal.isEmpty()) {
        // Besides hiding the line this demands it: the test fails if exactly this text, the reason
        // followed by the whole input, is never written.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(refusal + QString::fromUtf8(input)));
        QVERIFY(!data.fromJSON(input));
        QCOMPARE(data, heldSequence());
        return;
    }
    QVERIFY(data.fromJSON(input));
    QCOMPARE(data.version, 1);
    QCOMPARE(data.position_type, type);
    QCOMPARE(data.sequences, steps);
}

// Compares exact bytes: members in alphabetical order, four spaces per level, one number per line
// and a newline at the end.
void tst_SequenceData::writer_givesIndentedAlphabeticalDocument()
{
    SequenceData data;
    // The type is left at its default, which the expected text shows to be position.
    data.sequences = {step({1, 65535}, {255, 3}, 500)};
    const QByteArray expected = "{\n"
                                "    \"position_type\": \"position\",\n"
                                "    \"sequences\": [\n"
                                "        {\n"
                                "            \"delay\": 500,\n"
                                "            \"position\": [\n"
                                "                1,\n"
                                "                65535\n"
                                "            ],\n"
                                "            \"speed\": [\n"
                                "                255,\n"
                                "                3\n"
                                "            ]\n"
                                "        }\n"
                                "    ],\n"
                                "    \"version\": 1\n"
                                "}\n";
    QCOMPARE(data.toJSON(), expected);

    SequenceData empty;
    empty.position_type = SequenceData::POS_TYPE_ANGLE;
    // An empty list still takes two lines, with its closing bracket on the second, and is not
    // written as [].
    QCOMPARE(empty.toJSON(), QByteArray("{\n"
                                        "    \"position_type\": \"angle\",\n"
                                        "    \"sequences\": [\n"
                                        "    ],\n"
                                        "    \"version\": 1\n"
                                        "}\n"));
}

void tst_SequenceData::roundTrip_givesTheSameSequence_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<SequenceDataItem>>("steps");

    QTest::newRow("no steps") << "position" << QList<SequenceDataItem>{};
    // Bounds of the reader's ranges, which it has to hand back unchanged. The second step also has
    // one position fewer than speeds.
    QTest::newRow("ticks at the bounds")
        << "position"
        << QList<SequenceDataItem>{step({0, 65535, 1, 2, 3, 4}, {1, 255, 255, 255, 255, 255}, 0),
                                   step({100, 200, 300, 400, 500}, {255, 255, 255, 255, 255, 255}, 65535)};
    // Negative values survive only with type angle; read as position they would become 0. This row
    // therefore fails if the type is lost or applied too late.
    QTest::newRow("negative angles") << "angle"
                                     << QList<SequenceDataItem>{step({-32768, 32767, -1269, 3676, 0, -200},
                                                                     {10, 20, 30, 40, 50, 60}, 1234)};
}

void tst_SequenceData::roundTrip_givesTheSameSequence()
{
    QFETCH(QString, type);
    QFETCH(QList<SequenceDataItem>, steps);
    SequenceData written;
    written.position_type = type;
    written.sequences = steps;

    // Filled beforehand, so that a member the reader failed to set would keep its old value and
    // break the comparison.
    SequenceData read = heldSequence();
    QVERIFY(read.fromJSON(written.toJSON()));
    QCOMPARE(read, written);
}

void tst_SequenceData::load_missingFile_isFalseWithoutLogLine()
{
    SequenceManager manager;
    manager._sequenceData = heldSequence();
    QFile file(_dir.filePath(QStringLiteral("missing.json")));
    // ignoreMessage() can demand a line but not its absence, so the lines are collected and
    // compared with an empty list.
    DebugLines log;
    QVERIFY(!manager.loadSequenceData(file));
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(manager._sequenceData, heldSequence());
}

void tst_SequenceData::load_failedAfterGood_keepsTheGoodSteps()
{
    SequenceManager manager;
    QFile good(_dir.filePath(QStringLiteral("good.json")));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write(R"({"version": 1, "position_type": "angle",
                  "sequences": [{"position": [5, -6], "speed": [7, 8], "delay": 9}]})");
    // Closed so that the bytes are on disk and loadSequenceData() can open the same QFile itself.
    good.close();
    QVERIFY(manager.loadSequenceData(good));
    // A copy, since the manager's own object is what the failed load below might change.
    const SequenceData loaded = manager._sequenceData;
    QCOMPARE(loaded.position_type, QStringLiteral("angle"));
    QCOMPARE(loaded.sequences, QList<SequenceDataItem>{step({5, -6}, {7, 8}, 9)});

    QFile bad(_dir.filePath(QStringLiteral("bad.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"version": 2})");
    bad.close();
    QTest::ignoreMessage(QtDebugMsg, R"(Invalid json: unsupported version: {"version": 2})");
    // The second document fails at its version, after a good load by the same manager, which must
    // keep the steps it had.
    QVERIFY(!manager.loadSequenceData(bad));
    QCOMPARE(manager._sequenceData, loaded);
}

// A directory exists, so it is not the silent case of a missing file: opening it fails and that is
// logged.
void tst_SequenceData::load_directory_isFalse()
{
    SequenceManager manager;
    manager._sequenceData = heldSequence();
    QFile folder(_dir.path());
    DebugLines log;
    QVERIFY(!manager.loadSequenceData(folder));
    // Looks for the one line instead of comparing the list, so further lines do not matter.
    QVERIFY2(log.lines().contains(QStringLiteral("can't open error!")), qPrintable(log.lines().join('|')));
    QCOMPARE(manager._sequenceData, heldSequence());
}

void tst_SequenceData::save_unwritableTargets_areFalse()
{
    SequenceManager manager;
    manager._sequenceData = heldSequence();

    // Saving does not create missing parent folders; the open fails and is logged.
    QFile inMissingFolder(_dir.filePath(QStringLiteral("no/such/folder.json")));
    QTest::ignoreMessage(QtDebugMsg, "can't open error!");
    QVERIFY(!manager.saveSequenceData(inMissingFolder));

    // A good target: the bytes of the writer, an existing longer file replaced.
    QFile target(_dir.filePath(QStringLiteral("saved.json")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    // Longer than the document that replaces it, so leftover x bytes at the end would show if the
    // old content were not dropped.
    target.write(QByteArray(4096, 'x'));
    target.close();
    QVERIFY(manager.saveSequenceData(target));
    QCOMPARE(fileBytes(target.fileName()), heldSequence().toJSON());

    // Saved through a symbolic link: the link stays and the file it names holds the sequence.
    const QString link = _dir.filePath(QStringLiteral("link.json"));
    QVERIFY(QFile::link(target.fileName(), link));
    // Changes the sequence, so that the content from the save before cannot pass for the new one.
    manager._sequenceData.sequences.append(step({1}, {2}, 3));
    QFile linked(link);
    QVERIFY(manager.saveSequenceData(linked));
    // Putting a new file in place under the link's own name would have turned the link into a
    // regular file and left its target stale.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(fileBytes(target.fileName()), manager._sequenceData.toJSON());
}

void tst_SequenceData::save_writeCutShort_keepsTheOldFileByteForByte()
{
    // A folder of its own, so that the entry lists below can be compared exactly.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString name = folder.filePath(QStringLiteral("saved.json"));
    SequenceManager manager;
    manager._sequenceData = heldSequence();
    QFile file(name);
    QVERIFY(manager.saveSequenceData(file));
    const QByteArray stored = fileBytes(name);
    QCOMPARE(stored, heldSequence().toJSON());

    constexpr rlim_t kRoomBytes = 8192;
    manager._sequenceData = longSequence();
    // More than twice the limit, so the document cannot fit and the write has to fail partway.
    QVERIFY(manager._sequenceData.toJSON().size() > qsizetype(2 * kRoomBytes));
    {
        // The block ends the limit before the checks that follow and before the save that must
        // succeed.
        FileSizeLimit limit(kRoomBytes);
        if (!limit.isSet())
            QSKIP("the file size limit cannot be set here");
        DebugLines log;
        QVERIFY(!manager.saveSequenceData(file));
        QVERIFY2(log.lines().contains(QStringLiteral("can't write error!")), qPrintable(log.lines().join('|')));
    }
    // The old document must survive whole, neither emptied nor overwritten by the first 8192 bytes
    // of the new one.
    QCOMPARE(fileBytes(name), stored);
    // No partly written file may stay behind beside the old one.
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("saved.json")});

    // With room again the same sequence is saved whole.
    QVERIFY(manager.saveSequenceData(file));
    // The manager still holds the long sequence after the failed save, so nothing has to be set
    // again before the retry.
    QCOMPARE(fileBytes(name), longSequence().toJSON());
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("saved.json")});
}

void tst_SequenceData::save_notARegularFile_isRefusedAndLeftAsItIs_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("named pipe") << false;
    QTest::newRow("symbolic link to a named pipe") << true;
}

void tst_SequenceData::save_notARegularFile_isRefusedAndLeftAsItIs()
{
    QFETCH(bool, throughLink);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString pipe = folder.filePath(QStringLiteral("pipe.json"));
    // Owner read and write, so the test can open it below; mkfifo takes the name as encoded bytes,
    // not as a QString.
    QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QString name = pipe;
    if (throughLink) {
        name = folder.filePath(QStringLiteral("link.json"));
        QVERIFY(QFile::link(pipe, name));
    }
    // A reader on the pipe, so that a write into it would not block and would be seen here.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    // A failing check returns from the function early, so the descriptor is closed by a guard.
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });

    SequenceManager manager;
    manager._sequenceData = heldSequence();
    QFile file(name);
    QTest::ignoreMessage(QtDebugMsg, "can't open error!");
    QVERIFY(!manager.saveSequenceData(file));

    // Nothing went into the pipe: no writer ever came (0) or nothing is pending (-1).
    char byte = 0;
    QVERIFY(::read(reader, &byte, 1) <= 0);
    struct stat node = {};
    // lstat does not follow links. It is given the pipe's own path and shows that the pipe was not
    // replaced by a regular file.
    QCOMPARE(lstat(QFile::encodeName(pipe).constData(), &node), 0);
    QVERIFY(S_ISFIFO(node.st_mode));
    QCOMPARE(QFileInfo(name).isSymLink(), throughLink);
    // The pipe alone, or the pipe and the link; one more would be a leftover of the refused save.
    QCOMPARE(entriesOf(folder.path()).size(), throughLink ? 2 : 1);
}

void tst_SequenceData::stepOperations_editInPlace_andIgnoreIndexesOutside()
{
    SequenceManager manager;
    // A new manager starts with a default sequence, so the edits below begin at zero steps.
    QCOMPARE(manager._sequenceData, SequenceData());
    const SequenceDataItem a = step({1}, {1}, 1);
    const SequenceDataItem b = step({2}, {2}, 2);
    const SequenceDataItem c = step({3}, {3}, 3);

    manager.insertSequenceDataItem(0, b);
    manager.insertSequenceDataItem(0, a);   // before the first
    manager.insertSequenceDataItem(2, c);   // index equal to the count appends
    manager.insertSequenceDataItem(4, a);   // beyond the end: nothing
    manager.insertSequenceDataItem(-1, a);
    QCOMPARE(manager._sequenceData.sequences, (QList<SequenceDataItem>{a, b, c}));

    // Turns a, b, c into c, b, a. Index 3 in the next line equals the count: that is fine for an
    // insert, but outside for a swap, which needs two existing steps.
    manager.swapSequenceDataItem(0, 2);
    manager.swapSequenceDataItem(2, 3);
    manager.swapSequenceDataItem(-1, 0);
    QCOMPARE(manager._sequenceData.sequences, (QList<SequenceDataItem>{c, b, a}));

    manager.updateSequenceDataItem(1, c);
    // Index 3 again equals the count; an update replaces an existing step and does not append.
    manager.updateSequenceDataItem(3, b);
    QCOMPARE(manager._sequenceData.sequences, (QList<SequenceDataItem>{c, c, a}));

    manager.removeSequenceDataItem(0);
    // Two steps are left after the first removal, so index 2 is already outside. One step goes in
    // total, not two.
    manager.removeSequenceDataItem(2);
    manager.removeSequenceDataItem(-1);
    QCOMPARE(manager._sequenceData.sequences, (QList<SequenceDataItem>{c, a}));
}

void tst_SequenceData::positionType_onlyZeroAndOne()
{
    SequenceManager manager;
    // 40000 lies above the largest angle, 32767, so a clamp or conversion on the change of type
    // would be seen at the end.
    manager.insertSequenceDataItem(0, step({40000}, {5}, 0));
    manager.setPositionType(1);
    QCOMPARE(manager._sequenceData.position_type, QStringLiteral("angle"));
    // Tried while angle is set, so that falling back to the default, position, would be noticed.
    // Other numbers leave the type as it is.
    manager.setPositionType(2);
    manager.setPositionType(-1);
    QCOMPARE(manager._sequenceData.position_type, QStringLiteral("angle"));
    manager.setPositionType(0);
    QCOMPARE(manager._sequenceData.position_type, QStringLiteral("position"));
    // Step values are not converted.
    QCOMPARE(manager._sequenceData.sequences.first().position, QList<int>{40000});
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_SequenceData)
#include "tst_SequenceData.moc"
