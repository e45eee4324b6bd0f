#pragma once

#include "core/services/app/app_orientation_mode.h"

#include <QList>

#include <QCoroTask>

#include <functional>

// Applies the user's orientation choice on phones; desktops have no
// orientation lock, so nothing happens there.
class OrientationService
{
public:
    OrientationService() = delete;

    enum class DeviceOrientation { portraitUp, portraitDown, landscapeLeft, landscapeRight };
    // Hands the allowed orientations to the phone's window system.
    using Applier = std::function<void(const QList<DeviceOrientation> &allowed)>;

    // What `mode` allows: both portraits, both landscapes, or all four for system.
    static QList<DeviceOrientation> allowedOrientations(AppOrientationMode mode);

    // On phones (PlatformUtils::isMobile) hands allowedOrientations(mode) to
    // the applier; elsewhere does nothing. Never fails.
    static QCoro::Task<> applyOrientation(AppOrientationMode mode);

    // Installs the phone shell's applier; an empty one (the default) applies nothing.
    static void setApplier(Applier applier);
};
