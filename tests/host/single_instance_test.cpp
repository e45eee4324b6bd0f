#include "main_window.h"
#include "single_instance_guard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace {

// The real program, built beside this test.
QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(u"../host/qz_totp_app"_s);
}

// A private profile per test: its own data, settings and runtime folders.
QProcessEnvironment profile(const QTemporaryDir &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    env.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"run"_s));
    env.insert(u"QT_LOGGING_RULES"_s, u"qz.host.instance.debug=true"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    QDir().mkpath(dir.filePath(u"run"_s));
    QFile::setPermissions(dir.filePath(u"run"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

} // namespace

TEST(SingleInstance, ASecondStartRaisesTheFirstAndLeavesWithZero)
{
    if (!QFileInfo::exists(programPath())) GTEST_SKIP() << "qz_totp_app not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    QProcess first;
    first.setProcessEnvironment(profile(dir));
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
    second.setProcessEnvironment(profile(dir));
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
