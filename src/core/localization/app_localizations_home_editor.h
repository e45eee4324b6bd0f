#pragma once

#include <QString>

class AppLocalizations;

// Rows of the home screen and code display, the record editor and the passkeys
// of a record. Part of AppLocalizations.
class HomeEditorTexts
{
public:
    // One getter per text, one method per text with arguments.
    QString privacyProtected() const;

protected:
    HomeEditorTexts() = default;

private:
    const AppLocalizations &self() const;
};
