#pragma once

#include <QByteArrayView>

#include <nlohmann/json.hpp>

// Nesting limits for JSON text that comes from outside (imported files,
// backups, replies and events of the service). The parser builds the whole
// tree it reads, and copying or freeing a tree recurses once per level, so a
// small file of deeply nested brackets would exhaust the stack (a worker's
// stack first). Text nested deeper than the limit is refused before parsing.
namespace JsonDepth {

// No real export, backup or reply of the service comes near this depth.
inline constexpr int kMaxDepth = 64;

// True when arrays and objects in the text nest deeper than `limit`, counting
// brackets outside strings. Reads the text once and allocates nothing; text
// that is not JSON at all gives an answer too (the parser refuses it later).
bool exceeds(QByteArrayView utf8, int limit = kMaxDepth);

// The parsed value, or a discarded value (is_discarded()) for text that is not
// JSON or nests deeper than kMaxDepth. Never throws.
nlohmann::ordered_json parseOrDiscarded(QByteArrayView utf8);

} // namespace JsonDepth
