/*
 * Pins what counts as white space when text is trimmed, tested for blankness or stripped
 * throughout, including the byte order mark and wide Unicode spaces.
 */
#include "core/utils/text_utils.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(TextUtils, TrimRemovesUnicodeWhiteSpaceAndByteOrderMark)
{
    EXPECT_EQ(TextUtils::trimmed(u"\uFEFF\u00A0\u3000 a b \t\u2003\u205F\n"_s), u"a b"_s);
    EXPECT_EQ(TextUtils::trimmed(u"\u200Bx"_s), u"\u200Bx"_s); // zero-width space is not white space
    EXPECT_EQ(TextUtils::trimmed(std::optional<QString>()), std::nullopt);
    EXPECT_TRUE(TextUtils::isBlank(std::optional<QString>()));
    EXPECT_TRUE(TextUtils::isBlank(u"\uFEFF \u3000"_s));
    EXPECT_FALSE(TextUtils::isBlank(u" x "_s));
    EXPECT_EQ(TextUtils::blankToNull(u"  "_s), std::nullopt);
    // A value that is not blank comes back trimmed, not as it was typed.
    EXPECT_EQ(TextUtils::blankToNull(u" v "_s), u"v"_s);
}

TEST(TextUtils, RemoveAllWhitespaceTakesEveryRun)
{
    EXPECT_EQ(TextUtils::removeAllWhitespace(u" AB CD\tEF\uFEFF\u3000GH \n"_s), u"ABCDEFGH"_s);
}
