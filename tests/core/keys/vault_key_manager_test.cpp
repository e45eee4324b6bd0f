/*
 * Checks how a vault key manager gains, keeps and gives up the 32-byte master key, and what it
 * seals with that key. An unlock by password or known key is tested against the auth hash, then
 * the vault parameters are cached and the key is bound to the device as a text wrapped by a fake
 * host. Later steps build a second manager over the same store and host, so whatever it restores
 * must have come from there and not from memory. The tests read the store directly to see what was
 * really written, and switch the host's wrap or unwrap off to reach the failure paths. The last
 * group seals records and rows, locked and unlocked, and compares what stays readable with what
 * goes into the payload.
 */
#include "config/crypto_constants.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/format_exception.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake_device_owner_authenticator.h"
#include "wrapping_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The vault of these tests, checked with Python's hashlib (see
// vault_key_derivation_test.cpp): PBKDF2-HMAC-SHA256 of the password over the
// salt bytes 00..0f, 60000 rounds, and its auth hash.
const QString kPassword = u"correct horse 电池 staple"_s;
const QString kSaltBase64 = u"AAECAwQFBgcICQoLDA0ODw=="_s;
const QString kAuthHash = u"de06a9fbdf3585181cdf0fe989120800ac15d109815985b4f9ddac8eed36f682"_s;
const QByteArray kMasterKey = QByteArray::fromHex("3daf7c4dfb2098b5add56753c85fde0329f302e722c903f23d8c49c0a78bd177");
const QString kDeviceId = u"0123456789abcdef0123456789abcdef"_s;

// Reads the store past the manager, so a test sees the raw text that was written. An absent key
// gives nullopt, which is how the tests tell a removed binding from a kept one.
std::optional<QString> stored(QLatin1String key)
{
    return AppStorage::instance().getStringSync(key);
}

// Each content member has a value, so one that is lost, or left readable in a sealed copy, shows
// up in a comparison. The sync version 9 is also what rows take over when no version is passed to
// them.
TotpRecord sampleRecord()
{
    return TotpRecord().copyWith({.id = 1700000000000001,
                                  .name = u"GitHub"_s,
                                  .issuer = u"GitHub Inc."_s,
                                  .secret = u"JBFHX9CSUMMI2IFV"_s,
                                  .digits = 8,
                                  .iconKey = u"github"_s,
                                  .isFavorite = true,
                                  .password = u"hunter2"_s,
                                  .notes = u"备注"_s,
                                  .folder = u"工作"_s,
                                  .syncVersion = 9,
                                  .createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC),
                                  .updatedAt = QDateTime::fromMSecsSinceEpoch(1700000100000, Qt::UTC)});
}

