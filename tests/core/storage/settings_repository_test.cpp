/*
 * Checks that user settings go through the repository into the app's key-value store and come
 * back, and that a failed save is told to the caller. The fixture opens a real store in a
 * temporary folder; tests save through the repository and then look at the raw keys, or plant raw
 * values and read them through the repository. AppStorage is shared by the whole process, so each
 * fixture test starts and ends with a reset. Two plain tests need no store: they pin the key texts
 * and how flag texts are read. The last test swaps the real store for one whose writes fail.
 */
#include "core/repositories/settings_repository.h"

#include "core/services/storage/storage_keys.h"
#include "storage_test_support.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace storage_test;

namespace {

// Members are built before SetUp() runs and destroyed after TearDown(), so m_repository and
// m_storage exist before the store is opened and have to work with whatever backend is installed
// later.
class SettingsRepositoryTest : public ::testing::Test
{
protected:
    // The reset drops state left by an earlier test in the same process before the store is opened
    // in this test's own folder.
    void SetUp() override
    {
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(m_dir.path())));
        // Fatal, because a fallback backend would let the tests run against something other than
        // the store they are meant to check.
        ASSERT_TRUE(AppStorage::usingMmkv());
    }
    // Comes before m_dir is destroyed, so the reset happens while the store's folder still exists.
    void TearDown() override { AppStorage::resetForTesting(); }

    // Has to outlive the open store, and in the restart test it carries the data from one
    // initialize() to the next.
    QTemporaryDir m_dir;
    SettingsRepository m_repository;
    // Bypasses the repository, so a test can see or plant what is stored under a literal key.
    AppStorage &m_storage = AppStorage::instance();
};

// Theme and orientation have a default text, while locale and identifier answer nullopt, which
// lets a caller tell "not set" from a chosen value.
TEST_F(SettingsRepositoryTest, AFreshInstallReadsTheDefaults)
{
    EXPECT_EQ(runSync(m_repository.readThemeMode()), QStringLiteral("system"));
    EXPECT_EQ(runSync(m_repository.readOrientationMode()), QStringLiteral("system"));
    EXPECT_FALSE(runSync(m_repository.readLocale()).has_value());
    EXPECT_FALSE(runSync(m_repository.readLastIdentifier()).has_value());
}

TEST_F(SettingsRepositoryTest, EachSettingUsesItsKey)
{
    runSync(m_repository.saveThemeMode(QStringLiteral("dark")));
    runSync(m_repository.saveOrientationMode(QStringLiteral("landscape")));
    runSync(m_repository.saveLocale(QStringLiteral("zh_CN")));
    runSync(m_repository.saveLastIdentifier(QStringLiteral("user@example.com")));

    // Literal keys on the raw store catch a changed key, which saving and reading through the
    // repository alone would not, as both sides would change together.
    EXPECT_EQ(m_storage.getStringSync(QStringLiteral("app_theme_mode")), QStringLiteral("dark"));
    EXPECT_EQ(m_storage.getStringSync(QStringLiteral("app_orientation_mode")), QStringLiteral("landscape"));
    EXPECT_EQ(m_storage.getStringSync(QStringLiteral("app_locale")), QStringLiteral("zh_CN"));
    EXPECT_EQ(m_storage.getStringSync(QStringLiteral("last_login_identifier")), QStringLiteral("user@example.com"));

    EXPECT_EQ(runSync(m_repository.readThemeMode()), QStringLiteral("dark"));
    EXPECT_EQ(runSync(m_repository.readOrientationMode()), QStringLiteral("landscape"));
    EXPECT_EQ(runSync(m_repository.readLocale()), QStringLiteral("zh_CN"));
    EXPECT_EQ(runSync(m_repository.readLastIdentifier()), QStringLiteral("user@example.com"));

    // Forgetting the identifier stores an empty text, it does not remove the key.
    runSync(m_repository.saveLastIdentifier(QString()));
    // The comparison with an optional needs a value to be present: nullopt would not equal
    // QString(), so this tells an empty stored text from a removed key.
    EXPECT_EQ(runSync(m_repository.readLastIdentifier()), QString());
}

TEST_F(SettingsRepositoryTest, SavingNoLocaleRemovesTheOverride)
{
    // Three ways to say "no override": no value, an empty text and the word "system".
    const std::optional<QString> clearing[] = {std::nullopt, QString(), QStringLiteral("system")};
    for (const auto &code : clearing) {
        // Each round stores "en" again, and the assertion after it proves there is something to
        // remove; otherwise the second and third rounds would pass on a key already gone.
        runSync(m_repository.saveLocale(QStringLiteral("en")));
        ASSERT_TRUE(m_storage.getStringSync(QStringLiteral("app_locale")).has_value());
        runSync(m_repository.saveLocale(code));
        EXPECT_FALSE(m_storage.getStringSync(QStringLiteral("app_locale")).has_value())
            << code.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_FALSE(runSync(m_repository.readLocale()).has_value());
    }
    // Only the exact text "system" clears; other codes are kept as given.
    runSync(m_repository.saveLocale(QStringLiteral("System")));
    // Differs from the clearing word only in the case of its first letter, so a comparison that
    // ignored case would remove the key and fail here.
    EXPECT_EQ(runSync(m_repository.readLocale()), QStringLiteral("System"));
}

