#pragma once

#include "core/localization/app_localizations.h"
#include "widgets/theme/app_theme.h"

#include <functional>

class QObject;

// Views build their texts and colours when they are made; this keeps them
// current for as long as the view lives. `apply` runs at once, then again
// whenever the language installed on the view's tree differs from the one it
// last ran with (a language switch, or the view placed into a tree of another
// language) or the theme's brightness changes. It sets every text and colour
// it owns, and nothing else: it runs any number of times. UI thread only.
namespace LiveView {

using Apply = std::function<void(const AppLocalizations &texts, const AppColors &colours)>;

void follow(QObject *view, Apply apply);

} // namespace LiveView
