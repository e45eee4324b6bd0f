/*
 * Picks one storage backend for the process and forwards the key-value calls to it. A single
 * static state holds the backend, its kind, the last opening result, the LMDB folder and the
 * clock; initialize() fills it and the other methods read it. Start-up prefers LMDB, then the JSON
 * file, then memory, but an existing LMDB store that fails its check ends in a refusing backend
 * instead of a fallback. The synchronous setters build a one-change batch for applySync(), and the
 * coroutine forms wrap the synchronous ones. After a kept copy is restored, the store stays
 * unavailable until initialize() runs again.
 */
#include "core/services/storage/app_storage.h"

#include "core/services/storage/memory_storage_backend.h"
#include "core/services/storage/mmkv_storage_backend.h"
#include "core/services/storage/unavailable_storage_backend.h"
#include "core/utils/atomic_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <lmdb.h>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The defaults let reads and writes work against memory before initialize() has run. kind must
// match the object in backend, which holds as long as backends are swapped through install().
struct ActiveBackend
{
    std::unique_ptr<StorageBackend> backend = std::make_unique<MemoryStorageBackend>();
    AppStorage::BackendKind kind = AppStorage::BackendKind::Memory;
    AppStorage::Opening opening;
    // The LMDB folder of the last initialize(), for its kept copies.
    QString storeDirectory;
    // The wall clock of the last initialize() (none: the system's).
    LmdbStoreCopies::Clock clock;
};

// A function-local static is built on first use, so a call made while another file's statics are
// being set up still finds a complete state.
ActiveBackend &active()
{
    static ActiveBackend state;
    return state;
}

// Derives the kind from the object's real type, so the label cannot disagree with it. A type not
// tested here, and a null pointer too, counts as Memory.
AppStorage::BackendKind kindOf(const StorageBackend *backend)
{
    if (dynamic_cast<const MmkvStorageBackend *>(backend)) return AppStorage::BackendKind::Mmkv;
    if (dynamic_cast<const JsonFileStorageBackend *>(backend)) return AppStorage::BackendKind::JsonFile;
    if (dynamic_cast<const UnavailableStorageBackend *>(backend)) return AppStorage::BackendKind::Unavailable;
    return AppStorage::BackendKind::Memory;
}

// Takes ownership of the new backend and destroys the old one, so a reference obtained from
// backend() must not be kept across this call.
void install(std::unique_ptr<StorageBackend> backend)
{
    auto &state = active();
    // Has to come before the move below, after which the argument is null and would be labelled
    // Memory.
    state.kind = kindOf(backend.get());
    // The old backend goes first, so that an LMDB environment is closed before
    // the same directory could be opened again.
    state.backend.reset();
    state.backend = std::move(backend);
}

// The application's own folder is created owner-only, and so is every folder
// above it that the app has to create; a folder that already exists is left
// as it is.
void createPrivateDirectory(const QString &path)
{
    // exists() is also true for a plain file, so the path is not certain to be a folder
    // afterwards.
    if (QFileInfo(path).exists()) return;
    AtomicFile::makePrivatePath(path);
}

using Cause = AppStorage::Opening::Cause;

// One switch serves both errno values and LMDB's own codes; they cannot clash, because errno
// values are positive and LMDB's are negative. A code of 0 would give Other, so the check path in
// openExistingStore() tests for 0 before it calls this.
Cause causeOf(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return Cause::PermissionDenied;
    case EROFS:
        return Cause::ReadOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // past a file-size limit: no more room, as on a full disk
    case MDB_MAP_FULL:
        return Cause::NoSpace;
    case MDB_INVALID:
    case MDB_CORRUPTED:
    case MDB_PAGE_NOTFOUND:
    case MDB_VERSION_MISMATCH:
    case MDB_PANIC:
    // What a walk over damaged pages meets: flags, depths and sizes that no
    // store of ours has.
    case MDB_INCOMPATIBLE:
    case MDB_CURSOR_FULL:
    case MDB_PAGE_FULL:
    case MDB_BAD_VALSIZE:
    case MDB_BAD_DBI:
    case EIO:
        return Cause::Damaged;
    default:
        return Cause::Other;
    }
}

