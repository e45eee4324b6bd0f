// qz_store_check: reads every row of an LMDB store, read-only, for the start-up
// check (LmdbStoreCopies). It runs as a program of its own, started with
// posix_spawn: a damaged page then crashes only this process, and nothing of
// the app's threads (a lock held by one of them at a fork) comes with it.
//
//   qz_store_check <path> <extra open flags> <file size> <map size> <mode: 0|1|2>
//
// File descriptor 3 receives progress bytes and then one result. Mode 1 also
// writes a compacted copy of the store to file descriptor 4. Mode 2 instead
// writes every entry it can read to descriptor 4, database by database, going
// past a database whose walk fails (for a restore that keeps what still reads
// in a damaged store); it streams, so that what came before a crash is kept.
// Exit status 0 when every row read (and the copy was written), else 1.

#include <lmdb.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kReportFd = 3;
constexpr int kCopyFd = 4;
// The messages; their layout is read by LmdbStoreCopies.
constexpr char kProgressByte = 'p';
constexpr char kResultByte = 'r';
// Named databases that may be opened while reading every row; more than the
// app ever opens, so that the check never refuses a store it made.
constexpr unsigned int kMaxDatabases = 128;

void sendProgress()
{
    [[maybe_unused]] const ssize_t written = ::write(kReportFd, &kProgressByte, 1);
}

// ---- Mode 2: every entry that reads, streamed ----
// Records on descriptor 4 (their layout is read by LmdbStoreCopies):
//   'e' <u32 name length> <name> <u32 key length> <key> <u32 value length> <value>
//   'd' <u32 name length> <name> <i32 LMDB result of the walk>
// The main database's own entries carry the name "" (database names among
// them are walked as databases, not dumped as entries).
constexpr char kEntryRecord = 'e';
constexpr char kDatabaseRecord = 'd';

