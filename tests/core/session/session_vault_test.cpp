// End-to-end vault encryption through SessionController against the HTTPS
// fake: enabling, locking and unlocking, the device binding across restarts,
// disabling, the recovery reset and the refusals of bad input.

#include "support/edited_elsewhere.h"
#include "support/held_pool.h"
#include "support/session_fixture.h"

#include "core/api/api_exception.h"
#include "core/models/record_sync_mark.h"
#include "core/repositories/vault_repository.h"
#include "core/services/storage/storage_keys.h"
#include "features/session/vault_recovery_helper.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cctype>
#include <iostream>

using namespace synctest;
using namespace sessiontest;

namespace {

const QString kMasterPassword = u"correct horse 1"_s;

QString apiMessage(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ApiException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return u"other: "_s + QString::fromUtf8(error.what());
    }
    return u"no error"_s;
}

// Whether `word` leaves the device in `body`. Sealed payloads are base64, so
// a short name can turn up by chance inside one (about one run in 250 for a
// three-letter name); a short word therefore counts only where it stands on
// its own, not bordered by more base64. Long words count anywhere: a secret
// inside an otpauth link is bordered by '=' and '&'.
bool leaksInClear(const std::string &body, const QString &word)
{
    if (word.size() >= 8) return body.find(word.toStdString()) != std::string::npos;
    const auto isBase64 = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_';
    };
    const std::string needle = word.toStdString();
    for (size_t at = body.find(needle); at != std::string::npos; at = body.find(needle, at + 1)) {
        const size_t end = at + needle.size();
        if ((at == 0 || !isBase64(body[at - 1])) && (end == body.size() || !isBase64(body[end]))) return true;
    }
    return false;
}

class SessionVaultTest : public SessionFixture
{
protected:
    // A signed-in session with `names` on the service (their ids are server
    // ids) and, after them, one record kept only on this device.
    std::unique_ptr<CountingSession> signedInWith(const QStringList &names, bool localOnly = true)
    {
        for (const QString &name : names)
            save(draft(name), true);
        if (localOnly) save(draft(u"local-only"_s), false);
        cacheUser();
        auto session = makeSession();
        start(*session);
        return session;
    }

    QString enable(CountingSession &session) { return runSync(session.enableVaultEncryption(kMasterPassword)); }

    // The next start of the app over the same folder, with a new controller.
    std::unique_ptr<CountingSession> restartSession(std::unique_ptr<CountingSession> old)
    {
        FakeService::waitFor([&] { return !bridge.isMerging(); });
        old.reset();
        restart();
        auto session = makeSession();
        start(*session);
        return session;
    }

    bool serviceEncrypted() const { return fake.vaultSecurity(account).encrypted; }

    void expectDisabled(bool useRecoveryKey)
    {
        auto session = signedInWith({u"ann"_s, u"bob"_s});
        const QString recoveryKey = enable(*session);
        // Any spacing, case and dashes of the recovery key are accepted.
        const QString typed = u"  "_s + QString(recoveryKey).toLower().replace(u'-', u' ') + u" "_s;
        runSync(session->disableVaultEncryption(useRecoveryKey, useRecoveryKey ? typed : kMasterPassword));

        EXPECT_FALSE(serviceEncrypted());
        EXPECT_FALSE(session->vaultEncrypted());
        EXPECT_FALSE(session->isVaultLocked());
        EXPECT_FALSE(keys.hasMasterKey());
        EXPECT_FALSE(runSync(keys.getCachedVaultParams()).vaultSalt);
        EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s, u"local-only"_s}));
        QStringList serverNames;
        for (const auto &record : fake.records(account))
            serverNames.append(QString::fromStdString(record.value("name", std::string())));
        serverNames.sort();
        EXPECT_EQ(serverNames, (QStringList{u"ann"_s, u"bob"_s, u"local-only"_s}));
        const Json body = fake.lastRequest("/api/vault/disable-encryption")->json();
        EXPECT_EQ(body.contains("recoveryAuthHash"), useRecoveryKey);
        EXPECT_EQ(body.contains("vaultAuthHash"), !useRecoveryKey);
        // Reopened from the stored rows, the records are plain device rows now.
        session = restartSession(std::move(session));
        EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s, u"local-only"_s}));
    }
};

