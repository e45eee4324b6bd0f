// SessionController: the account operations (sign-in, SMS codes, registration,
// password reset and change, sign-out, account deletion, clearing local data,
// feedback) and the first merge after a sign-in.

#include "features/session/session_controller.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/localization/session_texts.h"
#include "core/models/captcha_validate.h"
#include "core/models/vault_sync_check_result.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/settings_repository.h"
#include "core/repositories/totp_repository.h"
#include "core/services/ai/ai_push_token_coordinator.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/detached_task.h"
#include "core/utils/text_utils.h"
#include "features/session/record_list_utils.h"

#include <QDebug>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSmsCooldownSeconds = 60;

} // namespace

// --- Sign-in -------------------------------------------------------------------

QCoro::Task<> SessionController::signIn(QString identifier, std::function<QCoro::Task<AuthUser>()> request,
                                        ConfirmSwitchAccount confirm)
{
    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self, identifier, request, confirm]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        self->m_lastIdentifier = TextUtils::trimmed(identifier);
        QCoro::Task<AuthUser> signingIn = request();
        const AuthUser user = co_await signingIn;
        if (!self) co_return;
        co_await self->handlePostLogin(user, confirm);
    };
    co_await runBusy(std::move(operation));
}

QCoro::Task<> SessionController::login(QString identifier, QString password, ConfirmSwitchAccount confirm)
{
    AuthRepository *auth = m_authRepository.get();
    std::function<QCoro::Task<AuthUser>()> request = [auth, identifier, password] {
        return auth->login(identifier, password);
    };
    co_await signIn(identifier, std::move(request), std::move(confirm));
}

QCoro::Task<> SessionController::loginBySms(QString phone, QString code, ConfirmSwitchAccount confirm)
{
    AuthRepository *auth = m_authRepository.get();
    std::function<QCoro::Task<AuthUser>()> request = [auth, phone, code] { return auth->loginBySms(phone, code); };
    co_await signIn(phone, std::move(request), std::move(confirm));
}

QCoro::Task<AccountSwitchChoice> SessionController::askSwitchChoice(ConfirmSwitchAccount confirm)
{
    // A prompt that cannot be shown must never replace or merge anything.
    try {
        QCoro::Task<AccountSwitchChoice> asking = confirm();
        const AccountSwitchChoice choice = co_await asking;
        co_return choice;
    } catch (const std::exception &caught) {
        qWarning().noquote() << u"切换账号确认无法显示，按取消处理"_s + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
    }
    co_return AccountSwitchChoice::cancel;
}

QCoro::Task<> SessionController::forgetAccountBookkeeping()
{
    // The previous account's queued deletions, synced ids and cursor, and the
    // server ids its records still carry: those name that account's records,
    // and the next account's merge would update, pair or delete by them.
    co_await m_syncCoordinator->detachFromAccount();
}