bool writeAll(const void *data, size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(kCopyFd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

bool writeField(const void *data, size_t size)
{
    const uint32_t length = uint32_t(size);
    return writeAll(&length, sizeof length) && writeAll(data, size);
}

bool dumpEntry(const char *name, size_t nameSize, const MDB_val &key, const MDB_val &value)
{
    return writeAll(&kEntryRecord, 1) && writeField(name, nameSize) && writeField(key.mv_data, key.mv_size) &&
           writeField(value.mv_data, value.mv_size);
}

bool dumpEnd(const char *name, size_t nameSize, int rc)
{
    const int32_t result = rc;
    return writeAll(&kDatabaseRecord, 1) && writeField(name, nameSize) && writeAll(&result, sizeof result);
}

// Dumps every entry of `dbi` that the walk reaches; the walk's result.
int dumpDatabase(MDB_txn *txn, MDB_dbi dbi, const char *name, size_t nameSize, int64_t limit, int64_t &rows)
{
    MDB_cursor *cursor = nullptr;
    int rc = mdb_cursor_open(txn, dbi, &cursor);
    if (rc != MDB_SUCCESS) return rc;
    MDB_val key{};
    MDB_val value{};
    rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    while (rc == MDB_SUCCESS) {
        if (++rows > limit) {
            rc = MDB_CORRUPTED;
            break;
        }
        if (!dumpEntry(name, nameSize, key, value)) {
            rc = EIO;
            break;
        }
        if (rows % 256 == 0) sendProgress();
        rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    mdb_cursor_close(cursor);
    return rc == MDB_NOTFOUND ? MDB_SUCCESS : rc;
}

int dumpEveryEntry(MDB_env *env, int64_t limit)
{
    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    if (rc != MDB_SUCCESS) return rc;
    MDB_dbi main = 0;
    rc = mdb_dbi_open(txn, nullptr, 0, &main);
    MDB_cursor *cursor = nullptr;
    if (rc == MDB_SUCCESS) rc = mdb_cursor_open(txn, main, &cursor);
    int64_t rows = 0;
    MDB_val key{};
    MDB_val value{};
    if (rc == MDB_SUCCESS) rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    while (rc == MDB_SUCCESS) {
        char name[512];
        MDB_dbi dbi = 0;
        const bool named = key.mv_size > 0 && key.mv_size < sizeof name && !std::memchr(key.mv_data, 0, key.mv_size);
        int opened = MDB_INCOMPATIBLE;
        if (named) {
            std::memcpy(name, key.mv_data, key.mv_size);
            name[key.mv_size] = 0;
            opened = mdb_dbi_open(txn, name, 0, &dbi);
        }
        if (opened == MDB_SUCCESS) {
            // A database whose walk fails still ends with its result; the
            // next one is walked all the same.
            const int walked = dumpDatabase(txn, dbi, name, key.mv_size, limit, rows);
            if (!dumpEnd(name, key.mv_size, walked)) {
                rc = EIO;
                break;
            }
        } else if (!dumpEntry("", 0, key, value)) {
            rc = EIO;
            break;
        }
        if (++rows > limit) {
            rc = MDB_CORRUPTED;
            break;
        }
        rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    if (cursor) mdb_cursor_close(cursor);
    if (rc == MDB_NOTFOUND) rc = MDB_SUCCESS;
    if (!dumpEnd("", 0, rc)) rc = EIO;
    mdb_txn_abort(txn);
    return rc;
}

int readDatabase(MDB_txn *txn, MDB_dbi dbi, bool isMain, int64_t limit, int64_t &rows);

// A key of the main database names a database (read it too), or is a plain row.
int readNamedDatabase(MDB_txn *txn, const MDB_val &key, int64_t limit, int64_t &rows)
{
    char name[512];
    if (key.mv_size == 0 || key.mv_size >= sizeof name || std::memchr(key.mv_data, 0, key.mv_size)) return MDB_SUCCESS;
    std::memcpy(name, key.mv_data, key.mv_size);
    name[key.mv_size] = 0;
    MDB_dbi dbi = 0;
    const int opened = mdb_dbi_open(txn, name, 0, &dbi);
    if (opened == MDB_INCOMPATIBLE) return MDB_SUCCESS;
    if (opened != MDB_SUCCESS) return opened;
    return readDatabase(txn, dbi, false, limit, rows);
}

// Reads every key and value of `dbi` (every page of a long value too) and
// compares the count with what the tree says. More rows than that, or than
// the file can hold, is a walk going round in circles.
int readDatabase(MDB_txn *txn, MDB_dbi dbi, bool isMain, int64_t limit, int64_t &rows)
{
    MDB_stat stat{};
    int rc = mdb_stat(txn, dbi, &stat);
    if (rc != MDB_SUCCESS) return rc;
    MDB_cursor *cursor = nullptr;
    rc = mdb_cursor_open(txn, dbi, &cursor);
    if (rc != MDB_SUCCESS) return rc;
    int64_t seen = 0;
    volatile unsigned char sink = 0;
    MDB_val key{};
    MDB_val value{};
    MDB_val previous{};
    rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    while (rc == MDB_SUCCESS) {
        ++seen;
        if (seen > int64_t(stat.ms_entries) || rows + seen > limit) {
            rc = MDB_CORRUPTED;
            break;
        }
        // Keys come in strictly rising order, or a damaged byte changed one:
        // a look-up then misses rows, and a walk by prefix stops early. Both
        // keys lie in pages the read transaction keeps mapped.
        if (seen > 1 && mdb_cmp(txn, dbi, &previous, &key) >= 0) {
            rc = MDB_CORRUPTED;
            break;
        }
        previous = key;
        const auto *bytes = static_cast<const unsigned char *>(value.mv_data);
        for (size_t i = 0; i < value.mv_size; i += 512)
            sink = sink ^ bytes[i];
        if (value.mv_size > 0) sink = sink ^ bytes[value.mv_size - 1];
        if (key.mv_size > 0) sink = sink ^ static_cast<const unsigned char *>(key.mv_data)[key.mv_size - 1];
        if (isMain) {
            // Counted as its own rows, after this database's.
            int64_t inner = 0;
            rc = readNamedDatabase(txn, key, limit - rows - seen, inner);
            rows += inner;
            if (rc != MDB_SUCCESS) break;
        }
        if (seen % 256 == 0) sendProgress();
        rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    mdb_cursor_close(cursor);
    if (rc == MDB_NOTFOUND) rc = seen == int64_t(stat.ms_entries) ? MDB_SUCCESS : MDB_CORRUPTED;
    rows += seen;
    return rc;
}

// Reads every row of the main database and of every named one in it.
int readEveryRow(MDB_env *env, int64_t limit, int64_t &rows)
{
    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    if (rc != MDB_SUCCESS) return rc;
    MDB_dbi main = 0;
    rc = mdb_dbi_open(txn, nullptr, 0, &main);
    if (rc == MDB_SUCCESS) rc = readDatabase(txn, main, true, limit, rows);
    mdb_txn_abort(txn);
    return rc;
}

bool parse(const char *text, int64_t &value)
{
    char *end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || parsed < 0) return false;
    value = parsed;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // A file-size limit below what the copy needs fails the write (EFBIG)
    // instead of ending this program by a signal that looks like damage.
    ::signal(SIGXFSZ, SIG_IGN);
    int64_t flags = 0;
    int64_t fileSize = 0;
    int64_t mapSize = 0;
    int64_t copy = 0;
    if (argc != 6 || !parse(argv[2], flags) || !parse(argv[3], fileSize) || !parse(argv[4], mapSize) ||
        !parse(argv[5], copy))
        ::_exit(2);
    sendProgress();
    MDB_env *env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc == MDB_SUCCESS) rc = mdb_env_set_maxdbs(env, kMaxDatabases);
    if (rc == MDB_SUCCESS) rc = mdb_env_set_mapsize(env, size_t(mapSize));
    // Read-only: the check never creates or writes the store, whatever state
    // it is in.
    if (rc == MDB_SUCCESS) rc = mdb_env_open(env, argv[1], MDB_NOTLS | MDB_RDONLY | unsigned(flags), 0600);
    if (rc == MDB_SUCCESS) sendProgress();
    // Each entry needs more than 16 bytes of a page: a walk that finds more
    // goes round in circles.
    int64_t rows = 0;
    if (copy == 2) {
        if (rc == MDB_SUCCESS) rc = dumpEveryEntry(env, fileSize / 16 + 16);
    } else {
        if (rc == MDB_SUCCESS) rc = readEveryRow(env, fileSize / 16 + 16, rows);
        // A compacting copy follows every page of every database, values included.
        if (rc == MDB_SUCCESS && copy) rc = mdb_env_copyfd2(env, kCopyFd, MDB_CP_COMPACT);
        if (rc == MDB_SUCCESS && copy && ::fsync(kCopyFd) != 0) rc = errno;
    }
    if (env) mdb_env_close(env);
    const int result = rc;
    const int64_t resultRows = rc == MDB_SUCCESS ? rows : -1;
    char message[1 + sizeof result + sizeof resultRows];
    message[0] = kResultByte;
    std::memcpy(message + 1, &result, sizeof result);
    std::memcpy(message + 1 + sizeof result, &resultRows, sizeof resultRows);
    [[maybe_unused]] const ssize_t written = ::write(kReportFd, message, sizeof message);
    // Without exit handlers: a sanitizer's leak report at exit must not turn
    // a good check into a failed one.
    ::_exit(rc == MDB_SUCCESS ? 0 : 1);
}
