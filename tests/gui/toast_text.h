#pragma once

#include "widgets/app_toast.h"

#include <QLabel>
#include <QString>

// The message of the toast on screen; empty when none shows.
inline QString currentToastText()
{
    AppToastView *toast = AppToast::current();
    if (!toast) return {};
    const auto *label = toast->findChild<QLabel *>(QStringLiteral("app_toast_message"));
    return label ? label->text() : QString();
}