// Plants an integer and a boolean under keys that hold text. The repository must fall back to
// "system" rather than turn them into "1" or "true".
TEST_F(SettingsRepositoryTest, AStoredValueOfAnotherTypeReadsAsTheDefault)
{
    m_storage.setIntSync(QStringLiteral("app_theme_mode"), 1);
    m_storage.setBoolSync(QStringLiteral("app_orientation_mode"), true);
    EXPECT_EQ(runSync(m_repository.readThemeMode()), QStringLiteral("system"));
    EXPECT_EQ(runSync(m_repository.readOrientationMode()), QStringLiteral("system"));
}

TEST_F(SettingsRepositoryTest, SettingsSurviveARestart)
{
    runSync(m_repository.saveThemeMode(QStringLiteral("light")));
    // Stands in for the end of the process: the opened store is dropped while its folder stays on
    // disk.
    AppStorage::resetForTesting();
    // With the store not yet opened again the default is answered, which shows that the "light"
    // read further down comes from disk and not from memory.
    EXPECT_EQ(runSync(m_repository.readThemeMode()), QStringLiteral("system"));
    runSync(AppStorage::initialize(AppStorageEnvironment::at(m_dir.path())));
    // A new repository object, so nothing the old one might hold can supply the answer.
    EXPECT_EQ(runSync(SettingsRepository().readThemeMode()), QStringLiteral("light"));
}

// Values already on disk are found only by these exact texts. Changing one would leave the value
// under the old key unread, so a constant and its literal here should not be edited together
// without moving the stored data.
TEST(StorageKeysTest, KeyTextsAreFixed)
{
    const std::pair<QLatin1String, const char *> keys[] = {
        {StorageKeys::appThemeMode, "app_theme_mode"},
        {StorageKeys::appLocale, "app_locale"},
        {StorageKeys::appOrientationMode, "app_orientation_mode"},
        {StorageKeys::lastLoginIdentifier, "last_login_identifier"},
        {StorageKeys::isBiometricEnabled, "is_biometric_enabled"},
        {StorageKeys::securityAutoLockTimeoutSeconds, "security_auto_lock_timeout_seconds"},
        {StorageKeys::privacyAgreementAccepted, "privacy_agreement_accepted"},
        {StorageKeys::hasEnteredOfflineModeV2, "has_entered_offline_mode_v2"},
        {StorageKeys::hasDismissedRescuePromptV2, "has_dismissed_rescue_prompt_v2"},
        {StorageKeys::lastSyncedUserId, "last_synced_user_id"},
        {StorageKeys::growthHighlightReviewHandled, "growth_highlight_review_handled"},
        {StorageKeys::folderCustomDisplayOrder, "folder_custom_display_order"},
        {StorageKeys::macosHideToBackgroundOnClose, "qz_macos_hide_to_background_on_close"},
        {StorageKeys::clipboardAutoClearEnabled, "qz_totp_clipboard_auto_clear_enabled"},
        {StorageKeys::desktopOptInAutoTypeEnabled, "qz_desktop_opt_in_auto_type_enabled"},
        {StorageKeys::desktopGlobalQuickFillHotkeyEnabled, "qz_desktop_global_quick_fill_hotkey_enabled"},
        {StorageKeys::authToken, "qz_auth_token"},
        {StorageKeys::clientIdV1, "qz_client_id_v1"},
        {StorageKeys::analyticsDeviceUniqueId, "analytics_device_unique_id"},
        {StorageKeys::analyticsLastChannel, "analytics_last_channel"},
        {StorageKeys::analyticsLastReportedTime, "analytics_last_reported_time"},
        {StorageKeys::analyticsLastReportedVersion, "analytics_last_reported_version"},
        {StorageKeys::analyticsLastReportedDay, "analytics_last_reported_day"},
        {StorageKeys::analyticsLastReportedAuth, "analytics_last_reported_auth"},
        {StorageKeys::migratedFromV1, "qz_totp_migrated_from_v1"},
        {StorageKeys::cachedUser, "qz_totp_cached_user"},
        {StorageKeys::cachedRecords, "qz_totp_cached_records"},
        {StorageKeys::lastSyncTimestamp, "qz_totp_last_sync_timestamp"},
        {StorageKeys::lastVaultUpdatedAt, "qz_totp_last_vault_updated_at"},
        {StorageKeys::pendingLocalChanges, "qz_totp_pending_local_changes"},
        {StorageKeys::pendingDeletedIds, "qz_totp_pending_deleted_ids"},
        {StorageKeys::syncedServerIds, "qz_totp_synced_server_ids"},
        {StorageKeys::localDeviceKeyV1, "qz_totp_local_device_key_v1"},
        {StorageKeys::vkeyEncMasterKey, "qz_totp_vkey_enc_master_key"},
        {StorageKeys::vkeyCachedVaultSalt, "qz_totp_vkey_cached_vault_salt"},
        {StorageKeys::vkeyCachedVaultAuthHash, "qz_totp_vkey_cached_vault_auth_hash"},
        {StorageKeys::vkeyCachedRecoverySalt, "qz_totp_vkey_cached_recovery_salt"},
        {StorageKeys::vkeyCachedRecoveryEncKey, "qz_totp_vkey_cached_recovery_enc_key"},
        {StorageKeys::vkeyCachedVaultKdfIterations, "qz_totp_vkey_cached_vault_kdf_iterations"},
        {StorageKeys::vaultRowPrefix, "vrow:"},
    };
    // Compares whole texts, so a difference in case or a lost prefix such as "qz_" fails too.
    for (const auto &[key, text] : keys)
        EXPECT_EQ(QString(key), QLatin1String(text));
}

