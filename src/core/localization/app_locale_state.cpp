/*
 * Keeps the language for code without a view in function-local statics: the user's override, the
 * root view's language and a replaceable system provider. effectiveLocale() takes the first one
 * set, falling back to the system, and the Chinese-or-English helpers go through isZh(). Nothing
 * is cached, so a changed slot shows at the next call, but nobody is told of the change.
 */
#include "core/localization/app_locale_state.h"

#include "core/localization/app_localizations_delegate.h"

#include <QStringList>

namespace {

std::optional<QLocale> &overrideSlot()
{
    // Built on the first call, so it is ready even for code that runs during static
    // initialisation.
    static std::optional<QLocale> value;
    return value;
}

std::optional<QLocale> &viewSlot()
{
    static std::optional<QLocale> value;
    return value;
}

std::function<QLocale()> &providerSlot()
{
    static std::function<QLocale()> provider;
    return provider;
}

} // namespace

std::optional<QLocale> AppLocaleState::overrideLocale()
{
    return overrideSlot();
}

void AppLocaleState::setOverrideLocale(std::optional<QLocale> locale)
{
    overrideSlot() = std::move(locale);
}

std::optional<QLocale> AppLocaleState::viewLocale()
{
    return viewSlot();
}

void AppLocaleState::setViewLocale(std::optional<QLocale> locale)
{
    viewSlot() = std::move(locale);
}

QLocale AppLocaleState::effectiveLocale()
{
    if (overrideSlot()) return *overrideSlot();
    if (viewSlot()) return *viewSlot();
    // No locale is requested here, which leaves the choice to the system's list.
    return AppLocalizationsDelegate::resolve(std::nullopt, systemPreferredLocales());
}

bool AppLocaleState::isZh()
{
    const QLocale locale = effectiveLocale();
    if (locale.language() == QLocale::Chinese) return true;
    return QLocale::languageToCode(locale.language()).toLower().startsWith(QLatin1String("zh"));
}

QString AppLocaleState::langCode()
{
    return isZh() ? QStringLiteral("zh") : QStringLiteral("en");
}

QString AppLocaleState::pick(const QString &zh, const QString &en)
{
    return isZh() ? zh : en;
}

QString AppLocaleState::acceptLanguageHeader()
{
    return isZh() ? QStringLiteral("zh-CN,zh;q=0.9,en;q=0.8") : QStringLiteral("en-US,en;q=0.9,zh-CN;q=0.5");
}

QList<QLocale> AppLocaleState::systemPreferredLocales()
{
    // Calling an empty std::function throws, so the slot is tested first.
    if (providerSlot()) return {providerSlot()()};
    QList<QLocale> locales;
    const QStringList languages = QLocale::system().uiLanguages();
    for (const QString &name : languages)
        locales.append(QLocale(name));
    if (locales.isEmpty()) locales.append(QLocale::system());
    return locales;
}

void AppLocaleState::setSystemLocaleProvider(std::function<QLocale()> provider)
{
    providerSlot() = std::move(provider);
}
