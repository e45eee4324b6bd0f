/*
 * Finds the language of a view by walking up its QObject parents to the nearest installed locale,
 * and settles Chinese or English once, at construction.
 */
#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_delegate.h"

#include <QObject>
#include <QVariant>

AppLocalizations::AppLocalizations(const QLocale &locale)
    : m_locale(locale), m_isZh(QLocale::languageToCode(locale.language()).toLower() == QLatin1String("zh"))
{}

AppLocalizations AppLocalizations::of(const QObject *context)
{
    for (const QObject *node = context; node; node = node->parent()) {
        const QVariant installed = node->property(AppLocalizationsDelegate::kInstalledLocaleProperty);
        // A missing property, or one of another type, fails this exact check and the walk goes on
        // to the parent.
        if (installed.metaType() == QMetaType::fromType<QLocale>()) return AppLocalizations(installed.value<QLocale>());
    }
    return AppLocalizations(QLocale(QLocale::Chinese));
}

AppLocalizations AppLocalizations::forLanguage(bool zh)
{
    return AppLocalizations(QLocale(zh ? QLocale::Chinese : QLocale::English));
}