TEST_F(SessionVaultTest, EnablingSealsEverythingAndReturnsARecoveryKey)
{
    auto session = signedInWith({u"ann"_s, u"bob"_s});
    ASSERT_EQ(session->forcedSyncs, 0);
    const QString recoveryKey = enable(*session);

    EXPECT_EQ(VaultCryptoService::normalizeRecoveryKey(recoveryKey).size(), 24);
    const auto request = fake.lastRequest("/api/vault/setup-encryption");
    ASSERT_TRUE(request);
    const Json body = request->json();
    EXPECT_EQ(body["vaultKdfIterations"], 60000);
    const Json &items = body["initialEncryptedRecords"];
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]["sort_order"], int(i));
    EXPECT_TRUE(items[0].contains("id"));
    // The local-only record never sends its local id: it goes without one,
    // or with the server id the sync before the setup gave it.
    if (items[2].contains("id")) {
        EXPECT_LT(items[2]["id"].get<qint64>(), 1'000'000'000'000LL);
    }
    // Neither a secret nor a name leaves the device in the clear.
    for (const QString &clear : {kSecret, u"ann"_s, u"local-only"_s, u"pw-bob"_s, kMasterPassword})
        EXPECT_FALSE(leaksInClear(request->body, clear)) << clear.toStdString();

    EXPECT_TRUE(serviceEncrypted());
    EXPECT_TRUE(session->vaultEncrypted());
    EXPECT_FALSE(session->isVaultLocked());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s, u"local-only"_s}));
    for (const auto &record : fake.records(account))
        EXPECT_FALSE(record.value("encrypted_payload", std::string()).empty());
    EXPECT_GE(session->forcedSyncs, 1); // synced with the service first
}

TEST_F(SessionVaultTest, LockEmptiesTheListAndOnlyTheRightPasswordRestoresIt)
{
    auto session = signedInWith({u"ann"_s, u"bob"_s});
    enable(*session);
    session->lockVault();
    EXPECT_TRUE(session->isVaultLocked());
    EXPECT_TRUE(session->records().isEmpty());
    EXPECT_TRUE(keys.masterKeyStorageForTesting() == QByteArray(32, '\0'));

    EXPECT_FALSE(runSync(session->unlockVaultWithPassword(u"wrong password"_s)));
    EXPECT_TRUE(session->isVaultLocked());
    EXPECT_TRUE(session->records().isEmpty());

    EXPECT_TRUE(runSync(session->unlockVaultWithPassword(kMasterPassword)));
    EXPECT_FALSE(session->isVaultLocked());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s, u"local-only"_s}));
}

TEST_F(SessionVaultTest, ARestartOpensThroughTheDeviceBindingButNeverAfterAManualLock)
{
    auto session = signedInWith({u"ann"_s});
    enable(*session);
    session = restartSession(std::move(session));
    EXPECT_FALSE(session->isVaultLocked());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"local-only"_s}));
    EXPECT_TRUE(ownerCheck->prompts.isEmpty());

    session->lockVault();
    session = restartSession(std::move(session));
    EXPECT_TRUE(session->isVaultLocked());
    EXPECT_TRUE(session->records().isEmpty());

    // The unlock button asks the owner; refused, the vault stays shut.
    const qsizetype promptsBefore = ownerCheck->prompts.size();
    EXPECT_FALSE(runSync(session->tryUnlockVaultWithBiometrics()));
    EXPECT_EQ(ownerCheck->prompts.size(), promptsBefore + 1);
    EXPECT_TRUE(session->isVaultLocked());

    ownerCheck->outcome = FakeDeviceOwnerAuthenticator::Outcome::accepted;
    EXPECT_TRUE(runSync(session->tryUnlockVaultWithBiometrics()));
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"local-only"_s}));

    // The explicit unlock ended the manual lock: the next start opens silently.
    session = restartSession(std::move(session));
    EXPECT_FALSE(session->isVaultLocked());
}

