#include "features/backup/backup_password_rules.h"

std::optional<QString> BackupPasswordRules::exportPasswordError(const QString &password, const AppLocalizations &texts)
{
    if (password.size() < kMinExportPasswordLength) return texts.passwordMinLength6();
    return std::nullopt;
}

std::optional<QString> BackupPasswordRules::exportConfirmationError(const QString &password,
                                                                    const QString &confirmation,
                                                                    const AppLocalizations &texts)
{
    if (confirmation != password) return texts.passwordsDoNotMatchError();
    return std::nullopt;
}

std::optional<QString> BackupPasswordRules::importPasswordError(const QString &password, const AppLocalizations &texts)
{
    if (password.isEmpty()) return texts.pleaseEnterDecryptPassword();
    return std::nullopt;
}
