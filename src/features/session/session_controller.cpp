// SessionController: construction, state, view settings, the busy wrapper and
// the realtime subscription.

#include "features/session/session_controller.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/localization/session_texts.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/settings_repository.h"
#include "core/repositories/totp_repository.h"
#include "core/repositories/vault_repository.h"
#include "core/services/app/orientation_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/sync/record_sync_gate.h"
#include "core/utils/detached_task.h"

#include <QDebug>
#include <QElapsedTimer>

#include <lmdb.h>

#include <algorithm>
#include <cerrno>

SessionController::SessionController(ApiClient *api, SessionEnvironment environment, QObject *parent)
    : QObject(parent), m_api(api), m_env(std::move(environment)),
      m_storage(m_env.storage ? *m_env.storage : AppStorage::instance()),
      m_keys(m_env.keys ? m_env.keys : &VaultKeyManager::instance()),
      m_realtime(m_env.realtime ? m_env.realtime : &UnifiedRealtimeClient::instance()),
      m_passkeyBridge(m_env.passkeyBridge ? m_env.passkeyBridge : &NativePasskeyBridge::instance())
{
    m_settingsRepository = std::make_unique<SettingsRepository>(m_storage);
    m_localVaultRepository = std::make_unique<LocalVaultRepository>(m_storage);
    m_authRepository = std::make_unique<AuthRepository>(m_api);
    m_totpRepository = std::make_unique<TotpRepository>(m_api);
    m_vaultRepository = std::make_unique<VaultRepository>(m_api);
    m_rowStore = std::make_unique<MmkvVaultRowStore>(m_storage);

    VaultSyncCoordinator::Environment sync;
    sync.deviceKey = m_env.deviceKey;
    sync.keys = m_keys;
    if (m_env.wallClock) {
        auto clock = m_env.wallClock;
        sync.nowMicros = [clock] { return clock().toMSecsSinceEpoch() * 1000; };
    }
    sync.rescueMirror = m_env.rescueMirror;
    QPointer<SessionController> guard(this);
    sync.masterKeyFitsService = [guard]() -> QCoro::Task<bool> {
        if (!guard) co_return true;
        co_return co_await guard->masterKeyFitsService();
    };
    m_syncCoordinator = std::make_unique<VaultSyncCoordinator>(*m_localVaultRepository, *m_rowStore, *m_totpRepository,
                                                               std::move(sync));
    m_recordGate = std::make_unique<RecordSyncGate>();
    m_bootstrapWaiters = std::make_unique<CoroWaiters>(this);
    m_syncEndWaiters = std::make_unique<CoroWaiters>(this);
    // Whichever request meets it (a vault step, a password change, an AI
    // call, a pull), a refused session ends the same way as a sync's 401.
    if (m_api) {
        QPointer<SessionController> self(this);
        connect(m_api, &ApiClient::sessionRefused, this, [self](const QString &token) {
            if (self) startOwned(self, self->handleSessionRefused(token), "session refused");
        });
    }
}

SessionController::~SessionController()
{
    stopRealtime();
    // Steps started on our own behalf use our members (the sync coordinator,
    // the autofill bridge) at their next turn: let them end first.
    waitOutOwnedWork(this, std::chrono::seconds(5));
}

QCoro::Task<std::unique_ptr<SessionController>> SessionController::create(std::unique_ptr<ApiClient> api,
                                                                          SessionEnvironment environment)
{
    auto controller = std::make_unique<SessionController>(api.get(), std::move(environment));
    controller->m_ownedApi = std::move(api);
    co_await controller->bootstrap();
    co_return controller;
}

QDateTime SessionController::wallNow() const
{
    return m_env.wallClock ? m_env.wallClock() : QDateTime::currentDateTime();
}

qint64 SessionController::steadyNowMs() const
{
    if (m_env.steadyClockMs) return m_env.steadyClockMs();
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return timer.elapsed();
}

