#pragma once

#include <QString>

class AppLocalizations;

// Rows of the AI authorization screens. Part of AppLocalizations.
class AiAuthLocalizationsX
{
public:
    // One getter per text, one method per text with arguments.

protected:
    AiAuthLocalizationsX() = default;

private:
    const AppLocalizations &self() const;
};
