/*
 * Turns a sequence of calls into compact JSON appended to one byte buffer. Each value first passes
 * through separate(), which decides on a comma from a stack holding one flag per open container
 * and from the flag that key() leaves behind, so a key must be followed directly by its value.
 * UTF-16 text is measured and then encoded in place, while UTF-8 text is copied in runs and
 * checked sequence by sequence. value() walks a whole tree and drives the same methods
 * recursively.
 */
#include "core/utils/secure_json_writer.h"

#include <array>
#include <charconv>

namespace {

constexpr char kHex[] = "0123456789abcdef";
// U+FFFD in UTF-8. Its three bytes must match what string() counts for a lone surrogate.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 when it is not one
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    const auto continuation = [&](std::size_t k, unsigned char low, unsigned char high) {
        // The bounds test comes first, so a sequence cut off by the end of the text yields 0
        // without a read past it.
        return k < s.size() && byte(k) >= low && byte(k) <= high;
    };
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. A stray
    // continuation byte matches no range and falls through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // encode a surrogate, as ED A0 80 would for U+D800.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(i + 1, low, high) && continuation(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // exceed U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(i + 1, low, high) && continuation(i + 2, 0x80, 0xBF) && continuation(i + 3, 0x80, 0xBF) ? 4
                                                                                                                    : 0;
    }
    return 0;
}

// Bytes an ASCII character takes inside a JSON string: 1 as it is, 2 for the
// short escapes, 6 for \u00xx (nlohmann's choices).
constexpr std::array<unsigned char, 128> kAsciiLength = [] {
    std::array<unsigned char, 128> table{};
    table.fill(1);
    for (int c = 0; c < 0x20; ++c)
        table[c] = 6;
    // Must follow the loop above, since five of these are control characters whose 6 is replaced
    // by 2.
    for (const char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'})
        table[static_cast<unsigned char>(c)] = 2;
    return table;
}();

} // namespace

char *writeJsonEscape(char c, char *o)
{
    *o++ = '\\';
    switch (c) {
    case '"':
        *o++ = '"';
        return o;
    case '\\':
        *o++ = '\\';
        return o;
    case '\b':
        *o++ = 'b';
        return o;
    case '\f':
        *o++ = 'f';
        return o;
    case '\n':
        *o++ = 'n';
        return o;
    case '\r':
        *o++ = 'r';
        return o;
    case '\t':
        *o++ = 't';
        return o;
    default:
        *o++ = 'u';
        *o++ = '0';
        *o++ = '0';
        *o++ = kHex[(c >> 4) & 0x0f];
        *o++ = kHex[c & 0x0f];
        return o;
    }
}

// Puts a comma before every member of a container but the first. For [1,2] the 1 finds false and
// sets it to true, and the 2 finds true and appends the comma.
void SecureJsonWriter::separate()
{
    // key() has already placed the comma for this pair, so its value takes none and the flag is
    // used up.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // An empty stack means a top-level value, which has no siblings to be parted from.
    if (!m_hasMember.empty()) {
        if (m_hasMember.back()) m_out.append(',');
        m_hasMember.back() = true;
    }
}

