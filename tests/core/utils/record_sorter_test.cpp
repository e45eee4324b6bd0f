/*
 * Tests the path from a record's title to its place in the list: sortKey makes a lower-case pinyin
 * key, letterOf maps the key to an index letter, sort orders the records and group cuts the sorted
 * list into lettered sections. Helpers build records from short specs and reduce results to
 * titles, ids or letters for comparison. Keys are kept in a memo shared by the whole process, so
 * the fixture clears it around each test.
 */
#include "core/utils/record_sorter.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Defaults let a test name just the fields it cares about through designated initializers, which
// must follow the declaration order.
struct RecordSpec
{
    qint64 id = 1;
    QString name;
    // When set, the issuer serves as the title and the name becomes a tie-breaker; when absent,
    // the name itself is the title.
    std::optional<QString> issuer;
    bool favorite = false;
    std::optional<qint64> createdSeconds;
};

TotpRecord makeRecord(const RecordSpec &spec)
{
    TotpRecordChanges changes{.id = spec.id, .name = spec.name, .isFavorite = spec.favorite};
    changes.issuer = spec.issuer;
    // Left unset when no time is given, because a record without a creation time sorts differently
    // from one that has a time.
    if (spec.createdSeconds) changes.createdAt = QDateTime::fromSecsSinceEpoch(*spec.createdSeconds, QTimeZone::utc());
    return TotpRecord().copyWith(changes);
}

// Records titled by their names, ids 1, 2, ... in the order given.
QList<TotpRecord> titled(const QStringList &titles, const QStringList &favorites = {})
{
    QList<TotpRecord> records;
    qint64 id = 1;
    // Favourites are matched by title text, so two records with the same title would both be
    // marked.
    for (const QString &title : titles)
        records.append(makeRecord({.id = id++, .name = title, .favorite = favorites.contains(title)}));
    return records;
}

QStringList titlesOf(const QList<TotpRecord> &records)
{
    QStringList titles;
    for (const TotpRecord &record : records)
        titles.append(record.displayTitle());
    return titles;
}

// Reads the ids in the order of the list it is given and does no sorting itself; callers pass the
// result of sort.
QList<qint64> sortedIdsOf(const QList<TotpRecord> &records)
{
    QList<qint64> ids;
    for (const TotpRecord &record : records)
        ids.append(record.id());
    return ids;
}

QStringList lettersOf(const QList<RecordGroup> &groups)
{
    QStringList letters;
    for (const RecordGroup &group : groups)
        letters.append(group.letter);
    return letters;
}

class RecordSorterTest : public ::testing::Test
{
protected:
    // The memo tests count entries exactly, so keys left by an earlier test would break them.
    void SetUp() override { RecordSorter::clearMemoForTesting(); }
    void TearDown() override { RecordSorter::clearMemoForTesting(); }
};

} // namespace

// ---- Sort keys and letters ----

TEST_F(RecordSorterTest, SortKeyTable)
{
    // Trimming covers the ideographic space U+3000 and U+FEFF as well as ASCII blanks, while inner
    // spaces stay, as in "google youxiang". Lower-casing reaches beyond ASCII, so É becomes é, but
    // the accent is kept.
    const std::pair<QString, QString> cases[] = {
        {u"ABC银行"_s, u"abcyinhang"_s},
        {u"  Mail  "_s, u"mail"_s},
        {u""_s, u""_s},
        {u"   "_s, u""_s},
        {u"\t\u3000\uFEFF"_s, u""_s},
        {u"银行"_s, u"yinhang"_s},
        {u"銀行"_s, u"yinhang"_s},
        {u"绿色"_s, u"lvse"_s},
        {u"重庆银行"_s, u"chongqingyinhang"_s},
        {u"GitHub"_s, u"github"_s},
        {u"Émile"_s, u"émile"_s},
        {u"ΑΒΓ"_s, u"αβγ"_s},
        {u"★x"_s, u"★x"_s},
        {u"Google 邮箱"_s, u"google youxiang"_s},
    };
    for (const auto &[text, key] : cases) {
        EXPECT_EQ(RecordSorter::sortKey(text), key) << text.toStdString();
        // A second call answers from the memo with the same key.
        EXPECT_EQ(RecordSorter::sortKey(text), key) << text.toStdString();
    }
}

