#include "core/services/storage/lmdb_environment.h"

#include "core/utils/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <lmdb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string errorMessage(const QString &operation, int code)
{
    return QString(operation + QStringLiteral(": ") + QString::fromLocal8Bit(mdb_strerror(code))).toStdString();
}

} // namespace

// Aborts on scope exit unless committed, so that an exception never leaves a
// transaction (and LMDB's writer lock) behind. Holds the environment's swap
// lock shared for its whole life, so compact() never closes it underneath.
class LmdbTransaction
{
public:
    LmdbTransaction(const LmdbEnvironment &environment, bool readOnly) : m_swap(environment.m_swapMutex)
    {
        if (!environment.m_env) throw LmdbError(QStringLiteral("the store is closed"));
        const int rc = mdb_txn_begin(environment.m_env, nullptr, readOnly ? MDB_RDONLY : 0u, &m_txn);
        if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_txn_begin"), rc);
    }
    ~LmdbTransaction()
    {
        if (m_txn) mdb_txn_abort(m_txn);
    }
    LmdbTransaction(const LmdbTransaction &) = delete;
    LmdbTransaction &operator=(const LmdbTransaction &) = delete;

    MDB_txn *get() const { return m_txn; }

    void commit()
    {
        MDB_txn *txn = m_txn;
        m_txn = nullptr;
        const int rc = mdb_txn_commit(txn);
        if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_txn_commit"), rc);
    }

private:
    std::shared_lock<std::shared_mutex> m_swap;
    MDB_txn *m_txn = nullptr;
};

