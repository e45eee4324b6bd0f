#pragma once

#include "features/settings/settings_tiles.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppLocalizations;

// A text of the tables in the language handed; the pickers and sheets read
// it again when the language changes while they are open.
using SettingsText = std::function<QString(const AppLocalizations &)>;

// One choice of a settings picker.
struct SettingsChoice
{
    int value = 0;
    SettingsText title;
    // Empty: none.
    SettingsText subtitle;
    // A short text in a square before the title (the language picker).
    SettingsText badge;
    std::optional<SettingsGlyph> glyph;
};

// The small pickers and sheets of the settings page. Each opens over the
// window of `context` and completes when it closes; a click beside it or
// Escape closes it without a result.
namespace SettingsDialogs {

// A titled list of choices; the one equal to `current` is marked (orange
// outline and tint, bold orange title, a check mark). The chosen value, or
// none. Rows are named `objectPrefix` + "_" + value.
QCoro::Task<std::optional<int>> choose(QWidget *context, SettingsText title, SettingsGlyph glyph,
                                       QList<SettingsChoice> choices, std::optional<int> current, QString objectPrefix);

// A title, a text and one "Got it" button.
QCoro::Task<> inform(QWidget *context, SettingsText title, SettingsText text);

// What the vault management sheet closes with.
enum class VaultAction { lock = 1, resetPassword = 2, disable = 3, explain = 4 };
// The sheet of an encrypted vault; no lock item while it is locked.
QCoro::Task<std::optional<VaultAction>> vaultManagement(QWidget *context, bool locked);

// The four points of how the vault's encryption works.
QCoro::Task<> securityExplanation(QWidget *context);

} // namespace SettingsDialogs
