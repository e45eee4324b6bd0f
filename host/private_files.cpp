#include "private_files.h"

#include "core/utils/atomic_file.h"

#include <QDebug>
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

// Someone else could replace what lies there.
bool refused(const struct stat &st, const QString &path)
{
    if (st.st_uid != ::geteuid()) {
        qWarning().noquote() << QStringLiteral("拒绝使用属于其他用户的路径: ") + path;
        return true;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        qWarning().noquote() << QStringLiteral("拒绝使用其他用户可写的路径: ") + path;
        return true;
    }
    return false;
}

} // namespace

bool ensurePrivateDirectory(const QString &directory)
{
    const QString clean = QDir::cleanPath(directory);
    const QString parent = QFileInfo(clean).absolutePath();
    // Folders above it that do not exist yet (~/.config on a fresh account)
    // are made owner-only too.
    if (parent != clean && !AtomicFile::makePrivatePath(parent)) return false;

    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), kDirectoryMode) != 0 && errno != EEXIST) return false;

    struct stat st
    {
    };
    // lstat first: a symbolic link in place of the folder is followed only
    // when it is the user's own and points to a folder of the user's own (a
    // data folder moved elsewhere and linked back); a link someone else made
    // could point anywhere.
    if (::lstat(native.constData(), &st) != 0) {
        qWarning().noquote() << QStringLiteral("数据目录不是目录: ") + clean;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid != ::geteuid()) {
            qWarning().noquote() << QStringLiteral("拒绝使用属于其他用户的符号链接: ") + clean;
            return false;
        }
        if (::stat(native.constData(), &st) != 0) {
            qWarning().noquote() << QStringLiteral("数据目录的符号链接指向不存在的位置: ") + clean;
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        qWarning().noquote() << QStringLiteral("数据目录不是目录: ") + clean;
        return false;
    }
    if (refused(st, clean)) return false;
    if ((st.st_mode & 07777) != kDirectoryMode && ::chmod(native.constData(), kDirectoryMode) != 0) {
        qWarning().noquote() << QStringLiteral("无法将数据目录设为 0700: ") + clean;
        return false;
    }
    return true;
}

bool ensurePrivateFile(int fd, const QString &path)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qWarning().noquote() << QStringLiteral("不是普通文件: ") + path;
        return false;
    }
    if (refused(st, path)) return false;
    if ((st.st_mode & 07777) == kFileMode) return true;
    qWarning().noquote()
        << QStringLiteral("文件权限过宽 (%1)，已收紧为 0600: ").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')) + path;
    if (::fchmod(fd, kFileMode) != 0) {
        qWarning().noquote() << QStringLiteral("无法将文件设为 0600: ") + path;
        return false;
    }
    return true;
}

bool ensurePrivateFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        qWarning().noquote() << QStringLiteral("无法打开文件以检查权限: ") + path;
        return false;
    }
    const bool ok = ensurePrivateFile(fd, path);
    ::close(fd);
    return ok;
}

} // namespace PrivateFiles