void SessionController::clearSyncMessage()
{
    m_syncMessage.reset();
}

void SessionController::clearSessionEndedNotice()
{
    m_sessionEnded.reset();
}

// --- Derived values ------------------------------------------------------------

QList<TotpRecord> SessionController::records() const
{
    return m_syncCoordinator->decryptedRecords();
}

QList<TotpRecord> SessionController::activeRecords() const
{
    return m_syncCoordinator->activeDecryptedRecords();
}

QList<TotpRecord> SessionController::archivedRecords() const
{
    QList<TotpRecord> list = records();
    list.removeIf([](const TotpRecord &record) { return !record.isArchived(); });
    return list;
}

int SessionController::pendingSyncCount() const
{
    return m_syncCoordinator->pendingSyncCount();
}

int SessionController::damagedRecordCount() const
{
    // Rows of this device's own changes that wait for the previous password
    // are not damage.
    return std::max(0, int(m_syncCoordinator->lastLoadReport().damagedRecordCount()) - m_previousPasswordRows);
}

bool SessionController::isZh() const
{
    // The rule the screens follow, so that the controller's messages speak
    // the language around them (a system in neither language reads English).
    const QList<QLocale> system =
        m_env.systemLocale ? QList<QLocale>{m_env.systemLocale()} : AppLocaleState::systemPreferredLocales();
    const QLocale locale = AppLocalizationsDelegate::resolve(m_locale, system);
    // QLocale keeps languages in their current codes (iw reads as he).
    const QString code = QLocale::languageToCode(locale.language()).toLower();
    return code.startsWith(QLatin1String("zh"));
}

// --- View settings -------------------------------------------------------------

namespace {

// A view setting that could not be stored still applies until the app closes.
void warnSettingNotSaved(const char *setting, const StorageStatus &status)
{
    if (status.ok()) return;
    qWarning().noquote()
        << QStringLiteral("%1未能保存，仅本次运行有效: %2").arg(QString::fromUtf8(setting), status.error());
}

} // namespace

QCoro::Task<StorageStatus> SessionController::setThemeMode(SessionThemeMode mode)
{
    QPointer<SessionController> self(this);
    m_themeMode = mode;
    const QString text = mode == SessionThemeMode::light  ? QStringLiteral("light")
                         : mode == SessionThemeMode::dark ? QStringLiteral("dark")
                                                          : QStringLiteral("system");
    const StorageStatus status = co_await m_settingsRepository->saveThemeMode(text);
    warnSettingNotSaved("主题设置", status);
    if (self) notify();
    co_return status;
}

QCoro::Task<StorageStatus> SessionController::setLocale(std::optional<QLocale> locale)
{
    QPointer<SessionController> self(this);
    m_locale = locale;
    AppLocaleState::setOverrideLocale(locale);
    std::optional<QString> code;
    if (locale) code = QLocale::languageToCode(locale->language());
    const StorageStatus status = co_await m_settingsRepository->saveLocale(code);
    warnSettingNotSaved("语言设置", status);
    if (self) notify();
    co_return status;
}

QCoro::Task<StorageStatus> SessionController::setOrientationMode(AppOrientationMode mode)
{
    QPointer<SessionController> self(this);
    m_orientationMode = mode;
    const StorageStatus status = co_await m_settingsRepository->saveOrientationMode(AppOrientationModes::name(mode));
    warnSettingNotSaved("屏幕方向设置", status);
    if (!self) co_return status;
    if (m_env.applyOrientation) {
        auto apply = m_env.applyOrientation;
        co_await apply(mode);
    } else {
        co_await OrientationService::applyOrientation(mode);
    }
    if (self) notify();
    co_return status;
}

void SessionController::enterOfflineMode()
{
    m_hasEnteredOfflineMode = true;
    m_storage.setBoolSync(QString(StorageKeys::hasEnteredOfflineModeV2), true);
    notify();
}

