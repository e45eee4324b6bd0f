/*
 * Checks the selection model behind an import preview: how records are sorted into kinds, which
 * filter chips appear, what the toggle does to the selection, which candidates are marked as
 * duplicates and what text a tile gets. Most cases build a BatchImportSelection from candidates
 * and existing records, change its filter or selection, then read back counts, indices or the
 * resulting config. One test feeds it parsed JSON and CSV exports instead of hand-made records,
 * and another lays a subtitle out with Qt to measure the visual order.
 */
#include "core/services/sync/totp_merge_engine.h"
#include "core/utils/import/import_format_detector.h"
#include "features/import/batch_import_selection.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fixed to English because the expectations are literal strings such as "All (4)"; the locale of
// the machine must not decide them.
const AppLocalizations kEnSelection{QLocale(QLocale::English)};

// Digits, period and algorithm keep the defaults of an empty record, which the subtitle test shows
// as 6 digits, 30s and SHA-1.
TotpRecord selectionTotp(const QString &issuer, const QString &name, const QString &secret)
{
    // Name stands before issuer although the parameters run the other way: designated initialisers
    // have to follow the declaration order of the struct.
    return TotpRecord().copyWith({.name = name, .issuer = issuer, .secret = secret});
}

// Sets no secret, and that is what makes the record a password entry: a usable secret would win
// over the password.
TotpRecord login(const QString &issuer, const QString &name, const QString &password)
{
    return TotpRecord().copyWith({.name = name, .issuer = issuer, .password = password});
}

// With neither secret nor password, the record falls through to the note kind.
TotpRecord selectionNote(const QString &name, const QString &notes)
{
    return TotpRecord().copyWith({.name = name, .notes = notes});
}

// Two TOTP, one password, one note.
QList<TotpRecord> mixed()
{
    // The order is part of the fixture: indices 0 and 2 are TOTP, 1 is the login and 3 the note,
    // and several tests address records by these numbers.
    return {selectionTotp(u"GitHub"_s, u"a@x.com"_s, u"JBFHX9CSUMMI2IFV"_s), login(u"Netflix"_s, u"fam"_s, u"pw"_s),
            selectionTotp(u"Google"_s, u"b@x.com"_s, u"GEZDGNBVGY3TQOJQ"_s), selectionNote(u"Safe"_s, u"code 1234"_s)};
}

// The secret is looked at first, then the password, and a note is what remains. The badge says
// more than the kind: a record with both counts as totp but reads "2FA+Pwd".
TEST(BatchImportSelection, KindsFollowSecretThenPassword)
{
    const struct
    {
        TotpRecord record;
        ImportCategoryFilter kind;
        QString badge;
    } rows[] = {
        {selectionTotp(u"A"_s, u"n"_s, u"JBSWY3DP"_s), ImportCategoryFilter::totp, u"2FA"_s},
        {selectionTotp(u"A"_s, u"n"_s, u"JBSWY3DP"_s).copyWith({.password = u"p"_s}), ImportCategoryFilter::totp,
         u"2FA+Pwd"_s},
        {login(u"A"_s, u"n"_s, u"p"_s), ImportCategoryFilter::password, u"Password"_s},
        {selectionNote(u"n"_s, u"text"_s), ImportCategoryFilter::note, u"Notes"_s},
        // A blank secret is no TOTP secret.
        {selectionTotp(u"A"_s, u"n"_s, u"   "_s), ImportCategoryFilter::note, u"Notes"_s},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(importCategoryOf(row.record), row.kind) << row.badge.toStdString();
        EXPECT_EQ(BatchImportSelection::badgeText(row.record, kEnSelection), row.badge);
    }
}

