#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Makes the rename itself durable; a failure here does not undo the write.
void syncDirectory(const QByteArray &directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool ensurePrivateDirectory(const QString &directory)
{
    const QString clean = QDir::cleanPath(directory);
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean && !QDir().mkpath(parent)) return false;

    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), kDirectoryMode) != 0 && errno != EEXIST) return false;

    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 07777) != kDirectoryMode && ::chmod(native.constData(), kDirectoryMode) != 0) return false;
    return true;
}

bool writeAtomically(const QString &path, const char *data, std::size_t size)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    // mkstemp creates the file with mode 0600 before a single byte is written.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;

    bool ok = ::fchmod(fd, kFileMode) == 0 && writeAll(fd, data, size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    syncDirectory(QFile::encodeName(QFileInfo(path).absolutePath()));
    return true;
}

} // namespace PrivateFiles
