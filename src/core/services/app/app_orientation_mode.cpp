/*
 * Converts the orientation mode to its stored text and back, falling back to system in both
 * directions.
 */
#include "core/services/app/app_orientation_mode.h"

using namespace Qt::Literals::StringLiterals;

namespace AppOrientationModes {

QString name(AppOrientationMode mode)
{
    switch (mode) {
    case AppOrientationMode::portrait:
        return u"portrait"_s;
    case AppOrientationMode::landscape:
        return u"landscape"_s;
    case AppOrientationMode::system:
        // Leaves the switch, so system shares the final return with values outside the
        // enumerators.
        break;
    }
    return u"system"_s;
}

QString toString(AppOrientationMode mode)
{
    return u"AppOrientationMode."_s + name(mode);
}

AppOrientationMode fromString(const QString &text)
{
    // The prefixed form from toString() matches neither name and gives system.
    const QString lower = text.toLower();
    if (lower == u"portrait") return AppOrientationMode::portrait;
    if (lower == u"landscape") return AppOrientationMode::landscape;
    return AppOrientationMode::system;
}

} // namespace AppOrientationModes