// None covers a missing record as well as one that cannot be opened or recognised; initializeNow()
// then judges by the files it finds.
enum class Choice { None, Lmdb, Json };

constexpr char kLmdbChoice[] = "lmdb";
constexpr char kJsonChoice[] = "json";

Choice readChoice(const QString &support)
{
    QFile file(support + QLatin1Char('/') + AppStorage::kChoiceFileName);
    if (!file.open(QIODevice::ReadOnly)) return Choice::None;
    // At most 64 bytes are read, however large the file is. Trimming removes the newline that
    // recordChoice() adds, so "lmdb" plus newline matches, while "LMDB" does not, as the
    // comparison is case-sensitive.
    const QByteArray text = file.read(64).trimmed();
    if (text == kLmdbChoice) return Choice::Lmdb;
    if (text == kJsonChoice) return Choice::Json;
    qDebug().noquote() << QStringLiteral("存储选择记录无法识别，按现有文件判断");
    return Choice::None;
}

// Callers pass Lmdb or Json as the new choice; whatever is not Lmdb is written as json. A failed
// write is only logged: the store just opened stays in use, and the next start goes by the old
// record or the files present.
void recordChoice(const QString &support, Choice current, Choice chosen)
{
    // A start that keeps its recorded choice does not touch the file.
    if (current == chosen) return;
    const QByteArray text = QByteArray(chosen == Choice::Lmdb ? kLmdbChoice : kJsonChoice) + '\n';
    QString error;
    if (!AtomicFile::write(support + QLatin1Char('/') + AppStorage::kChoiceFileName, text, &error))
        qDebug().noquote() << QStringLiteral("记录存储选择失败: ") + error;
}

// Records the failure and swaps in the unavailable backend in one step, so the two cannot drift
// apart. It leaves storePath and copiesAvailable alone; callers set those themselves. The opening
// passed in may be a local one or, as in restoreStoreCopy(), the shared one.
void fail(AppStorage::Opening &opening, Cause cause, const QString &detail)
{
    opening.ok = false;
    opening.kind = AppStorage::BackendKind::Unavailable;
    opening.cause = cause;
    opening.detail = detail;
    install(std::make_unique<UnavailableStorageBackend>(QStringLiteral("the store could not be opened: ") + detail));
    qDebug().noquote() << QStringLiteral("LMDB 存储无法打开，启动中止: ") + detail;
}

// Checks and opens the LMDB store that exists at `root` (`existedBefore`: the
// recorded choice names it). False (with the failure recorded) when it cannot
// be used.
// A file-size limit (ulimit -f) at or below the data file's size: no write
// of the store can grow it, as on a full disk. The limit in bytes, or none.
std::optional<qint64> fileSizeLimitBelow(qint64 size)
{
    rlimit limit{};
    // The soft limit is the one the kernel enforces. When it cannot be queried, start-up goes on
    // as if there were none.
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // With a limit of 1000 bytes, a file of 999 bytes still has room and gives none, while files
    // of 1000 or 4096 bytes give 1000.
    if (qint64(limit.rlim_cur) > size) return std::nullopt;
    return qint64(limit.rlim_cur);
}

// The store's own files whose mode shuts their owner out (a mode of 0000):
// they are the user's, so they get 0600 back, as the folder gets 0700; a
// restore of an older copy would otherwise be the only way in.
void giveOwnFilesBackTheirMode(const QString &root)
{
    for (const QString &name : {QStringLiteral("data.mdb"), QStringLiteral("lock.mdb")}) {
        const QByteArray path = QFile::encodeName(root + QLatin1Char('/') + name);
        struct stat info
        {
        };
        // lstat() looks at the entry itself, so a symbolic link is not a regular file and is
        // skipped, as are a missing file and one that belongs to another user.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // Both owner bits must be set. A mode of 0400 lacks the write bit and is changed to 0600,
        // while 0644 has both and is left as it is.
        if ((info.st_mode & 0600) == 0600) continue;
        if (::chmod(path.constData(), 0600) == 0)
            qWarning().noquote() << QStringLiteral("存储文件的权限不允许本应用读写，已改回 0600: ") +
                                        QFile::decodeName(path);
    }
}