// Members are built in the order they are declared: the host comes first because the rescue
// service and the wrapper take its messenger, and the manager last because it takes the others.
// Changing that order would hand out members that are not built yet.
class VaultKeyManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        // Pins the platform, so the results do not depend on the machine that runs the tests.
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        m_security.setAuthenticator(m_owner);
    }
    void TearDown() override
    {
        // The override is static and outlives the fixture; left set, it would leak into the next
        // test in the same process.
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppStorage::resetForTesting();
    }

    static RescueBackupService::Environment rescueEnvironment(ChannelMessenger *messenger)
    {
        RescueBackupService::Environment environment;
        environment.messenger = messenger;
        // The lambda captures nothing, so its coroutine cannot be left with a dangling closure
        // once this function has returned.
        environment.hasAcceptedPrivacyAgreement = []() -> QCoro::Task<bool> { co_return false; };
        return environment;
    }

    // A manager as the next start of the app has it: same store, same host.
    std::unique_ptr<VaultKeyManager> nextStart()
    {
        return std::make_unique<VaultKeyManager>(AppStorage::instance(), m_security, m_rescue, m_wrapper);
    }

    // Runs the real derivation from the password, which costs 60000 rounds or more each time.
    // Tests that do not check the derivation itself use unlockWithKnownKey instead.
    bool unlock(VaultKeyManager &keys, const QString &password = kPassword, qint64 iterations = 60000)
    {
        return runSync(keys.unlockWithPassword(kAuthHash, iterations, password, std::nullopt, kSaltBase64));
    }

    // Unlocks with the known key, without spending a derivation.
    bool unlockWithKnownKey(VaultKeyManager &keys, qint64 iterations = 60000)
    {
        // The empty password is not used for a derivation, as the given key takes its place. That
        // key must still match the auth hash; a wrong one is refused just like a wrong password.
        return runSync(keys.unlockWithPassword(kAuthHash, iterations, QString(), SecureBytes(kMasterKey), kSaltBase64));
    }

    WrappingHost m_host{kDeviceId};
    RescueBackupService m_rescue{rescueEnvironment(m_host.messenger())};
    DeviceSecretWrapper m_wrapper{m_host.messenger()};
    std::shared_ptr<FakeDeviceOwnerAuthenticator> m_owner = std::make_shared<FakeDeviceOwnerAuthenticator>();
    // The function handed in returns the same 1,000,000 ms at each call, so no result hangs on the
    // real clock.
    SecurityService m_security{[] { return 1'000'000ms; }};
    VaultKeyManager m_keys{AppStorage::instance(), m_security, m_rescue, m_wrapper};
};

TEST_F(VaultKeyManagerTest, PasswordUnlockCachesParamsAndBindsTheKey)
{
    ASSERT_TRUE(unlock(m_keys));
    ASSERT_TRUE(m_keys.masterKey().has_value());
    // Equality with the independently computed key proves the whole derivation: the text encoding
    // of the password, the salt decoding and the round count.
    EXPECT_EQ(m_keys.masterKey()->toByteArray(), kMasterKey);

    const CachedVaultParams params = runSync(m_keys.getCachedVaultParams());
    EXPECT_EQ(params.vaultSalt, kSaltBase64);
    EXPECT_EQ(params.vaultAuthHash, kAuthHash);
    EXPECT_EQ(params.vaultKdfIterations, u"60000"_s);
    // An unlock passes no recovery members, and the store began empty, so both must read as
    // absent.
    EXPECT_FALSE(params.recoverySalt.has_value());
    EXPECT_FALSE(params.recoveryEncryptedKey.has_value());

    // Bound only as a host-wrapped text, which tells nothing of the key.
    const auto bound = stored(StorageKeys::vkeyEncMasterKey);
    ASSERT_TRUE(bound.has_value());
    EXPECT_TRUE(bound->startsWith(u"ls1:"_s));
    // The fake host's text is a prefix and a random UUID, so the key could show up here only if
    // the manager itself had written it.
    EXPECT_FALSE(bound->contains(QString::fromLatin1(kMasterKey.toBase64())));
}

TEST_F(VaultKeyManagerTest, WrongPasswordLeavesEverythingAsItWas)
{
    // Only the last letter is missing. Since nothing is cached or bound afterwards, the auth hash
    // has to be compared before the first write.
    EXPECT_FALSE(unlock(m_keys, u"correct horse 电池 stapl"_s));
    EXPECT_FALSE(m_keys.hasMasterKey());
    EXPECT_FALSE(stored(StorageKeys::vkeyCachedVaultAuthHash).has_value());
    EXPECT_FALSE(stored(StorageKeys::vkeyEncMasterKey).has_value());

    // Unlocked under the right key, a wrong attempt does not touch it.
    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    // It has the right length of 32 bytes, so it is the auth hash that refuses it and not a length
    // check.
    const SecureBytes wrongKey(32, '\x01');
    EXPECT_FALSE(runSync(m_keys.unlockWithPassword(kAuthHash, 60000, QString(), wrongKey, kSaltBase64)));
    EXPECT_EQ(m_keys.masterKey()->toByteArray(), kMasterKey);

    // Malformed input answers false instead of failing.
    EXPECT_FALSE(runSync(m_keys.unlockWithPassword(kAuthHash, 60000, QString(), SecureBytes(16, 'x'), kSaltBase64)));
    // The password is correct here, so the false comes from the salt alone: the asterisk is
    // outside the base64 alphabet, and the decoding must not quietly skip it.
    EXPECT_FALSE(runSync(m_keys.unlockWithPassword(kAuthHash, 60000, kPassword, std::nullopt, u"not*base64"_s)));
    EXPECT_EQ(m_keys.masterKey()->toByteArray(), kMasterKey);
}

