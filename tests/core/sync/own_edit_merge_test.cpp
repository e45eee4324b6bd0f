// A copy taken before later edits of the same installation, saved over them:
// what the copy changed goes on, every other field keeps the later edits.

#include "core/models/record_sync_mark.h"
#include "core/services/sync/own_edit_merge.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each row derives two records from one starting point, the saved copy and the current record, and
// merges them field by field against that starting point. Content, mark and id are checked
// separately, because the content comes from both sides but the mark from the current record
// alone.
TEST(OwnEditMerge, TheCopysChangesGoOverTheLaterOwnEdits)
{
    const TotpRecord taken = RecordSyncMarks::with(TotpRecord().copyWith({.id = 7,
                                                                          .name = u"mail"_s,
                                                                          .secret = u"JBFHX9CSUMMI2IFV"_s,
                                                                          .notes = u"old notes"_s,
                                                                          .folder = u"Work"_s,
                                                                          .syncVersion = 3}),
                                                   RecordSyncMark{u"o"_s, 1'000, u"me"_s});
    const TotpRecord later = RecordSyncMarks::withMarkOf(taken, taken);
    struct Row
    {
        const char *what;
        // A field not named here is no change, so emptying a field needs a flag of its own, such
        // as clearNotes.
        TotpRecordChanges copy;    // what the saved copy changed from `taken`
        TotpRecordChanges current; // what the later own edits changed
        TotpRecordChanges result;  // what the merge holds beyond `taken`
    };
    // In the first row the copy's notes differ from "old notes" and win, while its favourite
    // switch is still as taken, so the current one stays. Where both changed the folder from
    // "Work", the copy's "Bank" beats "Home". In the last row the copy still holds "Work", which
    // counts as no change, so the folder stays cleared.
    const Row rows[] = {
        {"the list's favourite switch stays under the editor's notes",
         {.notes = u"new notes"_s},
         {.isFavorite = true},
         {.isFavorite = true, .notes = u"new notes"_s}},
        {"an archive stays under a rename",
         {.name = u"mail 2"_s},
         {.isArchived = true},
         {.name = u"mail 2"_s, .isArchived = true}},
        {"a folder move stays under a new password",
         {.password = u"pw"_s},
         {.folder = u"Home"_s},
         {.password = u"pw"_s, .folder = u"Home"_s}},
        {"the copy's own change of a field changed later wins",
         {.folder = u"Bank"_s},
         {.folder = u"Home"_s},
         {.folder = u"Bank"_s}},
        {"a field the copy cleared stays cleared",
         {.clearNotes = true},
         {.isFavorite = true},
         {.isFavorite = true, .clearNotes = true}},
        {"a field the later edit cleared stays cleared",
         {.name = u"mail 3"_s},
         {.clearFolder = true},
         {.name = u"mail 3"_s, .clearFolder = true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const TotpRecord copy = taken.copyWith(row.copy);
        // The time 2'000 differs from the 1'000 of the starting record, so the mark check below
        // can tell which of the two marks the merge carried over.
        const TotpRecord current =
            RecordSyncMarks::with(later.copyWith(row.current), RecordSyncMark{u"o"_s, 2'000, u"me"_s});
        const TotpRecord merged = OwnEditMerge::merged(copy, taken, current);
        // This is built from the starting record and never given the later mark, so only its
        // content is compared with the merge.
        const TotpRecord expected = taken.copyWith(row.result);
        EXPECT_TRUE(RecordSyncMarks::sameContent(merged, expected)) << merged.toCreatePayload().dump() << "\n"
                                                                    << expected.toCreatePayload().dump();
        EXPECT_EQ(RecordSyncMarks::of(merged), RecordSyncMarks::of(current));
        EXPECT_EQ(merged.id(), 7);
    }
}

} // namespace
