#include "core/services/storage/lmdb_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <lmdb.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

std::string errorMessage(const QString &operation, int code)
{
    return QString(operation + QStringLiteral(": ") + QString::fromLocal8Bit(mdb_strerror(code))).toStdString();
}

// Aborts on scope exit unless committed, so that an exception never leaves a
// transaction (and LMDB's writer lock) behind.
class Transaction
{
public:
    Transaction(MDB_env *env, bool readOnly)
    {
        const int rc = mdb_txn_begin(env, nullptr, readOnly ? MDB_RDONLY : 0u, &m_txn);
        if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_txn_begin"), rc);
    }
    ~Transaction()
    {
        if (m_txn) mdb_txn_abort(m_txn);
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    MDB_txn *get() const { return m_txn; }

    void commit()
    {
        MDB_txn *txn = m_txn;
        m_txn = nullptr;
        const int rc = mdb_txn_commit(txn);
        if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_txn_commit"), rc);
    }

private:
    MDB_txn *m_txn = nullptr;
};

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

void checkKey(MDB_env *env, QByteArrayView key)
{
    if (key.isEmpty()) throw LmdbError(QStringLiteral("empty key"));
    if (key.size() > mdb_env_get_maxkeysize(env)) throw LmdbError(QStringLiteral("key too long"));
}

QByteArray encodeKey(MDB_env *env, const QString &key)
{
    QByteArray bytes = key.toUtf8();
    checkKey(env, bytes);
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

std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, std::weak_ptr<LmdbEnvironment>> &registry()
{
    static std::map<QString, std::weak_ptr<LmdbEnvironment>> environments;
    return environments;
}

constexpr char kStringTag = 's';
constexpr char kIntTag = 'i';
constexpr char kBoolTag = 'b';

} // namespace

LmdbError::LmdbError(const QString &operation, int code)
    : std::runtime_error(errorMessage(operation, code)), m_code(code)
{}

LmdbError::LmdbError(const QString &message) : std::runtime_error(message.toStdString()) {}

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
    mdb_env_close(m_env);
}

std::shared_ptr<LmdbEnvironment> LmdbEnvironment::open(const QString &directory)
{
    if (directory.isEmpty()) throw LmdbError(QStringLiteral("no directory for the store"));
    const QString path = QDir::cleanPath(QDir(directory).absolutePath());

    std::lock_guard lock(registryMutex());
    if (auto existing = registry()[path].lock()) return existing;

    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) throw LmdbError(QStringLiteral("mkdir"), ENOTDIR);
    if (!info.exists() && !QDir().mkpath(path)) throw LmdbError(QStringLiteral("cannot create ") + path);
    // The folder holds every setting and the sealed rows: owner only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    MDB_env *env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_env_create"), rc);
    rc = mdb_env_set_maxdbs(env, kMaxDatabases);
    if (rc == MDB_SUCCESS) rc = mdb_env_set_mapsize(env, kMapSize);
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
    Transaction txn(m_env, !create);
    MDB_dbi dbi = 0;
    const int rc = mdb_dbi_open(txn.get(), utf8.constData(), create ? unsigned(MDB_CREATE) : 0u, &dbi);
    if (rc == MDB_NOTFOUND && !create) return std::nullopt;
    if (rc != MDB_SUCCESS) throw LmdbError(QStringLiteral("mdb_dbi_open"), rc);
    // The handle survives only a committed transaction, read-only ones included.
    txn.commit();
    return LmdbDatabase(shared_from_this(), dbi, name);
}

void LmdbEnvironment::commit(const LmdbWriteBatch &batch)
{
    if (batch.isEmpty()) return;
    for (const auto &operation : batch.m_operations) {
        if (operation.environment != this) throw LmdbError(QStringLiteral("batch names a database of another store"));
        if (operation.kind != LmdbWriteBatch::Kind::RemovePrefix) checkKey(m_env, operation.key);
    }
    Transaction txn(m_env, false);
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
    const QByteArray keyBytes = encodeKey(m_environment->m_env, key);
    Transaction txn(m_environment->m_env, true);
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
    const QByteArray keyBytes = encodeKey(m_environment->m_env, key);
    Transaction txn(m_environment->m_env, false);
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
    Transaction txn(m_environment->m_env, true);
    Cursor cursor(txn.get(), m_dbi);
    walkPrefix(cursor.get(), prefixBytes,
               [&](MDB_val &key, MDB_val &value) { return visit(QString::fromUtf8(viewOf(key)), viewOf(value)); });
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
