#pragma once

#include "core/services/storage/json_value_map.h"
#include "core/services/storage/storage_backend.h"

#include <QString>

// Keeps the values in memory and rewrites the whole file as one compact JSON
// object after every set and remove (atomically, owner-only). A file that
// cannot be used is never overwritten: it is renamed aside first, and when even
// that fails, the backend stops writing to disk for the rest of the process.
class JsonFileStorageBackend final : public StorageBackend
{
public:
    enum class LoadOutcome {
        NoFile,    // nothing there yet: the first write creates the file
        Blank,     // empty or white space only: nothing to keep
        Loaded,    // a JSON object, copied in
        SetAside,  // unreadable, not JSON or not an object: renamed to `setAsidePath`
        Unreadable // unusable and could not be renamed: left alone, disk writes stop
    };
    struct LoadReport
    {
        LoadOutcome outcome = LoadOutcome::NoFile;
        QString setAsidePath;
    };

    explicit JsonFileStorageBackend(QString filePath);

    // Reads the file into the map (once, before use). Never throws; failures go
    // to the debug log and the report, without any of the file's content.
    LoadReport load();

    const QString &filePath() const { return m_filePath; }
    const LoadReport &loadReport() const { return m_loadReport; }
    // False after a write that did not reach the disk (the value stays in memory).
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }

    std::optional<QString> getString(const QString &key) const override { return m_values.getString(key); }
    void setString(const QString &key, const QString &value) override;
    std::optional<qint64> getInt(const QString &key) const override { return m_values.getInt(key); }
    void setInt(const QString &key, qint64 value) override;
    std::optional<bool> getBool(const QString &key) const override { return m_values.getBool(key); }
    void setBool(const QString &key, bool value) override;
    void remove(const QString &key) override;
    QStringList keysWithPrefix(const QString &prefix) const override { return m_values.keysWithPrefix(prefix); }
    // All changes, then one rewrite of the file.
    void apply(const StorageBatch &batch) override;

    // The plain operations above keep a change in memory when the file could
    // not be written (it is lost at exit). The checked ones report the store as
    // it is on disk: commit() undoes in memory a change that did not reach the
    // file, and the reads fail while the file could be neither read nor set aside.
    StorageRead<QString> readString(const QString &key) const override;
    StorageRead<qint64> readInt(const QString &key) const override;
    StorageRead<bool> readBool(const QString &key) const override;
    StorageRead<QStringList> listKeys(const QString &prefix) const override;
    StorageStatus commit(const StorageBatch &batch) override;

private:
    // Rewrites the file; false with the reason in `error` when it did not reach the disk.
    bool persist(QString *error = nullptr);
    QString unreadableReason() const;
    bool setAside(const QString &why);

    QString m_filePath;
    JsonValueMap m_values;
    LoadReport m_loadReport;
    bool m_diskWritesBlocked = false;
    bool m_lastWriteSucceeded = true;
};
