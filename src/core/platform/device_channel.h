#pragma once

#include "core/platform/method_channel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One answer of the host on the device channel, already read into a typed
// value. `value` always holds something usable: the host's answer when it
// answered, else the method's fallback (false, none). Callers that log
// failures tell "the host does not offer this" (unavailable, silent) apart
// from a host error (failed, with the host's code and message).
template <typename T> struct DeviceReply
{
    enum class Outcome { Answered, Unavailable, Failed };

    Outcome outcome = Outcome::Unavailable;
    T value{};
    QString errorCode;    // set when failed
    QString errorMessage; // set when failed

    bool answered() const { return outcome == Outcome::Answered; }
    bool unavailable() const { return outcome == Outcome::Unavailable; }
    bool failed() const { return outcome == Outcome::Failed; }
};

// What the host reports about the installed app (phones only).
struct AppInstallInfo
{
    std::optional<QString> versionName;
    std::optional<qint64> versionCode;
    std::optional<QString> installerPackage;
    std::optional<QString> brand;
    std::optional<QString> manufacturer;
    std::optional<QString> model;
    std::optional<QString> osVersion;
    std::optional<qint64> sdkInt;
};

// The host's biometric capability (HarmonyOS only).
struct BiometricSupport
{
    bool isSupported = false;
    bool hasEnrolled = false;
    QStringList enrolledTypes; // "fingerprint", "face"
};

// What the host read from an installer package (Android only).
struct ApkArchiveInfo
{
    bool isSamePackage = false;
    QString packageName;
    std::optional<qint64> versionCode;
};

// The app's side of the device channel `com.orvane.totp/device`. Every method
// works without a host: a method the host does not implement gives its
// fallback. None of them throws.
class DeviceChannel
{
public:
    explicit DeviceChannel(ChannelMessenger *messenger = &ChannelMessenger::instance());

    // True only when the host opened the app's settings page (answered exactly true).
    QCoro::Task<DeviceReply<bool>> openAppSettings() const;

    // The host's per-installation id, trimmed; none when blank or not a text.
    QCoro::Task<DeviceReply<std::optional<QString>>> getDeviceUniqueId() const;

    // Sends {"plaintext": Base64 of `plaintext`}; the wrapped text as the host
    // answered it, trimmed; none for a null, empty or non-text answer. The
    // caller checks the wrap prefix.
    QCoro::Task<DeviceReply<std::optional<QString>>> wrapDeviceSecret(const QByteArray &plaintext) const;

    // Sends {"ciphertext": `wrapped`}; the opened bytes; none when the answer
    // is null, blank, not Base64 or decodes to no bytes.
    QCoro::Task<DeviceReply<std::optional<QByteArray>>> unwrapDeviceSecret(const QString &wrapped) const;

    // Rescue mirror in the phone's shared storage (Android only). The write
    // and delete are true when the host answered without error.
    QCoro::Task<DeviceReply<bool>> writeRescueToMediaStore(const QString &content) const;
    QCoro::Task<DeviceReply<std::optional<QString>>> readRescueFromMediaStore() const;
    QCoro::Task<DeviceReply<bool>> deleteRescueFromMediaStore() const;
    QCoro::Task<DeviceReply<bool>> checkRescueBackupExists() const;

    // The text of a rescue file the user picked; none when nothing was picked.
    QCoro::Task<DeviceReply<std::optional<QString>>> pickRescueFile() const;

    // Phones only; none when the host gave no map.
    QCoro::Task<DeviceReply<std::optional<AppInstallInfo>>> getAppInstallInfo() const;

    // HarmonyOS only: the captcha verify parameter, trimmed; none when blank.
    QCoro::Task<DeviceReply<std::optional<QString>>> openCaptchaDialog(const QString &url) const;

    // True only when the host wrote the text with the concealed markers.
    QCoro::Task<DeviceReply<bool>> copySensitiveClipboard(const QString &text) const;
    // Android only; true only when the host answered true.
    QCoro::Task<DeviceReply<bool>> clearSensitiveClipboard() const;

    // True only when the host stored the setting (answered true).
    QCoro::Task<DeviceReply<bool>> setHideToBackgroundOnClose(bool enabled) const;

    // HarmonyOS only; true only when the user authenticated (answered exactly true).
    QCoro::Task<DeviceReply<bool>> authenticateBiometric(const QString &reason, bool biometricOnly = false) const;
    // HarmonyOS only; none when the host gave no map.
    QCoro::Task<DeviceReply<std::optional<BiometricSupport>>> checkBiometricSupport() const;

    // HarmonyOS only; a null answer counts as false.
    QCoro::Task<DeviceReply<bool>> checkCameraPermission() const;
    QCoro::Task<DeviceReply<bool>> requestCameraPermission() const;
    // HarmonyOS only: the scanned text, none when the user scanned nothing.
    QCoro::Task<DeviceReply<std::optional<QString>>> scanBarcode() const;

    // Android only: true only when the system's package installer started.
    QCoro::Task<DeviceReply<bool>> installApk(const QString &filePath) const;
    // Android only: none when the package cannot be read.
    QCoro::Task<DeviceReply<std::optional<ApkArchiveInfo>>> getApkArchiveInfo(const QString &filePath) const;

private:
    MethodChannel m_channel;
};