// A login stays a login in the preview when its 2FA text was kept aside or
// it has no password: only what carries neither a code nor a sign-in is a note.
TEST(BatchImportSelection, LoginsWithoutACodeOrPasswordAreNoNotes)
{
    // The first two logins carry 2FA text that gives no code here (a steam link, seven digits),
    // and the third has a user name and an address but no password. The logins come out named
    // after their user name, the note after its item name.
    const QString json = uR"({"encrypted":false,"items":[
        {"type":1,"name":"Steam","login":{"username":"sophia","totp":"steam://JBFHX9CSUMMI2IFV"}},
        {"type":1,"name":"Seven","login":{"username":"sam","totp":"otpauth://totp/S:sam?secret=JBFHX9CSUMMI2IFV&digits=7"}},
        {"type":1,"name":"Site","login":{"username":"lee","uris":[{"uri":"https://example.com"}]}},
        {"type":2,"name":"Diary","notes":"dear diary"}]})"_s;
    // Holds the same four items in the same order as the JSON, so one table of expectations serves
    // both formats. Adjacent literals are joined before the suffix applies, so the u and the _s
    // cover all the lines.
    const QString csv =
        u"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
        ",,login,Steam,,,0,,sophia,,steam://JBFHX9CSUMMI2IFV\n"
        ",,login,Seven,,,0,,sam,,otpauth://totp/S:sam?secret=JBFHX9CSUMMI2IFV&digits=7\n"
        ",,login,Site,,,0,https://example.com,lee,,\n"
        ",,note,Diary,dear diary,,0,,,,\n"_s;
    const struct
    {
        QString name;
        ImportCategoryFilter kind;
        QString badge;
    } expected[] = {
        {u"sophia"_s, ImportCategoryFilter::password, u"Password"_s},
        {u"sam"_s, ImportCategoryFilter::password, u"Password"_s},
        {u"lee"_s, ImportCategoryFilter::password, u"Password"_s},
        {u"Diary"_s, ImportCategoryFilter::note, u"Notes"_s},
    };
    for (const QString &text : {json, csv}) {
        // Twenty characters are enough to tell the inputs apart in a failure: one begins with a
        // brace, the other with the column names.
        SCOPED_TRACE(text.left(20).toStdString());
        const DetectedImportResult detected = ImportFormatDetector::detectAndParse(text, QString(), kEnSelection);
        const BatchImportSelection selection(detected.records, {});
        // Has to stop the test on a mismatch, because the loop below uses the same index for the
        // fixed table of four rows.
        ASSERT_EQ(selection.total(), int(std::size(expected)));
        for (int i = 0; i < selection.total(); ++i) {
            const TotpRecord record = selection.candidates().at(i);
            SCOPED_TRACE(record.name().toStdString());
            EXPECT_EQ(record.name(), expected[i].name);
            EXPECT_EQ(importCategoryOf(record), expected[i].kind);
            EXPECT_EQ(BatchImportSelection::badgeText(record, kEnSelection), expected[i].badge);
            // Only the detail part is looked for: the name may stand before it, and a record whose
            // 2FA text was kept aside can have a further piece after it.
            const QString detail = expected[i].kind == ImportCategoryFilter::note
                                       ? kEnSelection.secureNoteCredential()
                                       : kEnSelection.accountPasswordCredential();
            EXPECT_TRUE(BatchImportSelection::subtitle(record, kEnSelection).contains(detail))
                << BatchImportSelection::subtitle(record, kEnSelection).toStdString();
        }
        EXPECT_EQ(selection.count(ImportCategoryFilter::password), 3);
        EXPECT_EQ(selection.count(ImportCategoryFilter::note), 1);
    }
}

