/*
 * Checks the update helpers that need no device: reading and parsing an update file, building the
 * download path and the server URLs, comparing origins for redirects, and reading the JSON list of
 * firmware versions. Most checks are table driven: Qt Test calls the slot ending in _data to fill
 * the rows, then calls the slot without that suffix once per row, where QFETCH picks up the
 * columns by name and type. The rows of the read check share one temporary file name, so a row
 * overwrites what the row before it wrote.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "update.h"
#include "update_file.h"
#include "firmware_source.h"

// The update file as read from disk, in text mode: header, image line and the refusals.
class tst_UpdateFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void read_data();
    void read();
    void read_missingFile_isNotOpened();
    void processingPercent_perByte();
    void downloadPath_data();
    void downloadPath();
    void firmwareUrls_areOneSegmentEach();
    void sameOrigin_data();
    void sameOrigin();
    void versionFile_typesSortedAndMissingMembersEmpty();

private:
    // Deletes the folder and the files in it when the test object is destroyed.
    QTemporaryDir _dir;
};

void tst_UpdateFile::initTestCase()
{
    // QTemporaryDir reports a failed creation only through isValid(). A failed check in
    // initTestCase() keeps the other slots from running.
    QVERIFY(_dir.isValid());
}

// Rows without a header need 0 for type and version, because read() compares them with variables
// that start at 0 and are set only by the header callback. The image column counts only in rows
// with status Ok.
void tst_UpdateFile::read_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("hasHeader");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("version");
    // Lower case, because read() compares it with the output of toHex().
    QTest::addColumn<QByteArray>("image");   // hex

    const int ok = int(UpdateFileStatus::Ok);
    const int invalid = int(UpdateFileStatus::Invalid);
    const int damaged = int(UpdateFileStatus::Damaged);
    QTest::newRow("empty file") << QByteArray() << invalid << false << 0 << 0 << QByteArray();
    QTest::newRow("header line alone") << QByteArray("HW:1B,01\n") << invalid << true << 0x1B << 1 << QByteArray();
    QTest::newRow("header alone, no break") << QByteArray("HW:1B,01") << invalid << true << 0x1B << 1 << QByteArray();
    // A record is a two-byte length, high byte first, followed by that many body bytes: 0002 gives
    // length 2 and ABCD is the body. The image keeps the length bytes as well.
    QTest::newRow("one record, no break") << QByteArray("0002ABCD") << ok << false << 0 << 0 << QByteArray("0002abcd");
    // Nothing may follow the last digit: the record accepted in the row above is refused once a
    // line break comes after it.
    QTest::newRow("one record, line break") << QByteArray("0002ABCD\n") << damaged << false << 0 << 0 << QByteArray();
    QTest::newRow("header and record") << QByteArray("HW:1B,01\n0002abcd") << ok << true << 0x1B << 1
                                       << QByteArray("0002abcd");
    // The header counts as reported although the file is refused, so a caller may have seen type
    // and version before the image turns out damaged.
    QTest::newRow("header, record, line break") << QByteArray("HW:1B,01\n0002ABCD\n") << damaged << true << 0x1B << 1
                                                << QByteArray();
    // A single digit is enough for a header value: "1" reads as 0x01. The CR belongs to the header
    // line and does not reach the image.
    QTest::newRow("CR LF after header") << QByteArray("HW:1b,1\r\n0001EE") << ok << true << 0x1B << 1
                                        << QByteArray("0001ee");
    QTest::newRow("CR LF after image") << QByteArray("HW:1B,01\r\n0001EE\r\n") << damaged << true << 0x1B << 1
                                       << QByteArray();
    // The type A reads as 0x0A, and the text after F7 has no effect. The image 0000 is a valid
    // record with an empty body.
    QTest::newRow("rest of header line ignored") << QByteArray("HW:A,F7 made for the left hand\n0000") << ok << true
                                          << 0x0A << 0xF7 << QByteArray("0000");
    QTest::newRow("two records") << QByteArray("0001AA0003010203") << ok << false << 0 << 0
                                 << QByteArray("0001aa0003010203");
    // The pairs are 00, 02, AB and then a space with G. The space is not skipped as a separator.
    QTest::newRow("non-hex pair") << QByteArray("0002AB G") << damaged << false << 0 << 0 << QByteArray();
    QTest::newRow("non-hex high digit") << QByteArray("0002xBCD") << damaged << false << 0 << 0 << QByteArray();
    QTest::newRow("non-hex low digit") << QByteArray("HW:1B,01\n0002ABCG") << damaged << true << 0x1B << 1
                                       << QByteArray();
    // A first line that starts with HW: but does not parse refuses the whole file, and no header
    // is reported.
    QTest::newRow("header without version") << QByteArray("HW:1B\n0000") << damaged << false << 0 << 0 << QByteArray();
    QTest::newRow("header with three digits") << QByteArray("HW:1B0,01\n0000") << damaged << false << 0 << 0
                                              << QByteArray();
    // Seven digits make the pairs 00, 01, AB and leave a single C.
    QTest::newRow("odd digit count") << QByteArray("0001ABC") << damaged << false << 0 << 0 << QByteArray();
    QTest::newRow("record past the end") << QByteArray("0003ABCD") << damaged << false << 0 << 0 << QByteArray();
    // 0001AB is a complete record; the 00 after it is only half of the next length.
    QTest::newRow("length byte left over") << QByteArray("0001AB00") << damaged << false << 0 << 0 << QByteArray();
    // FFFF announces 65535 body bytes, but a single one follows, so the length has to be checked
    // against what is left.
    QTest::newRow("huge length") << QByteArray("HW:1B,01\nFFFF00") << damaged << true << 0x1B << 1 << QByteArray();
}

void tst_UpdateFile::read()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, status);
    QFETCH(bool, hasHeader);
    QFETCH(int, type);
    QFETCH(int, version);
    QFETCH(QByteArray, image);

    const QString path = _dir.filePath(QStringLiteral("fw.upd"));
    QFile out(path);
    // The rows share this file name; without Truncate a short row could keep the tail of a longer
    // one.
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(contents);
    // Closing flushes the buffered bytes, so the reader below sees the complete contents.
    out.close();

    UpdateFile file;
    bool opened = false;
    // A counter instead of a flag also catches a header that is reported twice.
    int headerCalls = 0;
    uint8_t seenType = 0;
    uint8_t seenVersion = 0;
    const UpdateFileStatus result = readUpdateFile(path, &file, &opened, [&](uint8_t t, uint8_t v) {
        ++headerCalls;
        seenType = t;
        seenVersion = v;
    });
    QVERIFY(opened);
    QCOMPARE(int(result), status);
    QCOMPARE(headerCalls, hasHeader ? 1 : 0);
    QCOMPARE(int(seenType), type);
    QCOMPARE(int(seenVersion), version);
    // The fields of the result are compared only after Ok; for a refused file the status and the
    // callback values are what counts.
    if (result == UpdateFileStatus::Ok) {
        QCOMPARE(file.hasHeader, hasHeader);
        QCOMPARE(int(file.hardwareType), type);
        QCOMPARE(int(file.hardwareVersion), version);
        QCOMPARE(file.image.toHex(), image);
    }
}

void tst_UpdateFile::read_missingFile_isNotOpened()
{
    UpdateFile file;
    // Starts as true, so the check passes only if the function itself clears it. The returned
    // status is not looked at here.
    bool opened = true;
    readUpdateFile(_dir.filePath(QStringLiteral("missing.upd")), &file, &opened);
    QVERIFY(!opened);
}

void tst_UpdateFile::processingPercent_perByte()
{
    // Ten digits: five bytes, 200 * k / 10 after byte k.
    QList<int> percents;
    UpdateFile file;
    // Without a header the image is the first line, and the second line is passed empty.
    QCOMPARE(parseUpdateLines("0003ABCDEF", QByteArray(), &file, [&](int p) { percents.append(p); }),
             UpdateFileStatus::Ok);
    QCOMPARE(percents, (QList<int>{20, 40, 60, 80, 100}));
}

// The server names the file and the window names the hardware code: both become parts of a path.
void tst_UpdateFile::downloadPath_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("file");
    // Empty stands for a refused code or file name.
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "1B01" << "fw_1.2.upd" << "downloaded/1B01/fw_1.2.upd";
    // Two dots inside a longer name are harmless; the rows below refuse ".." as the whole name or
    // as a step in a path.
    QTest::newRow("dots inside") << "1B01" << "fw..upd" << "downloaded/1B01/fw..upd";
    QTest::newRow("empty") << "1B01" << "" << "";
    QTest::newRow("dot") << "1B01" << "." << "";
    QTest::newRow("parent") << "1B01" << ".." << "";
    QTest::newRow("parent step") << "1B01" << "../x.upd" << "";
    QTest::newRow("sub folder") << "1B01" << "sub/x.upd" << "";
    QTest::newRow("backslash") << "1B01" << "..\\x.upd" << "";
    QTest::newRow("absolute") << "1B01" << "/tmp/x.upd" << "";
    // Put together from pieces because a plain literal converted to QString would end at the NUL,
    // and the row would then test "x.upd", a valid name.
    QTest::newRow("NUL") << "1B01" << QStringLiteral("x.upd") + QChar(0) + QStringLiteral("y") << "";
    // From here on the file name is good and the code is at fault: it must look like 1B01, so
    // lower case, a fifth character or a letter beyond F gives an empty path.
    QTest::newRow("code lower case") << "1b01" << "fw.upd" << "";
    QTest::newRow("code too long") << "1B011" << "fw.upd" << "";
    QTest::newRow("code with parent step") << ".." << "fw.upd" << "";
    QTest::newRow("code not hex") << "1G01" << "fw.upd" << "";
    QTest::newRow("code empty") << "" << "fw.upd" << "";
}

void tst_UpdateFile::downloadPath()
{
    QFETCH(QString, code);
    QFETCH(QString, file);
    QFETCH(QString, path);
    // The leading :: is needed: inside the class the plain name finds the test slot, which hides
    // the free function.
    QCOMPARE(::downloadPath(code, file), path);
}

void tst_UpdateFile::firmwareUrls_areOneSegmentEach()
{
    QCOMPARE(versionFileUrl("http://127.0.0.1:8080", "1B01"),
             QStringLiteral("http://127.0.0.1:8080/firmwares/1B01/latest_version.json"));
    // Left as they are, the ? would start a query and the # a fragment, cutting the name short.
    // The space becomes %20, ? becomes %3F and # becomes %23.
    QCOMPARE(firmwareFileUrl("http://h", "1B01", "fw 1?.upd#2"), QStringLiteral("http://h/firmwares/1B01/fw%201%3F.upd%232"));
}

// A redirect is followed only to the configured server: same scheme, host and port.
void tst_UpdateFile::sameOrigin_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("isSame");
    QTest::newRow("other path") << "http://127.0.0.1:8080/a/b.upd" << "http://127.0.0.1:8080" << true;
    QTest::newRow("other port") << "http://127.0.0.1:8081/a" << "http://127.0.0.1:8080" << false;
    // A missing port counts as the default of its scheme, 80 for http and 443 for https, so this
    // pair is equal while 8080 in the next row is not.
    QTest::newRow("port left out against 80") << "http://fw.example/a" << "http://fw.example:80" << true;
    QTest::newRow("port left out against 8080") << "http://fw.example/a" << "http://fw.example:8080" << false;
    QTest::newRow("https, 443 written out") << "https://fw.example:443/a" << "https://fw.example" << true;
    QTest::newRow("https against http") << "https://fw.example/a" << "http://fw.example" << false;
    // Host and port agree here once 443 is filled in for https, so only the scheme tells the two
    // apart.
    QTest::newRow("http on 443 against https") << "http://fw.example:443/a" << "https://fw.example" << false;
    QTest::newRow("name against address") << "http://localhost:8080/a" << "http://127.0.0.1:8080" << false;
    QTest::newRow("sub-domain") << "http://cdn.fw.example/a" << "http://fw.example" << false;
    // QUrl turns scheme and host into lower case while parsing.
    QTest::newRow("letter case") << "HTTP://FW.Example/a" << "http://fw.example" << true;
    QTest::newRow("user name") << "http://user@fw.example/a" << "http://fw.example" << true;
    QTest::newRow("relative") << "/a" << "http://fw.example" << false;
    QTest::newRow("empty") << "" << "http://fw.example" << false;
}

void tst_UpdateFile::sameOrigin()
{
    QFETCH(QString, target);
    QFETCH(QString, server);
    QFETCH(bool, isSame);
    QCOMPARE(isSameOrigin(QUrl(target), QUrl(server)), isSame);
}

void tst_UpdateFile::versionFile_typesSortedAndMissingMembersEmpty()
{
    QJsonObject versions;
    QString error;
    // B stands before A in the text, so the sorted result below does not simply repeat the input
    // order. The file member of A is a number, which has to read as empty just like the members
    // that are absent.
    QVERIFY(parseVersionFile(R"({"B": {"version": "2", "file": "b.upd", "desc": "new"}, "A": {"file": 7}})", &versions,
                             &error));
    QCOMPARE(firmwareTypes(versions), (QStringList{"A", "B"}));
    const FirmwareEntry b = firmwareEntry(versions, "B");
    QCOMPARE(b.version, QStringLiteral("2"));
    QCOMPARE(b.file, QStringLiteral("b.upd"));
    QCOMPARE(b.desc, QStringLiteral("new"));
    const FirmwareEntry a = firmwareEntry(versions, "A");
    QVERIFY(a.file.isEmpty() && a.version.isEmpty() && a.desc.isEmpty());
    // The text breaks off after the colon, so parsing must fail and leave a message in error.
    QVERIFY(!parseVersionFile("{\"A\": ", &versions, &error));
    QVERIFY(!error.isEmpty());
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_UpdateFile)
#include "tst_UpdateFile.moc"
