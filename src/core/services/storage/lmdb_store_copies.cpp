#include "core/services/storage/lmdb_store_copies.h"

#include "core/services/storage/lmdb_copy_marks.h"
#include "core/services/storage/lmdb_environment.h"
#include "core/utils/atomic_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

#include <lmdb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

const QString kCopyPrefix = QStringLiteral("store-");
const QString kCopySuffix = QStringLiteral(".mdb");
// "store-g<generation>-<time>…": the generation orders copies. The clock
// cannot: set back, it named the copy of the newest state as the oldest, and
// pruning took it first.
const QString kGenerationPrefix = QStringLiteral("store-g");
constexpr int kGenerationDigits = 12;

// The generation in a copy's file name; 0 for a name without one.
qint64 generationOf(const QString &name)
{
    if (!name.startsWith(kGenerationPrefix)) return 0;
    const QStringView digits = QStringView(name).sliced(kGenerationPrefix.size());
    const qsizetype end = digits.indexOf(u'-');
    if (end <= 0) return 0;
    bool ok = false;
    const qint64 generation = digits.first(end).toLongLong(&ok);
    return ok && generation > 0 ? generation : 0;
}

void syncCopyFolder(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool makePrivateDirectory(const QString &path)
{
    if (!QFileInfo(path).isDir() && !AtomicFile::makePrivatePath(path)) return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Messages of the check program on its report pipe: a progress byte now and then,
// then one result.
constexpr char kProgressByte = 'p';
constexpr char kResultByte = 'r';
struct ChildResult
{
    int rc = 0;
    qint64 rows = -1;
};
constexpr int kResultSize = 1 + int(sizeof(int)) + int(sizeof(qint64));
// What the check program writes to its descriptor 4: a compacted copy, or
// every entry it can read (src/helpers/store_check_main.cpp).
constexpr int kModeCopy = 1;
constexpr int kModeDump = 2;
// Named databases a kept copy is opened with here; more than the
// app itself ever opens, so that the check never refuses a store it made.
constexpr unsigned int kCheckMaxDatabases = 128;

// The program that checks a store (src/helpers/store_check_main.cpp): beside
// the running program (the app, a suite), in ../libexec installed, else where
// the build put it.
QByteArray checkProgram()
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString directory = QFileInfo(self).absolutePath();
    QStringList candidates{directory + QStringLiteral("/qz_store_check"),
                           directory + QStringLiteral("/../libexec/orvane-totp/qz_store_check")};
#ifdef QZ_STORE_CHECK_BUILD_PATH
    candidates.append(QStringLiteral(QZ_STORE_CHECK_BUILD_PATH));
#endif
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return QFile::encodeName(info.absoluteFilePath());
    }
    return {};
}

// Starts the check program on `path` with the report pipe's write end as its
// descriptor 3 and `copyFd` (unless -1) as its 4. posix_spawn, not fork: a
// forked copy of this process would inherit whatever lock another of its
// threads held at that moment (the allocator's, a sanitizer's) and could wait
// on it for ever. 0 or the system's error.
int spawnCheck(const QByteArray &program, const QByteArray &path, unsigned int extraFlags, qint64 fileSize, int copyFd,
               int mode, int reportFd, pid_t &child)
{
    // Moved above the numbers they get in the child first, so that no dup2
    // lands on its own source (which would keep its close-on-exec flag).
    const int report = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 10);
    const int copy = copyFd >= 0 ? ::fcntl(copyFd, F_DUPFD_CLOEXEC, 10) : -1;
    int rc = report < 0 || (copyFd >= 0 && copy < 0) ? errno : 0;
    posix_spawn_file_actions_t actions;
    if (rc == 0) rc = posix_spawn_file_actions_init(&actions);
    if (rc == 0) {
        rc = posix_spawn_file_actions_adddup2(&actions, report, 3);
        if (rc == 0 && copy >= 0) rc = posix_spawn_file_actions_adddup2(&actions, copy, 4);
        const QByteArray flags = QByteArray::number(extraFlags);
        const QByteArray size = QByteArray::number(fileSize);
        const QByteArray mapSize = QByteArray::number(qulonglong(LmdbEnvironment::kMapSize));
        const QByteArray withCopy = QByteArray::number(copyFd >= 0 ? mode : 0);
        char *arguments[] = {const_cast<char *>(program.constData()),
                             const_cast<char *>(path.constData()),
                             const_cast<char *>(flags.constData()),
                             const_cast<char *>(size.constData()),
                             const_cast<char *>(mapSize.constData()),
                             const_cast<char *>(withCopy.constData()),
                             nullptr};
        if (rc == 0) rc = ::posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    if (report >= 0) ::close(report);
    if (copy >= 0) ::close(copy);
    return rc;
}

