/*
 * Lets sync tests drive a working coordinator against local storage and a fake service that run
 * inside the test process. SetUp opens the storage, starts the service, creates the client and
 * then builds the repositories and the coordinator on top; TearDown releases them from the top
 * down. A test saves through the coordinator, then reads rows, ids, cursor and stamps back from
 * the same repositories, or counts the requests that reached the service. Asynchronous calls go
 * through runSync, so test bodies read as plain sequences.
 */
#pragma once

// A real local vault (LMDB in a temporary folder, real sealing) beside the
// HTTPS fake of the service, for the sync coordinator and session tests.

#include "core/api/api_client.h"
#include "core/keys/wrapping_host.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/storage/storage_test_support.h"
#include "support/async.h"
#include "support/fake/fake_service.h"

#include <QDirIterator>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace synctest {

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

// The vault of the key tests: this key, derived from a password over the
// salt bytes 00..0f, has this auth hash.
inline const QString kSaltBase64 = u"AAECAwQFBgcICQoLDA0ODw=="_s;
inline const QString kAuthHash = u"de06a9fbdf3585181cdf0fe989120800ac15d109815985b4f9ddac8eed36f682"_s;
inline const QByteArray kMasterKey =
    QByteArray::fromHex("3da3b56e8fa0fd0ff7c4e3c623d4d60cddef1bcdf0d56d9c8d7607da5e6fbf64");
inline const QString kSecret = u"JBFHX9CSUMMI2IFV"_s;

// Has no id, and derives the password from the name: draft mail gets pw-mail. Drafts with
// different names can therefore be told apart by their passwords too.
inline TotpRecord draft(const QString &name, const QString &secret = kSecret)
{
    return TotpRecord().copyWith({.name = name, .issuer = u"Acme"_s, .secret = secret, .password = u"pw-"_s + name});
}

inline QList<qint64> idsOf(const QList<TotpRecord> &records)
{
    QList<qint64> ids;
    for (const TotpRecord &record : records)
        ids.append(record.id());
    return ids;
}

// Returns the first match in list order, so a second record of the same name goes unnoticed; count
// the list when duplicates matter.
inline std::optional<TotpRecord> byName(const QList<TotpRecord> &records, const QString &name)
{
    for (const TotpRecord &record : records) {
        if (record.name() == name) return record;
    }
    return std::nullopt;
}

// Answers the privacy question with a fixed no and leaves the members not set here at their
// defaults.
inline RescueBackupService::Environment rescueEnvironment(ChannelMessenger *messenger)
{
    RescueBackupService::Environment environment;
    environment.messenger = messenger;
    environment.hasAcceptedPrivacyAgreement = []() -> QCoro::Task<bool> { co_return false; };
    return environment;
}