// Another device's change that arrives while the vault is locked by hand is
// stored sealed; it never opens the vault through the device binding.
TEST_F(SessionVaultTest, ASyncAfterAManualLockKeepsTheVaultShut)
{
    auto session = signedInWith({u"ann"_s}, false);
    enable(*session);
    // The sync that enabling starts ends first: a sync asked for during it
    // would be dropped.
    waitIdle(*session);
    const std::optional<SecureBytes> master = keys.masterKey();
    ASSERT_TRUE(master);
    Json payload = Json::object();
    payload["name"] = "";
    payload["encrypted_payload"] =
        VaultCryptoService::instance()
            .encryptRecord(draft(u"from-elsewhere"_s), QByteArrayView(master->constData(), master->size()))
            .toStdString();
    session->lockVault();
    fake.addRecord(account, payload);

    runSync(session->syncWithServer(true, false));
    EXPECT_GE(requestCount("GET", "/api/totp/changes"), 1u);
    EXPECT_TRUE(session->isVaultLocked());
    EXPECT_TRUE(session->records().isEmpty());
    EXPECT_FALSE(keys.hasMasterKey());
    EXPECT_TRUE(ownerCheck->prompts.isEmpty());

    // The explicit unlock shows the change.
    EXPECT_TRUE(runSync(session->unlockVaultWithPassword(kMasterPassword)));
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"from-elsewhere"_s}));
}

TEST_F(SessionVaultTest, DisablingByPasswordSendsPlaintextBack)
{
    expectDisabled(false);
}

TEST_F(SessionVaultTest, DisablingByRecoveryKeySendsPlaintextBack)
{
    expectDisabled(true);
}

TEST_F(SessionVaultTest, DisablingWithALockedVaultOpensTheServiceCopies)
{
    auto session = signedInWith({u"ann"_s, u"bob"_s}, false);
    enable(*session);
    session->lockVault();
    runSync(session->disableVaultEncryption(false, kMasterPassword));
    EXPECT_FALSE(serviceEncrypted());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s}));
}

TEST_F(SessionVaultTest, ARecordThatDoesNotOpenAbortsTheDisable)
{
    auto session = signedInWith({u"ann"_s}, false);
    enable(*session);
    // A record another installation sealed under some other key.
    TotpRecord foreign = draft(u"foreign"_s);
    Json payload = Json::object();
    payload["name"] = "";
    payload["encrypted_payload"] =
        VaultCryptoService::instance().encryptRecord(foreign, QByteArray(32, 'x')).toStdString();
    fake.addRecord(account, payload);
    session->lockVault();

    const QString message = apiMessage([&] { runSync(session->disableVaultEncryption(false, kMasterPassword)); });
    EXPECT_TRUE(message.contains(u"could not be decrypted"_s)) << message.toStdString();
    EXPECT_TRUE(serviceEncrypted());
    EXPECT_TRUE(session->vaultEncrypted());
    EXPECT_FALSE(fake.lastRequest("/api/vault/disable-encryption"));
}

TEST_F(SessionVaultTest, EncryptionChangesRefuseWhileTheServiceCannotBeReached)
{
    auto session = signedInWith({u"ann"_s});
    session->failSyncs = true;
    EXPECT_TRUE(apiMessage([&] { enable(*session); }).contains(u"offline"_s));
    EXPECT_FALSE(fake.lastRequest("/api/vault/setup-encryption"));
    EXPECT_FALSE(session->vaultEncrypted());

    session->failSyncs = false;
    enable(*session);
    session->failSyncs = true;
    EXPECT_TRUE(
        apiMessage([&] { runSync(session->disableVaultEncryption(false, kMasterPassword)); }).contains(u"offline"_s));
    EXPECT_TRUE(serviceEncrypted());
}

TEST_F(SessionVaultTest, AWrongSecretChangesNothing)
{
    auto session = signedInWith({u"ann"_s});
    enable(*session);
    const FakeService::VaultSecurity before = fake.vaultSecurity(account);
    struct Case
    {
        const char *name;
        std::function<void()> action;
        QString expected;
    };
    const QList<Case> cases{
        {"disable, wrong password", [&] { runSync(session->disableVaultEncryption(false, u"not it"_s)); },
         u"Incorrect master password, please try again"_s},
        {"disable, wrong recovery key",
         [&] { runSync(session->disableVaultEncryption(true, u"2222-2222-2222-2222-2222-2222"_s)); },
         VaultRecoveryHelper::invalidRecoveryKeyMessage(false)},
        {"disable, malformed recovery key", [&] { runSync(session->disableVaultEncryption(true, u"??"_s)); },
         VaultRecoveryHelper::invalidRecoveryKeyMessage(false)},
        {"reset, wrong recovery key",
         [&] { runSync(session->resetVaultPasswordWithRecoveryKey(u"new password"_s, u"ZZZZ-ZZZZ"_s)); },
         VaultRecoveryHelper::invalidRecoveryKeyMessage(false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apiMessage(c.action), c.expected);
        const FakeService::VaultSecurity after = fake.vaultSecurity(account);
        EXPECT_TRUE(after.encrypted);
        EXPECT_EQ(after.vaultAuthHash, before.vaultAuthHash);
        EXPECT_EQ(after.recoveryAuthHash, before.recoveryAuthHash);
        EXPECT_TRUE(session->vaultEncrypted());
        EXPECT_TRUE(keys.hasMasterKey());
        EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"local-only"_s}));
    }
    EXPECT_FALSE(fake.lastRequest("/api/vault/disable-encryption"));
    EXPECT_FALSE(fake.lastRequest("/api/vault/reset-with-recovery"));
}

