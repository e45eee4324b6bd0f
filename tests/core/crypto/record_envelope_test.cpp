/*
 * Checks how the content of a record becomes a JSON envelope, is sealed under a key and is opened
 * again onto a record. Layout tests parse the output of RecordEnvelope::serialize directly;
 * reading tests seal hand-written JSON with openEnvelope, and round trips seal a whole record with
 * encryptRecord, both ending in decryptRecordWithStatus. Opening merges the envelope into a
 * starting record, so the starting values decide what a missing or null member leaves behind, and
 * after a failure they must still be there. The tests share the crypto service instance and one
 * key.
 */
#include "core/services/crypto/record_envelope.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/utils/format_exception.h"

#include <gtest/gtest.h>

#include <limits>

#include <QDateTime>

#include <functional>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

const QByteArray kEnvelopeKey = QByteArray::fromHex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");

VaultCryptoService &envelopeCrypto()
{
    return VaultCryptoService::instance();
}

PasskeyCredential samplePasskey()
{
    PasskeyCredentialFields fields;
    fields.credentialId = u"cred-1"_s;
    fields.rpId = u"example.com"_s;
    fields.rpName = u"Example"_s;
    fields.userHandle = u"handle"_s;
    fields.userName = u"alice"_s;
    fields.userDisplayName = u"Alice"_s;
    fields.privateKey = u"private-key-material"_s;
    fields.signCount = 3;
    fields.createdAt = u"2024-05-01T10:00:00.000Z"_s;
    return PasskeyCredential(fields);
}

// Digits 8 and period 60 differ from the 6 and 30 of an empty record, so a member lost on the way
// shows up. clientVersion is set although the envelope does not carry it, so that a round trip
// onto a shell without one can show it staying out.
TotpRecord fullEnvelopeRecord()
{
    return TotpRecord().copyWith({
        .id = 42,
        .name = u"  alice@example.com "_s,
        .issuer = u"Example"_s,
        .secret = u"JBFHX9CSUMMI2IFV"_s,
        .digits = 8,
        .period = 60,
        .algorithm = TotpAlgorithm::sha512,
        .iconKey = u"example"_s,
        .isArchived = true,
        .isFavorite = true,
        .password = u"hunter2"_s,
        .clientVersion = u"3.3.0"_s,
        .websiteUrl = u"https://example.com"_s,
        .notes = u"备注 notes"_s,
        .folder = u"Work"_s,
        .customFields = QList<VaultCustomField>{{u"f1"_s, u"PIN"_s, u"1234"_s, VaultCustomFieldType::hidden}},
        .passkeys = QList<PasskeyCredential>{samplePasskey()},
        .syncVersion = 9,
        .createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC),
        .updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC),
    });
}

// The record a row or server copy starts from before its payload is opened.
TotpRecord shell(const QString &payload)
{
    // The content members stay unset, so the texts and lists of an opened shell must come from its
    // payload. The id, syncVersion and createdAt repeat those of fullEnvelopeRecord; after opening
    // they are the shell's own.
    return TotpRecord().copyWith({.id = 42,
                                  .encryptedPayload = payload,
                                  .syncVersion = 9,
                                  .createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC)});
}

