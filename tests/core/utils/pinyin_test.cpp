/*
 * Pins down how Chinese text turns into pinyin: words found in a word table are read first, and
 * the remaining characters fall to a single-character dictionary. The built-in table serves the
 * plain conversions, while small tables made in the tests isolate the matching rules. Detection by
 * character range and use from several threads are covered too.
 */
#include "core/utils/pinyin.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

struct ConversionCase
{
    const char *label;
    QString text;
    QString expected;
};

} // namespace

TEST(Pinyin, ConvertsByTheWordTableAndTheDictionary)
{
    // The word table settles characters with several readings: 行 alone gives xing, but 银行 gives
    // yinhang. A matched word is consumed whole, so 银行行长 splits into 银行 and 行长.
    const ConversionCase cases[] = {
        {"polyphone word", u"银行"_s, u"yinhang"_s},
        {"word inside a longer text", u"招商银行"_s, u"zhaoshangyinhang"_s},
        {"two words in a row", u"银行行长"_s, u"yinhanghangzhang"_s},
        {"city", u"重庆"_s, u"chongqing"_s},
        {"city with 长", u"长沙"_s, u"changsha"_s},
        {"single 长 keeps the dictionary reading", u"长"_s, u"zhang"_s},
        {"single 行 keeps the dictionary reading", u"行"_s, u"xing"_s},
        {"ü written v", u"绿"_s, u"lv"_s},
        {"ü before e", u"略"_s, u"lve"_s},
        {"nü", u"女"_s, u"nv"_s},
        {"tone marks dropped", u"微信"_s, u"weixin"_s},
        {"traditional mapped first", u"銀行"_s, u"yinhang"_s},
        {"traditional city", u"廈門"_s, u"xiamen"_s},
        {"ling", u"〇"_s, u"ling"_s},
        {"range bounds", u"\u4E00\u9FA5"_s, u"yiyu"_s},
        {"latin kept with its case", u"Hello 世界!"_s, u"Hello shijie!"_s},
        {"mixed", u"ABC银行123"_s, u"ABCyinhang123"_s},
        {"emoji kept", u"a😀银行"_s, u"a😀yinhang"_s},
        {"text without Chinese untouched", u"Émile"_s, u"Émile"_s},
        {"extension A alone is not Chinese", u"䶮"_s, u"䶮"_s},
        {"extension A kept beside Chinese", u"银䶮"_s, u"yin䶮"_s},
        {"character without a reading dropped", u"a\u5159b"_s, u"ab"_s},
        {"empty", u""_s, u""_s},
    };
    for (const ConversionCase &c : cases) {
        EXPECT_EQ(Pinyin::toPinyin(c.text), c.expected) << c.label;
    }
}

TEST(Pinyin, DetectsChineseByItsRange)
{
    // The accepted range ends at U+9FA5 and starts at U+4E00, so the neighbours on both sides are
    // refused; U+3007 lies outside it and counts as an extra.
    EXPECT_TRUE(Pinyin::containsChinese(u"abc\u4E00"));
    EXPECT_TRUE(Pinyin::containsChinese(u"\u9FA5"));
    EXPECT_TRUE(Pinyin::containsChinese(u"\u3007"));
    EXPECT_FALSE(Pinyin::containsChinese(u"\u9FA6"));
    EXPECT_FALSE(Pinyin::containsChinese(u"\u4DFF"));
    EXPECT_FALSE(Pinyin::containsChinese(u"カタカナ"));
    EXPECT_FALSE(Pinyin::containsChinese(u""));
}

TEST(Pinyin, TheShortestWordAtACharacterWins)
{
    // At index 0 both words match; 长城 wins, and the remaining 宽带 is read from the dictionary as
    // kuandai.
    const Pinyin::WordTable both{{u"长城宽带", u"long"}, {u"长城", u"short"}};
    EXPECT_EQ(Pinyin::toPinyin(u"长城宽带", both), u"shortkuandai"_s);

    const Pinyin::WordTable longOnly{{u"长城宽带", u"long"}};
    EXPECT_EQ(Pinyin::toPinyin(u"长城宽带", longOnly), u"long"_s);
    // A word that only partly matches gives way to the characters.
    EXPECT_EQ(Pinyin::toPinyin(u"长城", longOnly), u"zhangcheng"_s);
}

TEST(Pinyin, SingleCharacterWordsAreIgnored)
{
    // The one-character entry cannot be found in the table, so the dictionary reading xing stands.
    const Pinyin::WordTable table{{u"行", u"hang"}};
    EXPECT_EQ(Pinyin::toPinyin(u"行", table), u"xing"_s);
    EXPECT_FALSE(table.shortestAt(u"行", 0).has_value());
}

TEST(Pinyin, AddingAWordAgainReplacesItsReading)
{
    Pinyin::WordTable table{{u"银行", u"first"}};
    table.add(u"银行", u"second");
    EXPECT_EQ(Pinyin::toPinyin(u"银行", table), u"second"_s);
}

TEST(Pinyin, ShortestAtIgnoresPositionsOutsideTheText)
{
    const Pinyin::WordTable &table = Pinyin::WordTable::builtIn();
    EXPECT_FALSE(table.shortestAt(u"银行", -1).has_value());
    EXPECT_FALSE(table.shortestAt(u"银行", 2).has_value());
    // Index 2 is where 银行 begins. The assertion comes first because the next line dereferences the
    // optional.
    ASSERT_TRUE(table.shortestAt(u"招商银行", 2).has_value());
    EXPECT_EQ(table.shortestAt(u"招商银行", 2)->length, 2);
}

TEST(Pinyin, EachThreadGivesTheSameReadings)
{
    const QString text = u"中国银行 重庆 绿色 銀行 長城"_s;
    const QString expected = Pinyin::toPinyin(text);
    EXPECT_EQ(expected, u"zhongguoyinhang chongqing lvse yinhang changcheng"_s);

    // Sized before any thread starts and not resized afterwards, so the references stay valid, and
    // no two threads write the same element.
    std::vector<QString> results(4);
    std::vector<std::thread> threads;
    for (QString &result : results) {
        threads.emplace_back([&result, &text] {
            for (int i = 0; i < 50; ++i)
                result = Pinyin::toPinyin(text);
        });
    }
    // Joining must come before the results are read, and before the thread objects are destroyed,
    // because destroying a joinable std::thread terminates the program.
    for (std::thread &thread : threads)
        thread.join();
    for (const QString &result : results)
        EXPECT_EQ(result, expected);
}
