/*
 * Answers calls on the passkey provider channel by joining two back ends: a snapshot store on
 * disk, which may be null, and the system's identity store. A call enters through handle, which
 * picks a member by method name; status, sync and clear suspend on the identity store, while the
 * others reply at once. A sync writes the snapshot first and then registers identities from what
 * was written. Queued events are handed out by one call and removed by a later one, so an app that
 * stops in between receives them again.
 */
#include "passkey_provider_bridge.h"

#include "channel_arguments.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

namespace {

// Converts nothing: a missing key, a number 1 or the text "true" all give the fallback, because
// the stored type must already be Bool.
bool boolOr(const QVariantMap &map, const QString &key, bool fallback)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

// All or nothing: a value that is not a QVariantList, or a list with one element that is not a
// map, gives an empty result. For example, [map, 5, map] yields no maps rather than two.
QList<QVariantMap> mapsOf(const QVariant &value)
{
    QList<QVariantMap> out;
    if (value.typeId() != QMetaType::QVariantList) return out;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) return {};
        out.append(element.toMap());
    }
    return out;
}

} // namespace

PasskeyProviderBridge *PasskeyProviderBridge::createDefault(QObject *parent)
{
    // This platform value has no openSettings callback, so openSystemSettings replies false; with
    // the null store, a drain replies with an empty list and an acknowledgement with true.
    Platform platform;
    platform.identities = {false, false};
    return new PasskeyProviderBridge(nullptr, std::make_shared<UnavailableCredentialIdentityStore>(), platform,
                                     &ChannelMessenger::instance(), parent);
}

