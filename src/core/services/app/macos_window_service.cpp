/*
 * Stores the hide-on-close flag in AppStorage and passes it to the host through DeviceChannel. The
 * setter and syncToNative both end in pushToNative, and each catches storage errors before that,
 * so a failed write or read costs a log line but not the host call.
 */
#include "core/services/app/macos_window_service.h"

#include "core/platform/device_channel.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"

#include <QDebug>

#include <exception>

MacosWindowService &MacosWindowService::instance()
{
    static MacosWindowService service;
    return service;
}

// A null messenger selects the process-wide one; the pointer is not owned.
MacosWindowService::MacosWindowService(ChannelMessenger *messenger)
    : m_messenger(messenger ? messenger : &ChannelMessenger::instance())
{}

QCoro::Task<> MacosWindowService::setHideToBackgroundOnCloseEnabled(bool enabled)
{
    try {
        co_await AppStorage::instance().setBool(StorageKeys::macosHideToBackgroundOnClose, enabled);
    } catch (const std::exception &error) {
        qWarning() << "保存后台常驻配置失败:" << error.what();
    }
    // Outside the try block, so the host follows the new choice even when it could not be stored.
    co_await pushToNative(enabled);
}

bool MacosWindowService::isHideToBackgroundOnCloseEnabledSync() const
{
    return AppStorage::instance().getBoolSync(StorageKeys::macosHideToBackgroundOnClose).value_or(true);
}

QCoro::Task<> MacosWindowService::syncToNative()
{
    // The same value an absent flag gives, so a failed read and a missing flag tell the host the
    // same.
    bool enabled = true;
    try {
        enabled = isHideToBackgroundOnCloseEnabledSync();
    } catch (const std::exception &error) {
        qWarning() << "读取后台常驻配置失败:" << error.what();
    }
    co_await pushToNative(enabled);
}

QCoro::Task<> MacosWindowService::pushToNative(bool enabled)
{
    // The Linux host also hides to the tray on close, so it gets the setting too.
    if (!PlatformUtils::isMacOS() && !PlatformUtils::isLinux()) co_return;
    const DeviceReply<bool> reply = co_await DeviceChannel(m_messenger).setHideToBackgroundOnClose(enabled);
    // A host without the method simply keeps its default; only a real error is worth a line.
    if (reply.failed()) {
        qDebug().noquote() << QStringLiteral("同步 macOS 后台常驻配置失败: ") + reply.errorCode + QStringLiteral(": ") +
                                  reply.errorMessage;
    }
}
