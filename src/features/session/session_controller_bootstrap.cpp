// SessionController: the start-up sequence and the rescue entry points.

#include "features/session/session_controller.h"

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/store_restore_texts.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/settings_repository.h"
#include "core/services/app/orientation_service.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/launch/install_tracking_service.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_copy_marks.h"
#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/restart_after_restore.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/storage/store_restore_report.h"

#include "core/utils/coro_waiters.h"
#include "core/utils/detached_task.h"
#include <QCoreApplication>
#include <QDebug>
#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <atomic>
#include <memory>
#include <stdexcept>

QCoro::Task<> SessionController::bootstrap()
{
    if (m_bootstrapState == BootstrapState::Done) co_return;
    if (m_bootstrapState == BootstrapState::Running) {
        // One start-up per controller: a second caller waits for the first.
        co_await m_bootstrapWaiters->wait();
        co_return;
    }
    m_bootstrapState = BootstrapState::Running;
    QPointer<SessionController> self(this);
    std::exception_ptr failure;
    try {
        co_await runBootstrap();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // The controller went during its start: the caller still learns why it failed.
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    m_bootstrapState = BootstrapState::Done;
    m_bootstrapWaiters->wakeAll();
    emit bootstrapFinished();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<MigrationResult> SessionController::runLegacyMigration()
{
    LegacyMigrationTarget target;
    QPointer<SessionController> self(this);
    target.existingRecords = [self]() -> QCoro::Task<QList<TotpRecord>> {
        if (!self) co_return QList<TotpRecord>();
        // Device rows open here; rows of a locked encrypted vault stay shut
        // and are compared again by the sync's duplicate rules later.
        co_await self->m_syncCoordinator->loadFromLocalStore(false);
        co_return self ? self->m_syncCoordinator->decryptedRecords() : QList<TotpRecord>();
    };
    target.storeRecords = [self](QList<TotpRecord> records) -> QCoro::Task<> {
        for (const TotpRecord &record : records) {
            if (!self) co_return;
            const TotpRecord draft = record.copyWith({.id = 0});
            QCoro::Task<VaultSaveOutcome> saving = self->m_syncCoordinator->saveLocalAndPush(draft, false, false);
            co_await saving;
        }
    };
    if (m_env.migrateLegacy) co_return co_await m_env.migrateLegacy(*m_settingsRepository, std::move(target));
    LegacyMigrationService service(m_storage);
    co_return co_await service.migrateIfNeeded(*m_settingsRepository, std::move(target));
}

QCoro::Task<> SessionController::runBootstrap()
{
    QPointer<SessionController> self(this);
    const std::optional<QString> identifier = co_await m_settingsRepository->readLastIdentifier();
    if (!self) co_return;
    m_lastIdentifier = identifier.value_or(QString());

    try {
        co_await runLegacyMigration();
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("遗留数据迁移失败（已忽略）") + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
    }
    if (!self) co_return;

    const QString theme = co_await m_settingsRepository->readThemeMode();
    if (!self) co_return;
    m_themeMode = theme == QLatin1String("light")  ? SessionThemeMode::light
                  : theme == QLatin1String("dark") ? SessionThemeMode::dark
                                                   : SessionThemeMode::system;
    const auto language = co_await m_settingsRepository->readLocale();
    if (!self) co_return;
    if (language && !language->isEmpty()) m_locale = QLocale(*language);
    AppLocaleState::setOverrideLocale(m_locale);
    const QString orientation = co_await m_settingsRepository->readOrientationMode();
    if (!self) co_return;
    m_orientationMode = AppOrientationModes::fromString(orientation);
    if (m_env.applyOrientation)
        co_await m_env.applyOrientation(m_orientationMode);
    else
        co_await OrientationService::applyOrientation(m_orientationMode);
    if (!self) co_return;
    m_hasEnteredOfflineMode = m_storage.getBoolSync(QString(StorageKeys::hasEnteredOfflineModeV2)).value_or(false);
    std::optional<AuthUser> storedUser = co_await m_localVaultRepository->readUser();
    if (!self) co_return;
    m_user = std::move(storedUser);

    co_await loadVaultAtStart();
    if (!self) co_return;
    takeStoreRestoreReport();
    startOwned(this, findCopyForDamagedRecords(), "kept copy for damaged records");

    // The load just read every row: its count saves a second read of the vault.
    const bool hasRows = m_syncCoordinator->lastLoadReport().storedRowCount > 0;
    // Signed out, rows of an encrypted vault stay sealed (see sealedRecordCount).
    if (!m_user) {
        m_sealedRecords = int(m_syncCoordinator->lastLoadReport().lockedMasterRowIds.size());
        // Of a deleted account while no later sign-in stored another's id.
        m_sealedOfDeletedAccount =
            m_sealedRecords > 0 &&
            m_storage.getBoolSync(QString(StorageKeys::sealedRowsOfDeletedAccount)).value_or(false) &&
            !m_storage.getIntSync(QString(StorageKeys::lastSyncedUserId));
    }
    if (!records().isEmpty() || hasRows) m_hasEnteredOfflineMode = true;

    if (records().isEmpty() && !hasRows && !m_user) co_await silentRescueRestore();
    if (!self) co_return;

    if (m_user || !records().isEmpty()) {
        m_isBootstrapping = false;
        notify();
    }
    if (!m_user) {
        m_isOffline = true;
    } else {
        startRealtimeIfNeeded();
        syncWithServer();
    }
    if (!self) co_return;
    if (m_env.reportLaunch)
        m_env.reportLaunch(m_api);
    else if (m_api)
        InstallTrackingService::instance().reportLaunchIfNeeded(m_api);

    m_isBootstrapping = false;
    notify();

    m_passkeyBridge->attachListener([self]() -> QCoro::Task<> {
        if (self) co_await self->drainNativePasskeyEvents();
    });
    [](QPointer<SessionController> controller) -> QCoro::Task<> {
        try {
            if (controller) co_await controller->drainNativePasskeyEvents();
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("启动时合并原生自动填充事件失败") + QStringLiteral(": ") +
                                        QString::fromUtf8(caught.what());
        }
        if (controller) controller->scheduleNativePasskeySync();
    }(self);
}

QCoro::Task<> SessionController::loadVaultAtStart()
{
    QPointer<SessionController> self(this);
    if (!m_user || !m_user->isVaultEncrypted()) {
        co_await m_syncCoordinator->loadFromLocalStore(false);
        if (!self) co_return;
        // Rows still sealed under the master key of a vault whose encryption
        // was turned off elsewhere: they wait for the previous password.
        if (m_user && !m_syncCoordinator->lastLoadReport().lockedMasterRowIds.isEmpty())
            co_await adoptRowsOfPreviousKey();
        co_return;
    }
    // The key manager outlives the controller: the steps between the waits use the copy.
    VaultKeyManager *const keys = m_keys;
    bool keyAvailable = keys->hasMasterKey();
    if (!keyAvailable) keyAvailable = co_await keys->restoreMasterKeyFromDevice();
    if (!keyAvailable) keyAvailable = co_await keys->unlockWithBiometrics();
    if (!self) co_return;
    if (!keyAvailable) {
        co_await m_syncCoordinator->loadFromLocalStore(true);
        if (self) m_isVaultLocked = true;
        co_return;
    }
    const bool loaded = co_await m_syncCoordinator->loadFromLocalStore(true);
    if (!self) co_return;
    if (loaded) {
        m_isVaultLocked = false;
        co_await adoptRowsOfPreviousKey();
    } else {
        co_await invalidateStaleVaultKey();
    }
}

namespace {

// Whether a row opens with the keys at hand; a master row while no master
// key is in memory cannot be told, which `unknown` records.
MmkvVaultRowStore::RowOpens rowOpener(SecureBytes deviceKey, std::optional<SecureBytes> masterKey,
                                      std::shared_ptr<std::atomic<bool>> unknown)
{
    return [deviceKey = std::move(deviceKey), masterKey = std::move(masterKey),
            unknown = std::move(unknown)](const EncryptedVaultRow &row) {
        const bool master = row.encryptionMode() == VaultRowEncryptionMode::master;
        if (master && !masterKey) {
            *unknown = true;
            return false;
        }
        const QByteArrayView device(deviceKey.constData(), deviceKey.size());
        const QByteArrayView masterView =
            masterKey ? QByteArrayView(masterKey->constData(), masterKey->size()) : QByteArrayView();
        return VaultKeyManager::openLocalRow(row, device, masterView).success;
    };
}

struct CopySearch
{
    // The rows found intact, as the newest copy that holds each has it.
    QHash<qint64, QByteArray> found;
    // Whether a row could not be opened to tell (a master row, no key).
    bool unknown = false;
};

} // namespace

QCoro::Task<> SessionController::findCopyForDamagedRecords()
{
    if (!AppStorage::usingMmkv()) co_return;
    // A search still running for an earlier load gives way to this one.
    const quint64 searchNumber = ++m_copySearches;
    m_searchingKeptCopies = false;
    const VaultLoadReport &report = m_syncCoordinator->lastLoadReport();
    const QString directory = AppStorage::opening().storePath;
    const QList<qint64> ids = report.unreadableRowIds + report.undecryptableRowIds;
    const bool unnamed = report.unreadableEntryCount > 0;
    const bool locked = m_isVaultLocked || report.staleMasterKey || !report.lockedMasterRowIds.isEmpty();
    if (ids.isEmpty()) {
        // Rows of a locked vault were not opened: whether they read is not
        // known, so every copy stays, marks and all, until a load that opens
        // them (an unlock searches again): a copy pruned meanwhile may have
        // been the only one that holds a row intact. Values no id names keep
        // every copy too: which of them holds their records is not known.
        if (unnamed || locked) {
            QPointer<SessionController> self(this);
            m_searchingKeptCopies = true;
            QFuture<void> holding =
                QtConcurrent::run([directory] { LmdbCopyMarks::setSearchPending(LmdbStoreCopies(directory), true); });
            co_await holding;
            if (!self || searchNumber != m_copySearches) co_return;
            m_searchingKeptCopies = false;
            notify();
        }
        if (locked || unnamed) co_return;
        m_restorableRows.clear();
        QFuture<void> unmarking = QtConcurrent::run([directory] {
            const LmdbStoreCopies copies(directory);
            LmdbCopyMarks::keepForDamagedRows(copies, {});
            LmdbCopyMarks::setSearchPending(copies, false);
        });
        co_await unmarking;
        co_return;
    }
    QPointer<SessionController> self(this);
    QHash<qint64, QByteArray> current;
    try {
        current = m_rowStore->storedRowBytes(ids);
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("读取损坏记录失败（已忽略）") + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
        co_return;
    }
    m_searchingKeptCopies = true;
    // No copy goes until the search has settled which of them is the way back.
    if (!LmdbCopyMarks::setSearchPending(LmdbStoreCopies(directory), true))
        qWarning().noquote() << QStringLiteral("无法记录保留副本的查找状态");
    QCoro::Task<SecureBytes> fetching =
        m_env.deviceKey ? m_env.deviceKey() : LocalDeviceKeyService::instance().getOrCreateKey();
    SecureBytes deviceKey;
    try {
        deviceKey = co_await fetching;
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("查找保留副本时无法取得本地设备密钥: ") +
                                    QString::fromUtf8(caught.what());
    }
    if (!self || searchNumber != m_copySearches) co_return;
    if (deviceKey.isEmpty()) {
        m_searchingKeptCopies = false;
        notify();
        co_return;
    }
    auto unknown = std::make_shared<std::atomic<bool>>(false);
    MmkvVaultRowStore::RowOpens opens = rowOpener(std::move(deviceKey), m_keys->masterKey(), unknown);
    // Each copy is checked in a program of its own and then read here: a
    // worker does it, the window stays responsive. Each damaged row is looked
    // for in the newest copy that holds it so that it opens (a row that only
    // parses is no way back), and those copies are marked, so that later
    // starts keep them however many copies come after them.
    QFuture<CopySearch> finding = QtConcurrent::run([directory, current, opens, unknown, unnamed] {
        const LmdbStoreCopies copies(directory);
        CopySearch search;
        QList<LmdbStoreCopies::Copy> ways;
        for (const LmdbStoreCopies::Copy &copy : copies.list()) {
            if (search.found.size() == current.size()) break;
            QHash<qint64, QByteArray> missing;
            for (auto it = current.cbegin(); it != current.cend(); ++it) {
                if (!search.found.contains(it.key())) missing.insert(it.key(), it.value());
            }
            if (!copies.checkCopy(copy).readable) continue;
            const QHash<qint64, QByteArray> intact = MmkvVaultRowStore::intactRowsInCopy(copy, missing, opens);
            if (intact.isEmpty()) continue;
            search.found.insert(intact);
            ways.append(copy);
        }
        search.unknown = *unknown;
        // Rows that could not be opened to tell keep the marks they had.
        if (!search.unknown && !LmdbCopyMarks::keepForDamagedRows(copies, ways))
            qWarning().noquote() << QStringLiteral("标记保留副本失败");
        if (!search.unknown && !unnamed) LmdbCopyMarks::setSearchPending(copies, false);
        return search;
    });
    CopySearch found = co_await finding;
    // A later search (an unlock's) has the newer load: its findings stand.
    if (!self || searchNumber != m_copySearches) co_return;
    m_searchingKeptCopies = false;
    m_restorableRows = std::move(found.found);
    const int stillDamaged = int(ids.size() - m_restorableRows.size());
    if (stillDamaged > 0)
        qWarning().noquote() << QStringLiteral("%1 条损坏的记录不在任何能打开它们的保留副本中").arg(stillDamaged);
    notify();
}

bool SessionController::restoreDamagedRecords()
{
    if (m_restorableRows.isEmpty()) return false;
    const VaultLoadReport &report = m_syncCoordinator->lastLoadReport();
    const int damaged = int(report.unreadableRowIds.size() + report.undecryptableRowIds.size());
    // A row a sync has brought back from the service since the search is no
    // longer damaged: the copy's older row never goes over it.
    QHash<qint64, QByteArray> restorable = m_restorableRows;
    restorable.removeIf([&report](const QHash<qint64, QByteArray>::iterator it) {
        return !report.unreadableRowIds.contains(it.key()) && !report.undecryptableRowIds.contains(it.key());
    });
    if (restorable.isEmpty()) {
        m_restorableRows.clear();
        notify();
        return false;
    }
    m_lastError.reset();
    QString failure;
    int failureCode = 0;
    try {
        // Each row as the newest copy that holds it intact has it, the others
        // left as they are now: a record added since the copy stays. What
        // was done goes into the same write, for the next start to say.
        StoreRestoreReport restored;
        restored.kind = StoreRestoreReport::Kind::rows;
        restored.restored = int(restorable.size());
        restored.stillDamaged = std::max(0, damaged - restored.restored);
        m_rowStore->putStoredRowValues(restorable, {{QString(StorageKeys::storeRestoreReport), restored.toJson()}});
    } catch (const LmdbError &caught) {
        failure = caught.message();
        failureCode = caught.code();
    } catch (const std::exception &caught) {
        failure = QString::fromUtf8(caught.what());
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("恢复保留副本失败: ") + failure;
        // Why, as the failure page says it: a full disk is the user's to mend.
        m_lastError = StoreRestoreTexts::restoreFailed(isZh(), failureCode);
        notify();
        return false;
    }
    qWarning().noquote() << QStringLiteral("已从保留副本恢复 %1 条损坏的记录").arg(restorable.size());
    m_restorableRows.clear();
    QCoreApplication::exit(kRestartAfterRestoreExitCode);
    return true;
}

void SessionController::takeStoreRestoreReport()
{
    const QString key = QString(StorageKeys::storeRestoreReport);
    const std::optional<QString> text = m_storage.getStringSync(key);
    if (!text) return;
    if (!m_storage.removeSync(key).ok()) return;
    const std::optional<StoreRestoreReport> report = StoreRestoreReport::fromJson(*text);
    if (!report) return;
    const bool zh = isZh();
    switch (report->kind) {
    case StoreRestoreReport::Kind::rows:
        m_syncMessage = StoreRestoreTexts::rowsRestored(zh, report->restored, report->stillDamaged);
        break;
    case StoreRestoreReport::Kind::store:
        m_syncMessage = StoreRestoreTexts::storeRestored(zh, report->keptSince, report->stillDamaged);
        break;
    case StoreRestoreReport::Kind::setting:
        m_syncMessage = StoreRestoreTexts::settingRestored(zh, StoreRestoreTexts::deviceKeySetting(zh));
        break;
    }
}

QCoro::Task<> SessionController::silentRescueRestore()
{
    try {
        std::optional<QList<TotpRecord>> restored;
        if (m_env.restoreRescueBackup)
            restored = co_await m_env.restoreRescueBackup();
        else
            restored = co_await RescueBackupService::instance().restoreFromRescueBackup();
        if (!restored) co_return;
        QList<TotpRecord> valid = *restored;
        valid.removeIf([](const TotpRecord &record) { return !record.isValid(); });
        if (valid.isEmpty()) co_return;
        co_await m_syncCoordinator->replaceAllPlaintextInStore(valid, false);
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("静默恢复救援备份失败（已忽略）") + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
    }
}

QCoro::Task<bool> SessionController::restoreFromFixedRescueBackup()
{
    QPointer<SessionController> self(this);
    std::optional<QList<TotpRecord>> restored;
    if (m_env.restoreRescueBackup)
        restored = co_await m_env.restoreRescueBackup();
    else
        restored = co_await RescueBackupService::instance().restoreFromRescueBackup();
    if (!self) co_return false;
    if (!restored || restored->isEmpty()) {
        const bool picked = co_await restoreFromSystemBackupFile();
        co_return picked;
    }
    co_await replaceWithRescueRecords(std::move(*restored));
    co_return true;
}
