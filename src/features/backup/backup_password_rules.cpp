/*
 * Each password rule here exists in two layers. The Problem functions decide, returning an empty
 * function for a pass or a callable that picks the message from whichever text table it is given.
 * The Error functions run the matching Problem function and resolve it at once through
 * backupRuleText, so a rule is written once for both kinds of caller.
 */
#include "features/backup/backup_password_rules.h"

namespace {

std::optional<QString> backupRuleText(const BackupPasswordRules::ErrorText &problem, const AppLocalizations &texts)
{
    // An empty std::function throws when called, so a passed check has to leave here first.
    if (!problem) return std::nullopt;
    return problem(texts);
}

} // namespace

BackupPasswordRules::ErrorText BackupPasswordRules::exportPasswordProblem(const QString &password)
{
    // QString::size() counts UTF-16 units: five letters give 5 and fail, while four letters and
    // one emoji outside the basic plane give 6 and pass.
    if (password.size() < kMinExportPasswordLength)
        return [](const AppLocalizations &texts) { return texts.passwordMinLength6(); };
    return {};
}

BackupPasswordRules::ErrorText BackupPasswordRules::exportConfirmationProblem(const QString &password,
                                                                              const QString &confirmation)
{
    // Two empty strings are equal and pass here; only the length rule refuses them.
    if (confirmation != password) return [](const AppLocalizations &texts) { return texts.passwordsDoNotMatchError(); };
    return {};
}

BackupPasswordRules::ErrorText BackupPasswordRules::importPasswordProblem(const QString &password)
{
    if (password.isEmpty()) return [](const AppLocalizations &texts) { return texts.pleaseEnterDecryptPassword(); };
    return {};
}

std::optional<QString> BackupPasswordRules::exportPasswordError(const QString &password, const AppLocalizations &texts)
{
    return backupRuleText(exportPasswordProblem(password), texts);
}

std::optional<QString> BackupPasswordRules::exportConfirmationError(const QString &password,
                                                                    const QString &confirmation,
                                                                    const AppLocalizations &texts)
{
    return backupRuleText(exportConfirmationProblem(password, confirmation), texts);
}

std::optional<QString> BackupPasswordRules::importPasswordError(const QString &password, const AppLocalizations &texts)
{
    return backupRuleText(importPasswordProblem(password), texts);
}
