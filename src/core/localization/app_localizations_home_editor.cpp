#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_home_editor.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &HomeEditorTexts::self() const
{
    return static_cast<const AppLocalizations &>(*this);
}

QString HomeEditorTexts::privacyProtected() const
{
    return self().pick(u"隐私保护中"_s, u"Privacy Protected"_s);
}