// Repairs file modes, tests the size limit, checks the store and only then installs the backend.
// On false, the opening already names the cause and the unavailable backend is in place, so the
// caller returns it unchanged. existedBefore decides whether a missing data file means damage or a
// first start.
bool openExistingStore(const QString &root, bool existedBefore, AppStorage::Opening &opening)
{
    opening.storePath = root;
    // Comes before the check, which has to read these files.
    giveOwnFilesBackTheirMode(root);
    LmdbStoreCopies copies(root, active().clock);
    const QFileInfo dataInfo(root + QStringLiteral("/data.mdb"));
    // Without a data file there is no size to compare; the check below judges that case.
    if (dataInfo.isFile()) {
        if (const std::optional<qint64> limit = fileSizeLimitBelow(dataInfo.size())) {
            // The limit belongs to the process and not to the contents of the file, so no kept
            // copy is offered as a remedy.
            opening.copiesAvailable = false;
            fail(opening, Cause::NoSpace,
                 QStringLiteral("the file-size limit (%1 bytes) is below the data file (%2 bytes)")
                     .arg(*limit)
                     .arg(dataInfo.size()));
            return false;
        }
    }
    // The order of the tests that follow matters. With missing data, no recorded choice and no
    // kept copies, the first test and the unreadable test both let the store pass, and a new one
    // is created by the open at the end.
    const LmdbStoreCopies::Check check = copies.checkAndKeepCopy();
    // A store that was there before (the recorded choice or its kept copies
    // say so) and is now gone or empty is damage, never a first start.
    if (check.missingData && (existedBefore || !copies.list().isEmpty())) {
        opening.copiesAvailable = !copies.list().isEmpty();
        fail(opening, Cause::Damaged, check.reason);
        return false;
    }
    if (check.emptied) {
        opening.copiesAvailable = true;
        fail(opening, Cause::Damaged, check.reason);
        return false;
    }
    if (!check.readable && !check.missingData) {
        opening.copiesAvailable = !copies.list().isEmpty();
        // A signal, or an unreadable store with code 0, leaves no error code to map and counts as
        // damage. Signal 0 with ENOSPC, by contrast, goes through causeOf() and gives NoSpace.
        fail(opening, check.signal != 0 || check.code == 0 ? Cause::Damaged : causeOf(check.code), check.reason);
        return false;
    }
    // A passed check does not promise that the open succeeds, so an LmdbError here is recorded in
    // the same way as a failed check.
    try {
        install(MmkvStorageBackend::open(root, AppStorage::kMmkvStoreId));
        return true;
    } catch (const LmdbError &error) {
        opening.copiesAvailable = !copies.list().isEmpty();
        fail(opening, causeOf(error.code()), QString::fromLocal8Bit(error.what()));
        return false;
    }
}

void logLmdbOpened(const QString &root)
{
    qDebug().noquote() << QStringLiteral("MMKV 存储引擎初始化成功 (mmapId: ") + AppStorage::kMmkvStoreId +
                              QStringLiteral(", rootDir: ") + root + QStringLiteral(")");
}