void SecureJsonWriter::raw(std::string_view bytes)
{
    m_out.append(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void SecureJsonWriter::beginObject()
{
    // Runs before the push, so that the comma and flag concern the parent and not the new object.
    separate();
    m_out.append('{');
    m_hasMember.push_back(false);
}

void SecureJsonWriter::endObject()
{
    // Uncovers the parent's flag, already set when this object began. A container must be open, as
    // pop_back() needs a non-empty vector.
    m_hasMember.pop_back();
    m_out.append('}');
}

void SecureJsonWriter::beginArray()
{
    separate();
    m_out.append('[');
    m_hasMember.push_back(false);
}

void SecureJsonWriter::endArray()
{
    m_hasMember.pop_back();
    m_out.append(']');
}

void SecureJsonWriter::key(std::string_view asciiKey)
{
    separate();
    quotedUtf8(asciiKey);
    m_out.append(':');
    // Set last: separate() at the top of this method would otherwise consume it.
    m_afterKey = true;
}

void SecureJsonWriter::string(QStringView text)
{
    separate();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();

    // Most texts are plain ASCII: one check, then a straight narrowing copy.
    // Bitwise, not short-circuit, so that the compiler can check many units at once.
    bool plain = true;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        // Empty text stays plain and becomes just two quotes. 0x7F also passes, as JSON does not
        // require it to be escaped.
        plain &= (c >= 0x20) & (c < 0x80) & (c != u'"') & (c != u'\\');
    }
    if (plain) {
        const qsizetype start = m_out.size();
        m_out.resize(start + n + 2);
        // Taken after the resize, which may move the storage.
        char *o = m_out.data() + start;
        *o++ = '"';
        for (qsizetype i = 0; i < n; ++i)
            o[i] = static_cast<char>(in[i]);
        o[n] = '"';
        return;
    }

    // Otherwise two passes, counting then writing, so that the buffer grows once.
    qsizetype length = 2;
    // Must count exactly what the second loop writes. For the units 'a', newline and U+00E9 the
    // length is 2 + 1 + 2 + 2 = 7, the first 2 being the quotes.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            length += kAsciiLength[c];
        } else if (c < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            length += 4;
            // Skips the low half, which the four bytes already cover.
            ++i;
        } else {
            length += 3; // a lone surrogate becomes U+FFFD, also three bytes
        }
    }

    const qsizetype start = m_out.size();
    m_out.resize(start + length);
    char *o = m_out.data() + start;
    *o++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = in[i];
        if (c < 0x80) {
            // The table that gave the count also picks the branch, so the two passes cannot
            // disagree on an ASCII character.
            if (kAsciiLength[c] == 1)
                *o++ = static_cast<char>(c);
            else
                o = writeJsonEscape(static_cast<char>(c), o);
            continue;
        }
        if (QChar::isSurrogate(c)) {
            // Catches a low half with no high half before it, and a high half that is last or
            // followed by something else. Only this one unit is replaced; the next is examined
            // afresh.
            if (!(QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1]))) {
                for (const char byte : kReplacement)
                    *o++ = byte;
                continue;
            }
            // The increment consumes the low half. D83D DE00 becomes U+1F600, written below as F0
            // 9F 98 80.
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), in[++i]);
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *o = '"';
}

void SecureJsonWriter::stringUtf8(std::string_view utf8)
{
    separate();
    quotedUtf8(utf8);
}

// Leaves the comma to its callers, since key() and stringUtf8() have each called separate()
// already.
void SecureJsonWriter::quotedUtf8(std::string_view utf8)
{
    m_out.append('"');
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Copy the longest run that needs no escaping in one step.
        std::size_t run = i;
        while (run < utf8.size()) {
            const auto c = static_cast<unsigned char>(utf8[run]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++run;
        }
        if (run > i) {
            raw(utf8.substr(i, run - i));
            i = run;
            continue;
        }
        const char c = utf8[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            char escaped[6];
            raw(std::string_view(escaped, static_cast<std::size_t>(writeJsonEscape(c, escaped) - escaped)));
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(utf8, i);
        if (length == 0) {
            raw(kReplacement);
            // Advances by one byte, so each byte that starts no valid sequence gets its own
            // replacement: a text ending in E2 82 ends in two.
            ++i;
        } else {
            raw(utf8.substr(i, length));
            i += length;
        }
    }
    m_out.append('"');
}

void SecureJsonWriter::null()
{
    separate();
    raw("null");
}

void SecureJsonWriter::boolean(bool value)
{
    separate();
    raw(value ? "true" : "false");
}

void SecureJsonWriter::integer(qint64 value)
{
    separate();
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the length comes from its end pointer.
    raw(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void SecureJsonWriter::value(const nlohmann::ordered_json &json)
{
    using Json = nlohmann::ordered_json;
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        null();
        return;
    case Json::value_t::boolean:
        boolean(json.get<bool>());
        return;
    case Json::value_t::number_integer:
        integer(json.get<std::int64_t>());
        return;
    // Not passed to integer(), whose signed parameter cannot hold values above
    // 9223372036854775807.
    case Json::value_t::number_unsigned: {
        separate();
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, json.get<std::uint64_t>());
        raw(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
        return;
    }
    case Json::value_t::string:
        stringUtf8(json.get_ref<const std::string &>());
        return;
    case Json::value_t::array:
        beginArray();
        for (const Json &element : json)
            value(element);
        endArray();
        return;
    case Json::value_t::object:
        beginObject();
        // The iterator form gives access to the key; ordered_json yields members in insertion
        // order.
        for (auto it = json.begin(); it != json.end(); ++it) {
            key(it.key());
            value(it.value());
        }
        endObject();
        return;
    case Json::value_t::number_float:
    case Json::value_t::binary: {
        // Rare here; the library's shortest round-trip form of a double.
        separate();
        // The -1 selects output without line breaks or indentation. NaN and infinity come out as
        // null.
        std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
        raw(text);
        return;
    }
    }
}
