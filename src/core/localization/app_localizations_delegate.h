#pragma once

#include "core/localization/app_localizations.h"

#include <QList>
#include <QLocale>

#include <optional>

class QObject;

// Chooses the language of a view tree and installs its AppLocalizations. The
// root view calls install() whenever its forced locale (the user's choice, or
// none to follow the system) may have changed.
class AppLocalizationsDelegate
{
public:
    // Dynamic property of the root object that carries the installed locale.
    static constexpr const char *kInstalledLocaleProperty = "appLocalizationsLocale";

    // zh_CN, zh, en_US, en: the order decides the fallback (the first entry).
    static QList<QLocale> supportedLocales();

    // True when the locale's language code, lower-cased, is "zh" or "en".
    static bool isSupported(const QLocale &locale);

    // Texts for exactly `locale`, ready at once so no frame is drawn without them.
    static AppLocalizations load(const QLocale &locale);

    // The same locale never loads again.
    bool shouldReload(const AppLocalizationsDelegate &) const { return false; }

    // The app's one choice of language, for the views and for every text made
    // away from them (AppLocaleState): `forced` when given; otherwise the first
    // of `preferred` that matches a supported locale (language and country,
    // else language alone, to the first supported locale of that language);
    // with no match, English (en_US).
    static QLocale resolve(const std::optional<QLocale> &forced, const QList<QLocale> &preferred);

    // Resolves against the system's preferred languages and installs the texts
    // for the tree under `root`. When the resolved locale differs from the one
    // installed, `root` and every descendant receive QEvent::LanguageChange so
    // that views rebuild their texts. Returns the installed locale.
    static QLocale install(QObject *root, const std::optional<QLocale> &forced);

    // The locale installed on `root` itself, if any.
    static std::optional<QLocale> installedLocale(const QObject *root);
};
