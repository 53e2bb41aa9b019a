#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QSettings>

int main(int argc, char* argv[])
{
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

    auto* app = new QApplication(argc, argv);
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
