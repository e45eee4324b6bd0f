#include "core/services/storage/lmdb_store_copies.h"

#include "core/services/storage/lmdb_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <lmdb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

const QString kCopyPrefix = QStringLiteral("store-");
const QString kCopySuffix = QStringLiteral(".mdb");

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
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs in the forked child: nothing but LMDB and system calls, then _exit.
[[noreturn]] void checkInChild(const QByteArray &storeDirectory, int copyFd, int reportFd)
{
    MDB_env *env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc == MDB_SUCCESS) rc = mdb_env_set_maxdbs(env, LmdbEnvironment::kMaxDatabases);
    if (rc == MDB_SUCCESS) rc = mdb_env_set_mapsize(env, LmdbEnvironment::kMapSize);
    // The same flags as the app's own opening, so a refusal here is the one
    // the app would meet.
    if (rc == MDB_SUCCESS) rc = mdb_env_open(env, storeDirectory.constData(), MDB_NOTLS, 0600);
    // A compacting copy follows every page of every database, values included.
    if (rc == MDB_SUCCESS) rc = mdb_env_copyfd2(env, copyFd, MDB_CP_COMPACT);
    if (rc == MDB_SUCCESS && ::fsync(copyFd) != 0) rc = errno;
    if (env) mdb_env_close(env);
    [[maybe_unused]] const ssize_t written = ::write(reportFd, &rc, sizeof rc);
    ::_exit(rc == MDB_SUCCESS ? 0 : 1);
}

// Waits up to `timeoutMs` for `child` to end. The start of the app waits
// here, so the end is taken as it happens (a pidfd), not at the next of
// regular looks; without pidfds (older kernels) it looks every 5 ms.
bool waitForChild(pid_t child, int timeoutMs, int &status)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        QElapsedTimer clock;
        clock.start();
        bool ended = false;
        for (;;) {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child) {
                ended = true;
                break;
            }
            if (done < 0 && errno != EINTR) break;
            const qint64 left = timeoutMs - clock.elapsed();
            if (left < 0) break;
            pollfd watch{pidfd, POLLIN, 0};
            if (::poll(&watch, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        }
        ::close(pidfd);
        return ended;
    }
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0 && errno != EINTR) return false;
        const timespec pause{0, 5'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString stamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
}

} // namespace

LmdbStoreCopies::LmdbStoreCopies(QString storeDirectory)
    : m_storeDirectory(QDir::cleanPath(QDir(storeDirectory).absolutePath()))
{}

LmdbStoreCopies::Check LmdbStoreCopies::checkAndKeepCopy(int timeoutMs)
{
    Check check;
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
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(copyFd);
        ::unlink(temporary.constData());
        check.readable = true;
        check.reason = QStringLiteral("pipe failed");
        return check;
    }
    const QByteArray store = QFile::encodeName(m_storeDirectory);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        checkInChild(store, copyFd, report[1]);
    }
    ::close(report[1]);
    ::close(copyFd);
    if (child < 0) {
        ::close(report[0]);
        ::unlink(temporary.constData());
        check.readable = true;
        check.reason = QStringLiteral("fork failed");
        return check;
    }

    int status = 0;
    const bool ended = waitForChild(child, timeoutMs, status);
    if (!ended) {
        // A damaged page can send a walk round in circles.
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    int rc = 0;
    const bool reported = ::read(report[0], &rc, sizeof rc) == ssize_t(sizeof rc);
    ::close(report[0]);

    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && reported && rc == MDB_SUCCESS) {
        check.readable = true;
    } else if (!ended) {
        check.reason = QStringLiteral("the check of the store did not end");
    } else if (WIFSIGNALED(status)) {
        check.signal = WTERMSIG(status);
        check.reason = QStringLiteral("the check of the store ended by signal %1").arg(check.signal);
    } else {
        check.code = reported ? rc : EIO;
        check.reason = QString::fromLocal8Bit(mdb_strerror(check.code));
    }
    const QString copyPath = QFile::decodeName(temporary);
    if (!check.readable) {
        ::unlink(temporary.constData());
        return check;
    }

    // Unchanged contents give the same compacted bytes: keep one copy of them.
    const QList<Copy> kept = list();
    if (!kept.isEmpty() && readAll(kept.first().path) == readAll(copyPath)) {
        ::unlink(temporary.constData());
        return check;
    }
    QString target = folder + QLatin1Char('/') + kCopyPrefix + stamp() + kCopySuffix;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target =
            folder + QLatin1Char('/') + kCopyPrefix + stamp() + QLatin1Char('-') + QString::number(n) + kCopySuffix;
    ::fchmodat(AT_FDCWD, temporary.constData(), 0600, 0);
    if (std::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(temporary.constData());
        return check;
    }
    syncCopyFolder(folder);
    const QList<Copy> all = list();
    for (qsizetype i = kKept; i < all.size(); ++i)
        QFile::remove(all.at(i).path);
    return check;
}