QCoro::Task<> SessionController::handlePostLogin(AuthUser user, ConfirmSwitchAccount confirm)
{
    QPointer<SessionController> self(this);
    const std::optional<qint64> storedId = m_storage.getIntSync(QString(StorageKeys::lastSyncedUserId));
    // Only whether there are any: a copy of the list kept in this frame would
    // be the last holder of ten thousand records once the sync below
    // replaced them, and they would be freed here, on the UI thread.
    const bool hasLocal = !m_syncCoordinator->decryptedRecords().isEmpty();
    AccountSwitchChoice choice = AccountSwitchChoice::merge;
    if (storedId && *storedId != user.id()) {
        // Edits and deletions of the previous account that never reached its
        // service are lost by the switch: the prompt says how many.
        const auto unsent = co_await waitingChangeCount();
        if (!self) co_return;
        m_unsentAtSwitch = unsent;
        if ((hasLocal || m_unsentAtSwitch > 0) && confirm) choice = co_await askSwitchChoice(confirm);
        if (!self) co_return;
        m_unsentAtSwitch = 0;
        if (choice == AccountSwitchChoice::cancel) {
            // Nothing of the previous account is touched: its queued
            // deletions, synced ids and cursor stay as they were.
            try {
                QCoro::Task<> signingOut = m_authRepository->logout();
                co_await signingOut;
            } catch (const std::exception &caught) {
                qWarning().noquote() << QStringLiteral("取消切换账号时登出失败: ") + QString::fromUtf8(caught.what());
            }
            if (!self) co_return;
            m_user.reset();
            co_await m_localVaultRepository->clearUser();
            co_return;
        }
        co_await forgetAccountBookkeeping();
        if (!self) co_return;
    }

    m_user = user;
    co_await m_settingsRepository->saveLastIdentifier(m_lastIdentifier);
    if (!self) co_return;
    co_await m_localVaultRepository->saveUser(user);
    if (!self) co_return;
    m_storage.setIntSync(QString(StorageKeys::lastSyncedUserId), user.id());
    markSealedRowsOfDeletedAccount(false);

    if (user.isVaultEncrypted() && !m_keys->hasMasterKey()) {
        const bool restored = co_await m_keys->restoreMasterKeyFromDevice();
        if (!self) co_return;
        if (restored) {
            m_isVaultLocked = false;
        } else {
            const bool unlocked = co_await tryUnlockVaultWithBiometrics();
            if (!self) co_return;
            m_isVaultLocked = !unlocked;
        }
    }

    if (choice == AccountSwitchChoice::loadOnly || records().isEmpty()) {
        // The sign-in went through: a download that fails leaves the account
        // signed in, offline, and the next sync loads its records. The user
        // hears what failed, not only "offline".
        std::optional<QString> failure;
        bool refused = false;
        try {
            QCoro::Task<> loading = loadServerRecordsAfterLogin(choice == AccountSwitchChoice::loadOnly);
            co_await loading;
        } catch (const ApiException &error) {
            if (error.statusCode() == 401) throw;
            qWarning().noquote() << QStringLiteral("登录后下载记录失败: HTTP %1").arg(error.statusCode().value_or(0));
            failure = self ? self->syncFailureCause(error) : QString();
            refused = true;
        }
        if (!self) co_return;
        if (refused) {
            m_isOffline = true;
            m_syncMessage = failure;
        }
    } else {
        // Local records meet the account's: the sync driver's full merge,
        // whose failure is told as a manual sync's is.
        const bool intoAnotherAccount = !storedId || *storedId != user.id();
        const qsizetype merging = records().size();
        m_tellSyncFailure = true;
        co_await syncWithServer(true, false);
        if (!self) co_return;
        m_tellSyncFailure = false;
        // Often nobody was asked (the account this device held was deleted,
        // or it held none): the result says what joined the account.
        if (intoAnotherAccount && m_user && !m_isOffline)
            m_syncMessage = AppLocalizations::forLanguage(isZh()).syncMergedLocal(m_syncMessage, merging);
    }
    // The stream comes up once the store holds what the choice asked for:
    // its first event runs a sync, which would otherwise merge the previous
    // account's records into this one while "load only" was still
    // downloading.
    if (self && m_user) co_await startRealtimeIfNeeded();
    if (self) notify();
}