// Tries an existing LMDB store first, then a JSON file already in use, then a new LMDB store, then
// a new JSON file, and last memory. When an existing LMDB store cannot be opened it returns at
// once: going on to another backend would present an empty store and split the data between two
// places.
AppStorage::Opening initializeNow(const AppStorageEnvironment &environment)
{
    AppStorage::Opening opening;
    // Cleared first, so that a run without a support folder does not leave the copy and restore
    // methods working on the folder of an earlier run.
    active().storeDirectory.clear();
    active().clock = environment.clock;
    // Calling an empty std::function throws, so a look-up that is not set is tested for and
    // treated as no folder.
    const QString support =
        environment.applicationSupportDirectory ? environment.applicationSupportDirectory() : QString();
    Choice choice = Choice::None;
    if (!support.isEmpty()) {
        createPrivateDirectory(support);
        const QString root = support + QLatin1Char('/') + AppStorage::kMmkvRootFolderName;
        // Left by writes of a killed process: each is a whole copy of a store or key file.
        for (const QString &folder : QStringList{support, root, root + LmdbStoreCopies::kFolderSuffix})
            AtomicFile::removeStaleTemporaries(folder);
        // Set before any open is tried, because the restore methods need the folder precisely when
        // the open has failed.
        active().storeDirectory = root;
        choice = readChoice(support);
        const QFileInfo rootInfo(root);
        // Kept copies alone say so too: a store whose folder and choice were
        // lost is not a first start.
        const bool storeExists = choice == Choice::Lmdb || rootInfo.isDir() ||
                                 (choice == Choice::None && !LmdbStoreCopies(root).list().isEmpty());
        // A recorded json choice wins even if an LMDB folder is present. A recorded lmdb choice
        // counts as an existing store even if the folder is gone, so the loss is reported as
        // damage and not covered by a new store.
        if (choice != Choice::Json && storeExists) {
            if (!openExistingStore(root, choice == Choice::Lmdb, opening)) return opening;
            recordChoice(support, choice, Choice::Lmdb);
            logLmdbOpened(root);
            opening.kind = AppStorage::BackendKind::Mmkv;
            return opening;
        }
        // A JSON file from an earlier start holds that start's writes.
        const bool jsonInUse =
            choice == Choice::Json || QFileInfo::exists(support + QLatin1Char('/') + AppStorage::kJsonFileName);
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well;
        // otherwise such a link would pass for a free path.
        if (!jsonInUse && !rootInfo.exists() && !rootInfo.isSymLink()) {
            try {
                install(MmkvStorageBackend::open(root, AppStorage::kMmkvStoreId));
                // Recorded only after the open has succeeded, so a failed creation does not tie
                // later starts to LMDB.
                recordChoice(support, choice, Choice::Lmdb);
                logLmdbOpened(root);
                opening.kind = AppStorage::BackendKind::Mmkv;
                opening.storePath = root;
                return opening;
            } catch (const std::exception &error) {
                // Neither a store folder nor kept copies were found before this attempt, so
                // falling through to the JSON file hides no earlier data.
                qWarning().noquote() << QStringLiteral("MMKV 初始化未就绪，尝试本地持久化文件存储兜底: ") +
                                            QString::fromLocal8Bit(error.what());
            }
        } else if (!jsonInUse) {
            qDebug().noquote() << QStringLiteral("MMKV 初始化未就绪，尝试本地持久化文件存储兜底: ") + root +
                                      QStringLiteral(" is not a folder");
        }
    } else {
        qDebug().noquote() << QStringLiteral("MMKV 初始化未就绪，尝试本地持久化文件存储兜底: ") +
                                  QStringLiteral("no application support directory");
    }

    // Also reached without a support folder, in which case the directory may come from environment
    // variables. The choice is not recorded then, since its record lives in the support folder.
    try {
        const QString directory = AppStorage::jsonFileDirectory(environment);
        if (!directory.isEmpty()) {
            const QString path = directory + QLatin1Char('/') + AppStorage::kJsonFileName;
            AtomicFile::removeStaleTemporaries(directory);
            auto backend = std::make_unique<JsonFileStorageBackend>(path);
            // Loaded before it is installed, so reads do not meet a backend that has yet to see
            // its file. load() deals with a damaged file itself and the backend is installed
            // either way.
            backend->load();
            install(std::move(backend));
            if (!support.isEmpty()) recordChoice(support, choice, Choice::Json);
            qDebug().noquote() << QStringLiteral("启用 JsonFileStorageBackend 本地持久化存储: ") + path;
            opening.kind = AppStorage::BackendKind::JsonFile;
            opening.storePath = path;
            return opening;
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("初始化本地文件存储失败: ") + QString::fromLocal8Bit(error.what());
    }

    // What was written before initialize stays when memory stays the store.
    if (active().kind != AppStorage::BackendKind::Memory) install(std::make_unique<MemoryStorageBackend>());
    // ok stays true here: a run that keeps nothing on disk is recognised by its kind, not by a
    // failure.
    opening.kind = AppStorage::BackendKind::Memory;
    return opening;
}

// The pointer is not null between calls, since install() is given a real backend by each of its
// callers. The reference is good only until the next install().
StorageBackend &backend()
{
    return *active().backend;
}

void logFailedWrite(const QString &key, const StorageStatus &status)
{
    if (!status)
        qWarning().noquote() << QStringLiteral("写入存储失败 (") + key + QStringLiteral("): ") + status.error();
}

// Turns a read into a plain optional. The log line is the one trace of a failure on this path,
// because the optional carries no error text.
template <typename T> std::optional<T> loggedRead(const StorageRead<T> &read, const QString &key)
{
    if (read.failed())
        qWarning().noquote() << QStringLiteral("读取存储失败 (") + key + QStringLiteral("): ") + read.error();
    return read.toOptional();
}

} // namespace

