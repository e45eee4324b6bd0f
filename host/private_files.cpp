#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace PrivateFiles {

namespace {

constexpr mode_t kDirectoryMode = 0700;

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

} // namespace PrivateFiles
