/*
 * Helpers that bring the application up: they compute scale factors for the screens, load
 * translations, make sure a style is stored and apply the matching compiled-in sheet. The list
 * returned by installTranslations is what removeTranslations needs to take the translators out
 * again. Missing files and failed writes are reported, and start-up carries on.
 */
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTextStream>
#include <QTranslator>

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcStartup, "varn.app")

namespace {

constexpr double kDesignWidth = 835.0;
constexpr double kDesignHeight = 770.0;
constexpr int kWidthMargin = 60;
constexpr int kHeightMargin = 80;

} // namespace

// At file scope: the resource initialisers are global functions.
void initAppResources()
{
    // The icon and the style sheets live in a static library: naming their initialisers keeps the
    // linker from dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(darkstyle);
        Q_INIT_RESOURCE(lightstyle);
        return true;
    }();
    Q_UNUSED(done);
}


QString screenScaleFactorsText(const QList<ScreenMetrics>& screens)
{
    QString text;
    for (const ScreenMetrics& screen : screens) {
        // The smaller factor wins so that both dimensions fit. A 1920 x 1080 screen with ratio 1
        // gives 1860 / 835 = 2.23 by width and 1000 / 770 = 1.30 by height, so its entry is
        // "1.30".
        const double byWidth = (screen.size.width() - kWidthMargin) * screen.ratio / kDesignWidth;
        const double byHeight = (screen.size.height() - kHeightMargin) * screen.ratio / kDesignHeight;
        if (!text.isEmpty())
            text += QLatin1Char(';');
        text += QString::asprintf("%.2f", std::min(byWidth, byHeight));
    }
    return text;
}

QList<QTranslator*> installTranslations(QCoreApplication* app, const QString& folder, const QString& localeName)
{
    QList<QTranslator*> installed;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QStringList{QStringLiteral("*") + localeName + QStringLiteral(".qm")},
                                            QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // The name is appended to the folder text as it stands, so the folder has to end with a
        // separator. Qt searches the translator installed last first, so later names override
        // earlier ones for the same text.
        const QString path = folder + name;
        qCDebug(lcStartup).noquote() << QStringLiteral("language: %1, translation: %2").arg(localeName, path);
        auto* translator = new QTranslator(app);
        if (translator->load(path)) {
            QCoreApplication::installTranslator(translator);
            installed.append(translator);
        } else {
            qCWarning(lcStartup).noquote() << QStringLiteral("Failed to load translation: %1").arg(name);
            // As a child of the app it would otherwise stay allocated until the app goes.
            delete translator;
        }
    }
    return installed;
}

void removeTranslations(QCoreApplication* app, QList<QTranslator*>& translators)
{
    Q_UNUSED(app);
    for (QTranslator* translator : std::as_const(translators)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    translators.clear();
}

void ensureStyleSetting(QSettings& settings, const QString& defaultStyle)
{
    if (settings.contains(QStringLiteral("style")))
        return;
    qCDebug(lcStartup) << "style not set, use default";
    settings.setValue(QStringLiteral("style"), defaultStyle);
    // setValue only changes the cached value; sync writes it out now, so the status below can show
    // a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCWarning(lcStartup).noquote() << QStringLiteral("Cannot write %1; start-up goes on").arg(settings.fileName());
}

bool applyStyleSheet(const QString& name)
{
    // Must come before the exists() check, which can find the sheet only once its resources are
    // registered.
    initAppResources();
    QFile file(QStringLiteral(":qdarkstyle/%1/%1style.qss").arg(name));
    if (name.isEmpty() || !file.exists()) {
        std::fputs("Unable to set stylesheet, file not found\n", stdout);
        std::fflush(stdout);
        return false;
    }
    // A sheet that cannot be opened reads as empty text.
    (void)file.open(QFile::ReadOnly | QFile::Text);
    QTextStream stream(&file);
    qApp->setStyleSheet(stream.readAll());
    file.close();
    return true;
}

QString settingsFilePath()
{
    return QStringLiteral("setting.ini");
}