// Waits for `child` to end while it shows progress: bytes on `reportFd`
// (made non-blocking here) or a growing `copyFd`. Only `stallMs` without any
// progress count as stuck (false: the child is still running). The start of
// the app waits here, so the end is taken as it happens (a pidfd); without
// pidfds (older kernels) it looks every 5 ms.
bool waitForChild(pid_t child, int reportFd, int copyFd, int stallMs, int &status, QByteArray &report)
{
    ::fcntl(reportFd, F_SETFL, ::fcntl(reportFd, F_GETFL) | O_NONBLOCK);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    off_t copySize = 0;
    bool reportOpen = true;
    bool ended = false;
    for (;;) {
        bool progress = false;
        while (reportOpen) {
            char buffer[256];
            const ssize_t got = ::read(reportFd, buffer, sizeof buffer);
            if (got > 0) {
                report.append(buffer, got);
                progress = true;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                reportOpen = false;
            } else if (errno == EAGAIN) {
                break;
            }
        }
        struct stat info
        {
        };
        if (copyFd >= 0 && ::fstat(copyFd, &info) == 0 && info.st_size != copySize) {
            copySize = info.st_size;
            progress = true;
        }
        if (progress) sinceProgress.restart();
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        const qint64 left = stallMs - sinceProgress.elapsed();
        if (left < 0) break;
        if (pidfd >= 0) {
            // Looks at the copy's size at least every 250 ms.
            pollfd watch[2] = {{pidfd, POLLIN, 0}, {reportFd, POLLIN, 0}};
            const int slice = int(std::min<qint64>(left, 250));
            if (::poll(watch, reportOpen ? 2 : 1, slice) < 0 && errno != EINTR) break;
        } else {
            const timespec pause{0, 5'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    if (ended) {
        // What the child wrote just before it ended.
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(reportFd, buffer, sizeof buffer)) > 0)
            report.append(buffer, got);
    }
    return ended;
}

// The child's result in its report, when it sent one.
std::optional<ChildResult> resultIn(const QByteArray &report)
{
    qsizetype at = 0;
    while (at < report.size() && report.at(at) == kProgressByte)
        ++at;
    if (report.size() - at < kResultSize || report.at(at) != kResultByte) return std::nullopt;
    ChildResult result;
    std::memcpy(&result.rc, report.constData() + at + 1, sizeof result.rc);
    std::memcpy(&result.rows, report.constData() + at + 1 + sizeof result.rc, sizeof result.rows);
    return result;
}

// Runs the check of `path` in a child and reads what it found.
LmdbStoreCopies::Check runCheck(const QByteArray &path, unsigned int extraFlags, qint64 fileSize, int copyFd,
                                int stallMs, int mode = kModeCopy)
{
    LmdbStoreCopies::Check check;
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        check.readable = true;
        check.reason = QStringLiteral("pipe failed");
        return check;
    }
    const QByteArray program = checkProgram();
    pid_t child = -1;
    const int spawned =
        program.isEmpty() ? ENOENT : spawnCheck(program, path, extraFlags, fileSize, copyFd, mode, report[1], child);
    ::close(report[1]);
    if (spawned != 0) {
        // The store itself may be fine; the opening that follows will tell.
        ::close(report[0]);
        check.readable = true;
        check.reason =
            QStringLiteral("the check program cannot be started: ") + QString::fromLocal8Bit(std::strerror(spawned));
        return check;
    }

    int status = 0;
    QByteArray messages;
    const bool ended = waitForChild(child, report[0], copyFd, stallMs, status, messages);
    if (!ended) {
        // No progress for the whole time: stuck behind a lock, or a damaged
        // page sent the walk round in circles.
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(report[0]);
    const std::optional<ChildResult> result = resultIn(messages);

    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && result && result->rc == MDB_SUCCESS) {
        check.readable = true;
        check.rows = result->rows;
    } else if (!ended) {
        check.stalled = true;
        check.reason = QStringLiteral("the check of the store did not end");
    } else if (WIFSIGNALED(status)) {
        check.signal = WTERMSIG(status);
        check.reason = QStringLiteral("the check of the store ended by signal %1").arg(check.signal);
    } else {
        check.code = result ? result->rc : EIO;
        check.reason = QString::fromLocal8Bit(mdb_strerror(check.code));
    }
    return check;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

