#include "core/services/storage/store_instance_lock.h"

#include <QByteArray>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "<pid>\n<process name>\n<host>\n", as QLockFile writes it.
QByteArray holderText()
{
    QByteArray name;
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (comm.open(QIODevice::ReadOnly)) name = comm.readAll().trimmed();
    return QByteArray::number(qint64(::getpid())) + '\n' + name + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

} // namespace

StoreInstanceLock::StoreInstanceLock(QString path) : m_path(std::move(path)) {}

StoreInstanceLock::~StoreInstanceLock()
{
    // Closing lets the system drop the lock; the file stays (see the header).
    if (m_fd >= 0) ::close(m_fd);
}

StoreInstanceLock::Result StoreInstanceLock::tryLock()
{
    if (m_fd >= 0) return Result::Taken;
    m_error = 0;
    const QByteArray native = QFile::encodeName(m_path);
    // An existing file opens without a new inode or block: a full disk
    // still lets a stale lock be taken over.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = errno;
        return Result::CannotLock;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Result::HeldByAnother;
        m_error = error;
        return Result::CannotLock;
    }
    m_fd = fd;
    // Nothing in the data folder is for other users, the lock included.
    ::fchmod(fd, 0600);
    // Who holds it, for whoever looks; a full disk may refuse the text, which
    // costs nothing: the lock itself is the system's.
    const QByteArray text = holderText();
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
    }
    return Result::Taken;
}
