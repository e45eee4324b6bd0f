// The record editor's rules without widgets: the close guard, the checks on
// save, the record handed back, and the small rules of its dialogs.
#include "core/utils/brands/brand_helper.h"
#include "features/totp/edit/edit_dialog_logic.h"
#include "features/totp/edit/folder_suggestions.h"
#include "features/totp/edit/icon_picker_filter.h"
#include "features/totp/edit/record_edit_form.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fills the fields with values that differ from a blank form, such as 8 digits and a period of 60,
// so that a field lost in editing shows up. Every call returns an equal record, which lets the
// tests call it again as the reference.
TotpRecord storedRecord()
{
    return TotpRecord().copyWith({.id = 1'700'000'000'000'000,
                                  .name = u"alice@example.com"_s,
                                  .issuer = u"GitHub"_s,
                                  .secret = u"JBFHX9CSUMMI2IFV"_s,
                                  .digits = 8,
                                  .period = 60,
                                  .algorithm = TotpAlgorithm::sha256,
                                  .isArchived = true,
                                  .isFavorite = true,
                                  .folder = u"Work"_s,
                                  .customFields = QList<VaultCustomField>{VaultCustomField(
                                      u"f1"_s, u"PIN"_s, u"1234"_s, VaultCustomFieldType::hidden)},
                                  .unknownEnvelopeFields = nlohmann::ordered_json{{"future", 1}},
                                  .syncVersion = 7,
                                  .createdAt = PreciseDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC)),
                                  .updatedAt = PreciseDateTime(QDateTime(QDate(2025, 1, 2), QTime(10, 0), Qt::UTC))});
}

TEST(RecordEditForm, CloseGuardOfABlankForm)
{
    // White space alone does not count as input, while a changed number, algorithm, icon or custom
    // field does, even with every text field empty.
    const struct
    {
        const char *name;
        std::function<void(RecordEditValues &)> change;
        bool expected;
    } cases[] = {
        {"nothing typed", [](RecordEditValues &) {}, false},
        {"one space", [](RecordEditValues &v) { v.name = u" "_s; }, false},
        {"spaces in the secret", [](RecordEditValues &v) { v.secret = u" \t "_s; }, false},
        {"a name", [](RecordEditValues &v) { v.name = u"a"_s; }, true},
        {"notes", [](RecordEditValues &v) { v.notes = u"x"_s; }, true},
        {"8 digits", [](RecordEditValues &v) { v.digits = 8; }, true},
        {"period", [](RecordEditValues &v) { v.period = 60; }, true},
        {"algorithm", [](RecordEditValues &v) { v.algorithm = TotpAlgorithm::sha512; }, true},
        {"an icon", [](RecordEditValues &v) { v.iconKey = u"github"_s; }, true},
        {"a custom field", [](RecordEditValues &v) { v.customFields.append(VaultCustomField(u"i"_s, u"n"_s, {})); },
         true},
    };
    for (const auto &c : cases) {
        // Each case gets a new form, so one change cannot carry over into the next.
        RecordEditForm form;
        c.change(form.values());
        EXPECT_EQ(form.hasChanges(), c.expected) << c.name;
    }
}

// A stored record is measured against its own values, so opening it changes nothing. A draft is
// different: what it already holds counts as unsaved input.
TEST(RecordEditForm, CloseGuardOfAStoredRecordAndADraft)
{
    // Comparison follows what a save would keep: outer spaces of the name and white space in the
    // secret are ignored. The stored record has no icon, so an icon key of one space equals none.
    const struct
    {
        const char *name;
        std::function<void(RecordEditValues &)> change;
        bool expected;
    } cases[] = {
        {"untouched", [](RecordEditValues &) {}, false},
        {"spaces around the name", [](RecordEditValues &v) { v.name = u"  alice@example.com "_s; }, false},
        {"secret regrouped", [](RecordEditValues &v) { v.secret = u"JBSW Y3DP EHPK 3PXP"_s; }, false},
        {"same icon chosen again (empty)", [](RecordEditValues &v) { v.iconKey = u" "_s; }, false},
        {"issuer", [](RecordEditValues &v) { v.issuer = u"GitLab"_s; }, true},
        {"custom field value",
         [](RecordEditValues &v) {
             // Id, label and type stay the same and only the value differs, so the comparison has
             // to look inside the fields, not just count them.
             v.customFields[0] = VaultCustomField(u"f1"_s, u"PIN"_s, u"9999"_s, VaultCustomFieldType::hidden);
         },
         true},
        {"digits", [](RecordEditValues &v) { v.digits = 6; }, true},
    };
    for (const auto &c : cases) {
        RecordEditForm form(storedRecord());
        c.change(form.values());
        EXPECT_EQ(form.hasChanges(), c.expected) << c.name;
    }
    // An untouched draft from a scanned code still asks; an empty draft does not.
    EXPECT_TRUE(RecordEditForm(TotpRecord().copyWith({.secret = u"JBFHX9CSUMMI2IFV"_s})).hasChanges());
    EXPECT_FALSE(RecordEditForm(TotpRecord()).hasChanges());
}