TEST_F(SessionVaultTest, AnIterationCountOutsideTheRangeIsRefusedNotReplaced)
{
    auto session = signedInWith({u"ann"_s});
    enable(*session);
    session->lockVault();
    for (const int64_t count : {int64_t(59'999), int64_t(2'000'001), int64_t(0)}) {
        SCOPED_TRACE(count);
        FakeService::VaultSecurity security = fake.vaultSecurity(account);
        security.kdfIterations = count;
        fake.setVaultSecurity(account, security);
        const QString expected =
            u"The server sent an invalid key-derivation setting; stopped so that no wrong key is used."_s;
        EXPECT_EQ(apiMessage([&] { runSync(session->unlockVaultWithPassword(kMasterPassword)); }), expected);
        EXPECT_EQ(apiMessage([&] { runSync(session->disableVaultEncryption(false, kMasterPassword)); }), expected);
        EXPECT_TRUE(session->isVaultLocked());
        EXPECT_TRUE(serviceEncrypted());
    }
}

TEST_F(SessionVaultTest, MissingParametersGiveTheirOwnErrors)
{
    auto session = signedInWith({u"ann"_s});
    enable(*session);
    runSync(keys.clearCachedVaultParams());
    FakeService::VaultSecurity security = fake.vaultSecurity(account);
    security.vaultSalt.clear();
    security.recoverySalt.clear();
    fake.setVaultSecurity(account, security);
    EXPECT_EQ(apiMessage([&] { runSync(session->disableVaultEncryption(false, kMasterPassword)); }),
              u"Failed to retrieve vault salt"_s);
    EXPECT_EQ(apiMessage([&] { runSync(session->disableVaultEncryption(true, u"AAAA"_s)); }),
              u"Failed to retrieve recovery params"_s);
    EXPECT_EQ(apiMessage([&] { runSync(session->resetVaultPasswordWithRecoveryKey(u"new password"_s, u"AAAA"_s)); }),
              u"Failed to retrieve vault security params"_s);
    EXPECT_TRUE(serviceEncrypted());
}

TEST_F(SessionVaultTest, ASealedKeyOfTheWrongLengthIsAWrongRecoveryKey)
{
    auto session = signedInWith({u"ann"_s});
    const QString recoveryKey = enable(*session);
    // The service hands out a sealed key that opens, but to 16 bytes.
    const VaultCryptoService &crypto = VaultCryptoService::instance();
    const QByteArray salt = QByteArray::fromBase64(QByteArray::fromStdString(fake.vaultSecurity(account).recoverySalt));
    const SecureBytes derived = runSync(crypto.deriveRecoveryKeyAsync(recoveryKey, salt, 60000));
    FakeService::VaultSecurity security = fake.vaultSecurity(account);
    security.recoveryEncryptedKey = crypto.encryptBytes(QByteArray(16, 'k'), derived).toStdString();
    fake.setVaultSecurity(account, security);
    runSync(keys.clearCachedVaultParams());
    EXPECT_EQ(apiMessage([&] { runSync(session->disableVaultEncryption(true, recoveryKey)); }),
              VaultRecoveryHelper::invalidRecoveryKeyMessage(false));
    EXPECT_TRUE(serviceEncrypted());
}

TEST_F(SessionVaultTest, TheRecoveryResetRekeysTheVaultUnderANewPassword)
{
    auto session = signedInWith({u"ann"_s, u"bob"_s});
    const QString recoveryKey = enable(*session);
    session->lockVault();
    session = restartSession(std::move(session));
    ASSERT_TRUE(session->isVaultLocked());

    runSync(session->resetVaultPasswordWithRecoveryKey(u"brand new pass"_s, recoveryKey.toLower()));
    EXPECT_FALSE(session->isVaultLocked());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s, u"local-only"_s}));
    const Json body = fake.lastRequest("/api/vault/reset-with-recovery")->json();
    EXPECT_EQ(body["reEncryptedRecords"].size(), 3u);
    const std::string raw = fake.lastRequest("/api/vault/reset-with-recovery")->body;
    EXPECT_FALSE(leaksInClear(raw, u"ann"_s));
    EXPECT_FALSE(leaksInClear(raw, kSecret));

    session->lockVault();
    EXPECT_FALSE(runSync(session->unlockVaultWithPassword(kMasterPassword)));
    EXPECT_TRUE(runSync(session->unlockVaultWithPassword(u"brand new pass"_s)));
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s, u"local-only"_s}));
}

