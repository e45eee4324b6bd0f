/*
 * Checks how the local device key is made, stored, reopened and refused. Each test calls
 * getOrCreateKey through runSync and then reads the stored text straight from AppStorage, so the
 * returned key and the saved form are checked apart. AppStorage is shared by the process, while a
 * LocalDeviceKeyService holds its own cache; a new service over the same storage therefore plays
 * the part of a restart. The wrapping host's state is changed between calls to choose whether
 * wrapping and unwrapping work.
 */
#include "config/crypto_constants.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/json_file_storage_backend.h"
#include "core/services/storage/storage_keys.h"
#include "core/storage/storage_test_support.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "wrapping_host.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kLocalDeviceId = u"fedcba9876543210fedcba9876543210"_s;

// Reads past the service, so a key it has cached cannot hide a changed or missing stored text.
// Gives nullopt when nothing is stored.
std::optional<QString> storedKeyText()
{
    return AppStorage::instance().getStringSync(StorageKeys::localDeviceKeyV1);
}

// The local-row wrapping key of a device, as the service derives it.
SecureBytes rowWrappingKey(const QString &deviceId)
{
    // The label goes in front of the device id, so this key differs from the rescue key, which is
    // derived from the bare id. The size is passed along because a string_view need not end in a
    // null.
    const std::string_view label = CryptoConstants::kRowKeyDeviceBindingLabel;
    return RescueBackupService::deriveKey(
        QString(QString::fromLatin1(label.data(), qsizetype(label.size())) + deviceId));
}

class LocalDeviceKeyServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Storage outlives a single test; a key left by an earlier one would be found here instead
        // of a new one being made.
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    }
    void TearDown() override
    {
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppStorage::resetForTesting();
    }

    // The service as a fresh start of the app has it (nothing cached).
    std::unique_ptr<LocalDeviceKeyService> start()
    {
        // Storage, wrapper and rescue service stay the same between starts, so a key that a second
        // start returns must have come from the stored text.
        return std::make_unique<LocalDeviceKeyService>(AppStorage::instance(), m_wrapper, m_rescue);
    }

    static RescueBackupService::Environment rescueEnvironment(ChannelMessenger *messenger)
    {
        RescueBackupService::Environment environment;
        environment.messenger = messenger;
        return environment;
    }

    // Declaration order matters: the wrapper and the rescue service are initialised from this
    // host's messenger, so the host has to come first.
    WrappingHost m_host{kLocalDeviceId};
    DeviceSecretWrapper m_wrapper{m_host.messenger()};
    RescueBackupService m_rescue{rescueEnvironment(m_host.messenger())};
};

TEST_F(LocalDeviceKeyServiceTest, MadeOnceStoredWrappedAndFoundAgain)
{
    const auto service = start();
    const SecureBytes key = runSync(service->getOrCreateKey());
    EXPECT_EQ(key.size(), 32);
    const auto stored = storedKeyText();
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->startsWith(u"ls1:"_s));

    // Cached for the process: no second host call.
    const int unwraps = m_host.state().unwrapCalls;
    EXPECT_EQ(runSync(service->getOrCreateKey()), key);
    EXPECT_EQ(m_host.state().unwrapCalls, unwraps);

    // The next start opens the same key.
    EXPECT_EQ(runSync(start()->getOrCreateKey()), key);
    // Opening an already wrapped key does not write it again.
    EXPECT_EQ(storedKeyText(), stored);
}

TEST_F(LocalDeviceKeyServiceTest, OverlappingFirstCallsShareOneKey)
{
    const auto service = start();
    // Both tasks exist before either is waited for. Without sharing, each could make a key of its
    // own, and the later write would leave the first caller holding a key that no restart can
    // find.
    QCoro::Task<SecureBytes> first = service->getOrCreateKey();
    QCoro::Task<SecureBytes> second = service->getOrCreateKey();
    const SecureBytes a = runSync(std::move(first));
    const SecureBytes b = runSync(std::move(second));
    EXPECT_EQ(a, b);
    // One wrap shows that a single key was made, and the next line that it is the one stored.
    EXPECT_EQ(m_host.state().wrapCalls, 1);
    EXPECT_EQ(runSync(start()->getOrCreateKey()), a);
}