// Editing keeps the creation time and the record's flags and unknown fields;
// the update time and sync bookkeeping are left for the save to fill.
TEST(RecordEditForm, BuildKeepsHistoryAndTrimsFields)
{
    RecordEditForm form(storedRecord());
    RecordEditValues &v = form.values();
    v.name = u"  bob@example.com "_s;
    // An optional field of spaces becomes no value at all, not an empty string.
    v.issuer = u"  "_s;
    // Spaces, a tab and a line break sit inside the secret as well as around it, so trimming the
    // ends would not be enough.
    v.secret = u" jbsw y3dp\tehpk\n3pxp "_s;
    v.password = u" pw "_s;
    // Only the ends are trimmed; the line break between the two lines must survive.
    v.notes = u"  line one\nline two  "_s;
    v.websiteUrl = u" github.com "_s;
    v.iconKey = u" github "_s;
    // check() accepts this period, and buildRecord() then limits it: 500 becomes 120.
    v.period = 500;
    ASSERT_EQ(form.check(), RecordEditForm::Problem::none);
    const TotpRecord r = form.buildRecord();
    EXPECT_EQ(r.id(), storedRecord().id());
    EXPECT_EQ(r.name(), u"bob@example.com"_s);
    EXPECT_FALSE(r.issuer().has_value());
    EXPECT_EQ(r.secret(), u"jbakq3syrdoz7pza"_s); // case as typed, no white space
    EXPECT_EQ(r.password(), u"pw"_s);
    EXPECT_EQ(r.notes(), u"line one\nline two"_s);
    EXPECT_EQ(r.websiteUrl(), u"github.com"_s);
    EXPECT_EQ(r.iconKey(), u"github"_s);
    EXPECT_EQ(r.digits(), 8);
    EXPECT_EQ(r.period(), 120);
    EXPECT_EQ(r.algorithm(), TotpAlgorithm::sha256);
    EXPECT_TRUE(r.isArchived());
    EXPECT_TRUE(r.isFavorite());
    EXPECT_EQ(r.folder(), u"Work"_s);
    EXPECT_EQ(r.customFields(), storedRecord().customFields());
    EXPECT_EQ(r.unknownEnvelopeFields(), storedRecord().unknownEnvelopeFields());
    // storedRecord() sets no client version, so this value does not come from the edited record.
    EXPECT_EQ(r.clientVersion(), u"3.3.0"_s);
    ASSERT_TRUE(r.createdAt().has_value());
    EXPECT_EQ(*r.createdAt(), *storedRecord().createdAt());
    // The stored record has an update time and sync version 7, so an empty time and 0 show that
    // both were dropped rather than carried over.
    EXPECT_FALSE(r.updatedAt().has_value());
    EXPECT_EQ(r.syncVersion(), 0);

    // A step the form cannot offer is saved as it came unless the user picks one.
    RecordEditForm low(storedRecord().copyWith({.period = 3}));
    EXPECT_EQ(low.buildRecord().period(), 3);
}

