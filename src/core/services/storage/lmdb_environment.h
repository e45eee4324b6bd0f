#pragma once

#include "core/services/storage/storage_result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

struct MDB_env;

// A failure of the LMDB library (open, read or commit). The message is for the
// debug log only: it names the operation and LMDB's reason, never a key's value.
class LmdbError : public StorageError
{
public:
    LmdbError(const QString &operation, int code);
    explicit LmdbError(const QString &message);

    // LMDB's or the system's error number; 0 when the failure is our own.
    int code() const noexcept { return m_code; }

private:
    int m_code = 0;
};

class LmdbEnvironment;

// One named database inside an environment. A cheap value: copies share the
// environment, which stays open while any handle to it exists. Keys are texts
// stored as UTF-8 (at most 511 bytes); values are raw bytes. Every write is a
// committed, synced transaction when it returns. Thread-safe.
class LmdbDatabase
{
public:
    const QString &name() const { return m_name; }
    const std::shared_ptr<LmdbEnvironment> &environment() const { return m_environment; }

    // The value under `key`, or none when absent. Throws LmdbError.
    std::optional<QByteArray> get(const QString &key) const;
    bool contains(const QString &key) const;
    // Throws LmdbError (also for an empty or over-long key).
    void put(const QString &key, QByteArrayView value);
    // True when the key existed. Throws LmdbError.
    bool remove(const QString &key);

    // Calls `visit` for every entry whose key starts with `prefix`, in key byte
    // order, inside one read transaction; `visit` returns false to stop. The
    // value view is valid only during the call. Throws LmdbError.
    void forEachWithPrefix(const QString &prefix,
                           const std::function<bool(const QString &key, QByteArrayView value)> &visit) const;
    // The keys that start with `prefix`, in key byte order. Throws LmdbError.
    QList<QString> keysWithPrefix(const QString &prefix) const;

    // One stored entry, its key as stored (UTF-8) and its value, as views into
    // the store's memory.
    struct Entry
    {
        QByteArrayView key;
        QByteArrayView value;
    };
    // Hands every entry whose key starts with `prefix` (UTF-8), in key byte
    // order, to `read` at once, inside one read transaction. The views stay
    // valid during the call, on any thread: work on ten thousand values may be
    // split over threads meanwhile, without copying them out. Throws LmdbError.
    void readAllWithPrefix(QByteArrayView prefix, const std::function<void(const std::vector<Entry> &)> &read) const;

private:
    friend class LmdbEnvironment;
    friend class LmdbWriteBatch;
    LmdbDatabase(std::shared_ptr<LmdbEnvironment> environment, unsigned int dbi, QString name);

    std::shared_ptr<LmdbEnvironment> m_environment;
    unsigned int m_dbi = 0;
    QString m_name;
};

// Puts and removes, possibly across several databases of one environment, that
// LmdbEnvironment::commit applies in a single transaction: all or nothing.
class LmdbWriteBatch
{
public:
    void put(const LmdbDatabase &database, const QString &key, QByteArrayView value);
    void remove(const LmdbDatabase &database, const QString &key);
    // Removes every key of `database` that starts with `prefix`, at commit time.
    void removePrefix(const LmdbDatabase &database, const QString &prefix);
    // put and remove with the key as stored (UTF-8), both taken over rather
    // than copied: a batch of ten thousand rows copied each value once more.
    void putRaw(const LmdbDatabase &database, QByteArray utf8Key, QByteArray value);
    void removeRaw(const LmdbDatabase &database, QByteArray utf8Key);
    // Room for `count` operations.
    void reserve(size_t count) { m_operations.reserve(count); }

    bool isEmpty() const { return m_operations.empty(); }
    void clear() { m_operations.clear(); }

private:
    friend class LmdbEnvironment;
    enum class Kind { Put, Remove, RemovePrefix };
    struct Operation
    {
        Kind kind;
        const LmdbEnvironment *environment;
        unsigned int dbi;
        QByteArray key;
        QByteArray value;
    };
    std::vector<Operation> m_operations;
};