class VaultFixture : public ::testing::Test
{
protected:
    // The order matters: the service must run before its address and certificate are read, the
    // account must exist before a token is issued for it, and makeVault comes last because the
    // coordinator needs the remote repository.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppStorage::resetForTesting();
        // Pins the language so that localized texts do not depend on the machine; TearDown lifts
        // the override again.
        AppLocaleState::setOverrideLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        openStorage();
        fake.start();
        ApiClientOptions o;
        o.baseUrl = QString::fromStdString(fake.baseUrlText());
        // The fake service has its own certificate authority, which the client has to be told
        // about before it can accept the HTTPS connection.
        o.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
        o.secretWrapper = &wrapper;
        o.retryDelay = std::chrono::milliseconds(20);
        client = runSync(ApiClient::create(o));
        account = fake.addAccount(vaultAccount);
        if (signInClient) runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        remote = std::make_unique<TotpRepository>(client.get());
        makeVault();
    }

    // Releases the coordinator before the repositories it was built on, and the remote repository
    // before the client whose pointer it was given.
    void TearDown() override
    {
        coordinator.reset();
        rows.reset();
        local.reset();
        remote.reset();
        client.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppStorage::resetForTesting();
    }

    void openStorage() { runSync(AppStorage::initialize(storage_test::environmentWith(m_dir.path()))); }

    // Builds on the current AppStorage instance, so it has to run again whenever the storage was
    // reset and reopened.
    void makeVault()
    {
        local = std::make_unique<LocalVaultRepository>(AppStorage::instance());
        rows = std::make_unique<MmkvVaultRowStore>(AppStorage::instance());
        VaultSyncCoordinator::Environment environment;
        // The device key is the same after restart(), so rows sealed before it can still be opened
        // afterwards.
        environment.deviceKey = []() -> QCoro::Task<SecureBytes> { co_return SecureBytes(32, 'd'); };
        environment.keys = &keys;
        environment.rescueMirror = [this](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) { ++mirrorRefreshes; };
        coordinator = std::make_unique<VaultSyncCoordinator>(*local, *rows, *remote, environment);
    }

    // Closes everything local and opens it again on the same folder, as the
    // next start of the app would (the master key is forgotten too).
    void restart()
    {
        coordinator.reset();
        rows.reset();
        local.reset();
        keys.lock();
        // The fake service, the client and the remote repository are left running, so just the
        // local side starts over.
        AppStorage::resetForTesting();
        openStorage();
        makeVault();
    }

    // Key, auth hash and salt belong together, so change them together or not at all. After
    // restart() the key is gone and a test that needs it must call this again.
    void unlockMasterKey()
    {
        keys.setMasterKey(kMasterKey);
        runSync(keys.cacheVaultParams(kAuthHash, 60000, kSaltBase64));
    }

    std::optional<EncryptedVaultRow> row(qint64 id) { return runSync(rows->getRow(id)); }
    QList<qint64> syncedIds() { return runSync(local->readSyncedServerIds()); }
    QList<qint64> queuedDeletions() { return runSync(local->readPendingDeletedIds()); }
    qint64 cursor() { return runSync(rows->readSyncCursor()); }
    std::optional<qint64> lastStamp() { return runSync(local->readLastVaultUpdatedAt()); }
    // A flag that was not written yet reads as false.
    bool pendingFlag() { return AppStorage::instance().getBoolSync(StorageKeys::pendingLocalChanges).value_or(false); }

    VaultSaveOutcome save(const TotpRecord &record, bool push, bool encrypted = false)
    {
        return runSync(coordinator->saveLocalAndPush(record, push, encrypted));
    }

    // Every byte of every file under the support folder.
    QByteArray allStoredBytes() const
    {
        // QDirIterator promises no order, so the result suits searching for a text but not
        // comparing two snapshots byte for byte.
        QByteArray bytes;
        QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            bytes += storage_test::readFile(it.next());
        return bytes;
    }

    size_t requestCount(const std::string &method, const std::string &pathPrefix) const
    {
        size_t count = 0;
        for (const RecordedRequest &request : fake.requests()) {
            // rfind with position 0 tests for a prefix without scanning further, so a prefix /a
            // counts /a/b and also /ab.
            if (request.method == method && request.path.rfind(pathPrefix, 0) == 0) ++count;
        }
        return count;
    }

    // The declaration order is part of the setup: rescue and wrapper take the messenger of host,
    // and keys takes security, rescue and wrapper, so those must be constructed earlier.
    QTemporaryDir m_dir;
    FakeService fake;
    WrappingHost host{u"0123456789abcdef0123456789abcdef"_s};
    RescueBackupService rescue{rescueEnvironment(host.messenger())};
    DeviceSecretWrapper wrapper{host.messenger()};
    // A clock that stands still, so no time passes for the security service during a test.
    SecurityService security{[] { return std::chrono::milliseconds(1'000'000); }};
    VaultKeyManager keys{AppStorage::instance(), security, rescue, wrapper};
    // The account SetUp adds, and whether the client signs in as it; a
    // subclass may change both in its constructor.
    FakeService::AccountSpec vaultAccount{"alice", "pass", "alice@example.com", "13800138000", std::nullopt};
    bool signInClient = true;
    std::unique_ptr<ApiClient> client;
    int64_t account = 0;
    std::unique_ptr<TotpRepository> remote;
    std::unique_ptr<LocalVaultRepository> local;
    std::unique_ptr<MmkvVaultRowStore> rows;
    std::unique_ptr<VaultSyncCoordinator> coordinator;
    int mirrorRefreshes = 0;
};

} // namespace synctest
