#pragma once

// What a view shows after the language or the theme changed under it: the
// texts of its shown widgets and the colours its widgets set themselves.

#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace liveswitch {

// Every text a widget shown under `root` (and `root` itself) carries: its
// label, button text, placeholder, tool tip and accessible name.
inline QStringList shownTexts(QWidget *root)
{
    QStringList texts;
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget != root && !widget->isVisibleTo(root)) continue;
        texts << widget->toolTip() << widget->accessibleName();
        if (auto *label = qobject_cast<QLabel *>(widget)) texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) texts << button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) texts << edit->placeholderText();
        if (auto *edit = qobject_cast<QPlainTextEdit *>(widget)) texts << edit->placeholderText();
    }
    texts.removeAll(QString());
    return texts;
}

inline bool hasCjk(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

// The shown texts with a Chinese character in them, less `names` (a
// language's own name reads the same in both languages).
inline QStringList chineseTexts(QWidget *root, const QStringList &names = {})
{
    QStringList found;
    for (const QString &text : shownTexts(root)) {
        if (hasCjk(text) && !names.contains(text)) found << text;
    }
    return found;
}

// Those of `expected` that no shown widget under `root` carries exactly.
inline QStringList missingTexts(QWidget *root, const QStringList &expected)
{
    const QStringList shown = shownTexts(root);
    QStringList missing;
    for (const QString &text : expected) {
        if (!shown.contains(text)) missing << text;
    }
    return missing;
}

// The colours of the brightness left that the current one does not share
// (white is everybody's text on the accent).
inline QStringList coloursOnlyOf(bool dark)
{
    const auto names = [](const AppColors &c) {
        return QStringList{c.accentHover.name(), c.accentContainer.name(), c.background.name(),
                           c.surface.name(),     c.surfaceVariant.name(),  c.text.name(),
                           c.textMuted.name(),   c.outline.name(),         c.link.name()};
    };
    const QStringList other = names(AppTheme::colors(!dark));
    QStringList only;
    for (const QString &name : names(AppTheme::colors(dark))) {
        if (!other.contains(name) && name != QStringLiteral("#ffffff") && !only.contains(name)) only << name;
    }
    return only;
}

// Shown widgets under `root` whose own style sheet or palette still holds a
// colour only the other brightness has, now that the theme is `nowDark`.
inline QStringList staleColours(QWidget *root, bool nowDark)
{
    const QStringList stale = coloursOnlyOf(!nowDark);
    QStringList found;
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget != root && !widget->isVisibleTo(root)) continue;
        const QString sheet = widget->styleSheet().toLower();
        for (const QString &name : stale) {
            bool inPalette = false;
            if (widget->testAttribute(Qt::WA_SetPalette)) {
                for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                                       QPalette::Text, QPalette::Button, QPalette::ButtonText})
                    inPalette = inPalette || widget->palette().color(role).name() == name;
            }
            if (sheet.contains(name) || inPalette)
                found << widget->objectName() + QLatin1Char('(') +
                             QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral("): ") + name;
        }
    }
    return found;
}

} // namespace liveswitch