std::vector<std::string> memberOrder(const TotpRecord &record)
{
    const SecureBytes bytes = RecordEnvelope::serialize(record);
    // ordered_json keeps members as they stand in the text; the default nlohmann::json sorts them
    // by name and would hide a wrong order.
    const Json json = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

Json serializedJson(const TotpRecord &record)
{
    const SecureBytes bytes = RecordEnvelope::serialize(record);
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

// Seals `json` as a record payload and opens it onto `start`.
RecordDecryptResult openEnvelope(const QByteArray &json, const TotpRecord &start = TotpRecord())
{
    // encryptBytes takes the text as it is, so tests can seal JSON that serialize() does not
    // write, broken JSON included. Only the payload of `start` is then replaced; its other values
    // remain for the envelope to replace or keep.
    const QString payload = envelopeCrypto().encryptBytes(json, kEnvelopeKey);
    return envelopeCrypto().decryptRecordWithStatus(start.copyWith({.encryptedPayload = payload}), kEnvelopeKey);
}

// These thirteen members are written even for a record without values. custom_fields and passkeys
// follow them only when the record has some, and unknown members kept from an earlier envelope
// come before them.
const std::vector<std::string> kBaseOrder = {"name",        "issuer",   "secret",      "digits",      "period",
                                             "algorithm",   "icon_key", "is_archived", "is_favorite", "password",
                                             "website_url", "notes",    "folder"};

} // namespace

TEST(RecordEnvelope, SealedRecordOpensWithEveryContentField)
{
    const TotpRecord original = fullEnvelopeRecord();
    const QString payload = envelopeCrypto().encryptRecord(original, kEnvelopeKey);
    const RecordDecryptResult result = envelopeCrypto().decryptRecordWithStatus(shell(payload), kEnvelopeKey);
    ASSERT_TRUE(result.success);
    const TotpRecord &r = result.record;
    EXPECT_EQ(r.name(), u"alice@example.com"_s); // trimmed
    EXPECT_EQ(r.issuer(), u"Example"_s);
    EXPECT_EQ(r.secret(), u"JBFHX9CSUMMI2IFV"_s);
    EXPECT_EQ(r.digits(), 8);
    EXPECT_EQ(r.period(), 60);
    EXPECT_EQ(r.algorithm(), TotpAlgorithm::sha512);
    EXPECT_EQ(r.iconKey(), u"example"_s);
    EXPECT_TRUE(r.isArchived());
    EXPECT_TRUE(r.isFavorite());
    EXPECT_EQ(r.password(), u"hunter2"_s);
    EXPECT_EQ(r.websiteUrl(), u"https://example.com"_s);
    EXPECT_EQ(r.notes(), u"备注 notes"_s);
    EXPECT_EQ(r.folder(), u"Work"_s);
    EXPECT_EQ(r.customFields(), original.customFields());
    EXPECT_EQ(r.passkeys(), original.passkeys());
    // Each member that serialize() writes must be known to the reader; one that is not would turn
    // up here as an unknown field.
    EXPECT_TRUE(r.unknownEnvelopeFields().empty());
    // Bookkeeping travels beside the sealed text, never inside it.
    EXPECT_EQ(r.id(), 42);
    EXPECT_EQ(r.encryptedPayload(), payload);
    EXPECT_EQ(r.syncVersion(), 9);
    EXPECT_EQ(r.createdAt(), shell(payload).createdAt());
    EXPECT_FALSE(r.clientVersion().has_value());
}

TEST(RecordEnvelope, WritesItsMembersInTheFixedOrder)
{
    EXPECT_EQ(memberOrder(TotpRecord()), kBaseOrder);
    std::vector<std::string> full = kBaseOrder;
    full.push_back("custom_fields");
    full.push_back("passkeys");
    EXPECT_EQ(memberOrder(fullEnvelopeRecord()), full);

    // `json` is const, and operator[] on a const object requires the member to exist, so these
    // lookups rely on unset values being written as null and not left out.
    const Json json =
        serializedJson(TotpRecord().copyWith({.issuer = u" Acme "_s, .algorithm = TotpAlgorithm::sha256}));
    EXPECT_EQ(json["name"], "");
    EXPECT_EQ(json["issuer"], "Acme");
    EXPECT_TRUE(json["secret"].is_null());
    EXPECT_EQ(json["digits"], 6);
    EXPECT_EQ(json["period"], 30);
    EXPECT_EQ(json["algorithm"], "SHA256");
    EXPECT_EQ(json["is_archived"], false);
    for (const char *key : {"icon_key", "password", "website_url", "notes", "folder"})
        EXPECT_TRUE(json[key].is_null()) << key;
    // Compact: no white space between tokens.
    const SecureBytes bytes = RecordEnvelope::serialize(TotpRecord());
    EXPECT_TRUE(bytes.view().startsWith("{\"name\":\"\",\"issuer\":null,"));
}

TEST(RecordEnvelope, UnknownMembersAreKeptInTheirOrderAndSealedAgain)
{
    // The unknown members stand between known ones, and sorting them would give alpha, future,
    // zeta, so the check below can tell kept order from sorted order.
    const QByteArray envelope =
        R"({"zeta":1,"name":"bob","future":{"nested":[1,2,{"x":null}]},"digits":6,"alpha":"a","is_favorite":false,"isFavorite":true})";
    const RecordDecryptResult opened = openEnvelope(envelope);
    ASSERT_TRUE(opened.success);
    const Json &unknown = opened.record.unknownEnvelopeFields();
    std::vector<std::string> keys;
    for (auto it = unknown.begin(); it != unknown.end(); ++it)
        keys.push_back(it.key());
    // In the envelope's order, never sorted; the camelCase favourite is known.
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "future", "alpha"}));
    EXPECT_EQ(unknown["future"], Json::parse(R"({"nested":[1,2,{"x":null}]})"));
    EXPECT_FALSE(opened.record.isFavorite()); // "is_favorite" is present, so "isFavorite" is not read

    // On writing, the unknown members come first as a block, then the thirteen known ones;
    // `future` and `alpha`, which stood after `name`, do not return to their old places.
    std::vector<std::string> expected = {"zeta", "future", "alpha"};
    expected.insert(expected.end(), kBaseOrder.begin(), kBaseOrder.end());
    EXPECT_EQ(memberOrder(opened.record), expected);

    const QString resealed = envelopeCrypto().encryptRecord(opened.record, kEnvelopeKey);
    const RecordDecryptResult again = envelopeCrypto().decryptRecordWithStatus(shell(resealed), kEnvelopeKey);
    ASSERT_TRUE(again.success);
    EXPECT_EQ(again.record.unknownEnvelopeFields(), unknown);
    EXPECT_EQ(again.record.name(), u"bob"_s);
}