TEST_F(SessionVaultTest, TheRecoveryHelperLeavesTombstonesOutWhenOffline)
{
    auto session = signedInWith({u"ann"_s, u"bob"_s}, false);
    const QString recoveryKey = enable(*session);
    // The session's own sync, started by enabling, writes the rows too.
    waitIdle(*session);
    const TotpRecord bob = *byName(session->records(), u"bob"_s);
    coordinator.reset();
    makeVault();
    ASSERT_TRUE(runSync(coordinator->loadFromLocalStore(true)));
    runSync(coordinator->deleteLocalAndPush(bob.id(), false, true));

    const CachedVaultParams params = runSync(keys.getCachedVaultParams());
    const VaultCryptoService &crypto = VaultCryptoService::instance();
    const QByteArray salt = QByteArray::fromBase64(params.recoverySalt->toLatin1());
    SecureBytes derived = runSync(crypto.deriveRecoveryKeyAsync(recoveryKey, salt, 60000));
    const RecoveryResetPreparation prepared = runSync(VaultRecoveryHelper::prepareRecoveryReset(
        {}, true, true, false, SecureBytes(32, 'n'), std::move(derived), *params.recoveryEncryptedKey, *rows, *remote));
    EXPECT_EQ(sortedNames(prepared.plaintextRecords), QStringList{u"ann"_s});
    ASSERT_EQ(prepared.reEncryptedPayload.size(), 1);
    EXPECT_EQ(prepared.reEncryptedPayload.first().sortOrder(), 0);
    const RecordDecryptResult reopened = crypto.decryptRecordWithStatus(
        TotpRecord().copyWith({.encryptedPayload = prepared.reEncryptedPayload.first().encryptedPayload()}),
        QByteArray(32, 'n'));
    EXPECT_TRUE(reopened.success);
    EXPECT_EQ(reopened.record.name(), u"ann"_s);
}

// The right password entered just after a start, while the start-up sync
// still applies what the service sent: the sync step began without the key,
// and the unlock put it in before the step ended. The step never takes that
// for a stale key: the unlock succeeds and the key, its device binding and the
// cached vault settings all stay.
TEST_F(SessionVaultTest, AnUnlockRacingTheStartUpSyncIsNeverRefused)
{
    auto session = signedInWith({u"ann"_s, u"bob"_s}, false);
    enable(*session);
    waitIdle(*session);
    const std::optional<SecureBytes> key = keys.masterKey();
    session->lockVault();
    // Another device's record waits on the service for the start-up sync.
    ASSERT_TRUE(key);
    Json payload = Json::object();
    payload["name"] = "";
    payload["encrypted_payload"] =
        VaultCryptoService::instance()
            .encryptRecord(draft(u"from-elsewhere"_s), QByteArrayView(key->constData(), key->size()))
            .toStdString();
    fake.addRecord(account, payload);

    // The start-up sync's download answers while the unlock waits for the
    // service's check of the password; the step that applies it is held
    // until the unlock has put its key in.
    fake.scriptFault("/api/totp/changes", FakeFault::delayed(std::chrono::milliseconds(1500)));
    fake.scriptFault("/api/vault/verify-password", FakeFault::delayed(std::chrono::milliseconds(2500)));
    session = restartSession(std::move(session));
    ASSERT_TRUE(session->isVaultLocked());
    ASSERT_TRUE(session->isSyncing());
    QCoro::Task<bool> unlocking = session->unlockVaultWithPassword(kMasterPassword);
    std::optional<HeldPool> held;
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.lastRequest("/api/vault/verify-password").has_value(); }));
    held.emplace();
    ASSERT_TRUE(FakeService::waitFor([&] { return keys.hasMasterKey(); }, std::chrono::seconds(10)));
    held.reset();

    EXPECT_TRUE(runSync(std::move(unlocking)));
    waitIdle(*session);
    EXPECT_FALSE(session->isVaultLocked());
    EXPECT_TRUE(keys.hasMasterKey());
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s, u"from-elsewhere"_s}));
    const CachedVaultParams params = runSync(keys.getCachedVaultParams());
    EXPECT_TRUE(params.vaultSalt);
    EXPECT_TRUE(params.vaultAuthHash);
    EXPECT_TRUE(params.recoveryEncryptedKey);
    EXPECT_TRUE(AppStorage::instance().getStringSync(QString(StorageKeys::vkeyEncMasterKey)).has_value());
}

