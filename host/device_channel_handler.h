#pragma once

#include "device_id_store.h"
#include "device_seal_key_store.h"

#include "core/platform/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>

#include <memory>

class QuickFillHost;

// The host's side of the device channel: a stable id of this installation,
// wrapping of small secrets under the device seal key, the hide-to-background
// setting, the desktop autofill capabilities, sensitive clipboard copies and
// the pick of a rescue file (an open-file dialog over the owning window).
// Every other method answers not-implemented. No call ever gets an error reply:
// a failed operation answers null.
class DeviceChannelHandler : public QObject
{
    Q_OBJECT
public:
    static QString deviceIdSettingsKey() { return DeviceIdStore::settingsKey(); }
    static QString hideToBackgroundSettingsKey()
    {
        return QStringLiteral("com.orvane.totp.hide_to_background_on_close");
    }
    static QString deviceIdFileName() { return DeviceIdStore::fileName(); }
    // Written before every wrapped secret of the Linux host, and the only prefix it unwraps.
    static QString wrapPrefix() { return QStringLiteral("ls1:"); }

    // The host's data folder: "orvane-totp" in the XDG data directory.
    static QString defaultDataDirectory();
    // The host's own settings (the user defaults of this system).
    static std::unique_ptr<QSettings> defaultSettings();

    // The reply of "getDeviceKeyStorage": where the key that wraps device
    // secrets lives. In the file it sits beside what it protects, so the app
    // binds nothing to the device that a copy of the user's files would open.
    static QString keyStorageKeyring() { return QStringLiteral("keyring"); }
    static QString keyStorageFile() { return QStringLiteral("file"); }

    // Installs this object as the host-side handler of the device channel on
    // `messenger`. When destroyed, it leaves a handler behind that answers only
    // the device id (from the stored copies) and not-implemented to the rest. Files go to
    // `dataDirectory`, settings to `settings`; the seal key comes from `sealKeys`.
    DeviceChannelHandler(QString dataDirectory, std::unique_ptr<QSettings> settings,
                         std::shared_ptr<DeviceSealKeyStore> sealKeys,
                         ChannelMessenger *messenger = &ChannelMessenger::instance(), QObject *parent = nullptr);
    ~DeviceChannelHandler() override;

    // The handler of this system: default folder, settings and key store.
    static DeviceChannelHandler *createDefault(QObject *parent);

    // Whether closing the main window hides the program instead of quitting;
    // read afresh each time. Absent or not a boolean counts as true.
    bool hideToBackgroundOnClose() const;

    // The stored device id, else the one kept in the id file, else a new one
    // (32 lowercase hexadecimal digits) that is stored in both places. Also
    // answered on the channel while the handler is being destroyed.
    QString loadOrCreateDeviceId();

    // The desktop quick-fill side (hotkey, auto-type, capabilities); without
    // one, both answer unavailable.
    void setQuickFillHost(QuickFillHost *host);

private:
    enum class Method {
        GetDeviceUniqueId,
        WrapDeviceSecret,
        UnwrapDeviceSecret,
        GetHideToBackgroundOnClose,
        SetHideToBackgroundOnClose,
        GetDesktopAutofillCapabilities,
        CopySensitiveClipboard,
        GetDeviceKeyStorage,
        SetGlobalQuickFillHotkeyEnabled,
        PerformAutoType,
        PickRescueFile,
        Other,
    };
    static Method methodOf(const QString &name);
    MethodResult handleNow(Method method, const MethodCall &call);
    static QCoro::Task<MethodResult> handle(QPointer<DeviceChannelHandler> self, std::shared_ptr<DeviceIdStore> ids,
                                            MethodCall call);
    static QCoro::Task<QVariant> deviceKeyStorage(std::shared_ptr<DeviceSealKeyStore> sealKeys);
    static QCoro::Task<QVariant> wrapDeviceSecret(std::shared_ptr<DeviceSealKeyStore> sealKeys, QVariant plaintext);
    // The secret's Base64, null when it does not open now, or an error when
    // the host's key file is gone or is not a key.
    static QCoro::Task<MethodResult> unwrapDeviceSecret(std::shared_ptr<DeviceSealKeyStore> sealKeys, QVariant wrapped);
    bool setHideToBackgroundOnClose(const QVariant &enabled);
    static bool copySensitiveClipboard(const QVariant &text);
    static QVariantMap desktopAutofillCapabilities();

    QString m_dataDirectory;
    std::shared_ptr<DeviceIdStore> m_ids;
    std::shared_ptr<DeviceSealKeyStore> m_sealKeys;
    QPointer<ChannelMessenger> m_messenger;
    QPointer<QuickFillHost> m_quickFill;
};