TEST(RecordEnvelope, KeptMembersThatNameKnownOnesKeepTheirPlace)
{
    // Here the kept members include two names the writer handles itself. `notes` keeps its second
    // place but takes the record's value, "fresh" instead of "stale"; `customFields` disappears;
    // the other twelve known members follow after `b`.
    const Json kept = Json::parse(R"({"a":1,"notes":"stale","customFields":[{"name":"old"}],"b":2})");
    const TotpRecord record = TotpRecord().copyWith({.notes = u"fresh"_s, .unknownEnvelopeFields = kept});
    std::vector<std::string> expected = {"a", "notes", "b"};
    for (const std::string &key : kBaseOrder)
        if (key != "notes") expected.push_back(key);
    // Without custom fields an older "customFields" is not written again.
    EXPECT_EQ(memberOrder(record), expected);
    EXPECT_EQ(serializedJson(record)["notes"], "fresh");
}

TEST(RecordEnvelope, CustomFieldsAndPasskeysInTheirAlternativeForms)
{
    // Two list entries are not objects and drop out, which leaves one custom field: the number 7
    // becomes the text "7", the name loses its blanks, the value keeps them, and "password" is
    // read as hidden. The passkeys arrive as a text holding JSON, and the entry without a
    // credentialId is dropped, so two become one.
    const RecordDecryptResult camel = openEnvelope(
        R"({"name":"n","customFields":[{"id":7,"name":" PIN ","value":" 1 ","type":"password"},"skip",3],"passkeys":"[{\"credentialId\":\"c1\"},{\"rpId\":\"no id\"}]"})");
    ASSERT_TRUE(camel.success);
    ASSERT_EQ(camel.record.customFields().size(), 1);
    EXPECT_EQ(camel.record.customFields()[0],
              VaultCustomField(u"7"_s, u"PIN"_s, u" 1 "_s, VaultCustomFieldType::hidden));
    ASSERT_EQ(camel.record.passkeys().size(), 1);
    EXPECT_EQ(camel.record.passkeys()[0].credentialId(), u"c1"_s);

    // A list member of the wrong type counts as an empty list. That differs from text members such
    // as name, where a number makes the whole envelope fail.
    const RecordDecryptResult notAList = openEnvelope(R"({"custom_fields":{"a":1},"passkeys":42})");
    ASSERT_TRUE(notAList.success);
    EXPECT_TRUE(notAList.record.customFields().isEmpty());
    EXPECT_TRUE(notAList.record.passkeys().isEmpty());
}

TEST(RecordEnvelope, MembersReplaceOrKeepTheRecordsValues)
{
    // The envelope below names only issuer, secret and is_archived, so these values show three
    // outcomes. Issuer is replaced; secret, password, digits and period stay; name, algorithm,
    // both flags, the custom fields and the unknown fields are reset, not kept.
    const TotpRecord start = TotpRecord().copyWith({.name = u"old"_s,
                                                    .issuer = u"Old Inc"_s,
                                                    .secret = u"OLDSECRET"_s,
                                                    .digits = 8,
                                                    .period = 60,
                                                    .algorithm = TotpAlgorithm::sha256,
                                                    .isArchived = true,
                                                    .isFavorite = true,
                                                    .password = u"old password"_s,
                                                    .customFields = QList<VaultCustomField>{{u"x"_s, u"y"_s, u"z"_s}},
                                                    .unknownEnvelopeFields = Json{{"gone", 1}}});
    const RecordDecryptResult r = openEnvelope(R"({"issuer":"  New Inc  ","secret":null,"is_archived":"true"})", start);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.record.name(), u""_s); // a missing name is the empty text
    EXPECT_EQ(r.record.issuer(), u"New Inc"_s);
    EXPECT_EQ(r.record.secret(), u"OLDSECRET"_s); // null keeps the record's own
    EXPECT_EQ(r.record.password(), u"old password"_s);
    EXPECT_EQ(r.record.digits(), 8); // absent: the record's own
    EXPECT_EQ(r.record.period(), 60);
    EXPECT_EQ(r.record.algorithm(), TotpAlgorithm::sha1); // absent: SHA-1
    EXPECT_FALSE(r.record.isArchived());                  // only the boolean true counts
    EXPECT_FALSE(r.record.isFavorite());
    EXPECT_TRUE(r.record.customFields().isEmpty());
    EXPECT_TRUE(r.record.unknownEnvelopeFields().empty());
}

