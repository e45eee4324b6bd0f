#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

// The process-wide language of code that has no view: services, parsers,
// cryptography and transport messages, HTTP headers. Read and written on the
// UI thread only.
class AppLocaleState
{
public:
    AppLocaleState() = delete;

    // The user's choice; none means "follow the system". Set by SessionController.
    static std::optional<QLocale> overrideLocale();
    static void setOverrideLocale(std::optional<QLocale> locale);

    // The language the app's root view shows when the user chose none (the
    // system's, or the fallback when the system's is unsupported); set by the
    // root view, none when there is no root view.
    static std::optional<QLocale> viewLocale();
    static void setViewLocale(std::optional<QLocale> locale);

    // The override when set, else the root view's language, else the system's
    // preferred languages resolved as the root view resolves them
    // (AppLocalizationsDelegate::resolve: Chinese or English, English when the
    // system speaks neither). Texts that reach the screen (failure messages)
    // then speak the language of the screen around them.
    static QLocale effectiveLocale();

    // True when the effective locale's language code starts with "zh".
    static bool isZh();
    // "zh" when isZh(), else "en".
    static QString langCode();
    // `zh` when isZh(), else `en`.
    static QString pick(const QString &zh, const QString &en);
    static QString acceptLanguageHeader();

    // The system's preferred languages, most preferred first (never empty).
    // With a provider installed, the provider's one locale.
    static QList<QLocale> systemPreferredLocales();

    // Replaces how the system's preferred language is found (tests run under
    // several system languages). An empty function restores the real one.
    static void setSystemLocaleProvider(std::function<QLocale()> provider);
};
