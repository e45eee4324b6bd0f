/*
 * Turns an orientation mode into the list of allowed orientations and hands it to one process-wide
 * applier. setApplier has to come before applyOrientation: a mode applied while the slot is empty
 * is not kept for later.
 */
#include "core/services/app/orientation_service.h"

#include "core/utils/platform_utils.h"

namespace {

OrientationService::Applier &applier()
{
    static OrientationService::Applier value;
    return value;
}

} // namespace

QList<OrientationService::DeviceOrientation> OrientationService::allowedOrientations(AppOrientationMode mode)
{
    switch (mode) {
    case AppOrientationMode::portrait:
        return {DeviceOrientation::portraitUp, DeviceOrientation::portraitDown};
    case AppOrientationMode::landscape:
        return {DeviceOrientation::landscapeLeft, DeviceOrientation::landscapeRight};
    case AppOrientationMode::system:
        // Leaves the switch for the return below, which allows all four.
        break;
    }
    return {DeviceOrientation::portraitUp, DeviceOrientation::portraitDown, DeviceOrientation::landscapeLeft,
            DeviceOrientation::landscapeRight};
}

QCoro::Task<> OrientationService::applyOrientation(AppOrientationMode mode)
{
    if (!PlatformUtils::isMobile()) co_return;
    if (applier()) applier()(allowedOrientations(mode));
    co_return;
}

void OrientationService::setApplier(Applier applier_)
{
    applier() = std::move(applier_);
}