// A filter is of use only when it separates something, so a single kind gives no chips at all, not
// even "all". Otherwise "all" leads, followed by the kinds present in the fixed order totp,
// password, note.
TEST(BatchImportSelection, ChipsShowOnlyWithTwoKinds)
{
    using F = ImportCategoryFilter;
    const struct
    {
        QList<TotpRecord> candidates;
        QList<F> chips;
    } rows[] = {
        {{selectionTotp(u"A"_s, u"a"_s, u"JBSWY3DP"_s), selectionTotp(u"B"_s, u"b"_s, u"GEZDGNBV"_s)}, {}},
        {{selectionTotp(u"A"_s, u"a"_s, u"JBSWY3DP"_s), selectionNote(u"n"_s, u"x"_s)}, {F::all, F::totp, F::note}},
        {mixed(), {F::all, F::totp, F::password, F::note}},
        {{login(u"A"_s, u"a"_s, u"p"_s)}, {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(BatchImportSelection(row.candidates, {}).visibleFilters(), row.chips);

    // Four records split into 2 + 1 + 1, so each label shows the size of its own kind and "All"
    // shows their sum.
    const BatchImportSelection selection(mixed(), {});
    EXPECT_EQ(selection.chipLabel(F::all, kEnSelection), u"All (4)"_s);
    EXPECT_EQ(selection.chipLabel(F::totp, kEnSelection), u"2FA (2)"_s);
    EXPECT_EQ(selection.chipLabel(F::password, kEnSelection), u"Password (1)"_s);
    EXPECT_EQ(selection.chipLabel(F::note, kEnSelection), u"Notes (1)"_s);
}

// The toggle clears the current filter's records when all of them are selected and otherwise
// selects them all. Records outside the filter keep their state.
TEST(BatchImportSelection, SelectAllActsOnTheFilterOnly)
{
    BatchImportSelection selection(mixed(), {});
    // A new selection starts with everything selected.
    EXPECT_EQ(selection.selectedCount(), 4);
    selection.setFilter(ImportCategoryFilter::totp);
    // The indices point into the full candidate list, not into the filtered view, so the second
    // TOTP record is 2 and not 1.
    EXPECT_EQ(selection.filteredIndices(), (QList<int>{0, 2}));
    EXPECT_TRUE(selection.isCurrentFilterAllSelected());

    selection.toggleSelectCurrentFilter(); // "Deselect All" of 2FA
    // Four minus the two TOTP records; the login at 1 and the note at 3 were hidden by the filter
    // and stay selected.
    EXPECT_EQ(selection.selectedCount(), 2);
    EXPECT_FALSE(selection.isSelected(0));
    EXPECT_FALSE(selection.isSelected(2));
    EXPECT_TRUE(selection.isSelected(1));
    EXPECT_TRUE(selection.isSelected(3));
    EXPECT_FALSE(selection.isCurrentFilterAllSelected());

    // One of the filter selected again: the button selects the rest.
    selection.setSelected(2, true);
    // Index 0 is still off here, so the filter is only partly selected and the toggle adds the
    // missing record instead of clearing both.
    selection.toggleSelectCurrentFilter();
    EXPECT_EQ(selection.selectedCount(), 4);

    selection.setFilter(ImportCategoryFilter::all);
    selection.toggleSelectCurrentFilter();
    EXPECT_EQ(selection.selectedCount(), 0);
    // With nothing selected there is no config at all, rather than one with an empty record list.
    EXPECT_FALSE(selection.result().has_value());
}

// "All of none" would be true by plain logic, so the empty case needs its own answer.
TEST(BatchImportSelection, EmptyFilterNeverCountsAsAllSelected)
{
    BatchImportSelection selection(QList<TotpRecord>{selectionTotp(u"A"_s, u"a"_s, u"JBSWY3DP"_s)}, {});
    // The only candidate is a TOTP record, so this filter matches nothing. The model accepts the
    // kind even though no chip would be shown for it.
    selection.setFilter(ImportCategoryFilter::note);
    EXPECT_TRUE(selection.filteredIndices().isEmpty());
    EXPECT_FALSE(selection.isCurrentFilterAllSelected());
}

TEST(BatchImportSelection, ResultKeepsListOrderAndStrategy)
{
    BatchImportSelection selection(mixed(), {});
    // Drops the Netflix login, which leaves indices 0, 2 and 3: GitHub, Google, Safe, in that
    // order in the result.
    selection.setSelected(1, false);
    selection.setMerge(false);
    const std::optional<BatchImportConfig> config = selection.result();
    // Must be fatal, since the lines after it dereference the optional.
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->merge);
    ASSERT_EQ(config->records.size(), 3);
    EXPECT_EQ(config->records[0].issuer(), u"GitHub"_s);
    EXPECT_EQ(config->records[1].issuer(), u"Google"_s);
    EXPECT_EQ(config->records[2].name(), u"Safe"_s);
}

TEST(BatchImportSelection, DuplicatesAreMarkedByTheMergeRules)
{
    // The first record has id 7 so that a candidate with the same id can collide with it below.
    const QList<TotpRecord> existing{
        selectionTotp(u"GitHub"_s, u"a@x.com"_s, u"JBFHX9CSUMMI2IFV"_s).copyWith({.id = 7}),
        login(u"Netflix"_s, u"fam"_s, u"pw"_s),
        selectionNote(u"Safe"_s, u"code 1234"_s),
    };
    const QList<TotpRecord> candidates{
        // Same secret written differently: duplicate.
        selectionTotp(u"GitHub"_s, u"a@x.com"_s, u"jbsw y3dp ehpk 3pxp"_s),
        // Same secret, another brand: not a duplicate.
        selectionTotp(u"Google"_s, u"z@x.com"_s, u"JBFHX9CSUMMI2IFV"_s),
        // Same name and issuer, no secret, same password: duplicate.
        login(u"Netflix"_s, u"fam"_s, u"pw"_s),
        // Same name and issuer, different passwords: not a duplicate.
        login(u"Netflix"_s, u"fam"_s, u"other"_s),
        // An id equal to an existing one says nothing for an import.
        selectionTotp(u"Other"_s, u"other"_s, u"GEZDGNBVGY3TQOJQ"_s).copyWith({.id = 7}),
        selectionNote(u"Safe"_s, u"code 1234"_s),
        selectionNote(u"New"_s, u"x"_s),
    };
    // Gives one mark per candidate, at the candidate's own position.
    const std::vector<bool> marks = markImportDuplicates(existing, candidates);
    ASSERT_EQ(marks.size(), size_t(candidates.size()));
    // The index gives exactly what comparing with every existing record gives.
    for (qsizetype c = 0; c < candidates.size(); ++c) {
        // The slow reference answer: the candidate is a duplicate if the pairwise rule matches it
        // with at least one existing record. The foreign scope keeps ids out of it, so "Other"
        // does not match GitHub through their shared id 7.
        bool expected = false;
        for (const TotpRecord &record : existing)
            expected = expected || TotpMergeEngine::areRecordsDuplicate(record, candidates[c], RecordIdScope::foreign);
        EXPECT_EQ(marks[size_t(c)], expected) << c;
    }
    // Comparing the two methods alone would miss an error they share, so the answer is also
    // written out: positions 0, 2 and 5.
    EXPECT_EQ(marks, (std::vector<bool>{true, false, true, false, false, true, false}));

    // Candidates come first here but second in markImportDuplicates. Both lists have the same
    // type, so the compiler would not notice a swap.
    const BatchImportSelection selection(candidates, existing);
    EXPECT_EQ(selection.duplicateCount(), 3);
    // Marked candidates stay selected: the import merges or skips them.
    EXPECT_EQ(selection.selectedCount(), int(candidates.size()));
}

TEST(BatchImportSelection, TileSubtitles)
{
    // The expected texts spell out U+2068 and U+2069, the Unicode marks that open and close a
    // directional isolate. They are invisible on screen but count in the comparison.
    const struct
    {
        TotpRecord record;
        QString subtitle;
    } rows[] = {
        {selectionTotp(u"GitHub"_s, u"a@x.com"_s, u"JBSWY3DP"_s), u"\u2068a@x.com\u2069 · 6 digits · 30s · SHA-1"_s},
        {selectionTotp(u"Cloud"_s, u"ops"_s, u"JBSWY3DP"_s)
             .copyWith({.digits = 8, .period = 60, .algorithm = TotpAlgorithm::sha512}),
         u"\u2068ops\u2069 · 8 digits · 60s · SHA-512"_s},
        {login(u"Netflix"_s, u"fam"_s, u"pw"_s), u"\u2068fam\u2069 · Account & Password"_s},
        // The name is the title: only the detail.
        {selectionNote(u"Safe"_s, u"x"_s), u"Secure Note / Credential"_s},
        // An item whose 2FA text could not become a code says where it went.
        {login(u"Steam"_s, u"sophia"_s, u"pw"_s)
             .copyWith(
                 {.customFields = QList<VaultCustomField>{ImportRules::keptTotpField(u"steam://AB"_s, kEnSelection)}}),
         u"\u2068sophia\u2069 · Account & Password · 2FA data kept in a hidden field"_s},
    };
    // The name stands as a directional isolate (see the next test).
    for (const auto &row : rows)
        EXPECT_EQ(BatchImportSelection::subtitle(row.record, kEnSelection), row.subtitle);
}

// A name written right to left keeps to itself: the detail after it reads
// "6 digits · 30s · SHA-1", left to right, whole, after the name.
TEST(BatchImportSelection, ARightToLeftNameLeavesTheDetailLineInOrder)
{
    // Hebrew letters run right to left. Without the isolate, the "6" that follows would be drawn
    // into the name's run, because digits have no strong direction of their own.
    const QString name = u"משתמש@דוגמה"_s;
    const QString line = BatchImportSelection::subtitle(selectionTotp(u"Service"_s, name, u"JBSWY3DP"_s), kEnSelection);
    QTextLayout layout(line, QFont(u"DejaVu Sans"_s));
    QTextOption option;
    // Fixes the paragraph direction, so the positions do not depend on one derived from the text
    // or the application.
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    // Wide enough that nothing wraps: the one line holds the whole text, and all x positions can
    // be compared with each other.
    textLine.setLineWidth(100000);
    layout.endLayout();
    const qsizetype nameAt = line.indexOf(name);
    ASSERT_GE(nameAt, 0);
    // In right-to-left text x falls as the index grows, so the right edge lies at the start of the
    // name. Taking the largest x over all cursor positions, the end included, finds the edge in
    // either direction.
    qreal nameRight = 0;
    for (qsizetype i = nameAt; i <= nameAt + name.size(); ++i)
        nameRight = std::max(nameRight, textLine.cursorToX(int(i)));
    // Each piece of the detail stands right of the name, in its own order.
    qreal previous = nameRight;
    // Each piece has to begin strictly further right than the one before, so both a swapped order
    // and a piece drawn left of the name fail.
    for (const QString &piece : {u"6 digits"_s, u"30s"_s, u"SHA-1"_s}) {
        const qsizetype at = line.indexOf(piece);
        ASSERT_GE(at, 0) << piece.toStdString();
        const qreal x = textLine.cursorToX(int(at));
        EXPECT_GT(x, previous) << piece.toStdString() << " in " << line.toStdString();
        previous = x;
    }
}

// Each reason gets a line of its own with its count, and the wording follows the number: "2
// entries" but "1 entry".
TEST(BatchImportSelection, SkippedEntriesAreToldWithTheirReason)
{
    const QString text = importSkippedText(
        {ImportSkip{ImportSkipReason::hotp, 2}, ImportSkip{ImportSkipReason::unsupportedAlgorithm, 1}}, kEnSelection);
    const QStringList lines = text.split(u'\n');
    // Fatal because both lines are indexed below; splitting a text without a line break would give
    // just one element.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(u"2 entries skipped: "_s)) << text.toStdString();
    EXPECT_TRUE(lines[0].contains(u"HOTP"_s));
    EXPECT_TRUE(lines[1].startsWith(u"1 entry skipped: "_s));
    EXPECT_TRUE(lines[1].contains(u"MD5"_s));
    EXPECT_TRUE(importSkippedText({}, kEnSelection).isEmpty());
}

} // namespace
