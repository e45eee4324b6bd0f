#include "core/utils/detached_task.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace {

QCoro::Task<> awaitAndLog(QCoro::Task<> task, const char *what)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("后台任务失败 (%1): %2").arg(QLatin1String(what), QString::fromUtf8(error.what()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("后台任务失败 (%1)").arg(QLatin1String(what));
    }
}

} // namespace

void startDetached(QCoro::Task<> task, const char *what)
{
    // The wrapper's own task is dropped here; it holds `task` in its frame and
    // catches everything, so nothing escapes.
    awaitAndLog(std::move(task), what);
}
