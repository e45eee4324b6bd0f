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

// Without a mark to tell (a record made by an earlier version or another
// client), the content tells: a version that holds what the base held, under
// whatever mark and seal, was only sealed anew. The digest is under this
// device's key: without the key, or under another, it tells nothing.
TEST(EditBase, TheSameContentHoldsAnUnmarkedBase)
{
    const QByteArray key(32, 'd');
    const TotpRecord base = sample(u"n"_s, std::nullopt);
    const QByteArray digest = EditBase::contentDigest(base, key);
    ASSERT_EQ(digest.size(), 32);
    struct Case
    {
        const char *what;
        TotpRecord theirs;
        QByteArray key;
        bool holds;
    };
    const Case cases[] = {
        {"the same content", sample(u"n"_s, std::nullopt), key, true},
        {"the same content with a mark given since", sample(u"n"_s, RecordSyncMark{u"o"_s, 100, u"b"_s}), key, true},
        {"the same content, updated later", sample(u"n"_s, std::nullopt, QDateTime::currentDateTimeUtc()), key, true},
        {"other notes", sample(u"m"_s, std::nullopt), key, false},
        {"a favourite switched", sample(u"n"_s, std::nullopt).copyWith({.isFavorite = true}), key, false},
        {"no key", sample(u"n"_s, std::nullopt), QByteArray(), false},
        {"another key", sample(u"n"_s, std::nullopt), QByteArray(32, 'e'), false},
    };
    for (const Case &each : cases)
        EXPECT_EQ((EditBase{5, std::nullopt, digest}.isHeldBy(each.theirs, each.key)), each.holds) << each.what;
    EXPECT_FALSE((EditBase{5, std::nullopt, {}}.isHeldBy(base, key))) << "no digest kept";
    EXPECT_TRUE(EditBase::contentDigest(base, QByteArray(31, 'd')).isEmpty());
    // Nothing of the content shows in the digest.
    EXPECT_FALSE(digest.contains("JBSWY3DP"));
}

// An edit is never older than the version it was made on, whatever this
// device's clock says.
TEST(EditBase, ANewEditIsNeverOlderThanItsBase)
{
    struct Case
    {
        const char *what;
        qint64 now;
        std::optional<RecordSyncMark> basedOn;
        qint64 editedAt;
    };
    const Case cases[] = {
        {"no base", 5'000, std::nullopt, 5'000},
        {"a base without an edit time", 5'000, RecordSyncMark{u"o"_s, std::nullopt, u"a"_s}, 5'000},
        {"a base made earlier", 5'000, RecordSyncMark{u"o"_s, 4'000, u"a"_s}, 5'000},
        {"a base made at this very millisecond", 5'000, RecordSyncMark{u"o"_s, 5'000, u"a"_s}, 5'001},
        {"a base made by a clock ahead of this one", 5'000, RecordSyncMark{u"o"_s, 7'200'000, u"a"_s}, 7'200'001},
    };
    for (const Case &each : cases)
        EXPECT_EQ(EditBase::editTimeOfNewEdit(each.now, each.basedOn), each.editedAt) << each.what;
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
    // A record made by an earlier version: no mark, only what it held.
    const QByteArray key(32, 'd');
    const EditBase unmarkedBase{1, std::nullopt, EditBase::contentDigest(sample(u"unmarked"_s, std::nullopt), key)};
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
        {"an unmarked base, sealed anew and stamped later by the service",
         sample(u"unmarked"_s, std::nullopt, serviceStamp), unmarkedBase, MovedCopyVerdict::sendMine},
        {"an edit of an unmarked base, stamped later by the service", sample(u"theirs"_s, std::nullopt, serviceStamp),
         unmarkedBase, MovedCopyVerdict::keepTheirs},
    };
    for (const Case &each : cases)
        EXPECT_EQ(MovedCopyWeighing::weigh(each.theirs, mine, each.base, me, key), each.verdict) << each.what;
}

} // namespace

namespace {

// An edit this installation sent is replaced, unweighed, only by a version
// sent over an older one than it; a version made on it, or one that cannot
// say what it was based on, replaced nothing.
TEST(MovedCopyWeighing, AnOwnEditReplacedByAVersionNotBasedOnIt)
{
    const QString me = u"me"_s;
    const TotpRecord held = sample(u"mine"_s, RecordSyncMark{u"o"_s, 2'000, me, 4}).copyWith({.syncVersion = 6});
    auto theirs = [](std::optional<qint64> base, const QString &by = u"b"_s, const QString &origin = u"o"_s,
                     qint64 version = 7) {
        return sample(u"theirs"_s, RecordSyncMark{origin, 1'500, by, base}).copyWith({.syncVersion = version});
    };
    struct Case
    {
        const char *what;
        TotpRecord theirs;
        bool replaced;
    };
    const Case cases[] = {
        {"sent over the version before mine", theirs(5), true},
        {"sent over my version", theirs(6), false},
        {"sent over a later version", theirs(7), false},
        {"no base (an earlier version of the app)", theirs(std::nullopt), false},
        {"another identity", theirs(5, u"b"_s, u"p"_s), false},
        {"my own edit", theirs(5, me), false},
        {"not newer than mine", theirs(5, u"b"_s, u"o"_s, 6), false},
    };
    for (const Case &each : cases)
        EXPECT_EQ(MovedCopyWeighing::replacedOwnEdit(held, 6, each.theirs, me), each.replaced) << each.what;
    // Only an edit of this installation is its to bring back.
    EXPECT_FALSE(MovedCopyWeighing::replacedOwnEdit(held, 6, theirs(5), u"someone else"_s));
}

} // namespace
