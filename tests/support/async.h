#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace runsync_detail {

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error, bool &done,
                        QEventLoop &loop)
{
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<void> driveVoid(QCoro::Task<void> &task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

// A test that made the application quit (QCoreApplication::exit) leaves every
// later event loop returning at once; the task still has to finish.
inline void runUntil(QEventLoop &loop, const bool &done)
{
    if (!done) loop.exec();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace runsync_detail

// Resumes the awaiting coroutine the next time `timer` fires. QCoro's
// `qCoro(timer, &QTimer::timeout)` binds the signal's private tag to a null
// reference, which UndefinedBehaviorSanitizer rightly reports.
struct TimerFired
{
    QTimer *timer;
    QMetaObject::Connection connection = {};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        connection = QObject::connect(timer, &QTimer::timeout, timer, [this, waiting] {
            QObject::disconnect(connection);
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}
};

// Runs a coroutine to completion on a nested event loop and hands back its
// value, rethrowing what it threw; for tests only. (QCoro::waitFor never
// returns for a task that throws.)
template <typename T> T runSync(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto driver = runsync_detail::driveVoid(task, error, done, loop);
        runsync_detail::runUntil(loop, done);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto driver = runsync_detail::drive(task, result, error, done, loop);
        runsync_detail::runUntil(loop, done);
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}