TEST_F(VaultKeyManagerTest, IterationCountsFromOutsideAreClamped)
{
    // 59,999 and 2,000,001 are used as 60000: the vault still opens.
    EXPECT_TRUE(unlock(m_keys, kPassword, 59999));
    EXPECT_EQ(stored(StorageKeys::vkeyCachedVaultKdfIterations), u"60000"_s);
    // A value above the range falls back to 60000, not to the nearest limit of 2,000,000.
    EXPECT_TRUE(unlockWithKnownKey(m_keys, 2000001));
    EXPECT_EQ(stored(StorageKeys::vkeyCachedVaultKdfIterations), u"60000"_s);
    // The upper limit itself is accepted and stored. Two million rounds would not yield this key,
    // so the unlock also shows that a known key is checked without deriving anything.
    EXPECT_TRUE(unlockWithKnownKey(m_keys, 2000000));
    EXPECT_EQ(stored(StorageKeys::vkeyCachedVaultKdfIterations), u"2000000"_s);

    // The cached count is text and may hold anything. Surrounding blanks are ignored, both limits
    // are inclusive, and whatever is not a plain integer gives 60000: "1e5" is refused although
    // 100000 would be in range, and 99999999999 does not even fit a 32-bit int.
    const struct
    {
        std::optional<QString> text;
        int expected;
    } cases[] = {
        {std::nullopt, 60000}, {u"70000"_s, 70000},       {u" 70000 "_s, 70000}, {u"2000000"_s, 2000000},
        {u"2000001"_s, 60000}, {u"59999"_s, 60000},       {u"abc"_s, 60000},     {u"-70000"_s, 60000},
        {u"1e5"_s, 60000},     {u"99999999999"_s, 60000}, {u""_s, 60000},        {u"70000.0"_s, 60000},
    };
    for (const auto &c : cases) {
        // The absent case has to remove the entry, because the unlock above left 2000000 there and
        // that would be read back instead of the default.
        if (c.text)
            AppStorage::instance().setStringSync(StorageKeys::vkeyCachedVaultKdfIterations, *c.text);
        else
            AppStorage::instance().removeSync(StorageKeys::vkeyCachedVaultKdfIterations);
        EXPECT_EQ(runSync(m_keys.getCachedVaultKdfIterations()), c.expected)
            << c.text.value_or(u"<absent>"_s).toStdString();
    }
}

TEST_F(VaultKeyManagerTest, CachedParamsKeepRecoveryMembersOnlyWhenGiven)
{
    // A count of 1 comes back as 60000, so the range is enforced on this direct path too and not
    // just on an unlock.
    runSync(m_keys.cacheVaultParams(u"hash"_s, 1, u"salt"_s, u"rsalt"_s, u"renc"_s));
    CachedVaultParams params = runSync(m_keys.getCachedVaultParams());
    EXPECT_EQ(params.recoverySalt, u"rsalt"_s);
    EXPECT_EQ(params.recoveryEncryptedKey, u"renc"_s);
    EXPECT_EQ(params.vaultKdfIterations, u"60000"_s);

    // Leaving out the recovery arguments means "leave them alone", not "remove them": the hash
    // becomes hash2 while rsalt stays. A caller that wants them gone has to clear the parameters.
    runSync(m_keys.cacheVaultParams(u"hash2"_s, 80000, u"salt2"_s));
    params = runSync(m_keys.getCachedVaultParams());
    EXPECT_EQ(params.vaultAuthHash, u"hash2"_s);
    EXPECT_EQ(params.recoverySalt, u"rsalt"_s); // kept

    AppStorage::instance().setStringSync(StorageKeys::vkeyEncMasterKey, u"ls1:bound"_s);
    runSync(m_keys.clearCachedVaultParams());
    params = runSync(m_keys.getCachedVaultParams());
    // The optionals are tested for presence, not for content, so a member reset to an empty text
    // would fail here.
    EXPECT_FALSE(params.vaultSalt || params.vaultAuthHash || params.recoverySalt || params.recoveryEncryptedKey ||
                 params.vaultKdfIterations);
    EXPECT_TRUE(stored(StorageKeys::vkeyEncMasterKey).has_value()); // not one of the five
}

