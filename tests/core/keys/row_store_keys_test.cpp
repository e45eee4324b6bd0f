// The key services plugged into the row store as the local-first store plugs
// them: the local device key as the row store's device-key provider, the
// master key of the key manager for an encrypted vault, and the manager
// opening what the row store sealed.
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "wrapping_host.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// Salt, auth hash and master key belong together. The hash and key are the expected values of the
// 60,000-round vector, so they can only be replaced as a set.
const QString kRowSaltBase64 = u"AAECAwQFBgcICQoLDA0ODw=="_s;
// PBKDF2 vector of vault_key_derivation_test.cpp and its auth hash.
const QString kRowAuthHash = u"de06a9fbdf3585181cdf0fe989120800ac15d109815985b4f9ddac8eed36f682"_s;
const QByteArray kRowMasterKey =
    QByteArray::fromHex("3da3b56e8fa0fd0ff7c4e3c623d4d60cddef1bcdf0d56d9c8d7607da5e6fbf64");

// One start of the app: its own key services over the shared store and host.
struct AppStart
{
    // Members are initialised in the order of their declaration, whatever the order written here.
    // The wrapper and the rescue service are passed to both key services and therefore have to be
    // declared before them.
    AppStart(ChannelMessenger *messenger, SecurityService &security)
        : wrapper(messenger), rescue(rescueEnvironment(messenger)),
          keys(AppStorage::instance(), security, rescue, wrapper), deviceKeys(AppStorage::instance(), wrapper, rescue)
    {}

    static RescueBackupService::Environment rescueEnvironment(ChannelMessenger *messenger)
    {
        RescueBackupService::Environment environment;
        environment.messenger = messenger;
        // With the agreement refused, the rescue service neither writes nor reads a mirror during
        // these tests.
        environment.hasAcceptedPrivacyAgreement = []() -> QCoro::Task<bool> { co_return false; };
        return environment;
    }

    // The device key is handed over as a function that runs during the migration and uses this
    // object, so the AppStart has to live until the migration has finished. In
    // runSync(migrateLegacyRecordsIfNeeded(start()->migration(false))) the temporary lasts to the
    // end of the whole expression; storing the migration first and running it in a later statement
    // would leave the function with a dangling pointer.
    LegacyRowMigration migration(bool encrypted)
    {
        LegacyRowMigration m;
        m.deviceKey = [this] { return deviceKeys.getOrCreateKey(); };
        m.vaultEncrypted = encrypted;
        // Taken at this moment, unlike the device key: an encrypted vault must be unlocked before
        // migration() is called.
        m.masterKey = keys.masterKey();
        return m;
    }

    DeviceSecretWrapper wrapper;
    RescueBackupService rescue;
    VaultKeyManager keys;
    LocalDeviceKeyService deviceKeys;
};

class RowStoreKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        // Fills the older record cache, a JSON array, which is the source the migration reads.
        Json list = Json::array();
        for (const TotpRecord &record : m_records)
            list.push_back(record.toJson());
        AppStorage::instance().setStringSync(StorageKeys::cachedRecords, QString::fromStdString(list.dump()));
    }
    void TearDown() override
    {
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppStorage::resetForTesting();
    }

    // Host, security service and AppStorage are shared between starts, while the key services and
    // whatever they cache are new.
    std::unique_ptr<AppStart> start() { return std::make_unique<AppStart>(m_host.messenger(), m_security); }

    // Opens every stored row with the keys of a new start.
    void expectRowsOpen(VaultRowEncryptionMode mode)
    {
        const auto app = start();
        if (mode == VaultRowEncryptionMode::master) {
            // ASSERT leaves this helper, not the test that called it. The tests therefore call the
            // helper last, where nothing after it relies on its success.
            ASSERT_TRUE(runSync(app->keys.restoreMasterKeyFromDevice()));
        }
        // Passed to decryptLocalRow in both modes; the check of each row's mode below tells which
        // kind of key sealed it.
        const SecureBytes deviceKey = runSync(app->deviceKeys.getOrCreateKey());
        const QList<EncryptedVaultRow> rows = runSync(m_store.getAllRows());
        ASSERT_EQ(rows.size(), m_records.size());
        // Compares by position, so the store has to return the rows in the order of m_records,
        // which is also ascending by id.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].encryptionMode(), mode);
            const LocalRowDecryptResult opened = app->keys.decryptLocalRow(rows[i], deviceKey);
            ASSERT_TRUE(opened.success) << i;
            EXPECT_EQ(opened.record.name(), m_records[i].name());
            EXPECT_EQ(opened.record.secret(), m_records[i].secret());
        }
    }

    // The second id, 1,000,000,000,007, is beyond 32 bits, where the largest unsigned value is
    // 4,294,967,295; an id narrowed on the way would no longer match its record. That record also
    // has a password and no secret.
    const QList<TotpRecord> m_records = {
        TotpRecord().copyWith({.id = 1, .name = u"GitHub"_s, .secret = u"JBFHX9CSUMMI2IFV"_s}),
        TotpRecord().copyWith({.id = 1'000'000'000'007, .name = u"邮箱"_s, .password = u"hunter2"_s})};
    WrappingHost m_host{u"0123456789abcdef0123456789abcdef"_s};
    SecurityService m_security{[] { return 1'000'000ms; }};
    MmkvVaultRowStore m_store;
};

TEST_F(RowStoreKeysTest, PlainVaultRowsOpenWithTheLocalDeviceKeyAtTheNextStart)
{
    // The result is the number of records moved, here both.
    EXPECT_EQ(runSync(m_store.migrateLegacyRecordsIfNeeded(start()->migration(false))), 2);
    expectRowsOpen(VaultRowEncryptionMode::device);
}

TEST_F(RowStoreKeysTest, EncryptedVaultRowsOpenWithTheRestoredMasterKey)
{
    const auto app = start();
    // Comes before migration(true), which copies the master key. The unlock also has to leave the
    // key on the device, as the new start in expectRowsOpen restores it without a password.
    ASSERT_TRUE(runSync(
        app->keys.unlockWithPassword(kRowAuthHash, 60000, QString(), SecureBytes(kRowMasterKey), kRowSaltBase64)));
    EXPECT_EQ(runSync(m_store.migrateLegacyRecordsIfNeeded(app->migration(true))), 2);
    expectRowsOpen(VaultRowEncryptionMode::master);
}

TEST_F(RowStoreKeysTest, AnUnavailableDeviceKeyLeavesTheCacheForLater)
{
    // A device key exists but the host cannot open it right now.
    runSync(start()->deviceKeys.getOrCreateKey());
    m_host.state().unwrap = WrappingHost::Mode::answersNull;

    // The failure must leave no half-moved state: no row is written and the old cache stays, so
    // the records still exist in one place.
    EXPECT_THROW(runSync(m_store.migrateLegacyRecordsIfNeeded(start()->migration(false))), LocalDeviceKeyUnavailable);
    EXPECT_TRUE(runSync(m_store.getAllRows()).isEmpty());
    EXPECT_TRUE(AppStorage::instance().getStringSync(StorageKeys::cachedRecords).has_value());

    m_host.state().unwrap = WrappingHost::Mode::works;
    // The same call then moves both records, which shows that the failed attempt was not recorded
    // as done.
    EXPECT_EQ(runSync(m_store.migrateLegacyRecordsIfNeeded(start()->migration(false))), 2);
    expectRowsOpen(VaultRowEncryptionMode::device);
}

} // namespace