// An LMDB environment: one directory holding the data and lock files, with room
// for several named databases (the settings, the encrypted rows, the previous
// storage generation). LMDB must not open one environment twice in a process, so
// open() hands out the same object for the same directory while it is alive.
class LmdbEnvironment : public std::enable_shared_from_this<LmdbEnvironment>
{
public:
    static constexpr unsigned int kMaxDatabases = 8;
    // Address space reserved for the map; the file only grows as data is written.
    static constexpr size_t kMapSize = size_t(1) << 30;

    // Opens the environment in `directory`, creating the directory (mode 0700,
    // parents as needed) when missing; files are created with mode 0600.
    // Throws LmdbError when the directory or the environment cannot be opened.
    static std::shared_ptr<LmdbEnvironment> open(const QString &directory);

    ~LmdbEnvironment();
    LmdbEnvironment(const LmdbEnvironment &) = delete;
    LmdbEnvironment &operator=(const LmdbEnvironment &) = delete;

    const QString &directory() const { return m_directory; }

    // Opens the named database, creating it when missing. Throws LmdbError.
    LmdbDatabase database(const QString &name);
    // Opens the named database only when it exists (e.g. a store left by an
    // earlier version); none otherwise. Throws LmdbError on other failures.
    std::optional<LmdbDatabase> existingDatabase(const QString &name);

    // Applies the whole batch in one write transaction and syncs it to disk.
    // Throws LmdbError (nothing is applied then) or when an operation names a
    // database of another environment.
    void commit(const LmdbWriteBatch &batch);

    // The id of the last committed write transaction; it changes with every write.
    quint64 lastTransactionId() const;

    // Writes a compacted copy of the whole environment (LMDB's own copy: free
    // pages, and whatever removed values they still hold, are left out) to
    // `filePath`: a temporary file beside it, synced, renamed over it, mode
    // 0600. Throws LmdbError; `filePath` is untouched then.
    void copyCompactedTo(const QString &filePath) const;

    // Replaces the data file by a compacted copy of itself, so that removed
    // values no longer linger in free pages. Waits for running transactions,
    // closes the environment, swaps the copy in with a rename and reopens it;
    // handles of databases stay valid. Throws LmdbError; when the reopening
    // fails every later operation throws too.
    void compact();

    // Closes the environment for good, before its data file is replaced
    // underneath (a kept copy restored over a store in use): waits for running
    // transactions, then every later operation throws, and a later open() of
    // the directory opens the file anew. Handles of databases stay harmless.
    void close();

private:
    struct PrivateTag
    {
    };

public:
    LmdbEnvironment(PrivateTag, MDB_env *env, QString directory);

private:
    friend class LmdbDatabase;
    friend class LmdbTransaction;
    std::optional<LmdbDatabase> openDatabase(const QString &name, bool create);

    MDB_env *m_env = nullptr;
    QString m_directory;
    std::mutex m_dbiMutex;
    // Every transaction holds it shared; compact() holds it alone while the
    // environment is closed and reopened.
    mutable std::shared_mutex m_swapMutex;
    // The named databases opened so far, by handle, to reopen them after compact().
    std::map<unsigned int, QByteArray> m_openedDatabases;
};

// The tagged value layout used for settings: one type byte, then the payload.
// A read of the wrong type, or of bytes that are not a well-formed value of the
// asked type, gives none.
namespace LmdbValue {
QByteArray encodeString(const QString &value);
QByteArray encodeInt(qint64 value);
QByteArray encodeBool(bool value);
std::optional<QString> decodeString(QByteArrayView bytes);
// The UTF-8 bytes of a text value, without converting them; a view into `bytes`.
std::optional<QByteArrayView> stringBytes(QByteArrayView bytes);
std::optional<qint64> decodeInt(QByteArrayView bytes);
std::optional<bool> decodeBool(QByteArrayView bytes);
} // namespace LmdbValue