TEST_F(VaultKeyManagerTest, DeviceBoundKeyIsRestoredAtTheNextStart)
{
    // Unlocking also binds the key, so no separate call is needed before the next start.
    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    const auto keys = nextStart();
    EXPECT_FALSE(keys->hasMasterKey());
    ASSERT_TRUE(runSync(keys->restoreMasterKeyFromDevice()));
    EXPECT_EQ(keys->masterKey()->toByteArray(), kMasterKey);
    // Restoring from the device does not ask the owner; that check belongs to
    // unlockWithBiometrics.
    EXPECT_TRUE(m_owner->prompts.isEmpty());
}

TEST_F(VaultKeyManagerTest, DeviceBoundKeyIsNotRestoredOnceTheHostCannotOpenIt)
{
    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    const auto bound = stored(StorageKeys::vkeyEncMasterKey);

    // A null answer and a missing method are handled alike: the restore fails, yet the binding
    // stays, since neither proves that the text is damaged.
    for (const auto mode : {WrappingHost::Mode::answersNull, WrappingHost::Mode::notOffered}) {
        m_host.state().unwrap = mode;
        const auto keys = nextStart();
        EXPECT_FALSE(runSync(keys->restoreMasterKeyFromDevice()));
        EXPECT_FALSE(keys->hasMasterKey());
        // Kept: once the host can open it again, so can the app.
        EXPECT_EQ(stored(StorageKeys::vkeyEncMasterKey), bound);
    }

    // A key of 31 bytes does not unlock.
    m_host.state().unwrap = WrappingHost::Mode::works;
    // The host still answers with success but hands over 32 - 1 = 31 bytes, so the length has to
    // be checked on the app's side.
    m_host.state().truncateBy = 1;
    EXPECT_FALSE(runSync(nextStart()->restoreMasterKeyFromDevice()));

    m_host.state().truncateBy = 0;
    // Works again with the same stored text, so the short answer did not cost the binding either.
    EXPECT_TRUE(runSync(nextStart()->restoreMasterKeyFromDevice()));
}

TEST_F(VaultKeyManagerTest, WithoutTheHostsWrapTheKeyIsNotKeptOnTheDevice)
{
    for (const auto mode :
         {WrappingHost::Mode::answersNull, WrappingHost::Mode::notOffered, WrappingHost::Mode::foreignPrefix}) {
        // An earlier binding goes too: it may hold a key this vault no longer uses.
        AppStorage::instance().setStringSync(StorageKeys::vkeyEncMasterKey, u"ls1:earlier"_s);
        m_host.state().wrap = mode;
        // The unlock succeeds even though the binding fails: keeping the key on the device is an
        // extra, and the vault is usable without it. With foreignPrefix the host does answer, but
        // a text starting with "zz9:" is not accepted as a binding.
        ASSERT_TRUE(unlockWithKnownKey(m_keys));
        EXPECT_TRUE(m_keys.hasMasterKey());
        EXPECT_FALSE(stored(StorageKeys::vkeyEncMasterKey).has_value()) << int(mode);
        EXPECT_FALSE(runSync(nextStart()->restoreMasterKeyFromDevice()));
    }
}