TEST_F(LocalDeviceKeyServiceTest, StoredKeyThatDoesNotOpenIsNeverReplaced)
{
    const SecureBytes key = runSync(start()->getOrCreateKey());
    const auto stored = storedKeyText();

    // No answer and no such method both mean "cannot open now". Treating either as "no key yet"
    // would overwrite the key and lose whatever was sealed with it.
    for (const auto mode : {WrappingHost::Mode::answersNull, WrappingHost::Mode::notOffered}) {
        m_host.state().unwrap = mode;
        // A new service for each mode, as a cached key would answer without asking the host.
        const auto service = start();
        EXPECT_THROW(runSync(service->getOrCreateKey()), LocalDeviceKeyUnavailable);
        EXPECT_EQ(storedKeyText(), stored);
    }
    m_host.state().unwrap = WrappingHost::Mode::works;
    // Here the host does answer, but its result is cut short by one; a key of the wrong length
    // must be refused like a missing one.
    m_host.state().truncateBy = 1;
    EXPECT_THROW(runSync(start()->getOrCreateKey()), LocalDeviceKeyUnavailable);
    EXPECT_EQ(storedKeyText(), stored);

    // Once the host opens it again, the same key comes back; the failure was
    // not cached.
    const auto service = start();
    // From here one service instance sees the failure and the recovery, which is what shows that
    // it tries again.
    m_host.state().unwrap = WrappingHost::Mode::answersNull;
    EXPECT_THROW(runSync(service->getOrCreateKey()), LocalDeviceKeyUnavailable);
    m_host.state().unwrap = WrappingHost::Mode::works;
    m_host.state().truncateBy = 0;
    EXPECT_EQ(runSync(service->getOrCreateKey()), key);

    // A damaged text stays too.
    AppStorage::instance().setStringSync(StorageKeys::localDeviceKeyV1, u"garbage:text"_s);
    // The damage test below gets LocalDeviceKeyDamaged for this same text. It satisfies this check
    // too because that type derives from LocalDeviceKeyUnavailable.
    EXPECT_THROW(runSync(start()->getOrCreateKey()), LocalDeviceKeyUnavailable);
    EXPECT_EQ(storedKeyText(), u"garbage:text"_s);
}

TEST_F(LocalDeviceKeyServiceTest, WithoutTheHostsWrapTheKeyIsSealedToTheDeviceUntilItCanBe)
{
    m_host.state().wrap = WrappingHost::Mode::notOffered;
    const SecureBytes key = runSync(start()->getOrCreateKey());
    const auto sealed = storedKeyText();
    ASSERT_TRUE(sealed.has_value());
    EXPECT_FALSE(DeviceSecretWrapper::isNativeWrapped(*sealed));
    // Opened here without the service, which pins the sealed form to the device id and the row
    // label.
    EXPECT_EQ(VaultCryptoService::instance().decryptBytes(*sealed, rowWrappingKey(kLocalDeviceId)), key);

    // A plain vault still opens at the next start, while the host still cannot wrap.
    EXPECT_EQ(runSync(start()->getOrCreateKey()), key);
    EXPECT_EQ(storedKeyText(), sealed);

    // Once it can, the next opening moves the key under the host's wrap.
    m_host.state().wrap = WrappingHost::Mode::works;
    // The key itself must not change in the move, or rows sealed under it would no longer open.
    EXPECT_EQ(runSync(start()->getOrCreateKey()), key);
    const auto wrapped = storedKeyText();
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_TRUE(wrapped->startsWith(u"ls1:"_s));
    EXPECT_EQ(runSync(start()->getOrCreateKey()), key);
}

TEST_F(LocalDeviceKeyServiceTest, SealedKeyOfAnotherDeviceIdStaysStored)
{
    // Well formed and of the right length, 32 bytes; just the device id behind the sealing key
    // differs.
    const QString foreign =
        VaultCryptoService::instance().encryptBytes(SecureBytes(32, 'k'), rowWrappingKey(u"another-device"_s));
    AppStorage::instance().setStringSync(StorageKeys::localDeviceKeyV1, foreign);
    EXPECT_THROW(runSync(start()->getOrCreateKey()), LocalDeviceKeyUnavailable);
    EXPECT_EQ(storedKeyText(), foreign);
}