QCoro::Task<> SessionController::loadServerRecordsAfterLogin(bool announce)
{
    QPointer<SessionController> self(this);
    // The service's vault time is asked before the listing, which then holds
    // every change up to it: asked after, it would count another device's
    // change that landed in between, and the cursor would lie past a record
    // this device never got.
    qint64 serverStamp = 0;
    try {
        QCoro::Task<VaultSyncCheckResult> checking = m_totpRepository->checkSync(std::nullopt);
        const VaultSyncCheckResult check = co_await checking;
        serverStamp = check.vaultUpdatedAt();
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("读取服务器保险库时间戳失败: ") + QString::fromUtf8(caught.what());
    }
    if (!self) co_return;
    QCoro::Task<QList<TotpRecord>> listing = m_totpRepository->listRecords();
    QList<TotpRecord> remote = co_await listing;
    if (!self) co_return;
    // Handed over: the lists of ten thousand records are let go on workers,
    // never in this frame on the UI thread.
    QCoro::Task<std::optional<QList<TotpRecord>>> opening = resolveRemoteRecords(std::move(remote));
    std::optional<QList<TotpRecord>> opened = co_await opening;
    if (!self) co_return;
    if (!opened) {
        co_await m_syncCoordinator->loadFromLocalStore(vaultEncrypted());
        if (!self) co_return;
        m_isOffline = false;
        // Locked because the service's records no longer open with the key
        // this device holds: said, as a sync says it.
        if (m_lockedForReplacedKey) co_await tellChangesWaitForUnlock();
        co_return;
    }
    QList<TotpRecord> valid = std::move(*opened);
    opened.reset();
    valid.removeIf([](const TotpRecord &record) { return !record.isValid(); });
    if (announce) m_syncMessage = SessionTexts::loadedNewAccount(isZh(), valid.size());

    std::optional<qint64> stamp = RecordLists::largestStamp(valid);
    if (!stamp || serverStamp > *stamp) stamp = serverStamp;
    if (stamp && *stamp < 1) stamp.reset();
    const QList<qint64> ids = RecordLists::ids(valid);

    QCoro::Task<> replacing =
        m_syncCoordinator->replaceAllPlaintextInStore(std::move(valid), vaultEncrypted(), true, stamp);
    co_await replacing;
    if (!self) co_return;
    co_await m_localVaultRepository->saveSyncedServerIds(ids);
    if (self) m_isOffline = false;
}

// --- SMS codes -----------------------------------------------------------------

QCoro::Task<> SessionController::sendSmsCode(QString phone, QString captchaVerifyParam, QString purpose)
{
    const int remaining = getSmsCooldownRemaining(phone);
    if (remaining >= 1) throw ApiException(SessionTexts::smsTooFrequent(isZh(), remaining), 429);
    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self, phone, captchaVerifyParam, purpose]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        std::optional<CaptchaValidate> captcha;
        if (!captchaVerifyParam.isEmpty()) captcha = CaptchaValidate(captchaVerifyParam);
        QCoro::Task<> sending = self->m_authRepository->sendSmsCode(captcha, phone, purpose);
        co_await sending;
        if (self) self->startSmsCooldown(phone);
    };
    co_await runBusy(std::move(operation));
}

void SessionController::startSmsCooldown(const QString &phone)
{
    m_smsSentAtMs = steadyNowMs();
    m_smsTarget = TextUtils::trimmed(phone);
    stopSmsTicker();
    const TimerFactory factory = m_env.timers ? m_env.timers : qtTimerFactory();
    QPointer<SessionController> self(this);
    m_smsTicker = factory(std::chrono::seconds(1), true, [self] {
        if (!self) return;
        if (self->getSmsCooldownRemaining() < 1) {
            // Destroying the ticker from its own callback is allowed.
            self->stopSmsTicker();
            return;
        }
        self->notify();
    });
    notify();
}

void SessionController::stopSmsTicker()
{
    m_smsTicker.reset();
}

int SessionController::getSmsCooldownRemaining(const std::optional<QString> &phone) const
{
    if (!m_smsSentAtMs) return 0;
    if (phone) {
        const QString trimmed = TextUtils::trimmed(*phone);
        if (!trimmed.isEmpty() && trimmed != m_smsTarget) return 0;
    }
    const qint64 elapsed = (steadyNowMs() - *m_smsSentAtMs) / 1000;
    const qint64 left = kSmsCooldownSeconds - elapsed;
    return left > 0 ? int(std::min<qint64>(left, kSmsCooldownSeconds)) : 0;
}