TEST_F(RecordSorterTest, LetterOfAKey)
{
    // The function expects a finished key: only a lower-case a to z at the start gives a letter.
    // "Apple" therefore lands under "#", as do an empty key and accented or non-Latin starts.
    const std::pair<QString, QString> cases[] = {
        {u"apple"_s, u"A"_s}, {u"zoo"_s, u"Z"_s},    {u"yinhang"_s, u"Y"_s}, {u""_s, u"#"_s},
        {u"123"_s, u"#"_s},   {u"émile"_s, u"#"_s},  {u"★x"_s, u"#"_s},      {u"яндекс"_s, u"#"_s},
        {u"かな"_s, u"#"_s},  {u"\u4DB5"_s, u"#"_s}, {u"_a"_s, u"#"_s},      {u"Apple"_s, u"#"_s},
    };
    for (const auto &[key, letter] : cases) {
        EXPECT_EQ(RecordSorter::letterOf(key), letter) << key.toStdString();
    }
}

TEST_F(RecordSorterTest, IndexLettersAreTheAlphabetThenHash)
{
    const QStringList &letters = RecordSorter::indexLetters();
    // Stops the test on a wrong size, since the indexing below needs 26 entries at least.
    ASSERT_EQ(letters.size(), 27);
    EXPECT_EQ(letters.first(), u"A"_s);
    EXPECT_EQ(letters.at(25), u"Z"_s);
    EXPECT_EQ(letters.last(), u"#"_s);
    // The last entry is left out because "#" has a smaller code than "A" and would make the full
    // list unsorted.
    EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end() - 1));
}

// ---- The memo ----

TEST_F(RecordSorterTest, MemoHoldsTrimmedTextsAndEmptiesWhenFull)
{
    RecordSorter::sortKey(u" Mail "_s);
    RecordSorter::sortKey(u"Mail"_s);
    RecordSorter::sortKey(u"   "_s);
    // " Mail " and "Mail" share one entry after trimming, and the blank text is not stored, which
    // leaves one.
    EXPECT_EQ(RecordSorter::memoSizeForTesting(), 1);

    RecordSorter::clearMemoForTesting();
    // The texts differ, so this fills the memo exactly to its capacity without emptying it.
    for (int i = 0; i < RecordSorter::kMemoCapacity; ++i)
        RecordSorter::sortKey(u"title %1"_s.arg(i));
    EXPECT_EQ(RecordSorter::memoSizeForTesting(), RecordSorter::kMemoCapacity);

    // A text already held does not empty it.
    EXPECT_EQ(RecordSorter::sortKey(u"title 7"_s), u"title 7"_s);
    EXPECT_EQ(RecordSorter::memoSizeForTesting(), RecordSorter::kMemoCapacity);

    // The next new text empties it first.
    EXPECT_EQ(RecordSorter::sortKey(u"银行"_s), u"yinhang"_s);
    EXPECT_EQ(RecordSorter::memoSizeForTesting(), 1);
}

// ---- Display order ----

TEST_F(RecordSorterTest, LettersThenHashOrderedByKey)
{
    // Both input orders must give this result. "123", "Émile" and "★x" have keys without a letter,
    // so they follow the letters and are ordered among themselves by key.
    const QStringList expected{u"Apple"_s, u"bank"_s, u"银行"_s, u"123"_s, u"Émile"_s, u"★x"_s};
    const QStringList inputs[] = {
        {u"bank"_s, u"Apple"_s, u"银行"_s, u"123"_s, u"Émile"_s, u"★x"_s},
        {u"★x"_s, u"Émile"_s, u"123"_s, u"银行"_s, u"Apple"_s, u"bank"_s},
    };
    for (const QStringList &input : inputs) {
        EXPECT_EQ(titlesOf(RecordSorter::sort(titled(input))), expected);
    }
}