AppStorageEnvironment AppStorageEnvironment::system()
{
    AppStorageEnvironment environment;
    environment.applicationSupportDirectory = [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // An empty base has to stay empty: with the folder name added it would become an absolute
        // path at the root of the file system and look like a valid folder.
        return base.isEmpty() ? QString() : base + QLatin1Char('/') + AppStorage::kAppFolderName;
    };
    environment.variable = [](const QString &name) -> std::optional<QString> {
        const QByteArray utf8 = name.toUtf8();
        // Tested apart from the value, because jsonFileDirectory() treats a variable that is set
        // but empty differently from one that is not set.
        if (!qEnvironmentVariableIsSet(utf8.constData())) return std::nullopt;
        return qEnvironmentVariable(utf8.constData());
    };
    return environment;
}

// The path is captured by value, so the look-up stays valid after the argument is gone. With an
// empty path no rule yields a folder, and initialize() ends with the memory store.
AppStorageEnvironment AppStorageEnvironment::at(const QString &supportDirectory)
{
    AppStorageEnvironment environment;
    environment.applicationSupportDirectory = [supportDirectory] { return supportDirectory; };
    environment.variable = [](const QString &) -> std::optional<QString> { return std::nullopt; };
    return environment;
}

AppStorage &AppStorage::instance()
{
    static AppStorage storage;
    return storage;
}

QCoro::Task<> AppStorage::initialize()
{
    return initialize(AppStorageEnvironment::system());
}

QCoro::Task<> AppStorage::initialize(AppStorageEnvironment environment)
{
    // Assigned once the whole choice is finished; until then opening() still answers with the
    // previous result.
    active().opening = initializeNow(environment);
    co_return;
}

const AppStorage::Opening &AppStorage::opening()
{
    return active().opening;
}

LmdbStoreCopies::Clock AppStorage::copiesClock()
{
    return active().clock;
}

QList<LmdbStoreCopies::Copy> AppStorage::storeCopies()
{
    if (active().storeDirectory.isEmpty()) return {};
    return LmdbStoreCopies(active().storeDirectory).list();
}

// Allowed only while the unavailable backend is active, so the active backend does not hold the
// data file open while it is replaced. Success changes neither the backend nor opening(); the
// restored data becomes visible after the next initialize().
StorageStatus AppStorage::restoreLastGoodCopy()
{
    const auto &state = active();
    if (state.storeDirectory.isEmpty() || state.kind != BackendKind::Unavailable)
        return StorageStatus::failure(QStringLiteral("only a store that could not be opened is restored"));
    QString error;
    LmdbStoreCopies::Copy restored;
    if (!LmdbStoreCopies(state.storeDirectory, state.clock).restoreNewestGood(&error, &restored))
        return StorageStatus::failure(error);
    qDebug().noquote() << QStringLiteral("已从保留副本恢复 LMDB 存储: ") + restored.path;
    return {};
}

