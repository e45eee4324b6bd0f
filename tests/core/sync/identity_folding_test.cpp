// Records of one identity that the service holds under several ids are one
// record: the later edit stays, the others go, as conflict copies where they
// hold an edit of their own.

#include "core/models/record_sync_mark.h"
#include "core/services/sync/identity_folding.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Name and secret are the same in each record built here, so among marked records only the notes
// make content differ.
TotpRecord folded(qint64 id, const QString &origin, qint64 editedAt, const QString &editor, const QString &notes)
{
    const TotpRecord record = TotpRecord().copyWith(
        {.id = id, .name = u"mail"_s, .secret = u"JBFHX9CSUMMI2IFV"_s, .notes = notes, .syncVersion = id});
    // An empty origin gives a record without a mark, and the edit time and editor passed with it
    // are ignored.
    return origin.isEmpty() ? record : RecordSyncMarks::with(record, RecordSyncMark{origin, editedAt, editor});
}

TEST(IdentityFolding, TheLaterEditStaysAndOnlyOtherEditsBecomeCopies)
{
    struct Row
    {
        const char *what;
        QList<TotpRecord> records;
        // Each fold lists the id that stays, then the ids dropped, then the ids that become
        // copies.
        QList<IdentityFold> folds;
    };
    // In the row of three, 10 has the latest time, 3'000, and stays; 12 holds the same notes "B"
    // and is dropped although another editor made it; 11 has notes and an editor of its own and
    // becomes a copy. In the last row 12 and 13 are equal in content but have no mark, so nothing
    // folds.
    const Row rows[] = {
        {"two devices' edits: the later stays, the other a copy",
         {folded(10, u"o"_s, 1'000, u"b"_s, u"B"_s), folded(11, u"o"_s, 2'000, u"c"_s, u"C"_s)},
         {IdentityFold{11, {}, {10}}}},
        {"the same content twice: one goes",
         {folded(10, u"o"_s, 1'000, u"b"_s, u"same"_s), folded(11, u"o"_s, 2'000, u"c"_s, u"same"_s)},
         {IdentityFold{11, {10}, {}}}},
        {"an earlier edit of the installation that made the later one: it goes",
         {folded(10, u"o"_s, 1'000, u"b"_s, u"first"_s), folded(11, u"o"_s, 2'000, u"b"_s, u"second"_s)},
         {IdentityFold{11, {10}, {}}}},
        {"equal edit times: the lower id stays",
         {folded(12, u"o"_s, 1'000, u"b"_s, u"B"_s), folded(11, u"o"_s, 1'000, u"c"_s, u"C"_s)},
         {IdentityFold{11, {}, {12}}}},
        {"three at once",
         {folded(10, u"o"_s, 3'000, u"b"_s, u"B"_s), folded(11, u"o"_s, 1'000, u"c"_s, u"C"_s),
          folded(12, u"o"_s, 2'000, u"d"_s, u"B"_s)},
         {IdentityFold{10, {12}, {11}}}},
        {"other identities and records without one stand alone",
         {folded(10, u"o"_s, 1'000, u"b"_s, u"B"_s), folded(11, u"p"_s, 2'000, u"c"_s, u"C"_s),
          folded(12, {}, 0, {}, u"x"_s), folded(13, {}, 0, {}, u"x"_s)},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QList<IdentityFold> plan = IdentityFolding::plan(row.records);
        // The loop indexes the expected folds by the plan's positions, so a longer plan has to
        // stop the test here.
        ASSERT_EQ(plan.size(), row.folds.size());
        for (qsizetype i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].keptId, row.folds[i].keptId);
            EXPECT_EQ(plan[i].dropIds, row.folds[i].dropIds);
            EXPECT_EQ(plan[i].copyIds, row.folds[i].copyIds);
        }
    }
}

} // namespace