// Another client's values are kept as they came (whole numbers within an
// int), so that the record is sealed again unchanged; the record then says
// its code cannot be shown here instead of showing a wrong one.
TEST(RecordEnvelope, DigitsAndPeriodAreKeptAsTheyCame)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // Fractions are cut off, so 8.9 gives 8 and 45.7 gives 45. Values beyond int stop at its
    // limits, where plain narrowing to 32 bits would turn 18446744073709551615 into -1 and
    // -9223372036854775808 into 0. The row with two nulls gets back the 8 and 60 of `start`. The
    // last row has digits and period that can be shown, so there the algorithm alone makes the
    // code unavailable.
    const struct
    {
        const char *json;
        int digits;
        int period;
        bool shownHere;
    } cases[] = {
        {R"({"digits":8,"period":30})", 8, 30, true},
        {R"({"digits":8.9,"period":45.7})", 8, 45, true},
        {R"({"digits":7,"period":5})", 7, 5, false},
        {R"({"digits":0,"period":0})", 0, 0, false},
        {R"({"digits":-8,"period":-30})", -8, -30, false},
        {R"({"digits":10,"period":300})", 10, 300, false},
        {R"({"digits":1e300,"period":1e300})", kMax, kMax, false},
        {R"({"digits":-1e300,"period":-1e300})", kMin, kMin, false},
        {R"({"digits":18446744073709551615,"period":18446744073709551615})", kMax, kMax, false},
        {R"({"digits":-9223372036854775808,"period":-9223372036854775808})", kMin, kMin, false},
        {R"({"digits":null,"period":null})", 8, 60, true},
        {R"({"digits":6,"period":30,"algorithm":"SHA224"})", 6, 30, false},
    };
    const TotpRecord start = TotpRecord().copyWith({.digits = 8, .period = 60});
    for (const auto &c : cases) {
        const RecordDecryptResult r = openEnvelope(c.json, start);
        ASSERT_TRUE(r.success) << c.json;
        EXPECT_EQ(r.record.digits(), c.digits) << c.json;
        EXPECT_EQ(r.record.period(), c.period) << c.json;
        EXPECT_EQ(r.record.codeShownHere(), c.shownHere) << c.json;
    }
}

