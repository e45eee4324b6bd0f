#pragma once

#include "core/services/storage/app_storage.h"
#include "core/services/storage/memory_storage_backend.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>

namespace storage_test {

// An environment whose application support look-up answers `support` (empty:
// the look-up fails) and whose variables are exactly `variables`.
inline AppStorageEnvironment environmentWith(QString support, QMap<QString, QString> variables = {})
{
    AppStorageEnvironment environment;
    environment.applicationSupportDirectory = [support] { return support; };
    environment.variable = [variables](const QString &name) -> std::optional<QString> {
        if (!variables.contains(name)) return std::nullopt;
        return variables.value(name);
    };
    return environment;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

// The permission bits of `path` (e.g. 0600), or -1 when it cannot be read.
inline int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

inline QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Records every debug line while alive, whatever the logging rules say.
class DebugLog
{
public:
    DebugLog()
    {
        s_current = this;
        m_previousFilter = QLoggingCategory::installFilter(&DebugLog::filter);
        m_previousHandler = qInstallMessageHandler(&DebugLog::handle);
    }
    ~DebugLog()
    {
        qInstallMessageHandler(m_previousHandler);
        QLoggingCategory::installFilter(m_previousFilter);
        s_current = nullptr;
    }
    DebugLog(const DebugLog &) = delete;
    DebugLog &operator=(const DebugLog &) = delete;

    const QStringList &lines() const { return m_lines; }
    QString joined() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static void filter(QLoggingCategory *category)
    {
        if (s_current && s_current->m_previousFilter) s_current->m_previousFilter(category);
        if (qstrcmp(category->categoryName(), "default") == 0) category->setEnabled(QtDebugMsg, true);
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_current) s_current->m_lines.append(message);
    }

    static inline DebugLog *s_current = nullptr;
    QLoggingCategory::CategoryFilter m_previousFilter = nullptr;
    QtMessageHandler m_previousHandler = nullptr;
    QStringList m_lines;
};

// A store in memory whose reads or writes can be made to fail, as a disk that
// errs does (a user of root, as the tests run, is never refused by file
// modes). The plain reads answer none on a failure and the plain writes drop
// the change, as the LMDB backend does after logging; the checked ones report.
class FaultyBackend final : public StorageBackend
{
public:
    bool failReads = false;
    bool failWrites = false;

    std::optional<QString> getString(const QString &key) const override
    {
        return failReads ? std::nullopt : m_values.getString(key);
    }
    void setString(const QString &key, const QString &value) override
    {
        if (!failWrites) m_values.setString(key, value);
    }
    std::optional<qint64> getInt(const QString &key) const override
    {
        return failReads ? std::nullopt : m_values.getInt(key);
    }
    void setInt(const QString &key, qint64 value) override
    {
        if (!failWrites) m_values.setInt(key, value);
    }
    std::optional<bool> getBool(const QString &key) const override
    {
        return failReads ? std::nullopt : m_values.getBool(key);
    }
    void setBool(const QString &key, bool value) override
    {
        if (!failWrites) m_values.setBool(key, value);
    }
    void remove(const QString &key) override
    {
        if (!failWrites) m_values.remove(key);
    }
    QStringList keysWithPrefix(const QString &prefix) const override
    {
        return failReads ? QStringList() : m_values.keysWithPrefix(prefix);
    }
    void apply(const StorageBatch &batch) override
    {
        if (!failWrites) m_values.apply(batch);
    }

    StorageRead<QString> readString(const QString &key) const override
    {
        if (failReads) return StorageRead<QString>::failure(QStringLiteral("mdb_get: Input/output error"));
        return StorageRead<QString>::fromOptional(m_values.getString(key));
    }
    StorageRead<qint64> readInt(const QString &key) const override
    {
        if (failReads) return StorageRead<qint64>::failure(QStringLiteral("mdb_get: Input/output error"));
        return StorageRead<qint64>::fromOptional(m_values.getInt(key));
    }
    StorageRead<bool> readBool(const QString &key) const override
    {
        if (failReads) return StorageRead<bool>::failure(QStringLiteral("mdb_get: Input/output error"));
        return StorageRead<bool>::fromOptional(m_values.getBool(key));
    }
    StorageRead<QStringList> listKeys(const QString &prefix) const override
    {
        if (failReads) return StorageRead<QStringList>::failure(QStringLiteral("mdb_cursor_get: Input/output error"));
        return StorageRead<QStringList>::of(m_values.keysWithPrefix(prefix));
    }
    StorageStatus commit(const StorageBatch &batch) override
    {
        if (failWrites) return StorageStatus::failure(QStringLiteral("mdb_txn_commit: No space left on device"));
        m_values.apply(batch);
        return {};
    }

private:
    MemoryStorageBackend m_values;
};

// Installs a FaultyBackend as AppStorage's backend and returns it (owned by AppStorage).
inline FaultyBackend *installFaultyBackend()
{
    auto backend = std::make_unique<FaultyBackend>();
    FaultyBackend *raw = backend.get();
    AppStorage::resetForTesting(std::move(backend));
    return raw;
}

} // namespace storage_test
