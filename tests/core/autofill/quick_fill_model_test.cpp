/*
 * Checks the list behind quick fill: which records a query keeps, their order, and where the
 * selection lands when query or records change. Most tests load the same five sample records into
 * a model, set a query and compare the row titles. The remaining tests cover the rules for the
 * password, the masked code and whether a record has a code at all.
 */
#include "core/services/autofill/quick_fill_model.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The id and name replace whatever the caller put into the extra changes. An empty issuer is not
// written, so it does not become an empty string in the record.
TotpRecord quickFillRecord(qint64 id, const QString &name, const QString &issuer, TotpRecordChanges more = {})
{
    more.id = id;
    more.name = name;
    if (!issuer.isEmpty()) more.issuer = issuer;
    return TotpRecord().copyWith(more);
}

// Reads the rows in model order, so comparing the result checks filtering and sorting together.
QStringList quickFillTitles(const QuickFillModel &model)
{
    QStringList titles;
    for (int i = 0; i < model.count(); ++i)
        titles.append(model.recordAt(i).issuer().value_or(model.recordAt(i).name()));
    return titles;
}

// The records differ in folder, website, notes and favourite flag, so a query can hit one through
// a single field. They are deliberately not in display order.
QList<TotpRecord> quickFillSampleRecords()
{
    return {
        quickFillRecord(1, u"alice"_s, u"GitHub"_s),
        quickFillRecord(2, u"bob"_s, u"Gitee"_s, {.folder = u"Work"_s}),
        quickFillRecord(3, u"carol"_s, u"Amazon"_s, {.websiteUrl = u"https://shop.example"_s}),
        quickFillRecord(4, u"dave"_s, u"Bank"_s, {.notes = u"Branch in the city"_s}),
        quickFillRecord(5, u"erin"_s, u"Zulip"_s, {.isFavorite = true}),
    };
}

} // namespace

TEST(QuickFillModel, BlankQueryShowsEveryRecordFavouritesFirst)
{
    QuickFillModel model;
    model.setRecords(quickFillSampleRecords());
    model.setQuery(u"   "_s);
    // The favourite Zulip leads and the rest follow by title, ignoring case. Gitee comes before
    // GitHub because 'e' sorts before 'h'; a case-sensitive sort would put the capital 'H' first.
    EXPECT_EQ(quickFillTitles(model), (QStringList{u"Zulip"_s, u"Amazon"_s, u"Bank"_s, u"Gitee"_s, u"GitHub"_s}));
}

TEST(QuickFillModel, QueryMatchesFieldsIgnoringCase)
{
    struct Case
    {
        QString query;
        QStringList expected;
    };
    // The query is trimmed and matched as a substring, so "  hub " finds GitHub. "ghb" finds
    // nothing, although its letters occur there in that order.
    const Case cases[] = {
        {u"GIT"_s, {u"Gitee"_s, u"GitHub"_s}},
        {u"github"_s, {u"GitHub"_s}},
        {u"  hub "_s, {u"GitHub"_s}},
        {u"work"_s, {u"Gitee"_s}},          // folder
        {u"shop.example"_s, {u"Amazon"_s}}, // website
        {u"city"_s, {u"Bank"_s}},           // notes
        {u"CAROL"_s, {u"Amazon"_s}},        // name
        {u"ghb"_s, {}},                     // no fuzzy matching
    };
    for (const Case &c : cases) {
        QuickFillModel model;
        model.setRecords(quickFillSampleRecords());
        model.setQuery(c.query);
        EXPECT_EQ(quickFillTitles(model), c.expected) << c.query.toStdString();
    }
}

TEST(QuickFillModel, NarrowingAndWideningGiveTheSameAsAFreshSearch)
{
    QuickFillModel model;
    model.setRecords(quickFillSampleRecords());
    // The steps narrow, widen, jump to another letter and clear the query. Going from "gith" back
    // to "git" must bring Gitee back, which fails if the model searches only its last result.
    const QStringList steps{u"g"_s, u"gi"_s, u"git"_s, u"gith"_s, u"git"_s, u"a"_s, u""_s, u"b"_s};
    for (const QString &step : steps) {
        model.setQuery(step);
        QuickFillModel fresh;
        fresh.setRecords(quickFillSampleRecords());
        fresh.setQuery(step);
        EXPECT_EQ(quickFillTitles(model), quickFillTitles(fresh)) << step.toStdString();
    }
}