// --- Registration and passwords ------------------------------------------------

QCoro::Task<RegisterResult> SessionController::registerByPhone(QString phone, QString code, QString password)
{
    QPointer<SessionController> self(this);
    auto result = std::make_shared<std::optional<RegisterResult>>();
    std::function<QCoro::Task<>()> operation = [self, phone, code, password, result]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        QCoro::Task<RegisterResult> registering = self->m_authRepository->registerByPhone(phone, code, password);
        *result = co_await registering;
        if (!self) co_return;
        self->m_lastIdentifier = TextUtils::trimmed(phone);
        co_await self->m_settingsRepository->saveLastIdentifier(self->m_lastIdentifier);
    };
    co_await runBusy(std::move(operation));
    if (!*result) {
        const QString message = self && self->m_lastError
                                    ? *self->m_lastError
                                    : SessionTexts::registrationFailed(self ? self->isZh() : true);
        throw ApiException(message);
    }
    const RegisterResult registered = **result;
    co_return registered;
}

QCoro::Task<> SessionController::resetPassword(QString phone, QString code, QString newPassword,
                                               ConfirmSwitchAccount confirm)
{
    // The reset signs in; another account than the local data's is a switch
    // like any other and asks `confirm`.
    AuthRepository *auth = m_authRepository.get();
    std::function<QCoro::Task<AuthUser>()> request = [auth, phone, code, newPassword] {
        return auth->resetPassword(phone, code, newPassword);
    };
    co_await signIn(phone, std::move(request), std::move(confirm));
}

QCoro::Task<> SessionController::changePassword(QString newPassword, std::optional<QString> oldPassword,
                                                std::optional<QString> smsCode)
{
    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self, newPassword, oldPassword, smsCode]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        QCoro::Task<> changing = self->m_authRepository->changePassword(newPassword, oldPassword, smsCode);
        co_await changing;
    };
    co_await runBusy(std::move(operation));
}

// --- Signing out and deleting --------------------------------------------------

QCoro::Task<> SessionController::unregisterPushToken()
{
    if (m_env.unregisterPushToken) {
        QCoro::Task<> unregistering = m_env.unregisterPushToken(m_api);
        co_await unregistering;
        co_return;
    }
    QCoro::Task<> unregistering = AiPushTokenCoordinator::instance().unregisterCurrentToken(m_api);
    co_await unregistering;
}

void SessionController::startRescueMirror(bool encrypted, QList<EncryptedVaultRow> rows, QList<TotpRecord> records)
{
    if (m_env.rescueMirror) {
        m_env.rescueMirror(encrypted, std::move(rows), std::move(records));
        return;
    }
    if (encrypted)
        RescueBackupService::instance().syncEncryptedRowsBackup(std::move(rows));
    else
        RescueBackupService::instance().syncRescueBackup(std::move(records));
}

void SessionController::markSealedRowsOfDeletedAccount(bool deleted)
{
    m_sealedOfDeletedAccount = deleted;
    const QString key(StorageKeys::sealedRowsOfDeletedAccount);
    // A failed write was logged by the store; memory still holds the answer.
    if (deleted)
        m_storage.setBoolSync(key, true);
    else
        m_storage.removeSync(key);
}