TEST(RecordEnvelope, MalformedEnvelopesFailAndLeaveTheRecordAlone)
{
    // The rows cover known members of the wrong type, roots that are not objects, broken JSON and
    // bad UTF-8. Flags have no row, because a text for is_archived just reads as false. The empty
    // text fails because it was sealed as an envelope; a record whose payload is blank opens
    // successfully.
    const char *cases[] = {
        R"({"digits":"6"})",
        R"({"period":"30"})",
        R"({"digits":true})",
        R"({"algorithm":256})",
        R"({"name":5})",
        R"({"issuer":["a"]})",
        R"({"secret":{"x":1}})",
        R"({"icon_key":false})",
        R"({"password":1})",
        R"({"website_url":1})",
        R"({"notes":1})",
        R"({"folder":1})",
        R"([{"name":"array"}])",
        R"("text")",
        "",
        "not json",
        R"({"name":"unterminated")",
        "{\"name\":\"\xff\xfe\"}", // not UTF-8
    };
    const TotpRecord start = TotpRecord().copyWith({.id = 5, .name = u"keep"_s, .digits = 8});
    for (const char *json : cases) {
        const RecordDecryptResult r = openEnvelope(QByteArray(json), start);
        EXPECT_FALSE(r.success) << json;
        // For {"digits":"6"} a half-applied envelope could leave the empty text here, the reading
        // of a missing name; "keep" shows that nothing was applied.
        EXPECT_EQ(r.record.name(), u"keep"_s) << json;
        EXPECT_EQ(r.record.digits(), 8) << json;
    }
}

