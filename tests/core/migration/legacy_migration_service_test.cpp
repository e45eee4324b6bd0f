// LegacyMigrationService with the previous generation's store as a named
// database of a real LMDB environment.

#include "core/repositories/settings_repository.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/storage/storage_test_support.h"
#include "support/async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives each test an LMDB environment in its own temporary directory. AppStorage is process-wide,
// so it is reset before and after each test to keep one test's flag and settings out of the next.
// The vault list plays the record store: migrate() hands the service callbacks that read it and
// append to it, and stores counts the writes.
class LegacyMigrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppStorage::resetForTesting();
        // The reset has to come first, since initialization would otherwise meet state from an
        // earlier test. The settings member already took AppStorage::instance() when the fixture
        // was constructed, before this runs.
        runSync(AppStorage::initialize(storage_test::environmentWith(m_dir.path())));
        ASSERT_TRUE(AppStorage::usingMmkv());
    }
    void TearDown() override { AppStorage::resetForTesting(); }

    // Writes straight into the old store's named database, so it has to be called after SetUp and
    // before migrate().
    void putLegacy(const QString &key, const QString &value)
    {
        AppStorage::mmkvEnvironment()
            ->database(LegacyMigrationService::kLegacyStoreId)
            .put(key, LmdbValue::encodeString(value));
    }

    MigrationResult migrate()
    {
        LegacyMigrationService::Environment environment;
        // A fixed time in microseconds keeps the results independent of the real clock.
        environment.nowMicros = [] { return qint64(1'800'000'000'000'000); };
        environment.security = &security;
        LegacyMigrationService service(AppStorage::instance(), environment);
        LegacyMigrationTarget target;
        // These coroutine lambdas capture this, so their closures must outlive the tasks; target
        // stays in scope until runSync has finished.
        target.existingRecords = [this]() -> QCoro::Task<QList<TotpRecord>> { co_return QList<TotpRecord>(vault); };
        target.storeRecords = [this](QList<TotpRecord> records) -> QCoro::Task<> {
            // Appends rather than replaces, so a record the service passed again although it was
            // already in the vault would show up as a duplicate.
            vault += records;
            ++stores;
            co_return;
        };
        return runSync(service.migrateIfNeeded(settings, target));
    }

    // A flag that was never written reads as false.
    bool flag() const { return AppStorage::instance().getBoolSync(StorageKeys::migratedFromV1).value_or(false); }

    QTemporaryDir m_dir;
    SettingsRepository settings{AppStorage::instance()};
    SecurityService security{[] { return std::chrono::milliseconds(1000); }};
    QList<TotpRecord> vault;
    int stores = 0;
};

// Of the six elements three are usable: Alice and bob twice. The one named broken, the bare string
// and the one with an empty username are skipped. Parsing keeps both bobs; the duplicate is
// dropped only later, during migration.
const QString kEntries = uR"([
  {"username":" Alice ","serviceProvider":"GitHub","secret":"JBSW Y3DP","digits":7,"period":0,"algorithm":"sha256"},
  {"name":"bob","issuer":"","secret":"ABCDEFGH","digits":8,"period":500,"isArchived":true,"createdAt":1700000000000},
  {"username":"bob","secret":"ABCDEFGH","digits":8},
  {"username":"broken","secret":"ZZZZ","digits":"six"},
  "not an object",
  {"username":"","secret":"EMPTYNAME"}
])"_s;

TEST_F(LegacyMigrationTest, NoPreviousStoreSetsTheFlagOnly)
{
    const MigrationResult result = migrate();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.migratedCount, 0);
    EXPECT_TRUE(flag());
    EXPECT_EQ(stores, 0);
}

