#pragma once

#include <QCoroTask>

#include <utility>

// Runs a coroutine to completion on a nested event loop; for tests only.
template<typename Task>
auto runSync(Task &&task)
{
    return QCoro::waitFor(std::forward<Task>(task));
}