QCoro::Task<> SessionController::signOutLocally(bool encrypted, bool forgetAccount)
{
    QPointer<SessionController> self(this);
    // The key manager outlives the controller: the steps between the waits use the copy.
    VaultKeyManager *const keys = m_keys;
    m_user.reset();
    m_isOffline = true;
    m_hasEnteredOfflineMode = true;
    m_isVaultLocked = false;
    // Changes made here that the service never took stay sealed under the
    // vault's key, which goes with the session: what opens them is kept as
    // the previous key's, so that they open after the next sign-in even when
    // the password was reset meanwhile (and is forgotten once none needs it).
    if (encrypted && m_syncCoordinator->pendingSyncCount() > 0) {
        if (keys->hasMasterKey()) {
            co_await keys->retireMasterKey();
        } else {
            co_await keys->retireCachedParams();
        }
    }
    keys->lock();
    if (!self) co_return;
    co_await keys->clearPersistedBiometricKey();
    co_await keys->clearCachedVaultParams();
    if (!self) co_return;
    if (forgetAccount) {
        m_lastIdentifier.clear();
        co_await m_settingsRepository->saveLastIdentifier(QString());
        if (!self) co_return;
        m_storage.removeSync(QString(StorageKeys::lastSyncedUserId));
        // The deleted account's record ids mean nothing to the next account:
        // kept, they would make its first merge delete these records.
        co_await forgetAccountBookkeeping();
        if (!self) co_return;
    }
    co_await m_localVaultRepository->clearUser();
    if (!self) co_return;
    // Read on a worker: an unencrypted vault is read here too, whole.
    const QList<EncryptedVaultRow> rows = co_await m_rowStore->getAllRowsOffThread();
    if (!self) co_return;
    if (encrypted) {
        startRescueMirror(true, rows, {});
        m_syncCoordinator->clearMemoryPlaintext();
    } else {
        startRescueMirror(false, {}, records());
    }
    // Sealed rows leave the screen but stay on the device: the home screen
    // says so, and how they come back. Counted from the store whatever this
    // account's vault was: a count kept from an earlier sign-out told of
    // rows the sessions since had dropped.
    m_sealedRecords = int(std::count_if(rows.cbegin(), rows.cend(), [](const EncryptedVaultRow &row) {
        return row.encryptionMode() == VaultRowEncryptionMode::master &&
               !(row.dirty() && row.pendingOp() == VaultPendingOp::delete_);
    }));
    // A deleted account's: no sign-in can open them again, and the home
    // screen must not say otherwise, after a restart too.
    markSealedRowsOfDeletedAccount(forgetAccount && m_sealedRecords > 0);
    startOwned(this, m_passkeyBridge->clearNativeStore(), "clear autofill store");
    notify();
}

QCoro::Task<> SessionController::logout()
{
    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        // Read before any sync below ends, which may refresh the account
        // from the service: what this device showed decides what it hides.
        const bool encrypted = self->vaultEncrypted();
        // A sync under way ends first: it could not push what waits, and
        // ending after the sign-out it would write the account's state back.
        co_await self->waitForRunningSync();
        if (!self) co_return;
        // What waits goes to this account's service before its session ends:
        // after a switch nothing could send it there.
        const int waiting = co_await self->waitingChangeCount();
        if (!self) co_return;
        if (waiting > 0 && self->m_user) {
            QCoro::Task<> pushing = self->syncWithServer(false, false);
            co_await pushing;
            if (!self) co_return;
        }
        self->stopRealtime();
        co_await self->unregisterPushToken();
        if (!self) co_return;
        try {
            QCoro::Task<> signingOut = self->m_authRepository->logout();
            co_await signingOut;
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("登出请求失败，仍在本地登出: ") + QString::fromUtf8(caught.what());
        }
        if (!self) co_return;
        co_await self->waitForRunningSync();
        if (!self) co_return;
        co_await self->signOutLocally(encrypted, false);
    };
    // A refusal met on the way out (the push token's removal) is no news of
    // a session ended elsewhere: the user is ending it here.
    m_signingOut = true;
    std::exception_ptr failure;
    try {
        co_await runBusy(std::move(operation));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    m_signingOut = false;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> SessionController::deleteAccount(QString password)
{
    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self, password]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        const bool encrypted = self->vaultEncrypted();
        // A sync under way ends while the account still exists.
        co_await self->waitForRunningSync();
        if (!self) co_return;
        self->stopRealtime();
        co_await self->unregisterPushToken();
        if (!self) co_return;
        std::exception_ptr refused;
        try {
            QCoro::Task<> deleting = self->m_authRepository->deleteAccount(password);
            co_await deleting;
        } catch (...) {
            refused = std::current_exception();
        }
        if (!self) co_return;
        if (refused) {
            // A refused password leaves the account and its session: the
            // app stays signed in and listening.
            if (self->m_user && self->m_api->token()) co_await self->startRealtimeIfNeeded();
            std::rethrow_exception(refused);
        }
        // A sync still running would write the deleted account's synced ids
        // and cursor back after they are forgotten.
        co_await self->waitForRunningSync();
        if (!self) co_return;
        co_await self->signOutLocally(encrypted, true);
    };
    co_await runBusy(std::move(operation));
}