QList<LmdbStoreCopies::Copy> AppStorage::checkedStoreCopies()
{
    if (active().storeDirectory.isEmpty()) return {};
    return LmdbStoreCopies(active().storeDirectory).checkedCopies();
}

// Works from the copy alone and does not touch the active backend, so it can be used while the
// store is unavailable.
std::optional<QString> AppStorage::stringInStoreCopy(const LmdbStoreCopies::Copy &copy, const QString &key)
{
    const std::optional<QByteArray> bytes = LmdbStoreCopies::valueInCopy(copy, kMmkvStoreId, key);
    if (!bytes) return std::nullopt;
    return LmdbValue::decodeString(*bytes);
}

// Accepts an LMDB store in use or one that could not be opened. The kind is tested as well as the
// folder, because storeDirectory is also set when the JSON file was chosen inside a support
// folder.
StorageStatus AppStorage::restoreStoreCopy(const LmdbStoreCopies::Copy &copy)
{
    auto &state = active();
    if (state.storeDirectory.isEmpty() || (state.kind != BackendKind::Unavailable && state.kind != BackendKind::Mmkv))
        return StorageStatus::failure(QStringLiteral("no LMDB store to restore"));
    if (state.kind == BackendKind::Mmkv) {
        // LMDB keeps the data file mapped: a file renamed over it while open
        // would be overwritten by the next write through the old mapping.
        // Whoever still holds a database handle gets errors from now on.
        if (const auto environment = mmkvEnvironment()) environment->close();
        // Not undone if the restore below fails: the old store is closed by then, so it stays
        // unavailable until initialize() runs again.
        fail(state.opening, Cause::Other, QStringLiteral("closed to restore a kept copy"));
    }
    QString error;
    if (!LmdbStoreCopies(state.storeDirectory, state.clock).restore(copy, &error)) return StorageStatus::failure(error);
    qDebug().noquote() << QStringLiteral("已从保留副本恢复 LMDB 存储: ") + copy.path;
    return {};
}

// The support folder wins, then the first variable of the list that is set, then HOME. With
// APPDATA unset and LOCALAPPDATA set to /a the result is /a/orvane-totp. With APPDATA set but
// empty the loop stops, and a HOME of /h gives /h/.local/share/orvane-totp.
QString AppStorage::jsonFileDirectory(const AppStorageEnvironment &environment)
{
    const QString support =
        environment.applicationSupportDirectory ? environment.applicationSupportDirectory() : QString();
    if (!support.isEmpty()) return support;
    if (!environment.variable) return {};
    for (const auto *name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE"}) {
        const auto value = environment.variable(QLatin1String(name));
        if (!value) continue;
        // Only the first variable that is set counts, even when it is empty.
        if (!value->isEmpty()) return *value + QLatin1Char('/') + kAppFolderName;
        break;
    }
    const auto home = environment.variable(QStringLiteral("HOME"));
    if (home && !home->isEmpty()) return *home + QStringLiteral("/.local/share/") + kAppFolderName;
    return {};
}

bool AppStorage::usingMmkv()
{
    return active().kind == BackendKind::Mmkv;
}

AppStorage::BackendKind AppStorage::backendKind()
{
    return active().kind;
}

// The caller shares ownership, so an environment can outlive the backend it came from. That is why
// restoreStoreCopy() closes it explicitly and does not rely on the backend being destroyed.
std::shared_ptr<LmdbEnvironment> AppStorage::mmkvEnvironment()
{
    const auto *mmkv = dynamic_cast<const MmkvStorageBackend *>(active().backend.get());
    return mmkv ? mmkv->database().environment() : nullptr;
}

std::optional<QString> AppStorage::jsonFilePath()
{
    const auto *json = dynamic_cast<const JsonFileStorageBackend *>(active().backend.get());
    return json ? std::optional<QString>(json->filePath()) : std::nullopt;
}

std::optional<JsonFileStorageBackend::LoadReport> AppStorage::jsonFileLoadReport()
{
    const auto *json = dynamic_cast<const JsonFileStorageBackend *>(active().backend.get());
    return json ? std::optional(json->loadReport()) : std::nullopt;
}

