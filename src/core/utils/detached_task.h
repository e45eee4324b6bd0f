#pragma once

#include <QCoroTask>

#include <chrono>

class QObject;

// The one way to start a coroutine that nobody awaits. `task` runs on (it
// is started already, or starts now) and its frame frees itself when it ends;
// anything it throws is caught and logged as a warning with `what` (a fixed
// text naming the operation; never a secret), instead of vanishing with the
// dropped task. `what` must outlive the task: pass a string literal.
void startDetached(QCoro::Task<> task, const char *what);

// Starts `task` as work of `owner` (a screen, a dialog, the controller): what
// it throws is logged as startDetached does, and `owner` counts it as running
// until it ends, so that the owner can wait it out when it goes
// (waitOutOwnedWork). Once `owner` is gone nothing more runs on its behalf:
// the coroutine itself must still stop at its next step, which it does by
// holding a QPointer to the owner and checking it after every `co_await`.
void startOwned(QObject *owner, QCoro::Task<> task, const char *what);

// How many tasks started with startOwned for `owner` are still running.
int ownedWorkRunning(const QObject *owner);

// Runs the event loop (user input held back) until every task started for
// `owner` has ended or `bound` has passed; true when all ended. For an owner's
// destructor, so that no step of its resumes into freed members.
bool waitOutOwnedWork(QObject *owner, std::chrono::milliseconds bound);

namespace detached_task_detail {
template <typename T> QCoro::Task<> discardValue(QCoro::Task<T> task)
{
    co_await task;
}
} // namespace detached_task_detail

// The same for a task with a value nobody reads (a dialog shown for a picture).
template <typename T> void startDetached(QCoro::Task<T> task, const char *what)
{
    startDetached(detached_task_detail::discardValue(std::move(task)), what);
}

template <typename T> void startOwned(QObject *owner, QCoro::Task<T> task, const char *what)
{
    startOwned(owner, detached_task_detail::discardValue(std::move(task)), what);
}
