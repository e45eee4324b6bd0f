#pragma once

#include "core/utils/format_exception.h"

#include <QString>

#include <exception>

// The text of any exception for a log line or a result: a FormatException's
// message as it is, else what() read as UTF-8.
inline QString exceptionText(const std::exception &error)
{
    if (const auto *format = dynamic_cast<const FormatException *>(&error)) return format->message();
    return QString::fromUtf8(error.what());
}
