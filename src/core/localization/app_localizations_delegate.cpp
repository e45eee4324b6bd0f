#include "core/localization/app_localizations_delegate.h"

#include "core/localization/app_locale_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QVariant>

QList<QLocale> AppLocalizationsDelegate::supportedLocales()
{
    return {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::Chinese),
            QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English)};
}

bool AppLocalizationsDelegate::isSupported(const QLocale &locale)
{
    const QString code = QLocale::languageToCode(locale.language()).toLower();
    return code == QLatin1String("zh") || code == QLatin1String("en");
}

AppLocalizations AppLocalizationsDelegate::load(const QLocale &locale)
{
    return AppLocalizations(locale);
}

QLocale AppLocalizationsDelegate::resolve(const std::optional<QLocale> &forced, const QList<QLocale> &preferred)
{
    if (forced) return *forced;
    const QList<QLocale> supported = supportedLocales();
    for (const QLocale &wanted : preferred) {
        for (const QLocale &candidate : supported) {
            if (candidate.language() == wanted.language() && candidate.territory() == wanted.territory())
                return candidate;
        }
        for (const QLocale &candidate : supported) {
            if (candidate.language() == wanted.language()) return candidate;
        }
    }
    // A system in neither language (the "C" locale of many containers
    // included) reads English, as every text made away from the views does.
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QLocale AppLocalizationsDelegate::install(QObject *root, const std::optional<QLocale> &forced)
{
    const QLocale resolved = resolve(forced, AppLocaleState::systemPreferredLocales());
    if (!root) return resolved;
    const std::optional<QLocale> previous = installedLocale(root);
    if (previous && *previous == resolved) return resolved;

    root->setProperty(kInstalledLocaleProperty, QVariant::fromValue(load(resolved).locale()));

    // A widget hands the event on to its children itself: sending it to
    // every descendant as well told a widget d levels down d + 1 times (the
    // home screen sorted its records again each time). Objects under a plain
    // object hear it only from here. A receiver may delete others while
    // handling the event; guard each one.
    QList<QPointer<QObject>> tree{root};
    for (QObject *child : root->findChildren<QObject *>()) {
        if (!child->parent() || !child->parent()->isWidgetType()) tree.append(child);
    }
    for (const QPointer<QObject> &object : tree) {
        if (!object) continue;
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(object, &event);
    }
    return resolved;
}

std::optional<QLocale> AppLocalizationsDelegate::installedLocale(const QObject *root)
{
    if (!root) return std::nullopt;
    const QVariant value = root->property(kInstalledLocaleProperty);
    if (value.metaType() != QMetaType::fromType<QLocale>()) return std::nullopt;
    return value.value<QLocale>();
}