bool LmdbStoreCopies::replaceAll(const LmdbEnvironment &environment)
{
    for (const Copy &copy : list())
        QFile::remove(copy.path);
    const QString folder = copiesDirectory();
    if (!makePrivateDirectory(folder)) return false;
    try {
        environment.copyCompactedTo(folder + QLatin1Char('/') + kCopyPrefix + stamp() + kCopySuffix);
        return true;
    } catch (const LmdbError &) {
        return false;
    }
}

QList<LmdbStoreCopies::Copy> LmdbStoreCopies::list() const
{
    QList<Copy> copies;
    const QDir folder(copiesDirectory());
    // The names carry the time, so name order is age order.
    const QStringList names = folder.entryList({kCopyPrefix + QStringLiteral("*") + kCopySuffix},
                                               QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    for (const QString &name : names) {
        const QFileInfo info(folder.filePath(name));
        Copy copy;
        copy.path = info.absoluteFilePath();
        copy.madeAt = info.lastModified().toUTC();
        copy.size = info.size();
        copies.append(copy);
    }
    return copies;
}

bool LmdbStoreCopies::restore(const Copy &copy, QString *error) const
{
    auto fail = [error](const QString &why) {
        if (error) *error = why;
        return false;
    };
    if (QFileInfo(copy.path).absolutePath() != QFileInfo(copiesDirectory() + QStringLiteral("/x")).absolutePath())
        return fail(QStringLiteral("not one of the kept copies"));
    const QByteArray source = readAll(copy.path);
    if (source.isEmpty()) return fail(QStringLiteral("the copy cannot be read"));
    if (!makePrivateDirectory(m_storeDirectory)) return fail(QStringLiteral("no folder for the store"));

    const QString dataFile = m_storeDirectory + QStringLiteral("/data.mdb");
    QByteArray temporary = QFile::encodeName(dataFile + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(QStringLiteral("create: ") + QString::fromLocal8Bit(std::strerror(errno)));
    const char *cursor = source.constData();
    qsizetype left = source.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0 && errno == EINTR) continue;
        ok = written > 0;
        if (ok) {
            cursor += written;
            left -= written;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(QStringLiteral("write failed"));
    }
    // The damaged file stays aside (by a second name) for whoever wants to
    // look at it; the rename then swaps the copy in at once.
    const QByteArray data = QFile::encodeName(dataFile);
    if (QFileInfo::exists(dataFile)) {
        const QByteArray aside = QFile::encodeName(dataFile + QStringLiteral(".damaged-") + stamp());
        if (::link(data.constData(), aside.constData()) != 0) {
            ::unlink(temporary.constData());
            return fail(QStringLiteral("keep aside: ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    if (std::rename(temporary.constData(), data.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(QStringLiteral("rename: ") + QString::fromLocal8Bit(std::strerror(code)));
    }
    syncCopyFolder(m_storeDirectory);
    return true;
}