LmdbStoreCopies::LmdbStoreCopies(QString storeDirectory, Clock clock)
    : m_storeDirectory(QDir::cleanPath(QDir(storeDirectory).absolutePath())), m_clock(std::move(clock))
{}

QString LmdbStoreCopies::stamp() const
{
    const QDateTime now = m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
    return now.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
}

LmdbStoreCopies::Check LmdbStoreCopies::checkAndKeepCopy(int stallMs)
{
    Check check;
    const QFileInfo folderInfo(m_storeDirectory);
    const QFileInfo dataInfo(m_storeDirectory + QStringLiteral("/data.mdb"));
    // Opening a store with no data file would make a new empty one; that is
    // for the caller to decide, never for the check.
    if (!folderInfo.exists() ||
        (folderInfo.isDir() && (!dataInfo.exists() || (dataInfo.isFile() && dataInfo.size() == 0)))) {
        check.missingData = true;
        check.code = ENOENT;
        check.reason = QStringLiteral("the data file is missing or empty");
        return check;
    }
    const QString folder = copiesDirectory();
    if (!makePrivateDirectory(folder)) {
        // Without a place for the copy the check cannot run; the store itself
        // may still be fine, and the opening that follows will tell.
        check.readable = true;
        check.reason = QStringLiteral("no folder for copies");
        return check;
    }
    QByteArray temporary =
        QFile::encodeName(folder + QLatin1Char('/') + kCopyPrefix + QStringLiteral("new.tmp-XXXXXX"));
    const int copyFd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (copyFd < 0) {
        check.readable = true;
        check.reason = QStringLiteral("cannot create a copy: ") + QString::fromLocal8Bit(std::strerror(errno));
        return check;
    }
    check = runCheck(QFile::encodeName(m_storeDirectory), 0, dataInfo.size(), copyFd, stallMs);
    ::close(copyFd);
    if (!check.readable || check.rows < 0) {
        ::unlink(temporary.constData());
        return check;
    }

    const QList<Copy> kept = list();
    const bool keptHasRows = std::any_of(kept.cbegin(), kept.cend(), [](const Copy &copy) { return copy.rows > 0; });
    if (check.rows == 0 && keptHasRows) {
        ::unlink(temporary.constData());
        check.emptied = true;
        check.reason = QStringLiteral("the store holds no rows while a kept copy does");
        return check;
    }
    // Unchanged contents give the same compacted bytes: keep one copy of them.
    const QString copyPath = QFile::decodeName(temporary);
    if (!kept.isEmpty() && readAll(kept.first().path) == readAll(copyPath)) {
        ::unlink(temporary.constData());
        return check;
    }
    const QString rows = QStringLiteral(".rows-") + QString::number(check.rows);
    QString target = folder + QLatin1Char('/') + newCopyName(rows + kCopySuffix);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = folder + QLatin1Char('/') + newCopyName(QLatin1Char('-') + QString::number(n) + rows + kCopySuffix);
    // mkostemp made it 0600 already; this only says so again.
    [[maybe_unused]] const int moded = ::fchmodat(AT_FDCWD, temporary.constData(), 0600, 0);
    if (std::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(temporary.constData());
        return check;
    }
    syncCopyFolder(folder);
    // The newest kKept stay; beyond them only the one copy holding the most
    // rows, when it holds more than every newer one: a state that lost rows
    // never pushes out the last that still has them. A copy marked as the way
    // back to a damaged row stays too: the same count of rows says nothing
    // of whether each of them reads.
    // Which copy holds a damaged row that opens is not settled yet: none goes.
    if (LmdbCopyMarks::isSearchPending(*this)) return check;
    const QList<Copy> all = list();
    qint64 keptRows = -1;
    for (qsizetype i = 0; i < std::min<qsizetype>(kKept, all.size()); ++i)
        keptRows = std::max(keptRows, all.at(i).rows);
    qsizetype fullest = -1;
    for (qsizetype i = kKept; i < all.size(); ++i)
        if (all.at(i).rows > keptRows && (fullest < 0 || all.at(i).rows > all.at(fullest).rows)) fullest = i;
    for (qsizetype i = kKept; i < all.size(); ++i)
        if (i != fullest && !LmdbCopyMarks::isKeptForDamage(all.at(i))) QFile::remove(all.at(i).path);
    return check;
}

