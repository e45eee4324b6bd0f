// The one weighing of a local edit against the service's copy of its record,
// and the one test of whether a newer version is an edit at all or only the
// version an edit was made on, sealed anew.

#include "core/services/sync/edit_base.h"
#include "core/services/sync/moved_copy_weighing.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TotpRecord sample(const QString &notes, const std::optional<RecordSyncMark> &mark,
                  const std::optional<QDateTime> &updatedAt = std::nullopt)
{
    TotpRecordChanges changes{.name = u"mail"_s, .secret = u"JBSWY3DPEHPK3PXP"_s, .notes = notes};
    if (updatedAt) changes.updatedAt = PreciseDateTime(*updatedAt);
    const TotpRecord record = TotpRecord().copyWith(changes);
    return mark ? RecordSyncMarks::with(record, *mark) : record;
}

// A version that holds the very edit an edit here was based on was only
// sealed anew; every difference in the mark, or a mark that cannot tell (no
// edit time), leaves it weighed as an edit.
TEST(EditBase, OnlyTheSameTimedMarkHoldsTheEditAnEditWasBasedOn)
{
    const RecordSyncMark base{u"o"_s, 100, u"a"_s};
    struct Case
    {
        std::optional<RecordSyncMark> theirs;
        std::optional<RecordSyncMark> base;
        bool holds;
    };
    const Case cases[] = {
        {base, base, true},
        {RecordSyncMark{u"o"_s, 101, u"a"_s}, base, false},
        {RecordSyncMark{u"o"_s, 100, u"b"_s}, base, false},
        {RecordSyncMark{u"p"_s, 100, u"a"_s}, base, false},
        {std::nullopt, base, false},
        {base, std::nullopt, false},
        {RecordSyncMark{u"o"_s, std::nullopt, u"a"_s}, RecordSyncMark{u"o"_s, std::nullopt, u"a"_s}, false},
    };
    for (const Case &each : cases) {
        const TotpRecord theirs = sample(u"n"_s, each.theirs);
        EXPECT_EQ((EditBase{5, each.base}.isHeldBy(theirs)), each.holds) << (&each - cases);
    }
}

TEST(MovedCopyWeighing, AVersionMovedOnlyPastTheBase)
{
    EXPECT_TRUE(MovedCopyWeighing::movedPast(6, 5));
    EXPECT_FALSE(MovedCopyWeighing::movedPast(5, 5));
    EXPECT_FALSE(MovedCopyWeighing::movedPast(4, 5));
    // A record never synced (version 0) moves past nothing it has.
    EXPECT_FALSE(MovedCopyWeighing::movedPast(0, 0));
}

TEST(MovedCopyWeighing, VerdictsForEachKindOfServiceCopy)
{
    const QString me = u"this-installation"_s;
    const RecordSyncMark base{u"o"_s, 1'000, u"elsewhere"_s};
    const RecordSyncMark mineMark{u"o"_s, 3'000, me};
    const TotpRecord mine = sample(u"mine"_s, mineMark);
    const QDateTime serviceStamp = QDateTime::fromMSecsSinceEpoch(9'000, Qt::UTC);
    struct Case
    {
        const char *what;
        TotpRecord theirs;
        EditBase base;
        MovedCopyVerdict verdict;
    };
    const Case cases[] = {
        {"an earlier edit of this installation (a lost reply)",
         sample(u"older own"_s, RecordSyncMark{u"o"_s, 2'000, me}), EditBase{1, base}, MovedCopyVerdict::sendMine},
        {"the base, sealed anew", sample(u"base"_s, base), EditBase{1, base}, MovedCopyVerdict::sendMine},
        {"this very content", sample(u"mine"_s, RecordSyncMark{u"o"_s, 2'500, u"other"_s}), EditBase{1, base},
         MovedCopyVerdict::alreadyThere},
        {"a later edit elsewhere", sample(u"theirs"_s, RecordSyncMark{u"o"_s, 4'000, u"other"_s}), EditBase{1, base},
         MovedCopyVerdict::keepTheirs},
        {"an earlier edit elsewhere", sample(u"theirs"_s, RecordSyncMark{u"o"_s, 2'000, u"other"_s}), EditBase{1, base},
         MovedCopyVerdict::keepMine},
        {"an edit without a mark, stamped later by the service", sample(u"theirs"_s, std::nullopt, serviceStamp),
         EditBase{1, base}, MovedCopyVerdict::keepTheirs},
        {"a later own edit (another start of this installation)",
         sample(u"newer own"_s, RecordSyncMark{u"o"_s, 5'000, me}), EditBase{1, base}, MovedCopyVerdict::keepTheirs},
        {"no base to tell by", sample(u"base"_s, base), EditBase{}, MovedCopyVerdict::keepMine},
    };
    for (const Case &each : cases)
        EXPECT_EQ(MovedCopyWeighing::weigh(each.theirs, mine, each.base, me), each.verdict) << each.what;
}

} // namespace
