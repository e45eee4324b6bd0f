#pragma once

#include "core/api/api_exception.h"
#include "core/utils/format_exception.h"

#include <utility>

// Reading a reply's data with the model readers: a value of the wrong kind
// surfaces as ApiException carrying the reader's user text, so every call of
// a repository fails with the one error type.
template <typename Read> auto readReply(Read &&read) -> decltype(read())
{
    try {
        return std::forward<Read>(read)();
    } catch (const FormatException &e) {
        throw ApiException(e.message());
    }
}
