#pragma once

#include <QLatin1String>
#include <QString>

#include <optional>

// Every key that the app library keeps in AppStorage. The value form, what
// absence means and the owning component are noted per key; a value described
// as JSON is a JSON document kept as text.
namespace StorageKeys {

// --- User-interface settings (SettingsRepository) ---
// text "light" | "dark" | "system"; absent: "system".
inline constexpr QLatin1String appThemeMode("app_theme_mode");
// text, a language code; absent: follow the system language. The app-lock
// service also reads it: a code beginning with "zh" (any case) is Chinese,
// "system" counts as absent.
inline constexpr QLatin1String appLocale("app_locale");
// text "portrait" | "landscape" | "system"; absent: "system".
inline constexpr QLatin1String appOrientationMode("app_orientation_mode");
// text; absent: none (an empty identifier). "" after sign-out or clearing local data.
inline constexpr QLatin1String lastLoginIdentifier("last_login_identifier");

// --- App lock ---
// boolean; absent: false.
inline constexpr QLatin1String isBiometricEnabled("is_biometric_enabled");
// integer seconds; absent: 0.
inline constexpr QLatin1String securityAutoLockTimeoutSeconds("security_auto_lock_timeout_seconds");

// --- Session and small services ---
// text; accepted when it equals "2.0.0" (the value written); absent: not accepted.
inline constexpr QLatin1String privacyAgreementAccepted("privacy_agreement_accepted");
// boolean; absent: false. Written only when the user chooses to work without an account.
inline constexpr QLatin1String hasEnteredOfflineModeV2("has_entered_offline_mode_v2");
// boolean, only true is written; absent: not dismissed.
inline constexpr QLatin1String hasDismissedRescuePromptV2("has_dismissed_rescue_prompt_v2");
// integer; absent: none. Removed when local data is cleared or the account deleted.
inline constexpr QLatin1String lastSyncedUserId("last_synced_user_id");
// boolean, only true is written; absent: false. The sealed rows on this device
// belong to an account deleted from it. Read only while last_synced_user_id
// is absent: a later sign-in stores that id (and removes this flag).
inline constexpr QLatin1String sealedRowsOfDeletedAccount("qz_totp_sealed_rows_of_deleted_account");
// boolean, only true is written; absent: false.
inline constexpr QLatin1String growthHighlightReviewHandled("growth_highlight_review_handled");
// text, JSON array of folder names; absent, blank or invalid: empty order.
inline constexpr QLatin1String folderCustomDisplayOrder("folder_custom_display_order");
// boolean; absent: true.
inline constexpr QLatin1String macosHideToBackgroundOnClose("qz_macos_hide_to_background_on_close");
// flag text "1" | "0"; absent: on.
inline constexpr QLatin1String clipboardAutoClearEnabled("qz_totp_clipboard_auto_clear_enabled");
// flag text "1" | "0"; absent: off.
inline constexpr QLatin1String desktopOptInAutoTypeEnabled("qz_desktop_opt_in_auto_type_enabled");
// flag text "1" | "0"; absent: on.
inline constexpr QLatin1String desktopGlobalQuickFillHotkeyEnabled("qz_desktop_global_quick_fill_hotkey_enabled");

// --- HTTP client and launch report ---
// text: host-wrapped session token (a plain token of earlier versions is still read); absent: signed out.
inline constexpr QLatin1String authToken("qz_auth_token");
// text; created on first use.
inline constexpr QLatin1String clientIdV1("qz_client_id_v1");
// text; created on first use.
inline constexpr QLatin1String analyticsDeviceUniqueId("analytics_device_unique_id");
// text; absent: none.
inline constexpr QLatin1String analyticsLastChannel("analytics_last_channel");
// integer, milliseconds since the epoch; absent: never reported.
inline constexpr QLatin1String analyticsLastReportedTime("analytics_last_reported_time");
// text; absent: none.
inline constexpr QLatin1String analyticsLastReportedVersion("analytics_last_reported_version");
// text "yyyy-MM-dd" (the day in UTC+8); absent: none.
inline constexpr QLatin1String analyticsLastReportedDay("analytics_last_reported_day");
// boolean; absent: false.
inline constexpr QLatin1String analyticsLastReportedAuth("analytics_last_reported_auth");

// --- Local vault ---
// boolean; absent: not migrated.
inline constexpr QLatin1String migratedFromV1("qz_totp_migrated_from_v1");
// text, JSON of the signed-in account; absent: no cached user.
inline constexpr QLatin1String cachedUser("qz_totp_cached_user");
// text, JSON array of records (the previous generation's plaintext cache); absent: none.
inline constexpr QLatin1String cachedRecords("qz_totp_cached_records");
// integer, milliseconds; absent: never.
inline constexpr QLatin1String lastSyncTimestamp("qz_totp_last_sync_timestamp");
// integer, the server's vault stamp; absent: none (before the first sync).
inline constexpr QLatin1String lastVaultUpdatedAt("qz_totp_last_vault_updated_at");
// boolean; absent: false.
inline constexpr QLatin1String pendingLocalChanges("qz_totp_pending_local_changes");
// text, JSON array of integers; absent: empty set.
inline constexpr QLatin1String pendingDeletedIds("qz_totp_pending_deleted_ids");
// text, JSON array of integers; absent: empty set.
inline constexpr QLatin1String syncedServerIds("qz_totp_synced_server_ids");

// --- Vault keys and device keys ---
// text, wrapped 32-byte key; created on first use.
inline constexpr QLatin1String localDeviceKeyV1("qz_totp_local_device_key_v1");
// text, wrapped 32-byte key; absent: no device-bound key.
inline constexpr QLatin1String vkeyEncMasterKey("qz_totp_vkey_enc_master_key");
// text, Base64; absent: none.
inline constexpr QLatin1String vkeyCachedVaultSalt("qz_totp_vkey_cached_vault_salt");
// text, lowercase hex; absent: none.
inline constexpr QLatin1String vkeyCachedVaultAuthHash("qz_totp_vkey_cached_vault_auth_hash");
// text, Base64; absent: none.
inline constexpr QLatin1String vkeyCachedRecoverySalt("qz_totp_vkey_cached_recovery_salt");
// text, sealed text; absent: none.
inline constexpr QLatin1String vkeyCachedRecoveryEncKey("qz_totp_vkey_cached_recovery_enc_key");
// text, decimal integer; absent: 60000.
inline constexpr QLatin1String vkeyCachedVaultKdfIterations("qz_totp_vkey_cached_vault_kdf_iterations");
// boolean, only true is written; absent: false. The user locked the vault by
// hand: the device-bound key is not opened without a prompt until an explicit
// unlock (or until the binding is removed).
inline constexpr QLatin1String vkeyManualLock("qz_totp_vkey_manual_lock");

// --- Encrypted rows, only while AppStorage::usingMmkv() is false ---
// Prefix of the row store's keys ("vrow:row:<id>", "vrow:_row_ids", "vrow:_sync_cursor").
inline constexpr QLatin1String vaultRowPrefix("vrow:");

} // namespace StorageKeys

// Flags kept as the texts "1" and "0": on for "1" or, ignoring case, "true";
// any other text is off; absence gives `whenAbsent`.
inline bool storedFlagIsOn(const std::optional<QString> &text, bool whenAbsent)
{
    if (!text) return whenAbsent;
    return *text == QLatin1String("1") || text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The text a flag is stored as.
inline QString storedFlagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
