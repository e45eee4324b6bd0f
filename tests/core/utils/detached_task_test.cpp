#include "core/utils/detached_task.h"

#include "support/fake/fake_service.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTimer>

#include <QCoroTimer>

#include <stdexcept>

namespace {

QStringList g_messages;

void record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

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
    EXPECT_EQ(steps, 0);
    const auto about = [](const char *what) {
        return g_messages.filter(QString::fromLatin1(what));
    };
    const bool finished = FakeService::waitFor([&] { return steps == 2 && !about("failing work").isEmpty(); });
    qInstallMessageHandler(previous);

    ASSERT_TRUE(finished);
    ASSERT_EQ(about("failing work").size(), 1);
    EXPECT_TRUE(about("failing work").first().contains(QStringLiteral("backend gone")));
    EXPECT_TRUE(about("quiet work").isEmpty());
}
