#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThreadPool>

#ifdef QZ_TEST_WITH_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// GoogleTest reads its shard variables once, before the first test. A test
// that starts this program again (a device of the sync stories, a child to
// kill) names the one test the child runs; an inherited shard would filter
// that test out, and the child would run nothing.
class ShardsStayWithThisProcess : public ::testing::Environment
{
public:
    void SetUp() override
    {
        for (const char *name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"})
            qunsetenv(name);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardsStayWithThisProcess);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("orvane-totp-tests"));
    const int status = RUN_ALL_TESTS();
    // Work the last test left on its way ends while the application and the
    // singletons it uses still exist: a row commit or a seal on a worker, a
    // channel message hopping through the event loop. A coroutine suspended
    // on either would otherwise stay suspended for good, and LeakSanitizer
    // reports its frame. Bounded, in case a test left a timer that keeps firing.
    // A few turns at least: not every dispatcher counts posted events as work.
    const QDeadlineTimer deadline(2000);
    for (int turn = 0; !deadline.hasExpired(); ++turn) {
        QThreadPool::globalInstance()->waitForDone();
        const bool busy = QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        if (!busy && turn >= 10) break;
    }
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
