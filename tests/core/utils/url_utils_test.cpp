/*
 * Pins which website values can be opened and the address they turn into. The first test runs one
 * table through both functions, so the yes-or-no answer and the presence of a launch address
 * cannot drift apart. The second looks at the resulting URL: trimming, the added https and the
 * encoding.
 */
#include "core/utils/url_utils.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(UrlUtils, TellsWhichWebsiteValuesCanBeOpened)
{
    // A bare name without a dot is refused, as "example" is, but "localhost" passes. White space
    // and byte order marks are dropped at the ends and refused inside the host. Characters such as
    // { and | are accepted in the query but not in the host.
    const struct
    {
        QString value;
        bool navigable;
    } cases[] = {
        {u"example.com"_s, true},
        {u"https://example.com/login?next=1"_s, true},
        {u"HTTP://localhost:8080"_s, true},
        {u"localhost"_s, true},
        {u"http://intranet"_s, true},                     // with a scheme no dot is needed
        {u"https://example.com/search?q={a|b}^"_s, true}, // encoded, not refused
        {u"example.com/100%zz"_s, true},
        {u"  example.com  "_s, true},
        {u"\uFEFFexample.com\n"_s, true},
        {u"example"_s, false},
        {u"example.com:8080"_s, false}, // "example.com" reads as a scheme
        {u"ftp://example.com"_s, false},
        {u"mailto:someone@example.com"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"https://example..com"_s, false},
        {u"https://.example.com"_s, false},
        {u"https://example.com."_s, false},
        {u"example..com"_s, false},
        {u"exa mple.com"_s, false},
        {u"exa\uFEFFmple.com"_s, false},
        {u"https://exa\u3000mple.com"_s, false},
        {u"https://"_s, false},
        {u"https://example.com:abc"_s, false},
        {u"https://exa|mple.com"_s, false},
        {u""_s, false},
        {u"   "_s, false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(UrlUtils::isNavigableWebUrl(c.value), c.navigable);
        EXPECT_EQ(UrlUtils::toLaunchableUri(c.value).has_value(), c.navigable);
    }
}

TEST(UrlUtils, LaunchAddressGetsHttpsOnlyWhenItHasNoWebScheme)
{
    EXPECT_EQ(UrlUtils::toLaunchableUri(u"  example.com/path  "_s), QUrl(u"https://example.com/path"_s));
    EXPECT_EQ(UrlUtils::toLaunchableUri(u"\uFEFFexample.com/path\uFEFF"_s), QUrl(u"https://example.com/path"_s));
    // Compared part by part because QUrl lower-cases the scheme and the host; the typed upper-case
    // scheme must be recognised without a second https being put in front.
    const auto upper = UrlUtils::toLaunchableUri(u"HTTPS://Example.com/a"_s);
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(upper->scheme(), u"https"_s);
    EXPECT_EQ(upper->host(), u"example.com"_s);
    EXPECT_EQ(upper->path(), u"/a"_s);
    EXPECT_EQ(UrlUtils::toLaunchableUri(u"http://example.com"_s), QUrl(u"http://example.com"_s));
    const auto query = UrlUtils::toLaunchableUri(u"example.com/?q={x}"_s);
    ASSERT_TRUE(query.has_value());
    EXPECT_TRUE(query->isValid());
    // FullyEncoded shows the braces as they go out, as %7B and %7D; the default rendering may
    // decode characters.
    EXPECT_EQ(query->toString(QUrl::FullyEncoded), u"https://example.com/?q=%7Bx%7D"_s);
    EXPECT_FALSE(UrlUtils::toLaunchableUri(u"example"_s).has_value());
}
