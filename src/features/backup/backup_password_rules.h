#pragma once

#include "core/localization/app_localizations.h"

#include <QString>

#include <functional>
#include <optional>

// The checks of the backup password fields, run when the form is submitted.
// Each gives the error text to show under its field, or none when it passes.
namespace BackupPasswordRules {

inline constexpr int kMinExportPasswordLength = 6;

// Fewer than six characters, counted on the text as typed (no trimming).
std::optional<QString> exportPasswordError(const QString &password, const AppLocalizations &texts);
// Anything but exactly the password (a trailing space counts).
std::optional<QString> exportConfirmationError(const QString &password, const QString &confirmation,
                                               const AppLocalizations &texts);
// Only emptiness is refused: a backup's password may be a single space.
std::optional<QString> importPasswordError(const QString &password, const AppLocalizations &texts);

// The same checks giving the row of the tables rather than its text, so that
// an error on screen follows a language switch; empty when the check passes.
using ErrorText = std::function<QString(const AppLocalizations &)>;
ErrorText exportPasswordProblem(const QString &password);
ErrorText exportConfirmationProblem(const QString &password, const QString &confirmation);
ErrorText importPasswordProblem(const QString &password);

} // namespace BackupPasswordRules
