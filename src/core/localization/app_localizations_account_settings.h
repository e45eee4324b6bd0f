#pragma once

#include <QString>

class AppLocalizations;

// Rows of sign-in and the account dialogs, import, export and backup, and the
// settings page. Part of AppLocalizations.
class AccountSettingsTexts
{
public:
    // One getter per text, one method per text with arguments.

protected:
    AccountSettingsTexts() = default;

private:
    const AppLocalizations &self() const;
};