LmdbStoreCopies::Check LmdbStoreCopies::checkCopy(const Copy &copy, int stallMs) const
{
    const QFileInfo info(copy.path);
    if (!info.isFile() || info.size() == 0) {
        Check check;
        check.missingData = true;
        check.code = ENOENT;
        check.reason = QStringLiteral("the copy is missing or empty");
        return check;
    }
    // A single file, opened without a lock file, so the check writes nothing
    // beside it either.
    return runCheck(QFile::encodeName(copy.path), MDB_NOSUBDIR | MDB_NOLOCK, info.size(), -1, stallMs);
}

LmdbStoreCopies::Salvage LmdbStoreCopies::salvage(int stallMs) const
{
    Salvage salvaged;
    const QFileInfo dataInfo(m_storeDirectory + QStringLiteral("/data.mdb"));
    if (!dataInfo.exists() || (dataInfo.isFile() && dataInfo.size() == 0)) {
        salvaged.missingData = true;
        salvaged.code = ENOENT;
        return salvaged;
    }
    if (!dataInfo.isFile()) {
        // Something else in its place (a folder): there, and not readable.
        salvaged.code = EISDIR;
        return salvaged;
    }
    const QString folder = copiesDirectory();
    if (!makePrivateDirectory(folder)) {
        salvaged.code = EACCES;
        return salvaged;
    }
    QByteArray temporary =
        QFile::encodeName(folder + QLatin1Char('/') + kCopyPrefix + QStringLiteral("salvage.tmp-XXXXXX"));
    const int dumpFd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (dumpFd < 0) {
        salvaged.code = errno;
        return salvaged;
    }
    // Read back through the descriptor: nothing of it stays on the disk.
    ::unlink(temporary.constData());
    const Check check = runCheck(QFile::encodeName(m_storeDirectory), 0, dataInfo.size(), dumpFd, stallMs, kModeDump);
    QByteArray dump;
    if (::lseek(dumpFd, 0, SEEK_SET) == 0) {
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(dumpFd, buffer, sizeof buffer)) > 0)
            dump.append(buffer, got);
    }
    ::close(dumpFd);

    // 'e' <u32> name <u32> key <u32> value | 'd' <u32> name <i32 result>
    qsizetype at = 0;
    auto field = [&](QByteArray &out) {
        quint32 length = 0;
        if (dump.size() - at < qsizetype(sizeof length)) return false;
        std::memcpy(&length, dump.constData() + at, sizeof length);
        at += qsizetype(sizeof length);
        if (dump.size() - at < qsizetype(length)) return false;
        out = dump.mid(at, qsizetype(length));
        at += qsizetype(length);
        return true;
    };
    bool mainEnded = false;
    bool allEnded = true;
    while (at < dump.size()) {
        const char kind = dump.at(at++);
        QByteArray name;
        if (!field(name)) break;
        if (kind == 'e') {
            QByteArray key;
            QByteArray value;
            if (!field(key) || !field(value)) break;
            salvaged.databases[QString::fromUtf8(name)].entries.append({std::move(key), std::move(value)});
        } else if (kind == 'd') {
            qint32 result = 0;
            if (dump.size() - at < qsizetype(sizeof result)) break;
            std::memcpy(&result, dump.constData() + at, sizeof result);
            at += qsizetype(sizeof result);
            const bool ended = result == MDB_SUCCESS;
            if (name.isEmpty()) {
                mainEnded = ended;
            } else {
                salvaged.databases[QString::fromUtf8(name)].complete = ended;
                allEnded = allEnded && ended;
            }
        } else {
            break;
        }
    }
    salvaged.complete = mainEnded && allEnded;
    if (salvaged.databases.isEmpty() && !salvaged.complete)
        salvaged.code = check.code != 0 ? check.code : (check.signal != 0 ? EIO : 0);
    return salvaged;
}

