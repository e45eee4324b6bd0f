#pragma once

// Helpers for the tests that damage a real store in a temporary folder and
// start the app's session on it, as a start of the program does: the store
// is opened (and checked) by AppStorage::initialize, then a SessionController
// loads the vault. Offline, with a fixed device key (DemoSession).

#include "core/models/totp_record.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_environment.h"
#include "features/session/session_controller.h"
#include "support/async.h"
#include "support/demo_session.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <sys/mount.h>

namespace store_damage {

inline TotpRecord record(const QString &issuer)
{
    return TotpRecord().copyWith(
        {.name = issuer.toLower(), .issuer = issuer, .secret = QStringLiteral("JBSWY3DPEHPK3PXP")});
}

inline QString issuerName(int i)
{
    return QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0'));
}

// The id of the record in memory with this issuer, 0 when there is none.
inline qint64 idOf(SessionController &controller, const QString &issuer)
{
    for (const TotpRecord &r : controller.records())
        if (r.issuer() == issuer) return r.id();
    return 0;
}

inline std::string joined(const QStringList &names)
{
    return names.join(u' ').toStdString();
}

// The issuers of the records in memory, sorted.
inline QStringList issuers(SessionController &controller)
{
    QStringList names;
    for (const TotpRecord &r : controller.records())
        names.append(r.issuer().value_or(QString()));
    names.sort();
    return names;
}

// Every warning (and worse) logged while alive.
class WarningLog
{
public:
    WarningLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    QString joined() const { return m_lines.join(QLatin1Char('\n')); }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_current && type != QtDebugMsg && type != QtInfoMsg) s_current->m_lines.append(message);
    }

    static inline WarningLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// The app's store in a temporary support folder, started again as often as
// a test likes.
class StoreFolder
{
public:
    StoreFolder() = default;
    ~StoreFolder()
    {
        session.reset();
        AppStorage::resetForTesting();
    }
    StoreFolder(const StoreFolder &) = delete;
    StoreFolder &operator=(const StoreFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString root() const { return m_dir.filePath(AppStorage::kMmkvRootFolderName); }
    QString dataFile() const { return root() + QStringLiteral("/data.mdb"); }

    // Closes what runs and opens the store as a start of the program does.
    const AppStorage::Opening &openStore()
    {
        session.reset();
        AppStorage::resetForTesting();
        AppStorageEnvironment environment = AppStorageEnvironment::at(m_dir.path());
        environment.clock = clock;
        runSync(AppStorage::initialize(std::move(environment)));
        return AppStorage::opening();
    }

    // A start: the store, then the session on it, with `records` saved.
    SessionController &start(QList<TotpRecord> records = {})
    {
        openStore();
        DemoSession::Options options;
        options.records = std::move(records);
        session = std::make_unique<DemoSession>(options);
        return session->controller();
    }

    // Closes everything, leaving the folder as a killed program would not:
    // the store is closed properly.
    void close()
    {
        session.reset();
        AppStorage::resetForTesting();
    }

    // The row database of the open store.
    static LmdbDatabase rowDatabase() { return AppStorage::mmkvEnvironment()->database(MmkvVaultRowStore::kStoreId); }

    std::unique_ptr<DemoSession> session;
    std::function<QDateTime()> clock;

private:
    QTemporaryDir m_dir;
};

// A restore ends the event loop (QCoreApplication::exit) so that the program
// starts over; in a test process every later event loop would then return at
// once. Running the application's loop once clears that.
inline void clearQuitRequest()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A small file system of its own mounted over a folder (the store's folder
// included) while alive, that fill() takes every byte of: a full disk.
// isMounted() is false where mounting is not allowed (not root).
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder) : m_folder(folder)
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m,mode=0700") == 0;
        if (!m_mounted) m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    std::string error() const { return m_error.toStdString(); }

    // Takes every byte that is left.
    bool fill()
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly)) return false;
        for (qint64 chunk = 1 << 16; chunk > 0;) {
            if (filler.write(QByteArray(chunk, 'x')) != chunk || !filler.flush()) {
                chunk /= 2;
                filler.close();
                if (!filler.open(QIODevice::Append)) return false;
            }
        }
        return true;
    }
    // Room again.
    bool free() { return QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return m_folder + QStringLiteral("/filler"); }

    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

// Replaces every occurrence of `from` in the file at `path` by `to` (same
// length); the number replaced.
inline int replaceBytes(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QFile file(path);
    if (from.size() != to.size() || !file.open(QIODevice::ReadWrite)) return 0;
    QByteArray bytes = file.readAll();
    int count = 0;
    for (qsizetype at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + from.size())) {
        bytes.replace(at, to.size(), to);
        ++count;
    }
    if (!file.seek(0) || file.write(bytes) != bytes.size()) return 0;
    return count;
}

} // namespace store_damage
