// SessionController: the start-up sequence and the rescue entry points.

#include "features/session/session_controller.h"

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/settings_repository.h"
#include "core/services/app/orientation_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/launch/install_tracking_service.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_copy_marks.h"
#include "core/services/storage/restart_after_restore.h"
#include "core/services/storage/storage_keys.h"

#include "core/utils/coro_waiters.h"
#include "core/utils/detached_task.h"
#include <QCoreApplication>
#include <QDebug>
#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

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

QCoro::Task<> SessionController::findCopyForDamagedRecords()
{
    if (!AppStorage::usingMmkv()) co_return;
    const VaultLoadReport &report = m_syncCoordinator->lastLoadReport();
    const QString directory = AppStorage::opening().storePath;
    const QList<qint64> ids = report.unreadableRowIds + report.undecryptableRowIds;
    if (ids.isEmpty()) {
        // Rows of a locked vault were not opened: whether they read is not
        // known, so the marks stay until a load that opens them.
        if (m_isVaultLocked || report.staleMasterKey || !report.lockedMasterRowIds.isEmpty()) co_return;
        QFuture<void> unmarking =
            QtConcurrent::run([directory] { LmdbCopyMarks::keepForDamagedRows(LmdbStoreCopies(directory), {}); });
        co_await unmarking;
        co_return;
    }
    QHash<qint64, QByteArray> current;
    try {
        current = m_rowStore->storedRowBytes(ids);
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("读取损坏记录失败（已忽略）") + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
        co_return;
    }
    if (current.size() != ids.size()) co_return;
    // Each copy is checked in a program of its own and then read here: a
    // worker does it, the window stays responsive. Each damaged row is looked
    // for in the newest copy that holds it readable, and that copy is marked,
    // so that later starts keep it however many copies come after it.
    QPointer<SessionController> self(this);
    QFuture<std::optional<LmdbStoreCopies::Copy>> finding = QtConcurrent::run([directory, current] {
        const LmdbStoreCopies copies(directory);
        QSet<qint64> covered;
        QList<LmdbStoreCopies::Copy> ways;
        for (const LmdbStoreCopies::Copy &copy : copies.list()) {
            if (covered.size() == current.size()) break;
            QHash<qint64, QByteArray> missing;
            for (auto it = current.cbegin(); it != current.cend(); ++it) {
                if (!covered.contains(it.key())) missing.insert(it.key(), it.value());
            }
            if (!copies.checkCopy(copy).readable) continue;
            const QHash<qint64, QByteArray> found = MmkvVaultRowStore::intactRowsInCopy(copy, missing);
            if (found.isEmpty()) continue;
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                covered.insert(it.key());
            ways.append(copy);
        }
        if (!LmdbCopyMarks::keepForDamagedRows(copies, ways))
            qWarning().noquote() << QStringLiteral("标记保留副本失败");
        if (covered.size() != current.size()) return std::optional<LmdbStoreCopies::Copy>();
        return std::optional<LmdbStoreCopies::Copy>(ways.constFirst());
    });
    std::optional<LmdbStoreCopies::Copy> found = co_await finding;
    if (!self || !found) co_return;
    m_damagedRecordsCopy = std::move(found);
    notify();
}

bool SessionController::restoreDamagedRecords()
{
    if (!m_damagedRecordsCopy) return false;
    const VaultLoadReport &report = m_syncCoordinator->lastLoadReport();
    const QList<qint64> ids = report.unreadableRowIds + report.undecryptableRowIds;
    QString failure;
    try {
        // Each row as the newest marked copy holds it, the others left as
        // they are now: a record added since the copy stays.
        QHash<qint64, QByteArray> missing = m_rowStore->storedRowBytes(ids);
        QHash<qint64, QByteArray> intact;
        const LmdbStoreCopies copies(AppStorage::opening().storePath);
        for (const LmdbStoreCopies::Copy &copy : copies.list()) {
            if (missing.isEmpty()) break;
            if (!LmdbCopyMarks::isKeptForDamage(copy)) continue;
            const QHash<qint64, QByteArray> found = MmkvVaultRowStore::intactRowsInCopy(copy, missing);
            for (auto it = found.cbegin(); it != found.cend(); ++it) {
                intact.insert(it.key(), it.value());
                missing.remove(it.key());
            }
        }
        if (!missing.isEmpty()) throw std::runtime_error("a damaged row is in no kept copy any more");
        m_rowStore->putStoredRowValues(intact);
    } catch (const std::exception &caught) {
        failure = QString::fromUtf8(caught.what());
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("恢复保留副本失败: ") + failure;
        m_lastError = AppLocaleState::pick(QStringLiteral("无法恢复上一份完好的数据。"),
                                           QStringLiteral("The last good copy could not be restored."));
        notify();
        return false;
    }
    m_damagedRecordsCopy.reset();
    QCoreApplication::exit(kRestartAfterRestoreExitCode);
    return true;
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
