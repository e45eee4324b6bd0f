/*
 * Compares a JSON writer that appends its text to a SecureBytes with nlohmann's own dump(), and
 * checks what it makes of malformed UTF-16 and UTF-8. The tests pass a callback to one helper,
 * which runs it on a fresh writer and returns the bytes as a std::string.
 */
#include "core/utils/secure_json_writer.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

std::string written(const std::function<void(SecureJsonWriter &)> &write)
{
    SecureBytes out;
    SecureJsonWriter writer(out);
    write(writer);
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

} // namespace

TEST(SecureJsonWriter, WritesValuesExactlyAsTheLibraryDumpsThem)
{
    const char *documents[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"},"":[]})",
        R"([-9223372036854775808,18446744073709551615,0,-1])",
        R"([1.5,-0.0,1e300,2.2250738585072014e-308,0.1,100.0])",
        R"(["quote\" backslash\\ slash/ \b\f\n\r\t \u0001\u001f \u007f"])",
        R"(["中文 ✓ 😀","\ud83d\ude00","\u00e9"])",
        R"({"nested":{"deeper":[[[{"x":[]}]]]},"empty":{}})",
    };
    for (const char *document : documents) {
        // ordered_json keeps members in the order of the text, so the comparison also covers key
        // order.
        const Json json = Json::parse(document);
        EXPECT_EQ(written([&](SecureJsonWriter &w) { w.value(json); }), json.dump()) << document;
    }
}

TEST(SecureJsonWriter, TextsFromQStringAreEscapedAndWellFormed)
{
    // D83D and DE00 arrive as two QChars and must leave as one emoji. The "|" keeps D800 and DC00
    // from pairing, so each becomes U+FFFD, the bytes EF BF BD.
    const QString text = u"a\"b\\c\n\t\u0001 中 "_s + QChar(0xD83D) + QChar(0xDE00) + u" lone:"_s + QChar(0xD800) +
                         u"|"_s + QChar(0xDC00);
    const std::string out = written([&](SecureJsonWriter &w) {
        w.beginObject();
        w.key("k");
        w.string(text);
        w.key("n");
        w.null();
        w.key("i");
        w.integer(-42);
        w.endObject();
    });
    EXPECT_EQ(out, "{\"k\":\"a\\\"b\\\\c\\n\\t\\u0001 中 😀 lone:\xEF\xBF\xBD|\xEF\xBF\xBD\",\"n\":null,\"i\":-42}");
    EXPECT_TRUE(Json::accept(out));
}

TEST(SecureJsonWriter, BadUtf8BecomesReplacementCharacters)
{
    // In turn: an overlong form, an encoded surrogate, a value above U+10FFFF, a cut sequence and
    // a byte UTF-8 never uses.
    const std::string bad = "ok\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xE4\xB8|end\xFF";
    const std::string out = written([&](SecureJsonWriter &w) { w.stringUtf8(bad); });
    const Json parsed = Json::parse(out); // must be valid UTF-8 JSON
    const std::string value = parsed.get<std::string>();
    EXPECT_EQ(value.rfind("ok", 0), 0u);
    EXPECT_NE(value.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(value.find('\xC0'), std::string::npos);
    EXPECT_EQ(value.substr(value.size() - 6), "end\xEF\xBF\xBD");
}
