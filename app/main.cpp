#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QSettings>

#include <vector>

int main(int argc, char* argv[])
{
    // An application object takes the options it knows (-platform, -style, ...) out of the array it
    // is given. The one that runs the program gets a copy of the arguments as they came, so those
    // options still reach it after the first object has read them.
    int runArgc = argc;
    std::vector<char*> runArgv(argv, argv + argc + 1);

    // A first application object only measures the screens: Qt reads the scale factors when the
    // application object that runs the program is created.
    QString scaleFactors;
    {
        QApplication screensApp(argc, argv);
        QList<ScreenMetrics> screens;
        const QList<QScreen*> all = QGuiApplication::screens();
        for (const QScreen* screen : all)
            screens.append({screen->geometry().size(), screen->devicePixelRatio()});
        scaleFactors = screenScaleFactorsText(screens);
    }
    qputenv("QT_SCREEN_SCALE_FACTORS", scaleFactors.toUtf8());

    auto* app = new QApplication(runArgc, runArgv.data());
    QList<QTranslator*> translators = installTranslations(
        app, QCoreApplication::applicationDirPath() + QStringLiteral("/translations/"), QLocale::system().name());

    auto* window = new MainWindow;
    auto* settings = new QSettings(settingsFilePath(), QSettings::IniFormat);
    ensureStyleSetting(*settings, window->defaultStyle());
    applyStyleSheet(settings->value(QStringLiteral("style")).toString());

    window->show();
    const int result = app->exec();

    removeTranslations(app, translators);
    delete settings;
    delete window;
    delete app;
    return result;
}
