#pragma once

#include "core/services/storage/json_file_storage_backend.h"
#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/lmdb_store_copies.h"
#include "core/services/storage/storage_backend.h"
#include "core/services/storage/storage_result.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// Where AppStorage::initialize looks for its folders. Tests replace both.
struct AppStorageEnvironment
{
    // The application support folder (the XDG data directory + "/orvane-totp"),
    // or an empty text when the look-up fails.
    std::function<QString()> applicationSupportDirectory;
    // A process environment variable, or none when it is not set.
    std::function<std::optional<QString>(const QString &name)> variable;
    // The wall clock (UTC) that names kept copies and set-aside files; none:
    // the system's. Copies are ordered by their generation, never by it.
    std::function<QDateTime()> clock;

    // The real look-ups of this machine.
    static AppStorageEnvironment system();
    // A fixed support folder and no environment variables (tests use a temporary folder).
    static AppStorageEnvironment at(const QString &supportDirectory);
};

// The one process-wide key-value store of the app library. Every call goes
// straight to the active backend: the memory-mapped LMDB store, else the JSON
// file, else memory, as chosen by initialize(). Before initialize() the
// backend is an empty memory store. The asynchronous forms complete at once
// with the same result as the synchronous ones. Use from the UI thread only.
//
// Reads: the get* forms answer none for a missing key, a value of another type
// and a store that could not be read alike; the read* forms tell the three
// apart. Whoever creates or replaces data when nothing is stored (keys, the
// session token, id sets) uses read*. Writes: the set* forms return whether
// the value reached the store (a JSON file only counts once it is on disk).
class AppStorage
{
public:
    enum class BackendKind { Memory, JsonFile, Mmkv, Unavailable };

    // What initialize() found; start-up reads it and stops on a failure.
    struct Opening
    {
        enum class Cause {
            None,
            PermissionDenied, // a file or folder mode, or a folder of another user
            ReadOnly,         // a read-only file system
            Damaged,          // damaged header or pages
            NoSpace,          // the disk or the map is full
            Other
        };
        bool ok = true;
        BackendKind kind = BackendKind::Memory;
        Cause cause = Cause::None;
        // The store that could not be opened (the LMDB folder), or the store in use.
        QString storePath;
        // The reason for the debug log: the failing step and the system's text.
        QString detail;
        // Kept copies of the store exist that restoreStoreCopy() can put back.
        bool copiesAvailable = false;
    };

    // Id of the memory-mapped settings store (a named database of the environment).
    static inline const QString kMmkvStoreId = QStringLiteral("qz_totp_v2");
    static inline const QString kJsonFileName = QStringLiteral("app_storage.json");
    static inline const QString kAppFolderName = QStringLiteral("orvane-totp");
    // The LMDB environment's folder inside the application support folder.
    static inline const QString kMmkvRootFolderName = QStringLiteral("lmdb");

    // The instance has no state of its own; it lives until exit.
    static AppStorage &instance();

    // Name of the file in the support folder that records which store this
    // installation uses ("lmdb" or "json"), so that no later start picks the
    // other one and hides what was written.
    static inline const QString kChoiceFileName = QStringLiteral("storage_backend");

    // Chooses the backend and records the choice:
    // - the choice recorded earlier is kept;
    // - an LMDB store that exists (its folder is there, or the choice says so)
    //   is checked and opened; when that fails, nothing else is used: every
    //   read and write fails and opening() names the cause;
    // - with no store yet, LMDB is created; only where it cannot be (no support
    //   folder, a file in its place, a folder that refuses it) the JSON file
    //   "app_storage.json" is used, from then on; a JSON file left by an
    //   earlier start keeps being used too;
    // - without any folder, memory.
    // After opening LMDB, a compacted copy is kept beside it when it changed.
    // Run once by start-up; tests may run it again after resetForTesting().
    static QCoro::Task<> initialize();
    static QCoro::Task<> initialize(AppStorageEnvironment environment);
    // The result of the last initialize(); ok with the memory kind before it.
    static const Opening &opening();
    // The wall clock of the last initialize() for the kept copies (none: the
    // system's).
    static LmdbStoreCopies::Clock copiesClock();

    // The kept copies of the LMDB store of the last initialize(), newest first
    // (none without a support folder).
    static QList<LmdbStoreCopies::Copy> storeCopies();
    // The kept copies that pass the whole check of the store, newest first.
    static QList<LmdbStoreCopies::Copy> checkedStoreCopies();
    // The text under `key` in the settings of a kept copy that passed the
    // check; none when absent or not a text.
    static std::optional<QString> stringInStoreCopy(const LmdbStoreCopies::Copy &copy, const QString &key);
    // Puts the copy in place of the store of the last initialize(): one that
    // could not be opened, or the LMDB store in use, which is closed first.
    // Every read and write fails from then on; start-up runs initialize()
    // again. The copy replaces the store whole: what was stored since it is
    // gone. The app restores through StoreRestore, which keeps what reads.
    static StorageStatus restoreStoreCopy(const LmdbStoreCopies::Copy &copy);
    // The same with the newest kept copy that passes the whole check of the
    // store (every row reads); damaged copies are skipped. Whole, as above.
    static StorageStatus restoreLastGoodCopy();

    // True only while the LMDB backend is active; the encrypted row store then
    // opens its own database in mmkvEnvironment(), else it keeps rows in here.
    static bool usingMmkv();
    static BackendKind backendKind();
    // The LMDB environment of the active backend; null unless usingMmkv().
    static std::shared_ptr<LmdbEnvironment> mmkvEnvironment();
    // The JSON backend's file and what its load found; none unless that backend is active.
    static std::optional<QString> jsonFilePath();
    static std::optional<JsonFileStorageBackend::LoadReport> jsonFileLoadReport();

    // The folder that holds "app_storage.json" by the fall-back rules, or an
    // empty text when no rule gives one.
    static QString jsonFileDirectory(const AppStorageEnvironment &environment);

    // Drops the active backend (closing an LMDB store) and installs `backend`, or
    // an empty memory store. For tests.
    static void resetForTesting(std::unique_ptr<StorageBackend> backend = nullptr);

    std::optional<QString> getStringSync(const QString &key) const;
    StorageStatus setStringSync(const QString &key, const QString &value);
    std::optional<qint64> getIntSync(const QString &key) const;
    StorageStatus setIntSync(const QString &key, qint64 value);
    std::optional<bool> getBoolSync(const QString &key) const;
    StorageStatus setBoolSync(const QString &key, bool value);
    StorageStatus removeSync(const QString &key);
    // The keys that start with `prefix` (none when the backend cannot list them).
    QStringList keysWithPrefixSync(const QString &prefix) const;
    // Applies the batch as one write of the backend (see StorageBackend::apply).
    StorageStatus applySync(const StorageBatch &batch);

    // Value, absent, or an error when the store could not be read.
    StorageRead<QString> readStringSync(const QString &key) const;
    StorageRead<qint64> readIntSync(const QString &key) const;
    StorageRead<bool> readBoolSync(const QString &key) const;
    StorageRead<QStringList> listKeysSync(const QString &prefix) const;

    QCoro::Task<std::optional<QString>> getString(QString key) const;
    QCoro::Task<StorageStatus> setString(QString key, QString value);
    QCoro::Task<std::optional<qint64>> getInt(QString key) const;
    QCoro::Task<StorageStatus> setInt(QString key, qint64 value);
    QCoro::Task<std::optional<bool>> getBool(QString key) const;
    QCoro::Task<StorageStatus> setBool(QString key, bool value);
    QCoro::Task<StorageStatus> remove(QString key);

private:
    AppStorage() = default;
};