TEST_F(RecordSorterTest, MixedChineseAndLatinSortByPinyin)
{
    const QStringList input{u"支付宝"_s, u"Zoom"_s,     u"招商银行"_s, u"微信"_s,     u"WeChat"_s, u"阿里云"_s,
                            u"Alipay"_s, u"重庆银行"_s, u"绿色"_s,     u"长城宽带"_s, u"Lark"_s,   u"中國銀行"_s};
    // Neighbours are decided by whole keys, not first letters: alipay comes before aliyun, wechat
    // before weixin, and zhaoshangyinhang, zhifubao and zhongguoyinhang before zoom.
    const QStringList expected{u"Alipay"_s, u"阿里云"_s, u"长城宽带"_s, u"重庆银行"_s, u"Lark"_s,     u"绿色"_s,
                               u"WeChat"_s, u"微信"_s,   u"招商银行"_s, u"支付宝"_s,   u"中國銀行"_s, u"Zoom"_s};
    EXPECT_EQ(titlesOf(RecordSorter::sort(titled(input))), expected);
}

TEST_F(RecordSorterTest, HashGroupGoesLastAndKeysCompareByCodeUnits)
{
    // "_" sorts before "a" by code unit but its letter is "#". U+1F600 is a
    // surrogate pair (0xD83D...), which sorts before U+FF41 by code unit
    // although its code point is larger.
    const QStringList input{u"_x"_s, u"\uFF41"_s, u"😀"_s, u"Zed"_s, u"9"_s};
    const QStringList expected{u"Zed"_s, u"9"_s, u"_x"_s, u"😀"_s, u"\uFF41"_s};
    EXPECT_EQ(titlesOf(RecordSorter::sort(titled(input))), expected);
}

TEST_F(RecordSorterTest, FavouritesComeFirstAndFollowTheSameRules)
{
    const QList<TotpRecord> records =
        titled({u"Apple"_s, u"Zoo"_s, u"123"_s, u"银行"_s, u"bank"_s, u"Mail"_s}, {u"Zoo"_s, u"123"_s, u"银行"_s});
    // The favourites form their own run with the same order inside it, yinhang, zoo, then 123
    // under "#"; the remaining records start again at Apple.
    EXPECT_EQ(titlesOf(RecordSorter::sort(records)),
              (QStringList{u"银行"_s, u"Zoo"_s, u"123"_s, u"Apple"_s, u"bank"_s, u"Mail"_s}));
}

TEST_F(RecordSorterTest, TiesFallToNameThenCreationThenId)
{
    // Equal titles (the issuer) differing only by case; the name breaks the tie first.
    const QList<TotpRecord> records{
        makeRecord({.id = 10, .name = u"me"_s, .issuer = u"GitHub"_s}),                        // no time
        makeRecord({.id = 11, .name = u"Me"_s, .issuer = u"github"_s, .createdSeconds = 200}), // later
        makeRecord({.id = 12, .name = u"ME"_s, .issuer = u"GITHUB"_s, .createdSeconds = 100}), // earlier
        makeRecord({.id = 5, .name = u"me"_s, .issuer = u"GitHub "_s}),                        // no time, lower id
        makeRecord({.id = 20, .name = u"alice"_s, .issuer = u"GitHub"_s}),                     // smaller name key
        makeRecord({.id = 1, .name = u"me"_s, .issuer = u"GitLab"_s, .createdSeconds = 1}),    // larger title key
    };
    // Record 20 leads its title group because alice is below me. Among the equal names, 12 (time
    // 100) precedes 11 (time 200), and the records without a time follow, 5 before 10 by id.
    // Record 1 comes last although it has the earliest time, since the title key gitlab outranks
    // every tie-breaker.
    EXPECT_EQ(sortedIdsOf(RecordSorter::sort(records)), (QList<qint64>{20, 12, 11, 5, 10, 1}));
}

TEST_F(RecordSorterTest, EqualCreationTimesFallToId)
{
    // Given in descending id order, so merely keeping the input order would fail the test.
    const QList<TotpRecord> records{
        makeRecord({.id = 3, .name = u"x"_s, .createdSeconds = 50}),
        makeRecord({.id = 2, .name = u"x"_s, .createdSeconds = 50}),
    };
    EXPECT_EQ(sortedIdsOf(RecordSorter::sort(records)), (QList<qint64>{2, 3}));
}