// Another client's record may carry 7 or 10 digits: the advanced dialog
// shows a value it offers, but a save of other changes keeps the stored
// value, so that the codes on every device stay as they were.
TEST(RecordEditForm, DigitsOtherThanSixOrEightAreKeptUnlessChanged)
{
    // Each pair is the stored length and the one the form shows: 7, 10 and 4 all appear as 6,
    // while 6 and 8 appear as they are.
    for (const auto &[stored, shown] : QList<std::pair<int, int>>{{7, 6}, {10, 6}, {4, 6}, {8, 8}, {6, 6}}) {
        RecordEditForm form(storedRecord().copyWith({.digits = stored}));
        EXPECT_EQ(form.values().digits, shown) << stored;
        // A stored 7 shown as 6 must not look like an edit, so the comparison is with the value
        // first shown, not with the stored one.
        EXPECT_FALSE(form.hasChanges()) << stored;
        EXPECT_EQ(form.buildRecord().digits(), stored) << stored;
    }
    // A length the user picks is saved.
    RecordEditForm chosen(storedRecord().copyWith({.digits = 7}));
    // The form showed 6 for the stored 7, so 8 differs from what was shown and replaces the stored
    // length.
    chosen.values().digits = 8;
    EXPECT_EQ(chosen.buildRecord().digits(), 8);
}

TEST(RecordEditForm, ChecksNameThenSecretThenFolder)
{
    // Every case starts from a valid record and breaks one thing, except the last, which breaks
    // name and secret to show which is reported. Base32 uses A to Z and 2 to 7, so 0, 1 and 8 are
    // refused. One character carries 5 bits, less than a byte. Spaces, lower case and trailing "="
    // pass, but a hyphen does not.
    const struct
    {
        const char *name;
        std::function<void(RecordEditValues &)> change;
        RecordEditForm::Problem expected;
    } cases[] = {
        {"fine", [](RecordEditValues &) {}, RecordEditForm::Problem::none},
        {"name of spaces", [](RecordEditValues &v) { v.name = u"   "_s; }, RecordEditForm::Problem::emptyName},
        {"secret with 0, 1 and 8", [](RecordEditValues &v) { v.secret = u"JBSWY3DP01801"_s; },
         RecordEditForm::Problem::invalidSecret},
        {"secret with punctuation", [](RecordEditValues &v) { v.secret = u"JBSW-Y3DP"_s; },
         RecordEditForm::Problem::invalidSecret},
        {"secret of one character", [](RecordEditValues &v) { v.secret = u"A"_s; },
         RecordEditForm::Problem::invalidSecret},
        {"lower-case spaced secret", [](RecordEditValues &v) { v.secret = u"jbsw y3dp ehpk 3pxp"_s; },
         RecordEditForm::Problem::none},
        {"padded secret", [](RecordEditValues &v) { v.secret = u"MZXW6YTBOI======"_s; }, RecordEditForm::Problem::none},
        {"no secret (a password-only record)", [](RecordEditValues &v) { v.secret.clear(); },
         RecordEditForm::Problem::none},
        {"folder of underscores", [](RecordEditValues &v) { v.folder = u"___"_s; },
         RecordEditForm::Problem::invalidFolder},
        {"empty name beats a bad secret",
         [](RecordEditValues &v) {
             v.name.clear();
             v.secret = u"!!"_s;
         },
         RecordEditForm::Problem::emptyName},
    };
    for (const auto &c : cases) {
        RecordEditForm form(storedRecord());
        c.change(form.values());
        EXPECT_EQ(form.check(), c.expected) << c.name;
    }
}