PasskeyProviderBridge::PasskeyProviderBridge(std::shared_ptr<PasskeySharedStore> store,
                                             std::shared_ptr<CredentialIdentityStore> identities, Platform platform,
                                             ChannelMessenger *messenger, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_identities(std::move(identities)), m_platform(std::move(platform)),
      m_messenger(messenger)
{
    QPointer<PasskeyProviderBridge> self(this);
    // The lambda passes its weak pointer and the call by value into the static coroutine. A
    // suspended call therefore lives on its own frame and not on the lambda, which the destructor
    // replaces.
    m_messenger->setHandler(ChannelMessenger::Side::Host, ChannelNames::passkeyProvider(),
                            [self](MethodCall call) { return handle(self, std::move(call)); });
}

PasskeyProviderBridge::~PasskeyProviderBridge()
{
    // The messenger is held weakly because it may be destroyed before the bridge.
    if (m_messenger) m_messenger->setHandler(ChannelMessenger::Side::Host, ChannelNames::passkeyProvider(), {});
}

QCoro::Task<MethodResult> PasskeyProviderBridge::handle(QPointer<PasskeyProviderBridge> self, MethodCall call)
{
    if (!self) co_return MethodResult::notImplemented();
    const QString &method = call.method;
    if (method == u"getStatus"_s) co_return co_await self->getStatus();
    if (method == u"openSystemSettings"_s) co_return self->openSystemSettings();
    if (method == u"syncSnapshot"_s) co_return co_await self->syncSnapshot(call.arguments);
    if (method == u"clearSnapshot"_s) co_return co_await self->clearSnapshot();
    if (method == u"drainPendingEvents"_s) co_return self->drainPendingEvents();
    if (method == u"ackPendingEvents"_s) co_return self->ackPendingEvents(call.arguments);
    co_return MethodResult::notImplemented();
}

QCoro::Task<MethodResult> PasskeyProviderBridge::getStatus()
{
    qint64 passkeyCount = 0;
    qint64 passwordCount = 0;
    if (m_store) {
        // loadSnapshot takes no lock itself, so the caller must. The guard's block ends before the
        // co_await below; held across the suspension, it would block the store for as long as the
        // identity store takes to answer. An unreadable snapshot counts as zero entries.
        std::lock_guard guard(m_store->lock());
        const PasskeySharedStore::Loaded loaded = m_store->loadSnapshot();
        passkeyCount = loaded.snapshot.passkeys.size();
        passwordCount = loaded.snapshot.passwords.size();
    }
    // The local shared pointer keeps the identity store alive if the bridge is destroyed during
    // the await. After resuming, members may be read once self has been checked, not before.
    std::shared_ptr<CredentialIdentityStore> identities = m_identities;
    QPointer<PasskeyProviderBridge> self(this);
    const bool enabled = co_await identities->isEnabled();
    // The window that owns this bridge is gone: as for a host without the provider.
    if (!self) co_return MethodResult::notImplemented();
    const bool supported = m_store != nullptr;
    QVariantMap status;
    status[u"supported"_s] = supported;
    status[u"osVersionOk"_s] = m_platform.osVersionOk;
    status[u"autofillSupported"_s] = supported;
    // Null, not false, when the OS version does not suffice; autofillEnabled below carries the
    // plain answer in either case.
    status[u"enabled"_s] = m_platform.osVersionOk ? QVariant(enabled) : QVariant();
    status[u"autofillEnabled"_s] = enabled;
    status[u"passkeyCount"_s] = passkeyCount;
    status[u"passwordCount"_s] = passwordCount;
    status[u"platform"_s] = m_platform.name;
    status[u"minOsLabel"_s] = m_platform.minOsLabel;
    co_return MethodResult::success(status);
}

// Tries the addresses in order and stops at the first that opens: if the first fails and the
// second opens, a third is not tried. No callback or an empty list gives false.
MethodResult PasskeyProviderBridge::openSystemSettings()
{
    if (m_platform.openSettings)
        for (const QString &address : std::as_const(m_platform.settingsAddresses))
            if (m_platform.openSettings(address)) return MethodResult::success(true);
    return MethodResult::success(false);
}

QCoro::Task<MethodResult> PasskeyProviderBridge::syncSnapshot(QVariant arguments)
{
    // Nothing of the snapshot is kept where there is no extension to read it.
    if (!m_store) co_return MethodResult::success(false);
    const QVariantMap map = ChannelArguments::map(arguments);
    QList<PasskeyStoredRecord> passkeys;
    for (const QVariantMap &entry : mapsOf(map.value(u"passkeys"_s))) {
        // The try sits inside the loop so that one unusable passkey is skipped and the rest of the
        // push still goes through.
        try {
            passkeys.append(PasskeyStoredRecord::fromChannelMap(entry));
        } catch (const PasskeyCryptoError &caught) {
            qWarning().noquote() << QStringLiteral("跳过无法读取的通行密钥: ") + QString::fromUtf8(caught.what());
        }
    }
    QList<PasswordStoredRecord> passwords;
    for (const QVariantMap &entry : mapsOf(map.value(u"passwords"_s)))
        if (auto record = PasswordStoredRecord::fromChannelMap(entry)) passwords.append(*record);
    const bool locked = boolOr(map, u"isVaultLocked"_s, false);
    const QVariant label = map.value(u"accountLabel"_s);
    // The result holds the merged lists, which also contain credentials from events the app has
    // not acknowledged yet. Those lists, not the pushed ones, must be registered below, so that
    // the system's identities match the file.
    const auto stored = m_store->applySnapshot(
        passkeys, passwords, boolOr(map, u"isAuthenticated"_s, false), boolOr(map, u"isOfflineMode"_s, false),
        boolOr(map, u"isVaultEncrypted"_s, false), locked, boolOr(map, u"copyTotpOnFill"_s, true),
        label.typeId() == QMetaType::QString ? label.toString() : QString());
    // A snapshot that was not written is not registered either: the system
    // would offer identities the extension cannot find.
    if (!stored) co_return MethodResult::success(false);
    std::shared_ptr<CredentialIdentityStore> identities = m_identities;
    co_await CredentialIdentityRegistration::replaceCredentialIdentities(*identities, m_platform.identities,
                                                                         stored->passkeys, stored->passwords, locked);
    co_return MethodResult::success(true);
}

QCoro::Task<MethodResult> PasskeyProviderBridge::clearSnapshot()
{
    // A failed removal is reported in the reply but does not stop the identities from being
    // withdrawn. Without a store there is nothing to delete, which counts as success.
    const bool cleared = m_store ? m_store->clearStore() : true;
    std::shared_ptr<CredentialIdentityStore> identities = m_identities;
    co_await identities->removeAllCredentialIdentities();
    co_return MethodResult::success(cleared);
}

MethodResult PasskeyProviderBridge::drainPendingEvents()
{
    QVariantList events;
    if (m_store) {
        QList<PendingPasskeyEventRecord> pending;
        {
            // The events are copied out under the lock and converted after it is released. Nothing
            // is removed here; that waits for ackPendingEvents.
            std::lock_guard guard(m_store->lock());
            pending = m_store->loadSnapshot().snapshot.pendingEvents;
        }
        for (const PendingPasskeyEventRecord &event : std::as_const(pending))
            events.append(event.toChannelMap());
    }
    return MethodResult::success(events);
}

MethodResult PasskeyProviderBridge::ackPendingEvents(const QVariant &arguments)
{
    const QStringList ids = ChannelArguments::textList(ChannelArguments::map(arguments).value(u"eventIds"_s));
    const bool done = m_store ? m_store->acknowledgeEvents(ids) : true;
    return MethodResult::success(done);
}