TEST_F(LegacyMigrationTest, AccountsGoToTheVaultAndOneBadElementCostsOnlyItself)
{
    putLegacy(u"@totp_entries"_s, kEntries);
    putLegacy(u"@totp_settings"_s, uR"({"theme":"dark","language":"zh-TW","autoLockTimeout":3600.7})"_s);
    putLegacy(u"@totp_auth_state"_s, uR"({"isBiometricEnabled":true})"_s);
    // Matches the legacy " Alice " with secret "JBSW Y3DP" once spaces are removed and the name's
    // case is ignored. No issuer is set here while the legacy entry says GitHub, and the two still
    // count as the same account.
    vault = {TotpRecord().copyWith({.id = 5, .name = u"ALICE"_s, .secret = u"jbswy3dp"_s.toUpper()})};

    const MigrationResult result = migrate();
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.settingsMigrated);
    EXPECT_EQ(result.migratedCount, 1); // alice is already there, bob once, broken skipped
    ASSERT_EQ(vault.size(), 2);
    const TotpRecord &bob = vault.last();
    EXPECT_EQ(bob.name(), u"bob"_s);
    // An empty legacy issuer becomes an absent one, not an empty string.
    EXPECT_FALSE(bob.issuer().has_value());
    EXPECT_EQ(bob.digits(), 8);
    // The legacy period of 500 is brought down to 120.
    EXPECT_EQ(bob.period(), 120);
    EXPECT_TRUE(bob.isArchived());
    EXPECT_TRUE(flag());
    EXPECT_EQ(runSync(settings.readThemeMode()), u"dark"_s);
    // The region is dropped: "zh-TW" is stored as "zh".
    EXPECT_EQ(runSync(settings.readLocale()), u"zh"_s);
    // The fraction is cut off, not rounded: 3600.7 gives 3600.
    EXPECT_EQ(runSync(security.getAutoLockTimeoutSeconds()), 3600);
    EXPECT_TRUE(runSync(security.isBiometricEnabled()));
    // Nothing passed through the plaintext record cache.
    EXPECT_FALSE(AppStorage::instance().getStringSync(StorageKeys::cachedRecords).has_value());
}

TEST_F(LegacyMigrationTest, ParsingRulesPerAccount)
{
    // The second argument is the first id to hand out; later records count up from it, so Alice
    // gets 100 and the first bob 101.
    const LegacyEntriesParse parsed = LegacyMigrationService::parseLegacyEntriesJson(kEntries, 100);
    EXPECT_TRUE(parsed.listReadable);
    EXPECT_EQ(parsed.skipped, 3);
    ASSERT_EQ(parsed.records.size(), 3);
    const TotpRecord &alice = parsed.records.first();
    EXPECT_EQ(alice.name(), u"Alice"_s);
    EXPECT_EQ(alice.secret(), u"JBSWY3DP"_s);
    // Seven digits falls back to 6, whereas bob's 8 is kept.
    EXPECT_EQ(alice.digits(), 6);
    // A period of 0 is raised to 10, the low end opposite the 120 seen for 500.
    EXPECT_EQ(alice.period(), 10);
    EXPECT_EQ(alice.algorithm(), TotpAlgorithm::sha256);
    EXPECT_EQ(alice.id(), 100);
    EXPECT_EQ(parsed.records.at(1).id(), 101);
    EXPECT_FALSE(LegacyMigrationService::parseLegacyEntriesJson(u"{oops"_s, 1).listReadable);
    // Damaged data nested far too deep is unreadable, never a crash.
    const QString deep = u"[{\"k\":"_s + QString(50000, u'[') + QString(50000, u']') + u",\"username\":\"a\"}]"_s;
    // The brackets balance and the JSON is well formed, so only the depth of 50,000 arrays can
    // make it unreadable.
    EXPECT_FALSE(LegacyMigrationService::parseLegacyEntriesJson(deep, 1).listReadable);
}

TEST_F(LegacyMigrationTest, AnUnreadableListLeavesTheFlagForALaterTry)
{
    // The list is cut off mid-object. Settings still migrate and the run counts as a success, but
    // the flag stays unset so that the accounts can be tried again.
    putLegacy(u"@totp_entries"_s, u"[{\"username\":"_s);
    putLegacy(u"@totp_settings"_s, uR"({"theme":"light"})"_s);
    const MigrationResult result = migrate();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.migratedCount, 0);
    EXPECT_FALSE(flag());
    EXPECT_EQ(runSync(settings.readThemeMode()), u"light"_s);
}

TEST_F(LegacyMigrationTest, RunsOnlyOnceWhateverTheVaultHolds)
{
    putLegacy(u"@totp_entries"_s, kEntries);
    // With an empty vault Alice is new as well, so two records arrive: Alice and a single bob.
    EXPECT_EQ(migrate().migratedCount, 2);
    vault.clear(); // the vault was emptied since: the flag still holds
    // The legacy entries are still in place and the vault no longer holds matches, so only the
    // flag can stop them from coming back. The unchanged stores count shows that no second write
    // happened.
    EXPECT_EQ(migrate().migratedCount, 0);
    EXPECT_EQ(stores, 1);
    EXPECT_TRUE(vault.isEmpty());
}

} // namespace