TEST_F(VaultKeyManagerTest, EarlierDeviceDerivedSealMovesUnderTheHostsWrap)
{
    // A string_view need not end in a zero byte, so its length is passed along when it is turned
    // into a QString.
    const std::string_view label = CryptoConstants::kVaultDeviceBindingLabel;
    // The older seal's key comes from the label followed by the device id. The id must equal the
    // one the fake host reports, or the manager would derive another key and could not open the
    // seal.
    const SecureBytes protectionKey =
        RescueBackupService::deriveKey(QString(QString::fromLatin1(label.data(), qsizetype(label.size())) + kDeviceId));
    const QString legacy = VaultCryptoService::instance().encryptBytes(kMasterKey, protectionKey);

    AppStorage::instance().setStringSync(StorageKeys::vkeyEncMasterKey, legacy);
    // One restore does two things: it opens the older seal and replaces it in the store with a
    // host-wrapped text, which the next start then opens.
    ASSERT_TRUE(runSync(m_keys.restoreMasterKeyFromDevice()));
    EXPECT_EQ(m_keys.masterKey()->toByteArray(), kMasterKey);
    const auto moved = stored(StorageKeys::vkeyEncMasterKey);
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(moved->startsWith(u"ls1:"_s));
    EXPECT_TRUE(runSync(nextStart()->restoreMasterKeyFromDevice()));

    // When the host cannot take it, the readable copy is dropped after use.
    AppStorage::instance().setStringSync(StorageKeys::vkeyEncMasterKey, legacy);
    m_host.state().wrap = WrappingHost::Mode::answersNull;
    const auto keys = nextStart();
    // The restore still succeeds for this session, but with nothing left in the store a later
    // start can no longer restore the key.
    EXPECT_TRUE(runSync(keys->restoreMasterKeyFromDevice()));
    EXPECT_FALSE(stored(StorageKeys::vkeyEncMasterKey).has_value());

    // A seal under another device's key does not open.
    AppStorage::instance().setStringSync(StorageKeys::vkeyEncMasterKey,
                                         VaultCryptoService::instance().encryptBytes(kMasterKey, SecureBytes(32, 'k')));
    EXPECT_FALSE(runSync(nextStart()->restoreMasterKeyFromDevice()));
}

TEST_F(VaultKeyManagerTest, BiometricUnlockAsksTheOwnerFirst)
{
    // Nothing bound: no prompt.
    EXPECT_FALSE(runSync(m_keys.unlockWithBiometrics()));
    EXPECT_TRUE(m_owner->prompts.isEmpty());

    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    m_owner->outcome = FakeDeviceOwnerAuthenticator::Outcome::refused;
    // A new manager is needed, because m_keys already holds the key and could not show that a
    // refusal leaves it locked.
    auto keys = nextStart();
    EXPECT_FALSE(runSync(keys->unlockWithBiometrics()));
    EXPECT_FALSE(keys->hasMasterKey());
    EXPECT_EQ(m_owner->prompts.size(), 1);
    // The owner's answer comes before the host is asked, so after a refusal the key was never
    // unwrapped. The unlock above does not count, as it only wraps.
    EXPECT_EQ(m_host.state().unwrapCalls, 0);

    // A refusal is not remembered: the same manager asks again and unlocks once the owner agrees.
    m_owner->outcome = FakeDeviceOwnerAuthenticator::Outcome::accepted;
    EXPECT_TRUE(runSync(keys->unlockWithBiometrics()));
    EXPECT_EQ(keys->masterKey()->toByteArray(), kMasterKey);
}

TEST_F(VaultKeyManagerTest, ClearingTheBindingWinsOverAWrapUnderWay)
{
    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    // A QCoro task starts running when it is called, so the persisting is already under way when
    // the clearing comes. When it resumes it must notice that and not store its text.
    QCoro::Task<> persisting = m_keys.persistMasterKeyForBiometrics(SecureBytes(kMasterKey));
    runSync(m_keys.clearPersistedBiometricKey());
    // The task is run to its end before the store is read; otherwise a late write could slip in
    // after the check.
    runSync(std::move(persisting));
    EXPECT_FALSE(stored(StorageKeys::vkeyEncMasterKey).has_value());
}

