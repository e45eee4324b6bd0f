#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class StoreInstanceLock;

// One running program per store. The first start holds a lock file in the
// store's folder and listens on a local socket in the user's private runtime
// folder; a later start over the same store finds the lock taken, asks the
// first to raise its window and leaves. The socket lives in a folder only the
// user can enter (mode 0700) and accepts only the user's connections.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    // `storeDirectory`: the folder whose data the program owns (created 0700
    // when missing). `runtimeDirectory`: where the socket goes; empty means
    // the store's folder.
    SingleInstanceGuard(QString storeDirectory, QString runtimeDirectory, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // The guard of this system: the app's data folder and XDG_RUNTIME_DIR.
    static std::unique_ptr<SingleInstanceGuard> createDefault();

    enum class LockFailure {
        None,
        HeldByAnother, // a running start holds it: hand over
        CannotLock     // the lock cannot be taken (full disk, read-only, not ours)
    };

    // Takes the lock and starts listening; false when it could not, and
    // lockFailure() tells a running start apart from a lock that cannot be
    // taken at all (hand over only in the first case). A lock file left by a
    // start that no longer runs holds nothing and is taken over.
    bool tryBecomePrimary();
    LockFailure lockFailure() const { return m_failure; }
    // The system's error number behind CannotLock (ENOSPC, EROFS, EACCES...).
    int lockFailureCode() const { return m_failureCode; }

    // Asks the primary to raise its window; true when it confirmed within
    // `timeoutMs`. Blocks: call before the event loop runs.
    bool handOver(int timeoutMs = 5000) const;

    QString socketPath() const { return m_socketPath; }
    QString lockPath() const;

signals:
    // A later start asked for the window.
    void raiseRequested();

private:
    void onNewConnection();

    QString m_storeDirectory;
    QString m_socketPath;
    std::unique_ptr<StoreInstanceLock> m_lock;
    LockFailure m_failure = LockFailure::None;
    int m_failureCode = 0;
    QLocalServer *m_server = nullptr;
};
