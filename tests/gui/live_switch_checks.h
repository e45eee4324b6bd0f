#pragma once

// What a view shows after the language or the theme was switched under it,
// seen from outside: the texts of every shown widget, and colours of the
// brightness left behind in a widget's own style sheet or palette.

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace liveswitch {

inline bool hasCjk(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

// Every text a shown widget under `root` carries: label, button, placeholder,
// tool tip, accessible name (a painted card's title and subtitle included).
inline QStringList shownTexts(QWidget *root)
{
    QStringList texts;
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget != root && !widget->isVisibleTo(root)) continue;
        texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription();
        if (auto *label = qobject_cast<QLabel *>(widget)) texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) texts << button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) texts << edit->placeholderText();
    }
    texts.removeAll(QString());
    return texts;
}

// The shown texts under `root` that are in Chinese, except those containing
// one of `data` (names the test gave records, which stay as typed).
inline QStringList chineseTexts(QWidget *root, const QStringList &data = {})
{
    QStringList found;
    for (const QString &text : shownTexts(root)) {
        QString rest = text;
        for (const QString &word : data)
            rest.remove(word);
        if (hasCjk(rest)) found << text;
    }
    return found;
}

// The colours of the brightness left that the current one does not share,
// found in a shown widget's own style sheet or palette, as "name: colour".
inline QStringList staleColours(QWidget *root, bool nowDark)
{
    const auto names = [](const AppColors &c) {
        return QStringList{c.accentHover.name(), c.accentContainer.name(), c.background.name(),
                           c.surface.name(),     c.surfaceVariant.name(),  c.text.name(),
                           c.textMuted.name(),   c.outline.name(),         c.link.name()};
    };
    const QStringList current = names(AppTheme::colors(nowDark));
    QStringList old;
    for (const QString &name : names(AppTheme::colors(!nowDark))) {
        if (!current.contains(name) && name != QStringLiteral("#ffffff")) old << name;
    }
    QStringList stale;
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget != root && !widget->isVisibleTo(root)) continue;
        const QString sheet = widget->styleSheet().toLower();
        for (const QString &name : std::as_const(old)) {
            static const QPalette::ColorRole roles[] = {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                                        QPalette::Text,   QPalette::Button,     QPalette::ButtonText};
            const bool inPalette = widget->testAttribute(Qt::WA_SetPalette) &&
                                   std::any_of(std::begin(roles), std::end(roles), [&](QPalette::ColorRole role) {
                                       return widget->palette().color(role).name() == name;
                                   });
            if (sheet.contains(name) || inPalette)
                stale << widget->objectName() + QStringLiteral("(") +
                             QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral("): ") + name;
        }
    }
    return stale;
}

// What the settings page's pickers lead to: the language installed anew on
// the window, and the theme applied to the application.
inline void switchLanguage(QWidget *window, const QLocale &locale)
{
    AppLocalizationsDelegate::install(window, locale);
    QCoreApplication::processEvents();
}

inline void switchTheme(bool dark)
{
    AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
    QCoreApplication::processEvents();
}

} // namespace liveswitch
