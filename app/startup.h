#pragma once

#include <QList>
#include <QSize>
#include <QString>

class QCoreApplication;
class QSettings;
class QTranslator;

// Logical size and device pixel ratio of one screen.
struct ScreenMetrics
{
    QSize size;
    double ratio;
};

// QT_SCREEN_SCALE_FACTORS text: per screen min((w - 60) * r / 835, (h - 80) * r / 770) as "%.2f",
// joined by ";"; no screens give an empty text.
QString screenScaleFactorsText(const QList<ScreenMetrics>& screens);

// Loads and installs every "*<localeName>.qm" of the folder in name order; a file that does not load
// is skipped with a warning. Returns the installed translators (parent app), in install order.
QList<QTranslator*> installTranslations(QCoreApplication* app, const QString& folder, const QString& localeName);

// Removes and deletes the translators in install order and empties the list.
void removeTranslations(QCoreApplication* app, QList<QTranslator*>& translators);

// Stores "style" = defaultStyle when the key is missing; a file that cannot be written only logs.
void ensureStyleSetting(QSettings& settings, const QString& defaultStyle);

// Sets the compiled-in sheet ":qdarkstyle/<name>/<name>style.qss" as the application's style sheet.
// Without such a sheet it prints "Unable to set stylesheet, file not found" and changes nothing.
bool applyStyleSheet(const QString& name);

// Registers the compiled-in icon and style sheets; safe to call more than once.
void initAppResources();

// The settings file of the working directory.
QString settingsFilePath();
