#pragma once

#include "core/utils/format_exception.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>

// A value of the wrong JSON type under a key that a map reader checks (a text
// where a number belongs, or the reverse). Callers treat it like any malformed
// reply or file; the message is a user text naming the key.
class JsonTypeError : public FormatException
{
public:
    explicit JsonTypeError(const QString &key);

    const QString &key() const noexcept { return m_key; }

private:
    QString m_key;
};

// Type-checked reads of JSON maps that come from outside (server replies,
// stored rows, backup files). Keys are tried in the order given and the first
// one whose value is present and not null wins. No function here reads out of
// bounds or converts a number with undefined behaviour, whatever the input.
namespace JsonRead {

using Json = nlohmann::ordered_json;
using Keys = std::initializer_list<const char *>;

// The first value among `keys` that is present and not null; nullptr when none
// (or when `map` is not an object). The pointer lives as long as `map`.
const Json *firstPresent(const Json &map, Keys keys);

// The text under the first present key, untrimmed; none when every key is
// absent or null. Throws JsonTypeError when that value is not a text.
std::optional<QString> text(const Json &map, Keys keys);

// The number under the first present key; nullptr when every key is absent or
// null. Throws JsonTypeError when that value is not a number.
const Json *number(const Json &map, Keys keys);

// The integer part of a JSON number; none for non-numbers, NaN, infinities and
// values outside the 64-bit signed range.
std::optional<qint64> integerPart(const Json &value);

// The integer part clamped to [low, high]; values beyond 64 bits clamp too.
// None for non-numbers and NaN.
std::optional<qint64> clampedIntegerPart(const Json &value, qint64 low, qint64 high);

// True only when the first present key holds the boolean true.
bool isTrue(const Json &map, Keys keys);

// The value's text form: a text as it is, a boolean as "true"/"false", a number
// in decimal (a fractional number keeps its point, 5.0 stays "5.0"), nested
// lists and maps as compact JSON; null gives the empty text.
QString textForm(const Json &value);

// Throws JsonTypeError naming `what` unless `value` is a JSON object.
void requireObject(const Json &value, const QString &what);

QString toQString(const std::string &utf8);
std::string toUtf8(const QString &text);

// Text or null: the optional text as JSON.
Json textOrNull(const std::optional<QString> &text);

} // namespace JsonRead
