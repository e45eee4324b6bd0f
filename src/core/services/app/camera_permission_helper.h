#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

class ChannelMessenger;

// The HarmonyOS scanner failed; thrown on to the caller.
class CameraScanException : public std::runtime_error
{
public:
    CameraScanException(QString code, QString message)
        : std::runtime_error(QString(code + QStringLiteral(": ") + message).toStdString()), m_code(std::move(code)),
          m_message(std::move(message))
    {}
    const QString &code() const noexcept { return m_code; }
    const QString &message() const noexcept { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// Camera permission for the QR scanner, and HarmonyOS's own scanner.
class CameraPermissionHelper
{
public:
    CameraPermissionHelper() = delete;

    // The camera scanner facility's permission state: 1 is granted.
    static constexpr int kPermissionGranted = 1;

    // How the scanner facility answers for permission. Either function may throw.
    struct ScannerFacility
    {
        std::function<QCoro::Task<int>()> permissionState;
        std::function<QCoro::Task<bool>()> requestAccess;
    };

    // True exactly when access is granted. HarmonyOS asks the host; elsewhere
    // the scanner facility is asked. An error gives false after a debug line.
    static QCoro::Task<bool> hasCameraPermission();
    // True exactly when access was granted on request. As above.
    static QCoro::Task<bool> requestCameraPermission();

    // HarmonyOS only: the host's scanner; the scanned text, or none. A host
    // error is logged and thrown as CameraScanException.
    static QCoro::Task<std::optional<QString>> scanBarcodeOnOhos();

    // Replaces the scanner facility; an empty member keeps the default, which
    // reports access as granted because a Linux desktop has no camera
    // permission gate (the device node's rights decide when the camera opens).
    static void setScannerFacility(ScannerFacility facility);
    // The messenger of the host calls; null: the process's.
    static void setMessenger(ChannelMessenger *messenger);
};