// Covers both directions: how a stored text, or its absence, becomes a flag, and which text is
// written for a flag.
TEST(StorageKeysTest, FlagTextsReadAsOnOnlyForOneOrTrue)
{
    struct Case
    {
        std::optional<QString> text;
        // The answer wanted when there is no text at all. For texts that are present it is set to
        // the opposite of `expected`, so falling back to it by mistake fails the case.
        bool whenAbsent;
        bool expected;
    };
    // Case is ignored ("TRUE" is on) but spaces are not trimmed (" 1" is off). An empty text
    // counts as present and off: with whenAbsent true it still gives false.
    const Case cases[] = {
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        {QStringLiteral("1"), false, true},
        {QStringLiteral("true"), false, true},
        {QStringLiteral("TRUE"), false, true},
        {QStringLiteral("0"), true, false},
        {QString(), true, false},
        {QStringLiteral(" 1"), true, false},
        {QStringLiteral("yes"), true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(storedFlagIsOn(c.text, c.whenAbsent), c.expected)
            << c.text.value_or(QStringLiteral("<none>")).toStdString();
    }
    // The written forms are among the texts read above: "1" reads as on and "0" as off, so a saved
    // flag survives the round trip.
    EXPECT_EQ(storedFlagText(true), QStringLiteral("1"));
    EXPECT_EQ(storedFlagText(false), QStringLiteral("0"));
}

} // namespace

// Replaces the store SetUp() opened with a FaultyBackend. Its plain setters drop a change silently
// and only commit() returns an error, so a save passes only if it takes the checked path and hands
// the status on.
TEST_F(SettingsRepositoryTest, AFailedSaveIsReportedToTheCallerAndWarned)
{
    auto faulty = std::make_unique<FaultyBackend>();
    // Set before the move, since `faulty` is null once AppStorage owns the backend.
    faulty->failWrites = true;
    AppStorage::resetForTesting(std::move(faulty));
    SettingsRepository repository;
    // Captures messages from here to the end of the test, so it must be alive before the first
    // save runs.
    DebugLog log;
    // Callables rather than tasks, so each save starts only when the loop calls it.
    // saveLocale(std::nullopt) covers the removal, which must report a failure just as a write
    // does.
    const std::function<QCoro::Task<StorageStatus>()> saves[] = {
        [&] { return repository.saveThemeMode(QStringLiteral("dark")); },
        [&] { return repository.saveLocale(QStringLiteral("en")); },
        [&] { return repository.saveLocale(std::nullopt); },
        [&] { return repository.saveOrientationMode(QStringLiteral("portrait")); },
        [&] { return repository.saveLastIdentifier(QStringLiteral("user@example.com")); },
    };
    for (const auto &save : saves) {
        const StorageStatus status = runSync(save());
        EXPECT_FALSE(status.ok());
        // This text comes from FaultyBackend::commit(), so finding it shows that the cause itself
        // reached the caller and not just a general failure.
        EXPECT_TRUE(status.error().contains(QStringLiteral("No space left"))) << status.error().toStdString();
    }
    // The store names the key and the cause; never the value.
    EXPECT_TRUE(log.joined().contains(QStringLiteral("app_theme_mode"))) << log.joined().toStdString();
    // The last save passed this identifier as its value, so it would be in the log if values were
    // written there.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("user@example.com")));
}