QCoro::Task<> SessionController::dismissRescueBackupPrompt()
{
    m_storage.setBoolSync(QString(StorageKeys::hasDismissedRescuePromptV2), true);
    notify();
    co_return;
}

// --- Busy wrapper --------------------------------------------------------------

std::optional<QString> SessionController::errorMessage(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) return api->message();
    if (const auto *lmdb = dynamic_cast<const LmdbError *>(&error)) {
        switch (lmdb->code()) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case MDB_MAP_FULL:
            qWarning().noquote() << QStringLiteral("写入存储失败（空间不足）: ") + lmdb->message();
            return SessionTexts::storageFull(AppLocaleState::isZh());
        default:
            break;
        }
    }
    return QString::fromUtf8(error.what());
}

QCoro::Task<> SessionController::runBusy(std::function<QCoro::Task<>()> operation)
{
    m_isBusy = true;
    notify();
    QPointer<SessionController> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = operation();
        co_await running;
    } catch (const std::exception &error) {
        if (self) m_lastError = errorMessage(error);
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_isBusy = false;
        notify();
    }
    if (failure) std::rethrow_exception(failure);
}

// --- Realtime ------------------------------------------------------------------

QCoro::Task<> SessionController::startRealtimeIfNeeded()
{
    if (!m_user || !m_api || !m_api->token() || m_api->token()->isEmpty()) co_return;
    if (m_realtimeActive) {
        m_realtime->ensureConnected(m_api);
        co_return;
    }
    m_realtimeActive = true;
    QPointer<SessionController> self(this);
    m_vaultEventSubscription =
        connect(m_realtime, &UnifiedRealtimeClient::vaultStream, this, [self](const UnifiedVaultChangedEvent &event) {
            if (self) startOwned(self, self->handleRealtimeVaultEvent(event), "realtime vault event");
        });
    m_readyEventSubscription =
        connect(m_realtime, &UnifiedRealtimeClient::readyStream, this, [self](const UnifiedReadyEvent &event) {
            if (self) startOwned(self, self->handleRealtimeReadyEvent(event), "realtime ready event");
        });
    m_sessionRejectedSubscription = connect(m_realtime, &UnifiedRealtimeClient::sessionRejected, this, [self] {
        if (self) startOwned(self, self->handleSessionRejected(), "realtime session refused");
    });
    m_realtime->retain(m_api);
}

void SessionController::stopRealtime()
{
    if (!m_realtimeActive) return;
    m_realtimeActive = false;
    disconnect(m_vaultEventSubscription);
    disconnect(m_readyEventSubscription);
    disconnect(m_sessionRejectedSubscription);
    m_realtime->release();
}

