/*
 * Checks the pure logic behind the home page: code countdown and formatting, arrow-key selection,
 * search and grouping, card texts, and the folder chips, filter, rename and reorder rules. Tests
 * that need records build them with homeRecord, then compare plain ids, strings or enum values, so
 * no widget is created. Index tests load records with setRecords before reading sorted positions,
 * letters or filter results. Chip order also depends on a saved folder order kept outside the
 * arguments, so the folder chip and filter tests run in a fixture that resets storage around them.
 */
#include "core/services/storage/app_storage.h"
#include "core/utils/folder_utils.h"
#include "features/totp/home/logic/home_record_index.h"
#include "features/totp/home/logic/home_view_logic.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace HomeViewLogic;

namespace {

// Builds a record by applying the changes to a default TotpRecord. The records share one secret,
// so tests can tell them apart only by the fields passed here or added later with copyWith.
TotpRecord homeRecord(qint64 id, const QString &issuer, const QString &name, const QString &folder = {},
                      bool favourite = false)
{
    TotpRecordChanges changes{
        .id = id, .name = name, .issuer = issuer, .secret = u"JBFHX9CSUMMI2IFV"_s, .isFavorite = favourite};
    // An empty folder is left out of the changes, so the record keeps the default state, which the
    // folder tests count as unclassified.
    if (!folder.isEmpty()) changes.folder = folder;
    return TotpRecord().copyWith(changes);
}

// filter returns positions into sorted(), not record ids, so this translates them while keeping
// their order. The positions must come from the same index with the same records loaded, because
// the lookup has no bounds check.
QList<qint64> idsAt(const HomeRecordIndex &index, const std::vector<int> &positions)
{
    QList<qint64> ids;
    for (int p : positions)
        ids.append(index.sorted()[p].id());
    return ids;
}

} // namespace