QList<LmdbStoreCopies::Copy> LmdbStoreCopies::checkedCopies() const
{
    QList<Copy> good;
    for (const Copy &copy : list())
        if (checkCopy(copy).readable) good.append(copy);
    return good;
}

std::optional<QByteArray> LmdbStoreCopies::valueInCopy(const Copy &copy, const QString &database, const QString &key)
{
    const QByteArray path = QFile::encodeName(copy.path);
    const QByteArray name = database.toUtf8();
    const QByteArray keyBytes = key.toUtf8();
    std::optional<QByteArray> value;
    MDB_env *env = nullptr;
    if (mdb_env_create(&env) != MDB_SUCCESS) return value;
    MDB_txn *txn = nullptr;
    int rc = mdb_env_set_maxdbs(env, kCheckMaxDatabases);
    if (rc == MDB_SUCCESS) rc = mdb_env_set_mapsize(env, LmdbEnvironment::kMapSize);
    if (rc == MDB_SUCCESS)
        rc = mdb_env_open(env, path.constData(), MDB_NOSUBDIR | MDB_NOLOCK | MDB_RDONLY | MDB_NOTLS, 0600);
    if (rc == MDB_SUCCESS) rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    MDB_dbi dbi = 0;
    if (rc == MDB_SUCCESS) rc = mdb_dbi_open(txn, name.constData(), 0, &dbi);
    MDB_val k{size_t(keyBytes.size()), const_cast<char *>(keyBytes.constData())};
    MDB_val v{};
    if (rc == MDB_SUCCESS && !keyBytes.isEmpty() && mdb_get(txn, dbi, &k, &v) == MDB_SUCCESS)
        value = QByteArray(static_cast<const char *>(v.mv_data), qsizetype(v.mv_size));
    if (txn) mdb_txn_abort(txn);
    mdb_env_close(env);
    return value;
}

bool LmdbStoreCopies::restoreNewestGood(QString *error, Copy *restored, int *code, QString *aside) const
{
    QString why = QStringLiteral("no kept copy");
    int number = ENOENT;
    for (const Copy &copy : list()) {
        const Check check = checkCopy(copy);
        if (!check.readable) {
            why = QStringLiteral("copy failed its check: ") + check.reason;
            continue;
        }
        if (!restore(copy, &why, &number, aside)) {
            // The disk, not the copy: an older copy would fail alike.
            if (number != 0) break;
            continue;
        }
        if (restored) *restored = copy;
        return true;
    }
    if (error) *error = why;
    if (code) *code = number;
    return false;
}

bool LmdbStoreCopies::replaceAll(const LmdbEnvironment &environment)
{
    // Named before the old ones go, so that the count goes on from them.
    const QString name = newCopyName(kCopySuffix);
    for (const Copy &copy : list()) {
        QFile::remove(copy.path);
        QFile::remove(copy.path + LmdbCopyMarks::kSuffix);
    }
    const QString folder = copiesDirectory();
    if (!makePrivateDirectory(folder)) return false;
    try {
        environment.copyCompactedTo(folder + QLatin1Char('/') + name);
        return true;
    } catch (const LmdbError &) {
        return false;
    }
}

