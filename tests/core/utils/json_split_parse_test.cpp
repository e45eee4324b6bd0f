// A big reply parsed in pieces on several threads gives exactly what parsing
// it whole gives: the same tree, or a refusal for text that is not JSON.
#include "core/utils/json_depth.h"
#include "core/utils/json_split_parse.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

namespace {

using Json = nlohmann::ordered_json;

// Cut wherever possible: every list of two bytes or more is shared out.
constexpr JsonSplitParse::Sizes kEverywhere{0, 1};

void expectSameAsWhole(const QByteArray &text, JsonSplitParse::Sizes sizes = kEverywhere)
{
    const Json whole = JsonDepth::parseOrDiscarded(text);
    const Json split = JsonSplitParse::parseOrDiscarded(text, sizes);
    ASSERT_EQ(split.is_discarded(), whole.is_discarded()) << text.left(200).constData();
    if (!whole.is_discarded()) {
        EXPECT_EQ(split.dump(), whole.dump()) << text.left(200).constData();
    }
}

// A reply shaped as the service's list of records.
QByteArray recordsReply(int count, const char *around = R"({"success":true,"data":%1})")
{
    QByteArray list = "[";
    for (int i = 0; i < count; ++i) {
        if (i) list += ",\n ";
        list += QByteArray(R"({"id":)") + QByteArray::number(i + 1) +
                R"(,"name":"a, \"quoted\" [name]","tags":["x","y"],"fields":{"k":[1,{"v":"]"}]},"n":null})";
    }
    list += "]";
    return QByteArray(around).replace("%1", list);
}

} // namespace

TEST(JsonSplitParse, EveryShapeGivesWhatParsingItWholeGives)
{
    const QList<QByteArray> texts = {
        // The shapes of the service's replies, and a list at the top.
        recordsReply(40),
        recordsReply(40, R"({"data":{"records":%1,"cursor":7},"success":true})"),
        recordsReply(40, R"(%1)"),
        recordsReply(1),
        QByteArray("\xEF\xBB\xBF  ") + recordsReply(9) + "\n",
        // A key given twice: the parser keeps the later value, wherever it is.
        R"({"data":[1,2,3,4],"data":[5]})",
        R"({"data":[5],"data":[1,2,3,4]})",
        R"({"data":{"records":[1,2,3,4]},"data":{"records":[9]}})",
        R"({"data":{"records":[1,2,3,4],"records":"late"}})",
        R"({"data":[1,2,3,4],"d\u0061ta":[5]})",
        R"({"d\u0061ta":[1,2,3,4]})",
        // Brackets, commas and quotes inside texts.
        R"({"data":["],[", "\"]", "\\", ",,,", "{"]})",
        // Lists inside the elements, and lists that are not on the way down.
        R"({"data":[[1,[2,[3]]],{"a":[4,5,6,7,8,9]},[]]})",
        R"([{"data":[1,2,3,4,5,6]},{"more":[7,8]}])",
        R"({"a":[1,2],"b":[3,4,5,6,7],"c":[8]})",
        // Not JSON: each must be refused as parsing it whole refuses it.
        "[1,2,]",
        "[1,,2]",
        "[,1,2]",
        "[1 2,3]",
        R"({"data":[1,2,3,4]})"
        "x",
        R"({"data":[1,2,3,4])",
        R"({"data":[1,2,3,4]]})",
        R"({"data":[1,2,"3,4]})",
        R"({"data":[1,2,{"a":1,]}]})",
        R"({"data":[1,2,3] "x":1})",
        R"({"data" [1,2,3]})",
        R"({[[1,2,3]]})",
        R"({"a":1,[1,2,3]})",
        R"({"a" "b":[1,2,3]})",
        R"({"data":[1,2,tru,4]})",
        R"({"data":[1,2,"\uZZZZ",4]})",
        "{\"data\":[1,2,\"\xFF\",4]}",
        "",
        "[]",
        "   ",
    };
    for (const QByteArray &text : texts)
        expectSameAsWhole(text);
}

TEST(JsonSplitParse, NestingBeyondTheLimitIsRefusedAsWhole)
{
    const int depth = JsonDepth::kMaxDepth + 1;
    const QByteArray deep = QByteArray(R"({"data":[1,)") + QByteArray(depth, '[') + QByteArray(depth, ']') + "]}";
    EXPECT_TRUE(JsonSplitParse::parseOrDiscarded(deep, kEverywhere).is_discarded());
    expectSameAsWhole(QByteArray(R"({"data":[1,)") + QByteArray(depth - 3, '[') + QByteArray(depth - 3, ']') + "]}");
}

TEST(JsonSplitParse, ABigReplyAtTheDefaultSizesIsTheSameTree)
{
    // Cut into as many pieces as the pool has threads, the pieces' ends in
    // every kind of place; and the same text broken in its middle.
    const QByteArray big = recordsReply(12000);
    ASSERT_GT(big.size(), 2 * JsonSplitParse::Sizes().minSplitBytes);
    expectSameAsWhole(big, JsonSplitParse::Sizes());
    QByteArray broken = big;
    broken[broken.size() / 2 + 17] = '}';
    expectSameAsWhole(broken, JsonSplitParse::Sizes());
}