TEST_F(VaultKeyManagerTest, LockWipesTheKeyInPlace)
{
    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    // The view points into the manager's own buffer and is read again after the lock. That is
    // valid only because lock() overwrites the bytes where they are; freeing or replacing the
    // buffer would leave the view dangling.
    const QByteArrayView memory = m_keys.masterKeyStorageForTesting();
    EXPECT_EQ(QByteArray(memory.data(), memory.size()), kMasterKey);

    m_keys.lock();
    EXPECT_FALSE(m_keys.hasMasterKey());
    EXPECT_FALSE(m_keys.masterKey().has_value());
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](char c) { return c == 0; }));

    // A key of the wrong length throws here, whereas the unlock calls answer false. The manager
    // stays locked after the throw.
    EXPECT_THROW(m_keys.setMasterKey(QByteArray(31, 'k')), FormatException);
    EXPECT_FALSE(m_keys.hasMasterKey());
}

TEST_F(VaultKeyManagerTest, LockedSealingAndOpeningReportNothingDone)
{
    const TotpRecord record = sampleRecord();
    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    // The results are dereferenced unchecked, which is fine only while the manager is unlocked;
    // sealing answers nullopt once it is locked.
    const TotpRecord serverCopy = *m_keys.encryptRecord(record);
    const EncryptedVaultRow masterRow = *m_keys.encryptLocalRow(record, {}, true);
    m_keys.lock();

    EXPECT_FALSE(m_keys.encryptRecord(record).has_value());
    EXPECT_FALSE(m_keys.encryptLocalRow(record, {}, true).has_value());
    // The device key has the proper 32 bytes but does not help, since the row was sealed in master
    // mode.
    EXPECT_FALSE(m_keys.decryptLocalRow(masterRow, SecureBytes(32, 'd')).success);

    // Two sealed records around a plain one: the plain one needs no key, so 2 of 3 count as
    // failures.
    const QList<TotpRecord> records = {serverCopy, TotpRecord().copyWith({.id = 5, .name = u"plain"_s}), serverCopy};
    const RecordsDecryptResult result = m_keys.decryptRecordsWithStatus(records);
    EXPECT_TRUE(result.vaultLocked);
    EXPECT_EQ(result.failureCount, 2); // every sealed record counts as not opened
    // Records that could not be opened stay in the list at their old place, still sealed.
    // decryptRecords instead gives no list at all when the vault is locked.
    ASSERT_EQ(result.records.size(), 3);
    EXPECT_EQ(result.records[0].encryptedPayload(), serverCopy.encryptedPayload());
    EXPECT_FALSE(m_keys.decryptRecords(records).has_value());
}

TEST_F(VaultKeyManagerTest, ServerCopyCarriesContentOnlyInThePayload)
{
    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    const TotpRecord record = sampleRecord();
    const TotpRecord copy = *m_keys.encryptRecord(record);

    // Id, digits, sync version and update time stay readable beside the payload, while names,
    // secrets, notes, folder, icon and the favorite flag move inside it.
    EXPECT_EQ(copy.id(), record.id());
    EXPECT_EQ(copy.digits(), 8);
    EXPECT_EQ(copy.syncVersion(), 9);
    EXPECT_EQ(copy.updatedAt(), record.updatedAt());
    EXPECT_EQ(copy.name(), QString());
    EXPECT_FALSE(copy.issuer() || copy.secret() || copy.password() || copy.notes() || copy.folder() || copy.iconKey());
    EXPECT_FALSE(copy.isFavorite());
    ASSERT_TRUE(copy.encryptedPayload().has_value());
    EXPECT_FALSE(copy.encryptedPayload()->contains(u"JBFHX9CSUMMI2IFV"_s));

    QString tampered = *copy.encryptedPayload();
    // Swapping A for B, and anything else for A, guarantees a real change within the base64
    // alphabet. The third character from the end is taken because base64 padding fills two places
    // at most.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == u'A' ? u'B' : u'A';
    const QList<TotpRecord> records = {copy, copy.copyWith({.encryptedPayload = tampered})};
    const RecordsDecryptResult result = m_keys.decryptRecordsWithStatus(records);
    EXPECT_FALSE(result.vaultLocked);
    // One damaged record is counted and skipped; the intact one beside it is still opened.
    EXPECT_EQ(result.failureCount, 1);
    EXPECT_EQ(result.records[0].secret(), u"JBFHX9CSUMMI2IFV"_s);
    EXPECT_EQ(result.records[0].folder(), u"工作"_s);
    EXPECT_EQ(result.records[1].encryptedPayload(), tampered); // left as it was
}

