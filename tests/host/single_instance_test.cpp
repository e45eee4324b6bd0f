#include "program_profile.h"

#include "main_window.h"
#include "single_instance_guard.h"

#include "core/services/storage/store_instance_lock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/mount.h>

using namespace Qt::Literals::StringLiterals;
using namespace host_program;

TEST(SingleInstance, ASecondStartRaisesTheFirstAndLeavesWithZero)
{
    if (!QFileInfo::exists(programPath())) GTEST_SKIP() << "qz_totp_app not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    QProcess first;
    first.setProcessEnvironment(profile(dir, u"qz.host.instance.debug=true"_s));
    first.setProcessChannelMode(QProcess::SeparateChannels);
    first.start(programPath());
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray firstLog;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first.waitForReadyRead(50);
            firstLog += first.readAllStandardError();
            return firstLog.contains("listening for later starts");
        },
        20000))
        << firstLog.constData();

    QProcess second;
    second.setProcessEnvironment(profile(dir, u"qz.host.instance.debug=true"_s));
    second.start(programPath());
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first.waitForReadyRead(50);
            firstLog += first.readAllStandardError();
            return firstLog.contains("raised by a later start");
        },
        5000))
        << firstLog.constData();
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

TEST(SingleInstance, TheLockOfAStoreAdmitsOneGuardAndFreesOnExit)
{
    QTemporaryDir store, runtime;
    {
        SingleInstanceGuard a(store.path(), runtime.path());
        SingleInstanceGuard b(store.path(), runtime.path());
        ASSERT_TRUE(a.tryBecomePrimary());
        EXPECT_EQ(a.lockFailure(), SingleInstanceGuard::LockFailure::None);
        EXPECT_FALSE(b.tryBecomePrimary());
        // A running start: hand over to it.
        EXPECT_EQ(b.lockFailure(), SingleInstanceGuard::LockFailure::HeldByAnother);
        // Nothing in the data folder is for other users.
        EXPECT_EQ(QFileInfo(a.lockPath()).permissions() & 0x0077, QFileDevice::Permissions{});
        // The socket sits in a folder only the user may enter.
        const QFileInfo folder(QFileInfo(a.socketPath()).absolutePath());
        EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions{});
    }
    // Another store is another program.
    QTemporaryDir otherStore;
    SingleInstanceGuard c(otherStore.path(), runtime.path());
    SingleInstanceGuard d(store.path(), runtime.path());
    EXPECT_TRUE(c.tryBecomePrimary());
    EXPECT_TRUE(d.tryBecomePrimary());
    EXPECT_NE(c.socketPath(), d.socketPath());
}

// A lock that cannot be made at all is no second start: the program must not
// hand over to nobody and leave, but say why.
TEST(SingleInstance, ALockThatCannotBeMadeIsToldApartFromASecondStart)
{
    QTemporaryDir dir, runtime;
    // Tests run as root, so modes refuse nothing: a file where the data
    // folder belongs stands for a folder the lock cannot be made in.
    const QString store = dir.filePath(u"orvane-totp"_s);
    QFile blocker(store);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SingleInstanceGuard guard(store, runtime.path());
    EXPECT_FALSE(guard.tryBecomePrimary());
    EXPECT_EQ(guard.lockFailure(), SingleInstanceGuard::LockFailure::CannotLock);
    EXPECT_EQ(guard.lockFailureCode(), ENOTDIR);
}

namespace {

void stopSingleInstanceProgram(QProcess &program)
{
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

} // namespace

// Any lock file a start left behind holds nothing once that start has ended:
// a later start takes it over, without making a file (which a full disk
// refuses), and two live starts still exclude each other.
TEST(SingleInstance, ALockFileLeftByAStartThatEndedIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u".instance.lock"_s);
    QProcess gone;
    gone.start(u"true"_s, {});
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(deadPid) + "\nqz_totp_app\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    file.close();

    StoreInstanceLock first(path);
    EXPECT_EQ(first.tryLock(), StoreInstanceLock::Result::Taken);
    StoreInstanceLock second(path);
    EXPECT_EQ(second.tryLock(), StoreInstanceLock::Result::HeldByAnother);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions{});
}

