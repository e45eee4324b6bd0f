// The one place where sync pairs a record with its twin among the service's
// records: the same identity first, whatever the content became, then the
// same account by content, never two conflict copies of other identities.

#include "core/models/record_sync_mark.h"
#include "core/services/sync/record_twin_index.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Starts from a default record and applies the arguments through copyWith, so two samples differ
// just in what their calls name. An empty origin returns the record without a sync mark, which is
// how the cases build a record that has no identity.
TotpRecord twinSample(qint64 id, const QString &name, const QString &secret, const QString &origin = {},
                      bool archived = false, const QString &issuer = {}, const QString &notes = {})
{
    TotpRecordChanges changes{.id = id, .name = name, .isArchived = archived};
    // Empty texts are left out of the changes instead of being stored, so a sample without a
    // secret keeps the default of a fresh record.
    if (!secret.isEmpty()) changes.secret = secret;
    if (!issuer.isEmpty()) changes.issuer = issuer;
    if (!notes.isEmpty()) changes.notes = notes;
    const TotpRecord record = TotpRecord().copyWith(changes);
    // The edit time and the editor are the same in every marked sample, so no case here can turn
    // on them; marks differ by origin alone.
    return origin.isEmpty() ? record : RecordSyncMarks::with(record, RecordSyncMark{origin, 1'000, u"x"_s});
}

// Two different secrets. On the service side below, records 1 and 4 share the first and records 2
// and 3 the second, so a secret alone does not settle the pairing.
const QString kSecretA = u"JBFHX9CSUMMI2IFV"_s;
const QString kSecretB = u"GEZDGNBVGY3TQOJQ"_s;

// Looks up one local record per case among the same six service records. The local id 100 is not
// used on the service side, so no pairing can come from equal ids.
TEST(RecordTwinIndex, PairsByIdentityThenByContent)
{
    const QList<TotpRecord> service{
        twinSample(1, u"mail"_s, kSecretA, u"o-mail"_s),
        twinSample(2, u"bank"_s, kSecretB, u"o-bank"_s),
        twinSample(3, u"bank"_s, kSecretB, u"o-bank-2"_s, false, u"Other"_s),
        twinSample(4, u"mail (conflict copy)"_s, kSecretA, u"o-copy"_s, true),
        twinSample(5, u"wifi"_s, {}, {}, false, {}, u"home"_s),
        twinSample(6, u"plain"_s, u"MZXW6YTBOI======"_s),
    };
    const RecordTwinIndex index(service);
    const auto none = [](qint64) { return false; };
    struct Case
    {
        const char *what;
        TotpRecord local;
        // Tells by id whether a service record is already claimed by another local record and so
        // may not be given out again.
        RecordTwinIndex::Reserved reserved;
        // Ids known to have been on the service. In the case that lists 100, the record has no
        // secret and is missing there, which is read as deleted and not as waiting for a twin.
        QSet<qint64> synced;
        std::optional<qint64> twin;
    };
    // When record 1 is reserved, the other holder of the first secret is record 4, an archived
    // copy of another identity, so nothing is left to pair. With the second secret, issuer Other
    // picks 3 over 2, while name b with issuer x fits neither and falls back to 2, the earlier in
    // the list.
    const Case cases[] = {
        {"the same identity, renamed and with another secret",
         twinSample(100, u"renamed"_s, kSecretB, u"o-mail"_s),
         none,
         {},
         1},
        {"the identity's record claimed already: content decides",
         twinSample(100, u"mail"_s, kSecretA, u"o-mail"_s),
         [](qint64 id) { return id == 1; },
         {},
         std::nullopt},
        {"one record of the secret", twinSample(100, u"mail"_s, kSecretA), none, {}, 1},
        {"several of one secret: the one of the same name and issuer",
         twinSample(100, u"bank"_s, kSecretB, {}, false, u"Other"_s),
         none,
         {},
         3},
        {"several of one secret, no name matches: the first",
         twinSample(100, u"b"_s, kSecretB, {}, false, u"x"_s),
         none,
         {},
         2},
        {"a conflict copy of another identity pairs with nothing but its own",
         twinSample(100, u"mail (conflict copy)"_s, kSecretA, u"o-other-copy"_s, true),
         [](qint64 id) { return id == 1; },
         {},
         std::nullopt},
        {"without a secret: the same name and notes",
         twinSample(100, u"wifi"_s, {}, {}, false, {}, u"home"_s),
         none,
         {},
         5},
        {"without a secret and other notes: none",
         twinSample(100, u"wifi"_s, {}, {}, false, {}, u"office"_s),
         none,
         {},
         std::nullopt},
        {"without a secret and synced before: deleted there",
         twinSample(100, u"wifi"_s, {}),
         none,
         {100},
         std::nullopt},
        {"a secret nobody has", twinSample(100, u"new"_s, u"KRSXG5CTMVRXEZLU"_s), none, {}, std::nullopt},
    };
    for (const Case &each : cases) {
        const auto at = index.findTwin(each.local, each.reserved, each.synced);
        // findTwin returns a position in index.records() while the cases name ids, so position 0
        // has to become id 1 before comparing. A missing twin stays nullopt.
        const std::optional<qint64> found = at ? std::optional<qint64>(index.records().at(*at).id()) : std::nullopt;
        EXPECT_EQ(found, each.twin) << each.what;
    }
}

// The name and the secret are the same in all these pairs, so the sync marks and the archived flag
// alone decide the answer.
TEST(RecordTwinIndex, WhichRecordsMayPairByContent)
{
    struct Case
    {
        const char *what;
        TotpRecord a;
        TotpRecord b;
        bool may;
    };
    // The refused pairs have an archived record with an identity facing a record that lacks that
    // identity. The last row shows that an archived record without an identity of its own is not
    // held back.
    const Case cases[] = {
        {"no identities", twinSample(1, u"a"_s, kSecretA), twinSample(2, u"a"_s, kSecretA, {}, true), true},
        {"one identity", twinSample(1, u"a"_s, kSecretA, u"o"_s), twinSample(2, u"a"_s, kSecretA), true},
        {"one identity on both", twinSample(1, u"a"_s, kSecretA, u"o"_s, true), twinSample(2, u"a"_s, kSecretA, u"o"_s),
         true},
        {"two active records added apart", twinSample(1, u"a"_s, kSecretA, u"o"_s),
         twinSample(2, u"a"_s, kSecretA, u"p"_s), true},
        {"two copies of one conflict", twinSample(1, u"a"_s, kSecretA, u"o"_s, true),
         twinSample(2, u"a"_s, kSecretA, u"p"_s, true), false},
        {"a copy and another identity's record", twinSample(1, u"a"_s, kSecretA, u"o"_s),
         twinSample(2, u"a"_s, kSecretA, u"p"_s, true), false},
        {"a copy and its original from an earlier version", twinSample(1, u"a"_s, kSecretA, u"o"_s, true),
         twinSample(2, u"a"_s, kSecretA), false},
        {"an archived record of an earlier version and an active one", twinSample(1, u"a"_s, kSecretA, u"o"_s),
         twinSample(2, u"a"_s, kSecretA, {}, true), true},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(RecordTwinIndex::mayPairByContent(each.a, each.b), each.may) << each.what;
        // The answer must not depend on which record is the local one, so each pair is asked both
        // ways.
        EXPECT_EQ(RecordTwinIndex::mayPairByContent(each.b, each.a), each.may) << each.what;
    }
}

// What a record made here, or an edit of a record deleted on the service,
// may be paired with by content.
TEST(RecordTwinIndex, EachKindOfLocalRecordPairsByItsOwnRules)
{
    // None of the local samples below carries the identity restored or copy, so a twin found here
    // comes from content and not from identity.
    const QList<TotpRecord> service{
        twinSample(1, u"mail"_s, kSecretA, u"restored"_s),
        twinSample(2, u"bank (conflict copy)"_s, kSecretB, u"copy"_s, true),
    };
    const RecordTwinIndex index(service);
    const auto none = [](qint64) { return false; };
    using Local = RecordTwinIndex::Local;
    struct Case
    {
        const char *what;
        TotpRecord local;
        // Selects the rules for the lookup. The same local record, mail 2 with the first secret,
        // finds nothing as a waiting create but finds record 1 in a full merge.
        Local kind;
        std::optional<qint64> twin;
    };
    const Case cases[] = {
        {"a renamed edit finds the record restored under a new identity",
         twinSample(5, u"mail renamed"_s, kSecretA, u"original"_s), Local::editOfDeleted, 1},
        {"an archived edit finds it too", twinSample(5, u"mail renamed"_s, kSecretA, u"original"_s, true),
         Local::editOfDeleted, 1},
        {"an edit never goes into another identity's copy", twinSample(6, u"bank"_s, kSecretB, u"bank"_s),
         Local::editOfDeleted, std::nullopt},
        {"a waiting create pairs only under its own name", twinSample(100, u"mail 2"_s, kSecretA, u"new"_s),
         Local::waitingCreate, std::nullopt},
        {"a waiting create of the same name", twinSample(100, u"mail"_s, kSecretA, u"new"_s), Local::waitingCreate, 1},
        {"the full merge pairs by the merge rules", twinSample(100, u"mail 2"_s, kSecretA, u"new"_s), Local::merged, 1},
    };
    for (const Case &each : cases) {
        // The local id is passed as synced before in every case. That stops a record without a
        // secret from pairing by name, but the samples here have secrets, so the kind decides.
        const auto at = index.findTwin(each.local, none, {each.local.id()}, each.kind);
        const std::optional<qint64> found = at ? std::optional<qint64>(index.records().at(*at).id()) : std::nullopt;
        EXPECT_EQ(found, each.twin) << each.what;
    }
}

} // namespace
