#pragma once

#include <QString>

// The lock that admits one running program per data folder: an advisory lock
// (flock) on a file in the folder. The system drops it when its holder ends,
// however it ends, so a file left by a killed start holds nothing and is
// simply taken over: no new file has to be made for that, which a full disk
// would refuse. The file holds the holder's process id, name and host in the
// layout QLockFile reads, for tools and earlier builds that look at it. It is
// never removed: a start that opened it just before would lock a file no
// later start sees. Not thread-safe; one object per attempt.
class StoreInstanceLock
{
public:
    enum class Result {
        Taken,         // this object holds the lock until it is destroyed
        HeldByAnother, // a running process holds it
        CannotLock     // the file cannot be opened or locked (see errorCode())
    };

    explicit StoreInstanceLock(QString path);
    ~StoreInstanceLock();
    StoreInstanceLock(const StoreInstanceLock &) = delete;
    StoreInstanceLock &operator=(const StoreInstanceLock &) = delete;

    // Takes the lock without waiting; the file is made (mode 0600) when
    // missing. Taking it again while held answers Taken.
    Result tryLock();
    bool isLocked() const { return m_fd >= 0; }
    // The system's error number behind CannotLock (ENOSPC, EROFS, EACCES...).
    int errorCode() const { return m_error; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    int m_error = 0;
};
