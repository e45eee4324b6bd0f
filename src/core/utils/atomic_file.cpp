/*
 * Replaces files by writing a temporary sibling and renaming it over the target, and looks after
 * the folders and leftovers around that. A write passes through create, chmod, write, fsync, close
 * and rename in that order, and a failure at any of them removes the temporary and reports the
 * errno text. The names a write generates match the pattern that the stale-file sweep tests, so
 * the two must change together. Since a write needs its folder to exist, the path-creating
 * function belongs before it.
 */
#include "core/utils/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(const char *step, int code)
{
    return QLatin1String(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

// Only the Owner, Group and Other flags count; Qt's separate User flags are ignored. ReadOwner |
// WriteOwner gives 0400 | 0200 = 0600.
mode_t toMode(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    if (permissions & QFileDevice::ReadOwner) mode |= S_IRUSR;
    if (permissions & QFileDevice::WriteOwner) mode |= S_IWUSR;
    if (permissions & QFileDevice::ExeOwner) mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther) mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

// write() may accept fewer bytes than asked: of 10 bytes it may take 4, and the next round sends 6
// from cursor + 4. Empty data returns true at once. On failure errno is left for the caller.
bool writeAll(int fd, QByteArrayView data)
{
    const char *cursor = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        cursor += written;
        left -= written;
    }
    return true;
}

} // namespace

bool AtomicFile::write(const QString &path, QByteArrayView data, QString *error, QFileDevice::Permissions permissions)
{
    auto fail = [error](QString why) {
        if (error) *error = std::move(why);
        return false;
    };

    const QByteArray target = QFile::encodeName(path);
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    QByteArray temporary = target + ".tmp-XXXXXX";

    // mkostemp creates the file with mode 0600 whatever the umask is.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(reason("create temporary file", errno));

    // Saves errno first, because close and unlink may overwrite it. Only for use while fd is still
    // open.
    auto discard = [&](const char *step) {
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(reason(step, code));
    };
    if (::fchmod(fd, toMode(permissions)) != 0) return discard("chmod");
    if (!writeAll(fd, data)) return discard("write");
    // Must come before the rename, or a crash could leave the new name pointing at contents that
    // never reached the disk.
    if (::fsync(fd) != 0) return discard("fsync");
    // Does not go through discard, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(reason("close", code));
    }
    if (std::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(reason("rename", code));
    }
    // The rename itself is durable only once the directory entry is synced.
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool AtomicFile::isTemporaryName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.(tmp|compact)-[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

int AtomicFile::removeStaleTemporaries(const QString &directory, int minimumAgeSeconds)
{
    // QDir("") means the current directory, so an empty argument would sweep that instead.
    if (directory.isEmpty()) return 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const uint me = ::getuid();
    int removed = 0;
    // Only regular files: a link or folder of that name is not ours.
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (!isTemporaryName(entry.fileName()) || entry.ownerId() != me) continue;
        // With the default of 30, a file aged 29 seconds stays and one aged 30 goes; a time in the
        // future gives a negative age and stays.
        if (entry.lastModified().toUTC().secsTo(now) < minimumAgeSeconds) continue;
        if (::unlink(QFile::encodeName(entry.absoluteFilePath()).constData()) == 0) ++removed;
    }
    return removed;
}

bool AtomicFile::makePrivatePath(const QString &directory)
{
    if (directory.isEmpty()) return false;
    QString path = QDir::cleanPath(QDir(directory).absolutePath());
    // The missing folders, from the deepest up to the first that exists.
    QStringList missing;
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        // The root is its own parent, so this ends the climb.
        if (parent == path) break;
        path = parent;
    }
    // Prepending put the topmost folder first, so each parent exists before its child is made.
    for (const QString &folder : missing) {
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) == 0) {
            // mkdir's mode passes through the umask: set it all the same, so
            // the folder is 0700 exactly.
            ::chmod(native.constData(), 0700);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // EEXIST may also mean that a plain file holds the name, so the result is checked here.
    return QFileInfo(directory).isDir();
}