TEST(RecordEditForm, CustomFieldResultsAndPasskeys)
{
    RecordEditForm form;
    // A reference into the form, so the checks below see each change without fetching the list
    // again.
    auto &fields = form.values().customFields;
    fields = {VaultCustomField(u"a"_s, u"A"_s, {}), VaultCustomField(u"b"_s, u"B"_s, {}),
              VaultCustomField(u"c"_s, u"C"_s, {})};
    // Removing index 1 takes out b and moves c from 2 to 1, which is why the next save uses index
    // 1.
    form.deleteCustomField(1);
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].id(), u"a"_s);
    EXPECT_EQ(fields[1].id(), u"c"_s);
    // An index within the list replaces that entry in place.
    form.saveCustomField(1, VaultCustomField(u"c"_s, u"C2"_s, u"v"_s, VaultCustomFieldType::url));
    EXPECT_EQ(fields[1].name(), u"C2"_s);
    // No index means a new field.
    form.saveCustomField(std::nullopt, VaultCustomField(u"d"_s, u"D"_s, {}));
    // An index past the end appends too instead of being dropped: two fields plus d and e make
    // four.
    form.saveCustomField(9, VaultCustomField(u"e"_s, u"E"_s, {}));
    EXPECT_EQ(fields.size(), 4);
    // Deleting is stricter than saving: a missing or out-of-range index leaves the list alone.
    form.deleteCustomField(std::nullopt);
    form.deleteCustomField(17);
    EXPECT_EQ(fields.size(), 4);

    PasskeyCredentialFields key;
    key.credentialId = u"cred-1"_s;
    key.rpId = u"example.com"_s;
    PasskeyCredentialFields other = key;
    other.credentialId = u"cred-2"_s;
    // Shares its credential id with the first key and differs only in the user name.
    PasskeyCredentialFields again = key;
    again.userName = u"second copy"_s;
    form.values().passkeys = {PasskeyCredential(key), PasskeyCredential(other), PasskeyCredential(again)};
    // Removal goes by credential id and takes every match, so both copies of cred-1 leave and one
    // of three keys remains.
    form.removePasskey(u"cred-1"_s);
    ASSERT_EQ(form.values().passkeys.size(), 1);
    EXPECT_EQ(form.values().passkeys[0].credentialId(), u"cred-2"_s);
}

TEST(FolderSuggestions, MatchesAndMoreRow)
{
    // Five matches are the most that are listed in full, without a "more" row.
    const QStringList five{u"A1"_s, u"A2"_s, u"A3"_s, u"A4"_s, u"A5"_s};
    FolderSuggestions s = FolderSuggestions::compute(five, QString());
    EXPECT_EQ(s.shown, five);
    EXPECT_FALSE(s.hasMore);
    s = FolderSuggestions::compute(five + QStringList{u"A6"_s}, u" a "_s);
    // With a sixth match only four are shown and the "more" row takes the fifth place; `matches`
    // still holds all six. The search " a " is trimmed and ignores case.
    EXPECT_EQ(s.shown, five.mid(0, 4));
    EXPECT_TRUE(s.hasMore);
    EXPECT_EQ(s.matches.size(), 6);
    s = FolderSuggestions::compute({u"Work"_s, u"Home"_s, u"network"_s}, u"WOR"_s);
    // The search matches anywhere in the name, so "WOR" also finds "network".
    EXPECT_EQ(s.shown, (QStringList{u"Work"_s, u"network"_s}));
    EXPECT_TRUE(FolderSuggestions::compute({u"Work"_s}, u"zzz"_s).shown.isEmpty());
    // Names are trimmed, blank ones dropped and the two spellings of Work merged. Home comes first
    // although Work was given first.
    EXPECT_EQ(FolderSuggestions::existingFrom({u" Work "_s, u"Home"_s, u""_s, u"Work"_s, u"  "_s}),
              (QStringList{u"Home"_s, u"Work"_s}));
}

// Reduces the rows to their keys, so a test can look one up and print the whole list when it
// fails.
QStringList keysOf(const QList<const BrandDef *> &rows)
{
    QStringList keys;
    for (const BrandDef *row : rows)
        keys.append(row->key);
    return keys;
}

TEST(IconPickerFilter, SearchesNamesKeysAndKeywordsWithinTheCategory)
{
    const QList<BrandDef> &rows = BrandHelper::definitions();
    // An empty search under kAll filters nothing out.
    EXPECT_EQ(IconPickerFilter::filter(rows, IconPickerFilter::kAll, QString()).size(), rows.size());
    const QStringList wechat = keysOf(IconPickerFilter::filter(rows, IconPickerFilter::kAll, u"  WeChat "_s));
    EXPECT_TRUE(wechat.contains(u"wechat"_s)) << wechat.join(u',').toStdString();
    // The same brand must be found by its Chinese name, although its key is in Latin letters.
    const QStringList chinese = keysOf(IconPickerFilter::filter(rows, IconPickerFilter::kAll, u"微信"_s));
    EXPECT_TRUE(chinese.contains(u"wechat"_s)) << chinese.join(u',').toStdString();
    // GitHub is not a China platform: searching for it there finds nothing,
    // under "all" it is found again.
    EXPECT_TRUE(IconPickerFilter::filter(rows, BrandCategory::chinaPlatforms, u"github"_s).isEmpty());
    EXPECT_FALSE(IconPickerFilter::filter(rows, IconPickerFilter::kAll, u"github"_s).isEmpty());
    // mid(1) skips the first key; under each other key, every row returned must carry exactly that
    // category. A category without rows passes, as the inner loop does not run.
    for (const QString &category : IconPickerFilter::categoryKeys().mid(1)) {
        for (const BrandDef *row : IconPickerFilter::filter(rows, category, QString()))
            EXPECT_EQ(row->category, category);
    }
    EXPECT_TRUE(IconPickerFilter::filter(rows, IconPickerFilter::kAll, u"no such brand at all"_s).isEmpty());
}

