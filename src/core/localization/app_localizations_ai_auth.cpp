#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_ai_auth.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &AiAuthLocalizationsX::self() const
{
    return static_cast<const AppLocalizations &>(*this);
}