TEST(HomeCodeTiming, CountsDownWithoutEverShowingZero)
{
    // Seconds left round up: at 29'001 ms, 999 ms remain and show as 1. For 1'111'111'109'000 ms,
    // 37'037'036 full steps of 30 s end at 1'111'111'080 s, so 29 s have passed and 1 is left. At
    // -1 ms the step must round down to -1; truncating towards zero would give 0.
    const struct
    {
        qint64 ms;
        int period;
        int seconds;
        qint64 step;
    } cases[] = {
        {0, 30, 30, 0},     // first millisecond of a period: the full period
        {29'001, 30, 1, 0}, // the last second shows 1
        {29'999, 30, 1, 0},
        {30'000, 30, 30, 1},
        {59'000, 0, 1, 1}, // period 0 counts as 30
        {1'111'111'109'000, 30, 1, 37'037'036},
        {-1, 30, 1, -1}, // before the epoch, still within 1..period
    };
    for (const auto &c : cases) {
        const CodeTiming t = codeTiming(c.period, QDateTime::fromMSecsSinceEpoch(c.ms, Qt::UTC));
        EXPECT_EQ(t.secondsLeft, c.seconds) << c.ms;
        EXPECT_EQ(t.step, c.step) << c.ms;
        // The fraction is above zero even in the last millisecond, and may reach exactly 1 at the
        // start of a period, hence one strict and one inclusive bound.
        EXPECT_GT(t.fractionLeft, 0) << c.ms;
        EXPECT_LE(t.fractionLeft, 1) << c.ms;
    }
}

TEST(HomeCodeFormat, GroupsMasksAndRecognisesPlaceholders)
{
    // The code is split into two equal halves, 3+3 or 4+4 digits, and a dash placeholder is
    // grouped the same way as digits.
    EXPECT_EQ(formatCode(u"123456"_s), u"123 456"_s);
    EXPECT_EQ(formatCode(u"12345678"_s), u"1234 5678"_s);
    EXPECT_EQ(formatCode(u"------"_s), u"--- ---"_s);
    EXPECT_EQ(maskedCode(8), u"********"_s);
    // A digit count of 0 falls back to a six-character mask, so the card doesn't end up with an
    // empty code.
    EXPECT_EQ(maskedCode(0), u"******"_s);
    EXPECT_TRUE(isPlaceholderCode(u"------"_s));
    EXPECT_FALSE(isPlaceholderCode(u"012345"_s));
}

TEST(HomeSelection, ArrowsWrapAndFallBackWhenTheSelectionIsHidden)
{
    // Selection works on ids in display order, not on positions, so it can hold an id that the
    // current filter no longer shows.
    const QList<qint64> shown{1, 2, 3};
    EXPECT_EQ(nextId(shown, std::nullopt), 1);
    EXPECT_EQ(previousId(shown, std::nullopt), 3);
    EXPECT_EQ(nextId(shown, 3), 1);
    EXPECT_EQ(previousId(shown, 1), 3);
    EXPECT_EQ(nextId(shown, 2), 3);
    EXPECT_EQ(previousId(shown, 2), 1);
    EXPECT_EQ(nextId(shown, 99), 1);     // filtered out: first
    EXPECT_EQ(previousId(shown, 99), 3); // filtered out: last
    // With nothing shown there is no id to fall back to, so the result is empty even though an id
    // was selected.
    EXPECT_EQ(nextId({}, 1), std::nullopt);
}

TEST(HomeRecordIndex, SearchesTheNamedFieldsOnlyAndKeepsTheSortedOrder)
{
    // Record 5 has "github" and "octo" nowhere but in this passkey, so a match on either proves
    // that passkey fields are searched. Record 6 carries "github" as its password and must stay
    // out of that result.
    PasskeyCredential passkey = PasskeyCredential::fromJson(nlohmann::ordered_json{
        {"credentialId", "c1"}, {"rpId", "github.com"}, {"rpName", "GitHub"}, {"userName", "octo"}});
    // The ids deliberately disagree with the alphabetical order of the issuers. Sorted, they run
    // Alpha, Echo, Kilo, Mike, Oscar, Zulu, which is 2, 5, 4, 3, 6, 1; "@example" therefore yields
    // 2 before 1.
    const QList<TotpRecord> records{
        homeRecord(1, u"Zulu"_s, u"z@example.com"_s),
        homeRecord(2, u"Alpha"_s, u"a@example.com"_s).copyWith({.websiteUrl = u"https://alpha.example"_s}),
        homeRecord(3, u"Mike"_s, u"m"_s).copyWith({.notes = u"Recovery at the bank"_s}),
        homeRecord(4, u"Kilo"_s, u"k"_s, u"Servers"_s),
        homeRecord(5, u"Echo"_s, u"e"_s).copyWith({.passkeys = QList<PasskeyCredential>{passkey}}),
        homeRecord(6, u"Oscar"_s, u"o"_s).copyWith({.password = u"github"_s}),
    };
    HomeRecordIndex index;
    index.setRecords(records);
    const struct
    {
        QString query;
        QList<qint64> ids;
    } cases[] = {
        {u""_s, {2, 5, 4, 3, 6, 1}},
        {u"   "_s, {2, 5, 4, 3, 6, 1}}, // spaces only filter nothing
        {u"ALPHA.example"_s, {2}},      // website, case ignored
        {u"bank"_s, {3}},               // notes
        {u"servers"_s, {4}},            // folder
        {u"github"_s, {5}},             // passkey relying party; never the password
        {u"octo"_s, {5}},               // passkey user name
        {u"@example"_s, {2, 1}},        // account names
        {u"zzz"_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(idsAt(index, index.filter(c.query, std::nullopt)), c.ids) << c.query.toStdString();
    EXPECT_EQ(idsAt(index, index.filter({}, u"Servers"_s)), QList<qint64>{4});
    // The unclassified constant is passed as a folder name but selects records without a folder,
    // here all except record 4.
    EXPECT_EQ(idsAt(index, index.filter({}, FolderUtils::kUnclassifiedFolder.toString())),
              (QList<qint64>{2, 5, 3, 6, 1}));
}

TEST(HomeRecordIndex, GroupsPinnedFirstThenPinyinLettersThenHash)
{
    // 支付宝 starts with the pinyin "zhi" and files under Z, 腾讯云 with "teng" and files under T. A
    // leading digit goes to #, and the favourite leaves its own letter P for the star group.
    const QList<TotpRecord> records{
        homeRecord(1, u"支付宝"_s, u"a"_s),           homeRecord(2, u"腾讯云"_s, u"b"_s),
        homeRecord(3, u"123 Bank"_s, u"c"_s),         homeRecord(4, u"Amazon"_s, u"d"_s),
        homeRecord(5, u"Pinned"_s, u"e"_s, {}, true),
    };
    HomeRecordIndex index;
    index.setRecords(records);
    QStringList letters;
    QList<qint64> ids;
    // letterAt and sorted() share the same positions, so one loop can pair each record with its
    // group heading.
    for (qsizetype i = 0; i < index.size(); ++i) {
        letters.append(index.letterAt(i));
        ids.append(index.sorted()[i].id());
    }
    EXPECT_EQ(ids, (QList<qint64>{5, 4, 2, 1, 3}));
    EXPECT_EQ(letters, (QStringList{u"★"_s, u"A"_s, u"T"_s, u"Z"_s, u"#"_s}));
}

TEST(HomeRecordTexts, SecondLinesTitlesAndPasskeyWarnings)
{
    EXPECT_EQ(cardSecondLine(homeRecord(1, u"GitHub"_s, u" github "_s)), QString()); // equal but for case and spaces
    // A blank account name falls back to the issuer; two lines below, a blank issuer falls back to
    // the name.
    EXPECT_EQ(accountText(homeRecord(1, u"GitHub"_s, u""_s)), u"GitHub"_s);
    EXPECT_EQ(copyTitle(homeRecord(1, u"  Okta "_s, u"me"_s)), u"Okta"_s);
    EXPECT_EQ(menuSubtitle(homeRecord(1, u""_s, u"me@example.com"_s)), u"me@example.com"_s);

    auto passkey = [](const char *credential, const char *rp) {
        return PasskeyCredential::fromJson(nlohmann::ordered_json{{"credentialId", credential}, {"rpId", rp}});
    };
    const TotpRecord withPasskeys =
        homeRecord(1, u"A"_s, u"a"_s)
            .copyWith({.passkeys = QList<PasskeyCredential>{passkey("1", "a.com"), passkey("2", "b.com"),
                                                            passkey("3", "a.com")}});
    const PasskeyWarning warning = passkeyWarning(withPasskeys);
    // The count covers passkeys, while the site list names each site once: three passkeys on
    // a.com, b.com and a.com give 3 and two names.
    EXPECT_EQ(warning.count, 3);
    EXPECT_EQ(warning.rpIds, u"a.com, b.com"_s);
    EXPECT_EQ(passkeyWarning(homeRecord(1, u"A"_s, u"a"_s)).count, 0);

    // Archived cards: the issuer line only when it differs from the name.
    EXPECT_EQ(archivedTitle(homeRecord(1, u"Same"_s, u"Same"_s)), u"Same"_s);
    EXPECT_EQ(archivedSubtitle(homeRecord(1, u"Same"_s, u"Same"_s)), QString());
    EXPECT_EQ(archivedSubtitle(homeRecord(1, u"GitHub"_s, u"octo"_s)), u"GitHub"_s);
    EXPECT_EQ(algorithmLabel(TotpAlgorithm::sha256), u"SHA-256"_s);
}

class HomeFolders : public ::testing::Test
{
protected:
    // Clears storage on both sides of a test, since a folder order saved by one would change the
    // chip order seen by the next.
    void SetUp() override { AppStorage::resetForTesting(); }
    void TearDown() override { AppStorage::resetForTesting(); }
};

TEST_F(HomeFolders, ChipsCountActiveRecordsInSavedThenAlphabeticalOrder)
{
    // " Work " with spaces counts towards Work, giving it 2 records. Records 4 and 5 have no
    // folder and land in the closing chip.
    const QList<TotpRecord> active{
        homeRecord(1, u"a"_s, u"a"_s, u"Work"_s),
        homeRecord(2, u"b"_s, u"b"_s, u" Work "_s),
        homeRecord(3, u"c"_s, u"c"_s, u"Home"_s),
        homeRecord(4, u"d"_s, u"d"_s),
        homeRecord(5, u"e"_s, u"e"_s),
    };
    // Flattens a chip to "name:count", with a star when selected. Chips that aren't folders print
    // the number of their kind instead, so "0:5*" is the selected chip counting all five records
    // and "2:2" the one for the two unclassified.
    auto describe = [](const QList<FolderChip> &chips) {
        QStringList out;
        for (const FolderChip &chip : chips)
            out.append((chip.kind == FolderChip::Kind::folder ? chip.name : QString::number(int(chip.kind))) + u':' +
                       QString::number(chip.count) + (chip.selected ? u"*"_s : QString()));
        return out;
    };
    EXPECT_EQ(describe(folderChips(active, std::nullopt)),
              (QStringList{u"0:5*"_s, u"Home:1"_s, u"Work:2"_s, u"2:2"_s}));
    // Only Work is saved, so it moves to the front and Home, missing from the saved order, follows
    // it.
    FolderUtils::saveFolderOrder({u"Work"_s});
    EXPECT_EQ(describe(folderChips(active, u"Work"_s)), (QStringList{u"0:5"_s, u"Work:2*"_s, u"Home:1"_s, u"2:2"_s}));
    // No folder at all: no bar, even with unclassified records.
    EXPECT_TRUE(folderChips({homeRecord(1, u"a"_s, u"a"_s)}, std::nullopt).isEmpty());
    // Tapping the selected chip again returns to All.
    const FolderChip work{FolderChip::Kind::folder, u"Work"_s, 2, true};
    EXPECT_EQ(tapChip(work, u"Work"_s), std::nullopt);
    EXPECT_EQ(tapChip(work, std::nullopt), u"Work"_s);
}

TEST_F(HomeFolders, AFilterWhoseFolderVanishedIsDropped)
{
    // The folder's last active record was archived or moved: the chip is gone,
    // so keeping the filter would strand the user on an empty list.
    const QList<TotpRecord> active{homeRecord(1, u"a"_s, u"a"_s, u"Home"_s), homeRecord(2, u"b"_s, u"b"_s)};
    EXPECT_EQ(reconcileFolderFilter(u"Work"_s, active), std::nullopt);
    EXPECT_EQ(reconcileFolderFilter(u"Home"_s, active), u"Home"_s);
    const QString unclassified = FolderUtils::kUnclassifiedFolder.toString();
    // The unclassified filter obeys the same rule as a folder: it survives while a record without
    // a folder remains, as record 2 does here, and is dropped once there is none.
    EXPECT_EQ(reconcileFolderFilter(unclassified, active), unclassified);
    EXPECT_EQ(reconcileFolderFilter(unclassified, {homeRecord(1, u"a"_s, u"a"_s, u"Home"_s)}), std::nullopt);
    EXPECT_EQ(reconcileFolderFilter(std::nullopt, active), std::nullopt);
}

TEST(HomeFolderRename, ChecksInOrderAndAcceptsALegacyNameUnchanged)
{
    // The current name is itself in this list, so the unchanged check has to win over the
    // duplicate check; otherwise confirming "Work" as "Work" would report exists.
    const QStringList existing{u"Work"_s, u"Home"_s, u"旧 文件夹"_s};
    const struct
    {
        QString name;
        QString current;
        RenameCheck expected;
    } cases[] = {
        {u"  "_s, u"Work"_s, RenameCheck::empty},
        {u"___"_s, u"Work"_s, RenameCheck::invalid},
        {u"a-b"_s, u"Work"_s, RenameCheck::invalid},
        {u"Home"_s, u"Work"_s, RenameCheck::exists},
        {u"home"_s, u"Work"_s, RenameCheck::ok}, // case matters
        {u"Work"_s, u"Work"_s, RenameCheck::unchanged},
        // A name from before the character rules can be confirmed as it is.
        {u"旧 文件夹"_s, u"旧 文件夹"_s, RenameCheck::unchanged},
        {u"工作_2"_s, u"Work"_s, RenameCheck::ok},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checkRename(c.name, c.current, existing), c.expected) << c.name.toStdString();
}

TEST(HomeFolderOrder, DraggingTheFirstBelowTheLastMovesItToTheEnd)
{
    const QStringList names{u"1"_s, u"2"_s, u"3"_s};
    // The target is a gap between names in the list as it was before the move, from 0 to the size.
    // Gap 3 lies after the last name, so "1" ends up at index 2 once its old place closes up.
    EXPECT_EQ(reorder(names, 0, 3), (QStringList{u"2"_s, u"3"_s, u"1"_s}));
    EXPECT_EQ(reorder(names, 2, 0), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
    // Folder names are trimmed before duplicates are merged, so " b " and "b" become one entry,
    // and the result is sorted rather than kept in record order.
    EXPECT_EQ(existingFolders({homeRecord(1, u"a"_s, u"a"_s, u" b "_s), homeRecord(2, u"a"_s, u"a"_s, u"a"_s),
                               homeRecord(3, u"a"_s, u"a"_s, u"b"_s)}),
              (QStringList{u"a"_s, u"b"_s}));
}
