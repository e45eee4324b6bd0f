/*
 * Answers camera permission questions and runs the host's scanner. On HarmonyOS the permission
 * calls go through the device channel, elsewhere through a replaceable pair of functions kept in
 * process-wide state. Permission errors become false, while scanner errors are thrown, so a caller
 * can tell a failed scan from one without a result.
 */
#include "core/services/app/camera_permission_helper.h"

#include "core/platform/device_channel.h"
#include "core/utils/platform_utils.h"

#include <QDebug>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

// Function-local static: it is built on first use, so the order in which source files initialise
// their globals does not matter.
CameraPermissionHelper::ScannerFacility &facility()
{
    static CameraPermissionHelper::ScannerFacility value;
    return value;
}

ChannelMessenger *&messengerSlot()
{
    static ChannelMessenger *value = nullptr;
    return value;
}

DeviceChannel deviceChannel()
{
    // The messenger is looked up for each call, so setMessenger() takes effect from the next one.
    return DeviceChannel(messengerSlot() ? messengerSlot() : &ChannelMessenger::instance());
}

QCoro::Task<int> permissionState()
{
    // Calling an empty std::function throws std::bad_function_call, so an unset member is tested
    // first and replaced by the default.
    if (facility().permissionState) co_return co_await facility().permissionState();
    co_return CameraPermissionHelper::kPermissionGranted;
}

QCoro::Task<bool> requestAccess()
{
    if (facility().requestAccess) co_return co_await facility().requestAccess();
    co_return true;
}

QString describe(const QString &code, const QString &message)
{
    return code + u": "_s + message;
}

} // namespace

QCoro::Task<bool> CameraPermissionHelper::hasCameraPermission()
{
    if (PlatformUtils::isOhos()) {
        const DeviceReply<bool> reply = co_await deviceChannel().checkCameraPermission();
        // Host errors arrive inside the reply, not as exceptions, and must be checked before value
        // is used.
        if (reply.failed()) {
            qDebug().noquote() << u"鸿蒙检查相机权限状态异常: "_s + describe(reply.errorCode, reply.errorMessage);
            co_return false;
        }
        co_return reply.value;
    }
    try {
        // Any state other than 1 counts as not granted. The co_await sits inside the try so that
        // an exception from the facility's task is caught too.
        co_return co_await permissionState() == kPermissionGranted;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"检查相机权限状态异常: "_s + QString::fromUtf8(error.what());
    }
    co_return false;
}

QCoro::Task<bool> CameraPermissionHelper::requestCameraPermission()
{
    if (PlatformUtils::isOhos()) {
        const DeviceReply<bool> reply = co_await deviceChannel().requestCameraPermission();
        if (reply.failed()) {
            qDebug().noquote() << u"鸿蒙请求相机权限异常: "_s + describe(reply.errorCode, reply.errorMessage);
            co_return false;
        }
        co_return reply.value;
    }
    try {
        co_return co_await requestAccess();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"请求相机权限异常: "_s + QString::fromUtf8(error.what());
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> CameraPermissionHelper::scanBarcodeOnOhos()
{
    const DeviceReply<std::optional<QString>> reply = co_await deviceChannel().scanBarcode();
    if (reply.failed()) {
        qDebug().noquote() << u"鸿蒙原生扫码平台异常: code="_s + reply.errorCode + u", message="_s + reply.errorMessage;
        // The exception is kept in the task and rethrown where the caller awaits it.
        throw CameraScanException(reply.errorCode, reply.errorMessage);
    }
    co_return reply.value;
}

void CameraPermissionHelper::setScannerFacility(ScannerFacility facility_)
{
    // Replaces both functions together: passing only permissionState puts requestAccess back to
    // its default.
    facility() = std::move(facility_);
}

void CameraPermissionHelper::setMessenger(ChannelMessenger *messenger)
{
    messengerSlot() = messenger;
}
