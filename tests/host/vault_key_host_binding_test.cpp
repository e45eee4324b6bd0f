#include "device_channel_handler.h"
#include "device_seal_key_store.h"
#include "fake_keyring.h"

#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kSaltBase64 = u"AAECAwQFBgcICQoLDA0ODw=="_s;
// SHA-256 over the key, the vault-auth label and the salt (see the core key tests).
const QString kAuthHash = u"de06a9fbdf3585181cdf0fe989120800ac15d109815985b4f9ddac8eed36f682"_s;
const QByteArray kMasterKey = QByteArray::fromHex("3da3b56e8fa0fd0ff7c4e3c623d4d60cddef1bcdf0d56d9c8d7607da5e6fbf64");

std::optional<QString> stored(QLatin1String key)
{
    return AppStorage::instance().getStringSync(key);
}

// One start of the app inside the real host program: the host's device
// channel over its own data folder, and the app's key services talking to it.
struct AppStart
{
    // Without `keyring` the host keeps its seal key in a file of `hostFolder`.
    explicit AppStart(const QString &hostFolder, std::shared_ptr<FakeKeyringState> keyring = nullptr)
        : handler(hostFolder, std::make_unique<QSettings>(hostFolder + u"/settings.ini"_s, QSettings::IniFormat),
                  std::make_shared<DeviceSealKeyStore>(hostFolder, keyringOf(keyring)), &messenger)
    {}

    static std::unique_ptr<SealKeyBackend> keyringOf(const std::shared_ptr<FakeKeyringState> &state)
    {
        if (!state) return nullptr;
        return std::make_unique<FakeKeyring>(state);
    }

    static RescueBackupService::Environment rescueEnvironment(ChannelMessenger *messenger)
    {
        RescueBackupService::Environment environment;
        environment.messenger = messenger;
        environment.hasAcceptedPrivacyAgreement = []() -> QCoro::Task<bool> { co_return false; };
        return environment;
    }

    ChannelMessenger messenger;
    DeviceChannelHandler handler;
    DeviceSecretWrapper wrapper{&messenger};
    RescueBackupService rescue{rescueEnvironment(&messenger)};
    SecurityService security{[] { return 1'000'000ms; }};
    VaultKeyManager keys{AppStorage::instance(), security, rescue, wrapper};
    LocalDeviceKeyService deviceKeys{AppStorage::instance(), wrapper, rescue};
};

class VaultKeyHostBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_hostFolder.isValid());
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    }
    void TearDown() override
    {
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppStorage::resetForTesting();
    }

    // The host's seal key file now holds something that is not a key: the
    // host can neither wrap nor unwrap, and must not make a new key.
    void damageSealKey()
    {
        QFile file(m_hostFolder.filePath(FileSealKeyBackend::fileName()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("short");
    }

    QTemporaryDir m_hostFolder;
};

TEST_F(VaultKeyHostBinding, MasterKeyBoundByTheHostReturnsAtTheNextStart)
{
    auto keyring = std::make_shared<FakeKeyringState>();
    {
        AppStart first(m_hostFolder.path(), keyring);
        ASSERT_TRUE(
            runSync(first.keys.unlockWithPassword(kAuthHash, 60000, QString(), SecureBytes(kMasterKey), kSaltBase64)));
    }
    const auto bound = stored(StorageKeys::vkeyEncMasterKey);
    ASSERT_TRUE(bound.has_value());
    EXPECT_TRUE(bound->startsWith(DeviceChannelHandler::wrapPrefix()));

    AppStart second(m_hostFolder.path(), keyring);
    ASSERT_TRUE(runSync(second.keys.restoreMasterKeyFromDevice()));
    EXPECT_EQ(second.keys.masterKey()->toByteArray(), kMasterKey);
}

TEST_F(VaultKeyHostBinding, KeyFileBesideTheDataBindsNoMasterKey)
{
    // Without a keyring a copy of the data folder carries the seal key along:
    // the master key must not be opened by it. The device key and the session
    // token are still wrapped; the folder's modes protect those.
    {
        AppStart first(m_hostFolder.path());
        ASSERT_TRUE(
            runSync(first.keys.unlockWithPassword(kAuthHash, 60000, QString(), SecureBytes(kMasterKey), kSaltBase64)));
        EXPECT_TRUE(first.keys.hasMasterKey());
        EXPECT_EQ(runSync(first.deviceKeys.getOrCreateKey()).size(), 32);
    }
    EXPECT_FALSE(stored(StorageKeys::vkeyEncMasterKey).has_value());
    const auto deviceKey = stored(StorageKeys::localDeviceKeyV1);
    EXPECT_TRUE(deviceKey && deviceKey->startsWith(DeviceChannelHandler::wrapPrefix()));

    AppStart second(m_hostFolder.path());
    EXPECT_FALSE(runSync(second.keys.restoreMasterKeyFromDevice()));
    EXPECT_FALSE(second.keys.hasMasterKey());
}

TEST_F(VaultKeyHostBinding, BindingMadeWhileTheKeyLayInAFileOpensOnceAndGoes)
{
    // An earlier build bound the master key under the key file.
    {
        AppStart first(m_hostFolder.path());
        QByteArray plain = kMasterKey;
        const auto wrapped = runSync(first.wrapper.wrapSecret(plain));
        ASSERT_TRUE(wrapped.has_value());
        AppStorage::instance().setStringSync(StorageKeys::vkeyEncMasterKey, *wrapped);
    }
    AppStart second(m_hostFolder.path());
    ASSERT_TRUE(runSync(second.keys.restoreMasterKeyFromDevice()));
    EXPECT_EQ(second.keys.masterKey()->toByteArray(), kMasterKey);
    EXPECT_FALSE(stored(StorageKeys::vkeyEncMasterKey).has_value());
}

TEST_F(VaultKeyHostBinding, NothingIsRestoredOrReplacedWhileTheHostsKeyIsUnreadable)
{
    {
        AppStart first(m_hostFolder.path());
        ASSERT_TRUE(
            runSync(first.keys.unlockWithPassword(kAuthHash, 60000, QString(), SecureBytes(kMasterKey), kSaltBase64)));
        EXPECT_EQ(runSync(first.deviceKeys.getOrCreateKey()).size(), 32);
    }
    const auto boundMaster = stored(StorageKeys::vkeyEncMasterKey);
    const auto boundDeviceKey = stored(StorageKeys::localDeviceKeyV1);
    ASSERT_TRUE(boundDeviceKey && boundDeviceKey->startsWith(DeviceChannelHandler::wrapPrefix()));

    damageSealKey();
    {
        AppStart second(m_hostFolder.path());
        EXPECT_FALSE(runSync(second.keys.restoreMasterKeyFromDevice()));
        EXPECT_FALSE(second.keys.hasMasterKey());
        EXPECT_THROW(runSync(second.deviceKeys.getOrCreateKey()), LocalDeviceKeyUnavailable);
        EXPECT_EQ(stored(StorageKeys::vkeyEncMasterKey), boundMaster);
        EXPECT_EQ(stored(StorageKeys::localDeviceKeyV1), boundDeviceKey);

        // The password still opens the vault, but the key is not kept on the
        // device while the host cannot wrap it.
        ASSERT_TRUE(
            runSync(second.keys.unlockWithPassword(kAuthHash, 60000, QString(), SecureBytes(kMasterKey), kSaltBase64)));
        EXPECT_FALSE(stored(StorageKeys::vkeyEncMasterKey).has_value());
    }
    AppStart third(m_hostFolder.path());
    EXPECT_FALSE(runSync(third.keys.restoreMasterKeyFromDevice()));
}

} // namespace