// Clearing storeDirectory makes the copy lists empty and the restore methods refuse. The clock
// stays until the next initialize() replaces it.
void AppStorage::resetForTesting(std::unique_ptr<StorageBackend> replacement)
{
    install(replacement ? std::move(replacement) : std::make_unique<MemoryStorageBackend>());
    // Reads the kind that install() has just set. The members not named here take their defaults,
    // so the cause and detail of an earlier failure are dropped.
    active().opening = Opening{true, active().kind};
    active().storeDirectory.clear();
}

std::optional<QString> AppStorage::getStringSync(const QString &key) const
{
    return loggedRead(backend().readString(key), key);
}

StorageStatus AppStorage::setStringSync(const QString &key, const QString &value)
{
    StorageBatch batch;
    batch.setString(key, value);
    return applySync(batch);
}

std::optional<qint64> AppStorage::getIntSync(const QString &key) const
{
    return loggedRead(backend().readInt(key), key);
}

StorageStatus AppStorage::setIntSync(const QString &key, qint64 value)
{
    StorageBatch batch;
    batch.setInt(key, value);
    return applySync(batch);
}

std::optional<bool> AppStorage::getBoolSync(const QString &key) const
{
    return loggedRead(backend().readBool(key), key);
}

StorageStatus AppStorage::setBoolSync(const QString &key, bool value)
{
    StorageBatch batch;
    batch.setBool(key, value);
    return applySync(batch);
}

StorageStatus AppStorage::removeSync(const QString &key)
{
    StorageBatch batch;
    batch.remove(key);
    return applySync(batch);
}

// The prefix takes the place of the key in the log. A failed listing gives an empty list, so an
// empty result does not prove that no such keys exist; listKeysSync() tells the difference.
QStringList AppStorage::keysWithPrefixSync(const QString &prefix) const
{
    return loggedRead(backend().listKeys(prefix), prefix).value_or(QStringList());
}

StorageStatus AppStorage::applySync(const StorageBatch &batch)
{
    const StorageStatus status = backend().commit(batch);
    // Only the first key is logged: a failed batch for a, b and c is reported under a. The
    // isEmpty() test protects constFirst(), which needs a non-empty list.
    if (!status && !batch.isEmpty()) logFailedWrite(batch.changes().constFirst().key, status);
    return status;
}

// Nothing is logged on this path; the caller gets the error and has to deal with it.
StorageRead<QString> AppStorage::readStringSync(const QString &key) const
{
    return backend().readString(key);
}

StorageRead<qint64> AppStorage::readIntSync(const QString &key) const
{
    return backend().readInt(key);
}

StorageRead<bool> AppStorage::readBoolSync(const QString &key) const
{
    return backend().readBool(key);
}

StorageRead<QStringList> AppStorage::listKeysSync(const QString &prefix) const
{
    return backend().listKeys(prefix);
}

// The key is taken by value, since a reference parameter of a coroutine can outlive the caller's
// temporary. There is no co_await inside, so the store is accessed in one go.
QCoro::Task<std::optional<QString>> AppStorage::getString(QString key) const
{
    co_return getStringSync(key);
}

// A finished task does not mean that the write worked; the returned status says so.
QCoro::Task<StorageStatus> AppStorage::setString(QString key, QString value)
{
    co_return setStringSync(key, value);
}

QCoro::Task<std::optional<qint64>> AppStorage::getInt(QString key) const
{
    co_return getIntSync(key);
}

QCoro::Task<StorageStatus> AppStorage::setInt(QString key, qint64 value)
{
    co_return setIntSync(key, value);
}

QCoro::Task<std::optional<bool>> AppStorage::getBool(QString key) const
{
    co_return getBoolSync(key);
}

QCoro::Task<StorageStatus> AppStorage::setBool(QString key, bool value)
{
    co_return setBoolSync(key, value);
}

QCoro::Task<StorageStatus> AppStorage::remove(QString key)
{
    co_return removeSync(key);
}
