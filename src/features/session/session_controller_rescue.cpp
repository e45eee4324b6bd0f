// SessionController: the cold-start offer of the device rescue copy.

#include "features/session/session_controller.h"

#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/security/privacy_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"

// Decides whether to offer the rescue copy: the checks that need no waiting come first, then the
// privacy agreement, and only then the look-up for a copy. Signed-in users and vaults with records
// loaded are never prompted.
QCoro::Task<> SessionController::checkRescueBackupOnColdStart(QPointer<QObject> context, RescuePrompt showPrompt)
{
    if (m_rescuePromptShown || !records().isEmpty() || m_user) co_return;
    if (m_storage.getBoolSync(QString(StorageKeys::hasDismissedRescuePromptV2)).value_or(false)) co_return;
    // The controller may be destroyed while a co_await is suspended, so this pointer is tested
    // before members are used again.
    QPointer<SessionController> self(this);
    const bool accepted = co_await PrivacyService::hasAcceptedPrivacyAgreement();
    if (!self || !accepted) co_return;
    // Marked before the look-up: a second caller during it must not offer twice.
    m_rescuePromptShown = true;
    bool exists = false;
    if (m_env.hasRescueBackup)
        exists = co_await m_env.hasRescueBackup();
    else
        exists = co_await RescueBackupService::instance().hasRescueBackup();
    // The flag stays set even when no copy is found, so a later call stops at the first check.
    if (!self || !exists || !context || !showPrompt) co_return;
    notify();
    co_await showPrompt();
}

QCoro::Task<bool> SessionController::restoreFromSystemBackupFile()
{
    std::optional<QList<TotpRecord>> restored;
    if (m_env.pickRescueBackup)
        restored = co_await m_env.pickRescueBackup();
    else
        restored = co_await RescueBackupService::instance().pickAndRestoreFromRescueBackup();
    // A missing result and an empty list both return false before the current records are touched.
    if (!restored || restored->isEmpty()) co_return false;
    co_await replaceWithRescueRecords(std::move(*restored));
    co_return true;
}

QCoro::Task<> SessionController::replaceWithRescueRecords(QList<TotpRecord> restored)
{
    QPointer<SessionController> self(this);
    // True only when no records are loaded; with even one, the store is passed false.
    const bool clear = records().isEmpty();
    co_await m_syncCoordinator->replaceAllPlaintextInStore(restored, vaultEncrypted(), clear);
    if (!self) co_return;
    // Reached only once the replacement has returned; an exception from it skips both the flag and
    // the notification.
    m_hasEnteredOfflineMode = true;
    notify();
}