// Only a text that cannot be a key is called damaged (the failure page then
// offers a kept copy); a key store that is locked or away, a key of another
// device or a box that does not open stay "not now", and nothing is replaced.
TEST_F(LocalDeviceKeyServiceTest, DamageIsToldApartFromAKeyThatCannotBeOpenedNow)
{
    const SecureBytes key = runSync(start()->getOrCreateKey());
    const QString wrapped = storedKeyText().value_or(QString());
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
    const QString sealed = VaultCryptoService::instance().encryptBytes(key, rowWrappingKey(kLocalDeviceId));
    // Changes the second character of the second colon-separated part: in "abc:XYZ" the colon is
    // at 3, so index 5, the Y, becomes A. An A becomes B, so the text always differs yet keeps its
    // shape.
    QString changedMac = sealed;
    changedMac[changedMac.indexOf(u':') + 2] = changedMac[changedMac.indexOf(u':') + 2] == u'A' ? u'B' : u'A';

    const struct
    {
        const char *name;
        QString stored;
        WrappingHost::Mode unwrap;
        // True expects LocalDeviceKeyDamaged, false the plain LocalDeviceKeyUnavailable. Cutting
        // the wrapped text to 12 characters leaves the four of the prefix and eight of the body.
        bool damaged;
    } cases[] = {
        {"wrapped, its body overwritten", u"ls1:%not a box%"_s, WrappingHost::Mode::works, true},
        {"wrapped, cut short", wrapped.left(12), WrappingHost::Mode::works, true},
        {"wrapped, key store locked", wrapped, WrappingHost::Mode::answersNull, false},
        {"wrapped, damaged while the key store is locked", u"ls1:%%"_s, WrappingHost::Mode::answersNull, true},
        {"sealed, cut short", sealed.left(sealed.size() - 7), WrappingHost::Mode::works, true},
        {"sealed, one part lost", sealed.section(u':', 0, 1), WrappingHost::Mode::works, true},
        {"plain text", u"garbage:text"_s, WrappingHost::Mode::works, true},
        {"sealed, its check changed", changedMac, WrappingHost::Mode::works, false},
        {"sealed for another device",
         VaultCryptoService::instance().encryptBytes(key, rowWrappingKey(u"another-device"_s)),
         WrappingHost::Mode::works, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStorage::instance().setStringSync(StorageKeys::localDeviceKeyV1, c.stored);
        m_host.state().unwrap = c.unwrap;
        bool damaged = false;
        bool unavailable = false;
        // The derived type has to be caught first, or the handler for its base would take both. A
        // call that returns a key leaves both flags false, and one of the checks below fails.
        try {
            runSync(start()->getOrCreateKey());
        } catch (const LocalDeviceKeyDamaged &) {
            damaged = true;
        } catch (const LocalDeviceKeyUnavailable &) {
            unavailable = true;
        }
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(unavailable, !c.damaged);
        EXPECT_EQ(storedKeyText(), c.stored);
        // True for just two cases, the changed check and the other device: their shape is intact
        // although they do not open.
        EXPECT_EQ(LocalDeviceKeyService::isWellFormedSealedText(c.stored),
                  !c.damaged && !DeviceSecretWrapper::isNativeWrapped(c.stored))
            << "only for sealed texts";
    }
}

TEST_F(LocalDeviceKeyServiceTest, AStoreThatCannotBeReadNeverGetsANewKey)
{
    storage_test::FaultyBackend *store = storage_test::installFaultyBackend();
    const SecureBytes key = runSync(start()->getOrCreateKey());
    const auto stored = storedKeyText();
    ASSERT_TRUE(stored.has_value());

    // A failed read must not pass for an empty store, which would lead to a new key written over
    // the old one.
    store->failReads = true;
    const auto service = start();
    EXPECT_THROW(runSync(service->getOrCreateKey()), LocalDeviceKeyUnavailable);
    store->failReads = false;
    EXPECT_EQ(storedKeyText(), stored);
    // Nothing was cached: once the store reads again, the same key comes back.
    EXPECT_EQ(runSync(service->getOrCreateKey()), key);
}

TEST_F(LocalDeviceKeyServiceTest, AKeyThatWasNotStoredIsNeitherUsedNorCached)
{
    // A JSON store whose folder cannot be made: every write fails.
    QTemporaryDir dir;
    // A plain file stands where the store's folder would have to be, so the folder cannot be
    // created.
    const QString blocker = dir.filePath(u"blocker"_s);
    ASSERT_TRUE(storage_test::writeFile(blocker, "x"));
    auto json = std::make_unique<JsonFileStorageBackend>(blocker + u"/app_storage.json"_s);
    json->load();
    AppStorage::resetForTesting(std::move(json));
    const auto service = start();
    EXPECT_THROW(runSync(service->getOrCreateKey()), LocalDeviceKeyUnavailable);
    EXPECT_FALSE(storedKeyText().has_value());

    storage_test::FaultyBackend *store = storage_test::installFaultyBackend();
    store->failWrites = true;
    // The same service again, now over another backend. A key that was not saved must not be
    // handed out, since anything sealed with it would be lost at the next start.
    EXPECT_THROW(runSync(service->getOrCreateKey()), LocalDeviceKeyUnavailable);
    store->failWrites = false;
    const SecureBytes key = runSync(service->getOrCreateKey());
    EXPECT_EQ(runSync(start()->getOrCreateKey()), key);
}

} // namespace
