#pragma once

#include <QString>

// The screen orientation the user allows on phones. Stored by its name.
enum class AppOrientationMode { system = 0, portrait = 1, landscape = 2 };

namespace AppOrientationModes {

// "system", "portrait" or "landscape": the stored form.
QString name(AppOrientationMode mode);
// "AppOrientationMode." followed by the name.
QString toString(AppOrientationMode mode);
// "portrait" or "landscape" in any letter case give those modes; anything
// else (an empty text included) gives system.
AppOrientationMode fromString(const QString &text);

} // namespace AppOrientationModes