TEST_F(RecordSorterTest, SortLeavesItsInputAlone)
{
    const QList<TotpRecord> records = titled({u"b"_s, u"a"_s, u"c"_s});
    const QList<TotpRecord> sorted = RecordSorter::sort(records);
    EXPECT_EQ(titlesOf(records), (QStringList{u"b"_s, u"a"_s, u"c"_s}));
    EXPECT_EQ(titlesOf(sorted), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_TRUE(RecordSorter::sort({}).isEmpty());
}

TEST_F(RecordSorterTest, SortingTwiceGivesTheSameOrder)
{
    const QList<TotpRecord> records = titled({u"银行"_s, u"Yahoo"_s, u"yinhang"_s, u"Yinhang"_s, u"音乐"_s});
    const QList<qint64> first = sortedIdsOf(RecordSorter::sort(records));
    EXPECT_EQ(sortedIdsOf(RecordSorter::sort(records)), first);
    // The second sort could read its keys from the memo; clearing it shows that keys worked out
    // afresh give the same order.
    RecordSorter::clearMemoForTesting();
    EXPECT_EQ(sortedIdsOf(RecordSorter::sort(records)), first);
    // Same title and name keys: creation times absent, so ids decide.
    EXPECT_EQ(first, (QList<qint64>{2, 1, 3, 4, 5}));
}

// ---- Groups ----

TEST_F(RecordSorterTest, GroupsPutFavouritesFirstThenLetters)
{
    // The list is sorted before grouping, and the groups are expected to keep that order inside
    // them.
    const QList<TotpRecord> sorted = RecordSorter::sort(
        titled({u"Cloud"_s, u"Apple"_s, u"Zoo"_s, u"123"_s, u"长城"_s, u"Amazon"_s, u"Mail"_s}, {u"Zoo"_s, u"Mail"_s}));
    const QList<RecordGroup> groups = RecordSorter::group(sorted);
    // Letters without records get no group, so the list goes straight from C to "#". The
    // favourites Zoo and Mail appear under the star and not again under Z or M.
    EXPECT_EQ(lettersOf(groups), (QStringList{u"★"_s, u"A"_s, u"C"_s, u"#"_s}));
    EXPECT_EQ(titlesOf(groups.at(0).records), (QStringList{u"Mail"_s, u"Zoo"_s}));
    EXPECT_EQ(titlesOf(groups.at(1).records), (QStringList{u"Amazon"_s, u"Apple"_s}));
    EXPECT_EQ(titlesOf(groups.at(2).records), (QStringList{u"长城"_s, u"Cloud"_s}));
    EXPECT_EQ(titlesOf(groups.at(3).records), (QStringList{u"123"_s}));

    // Unlike the groups, the index bar lists the full alphabet whether or not a letter has
    // records; the star is added in front when a favourites group exists.
    EXPECT_EQ(RecordSorter::indexBarLetters(groups), QStringList{u"★"_s} + RecordSorter::indexLetters());
}

TEST_F(RecordSorterTest, GroupsWithoutFavouritesOrRecords)
{
    const QList<RecordGroup> groups = RecordSorter::group(RecordSorter::sort(titled({u"b"_s, u"a"_s, u"银行"_s})));
    // 银行 is filed under Y, from its key yinhang.
    EXPECT_EQ(lettersOf(groups), (QStringList{u"A"_s, u"B"_s, u"Y"_s}));
    EXPECT_EQ(RecordSorter::indexBarLetters(groups), RecordSorter::indexLetters());

    EXPECT_TRUE(RecordSorter::group({}).isEmpty());
    EXPECT_EQ(RecordSorter::indexBarLetters({}), RecordSorter::indexLetters());

    // Only favourites: the one "★" group.
    const QList<RecordGroup> onlyFavorites = RecordSorter::group(titled({u"a"_s}, {u"a"_s}));
    EXPECT_EQ(lettersOf(onlyFavorites), QStringList{u"★"_s});
}

TEST_F(RecordSorterTest, BlankTitleGoesUnderHash)
{
    const QList<TotpRecord> records{makeRecord({.id = 1, .name = u"   "_s}), makeRecord({.id = 2, .name = u"b"_s})};
    const QList<TotpRecord> sorted = RecordSorter::sort(records);
    // An empty key compares below "b", yet the blank title comes last, because its letter is "#"
    // and that group follows the alphabet.
    EXPECT_EQ(sortedIdsOf(sorted), (QList<qint64>{2, 1}));
    EXPECT_EQ(lettersOf(RecordSorter::group(sorted)), (QStringList{u"B"_s, u"#"_s}));
}
