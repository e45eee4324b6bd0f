#pragma once

#include <QCoroTask>

// The one way to start a coroutine that nobody awaits. `task` runs on (it
// is started already, or starts now) and its frame frees itself when it ends;
// anything it throws is caught and logged with `what` (a fixed text naming
// the operation; never a secret), instead of vanishing with the dropped task.
// `what` must outlive the task: pass a string literal.
void startDetached(QCoro::Task<> task, const char *what);
