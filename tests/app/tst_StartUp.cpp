/*
 * Checks the program's start-up steps: the scale factors worked out from the screens, the
 * translation files, the style key in setting.ini and the style sheet chosen by it. Most tests
 * call the start-up functions inside the test's own application; the last three launch the built
 * executable and watch its settings file, output and state from outside. The current directory and
 * qApp belong to the whole process, so init() moves each test into a new temporary directory with
 * no style sheet set, and cleanup() goes back and clears the sheet again.
 */
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// Upper limit for each wait on the executable. A wait ends as soon as its condition holds, so the
// full time passes only on failure.
constexpr int kProcessWaitMs = 20000;

// Runs fn with the process's standard output sent to a file and returns what was written.
QByteArray captureStdout(const std::function<void()>& fn)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("stdout.txt")).toLocal8Bit();
    // Text still buffered from earlier belongs to the real output and would otherwise end up in
    // the file.
    std::fflush(stdout);
    // This copy is the only way back to the real output once dup2() below has replaced the
    // descriptor.
    const int saved = dup(STDOUT_FILENO);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Redirecting the descriptor catches C stdio as well as direct writes. fd can be closed
    // afterwards, because the standard descriptor keeps the file open.
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
    fn();
    // Flushed before switching back, or what fn printed could stay in the buffer and go to the
    // real output instead of the file.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Read while dir still exists, since its destructor deletes the file.
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QFile::ReadOnly))
        return {};
    return file.readAll();
}

// Compared byte for byte with the program's output, line end included, so a change of the
// program's wording has to be made here too.
const QByteArray kNoSheetLine = "Unable to set stylesheet, file not found\n";

} // namespace

class tst_StartUp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scaleFactors_data();
    void scaleFactors();

    void translationsLoadMatchingFilesInNameOrder();
    void translationsSkipBrokenFile();
    void translationsMissingFolderInstallsNothing();

    void missingStyleKeyIsWrittenAsLight();
    void existingStyleKeyIsKept();
    void unwritableSettingsDoNotStopStartUp();
    void styleSheetApplied_data();
    void styleSheetApplied();
    void styleWithoutSheetKeepsLook_data();
    void styleWithoutSheetKeepsLook();

    void executableWritesLightStyle();
    void executableReportsUnknownStyle();
    void executableTakesQtOptions();

private:
    // Owned from init() to cleanup(), which gives each test an empty directory of its own.
    QTemporaryDir* _dir = nullptr;
    QString _oldCwd;
};

void tst_StartUp::init()
{
    _dir = new QTemporaryDir;
    QVERIFY(_dir->isValid());
    // Saved before the change, as cleanup() needs the old path to return to.
    _oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(_dir->path()));
    qApp->setStyleSheet(QString());
}

void tst_StartUp::cleanup()
{
    // The directory is left before it is deleted: some systems refuse to remove the current
    // directory, and relative paths would lead nowhere afterwards.
    QDir::setCurrent(_oldCwd);
    delete _dir;
    _dir = nullptr;
    qApp->setStyleSheet(QString());
}

void tst_StartUp::scaleFactors_data()
{
    QTest::addColumn<QList<ScreenMetrics>>("screens");
    QTest::addColumn<QString>("expected");

    // Without a screen the text is empty, with no default factor in it.
    QTest::newRow("no screens") << QList<ScreenMetrics>{} << QString();
    QTest::newRow("1920x1080 ratio 1") << QList<ScreenMetrics>{{QSize(1920, 1080), 1.0}} << "1.30";
    // Same size as the row above; the higher ratio alone raises the factor from 1.30 to 1.62.
    QTest::newRow("1920x1080 ratio 1.25") << QList<ScreenMetrics>{{QSize(1920, 1080), 1.25}} << "1.62";
    QTest::newRow("1366x768 below 1, no clamp") << QList<ScreenMetrics>{{QSize(1366, 768), 1.0}} << "0.89";
    // One factor per screen in the order of the list, with two decimals and a semicolon between
    // them.
    QTest::newRow("two screens") << QList<ScreenMetrics>{{QSize(1920, 1080), 1.0}, {QSize(2560, 1440), 1.0}}
                                 << "1.30;1.77";
    QTest::newRow("portrait screen, width decides")
        << QList<ScreenMetrics>{{QSize(1080, 1920), 1.0}} << "1.22";
}

void tst_StartUp::scaleFactors()
{
    QFETCH(QList<ScreenMetrics>, screens);
    QFETCH(QString, expected);
    QCOMPARE(screenScaleFactorsText(screens), expected);
}

