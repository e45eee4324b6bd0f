#pragma once

#include "credential_identity_store.h"
#include "passkey_shared_store.h"

#include "core/platform/method_channel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// The host's end of the passkey-provider channel: the provider's status, the
// system's autofill settings, the pushed credential snapshot (stored, then
// registered as identities), its removal, and the events an autofill
// extension queued. No call gets an error reply.
//
// Linux has no system autofill extension: the program's bridge has no store,
// reports the provider as unsupported and writes no snapshot of secrets to
// disk. Tests give it a store in a temporary folder and a recording identity store.
class PasskeyProviderBridge : public QObject
{
    Q_OBJECT
public:
    struct Platform
    {
        QString name = QStringLiteral("linux");
        QString minOsLabel;
        bool osVersionOk = true;
        IdentityCapabilities identities;
        // Opens one settings address; false when it does not open.
        std::function<bool(const QString &)> openSettings;
        QStringList settingsAddresses;
    };

    // The program's bridge on this system: unsupported, no store on disk.
    static PasskeyProviderBridge *createDefault(QObject *parent);

    // Installs the handler on `messenger` (removed again on destruction). A
    // null `store` means the provider is unsupported here.
    PasskeyProviderBridge(std::shared_ptr<PasskeySharedStore> store,
                          std::shared_ptr<CredentialIdentityStore> identities, Platform platform,
                          ChannelMessenger *messenger = &ChannelMessenger::instance(), QObject *parent = nullptr);
    ~PasskeyProviderBridge() override;

    PasskeySharedStore *store() const { return m_store.get(); }

private:
    static QCoro::Task<MethodResult> handle(QPointer<PasskeyProviderBridge> self, MethodCall call);
    QCoro::Task<MethodResult> getStatus();
    QCoro::Task<MethodResult> syncSnapshot(QVariant arguments);
    QCoro::Task<MethodResult> clearSnapshot();
    MethodResult drainPendingEvents();
    MethodResult ackPendingEvents(const QVariant &arguments);
    MethodResult openSystemSettings();

    std::shared_ptr<PasskeySharedStore> m_store;
    std::shared_ptr<CredentialIdentityStore> m_identities;
    Platform m_platform;
    QPointer<ChannelMessenger> m_messenger;
};
