#pragma once

#include "core/models/totp_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppStorage;
class SecurityService;
class SettingsRepository;

struct MigrationResult
{
    int migratedCount = 0;
    bool settingsMigrated = false;
    bool success = true;
    std::optional<QString> error;
};

// What the previous generation's account list gave: the readable accounts and
// how many elements were skipped.
struct LegacyEntriesParse
{
    QList<TotpRecord> records;
    int skipped = 0;
    bool listReadable = true; // false: the text is not a JSON list at all
};

// Where migrated accounts go: straight into sealed rows of the vault, never
// into a plaintext cache (LMDB keeps deleted values in its free pages).
struct LegacyMigrationTarget
{
    // The records already in the vault, to skip accounts that are there.
    std::function<QCoro::Task<QList<TotpRecord>>()> existingRecords;
    // Stores the new records as sealed rows.
    std::function<QCoro::Task<>(QList<TotpRecord>)> storeRecords;
};

struct LegacyMigrationEnvironment
{
    // The previous store's value under a key, or none. Default: the named
    // database in AppStorage's LMDB environment (none without LMDB).
    std::function<std::optional<QString>(const QString &key)> readLegacy;
    // Whether the previous store exists at all.
    std::function<bool()> legacyStoreExists;
    std::function<qint64()> nowMicros;
    SecurityService *security = nullptr; // SecurityService::instance() when null
};

// Moves the accounts and settings of the app's previous generation, kept in
// the named store "mmkv.default" of the app's LMDB environment, into this one.
// Runs once: with the flag "qz_totp_migrated_from_v1" set it returns at once.
// The previous store is only read. Never throws.
class LegacyMigrationService
{
public:
    static inline const QString kLegacyStoreId = QStringLiteral("mmkv.default");

    using Environment = LegacyMigrationEnvironment;

    explicit LegacyMigrationService(AppStorage &storage, Environment environment = {});

    QCoro::Task<MigrationResult> migrateIfNeeded(SettingsRepository &settings, LegacyMigrationTarget target);

    // Reads the previous generation's account list; a malformed element is
    // skipped and counted, the others are kept. `nowMicros` gives the ids.
    static LegacyEntriesParse parseLegacyEntriesJson(const QString &text, qint64 nowMicros);

private:
    QCoro::Task<bool> migrateSettings(SettingsRepository &settings);
    QCoro::Task<> migrateAppLock();
    std::optional<QString> read(const QString &key) const;

    AppStorage &m_storage;
    Environment m_env;
};
