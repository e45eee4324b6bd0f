#pragma once

#include "core/localization/app_localizations.h"

#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

// A text a view shows: a row of the tables, read again in whichever language
// the view's tree speaks each time it is asked for (so a view that follows a
// language switch can show it anew), or a fixed text (a name, a message from
// elsewhere) that no switch changes. A row is given as a member of the tables
// (`&AppLocalizations::cancel`) or a lambda; a lambda that joins texts with
// `+` returns `-> QString` (QStringBuilder keeps references to temporaries).
class TableText
{
public:
    TableText() = default;
    TableText(QString fixed) : m_fixed(std::move(fixed)) {}
    template <typename Row>
    requires(std::is_invocable_r_v<QString, const Row &, const AppLocalizations &> &&
             !std::is_convertible_v<Row, QString>) TableText(Row row)
        : m_row(std::move(row))
    {}

    // The text in the language of `texts`.
    QString in(const AppLocalizations &texts) const { return m_row ? m_row(texts) : m_fixed; }
    // No row and no fixed text: nothing to show.
    bool isEmpty() const { return !m_row && m_fixed.isEmpty(); }

private:
    std::function<QString(const AppLocalizations &)> m_row;
    QString m_fixed;
};
