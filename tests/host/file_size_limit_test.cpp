// The program under a file-size limit (ulimit -f), started as a child process
// with the limit set: it never dies of SIGXFSZ; a limit below its data file
// is a full disk, said on the window; nothing stored is lost.

#include "program_profile.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;
using namespace host_program;

namespace {

QString padding()
{
    return QString(150'000, u'p');
}

} // namespace

// A store whose data file is larger than the limit allows (its compacted copy
// is not): the program opens its window and says the disk is full, instead of
// vanishing at its first write; the store keeps every value.
TEST(FileSizeLimit, AStoreLargerThanTheLimitIsAFullDiskAndTheProgramSaysSo)
{
    if (!QFileInfo::exists(programPath())) GTEST_SKIP() << "qz_totp_app not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString support = dir.filePath(u"data/orvane-totp"_s);
    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(AppStorageEnvironment::at(support)));
    ASSERT_TRUE(AppStorage::usingMmkv());
    ASSERT_TRUE(AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s).ok());
    ASSERT_TRUE(AppStorage::instance().setStringSync(u"kept"_s, u"still here"_s).ok());
    // The file keeps the room a removed value took; a compacted copy of the
    // store (the start's check writes one) stays small.
    ASSERT_TRUE(AppStorage::instance().setStringSync(u"padding"_s, padding()).ok());
    ASSERT_TRUE(AppStorage::instance().removeSync(u"padding"_s).ok());
    AppStorage::resetForTesting();
    const qint64 dataSize = QFileInfo(support + u"/lmdb/data.mdb"_s).size();
    ASSERT_GT(dataSize, 64 * 1024);

    QProcess app;
    app.setProcessEnvironment(profile(dir, u"qz.startup.debug=true"_s));
    // ulimit -f 64, in the child only.
    app.setChildProcessModifier([] {
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    app.start(programPath());
    ASSERT_TRUE(app.waitForStarted(10000));
    const QByteArray log = logUntil(
        app, [](const QByteArray &l) { return l.contains("The disk is full.") && l.contains("window built"); }, 60000);
    EXPECT_TRUE(log.contains("The disk is full.")) << log.constData();
    EXPECT_EQ(app.state(), QProcess::Running)
        << "ended with " << app.exitCode() << " (status " << app.exitStatus() << "): " << log.constData();
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(5000);
    }

    runSync(AppStorage::initialize(AppStorageEnvironment::at(support)));
    ASSERT_TRUE(AppStorage::opening().ok);
    EXPECT_EQ(AppStorage::instance().getStringSync(u"kept"_s), u"still here"_s);
    AppStorage::resetForTesting();
}
