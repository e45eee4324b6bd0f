#include "single_instance_guard.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/store_instance_lock.h"
#include "core/utils/atomic_file.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcInstance, "qz.host.instance")

namespace {

const QByteArray kRaise = "raise\n";
const QByteArray kDone = "ok\n";

bool makePrivateDirectory(const QString &path)
{
    if (!AtomicFile::makePrivatePath(path)) return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The system's error number for making a file in `folder` (EIO when making one
// works after all, as a lock that failed for another reason).
int probeFolder(const QString &folder)
{
    if (!QFileInfo(folder).isDir()) return QFileInfo::exists(folder) ? ENOTDIR : ENOENT;
    QByteArray probe = QFile::encodeName(folder + u"/.instance-probe-XXXXXX"_s);
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    const int written = ::write(fd, "x", 1) == 1 ? 0 : errno;
    ::close(fd);
    ::unlink(probe.constData());
    return written != 0 ? written : EIO;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString storeDirectory, QString runtimeDirectory, QObject *parent)
    : QObject(parent), m_storeDirectory(std::move(storeDirectory))
{
    makePrivateDirectory(m_storeDirectory);
    // One socket per store, named by a digest of the store's path so that it
    // stays short enough for a socket address.
    const QByteArray digest =
        QCryptographicHash::hash(QDir(m_storeDirectory).absolutePath().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    QString folder = runtimeDirectory.isEmpty() ? m_storeDirectory : runtimeDirectory + u"/orvane-totp"_s;
    if (!runtimeDirectory.isEmpty() && !makePrivateDirectory(folder)) folder = m_storeDirectory;
    m_socketPath = folder + u"/instance-"_s + QString::fromLatin1(digest) + u".sock"_s;
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_server) m_server->close();
}

std::unique_ptr<SingleInstanceGuard> SingleInstanceGuard::createDefault()
{
    const AppStorageEnvironment environment = AppStorageEnvironment::system();
    QString store = environment.applicationSupportDirectory();
    // Never a lock at the file system's root when the data folder is unknown.
    if (store.isEmpty()) store = QDir::homePath() + u"/.local/share/"_s + AppStorage::kAppFolderName;
    return std::make_unique<SingleInstanceGuard>(store, qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QString SingleInstanceGuard::lockPath() const
{
    return m_storeDirectory + u"/.instance.lock"_s;
}

bool SingleInstanceGuard::tryBecomePrimary()
{
    auto lock = std::make_unique<StoreInstanceLock>(lockPath());
    switch (lock->tryLock()) {
    case StoreInstanceLock::Result::Taken:
        break;
    case StoreInstanceLock::Result::HeldByAnother:
        m_failure = LockFailure::HeldByAnother;
        qCDebug(lcInstance) << "another start holds the store";
        return false;
    case StoreInstanceLock::Result::CannotLock:
        // Not another start: the lock cannot be taken at all. Say why, by
        // the system's own answer.
        m_failure = LockFailure::CannotLock;
        m_failureCode = lock->errorCode() != 0 ? lock->errorCode() : probeFolder(m_storeDirectory);
        qCWarning(lcInstance) << "the lock of the store cannot be taken:" << std::strerror(m_failureCode);
        return false;
    }
    m_failure = LockFailure::None;
    m_lock = std::move(lock);
    // Holding the lock, any socket at our address is a leftover.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcInstance) << "cannot listen for later starts:" << m_server->errorString();
    } else {
        qCDebug(lcInstance) << "listening for later starts";
    }
    return true;
}

bool SingleInstanceGuard::handOver(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // The first start may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(kRaise);
            if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
                return false;
            QByteArray answer;
            while (!answer.contains('\n') && !deadline.hasExpired()) {
                if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
                answer += socket.readAll();
            }
            return answer == kDone;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstanceGuard::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything longer is not ours.
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) return;
            const QByteArray line = socket->readLine();
            if (line == kRaise) {
                qCDebug(lcInstance) << "raised by a later start";
                emit raiseRequested();
                socket->write(kDone);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}