TEST_F(VaultKeyManagerTest, LocalRowsRoundTrip)
{
    const TotpRecord record = sampleRecord();
    const SecureBytes deviceKey = SecureBytes::takeFrom(QByteArray(32, '\x42'));

    // The false selects the device key, so this works although the vault was never unlocked.
    // Versions not passed are taken from the record, hence 9 for both, and the row starts clean
    // with no pending operation.
    const EncryptedVaultRow row = *m_keys.encryptLocalRow(record, deviceKey, false);
    EXPECT_EQ(row.encryptionMode(), VaultRowEncryptionMode::device);
    EXPECT_EQ(row.syncVersion(), 9);
    EXPECT_EQ(row.baseSyncVersion(), 9);
    EXPECT_FALSE(row.dirty());
    EXPECT_FALSE(row.pendingOp().has_value());

    const LocalRowDecryptResult opened = m_keys.decryptLocalRow(row, deviceKey);
    ASSERT_TRUE(opened.success);
    EXPECT_EQ(opened.record.secret(), u"JBFHX9CSUMMI2IFV"_s);
    EXPECT_EQ(opened.record.syncVersion(), 9);
    EXPECT_FALSE(opened.record.encryptedPayload().has_value());

    // Explicit values win over the record's own: 12 and 11 are stored although the record says 9.
    const EncryptedVaultRow dirty =
        *m_keys.encryptLocalRow(record, deviceKey, false, 12, 11, true, VaultPendingOp::update);
    EXPECT_EQ(dirty.syncVersion(), 12);
    EXPECT_EQ(dirty.baseSyncVersion(), 11);
    EXPECT_TRUE(dirty.dirty());
    EXPECT_EQ(dirty.pendingOp(), VaultPendingOp::update);

    // A 16-byte device key seals nothing and opens nothing.
    const SecureBytes shortKey(16, 'k');
    EXPECT_FALSE(m_keys.encryptLocalRow(record, shortKey, false).has_value());
    // A failed opening still hands back the id and the sealed payload with an empty name, so a
    // caller can keep the row and try again later.
    const LocalRowDecryptResult failed = m_keys.decryptLocalRow(row, shortKey);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.record.id(), record.id());
    EXPECT_EQ(failed.record.encryptedPayload(), row.encryptedPayload());
    EXPECT_EQ(failed.record.name(), QString());
    // Another device's key fails the MAC.
    EXPECT_FALSE(m_keys.decryptLocalRow(row, SecureBytes(32, '\x43')).success);

    // Needed only from here on, as a master row cannot be sealed without the master key.
    ASSERT_TRUE(unlockWithKnownKey(m_keys));
    const EncryptedVaultRow masterRow = *m_keys.encryptLocalRow(record, {}, true);
    EXPECT_EQ(masterRow.encryptionMode(), VaultRowEncryptionMode::master);
    // A master row opens with the master key whatever device key is given.
    EXPECT_TRUE(m_keys.decryptLocalRow(masterRow, shortKey).success);
}

} // namespace
