// The sync mark a record carries (its identity and when and where its last
// edit was made) travels in the create payload and in the sealed envelope as
// a passkey-list element that every passkey reader drops, and comes back
// from both.

#include "core/models/record_sync_mark.h"
#include "core/services/crypto/record_envelope.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

TotpRecord markedSample(bool withPasskey)
{
    TotpRecord record = TotpRecord().copyWith({.name = u"mark"_s, .secret = u"JBSWY3DPEHPK3PXP"_s});
    if (withPasskey) {
        PasskeyCredentialFields fields;
        fields.credentialId = u"cred-1"_s;
        fields.rpId = u"example.com"_s;
        record = record.copyWith({.passkeys = QList<PasskeyCredential>{PasskeyCredential(std::move(fields))}});
    }
    return RecordSyncMarks::with(record, RecordSyncMark{u"origin-1"_s, 1'700'000'000'123, u"device-a"_s, 41});
}

TEST(RecordSyncMarkTest, TravelsThroughThePayloadAndTheEnvelopeBesideRealPasskeys)
{
    for (const bool withPasskey : {false, true}) {
        SCOPED_TRACE(withPasskey);
        const TotpRecord record = markedSample(withPasskey);
        const RecordSyncMark expected{u"origin-1"_s, 1'700'000'000'123, u"device-a"_s, 41};

        // As the service returns what it was sent.
        Json returned = record.toCreatePayload();
        returned["id"] = 7;
        const TotpRecord read = TotpRecord::fromJson(returned);
        EXPECT_EQ(RecordSyncMarks::of(read), expected);
        EXPECT_EQ(read.passkeys().size(), withPasskey ? 1 : 0);

        // Sealed and opened by both envelope readers.
        const SecureBytes sealed = RecordEnvelope::serialize(record);
        const QByteArrayView json(sealed.constData(), sealed.size());
        for (const auto &opened :
             {RecordEnvelope::apply(TotpRecord(), json), RecordEnvelope::applyByTree(TotpRecord(), json)}) {
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(RecordSyncMarks::of(*opened), expected);
            EXPECT_EQ(opened->passkeys().size(), withPasskey ? 1 : 0);
            // Sealed again, it is written once, in the list, never as a member.
            const SecureBytes again = RecordEnvelope::serialize(*opened);
            const Json tree = Json::parse(std::string(again.constData(), size_t(again.size())));
            EXPECT_FALSE(tree.contains(RecordSyncMarks::kFieldKey));
            EXPECT_EQ(tree.at("passkeys").size(), withPasskey ? 2u : 1u);
        }
    }
}

TEST(RecordSyncMarkTest, PasskeyReadersDropItAndARecordWithoutOneIsWrittenAsBefore)
{
    const TotpRecord record = markedSample(false);
    // A reader of passkey lists, as every version reads them, finds none.
    EXPECT_TRUE(PasskeyCredential::parseList(record.toCreatePayload().at("passkeys")).isEmpty());

    const TotpRecord plain = RecordSyncMarks::without(record);
    EXPECT_FALSE(RecordSyncMarks::of(plain));
    EXPECT_FALSE(plain.toCreatePayload().contains("passkeys"));
    const SecureBytes sealed = RecordEnvelope::serialize(plain);
    EXPECT_FALSE(Json::parse(std::string(sealed.constData(), size_t(sealed.size()))).contains("passkeys"));
}

TEST(RecordSyncMarkTest, EditTimesDecideAndTheServiceStampOnlyStandsInForAMissingOne)
{
    const QDateTime serviceStamp = QDateTime::fromMSecsSinceEpoch(1'700'000'900'000, Qt::UTC);
    const TotpRecord early = RecordSyncMarks::with(TotpRecord().copyWith({.name = u"a"_s, .updatedAt = serviceStamp}),
                                                   RecordSyncMark{u"o"_s, 1'700'000'000'000, u"x"_s});
    const TotpRecord late =
        RecordSyncMarks::with(TotpRecord().copyWith({.name = u"a"_s, .updatedAt = serviceStamp.addSecs(-600)}),
                              RecordSyncMark{u"o"_s, 1'700'000'003'000, u"y"_s});
    // Arrived first (earlier stamp) but edited later.
    EXPECT_TRUE(RecordSyncMarks::editedAfter(late, early));
    EXPECT_FALSE(RecordSyncMarks::editedAfter(early, late));
    // A record without a mark counts by its update time.
    const TotpRecord unmarked = TotpRecord().copyWith({.name = u"a"_s, .updatedAt = serviceStamp});
    EXPECT_TRUE(RecordSyncMarks::editedAfter(unmarked, late));
    // An earlier edit of the same installation is its own, not a conflict.
    EXPECT_TRUE(RecordSyncMarks::isOwnEarlierEdit(RecordSyncMarks::with(early, {u"o"_s, 1, u"y"_s}), late, u"y"_s));
    EXPECT_FALSE(RecordSyncMarks::isOwnEarlierEdit(early, late, u"y"_s));
}

} // namespace

namespace {

// The record format reads "passkeys" given as the JSON text of a list as the
// list itself; the mark among its elements is read from it the same way, in
// a service record and in a sealed envelope alike.
TEST(RecordSyncMarkTest, APasskeyListSentAsTextStillCarriesTheMark)
{
    const TotpRecord record = markedSample(true);
    const RecordSyncMark expected{u"origin-1"_s, 1'700'000'000'123, u"device-a"_s, 41};
    Json asText = record.toCreatePayload();
    asText["passkeys"] = asText.at("passkeys").dump();
    asText["id"] = 7;
    const TotpRecord read = TotpRecord::fromJson(asText);
    EXPECT_EQ(read.passkeys().size(), 1);
    EXPECT_EQ(RecordSyncMarks::of(read), expected);

    Json envelope = Json::parse(
        std::string(RecordEnvelope::serialize(record).constData(), size_t(RecordEnvelope::serialize(record).size())));
    envelope["passkeys"] = envelope.at("passkeys").dump();
    const std::string text = envelope.dump();
    const QByteArrayView json(text.data(), qsizetype(text.size()));
    for (const auto &opened :
         {RecordEnvelope::apply(TotpRecord(), json), RecordEnvelope::applyByTree(TotpRecord(), json)}) {
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->passkeys().size(), 1);
        EXPECT_EQ(RecordSyncMarks::of(*opened), expected);
    }
    // Text that is no list holds no mark.
    EXPECT_FALSE(RecordSyncMarks::fromPasskeyList(Json("not a list")));
    EXPECT_FALSE(RecordSyncMarks::fromPasskeyList(Json("{\"syncOrigin\":\"o\"}")));
}

} // namespace
