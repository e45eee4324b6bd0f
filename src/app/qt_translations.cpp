/*
 * Keeps at most one Qt catalogue installed, held with its name in function statics, and swaps it
 * when the name derived from the locale changes.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

bool QtTranslations::install(const QLocale &locale)
{
    static std::unique_ptr<QTranslator> installed;
    static QString installedName;
    const bool chinese = locale.language() == QLocale::Chinese;
    const QString name = chinese ? QStringLiteral("qtbase_zh_CN") : QString();
    if (name == installedName) return installed != nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Recorded before the load, so a catalogue that fails to load is not tried again while the
    // name stays the same.
    installedName = name;
    if (name.isEmpty()) return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}
