/*
 * Pins how free text becomes a folder name, which names count as valid as typed, and how an input
 * field filters text while it is edited. Cleaning yields no value when nothing usable is left,
 * while the input filter accepts an empty result. The three rules differ on white space: cleaning
 * turns it into underscores, validity refuses it inside a name, and the filter removes it.
 */
#include "core/utils/folder_name_rules.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

struct CleaningCase
{
    const char *label;
    std::optional<QString> input;
    std::optional<QString> expected;
};

} // namespace

TEST(FolderNameRules, SanitizeFollowsTheCleaningSteps)
{
    // In "Work   !  Mail" the white space becomes underscores and "!" goes, and what is left
    // between the words still ends as one underscore, so runs must be merged after the dropping.
    // Ideographs count from U+4E00 to U+9FA5, both included.
    const CleaningCase cases[] = {
        {"null", std::nullopt, std::nullopt},
        {"empty", u""_s, std::nullopt},
        {"white space only", u" \t\u3000\uFEFF "_s, std::nullopt},
        {"punctuation only", u"!!!!"_s, std::nullopt},
        {"spaces around and between", u"  Work  Mail  "_s, u"Work_Mail"_s},
        {"underscore run", u"ab__cd"_s, u"ab_cd"_s},
        {"underscores around", u"_a_"_s, u"a"_s},
        {"underscores only", u"____"_s, std::nullopt},
        {"chinese words", u"工作 邮箱"_s, u"工作_邮箱"_s},
        {"accent dropped", u"Café"_s, u"Caf"_s},
        {"punctuation between words", u"Work   !  Mail"_s, u"Work_Mail"_s},
        {"tab and newline", u"a\tb\nc"_s, u"a_b_c"_s},
        {"byte-order mark inside", u"a\uFEFFb"_s, u"a_b"_s},
        {"digits kept", u"2024 Q1"_s, u"2024_Q1"_s},
        {"ideograph bounds", u"\u4E00\u9FA5\u9FA6\u4DFF"_s, u"\u4E00\u9FA5"_s},
        {"emoji dropped", u"a😀b"_s, u"ab"_s},
        {"space next to underscore", u"a _ b"_s, u"a_b"_s},
        {"fullwidth letters dropped", u"ＡＢc"_s, u"c"_s},
    };
    for (const CleaningCase &c : cases) {
        EXPECT_EQ(FolderUtils::sanitizeFolderName(c.input), c.expected) << c.label;
    }
}

TEST(FolderNameRules, NoCleanedNameEqualsTheUnclassifiedMarker)
{
    EXPECT_EQ(FolderUtils::sanitizeFolderName(FolderUtils::kUnclassifiedFolder.toString()), u"unclassified"_s);
}

TEST(FolderNameRules, ValidityTable)
{
    // White space around a name is forgiven, the byte-order mark included, but not inside it. "_a"
    // is valid although cleaning would shorten it to "a", so a valid name is not always a cleaned
    // one.
    const std::pair<QString, bool> cases[] = {
        {u"ab"_s, true},     {u"a b"_s, false},     {u"___"_s, false}, {u"é"_s, false},       {u""_s, false},
        {u"工作_1"_s, true}, {u"  Work  "_s, true}, {u"a-b"_s, false}, {u"\uFEFFab"_s, true}, {u"_a"_s, true},
    };
    for (const auto &[name, valid] : cases) {
        EXPECT_EQ(FolderUtils::isValidFolderName(name), valid) << name.toStdString();
    }
}

TEST(FolderNameRules, PastedTextKeepsOnlyFolderCharacters)
{
    EXPECT_EQ(FolderUtils::filterFolderInput(u"My work, 2024! (工作) é_x"_s), u"Mywork2024工作_x"_s);

    std::unique_ptr<QValidator> filter(FolderUtils::inputFormatter());
    QString text = u"ab c!d"_s;
    int cursor = 5; // after "!", before "d"
    EXPECT_EQ(filter->validate(text, cursor), QValidator::Acceptable);
    EXPECT_EQ(text, u"abcd"_s);
    // Of the five characters before the cursor, "ab c!", three survive, so the cursor lands after
    // "c".
    EXPECT_EQ(cursor, 3);

    QString pasted = u"!!!"_s;
    int end = 3;
    EXPECT_EQ(filter->validate(pasted, end), QValidator::Acceptable);
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_EQ(end, 0);
}
