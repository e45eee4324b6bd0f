/*
 * Exercises work started without awaiting it, first loose and then counted against an owner
 * object. The coroutines bump a shared step counter when a timer lets them go on, and some then
 * throw. A temporary message handler collects the log in a global list, where each test looks up
 * the label it gave the work. Nothing moves until the event loop runs, so each test with work
 * starts it, checks or changes the state, and then spins the loop.
 */
#include "core/utils/detached_task.h"

#include "support/async.h"
#include "support/fake/fake_service.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

QStringList g_messages;

// A Qt message handler is a plain function pointer and can capture nothing, hence the global list
// it appends to.
void record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// The step is counted before the throw, so a failing run counts as well. `steps` is held by
// reference and must outlive the coroutine.
QCoro::Task<> later(int &steps, bool fail)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    ++steps;
    if (fail) throw std::runtime_error("backend gone");
}

} // namespace

TEST(StartDetached, RunsTheTaskToItsEndAndLogsWhatEscapesIt)
{
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record);
    int steps = 0;
    startDetached(later(steps, false), "quiet work");
    startDetached(later(steps, true), "failing work");
    // Both coroutines are suspended on their timers, which cannot fire before the loop runs.
    EXPECT_EQ(steps, 0);
    const auto about = [](const char *what) { return g_messages.filter(QString::fromLatin1(what)); };
    // Waiting for two steps alone could stop too early: the second step is counted before its
    // exception is thrown and logged.
    const bool finished = FakeService::waitFor([&] { return steps == 2 && !about("failing work").isEmpty(); });
    // Put back before the assertions, since a failed ASSERT leaves the test at once.
    qInstallMessageHandler(previous);

    ASSERT_TRUE(finished);
    ASSERT_EQ(about("failing work").size(), 1);
    EXPECT_TRUE(about("failing work").first().contains(QStringLiteral("backend gone")));
    EXPECT_TRUE(about("quiet work").isEmpty());
}

namespace {

// Waits for `release` to fire, then bumps `steps` (and fails when asked).
QCoro::Task<> whenReleased(QTimer *release, int &steps, bool fail)
{
    co_await TimerFired{release};
    ++steps;
    if (fail) throw std::runtime_error("disk full");
}

QCoro::Task<int> valueLater(int &steps)
{
    co_await later(steps, false);
    co_return 7;
}

} // namespace

TEST(StartOwned, CountsTheOwnersRunningWorkAndLogsWhatEscapes)
{
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record);
    QObject owner;
    QTimer release;
    release.setSingleShot(true);
    int steps = 0;
    startOwned(&owner, whenReleased(&release, steps, false), "owned quiet");
    startOwned(&owner, whenReleased(&release, steps, true), "owned failing");
    startOwned(&owner, valueLater(steps), "owned value");
    EXPECT_EQ(ownedWorkRunning(&owner), 3);
    // Started only after all three tasks are suspended, so neither waiter can miss the timeout.
    release.start(0);
    // The owner's destructor would do the same: run the loop until all end.
    const bool allEnded = waitOutOwnedWork(&owner, std::chrono::seconds(30));
    qInstallMessageHandler(previous);

    EXPECT_TRUE(allEnded);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(ownedWorkRunning(&owner), 0);
    ASSERT_EQ(g_messages.filter(QStringLiteral("owned failing")).size(), 1);
    EXPECT_TRUE(g_messages.filter(QStringLiteral("owned failing")).first().contains(QStringLiteral("disk full")));
    EXPECT_TRUE(g_messages.filter(QStringLiteral("owned quiet")).isEmpty());
}

TEST(StartOwned, AnOwnerGoneFirstIsNotTouchedWhenItsWorkEnds)
{
    auto owner = std::make_unique<QObject>();
    QTimer release;
    release.setSingleShot(true);
    int steps = 0;
    startOwned(owner.get(), whenReleased(&release, steps, true), "orphaned work");
    // The work is still suspended here, so its end comes after the owner is destroyed.
    owner.reset();
    release.start(0);
    // Ends without touching the freed owner (the sanitizer build would say so).
    ASSERT_TRUE(FakeService::waitFor([&] { return steps == 1; }));
}

TEST(StartOwned, WaitingOutNoWorkReturnsAtOnce)
{
    QObject owner;
    EXPECT_TRUE(waitOutOwnedWork(&owner, std::chrono::milliseconds(0)));
    EXPECT_EQ(ownedWorkRunning(nullptr), 0);
}