QList<LmdbStoreCopies::Copy> LmdbStoreCopies::list() const
{
    QList<Copy> copies;
    const QDir folder(copiesDirectory());
    const QStringList names = folder.entryList({kCopyPrefix + QStringLiteral("*") + kCopySuffix},
                                               QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    for (const QString &name : names) {
        const QFileInfo info(folder.filePath(name));
        Copy copy;
        copy.path = info.absoluteFilePath();
        copy.madeAt = info.lastModified().toUTC();
        copy.size = info.size();
        copy.generation = generationOf(name);
        const qsizetype rowsAt = name.lastIndexOf(QStringLiteral(".rows-"));
        if (rowsAt > 0) {
            bool ok = false;
            const qint64 rows = QStringView(name).sliced(rowsAt + 6).chopped(kCopySuffix.size()).toLongLong(&ok);
            if (ok) copy.rows = rows;
        }
        copies.append(copy);
    }
    // Numbered copies by their number; those of an earlier version after
    // them, in name order (their time), as that version kept them.
    std::stable_sort(copies.begin(), copies.end(),
                     [](const Copy &a, const Copy &b) { return a.generation > b.generation; });
    return copies;
}

QString LmdbStoreCopies::newCopyName(const QString &suffix) const
{
    qint64 newest = 0;
    for (const Copy &copy : list())
        newest = std::max(newest, copy.generation);
    return kGenerationPrefix + QStringLiteral("%1").arg(newest + 1, kGenerationDigits, 10, QLatin1Char('0')) +
           QLatin1Char('-') + stamp() + suffix;
}

bool LmdbStoreCopies::restore(const Copy &copy, QString *error, int *code, QString *aside) const
{
    if (code) *code = 0;
    auto fail = [error, code](const QString &why, int number = 0) {
        if (error) *error = why;
        if (code) *code = number;
        return false;
    };
    auto systemFailure = [&fail](const QString &step, int number) {
        return fail(step + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(number)), number);
    };
    if (QFileInfo(copy.path).absolutePath() != QFileInfo(copiesDirectory() + QStringLiteral("/x")).absolutePath())
        return fail(QStringLiteral("not one of the kept copies"));
    const QByteArray source = readAll(copy.path);
    if (source.isEmpty()) return fail(QStringLiteral("the copy cannot be read"));
    if (!makePrivateDirectory(m_storeDirectory))
        return systemFailure(QStringLiteral("no folder for the store"), EACCES);

    const QString dataFile = m_storeDirectory + QStringLiteral("/data.mdb");
    QByteArray temporary = QFile::encodeName(dataFile + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemFailure(QStringLiteral("create"), errno);
    const char *cursor = source.constData();
    qsizetype left = source.size();
    int writeError = 0;
    while (writeError == 0 && left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            writeError = written < 0 ? errno : EIO;
            break;
        }
        cursor += written;
        left -= written;
    }
    if (writeError == 0 && ::fsync(fd) != 0) writeError = errno;
    if (::close(fd) != 0 && writeError == 0) writeError = errno;
    if (writeError != 0) {
        ::unlink(temporary.constData());
        return systemFailure(QStringLiteral("write"), writeError);
    }
    // The replaced file stays aside (by a second name) for whoever wants to
    // look at it; the rename then swaps the copy in at once.
    const QByteArray data = QFile::encodeName(dataFile);
    if (QFileInfo::exists(dataFile)) {
        // A clock set back may give the name of an earlier one: never over it.
        const QString asideName = dataFile + QStringLiteral(".damaged-") + stamp();
        QString asidePath = asideName;
        int linked = ::link(data.constData(), QFile::encodeName(asidePath).constData());
        for (int n = 2; linked != 0 && errno == EEXIST && n < 1000; ++n) {
            asidePath = asideName + QLatin1Char('-') + QString::number(n);
            linked = ::link(data.constData(), QFile::encodeName(asidePath).constData());
        }
        if (linked != 0) {
            const int number = errno;
            ::unlink(temporary.constData());
            return systemFailure(QStringLiteral("keep aside"), number);
        }
        if (aside) *aside = asidePath;
    }
    if (std::rename(temporary.constData(), data.constData()) != 0) {
        const int number = errno;
        ::unlink(temporary.constData());
        return systemFailure(QStringLiteral("rename"), number);
    }
    syncCopyFolder(m_storeDirectory);
    return true;
}
