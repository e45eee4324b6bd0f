#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_account_settings.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &AccountSettingsTexts::self() const
{
    return static_cast<const AppLocalizations &>(*this);
}