namespace {

using Transaction = LmdbTransaction;

class Cursor
{
public:
    Cursor(MDB_txn *txn, MDB_dbi dbi)
    {
        const int rc = mdb_cursor_open(txn, dbi, &m_cursor);
        if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_cursor_open"), rc);
    }
    ~Cursor() { mdb_cursor_close(m_cursor); }
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    MDB_cursor *get() const { return m_cursor; }

private:
    MDB_cursor *m_cursor = nullptr;
};

MDB_val toVal(QByteArrayView bytes)
{
    return MDB_val{static_cast<size_t>(bytes.size()), const_cast<char *>(bytes.data())};
}

QByteArrayView viewOf(const MDB_val &val)
{
    return QByteArrayView(static_cast<const char *>(val.mv_data), qsizetype(val.mv_size));
}

// LMDB's limit in its default build (mdb_env_get_maxkeysize).
constexpr qsizetype kMaxKeySize = 511;

void checkKey(QByteArrayView key)
{
    if (key.isEmpty()) throw LmdbError(QStringLiteral("empty key"));
    if (key.size() > kMaxKeySize) throw LmdbError(QStringLiteral("key too long"));
}

QByteArray encodeKey(const QString &key)
{
    QByteArray bytes = key.toUtf8();
    checkKey(bytes);
    return bytes;
}

// Walks the keys that start with `prefix` in key order until `visit` returns false.
template <typename Visit> void walkPrefix(MDB_cursor *cursor, QByteArrayView prefix, Visit visit)
{
    MDB_val key = toVal(prefix);
    MDB_val value{};
    int rc = prefix.isEmpty() ? mdb_cursor_get(cursor, &key, &value, MDB_FIRST)
                              : mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE);
    while (rc == MDB_SUCCESS) {
        if (!viewOf(key).startsWith(prefix)) return;
        if (!visit(key, value)) return;
        rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    if (rc != MDB_NOTFOUND) throw LmdbError(QStringLiteral("mdb_cursor_get"), rc);
}

// Both live until the process ends and are never destroyed: an environment
// held by another static (AppStorage's backend, made before the first open)
// is destroyed after every function-static made later, and its destructor
// still needs them.
std::mutex &registryMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::map<QString, std::weak_ptr<LmdbEnvironment>> &registry()
{
    static auto *environments = new std::map<QString, std::weak_ptr<LmdbEnvironment>>;
    return *environments;
}

// Creates and opens an LMDB environment in the existing folder `path`.
MDB_env *openRaw(const QString &path, unsigned int maxDatabases, size_t mapSize)
{
    MDB_env *env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_env_create"), rc);
    rc = mdb_env_set_maxdbs(env, maxDatabases);
    if (rc == MDB_SUCCESS) rc = mdb_env_set_mapsize(env, mapSize);
    if (rc == MDB_SUCCESS) {
        // MDB_NOTLS: read transactions are not tied to the thread that began them,
        // so work moved to a worker thread may read too.
        rc = mdb_env_open(env, QFile::encodeName(path).constData(), MDB_NOTLS, 0600);
    }
    if (rc != MDB_SUCCESS) {
        mdb_env_close(env);
        throw LmdbError(QStringLiteral("mdb_env_open"), rc);
    }
    // A reader slot left by a crashed run would pin old pages forever.
    int dead = 0;
    mdb_reader_check(env, &dead);
    return env;
}

void syncDirectory(const QByteArray &directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A compacted copy of `env` in a new temporary file named `pattern` (ending in
// XXXXXX, replaced in place); the file is synced and closed. Throws LmdbError.
void writeCompactedCopy(MDB_env *env, QByteArray &pattern)
{
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw LmdbError(QStringLiteral("create copy"), errno);
    int rc = mdb_env_copyfd2(env, fd, MDB_CP_COMPACT);
    if (rc == MDB_SUCCESS && ::fsync(fd) != 0) rc = errno;
    if (::close(fd) != 0 && rc == MDB_SUCCESS) rc = errno;
    if (rc != MDB_SUCCESS) {
        ::unlink(pattern.constData());
        throw LmdbError(QStringLiteral("mdb_env_copyfd2"), rc);
    }
}

constexpr char kStringTag = 's';
constexpr char kIntTag = 'i';
constexpr char kBoolTag = 'b';

} // namespace

LmdbError::LmdbError(const QString &operation, int code) : StorageError(errorMessage(operation, code)), m_code(code) {}

LmdbError::LmdbError(const QString &message) : StorageError(message) {}

// ---- LmdbEnvironment ----

LmdbEnvironment::LmdbEnvironment(PrivateTag, MDB_env *env, QString directory)
    : m_env(env), m_directory(std::move(directory))
{}

LmdbEnvironment::~LmdbEnvironment()
{
    // Closed under the registry lock, so that a concurrent open() of the same
    // directory cannot overlap with this close.
    std::lock_guard lock(registryMutex());
    auto it = registry().find(m_directory);
    if (it != registry().end() && it->second.expired()) registry().erase(it);
    if (m_env) mdb_env_close(m_env);
}

quint64 LmdbEnvironment::lastTransactionId() const
{
    std::shared_lock swap(m_swapMutex);
    if (!m_env) throw LmdbError(QStringLiteral("the store is closed"));
    MDB_envinfo info{};
    const int rc = mdb_env_info(m_env, &info);
    if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_env_info"), rc);
    return quint64(info.me_last_txnid);
}

void LmdbEnvironment::copyCompactedTo(const QString &filePath) const
{
    std::shared_lock swap(m_swapMutex);
    if (!m_env) throw LmdbError(QStringLiteral("the store is closed"));
    const QByteArray target = QFile::encodeName(filePath);
    QByteArray temporary = target + ".tmp-XXXXXX";
    writeCompactedCopy(m_env, temporary);
    if (std::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        throw LmdbError(QStringLiteral("rename copy"), code);
    }
    syncDirectory(QFile::encodeName(QFileInfo(filePath).absolutePath()));
}

void LmdbEnvironment::compact()
{
    // The order openDatabase() takes them in: handles first, then the swap lock.
    std::lock_guard dbis(m_dbiMutex);
    std::unique_lock swap(m_swapMutex);
    if (!m_env) throw LmdbError(QStringLiteral("the store is closed"));
    const QByteArray directory = QFile::encodeName(m_directory);
    const QByteArray dataFile = directory + "/data.mdb";
    QByteArray temporary = dataFile + ".compact-XXXXXX";
    writeCompactedCopy(m_env, temporary);

    // LMDB keeps the file mapped: the copy can only take its place while the
    // environment is closed, or later writes would go to the unlinked file.
    mdb_env_close(m_env);
    m_env = nullptr;
    if (std::rename(temporary.constData(), dataFile.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        m_env = openRaw(m_directory, kMaxDatabases, kMapSize);
        throw LmdbError(QStringLiteral("rename compacted copy"), code);
    }
    syncDirectory(directory);
    MDB_env *env = openRaw(m_directory, kMaxDatabases, kMapSize);
    // Handles are numbered in the order databases are opened: opening them
    // again in the same order gives the numbers the LmdbDatabase values hold.
    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(env, nullptr, 0, &txn);
    for (auto it = m_openedDatabases.cbegin(); rc == MDB_SUCCESS && it != m_openedDatabases.cend(); ++it) {
        MDB_dbi dbi = 0;
        rc = mdb_dbi_open(txn, it->second.constData(), MDB_CREATE, &dbi);
        if (rc == MDB_SUCCESS && dbi != it->first) rc = MDB_BAD_DBI;
    }
    if (rc == MDB_SUCCESS) {
        rc = mdb_txn_commit(txn);
    } else if (txn) {
        mdb_txn_abort(txn);
    }
    if (rc != MDB_SUCCESS) {
        mdb_env_close(env);
        throw LmdbError(QStringLiteral("reopen after compaction"), rc);
    }
    m_env = env;
}

void LmdbEnvironment::close()
{
    {
        // A later open() of the directory must not be handed this closed one.
        std::lock_guard lock(registryMutex());
        auto it = registry().find(m_directory);
        // Compared by owner, without taking a reference: a last reference
        // let go under the registry lock would close under it too.
        const std::weak_ptr<LmdbEnvironment> self = weak_from_this();
        if (it != registry().end() &&
            (it->second.expired() || (!it->second.owner_before(self) && !self.owner_before(it->second))))
            registry().erase(it);
    }
    std::lock_guard dbis(m_dbiMutex);
    std::unique_lock swap(m_swapMutex);
    if (m_env) mdb_env_close(m_env);
    m_env = nullptr;
}

std::shared_ptr<LmdbEnvironment> LmdbEnvironment::open(const QString &directory)
{
    if (directory.isEmpty()) throw LmdbError(QStringLiteral("no directory for the store"));
    const QString path = QDir::cleanPath(QDir(directory).absolutePath());

    std::lock_guard lock(registryMutex());
    if (auto existing = registry()[path].lock()) return existing;

    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) throw LmdbError(QStringLiteral("mkdir"), ENOTDIR);
    if (!info.exists() && !AtomicFile::makePrivatePath(path)) throw LmdbError(QStringLiteral("cannot create ") + path);
    // The folder holds every setting and the sealed rows: owner only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    MDB_env *env = openRaw(path, kMaxDatabases, kMapSize);
    auto environment = std::make_shared<LmdbEnvironment>(PrivateTag{}, env, path);
    registry()[path] = environment;
    return environment;
}

LmdbDatabase LmdbEnvironment::database(const QString &name)
{
    return *openDatabase(name, true);
}

std::optional<LmdbDatabase> LmdbEnvironment::existingDatabase(const QString &name)
{
    return openDatabase(name, false);
}

std::optional<LmdbDatabase> LmdbEnvironment::openDatabase(const QString &name, bool create)
{
    if (name.isEmpty()) throw LmdbError(QStringLiteral("empty database name"));
    const QByteArray utf8 = name.toUtf8();
    // LMDB allows only one transaction at a time to open database handles.
    std::lock_guard lock(m_dbiMutex);
    Transaction txn(*this, !create);
    MDB_dbi dbi = 0;
    const int rc = mdb_dbi_open(txn.get(), utf8.constData(), create ? unsigned(MDB_CREATE) : 0u, &dbi);
    if (rc == MDB_NOTFOUND && !create) return std::nullopt;
    if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_dbi_open"), rc);
    // The handle survives only a committed transaction, read-only ones included.
    txn.commit();
    m_openedDatabases.emplace(dbi, utf8);
    return LmdbDatabase(shared_from_this(), dbi, name);
}

void LmdbEnvironment::commit(const LmdbWriteBatch &batch)
{
    if (batch.isEmpty()) return;
    for (const auto &operation : batch.m_operations) {
        if (operation.environment != this) throw LmdbError(QStringLiteral("batch names a database of another store"));
        if (operation.kind != LmdbWriteBatch::Kind::RemovePrefix) checkKey(operation.key);
    }
    Transaction txn(*this, false);
    for (const auto &operation : batch.m_operations) {
        MDB_val key = toVal(operation.key);
        switch (operation.kind) {
        case LmdbWriteBatch::Kind::Put: {
            MDB_val value = toVal(operation.value);
            const int rc = mdb_put(txn.get(), operation.dbi, &key, &value, 0);
            if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_put"), rc);
            break;
        }
        case LmdbWriteBatch::Kind::Remove: {
            const int rc = mdb_del(txn.get(), operation.dbi, &key, nullptr);
            if (rc != MDB_SUCCESS && rc != MDB_NOTFOUND) throw LmdbError(QStringLiteral("mdb_del"), rc);
            break;
        }
        case LmdbWriteBatch::Kind::RemovePrefix: {
            // Collect first: deleting under a moving cursor is easy to get wrong.
            std::vector<QByteArray> doomed;
            {
                Cursor cursor(txn.get(), operation.dbi);
                walkPrefix(cursor.get(), operation.key, [&](MDB_val &k, MDB_val &) {
                    doomed.push_back(viewOf(k).toByteArray());
                    return true;
                });
            }
            for (const QByteArray &bytes : doomed) {
                MDB_val k = toVal(bytes);
                const int rc = mdb_del(txn.get(), operation.dbi, &k, nullptr);
                if (rc != MDB_SUCCESS && rc != MDB_NOTFOUND) throw LmdbError(QStringLiteral("mdb_del"), rc);
            }
            break;
        }
        }
    }
    txn.commit();
}

// ---- LmdbDatabase ----

LmdbDatabase::LmdbDatabase(std::shared_ptr<LmdbEnvironment> environment, unsigned int dbi, QString name)
    : m_environment(std::move(environment)), m_dbi(dbi), m_name(std::move(name))
{}

std::optional<QByteArray> LmdbDatabase::get(const QString &key) const
{
    const QByteArray keyBytes = encodeKey(key);
    Transaction txn(*m_environment, true);
    MDB_val k = toVal(keyBytes);
    MDB_val value{};
    const int rc = mdb_get(txn.get(), m_dbi, &k, &value);
    if (rc == MDB_NOTFOUND) return std::nullopt;
    if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_get"), rc);
    // The mapped bytes are valid only inside the transaction: copy them out.
    return viewOf(value).toByteArray();
}

bool LmdbDatabase::contains(const QString &key) const
{
    return get(key).has_value();
}

void LmdbDatabase::put(const QString &key, QByteArrayView value)
{
    LmdbWriteBatch batch;
    batch.put(*this, key, value);
    m_environment->commit(batch);
}

bool LmdbDatabase::remove(const QString &key)
{
    const QByteArray keyBytes = encodeKey(key);
    Transaction txn(*m_environment, false);
    MDB_val k = toVal(keyBytes);
    const int rc = mdb_del(txn.get(), m_dbi, &k, nullptr);
    if (rc == MDB_NOTFOUND) return false;
    if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_del"), rc);
    txn.commit();
    return true;
}

void LmdbDatabase::forEachWithPrefix(const QString &prefix,
                                     const std::function<bool(const QString &, QByteArrayView)> &visit) const
{
    const QByteArray prefixBytes = prefix.toUtf8();
    Transaction txn(*m_environment, true);
    Cursor cursor(txn.get(), m_dbi);
    walkPrefix(cursor.get(), prefixBytes,
               [&](MDB_val &key, MDB_val &value) { return visit(QString::fromUtf8(viewOf(key)), viewOf(value)); });
}

void LmdbDatabase::readAllWithPrefix(QByteArrayView prefix,
                                     const std::function<void(const std::vector<Entry> &)> &read) const
{
    Transaction txn(*m_environment, true);
    std::vector<Entry> entries;
    {
        Cursor cursor(txn.get(), m_dbi);
        walkPrefix(cursor.get(), prefix, [&](MDB_val &key, MDB_val &value) {
            entries.push_back({viewOf(key), viewOf(value)});
            return true;
        });
    }
    // A read transaction's pages stay as they were until it ends, whatever a
    // writer does meanwhile: the views hold while `read` runs.
    read(entries);
}

QList<QString> LmdbDatabase::keysWithPrefix(const QString &prefix) const
{
    QList<QString> keys;
    forEachWithPrefix(prefix, [&](const QString &key, QByteArrayView) {
        keys.append(key);
        return true;
    });
    return keys;
}

// ---- LmdbWriteBatch ----

void LmdbWriteBatch::put(const LmdbDatabase &database, const QString &key, QByteArrayView value)
{
    m_operations.push_back(
        {Kind::Put, database.environment().get(), database.m_dbi, key.toUtf8(), value.toByteArray()});
}

void LmdbWriteBatch::remove(const LmdbDatabase &database, const QString &key)
{
    m_operations.push_back({Kind::Remove, database.environment().get(), database.m_dbi, key.toUtf8(), {}});
}

void LmdbWriteBatch::removePrefix(const LmdbDatabase &database, const QString &prefix)
{
    m_operations.push_back({Kind::RemovePrefix, database.environment().get(), database.m_dbi, prefix.toUtf8(), {}});
}

void LmdbWriteBatch::putRaw(const LmdbDatabase &database, QByteArray utf8Key, QByteArray value)
{
    m_operations.push_back(
        {Kind::Put, database.environment().get(), database.m_dbi, std::move(utf8Key), std::move(value)});
}

void LmdbWriteBatch::removeRaw(const LmdbDatabase &database, QByteArray utf8Key)
{
    m_operations.push_back({Kind::Remove, database.environment().get(), database.m_dbi, std::move(utf8Key), {}});
}

// ---- LmdbValue ----

namespace LmdbValue {

QByteArray encodeString(const QString &value)
{
    return kStringTag + value.toUtf8();
}

QByteArray encodeInt(qint64 value)
{
    QByteArray bytes(9, Qt::Uninitialized);
    bytes[0] = kIntTag;
    qToLittleEndian<qint64>(value, bytes.data() + 1);
    return bytes;
}

QByteArray encodeBool(bool value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    bytes[0] = kBoolTag;
    bytes[1] = value ? 1 : 0;
    return bytes;
}

std::optional<QString> decodeString(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.front() != kStringTag) return std::nullopt;
    return QString::fromUtf8(bytes.sliced(1));
}

std::optional<QByteArrayView> stringBytes(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.front() != kStringTag) return std::nullopt;
    return bytes.sliced(1);
}

std::optional<qint64> decodeInt(QByteArrayView bytes)
{
    if (bytes.size() != 9 || bytes.front() != kIntTag) return std::nullopt;
    return qFromLittleEndian<qint64>(bytes.data() + 1);
}

std::optional<bool> decodeBool(QByteArrayView bytes)
{
    if (bytes.size() != 2 || bytes.front() != kBoolTag) return std::nullopt;
    if (bytes[1] != 0 && bytes[1] != 1) return std::nullopt;
    return bytes[1] == 1;
}

} // namespace LmdbValue
