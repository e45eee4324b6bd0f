#pragma once

// Waiting for a condition inside a GoogleTest body. Qt's QTRY_/QVERIFY/QCOMPARE
// report to a Qt test log nobody reads here and only `return`, so a GoogleTest
// test using them passes without having checked anything; these fail the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <functional>

namespace testsupport {

// The bound QTRY_ used, so converted checks keep their patience.
inline constexpr std::chrono::milliseconds kWaitBound{5000};

// Runs the event loop until `done` holds or `bound` passes; true when it held.
// Deferred deletes run too, as they would under a nested loop, so "the dialog is
// gone" can come true.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound = kWaitBound)
{
    const QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!done()) QThread::msleep(2);
    }
    return true;
}

} // namespace testsupport

// Fails the test (and leaves its body) when `cond` does not come true in time.
#define ASSERT_EVENTUALLY_WITHIN(cond, ms)                                                                             \
    ASSERT_TRUE(::testsupport::waitUntil([&] { return static_cast<bool>(cond); }, std::chrono::milliseconds(ms)))      \
        << "still false after " << (ms) << " ms: " #cond
#define ASSERT_EVENTUALLY(cond) ASSERT_EVENTUALLY_WITHIN(cond, ::testsupport::kWaitBound.count())

// As above but the body goes on; for teardown, which must still release what it holds.
#define EXPECT_EVENTUALLY(cond)                                                                                        \
    EXPECT_TRUE(::testsupport::waitUntil([&] { return static_cast<bool>(cond); }))                                     \
        << "still false after " << ::testsupport::kWaitBound.count() << " ms: " #cond

// Waits for `actual == expected`, then asserts it so a failure shows both values.
#define ASSERT_EVENTUALLY_EQ_WITHIN(actual, expected, ms)                                                              \
    do {                                                                                                               \
        ::testsupport::waitUntil([&] { return (actual) == (expected); }, std::chrono::milliseconds(ms));               \
        ASSERT_EQ(actual, expected) << "not equal after " << (ms) << " ms";                                            \
    } while (false)
#define ASSERT_EVENTUALLY_EQ(actual, expected)                                                                         \
    ASSERT_EVENTUALLY_EQ_WITHIN(actual, expected, ::testsupport::kWaitBound.count())
