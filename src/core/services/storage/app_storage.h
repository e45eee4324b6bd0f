#pragma once

#include "core/services/storage/json_file_storage_backend.h"
#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/storage_backend.h"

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

    // The real look-ups of this machine.
    static AppStorageEnvironment system();
    // A fixed support folder and no environment variables (tests use a temporary folder).
    static AppStorageEnvironment at(const QString &supportDirectory);
};

// The one process-wide key-value store of the app library. Every call goes
// straight to the active backend: the memory-mapped LMDB store, else the JSON
// file, else memory, as chosen once by initialize(). Before initialize() the
// backend is an empty memory store. The asynchronous forms complete at once
// with the same result as the synchronous ones. Use from the UI thread only.
class AppStorage
{
public:
    enum class BackendKind { Memory, JsonFile, Mmkv };

    // Id of the memory-mapped settings store (a named database of the environment).
    static inline const QString kMmkvStoreId = QStringLiteral("qz_totp_v2");
    static inline const QString kJsonFileName = QStringLiteral("app_storage.json");
    static inline const QString kAppFolderName = QStringLiteral("orvane-totp");
    // The LMDB environment's folder inside the application support folder.
    static inline const QString kMmkvRootFolderName = QStringLiteral("lmdb");

    // The instance has no state of its own; it lives until exit.
    static AppStorage &instance();

    // Chooses the backend: LMDB under the application support folder, else
    // "app_storage.json" in the first folder the look-up rules find, else memory.
    // Never fails. Run once by start-up; tests may run it again after resetForTesting().
    static QCoro::Task<> initialize();
    static QCoro::Task<> initialize(AppStorageEnvironment environment);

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
    void setStringSync(const QString &key, const QString &value);
    std::optional<qint64> getIntSync(const QString &key) const;
    void setIntSync(const QString &key, qint64 value);
    std::optional<bool> getBoolSync(const QString &key) const;
    void setBoolSync(const QString &key, bool value);
    void removeSync(const QString &key);
    // The keys that start with `prefix` (none when the backend cannot list them).
    QStringList keysWithPrefixSync(const QString &prefix) const;
    // Applies the batch as one write of the backend (see StorageBackend::apply).
    void applySync(const StorageBatch &batch);

    QCoro::Task<std::optional<QString>> getString(QString key) const;
    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<std::optional<qint64>> getInt(QString key) const;
    QCoro::Task<> setInt(QString key, qint64 value);
    QCoro::Task<std::optional<bool>> getBool(QString key) const;
    QCoro::Task<> setBool(QString key, bool value);
    QCoro::Task<> remove(QString key);

private:
    AppStorage() = default;
};