QCoro::Task<> SessionController::clearLocalData()
{
    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        self->m_syncCoordinator->clearMemoryPlaintext();
        co_await self->m_rowStore->clearAllRows();
        co_await self->m_rowStore->saveSyncCursor(0);
        if (!self) co_return;
        self->m_sealedRecords = 0;
        self->markSealedRowsOfDeletedAccount(false);
        if (!self->m_user) {
            self->stopRealtime();
            self->m_user.reset();
            self->m_isOffline = true;
            self->m_hasEnteredOfflineMode = true;
            self->m_isVaultLocked = false;
            self->m_keys->lock();
            co_await self->m_keys->clearPersistedBiometricKey();
            if (!self) co_return;
            self->m_lastIdentifier.clear();
            co_await self->m_localVaultRepository->clearVault();
            co_await self->m_settingsRepository->saveLastIdentifier(QString());
            if (!self) co_return;
            self->m_storage.removeSync(QString(StorageKeys::lastSyncedUserId));
            co_await self->m_api->clearSession();
            if (!self) co_return;
            SecurityService &security = self->m_env.security ? *self->m_env.security : SecurityService::instance();
            co_await security.setBiometricEnabled(false);
            co_await security.setAutoLockTimeoutSeconds(0);
        } else {
            co_await self->m_localVaultRepository->clearRecordsOnly();
            co_await self->m_localVaultRepository->saveLastVaultUpdatedAt(0);
        }
        if (!self) co_return;
        if (self->m_env.deleteRescueBackup)
            self->m_env.deleteRescueBackup();
        else
            startDetached(RescueBackupService::instance().deleteRescueBackup(), "delete rescue copy");
        startOwned(self, self->m_passkeyBridge->clearNativeStore(), "clear autofill store");
        self->notify();
    };
    co_await runBusy(std::move(operation));
}

// --- Feedback and captcha --------------------------------------------------------

QCoro::Task<ApiResponseEnvelope> SessionController::submitFeedback(QString contact, QString content, QString deviceInfo,
                                                                   QString type)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["content"] = TextUtils::trimmed(content).toStdString();
    QString kind = TextUtils::trimmed(type);
    if (kind.isEmpty()) kind = SessionTexts::defaultFeedbackType(isZh());
    body["type"] = kind.toStdString();
    const QString contactText = TextUtils::trimmed(contact);
    if (!contactText.isEmpty()) body["contact"] = contactText.toStdString();
    const QString device = TextUtils::trimmed(deviceInfo);
    if (!device.isEmpty()) body["device_info"] = device.toStdString();
    QCoro::Task<ApiResponseEnvelope> posting = m_api->post(u"/api/feedback"_s, body);
    const ApiResponseEnvelope reply = co_await posting;
    co_return reply;
}

QCoro::Task<std::optional<CaptchaConfig>> SessionController::getMobileCaptchaConfig()
{
    QPointer<SessionController> self(this);
    try {
        QCoro::Task<std::optional<CaptchaConfig>> asking = m_authRepository->getCaptchaConfig();
        const std::optional<CaptchaConfig> config = co_await asking;
        co_return config;
    } catch (const ApiException &error) {
        if (self) {
            m_lastError = error.message();
            notify();
        }
        throw;
    }
}
