/*
 * Picks values out of outside JSON by key and converts them to Qt types. The keyed readers share
 * firstPresent; on a wrong type, text and number throw JsonTypeError, while isTrue answers false.
 * number hands back the JSON value itself, which can then go to integerPart, which refuses what
 * does not fit, or clampedIntegerPart, which pulls it to a bound. textForm accepts every type and
 * does not throw for the type it finds.
 */
#include "core/utils/json_read.h"

#include "core/localization/app_locale_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

JsonTypeError::JsonTypeError(const QString &key)
    : FormatException(AppLocaleState::pick(QStringLiteral("数据格式错误：“%1”的类型不正确").arg(key),
                                           QStringLiteral("Malformed data: \"%1\" has the wrong type").arg(key))),
      m_key(key)
{}

namespace JsonRead {

namespace {

// 2^63 as a double: the first value that no longer fits a qint64.
constexpr double kTwoPow63 = 9223372036854775808.0;

// Compact JSON of deeply nested outside data would recurse once per level;
// past this depth the text form is only a marker.
constexpr int kMaxDumpDepth = 64;

// Walks the tree with a list of its own instead of recursing, so the check cannot exhaust the
// stack it protects. The root counts as level 1, and only arrays and objects count: with limit 64,
// one at level 65 gives true.
bool nestedDeeperThan(const Json &root, int limit)
{
    std::vector<std::pair<const Json *, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth > limit) return true;
        for (const Json &child : *value)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
}

} // namespace

const Json *firstPresent(const Json &map, Keys keys)
{
    if (!map.is_object()) return nullptr;
    for (const char *key : keys) {
        const auto it = map.find(key);
        if (it != map.end() && !it->is_null()) return &*it;
    }
    return nullptr;
}

namespace {

// The key that firstPresent picked, for the error message.
QString presentKey(const Json &map, Keys keys)
{
    // Must apply the same test as firstPresent, or the error would name another key than the one
    // read.
    for (const char *key : keys) {
        const auto it = map.find(key);
        if (it != map.end() && !it->is_null()) return QString::fromUtf8(key);
    }
    return {};
}

} // namespace

std::optional<QString> text(const Json &map, Keys keys)
{
    const Json *value = firstPresent(map, keys);
    if (!value) return std::nullopt;
    // A wrong type ends the search: with keys a and b, {"a":1,"b":"x"} throws for a and does not
    // fall back to b.
    if (!value->is_string()) throw JsonTypeError(presentKey(map, keys));
    return toQString(value->get_ref<const std::string &>());
}

const Json *number(const Json &map, Keys keys)
{
    const Json *value = firstPresent(map, keys);
    if (!value) return nullptr;
    if (!value->is_number()) throw JsonTypeError(presentKey(map, keys));
    return value;
}

std::optional<qint64> integerPart(const Json &value)
{
    // is_number_integer is also true for unsigned values. They go to the next branch, because
    // reading 2^63 or more as signed would turn it negative.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(unsignedValue);
    }
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // The range test must come before the cast, which is undefined for values that do not fit.
        // -2^63 fits and 2^63 does not, hence < on one side and >= on the other.
        if (!std::isfinite(truncated) || truncated < -kTwoPow63 || truncated >= kTwoPow63) return std::nullopt;
        return static_cast<qint64>(truncated);
    }
    return std::nullopt;
}

std::optional<qint64> clampedIntegerPart(const Json &value, qint64 low, qint64 high)
{
    // Unsigned comes first, since the integer test below would take it too. `low` must not exceed
    // `high`, as std::clamp requires.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(high)) return high;
        return std::max(low, static_cast<qint64>(unsignedValue));
    }
    if (value.is_number_integer()) return std::clamp<qint64>(value.get<std::int64_t>(), low, high);
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // NaN fails every comparison, so it would pass both bounds and reach the cast.
        if (std::isnan(number)) return std::nullopt;
        // Infinities and huge values settle on a bound before any cast: for 0 to 100, 1e300 gives
        // 100 and 99.9 gives 99.
        if (number <= static_cast<double>(low)) return low;
        if (number >= static_cast<double>(high)) return high;
        return std::clamp<qint64>(static_cast<qint64>(std::trunc(number)), low, high);
    }
    return std::nullopt;
}

bool isTrue(const Json &map, Keys keys)
{
    const Json *value = firstPresent(map, keys);
    // The text "true" or the number 1 gives false, not an error.
    return value && value->is_boolean() && value->get<bool>();
}

QString textForm(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::string:
        return toQString(value.get_ref<const std::string &>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // dump would write NaN and infinities as null, so they get names of their own.
        if (std::isnan(number)) return QStringLiteral("NaN");
        if (std::isinf(number)) return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return QString::fromStdString(value.dump());
    }
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        // dump recurses once per level, so depth is checked first.
        if (nestedDeeperThan(value, kMaxDumpDepth))
            return value.is_object() ? QStringLiteral("{…}") : QStringLiteral("[…]");
        // Invalid UTF-8 is replaced here; the default handler would throw.
        return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return {};
}

void requireObject(const Json &value, const QString &what)
{
    if (!value.is_object()) throw JsonTypeError(what);
}

QString toQString(const std::string &utf8)
{
    // Passing the size keeps text after an embedded zero byte.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toUtf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

Json textOrNull(const std::optional<QString> &text)
{
    // An empty text that is present stays "", distinct from null.
    return text ? Json(toUtf8(*text)) : Json(nullptr);
}

} // namespace JsonRead
