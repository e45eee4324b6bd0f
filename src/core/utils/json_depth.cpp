/*
 * Measures bracket nesting on the raw bytes before any tree is built. parseOrDiscarded passes on
 * only text within the depth limit, so text too deep and text malformed both come back as a
 * discarded value.
 */
#include "core/utils/json_depth.h"

#include <algorithm>

namespace JsonDepth {

bool exceeds(QByteArrayView utf8, int limit)
{
    // Fewer opening brackets than the limit in all cannot nest deeper.
    const auto opening = std::count_if(utf8.begin(), utf8.end(), [](char c) { return c == '[' || c == '{'; });
    if (opening <= limit) return false;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : utf8) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closing brackets stop at zero; a negative depth would let later nesting slip
            // under the limit.
            --depth;
        }
    }
    return false;
}

nlohmann::ordered_json parseOrDiscarded(QByteArrayView utf8)
{
    if (exceeds(utf8)) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return nlohmann::ordered_json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
}

} // namespace JsonDepth