TEST(QuickFillModel, SelectionWrapsAndResetsOnTyping)
{
    QuickFillModel model;
    model.setRecords(quickFillSampleRecords());
    model.setQuery(u"i"_s); // GitHub, Gitee, Zulip, Bank (Branch in the city)
    const int n = model.count();
    ASSERT_GE(n, 3);
    EXPECT_EQ(model.currentIndex(), 0);
    model.selectPrevious();
    EXPECT_EQ(model.currentIndex(), n - 1); // Up from the first row wraps to the last
    model.selectNext();
    EXPECT_EQ(model.currentIndex(), 0); // Down from the last wraps to the first
    model.selectNext();
    EXPECT_EQ(model.currentIndex(), 1);
    model.setQuery(u"it"_s);
    // The selection was on row 1; a new query puts it back on the first row, so it never points at
    // whatever record moved there.
    EXPECT_EQ(model.currentIndex(), 0);
}

TEST(QuickFillModel, ShrinkingListClampsTheSelectionToTheLastRow)
{
    QuickFillModel model;
    QList<TotpRecord> records = quickFillSampleRecords();
    model.setRecords(records);
    // Wraps from row 0 to row 4, the last of five. Two records are then removed, so row 4 no
    // longer exists and the selection moves to row 2.
    model.selectPrevious();
    EXPECT_EQ(model.currentIndex(), 4);
    records.removeLast();
    records.removeLast();
    model.setRecords(records);
    EXPECT_EQ(model.currentIndex(), 2);
    EXPECT_EQ(model.currentRecord()->id(), model.recordAt(2).id());
}

TEST(QuickFillModel, EmptyListHasNoCurrentRecord)
{
    QuickFillModel model;
    model.setRecords(quickFillSampleRecords());
    model.setQuery(u"nothing like this"_s);
    EXPECT_TRUE(model.isEmpty());
    // The index is 0 even without rows, so callers must ask currentRecord() before using it.
    // Moving in an empty list must be handled apart, as a wrap by the row count would divide by
    // zero.
    EXPECT_EQ(model.currentIndex(), 0);
    EXPECT_FALSE(model.currentRecord().has_value());
    model.selectNext();
    model.selectPrevious();
    EXPECT_EQ(model.currentIndex(), 0);
}

TEST(QuickFillRules, PasswordIsFilledAsStored)
{
    // A password is not trimmed, since blanks can be part of it. Only a missing one turns into an
    // empty string.
    const struct
    {
        std::optional<QString> stored;
        QString filled;
    } cases[] = {
        {u"  secret  "_s, u"  secret  "_s},
        {u"   "_s, u"   "_s}, // blanks are a password too
        {u""_s, u""_s},
        {std::nullopt, u""_s},
    };
    for (const auto &c : cases) {
        TotpRecordChanges changes;
        changes.password = c.stored;
        const TotpRecord record = quickFillRecord(1, u"n"_s, u"i"_s, changes);
        EXPECT_EQ(QuickFillRules::passwordToFill(record), c.filled);
    }
}

TEST(QuickFillRules, RowTitleAndMaskedCode)
{
    EXPECT_EQ(QuickFillRules::rowTitle(quickFillRecord(1, u"alice"_s, u"GitHub"_s)),
              quickFillRecord(1, u"alice"_s, u"GitHub"_s).displayTitle());
    // The mask keeps the length, six digits giving six asterisks, and shows none of the digits.
    EXPECT_EQ(QuickFillRules::maskedCode(u"123456"_s), u"******"_s);
    EXPECT_FALSE(QuickFillRules::maskedCode(u"123456"_s).contains(u'1'));
    // A secret made of blanks counts as no secret, unlike a password made of blanks.
    EXPECT_FALSE(QuickFillRules::hasCode(quickFillRecord(1, u"a"_s, u"b"_s, {.secret = u"  "_s})));
    EXPECT_TRUE(QuickFillRules::hasCode(quickFillRecord(1, u"a"_s, u"b"_s, {.secret = u"JBFHX9CSUMMI2IFV"_s})));
}
