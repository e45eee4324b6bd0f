// Pairing a batch create's answer with the records sent, when the service
// answers with another number of records than it was sent.

#include "sync_test_support.h"

#include "core/models/record_sync_mark.h"
#include "core/services/sync/batch_reply_pairing.h"

using namespace synctest;

namespace {

TotpRecord marked(const QString &name, const QString &notes, const QString &origin, qint64 id)
{
    const TotpRecord record = draft(name).copyWith({.id = id, .notes = notes});
    return RecordSyncMarks::with(record, RecordSyncMark{origin, 1'000, u"here"_s});
}

// The service's answer to `sent`: its id and version, its content as sent.
TotpRecord answer(const TotpRecord &sent, qint64 id)
{
    return sent.copyWith({.id = id, .syncVersion = id * 10});
}

TEST(BatchReplyPairing, AShortAnswerPairsTwinsOfOneSecretByIdentityNotByOrder)
{
    // Two records of one name and secret that differ only in their notes,
    // and one more; the service answers for two of them, in another order.
    const QList<TotpRecord> records{marked(u"mail"_s, u"first"_s, u"origin-a"_s, 1'000'000'000'001),
                                    marked(u"mail"_s, u"second"_s, u"origin-b"_s, 1'000'000'000'002),
                                    marked(u"bank"_s, u"third"_s, u"origin-c"_s, 1'000'000'000'003)};
    const QList<TotpRecord> replies{answer(records.at(1), 7), answer(records.at(0), 8)};

    const QList<std::optional<TotpRecord>> kept = BatchReplyPairing::pair(records, records, replies, false);

    ASSERT_EQ(kept.size(), 3);
    ASSERT_TRUE(kept.at(0) && kept.at(1));
    EXPECT_EQ(kept.at(0)->id(), 8);
    EXPECT_EQ(kept.at(0)->notes(), u"first"_s);
    EXPECT_EQ(kept.at(1)->id(), 7);
    EXPECT_EQ(kept.at(1)->notes(), u"second"_s);
    EXPECT_FALSE(kept.at(2)); // no answer: created again on its own
}

TEST(BatchReplyPairing, WhatDecidesThatAnAnswerIsTheRecordSent)
{
    const TotpRecord plain = draft(u"mail"_s);
    const TotpRecord mine = marked(u"mail"_s, u""_s, u"origin-a"_s, 0);
    const TotpRecord sealed = plain.copyWith({.name = u""_s, .encryptedPayload = u"v2:sealed-a"_s});
    struct Case
    {
        const char *what;
        TotpRecord reply;
        TotpRecord sent;
        bool paired;
    };
    const Case cases[] = {
        {"same content, no identity", plain.copyWith({.id = 5}), plain, true},
        {"same content, spacing and case of the issuer", plain.copyWith({.id = 5, .issuer = u" acme "_s}), plain, true},
        {"other secret", plain.copyWith({.secret = u"ZZZZYYYYXXXXWWWW"_s}), plain, false},
        {"same identity, content changed by the service", mine.copyWith({.name = u"Mail"_s}), mine, true},
        {"same content, other identity", marked(u"mail"_s, u""_s, u"origin-b"_s, 5), mine, false},
        {"identity on one side only: content decides", plain, mine, true},
        {"same sealed text", sealed.copyWith({.id = 5}), sealed, true},
        {"other sealed text", sealed.copyWith({.encryptedPayload = u"v2:sealed-b"_s}), sealed, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BatchReplyPairing::isReplyTo(c.reply, c.sent), c.paired) << c.what;
}

} // namespace