// Another device's record, told of by an event while the vault is locked,
// whose fetch is answered only after an unlock has opened the rows: the event
// stores it sealed, the service's changes are out of reach, and the vault
// opened meanwhile shows the record all the same.
TEST_F(SessionVaultTest, ARecordAnEventBroughtWhileLockedShowsAfterTheUnlock)
{
    auto session = signedInWith({u"ann"_s, u"bob"_s}, false);
    enable(*session);
    waitIdle(*session);
    ASSERT_TRUE(FakeService::waitFor([&] { return realtimeClient.isConnected(); }));
    const std::optional<SecureBytes> key = keys.masterKey();
    ASSERT_TRUE(key);
    session->lockVault();

    fake.scriptFault("/api/totp/changes", FakeFault::error(503, "busy").always());
    fake.scriptFault("/api/totp/*", FakeFault::delayed(std::chrono::milliseconds(1500)).onlyFor("GET").always());
    Json payload = Json::object();
    payload["name"] = "";
    payload["encrypted_payload"] =
        VaultCryptoService::instance()
            .encryptRecord(draft(u"from-elsewhere"_s), QByteArrayView(key->constData(), key->size()))
            .toStdString();
    const std::string fetched = "/api/totp/" + std::to_string(fake.addRecord(account, payload).value("id", 0));
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.lastRequest(fetched).has_value(); }));

    ASSERT_TRUE(runSync(session->unlockVaultWithPassword(kMasterPassword)));
    ASSERT_TRUE(FakeService::waitFor(
        [&] {
            return byName(session->records(), u"from-elsewhere"_s).has_value() && !session->isSyncing() &&
                   !session->isBusy();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"bob"_s, u"from-elsewhere"_s}));
    EXPECT_EQ(session->pendingSyncCount(), 0);
}

} // namespace

namespace {

// Unlocking a vault of 1,000 records with the master password, measured from
// the call to the records being shown, while a 1 ms timer on the UI thread
// records its longest gap. The derivation and the opening of the rows run on
// workers; the figures are printed and recorded rather than asserted, since
// the settings writes of the unlock and the autofill snapshot still run on
// the UI thread and a busy disk stretches them.
TEST_F(SessionVaultTest, UnlockingAThousandRecordsIsMeasured)
{
    QList<TotpRecord> many;
    for (int i = 0; i < 1000; ++i)
        many.append(draft(u"acct-"_s + QString::number(i)).copyWith({.id = 1'000'000'000'000 + i}));
    runSync(coordinator->replaceAllPlaintextInStore(many, false));
    cacheUser();
    auto session = makeSession();
    start(*session);
    ASSERT_EQ(session->records().size(), 1000);
    enable(*session);
    session->lockVault();
    ASSERT_TRUE(session->records().isEmpty());

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    const bool unlocked = runSync(session->unlockVaultWithPassword(kMasterPassword));
    const qint64 shownAfter = clock.nsecsElapsed();
    const qint64 finalGap = shownAfter - lastTick;
    ticker.stop();
    longestGap = std::max(longestGap, finalGap);
    ASSERT_TRUE(unlocked);
    ASSERT_EQ(session->records().size(), 1000);
    std::cout << "[ figures  ] unlock to records shown: " << shownAfter / 1'000'000
              << " ms; longest UI gap: " << longestGap / 1000 << " us" << std::endl;
    RecordProperty("unlock_ms", int(shownAfter / 1'000'000));
    RecordProperty("longest_gap_us", int(longestGap / 1000));
}

} // namespace

