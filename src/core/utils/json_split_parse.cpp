#include "core/utils/json_split_parse.h"

#include "core/utils/json_depth.h"
#include "core/utils/worker_call.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace JsonSplitParse {

namespace {

using Json = nlohmann::ordered_json;

// Tracks strings and escapes over the text, as the parser reads them, so that
// brackets, commas and colons are seen only outside strings.
struct StringState
{
    bool inString = false;
    bool escaped = false;
    bool sawEscape = false;
    qsizetype begin = 0;

    // True when `c` at `i` is inside a string (its quotes included).
    bool step(char c, qsizetype i)
    {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = sawEscape = true;
            else if (c == '"')
                inString = false;
            return true;
        }
        if (c == '"') {
            inString = true;
            sawEscape = false;
            begin = i + 1;
            return true;
        }
        return false;
    }
};

struct Frame
{
    char kind = '{';
    qsizetype open = 0;
    // Reached from the top through object members only.
    bool onPath = true;
    // In an object: the next string is a member's key.
    bool expectKey = false;
    // The key of the member being read (raw bytes between its quotes).
    qsizetype keyBegin = -1;
    qsizetype keyEnd = -1;
    bool keyEscaped = false;
};

struct Target
{
    qsizetype open = -1;
    qsizetype close = -1;
    // The member keys that lead to the list, outermost first.
    std::vector<std::string> path;
};

// The largest list reached from the top through object members whose keys
// hold no escapes, or none when the text is not well bracketed.
std::optional<Target> largestListOnPath(std::string_view text)
{
    std::vector<Frame> stack;
    Target best;
    StringState string;
    const qsizetype size = qsizetype(text.size());
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[size_t(i)];
        const bool wasKey = string.inString && !stack.empty() && stack.back().expectKey;
        if (string.step(c, i)) {
            if (wasKey && !string.inString) {
                Frame &frame = stack.back();
                frame.keyBegin = string.begin;
                frame.keyEnd = i;
                frame.keyEscaped = string.sawEscape;
                frame.expectKey = false;
            }
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            if (qsizetype(stack.size()) > JsonDepth::kMaxDepth) return std::nullopt;
            stack.push_back(Frame{c, i, stack.empty() || (stack.back().kind == '{' && stack.back().onPath), c == '{'});
            break;
        case '}':
        case ']': {
            if (stack.empty() || stack.back().kind != (c == '}' ? '{' : '[')) return std::nullopt;
            const Frame closing = stack.back();
            stack.pop_back();
            if (c != ']' || !closing.onPath || i - closing.open <= best.close - best.open) break;
            // Each object on the way holds the list under a key of its own
            // (text that is not JSON may hold it under none).
            const bool plainKeys = std::all_of(stack.cbegin(), stack.cend(), [](const Frame &frame) {
                return frame.keyBegin >= 0 && !frame.expectKey && !frame.keyEscaped;
            });
            if (!plainKeys) break;
            best.open = closing.open;
            best.close = i;
            best.path.clear();
            for (const Frame &frame : stack)
                best.path.emplace_back(text.substr(size_t(frame.keyBegin), size_t(frame.keyEnd - frame.keyBegin)));
            break;
        }
        case ',':
            if (!stack.empty() && stack.back().kind == '{') stack.back().expectKey = true;
            break;
        default:
            break;
        }
    }
    if (string.inString || !stack.empty() || best.open < 0) return std::nullopt;
    return best;
}

// The [begin, end) of each element of the list, or none when an element is
// empty (the parser refuses the text then).
std::optional<std::vector<std::pair<qsizetype, qsizetype>>> elementsOf(std::string_view text, const Target &list)
{
    std::vector<std::pair<qsizetype, qsizetype>> elements;
    StringState string;
    int depth = 0;
    qsizetype start = list.open + 1;
    bool blank = true;
    auto finish = [&](qsizetype end) {
        if (blank) return false;
        elements.emplace_back(start, end);
        start = end + 1;
        blank = true;
        return true;
    };
    for (qsizetype i = list.open + 1; i < list.close; ++i) {
        const char c = text[size_t(i)];
        if (string.step(c, i)) {
            blank = false;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            if (!finish(i)) return std::nullopt;
            continue;
        }
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') blank = false;
    }
    if (!finish(list.close)) return std::nullopt;
    return elements;
}

