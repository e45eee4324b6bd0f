#include "core/services/storage/app_storage.h"
#include "storage_test_support.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace storage_test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kProbeVariable[] = "QZ_STORAGE_EXIT_PROBE_DIR";

// Run only in the child process that StorageExitTest starts: uses the store
// before initialize() (so AppStorage's state is made before the LMDB
// registry) and leaves through exit(), which destroys statics in reverse
// order of their making.
TEST(StorageExitProbe, UseBeforeInitializeThenExit)
{
    if (!qEnvironmentVariableIsSet(kProbeVariable)) GTEST_SKIP() << "runs in the child of StorageExitTest";
    AppStorage::instance().setStringSync(u"early"_s, u"1"_s);
    runSync(AppStorage::initialize(environmentWith(qEnvironmentVariable(kProbeVariable))));
    ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Mmkv);
    AppStorage::instance().setStringSync(u"late"_s, u"2"_s);
    std::fflush(nullptr);
    std::exit(0);
}

TEST(StorageExitTest, ExitAfterUseBeforeInitializeIsClean)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kProbeVariable), dir.path());
    // glibc then checks the heap strictly and fills freed memory, so a use
    // after free or a double free ends the child instead of passing unseen.
    environment.insert(u"MALLOC_CHECK_"_s, u"3"_s);
    environment.insert(u"MALLOC_PERTURB_"_s, u"165"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=StorageExitProbe.UseBeforeInitializeThenExit"_s});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
}

} // namespace
