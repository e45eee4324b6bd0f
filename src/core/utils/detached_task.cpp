/*
 * Runs coroutine tasks that no caller awaits and logs the exceptions that escape them. startOwned
 * also counts unfinished work in a dynamic property of the owner, which waitOutOwnedWork polls
 * from a nested event loop until it reaches zero or the time is up. The property is read and
 * written without a lock, so use these calls on the owner's thread.
 */
#include "core/utils/detached_task.h"

#include "core/utils/exception_text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <exception>
#include <utility>

namespace {

// The count lives on the owner itself, so it needs no registry and goes with it.
constexpr const char *kOwnedWorkProperty = "_qz_owned_work";

// A property not yet set reads as 0, so the first call needs no set-up.
void addOwnedWork(QObject *owner, int delta)
{
    if (!owner) return;
    owner->setProperty(kOwnedWorkProperty, owner->property(kOwnedWorkProperty).toInt() + delta);
}

void logEscaped(const char *what, const QString &cause)
{
    if (cause.isEmpty())
        qWarning().noquote() << QStringLiteral("后台任务失败 (%1)").arg(QLatin1String(what));
    else
        qWarning().noquote() << QStringLiteral("后台任务失败 (%1): %2").arg(QLatin1String(what), cause);
}

QCoro::Task<> awaitAndLog(QCoro::Task<> task, const char *what)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        logEscaped(what, exceptionText(error));
    } catch (...) {
        logEscaped(what, QString());
    }
}

// The frame keeps `what` as a bare pointer, so the text must outlive the task; a string literal
// does.
QCoro::Task<> awaitOwned(QPointer<QObject> owner, QCoro::Task<> task, const char *what)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        logEscaped(what, exceptionText(error));
    } catch (...) {
        logEscaped(what, QString());
    }
    // Placed after the handlers so that success and failure both lower the count; the pointer is
    // null if the owner died meanwhile.
    addOwnedWork(owner.data(), -1);
}

} // namespace

void startDetached(QCoro::Task<> task, const char *what)
{
    // The wrapper's own task is dropped here; it holds `task` in its frame and
    // catches everything, so nothing escapes.
    awaitAndLog(std::move(task), what);
}

void startOwned(QObject *owner, QCoro::Task<> task, const char *what)
{
    if (task.isReady()) {
        // Ended before its first wait: nothing to count.
        awaitAndLog(std::move(task), what);
        return;
    }
    // Raised before the wrapper starts, so its decrement can't come first.
    addOwnedWork(owner, 1);
    awaitOwned(QPointer<QObject>(owner), std::move(task), what);
}

int ownedWorkRunning(const QObject *owner)
{
    return owner ? owner->property(kOwnedWorkProperty).toInt() : 0;
}

bool waitOutOwnedWork(QObject *owner, std::chrono::milliseconds bound)
{
    if (ownedWorkRunning(owner) == 0) return true;
    // Without an application object no event loop can run to finish the work.
    if (!QCoreApplication::instance()) return false;
    const QDeadlineTimer deadline(bound);
    // The nested loop may delete the owner, which then counts as no work left.
    QPointer<QObject> watched(owner);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!watched || ownedWorkRunning(watched) == 0 || deadline.hasExpired()) loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    const int left = watched ? ownedWorkRunning(watched) : 0;
    if (left > 0) qWarning().noquote() << QStringLiteral("%1 个后台任务在对象销毁时仍未结束").arg(left);
    return left == 0;
}