// Whether a member after the list, in one of the objects that lead to it,
// has the key that leads to it: the parser keeps the later value of a key.
bool keyRepeatedAfter(std::string_view text, const Target &list)
{
    // Every object leading to the list is open here, each past a value.
    std::vector<Frame> stack(list.path.size(), Frame{'{', 0, true, false});
    StringState string;
    for (qsizetype i = list.close + 1; i < qsizetype(text.size()) && !stack.empty(); ++i) {
        const char c = text[size_t(i)];
        const bool wasKey = string.inString && stack.back().expectKey;
        if (string.step(c, i)) {
            if (wasKey && !string.inString) {
                stack.back().expectKey = false;
                const size_t level = stack.size() - 1;
                // Only the objects leading to the list matter: those opened
                // here are deeper than the path.
                if (level < list.path.size() && stack.back().onPath &&
                    (string.sawEscape ||
                     text.substr(size_t(string.begin), size_t(i - string.begin)) == list.path[level]))
                    return true;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            stack.push_back(Frame{c, i, false, c == '{'});
        } else if (c == '}' || c == ']') {
            stack.pop_back();
        } else if (c == ',' && stack.back().kind == '{') {
            stack.back().expectKey = true;
        }
    }
    return false;
}

Json parseWhole(std::string_view text)
{
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

} // namespace

Json parseOrDiscarded(QByteArrayView utf8, Sizes sizes)
{
    if (utf8.size() < sizes.minSplitBytes) return JsonDepth::parseOrDiscarded(utf8);
    if (JsonDepth::exceeds(utf8)) return Json(Json::value_t::discarded);
    const std::string_view text(utf8.data(), size_t(utf8.size()));
    const std::optional<Target> list = largestListOnPath(text);
    // Anything unusual (text that is not JSON, a list too small to share out,
    // a key given twice) is read in one piece: the result is the parser's.
    if (!list || list->close - list->open < 2 * std::max<qsizetype>(1, sizes.minPieceBytes)) return parseWhole(text);
    const std::optional<std::vector<std::pair<qsizetype, qsizetype>>> elements = elementsOf(text, *list);
    if (!elements || keyRepeatedAfter(text, *list)) return parseWhole(text);

    // The rest of the text, with an empty list in the list's place.
    std::string outerText;
    outerText.reserve(size_t(list->open) + 2 + text.size() - size_t(list->close));
    outerText.append(text.substr(0, size_t(list->open) + 1));
    outerText.append(text.substr(size_t(list->close)));

    const qsizetype count = qsizetype(elements->size());
    const qsizetype spanBytes = list->close - list->open;
    const qsizetype perPiece =
        std::max<qsizetype>(1, qsizetype(double(count) * double(sizes.minPieceBytes) / double(spanBytes)));
    Json::array_t parsed(static_cast<size_t>(count));
    std::atomic<bool> refused = false;
    Json outer;
    // Item 0 is the rest of the text; items 1..count the list's elements.
    forEachRangeInParallel(count + 1, perPiece, [&](qsizetype begin, qsizetype end) {
        if (begin == 0) {
            outer = parseWhole(outerText);
            if (outer.is_discarded()) refused = true;
            begin = 1;
        }
        if (begin >= end || refused) return;
        const qsizetype from = (*elements)[size_t(begin - 1)].first;
        const qsizetype to = (*elements)[size_t(end - 2)].second;
        std::string piece;
        piece.reserve(size_t(to - from) + 2);
        piece.push_back('[');
        piece.append(text.substr(size_t(from), size_t(to - from)));
        piece.push_back(']');
        Json values = parseWhole(piece);
        if (!values.is_array() || qsizetype(values.size()) != end - begin) {
            refused = true;
            return;
        }
        auto &read = values.get_ref<Json::array_t &>();
        for (qsizetype i = begin; i < end; ++i)
            parsed[size_t(i - 1)] = std::move(read[size_t(i - begin)]);
    });
    if (refused) return parseWhole(text);

    Json *at = &outer;
    for (const std::string &key : list->path) {
        const auto member = at->is_object() ? at->find(key) : at->end();
        if (member == at->end()) return parseWhole(text);
        at = &*member;
    }
    if (!at->is_array() || !at->empty()) return parseWhole(text);
    at->get_ref<Json::array_t &>() = std::move(parsed);
    return outer;
}

} // namespace JsonSplitParse