// Every failure to take the lock reaches the window with its reason: the
// program never leaves without a word. A data folder on a full disk with the
// lock file of a start that was killed: the stale lock is taken over and the
// window names the full disk. A running start that holds the lock but does
// not answer: the window says so.
TEST(SingleInstance, EveryLockFailureOpensAWindowThatSaysWhy)
{
    if (!QFileInfo::exists(programPath())) GTEST_SKIP() << "qz_totp_app not built";
    const struct
    {
        const char *name;
        bool fullDisk; // else a live holder that does not answer
        const char *cause;
    } cases[] = {
        {"full disk and a killed start's lock", true, "The disk is full."},
        {"a start that holds the lock and does not answer", false, "Another running copy of the app holds the data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString data = dir.filePath(u"data"_s);
        ASSERT_TRUE(QDir().mkpath(data));
        bool mounted = false;
        if (c.fullDisk) {
            const QByteArray target = QFile::encodeName(data);
            if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=4m,mode=0700") != 0)
                GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
            mounted = true;
        }
        const auto unmount = qScopeGuard([&] {
            if (mounted) ::umount2(QFile::encodeName(data).constData(), MNT_DETACH);
        });
        QProcessEnvironment env = profile(dir, u"qz.host.instance.debug=true"_s);
        env.insert(u"QT_LOGGING_RULES"_s, u"qz.host.instance.debug=true;qz.startup.debug=true"_s);
        const QString store = data + u"/orvane-totp"_s;
        const QString lockPath = store + u"/.instance.lock"_s;

        // A first start makes the store, and ends.
        {
            QProcess first;
            first.setProcessEnvironment(env);
            first.start(programPath());
            ASSERT_TRUE(first.waitForStarted(10000));
            const QByteArray log = logUntil(
                first, [](const QByteArray &l) { return l.contains("window built"); }, 30000);
            ASSERT_TRUE(log.contains("window built")) << log.constData();
            stopSingleInstanceProgram(first);
        }

        std::unique_ptr<StoreInstanceLock> holder;
        if (c.fullDisk) {
            // The lock file of a start that was killed: its process is gone.
            QProcess gone;
            gone.start(u"true"_s, {});
            ASSERT_TRUE(gone.waitForStarted(5000));
            const qint64 deadPid = gone.processId();
            ASSERT_TRUE(gone.waitForFinished(5000));
            QFile lock(lockPath);
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
            lock.write(QByteArray::number(deadPid) + "\nqz_totp_app\n" + QSysInfo::machineHostName().toUtf8() + "\n");
            lock.close();
            // Every byte of the disk taken.
            QFile filler(data + u"/filler"_s);
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            for (qint64 chunk = 1 << 16; chunk > 0;) {
                if (filler.write(QByteArray(chunk, 'x')) != chunk || !filler.flush()) {
                    chunk /= 2;
                    filler.close();
                    ASSERT_TRUE(filler.open(QIODevice::Append));
                }
            }
            filler.close();
        } else {
            // Held by a live process that listens to nobody.
            holder = std::make_unique<StoreInstanceLock>(lockPath);
            ASSERT_EQ(holder->tryLock(), StoreInstanceLock::Result::Taken);
        }

        QProcess app;
        app.setProcessEnvironment(env);
        app.start(programPath());
        ASSERT_TRUE(app.waitForStarted(10000));
        const QByteArray log = logUntil(
            app, [&](const QByteArray &l) { return l.contains(c.cause) && l.contains("window built"); }, 60000);
        EXPECT_TRUE(log.contains(c.cause)) << log.constData();
        EXPECT_TRUE(log.contains("window built")) << log.constData();
        EXPECT_EQ(app.state(), QProcess::Running) << "left with " << app.exitCode();
        stopSingleInstanceProgram(app);
    }
}

// A lock file that is a folder, or a symbolic link, cannot be taken: the
// window names the lock file and why, not the data file. The store's own lock
// file (LMDB's, beside the data file) alike.
TEST(SingleInstance, ALockFileThatIsAFolderOrALinkIsNamedWithTheCause)
{
    if (!QFileInfo::exists(programPath())) GTEST_SKIP() << "qz_totp_app not built";
    const struct
    {
        const char *name;
        // The lock file, within the app's data folder.
        const char *file;
        bool folder; // else a symbolic link
        const char *cause;
    } cases[] = {
        {"a folder", ".instance.lock", true, "is a folder"},
        {"a symbolic link", ".instance.lock", false, "is a symbolic link"},
        {"the store's own lock file, a folder", "lmdb/lock.mdb", true, "is a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcessEnvironment env = profile(dir, u"qz.host.instance.debug=true"_s);
        env.insert(u"QT_LOGGING_RULES"_s, u"qz.host.instance.debug=true;qz.startup.debug=true"_s);
        const QString store = dir.filePath(u"data/orvane-totp"_s);
        const QString lockPath = store + u"/"_s + QString::fromLatin1(c.file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(lockPath).absolutePath()));
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(lockPath));
        } else {
            ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), lockPath));
        }

        QProcess app;
        app.setProcessEnvironment(env);
        app.start(programPath());
        ASSERT_TRUE(app.waitForStarted(10000));
        const QByteArray named = (lockPath + u" "_s).toUtf8();
        const QByteArray log = logUntil(
            app, [&](const QByteArray &l) { return l.contains(c.cause) && l.contains("window built"); }, 60000);
        EXPECT_TRUE(log.contains(c.cause)) << log.constData();
        EXPECT_TRUE(log.contains(named)) << log.constData();
        EXPECT_FALSE(log.contains("The data file cannot be opened.")) << log.constData();
        EXPECT_EQ(app.state(), QProcess::Running) << "left with " << app.exitCode();
        stopSingleInstanceProgram(app);
    }
}