// In the last check the escaped quote between the two runs of brackets matters: a scan taking it
// for the end of the text would count the 500 braces behind it as nesting.
TEST(RecordEnvelope, DeepNestingIsRefusedShallowNestingKept)
{
    // The root object is a level itself, so `depth` brackets nest depth + 1 levels: kMaxDepth - 1
    // reaches the limit exactly and kMaxDepth goes one beyond.
    const auto nested = [](int depth) -> QByteArray {
        return "{\"name\":\"n\",\"future\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    };
    EXPECT_TRUE(openEnvelope(nested(RecordEnvelope::kMaxDepth - 1)).success);
    EXPECT_FALSE(openEnvelope(nested(RecordEnvelope::kMaxDepth)).success);
    EXPECT_FALSE(openEnvelope(nested(100'000)).success);
    // Brackets inside texts are not nesting.
    EXPECT_TRUE(openEnvelope("{\"notes\":\"" + QByteArray(500, '[') + "\\\"" + QByteArray(500, '{') + "\"}").success);
}

TEST(RecordEnvelope, PayloadStatesOtherThanAGoodEnvelope)
{
    const TotpRecord plain = TotpRecord().copyWith({.name = u"plain"_s});
    for (const QString &blank : {QString(), u"   "_s}) {
        const TotpRecord record = blank.isNull() ? plain : plain.copyWith({.encryptedPayload = blank});
        const RecordDecryptResult r = envelopeCrypto().decryptRecordWithStatus(record, kEnvelopeKey);
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.record.name(), u"plain"_s);
    }

    const QString payload = envelopeCrypto().encryptRecord(fullEnvelopeRecord(), kEnvelopeKey);
    const TotpRecord sealed = shell(payload).copyWith({.name = u"shell"_s});
    // One key has the right length but the wrong bytes, one is too short and one is empty. Opening
    // reports all three through `success` and does not throw, unlike sealing with a short key, and
    // the payload stays on the record for another try.
    for (const QByteArray &key : {QByteArray(32, 'x'), QByteArray(16, 'x'), QByteArray()}) {
        const RecordDecryptResult r = envelopeCrypto().decryptRecordWithStatus(sealed, key);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.record.name(), u"shell"_s);
        EXPECT_EQ(r.record.encryptedPayload(), payload);
    }
    const RecordDecryptResult garbage =
        envelopeCrypto().decryptRecordWithStatus(sealed.copyWith({.encryptedPayload = u"a:b:c"_s}), kEnvelopeKey);
    EXPECT_FALSE(garbage.success);
    EXPECT_EQ(garbage.record.name(), u"shell"_s);
}

TEST(RecordEnvelope, SealingNeedsA32ByteKey)
{
    EXPECT_THROW(envelopeCrypto().encryptRecord(fullEnvelopeRecord(), QByteArray(16, 'k')), FormatException);
    // Sealing the same record twice under one key gives different payloads, so equal content
    // cannot be recognised by comparing payloads.
    const QString a = envelopeCrypto().encryptRecord(fullEnvelopeRecord(), kEnvelopeKey);
    const QString b = envelopeCrypto().encryptRecord(fullEnvelopeRecord(), kEnvelopeKey);
    EXPECT_NE(a, b);
}

TEST(RecordEnvelope, CustomFieldsAndPasskeysUseTheirMapForms)
{
    const TotpRecord record = fullEnvelopeRecord().copyWith(
        {.customFields = QList<VaultCustomField>{{u"1"_s, u" Name "_s, u" value\n"_s, VaultCustomFieldType::url},
                                                 {QString(), u"x"_s, QString()}}});
    const Json json = serializedJson(record);
    Json fields = Json::array();
    for (const VaultCustomField &field : record.customFields())
        fields.push_back(field.toJson());
    Json passkeys = Json::array();
    for (const PasskeyCredential &passkey : record.passkeys())
        passkeys.push_back(passkey.toJson());
    // Both sides rely on toJson(), so a change of its format passes here; what is checked is that
    // the envelope uses that form unaltered. Comparing the dumped texts makes member order within
    // an entry count.
    EXPECT_EQ(json["custom_fields"].dump(), fields.dump());
    EXPECT_EQ(json["passkeys"].dump(), passkeys.dump());
}

TEST(RecordEnvelope, TextsWithAnyCharacterSurviveTheRoundTrip)
{
    // The last two units form a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, one
    // character to be written whole. It also ends the text with a non-blank, so trimming leaves
    // the name as it is.
    const QString awkward = u"quote\" back\\slash \u0001 tab\t 中文 "_s + QChar(0xD83D) + QChar(0xDE00);
    const TotpRecord record = TotpRecord().copyWith({.name = awkward, .password = awkward, .notes = awkward});
    const RecordDecryptResult r = envelopeCrypto().decryptRecordWithStatus(
        shell(envelopeCrypto().encryptRecord(record, kEnvelopeKey)), kEnvelopeKey);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.record.name(), awkward);
    EXPECT_EQ(r.record.notes(), awkward);
    EXPECT_EQ(r.record.password(), awkward);
}
