/*
 * Drives a TotpClockTicker with fake time and a fake application lifecycle and records the times
 * it publishes. Starting publishes once and then every 100 ms; hiding or suspending the app halts
 * the ticks, and coming back publishes at once before they resume. The tests mostly work by
 * counting publications, so an expected number is the sum of the immediate ones from start or
 * return and the ticks in the time advanced.
 */
#include "core/services/app/totp_clock_ticker.h"

#include "support/fake_timers.h"

#include <gtest/gtest.h>

#include <QList>

using namespace std::chrono_literals;

namespace {

class TotpClockTickerTest : public ::testing::Test
{
protected:
    std::unique_ptr<TotpClockTicker> makeTicker()
    {
        // Clock and timer factory come from the same FakeTimers, so one advance() moves both
        // together. The lifecycle is passed by pointer and belongs to the fixture, which outlives
        // the tickers held as locals in the tests.
        auto ticker = std::make_unique<TotpClockTicker>(
            TotpClockTicker::Dependencies{m_timers.clock(), m_timers.factory(), &m_lifecycle});
        QObject::connect(ticker.get(), &TotpClockTicker::valueChanged, ticker.get(),
                         [this](const QDateTime &now) { m_published.append(now); });
        // Listeners hear only changes, so give start() a time of its own to publish.
        m_timers.advance(1ms);
        return ticker;
    }

    void hide() { m_lifecycle.reportWindowOnScreen(false); }
    void show() { m_lifecycle.reportWindowOnScreen(true); }

    FakeTimers m_timers;
    AppLifecycle m_lifecycle;
    QList<QDateTime> m_published;
};

TEST_F(TotpClockTickerTest, HoldsTheCreationTimeAndWaitsForStart)
{
    const QDateTime created = m_timers.now();
    auto ticker = makeTicker();
    m_timers.advance(1s);
    // The clock has moved on by 1 ms in makeTicker and 1 s here, yet the value stays at the
    // creation time until start() is called.
    EXPECT_EQ(ticker->value(), created);
    EXPECT_TRUE(m_published.isEmpty());
    EXPECT_FALSE(ticker->isRunning());
    EXPECT_EQ(m_timers.activeCount(), 0);
}

TEST_F(TotpClockTickerTest, PublishesAtOnceThenEveryHundredMilliseconds)
{
    auto ticker = makeTicker();
    m_timers.advance(50ms);
    ticker->start();
    ASSERT_EQ(m_published.size(), 1);
    EXPECT_EQ(m_published[0], m_timers.now());

    m_timers.advance(1s);
    // One publication from start() plus 1000 / 100 = 10 ticks.
    ASSERT_EQ(m_published.size(), 11);
    for (int i = 1; i < m_published.size(); ++i)
        EXPECT_EQ(m_published[i - 1].msecsTo(m_published[i]), 100) << i;
    EXPECT_EQ(ticker->value(), m_timers.now());

    ticker->start(); // already running: no second timer, no extra tick
    EXPECT_EQ(m_timers.activeCount(), 1);
    EXPECT_EQ(m_published.size(), 11);
}

TEST_F(TotpClockTickerTest, PausesWhileHiddenAndPublishesOnReturn)
{
    auto ticker = makeTicker();
    ticker->start();
    m_timers.advance(300ms);
    const int beforeHiding = m_published.size();

    hide();
    EXPECT_TRUE(ticker->isPausedByLifecycle());
    EXPECT_FALSE(ticker->isTicking());
    m_timers.advance(10s);
    EXPECT_EQ(m_published.size(), beforeHiding);

    show();
    EXPECT_FALSE(ticker->isPausedByLifecycle());
    // The 10 s spent hidden would have held 100 ticks; they are not made up for, and the return
    // publishes the current time just once.
    ASSERT_EQ(m_published.size(), beforeHiding + 1);
    EXPECT_EQ(m_published.last(), m_timers.now());
    m_timers.advance(500ms);
    // One publication on return plus 500 / 100 = 5 ticks.
    EXPECT_EQ(m_published.size(), beforeHiding + 6);
}

TEST_F(TotpClockTickerTest, SuspendedByTheSystemAlsoPauses)
{
    auto ticker = makeTicker();
    ticker->start();
    m_lifecycle.reportApplicationState(Qt::ApplicationSuspended);
    // Makes sure the reported state really became paused; otherwise a failure below could not be
    // pinned on the ticker.
    ASSERT_EQ(m_lifecycle.state(), AppLifecycleState::paused);
    EXPECT_FALSE(ticker->isTicking());
    m_lifecycle.reportApplicationState(Qt::ApplicationActive);
    EXPECT_TRUE(ticker->isTicking());
}

TEST_F(TotpClockTickerTest, LosingFocusKeepsTicking)
{
    auto ticker = makeTicker();
    ticker->start();
    m_lifecycle.reportApplicationState(Qt::ApplicationInactive);
    m_timers.advance(1s);
    // Inactive alone must not pause: one publication from start() and ten ticks, as if focus had
    // never been lost.
    EXPECT_EQ(m_published.size(), 11);
}

TEST_F(TotpClockTickerTest, StartingWhileHiddenWaitsForTheApp)
{
    hide();
    auto ticker = makeTicker();
    ticker->start();
    EXPECT_TRUE(ticker->isRunning());
    EXPECT_TRUE(ticker->isPausedByLifecycle());
    EXPECT_EQ(m_published.size(), 1); // start publishes once even while hidden
    m_timers.advance(2s);
    EXPECT_EQ(m_published.size(), 1);

    show();
    m_timers.advance(200ms);
    // One from start(), one from show() and two ticks in 200 ms make 4.
    EXPECT_EQ(m_published.size(), 4);
}

TEST_F(TotpClockTickerTest, StopIgnoresTheLifecycleUntilStartedAgain)
{
    auto ticker = makeTicker();
    ticker->start();
    ticker->stop();
    EXPECT_EQ(m_timers.activeCount(), 0);
    hide();
    show();
    m_timers.advance(1s);
    // Only the publication from start() remains: coming back on screen must not revive a ticker
    // that was stopped.
    EXPECT_EQ(m_published.size(), 1);

    ticker->start();
    m_timers.advance(100ms);
    // The earlier one, one from the second start() and one tick.
    EXPECT_EQ(m_published.size(), 3);
}

TEST_F(TotpClockTickerTest, DisposeStopsForGoodAndDropsListeners)
{
    auto ticker = makeTicker();
    ticker->start();
    ticker->dispose();
    EXPECT_TRUE(ticker->isDisposed());
    EXPECT_FALSE(ticker->isRunning());
    EXPECT_EQ(m_timers.activeCount(), 0);

    ticker->start();
    // Hands the resume straight to the ticker, so the result does not depend on whether the
    // lifecycle still notifies it.
    ticker->didChangeAppLifecycleState(AppLifecycleState::resumed);
    m_timers.advance(1s);
    EXPECT_EQ(m_published.size(), 1);
    EXPECT_EQ(m_timers.activeCount(), 0);
    EXPECT_FALSE(ticker->isRunning());
    emit ticker->valueChanged(m_timers.now()); // nobody listens any more
    EXPECT_EQ(m_published.size(), 1);
}

} // namespace