void tst_StartUp::translationsLoadMatchingFilesInNameOrder()
{
    // The slash at the end is part of the folder name, as the expected paths below are formed by
    // plain joining.
    const QString folder = _dir->filePath(QStringLiteral("translations")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    // Two files fit de_DE. The French one is there to be passed over.
    for (const char* name : {"app_de_DE.qm", "old_de_DE.qm", "app_fr_FR.qm"})
        QVERIFY(QFile::copy(QStringLiteral(VARN_TEST_QM_DIR "/") + QLatin1String(name), folder + QLatin1String(name)));

    // Makes sure that QLocale spells the name the way the file names do.
    const QString locale = QLocale(QLocale::German, QLocale::Germany).name();
    QCOMPARE(locale, QStringLiteral("de_DE"));
    // An announced message is also a required one: the test fails if either of these two lines is
    // not logged.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("language: de_DE, translation: %1app_de_DE.qm").arg(folder)));
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("language: de_DE, translation: %1old_de_DE.qm").arg(folder)));
    QList<QTranslator*> translators = installTranslations(qApp, folder, locale);

    QCOMPARE(translators.size(), 2);
    QCOMPARE(translators.at(0)->filePath(), folder + QStringLiteral("app_de_DE.qm"));
    QCOMPARE(translators.at(1)->filePath(), folder + QStringLiteral("old_de_DE.qm"));
    QCOMPARE(translators.at(0)->parent(), qApp);
    // The translator installed last is asked first.
    QCOMPARE(QCoreApplication::translate("tst_StartUp", "greeting"), QStringLiteral("Hallo aus old"));

    // Translators installed on qApp would outlive this test and change the texts in later ones.
    removeTranslations(qApp, translators);
    QVERIFY(translators.isEmpty());
    // With no translator left, translate() returns the source text itself.
    QCOMPARE(QCoreApplication::translate("tst_StartUp", "greeting"), QStringLiteral("greeting"));
}

void tst_StartUp::translationsSkipBrokenFile()
{
    const QString folder = _dir->filePath(QStringLiteral("translations")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStringLiteral(VARN_TEST_QM_DIR "/app_de_DE.qm"), folder + QStringLiteral("app_de_DE.qm")));
    QFile broken(folder + QStringLiteral("broken_de_DE.qm"));
    QVERIFY(broken.open(QFile::WriteOnly));
    broken.write("not a translation file at all");
    broken.close();
    // A folder named like a translation is not a plain file and is not tried.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("dir_de_DE.qm")));

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^language: de_DE, translation: .*app_de_DE.qm$")));
    // The broken file is logged like the good one and only then warned about; the good one must be
    // installed all the same.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^language: de_DE, translation: .*broken_de_DE.qm$")));
    QTest::ignoreMessage(QtWarningMsg, "Failed to load translation: broken_de_DE.qm");
    QList<QTranslator*> translators = installTranslations(qApp, folder, QStringLiteral("de_DE"));

    QCOMPARE(translators.size(), 1);
    QCOMPARE(QCoreApplication::translate("tst_StartUp", "greeting"), QStringLiteral("Hallo aus app"));
    removeTranslations(qApp, translators);
}

void tst_StartUp::translationsMissingFolderInstallsNothing()
{
    // Turns any warning into a failure, so a missing folder has to be passed over in silence.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QList<QTranslator*> translators =
        installTranslations(qApp, _dir->filePath(QStringLiteral("nowhere/")), QStringLiteral("de_DE"));
    QVERIFY(translators.isEmpty());
}

void tst_StartUp::missingStyleKeyIsWrittenAsLight()
{
    {
        // The inner scope destroys this object, which writes pending changes to the file before
        // the checks look at it.
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QTest::ignoreMessage(QtDebugMsg, "style not set, use default");
        ensureStyleSetting(settings, QStringLiteral("light"));
    }
    QVERIFY(QFile::exists(_dir->filePath(QStringLiteral("setting.ini"))));
    // The path is spelled out here instead of taken from settingsFilePath(), which also pins the
    // file to the current directory.
    const QSettings reread(_dir->filePath(QStringLiteral("setting.ini")), QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("style")).toString(), QStringLiteral("light"));
}

void tst_StartUp::existingStyleKeyIsKept()
{
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("style"), QStringLiteral("dark"));
    }
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    // The default passed in differs from the stored value, so an overwrite would show.
    ensureStyleSetting(settings, QStringLiteral("light"));
    QCOMPARE(settings.value(QStringLiteral("style")).toString(), QStringLiteral("dark"));
}

void tst_StartUp::unwritableSettingsDoNotStopStartUp()
{
    // A folder in the place of the file: nothing can be written, whoever runs the test.
    QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("setting.ini"))));
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    QTest::ignoreMessage(QtDebugMsg, "style not set, use default");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot write .*setting.ini; start-up goes on$")));
    ensureStyleSetting(settings, QStringLiteral("light"));
    // The value still reads back for this run, so the light sheet is applied.
    QCOMPARE(settings.value(QStringLiteral("style")).toString(), QStringLiteral("light"));
    QVERIFY(applyStyleSheet(settings.value(QStringLiteral("style")).toString()));
    // The icon paths inside a sheet contain the style's name, which tells the light sheet from the
    // dark one.
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("qss_icons/light/rc/")));
}

void tst_StartUp::styleSheetApplied_data()
{
    QTest::addColumn<QString>("style");
    QTest::newRow("light") << QStringLiteral("light");
    QTest::newRow("dark") << QStringLiteral("dark");
}

