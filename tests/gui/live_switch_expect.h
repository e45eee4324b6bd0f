#pragma once

// Which texts a view that was switched live does not show: the checks of
// live_switch_checks.h, plus the placeholders of multi-line fields.

#include "gui/live_switch_checks.h"

#include <QPlainTextEdit>

namespace liveswitch {

// Those of `expected` that no shown widget under `root` carries exactly.
inline QStringList missingTexts(QWidget *root, const QStringList &expected)
{
    QStringList shown = shownTexts(root);
    for (QPlainTextEdit *edit : root->findChildren<QPlainTextEdit *>()) {
        if (edit->isVisibleTo(root)) shown << edit->placeholderText();
    }
    QStringList missing;
    for (const QString &text : expected) {
        if (!shown.contains(text)) missing << text;
    }
    return missing;
}

} // namespace liveswitch