QCoro::Task<> SessionController::handleRealtimeVaultEvent(UnifiedVaultChangedEvent event)
{
    if (!m_user) co_return;
    QPointer<SessionController> self(this);
    // An event that arrives during a sync is applied after it, against the
    // rows and cursor the sync leaves. One event waits; those that come
    // meanwhile fold into it, so that a burst is handled by one sync.
    if (m_recordGate->syncHolds()) {
        if (m_waitingVaultEvent) {
            m_waitingVaultEvent = UnifiedVaultChangedEvent::coalesced(*m_waitingVaultEvent, event);
            co_return;
        }
        m_waitingVaultEvent = event;
        QCoro::Task<> waiting = m_recordGate->enterWrite();
        co_await waiting;
        if (!self) co_return;
        m_recordGate->leaveWrite();
        event = m_waitingVaultEvent.value_or(event);
        m_waitingVaultEvent.reset();
        if (!m_user) co_return;
    }
    const bool wasLocked = m_isVaultLocked;
    const quint64 keyGeneration = m_keys->keyGeneration();
    VaultSyncCoordinator::FullSync fullSync = [self]() -> QCoro::Task<VaultSyncOutcome> {
        VaultSyncOutcome outcome;
        if (!self) co_return outcome;
        co_await self->syncWithServer(true, false);
        if (self) {
            outcome.locked = self->m_isVaultLocked;
            outcome.changed = !self->m_isOffline;
            outcome.wentOffline = self->m_isOffline;
            outcome.user = self->m_user;
            outcome.message = self->m_syncMessage;
        }
        co_return outcome;
    };
    VaultSyncCoordinator::RefreshUser refreshUser = [self]() -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<std::optional<AuthUser>> refreshing = self->refreshSecurityAndUserFromServer();
        co_await refreshing;
    };
    VaultSyncOutcome outcome;
    try {
        QCoro::Task<VaultSyncOutcome> handling =
            m_syncCoordinator->handleRealtimeVaultEvent(event, vaultEncrypted(), wasLocked, refreshUser, fullSync);
        outcome = co_await handling;
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("处理实时保险库事件失败") + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
        co_return;
    }
    if (!self) co_return;
    // A key put in or taken out while the event was handled is not the one
    // the event found wanting.
    const bool sameKey = m_keys->keyGeneration() == keyGeneration;
    if (sameKey && (wasLocked || !outcome.locked)) m_isVaultLocked = outcome.locked;
    if (sameKey && !wasLocked && outcome.locked) {
        co_await invalidateStaleVaultKey();
        if (!self) co_return;
        // Locked by this event rather than by a sync that says so itself.
        if (m_lockedForReplacedKey) {
            QCoro::Task<> telling = tellChangesWaitForUnlock();
            co_await telling;
        }
    }
    if (!self) co_return;
    // Handled without the key while an unlock put one in: what the event
    // brought is stored sealed and nowhere in memory, and the unlock may have
    // opened the rows before it landed. The vault opens again from the store,
    // as after a sync step that ran without the key.
    if (!sameKey && wasLocked && outcome.changed && !m_isVaultLocked && m_keys->hasMasterKey()) {
        QCoro::Task<bool> reloading = m_syncCoordinator->loadFromLocalStore(true);
        co_await reloading;
        if (!self) co_return;
    }
    if (outcome.user) {
        m_user = outcome.user;
        co_await m_localVaultRepository->saveUser(*outcome.user);
        if (!self) co_return;
    }
    m_isOffline = outcome.wentOffline;
    if (outcome.changed) scheduleNativePasskeySync();
    notify();
}

QCoro::Task<> SessionController::handleRealtimeReadyEvent(UnifiedReadyEvent event)
{
    if (!m_user || m_isSyncing) co_return;
    QPointer<SessionController> self(this);
    const qint64 cursor = co_await m_syncCoordinator->readSyncCursor();
    if (!self) co_return;
    const std::optional<qint64> lastStamp = co_await m_localVaultRepository->readLastVaultUpdatedAt();
    if (!self) co_return;
    const qint64 localCursor = std::max(cursor, lastStamp.value_or(0));
    if (localCursor >= event.vaultUpdatedAt() && pendingSyncCount() == 0) co_return;
    co_await syncWithServer(false, false);
}

QCoro::Task<> SessionController::invalidateStaleVaultKey()
{
    // The key store is shared, not ours: it outlives a controller that goes
    // while these run, and nothing of ours is touched after them.
    auto keys = m_keys;
    QPointer<SessionController> self(this);
    // Changes made here and not sent yet are sealed under this key, which the
    // vault no longer uses (its password was reset elsewhere): it is kept as
    // the previous key until they are sealed under the vault's key now.
    if (keys->hasMasterKey() && m_syncCoordinator->pendingSyncCount() > 0) {
        co_await keys->retireMasterKey();
        if (!self) {
            keys->lock();
            co_return;
        }
    }
    keys->lock();
    m_syncCoordinator->clearMemoryPlaintext();
    m_isVaultLocked = true;
    m_lockedForReplacedKey = true;
    co_await keys->clearPersistedBiometricKey();
    co_await keys->clearCachedVaultParams();
}