void tst_StartUp::styleSheetApplied()
{
    QFETCH(QString, style);
    QByteArray out;
    // A failing QVERIFY leaves only the lambda, so captureStdout() still restores the output.
    out = captureStdout([&] { QVERIFY(applyStyleSheet(style)); });
    QVERIFY(!out.contains(kNoSheetLine));
    const QString sheet = qApp->styleSheet();
    // A lower bound tells a whole sheet from an empty or cut one without fixing its exact length.
    QVERIFY(sheet.size() > 10000);
    QVERIFY(sheet.contains(QStringLiteral(":/qss_icons/%1/rc/").arg(style)));
    // The icons the sheet names are compiled in as well.
    QVERIFY(QFile::exists(QStringLiteral(":/qss_icons/%1/rc/arrow_down.png").arg(style)));
}

void tst_StartUp::styleWithoutSheetKeepsLook_data()
{
    QTest::addColumn<QString>("iniLine");
    QTest::newRow("other word") << QStringLiteral("style=blue");
    // A key without a value still counts as set: if light were filled in, a sheet would be applied
    // and the test would fail.
    QTest::newRow("empty") << QStringLiteral("style=");
    // QSettings reads an unquoted comma as a list, and toString() on a list of two items gives an
    // empty text.
    QTest::newRow("a list, not a string") << QStringLiteral("style=light, dark");
    QTest::newRow("path outside the sheets") << QStringLiteral("style=../light");
}

void tst_StartUp::styleWithoutSheetKeepsLook()
{
    QFETCH(QString, iniLine);
    QFile ini(_dir->filePath(QStringLiteral("setting.ini")));
    QVERIFY(ini.open(QFile::WriteOnly));
    // Written as raw text because setValue() would quote the comma and the list case would be
    // lost. Keys without a group are looked up under [General].
    ini.write("[General]\n" + iniLine.toUtf8() + "\n");
    ini.close();

    // A sheet is set beforehand, so that keeping the look can be told from clearing it.
    const QString before = QStringLiteral("QLabel { color: green; }");
    qApp->setStyleSheet(before);
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    ensureStyleSetting(settings, QStringLiteral("light"));
    const QByteArray out = captureStdout([&] {
        QVERIFY(!applyStyleSheet(settings.value(QStringLiteral("style")).toString()));
    });
    QVERIFY2(out.contains(kNoSheetLine), out.constData());
    QCOMPARE(qApp->styleSheet(), before);
}

void tst_StartUp::executableWritesLightStyle()
{
    QProcess process;
    process.setWorkingDirectory(_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window start on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VARN_SETTING_EXE), {});
    QVERIFY(process.waitForStarted(kProcessWaitMs));
    const QString ini = _dir->filePath(QStringLiteral("setting.ini"));
    // The file may exist before the key is in it, so both are polled, with a new QSettings for
    // each try.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ini) && QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("style")),
                             kProcessWaitMs);
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("style")).toString(), QStringLiteral("light"));
    QCOMPARE(process.state(), QProcess::Running);
    // The program does not end by itself. Waiting for its end also keeps cleanup() from deleting
    // the working directory of a live process.
    process.kill();
    QVERIFY(process.waitForFinished(kProcessWaitMs));
    // Read after the process has ended, so that nothing printed late is missed.
    QVERIFY(!process.readAllStandardOutput().contains(kNoSheetLine));
}

void tst_StartUp::executableReportsUnknownStyle()
{
    QFile ini(_dir->filePath(QStringLiteral("setting.ini")));
    QVERIFY(ini.open(QFile::WriteOnly));
    ini.write("[General]\nstyle=blue\n");
    ini.close();

    QProcess process;
    process.setWorkingDirectory(_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    // Keeps standard error apart, so the line is found only if it goes to standard output.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(VARN_SETTING_EXE), {});
    QVERIFY(process.waitForStarted(kProcessWaitMs));
    QByteArray out;
    // Output can arrive in pieces, so it is collected in out and a line split over two reads is
    // still found. The program is still running at this point, so it has to flush the line rather
    // than leave it in its buffer.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains(kNoSheetLine), kProcessWaitMs);
    // The window keeps running without a sheet.
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    QVERIFY(process.waitForFinished(kProcessWaitMs));
}

void tst_StartUp::executableTakesQtOptions()
{
    // No display and no platform in the environment: only the -platform option can make the window
    // start, and it must reach the application object that runs the program.
    QProcess process;
    process.setWorkingDirectory(_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VARN_SETTING_EXE), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    QVERIFY(process.waitForStarted(kProcessWaitMs));
    // The style is written once the window exists.
    const QString ini = _dir->filePath(QStringLiteral("setting.ini"));
    // The wait also ends when the process stops, so a failed start is reported at once and not
    // after the full time.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() != QProcess::Running
                                 || (QFile::exists(ini) && QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("style"))),
                             kProcessWaitMs);
    // Tells the two outcomes apart and shows the program's own error text if it stopped.
    QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError().constData());
    process.kill();
    QVERIFY(process.waitForFinished(kProcessWaitMs));
}

// The application object made here is the qApp shared by the tests above, which is why init() and
// cleanup() reset its style sheet.
QTEST_MAIN(tst_StartUp)
#include "tst_StartUp.moc"