// A sync's push whose answer comes only after the vault was locked and
// opened again: the unlock's load holds the record as it waited, and the
// push's answer replaces it with the record under its new id.
TEST_F(SessionVaultTest, ARecordPushedAcrossALockAndAnUnlockStaysInTheList)
{
    auto session = signedInWith({u"ann"_s}, false);
    enable(*session);
    waitIdle(*session);
    fake.scriptFault("/api/totp", FakeFault::error(503, "busy").onlyFor("POST"));
    runSync(session->saveRecord(draft(u"late"_s)));
    waitIdle(*session);
    ASSERT_FALSE(isServerRecordId(byName(session->records(), u"late"_s)->id()));

    fake.clearRequests();
    fake.scriptFault("/api/totp", FakeFault::delayed(std::chrono::milliseconds(2000)).onlyFor("POST"));
    QCoro::Task<> syncing = session->syncWithServer(true, false);
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.lastRequest("/api/totp").has_value(); }));
    session->lockVault();
    ASSERT_TRUE(runSync(session->unlockVaultWithPassword(kMasterPassword)));
    ASSERT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"late"_s}));
    runSync(std::move(syncing));
    waitIdle(*session);

    ASSERT_EQ(fake.records(account).size(), 2u);
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"late"_s}));
    const auto late = byName(session->records(), u"late"_s);
    ASSERT_TRUE(late);
    EXPECT_TRUE(isServerRecordId(late->id()));
    EXPECT_EQ(session->pendingSyncCount(), 0);
    // The next start shows the same.
    session = restartSession(std::move(session));
    EXPECT_EQ(sortedNames(session->records()), (QStringList{u"ann"_s, u"late"_s}));
}

// Another device's later edit of a record edited here offline, pulled by a
// sync whose answer comes only after the vault was locked and opened again:
// the list shows what the sync settled, not the edit as the unlock found it.
TEST_F(SessionVaultTest, AnEditSettledAcrossALockAndAnUnlockShowsWhatTheSyncKept)
{
    // The records are made by the fixture's coordinator on the system clock:
    // the session's clock goes on from there, or every edit would be older
    // than the version it was made on.
    wall = QDateTime::currentDateTimeUtc();
    auto session = signedInWith({u"ann"_s}, false);
    enable(*session);
    waitIdle(*session);
    const TotpRecord shown = *byName(session->records(), u"ann"_s);
    const auto shownMark = RecordSyncMarks::of(shown);
    ASSERT_TRUE(shownMark);
    fake.scriptFault("/api/totp/*", FakeFault::error(503, "busy").always());
    wall = wall.addSecs(10);
    runSync(session->saveRecord(shown.copyWith({.password = u"mine"_s})));
    waitIdle(*session);
    fake.clearFaults();
    ASSERT_EQ(session->pendingSyncCount(), 1);

    wall = wall.addSecs(60);
    const auto sealed = keys.encryptRecord(editedElsewhere(shown, {.notes = u"their notes"_s}, wall));
    ASSERT_TRUE(sealed);
    fake.updateRecord(account, shown.id(), sealed->toCreatePayload());

    fake.clearRequests();
    fake.scriptFault("/api/totp/changes", FakeFault::delayed(std::chrono::milliseconds(2000)));
    QCoro::Task<> syncing = session->syncWithServer(true, false);
    ASSERT_TRUE(FakeService::waitFor([&] { return fake.lastRequest("/api/totp/changes").has_value(); }));
    session->lockVault();
    ASSERT_TRUE(runSync(session->unlockVaultWithPassword(kMasterPassword)));
    runSync(std::move(syncing));
    waitIdle(*session);

    const auto expectSettled = [&](const QList<TotpRecord> &records) {
        ASSERT_EQ(records.size(), 2);
        const auto kept = byName(records, u"ann"_s);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->notes(), u"their notes"_s);
        const auto copy = byName(records, u"ann (conflict copy)"_s);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->password(), u"mine"_s);
    };
    expectSettled(session->records());
    EXPECT_EQ(session->pendingSyncCount(), 0);
    session = restartSession(std::move(session));
    expectSettled(session->records());
}