TEST(NotePaste, SelectionOrAppend)
{
    // Offsets count characters, and -1 means the note has had no caret yet. The caret ends behind
    // the pasted text: 6 + 5 = 11 in the first case. A selection of 5 to 9 in "ab" is clamped to
    // 2, giving "abX" and caret 3. Appending to "codes" adds a line break, so 5 + 1 + 3 = 9; an
    // empty note gets no break.
    const struct
    {
        const char *name;
        QString text;
        int start, end;
        QString pasted;
        QString expected;
        int caret;
    } cases[] = {
        {"replaces the selection", u"hello world"_s, 6, 11, u"there"_s, u"hello there"_s, 11},
        {"inserts at the caret", u"ab"_s, 1, 1, u"X"_s, u"aXb"_s, 2},
        {"clamps a selection past the end", u"ab"_s, 5, 9, u"X"_s, u"abX"_s, 3},
        {"no caret yet: appends after a line break", u"codes"_s, -1, -1, u"123"_s, u"codes\n123"_s, 9},
        {"no caret, empty note", QString(), -1, -1, u"123"_s, u"123"_s, 3},
    };
    for (const auto &c : cases) {
        const std::optional<NotePaste> result = NotePaste::apply(c.text, c.start, c.end, c.pasted);
        // Stops here on an empty result, because the next lines dereference it.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->text, c.expected) << c.name;
        EXPECT_EQ(result->caret, c.caret) << c.name;
    }
    // Pasting nothing gives no result, even with a valid caret, so there is no edit to apply.
    EXPECT_FALSE(NotePaste::apply(u"x"_s, 0, 0, QString()));
}

TEST(CustomFieldEditLogic, DirtyAndBuild)
{
    const CustomFieldEditLogic create(std::nullopt);
    EXPECT_FALSE(create.isDirty(u"  "_s, QString(), VaultCustomFieldType::text));
    // A name of spaces refuses the field even though a value was typed.
    EXPECT_FALSE(create.build(u"   "_s, u"v"_s, VaultCustomFieldType::text, 1).has_value());
    // The last argument becomes part of the new field's id. The name is trimmed, but the value
    // keeps its spaces, since they may belong to it.
    const auto made = create.build(u"  PIN "_s, u" 12 "_s, VaultCustomFieldType::hidden, 1734250000000);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id(), u"field_1734250000000"_s);
    EXPECT_EQ(made->name(), u"PIN"_s);
    EXPECT_EQ(made->value(), u" 12 "_s);

    const CustomFieldEditLogic edit(VaultCustomField(u"f9"_s, u"Name"_s, u"v"_s, VaultCustomFieldType::text));
    EXPECT_FALSE(edit.isDirty(u" Name  "_s, u"v"_s, VaultCustomFieldType::text));
    // Unlike the name, the value is compared exactly, so one trailing space makes the dialog
    // dirty.
    EXPECT_TRUE(edit.isDirty(u"Name"_s, u"v "_s, VaultCustomFieldType::text));
    EXPECT_TRUE(edit.isDirty(u"Name"_s, u"v"_s, VaultCustomFieldType::url));
    // An edited field keeps its id f9; the number 5 would matter only for a new one.
    EXPECT_EQ(edit.build(u"Name"_s, u"v"_s, VaultCustomFieldType::url, 5)->id(), u"f9"_s);
}

} // namespace
