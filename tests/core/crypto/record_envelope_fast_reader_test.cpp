/*
 * Holds the single-pass envelope reader to the answers of the tree reader. Each text goes through
 * expectSameAsTree, which reads it with the fast reader, with the tree reader and with apply(),
 * all for the same base record, and compares the resulting records member by member. The table
 * test also fixes which texts the fast reader takes and which it leaves to the tree reader; the
 * damage test leaves that open and asks only for agreement. The base record is built anew for each
 * text, so one check cannot affect the next.
 */
#include "core/services/crypto/record_envelope.h"
#include "core/services/crypto/record_envelope_fast_reader.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// A record whose every field differs from a draft's, so that a member the
// envelope leaves out (or sets to null) shows whether the old value stays.
TotpRecord baseRecord()
{
    PasskeyCredentialFields passkey;
    passkey.credentialId = u"old-cred"_s;
    passkey.rpId = u"old.example"_s;
    return TotpRecord().copyWith({
        .id = 77,
        .name = u"old name"_s,
        .issuer = u"Old"_s,
        .secret = u"OLDSECRET"_s,
        .digits = 8,
        .period = 60,
        .algorithm = TotpAlgorithm::sha512,
        .iconKey = u"old-icon"_s,
        .isArchived = true,
        .isFavorite = true,
        .password = u"old password"_s,
        .websiteUrl = u"https://old.example"_s,
        .notes = u"old notes"_s,
        .folder = u"Old folder"_s,
        .customFields = QList<VaultCustomField>{{u"o1"_s, u"Old"_s, u"v"_s}},
        .passkeys = QList<PasskeyCredential>{PasskeyCredential(passkey)},
        .unknownEnvelopeFields = Json{{"kept", 1}},
    });
}

// The texts are picked to strain JSON writing and reading: a quote, a backslash, a tab, a line
// break and U+0001 have to be escaped, and the Chinese text and the emoji lie outside ASCII. With
// two custom fields and a passkey, the damage test also reaches nested lists and objects.
TotpRecord sampleReaderRecord()
{
    PasskeyCredentialFields passkey;
    passkey.credentialId = u"Y3JlZC0x"_s;
    passkey.rpId = u"accounts.example.com"_s;
    passkey.rpName = u"Example Accounts"_s;
    passkey.userHandle = u"dXNlcg"_s;
    passkey.userName = u"alice@example.com"_s;
    passkey.userDisplayName = u"Alice"_s;
    passkey.privateKey = u"MIGHAgEAMBMGByqGSM49AgEGCCqGSM49"_s;
    passkey.createdAt = u"2024-05-01T10:00:00.000Z"_s;
    passkey.lastUsedAt = u"2024-06-01T10:00:00.000Z"_s;
    return TotpRecord().copyWith({
        .name = u"alice@example.com"_s,
        .issuer = u"Example \"Corp\""_s,
        .secret = u"JBFHX9CSUMMI2IFV"_s,
        .period = 45,
        .algorithm = TotpAlgorithm::sha256,
        .isFavorite = true,
        .password = u"pa\\ss\tword"_s,
        .notes = u"line one\nline two 备用码 😀 \u0001"_s,
        .folder = u"Work"_s,
        .customFields =
            QList<VaultCustomField>{{u"f1"_s, u"PIN"_s, u"4711"_s, VaultCustomFieldType::hidden},
                                    {u"f2"_s, u"Support"_s, u"https://help.example.com"_s, VaultCustomFieldType::url}},
        .passkeys = QList<PasskeyCredential>{PasskeyCredential(passkey)},
    });
}

QByteArray sampleEnvelope()
{
    return RecordEnvelope::serialize(sampleReaderRecord()).toByteArray();
}

// QString's == treats a null text and an empty one as equal, so a reader giving QString() where
// the other gives "" would pass the first check. The second check tells them apart; `what` names
// the member in the failure message.
void expectSameText(const std::optional<QString> &a, const std::optional<QString> &b, const char *what)
{
    EXPECT_EQ(a, b) << what;
    if (a && b) {
        EXPECT_EQ(a->isNull(), b->isNull()) << what;
    }
}

// EXPECT is used throughout so that one run lists every member that differs. A member added to the
// envelope needs its own line here, or the two readers could disagree on it unnoticed.
void expectSameRecord(const TotpRecord &a, const TotpRecord &b)
{
    EXPECT_EQ(a.id(), b.id());
    expectSameText(a.name(), b.name(), "name");
    expectSameText(a.issuer(), b.issuer(), "issuer");
    expectSameText(a.secret(), b.secret(), "secret");
    EXPECT_EQ(a.digits(), b.digits());
    EXPECT_EQ(a.period(), b.period());
    EXPECT_EQ(a.algorithm(), b.algorithm());
    expectSameText(a.iconKey(), b.iconKey(), "icon_key");
    EXPECT_EQ(a.isArchived(), b.isArchived());
    EXPECT_EQ(a.isFavorite(), b.isFavorite());
    expectSameText(a.password(), b.password(), "password");
    expectSameText(a.websiteUrl(), b.websiteUrl(), "website_url");
    expectSameText(a.notes(), b.notes(), "notes");
    expectSameText(a.folder(), b.folder(), "folder");
    EXPECT_EQ(a.customFields(), b.customFields());
    EXPECT_EQ(a.passkeys(), b.passkeys());
    EXPECT_EQ(a.unknownEnvelopeFields(), b.unknownEnvelopeFields());
}

// The single-pass reader, where it takes a text, must give exactly what the
// tree reader gives; and apply() must agree with the tree reader everywhere.
void expectSameAsTree(const QByteArray &json, std::optional<bool> taken = std::nullopt)
{
    // Adds the text to every failure reported until the function returns, including those from
    // expectSameRecord, which do not say which text was being read.
    SCOPED_TRACE(json.toStdString());
    const TotpRecord base = baseRecord();
    const std::optional<TotpRecordChanges> fast = RecordEnvelopeFastReader::read(json);
    const std::optional<TotpRecord> tree = RecordEnvelope::applyByTree(base, json);
    if (taken) {
        EXPECT_EQ(fast.has_value(), *taken);
    }
    // A refusal by the fast reader says nothing about the text: {"extra":1,"name":"a"} is good
    // JSON that it leaves to the tree reader. A text it takes, however, must be one the tree
    // reader accepts too.
    if (fast) {
        ASSERT_TRUE(tree.has_value()) << "taken by the fast reader, refused by the tree reader";
        expectSameRecord(base.copyWith(*fast), *tree);
    }
    const std::optional<TotpRecord> applied = RecordEnvelope::apply(base, json);
    ASSERT_EQ(applied.has_value(), tree.has_value());
    if (applied) expectSameRecord(*applied, *tree);
}

// `taken` tells whether the fast reader returns changes, not whether the text is valid. As `json`
// is a C string, a text with a NUL byte inside cannot be a row here.
struct Case
{
    const char *json;
    bool taken;
};

TEST(RecordEnvelopeFastReaderTest, AgreesWithTheTreeReaderOnATableOfTexts)
{
    const std::vector<Case> cases = {
        // Shapes this version writes, and white space anywhere JSON allows it.
        {"{}", true},
        {" \n\t\r{ } \n", true},
        {R"({ "name" : "  Bob " , "issuer" : null , "secret" : "" })", true},
        {R"({"name":null,"notes":"   ","folder":"\u3000Work\u00a0"})", true},
        {"{\"name\":\"\xE3\x80\x80 Bob \xC2\xA0\",\"issuer\":\"\xEF\xBB\xBFX\"}", true},
        {R"({"notes":"a\nb\"c\\d\/e\b\f\r\t\u00e9\u4E2D\ud83d\ude00\u0000z"})", true},
        {"{\"notes\":\"\xF0\x9F\x98\x80 \xE4\xB8\xAD \xC3\xA9\"}", true},
        // Numbers: digits read as 6 or 8, the period clamped.
        {R"({"digits":8,"period":30})", true},
        {R"({"digits":7,"period":5})", true},
        {R"({"digits":-8,"period":-3})", true},
        {R"({"digits":0,"period":500})", true},
        {R"({"digits":-0,"period":0})", true},
        {R"({"digits":null,"period":null})", true},
        {R"({"period":999999999999999999})", true},
        {R"({"period":-999999999999999999})", true},
        {R"({"period":9999999999999999999})", false},
        {R"({"period":99999999999999999999999})", false},
        {R"({"digits":8.0})", false},
        {R"({"digits":8.5,"period":1e2})", false},
        {R"({"period":1E400})", false},
        {R"({"digits":"8"})", false},
        {R"({"digits":08})", false},
        {R"({"digits":-})", false},
        {R"({"digits":true})", false},
        // Flags: only the boolean true counts; is_favorite wins when not null.
        {R"({"is_archived":true,"is_favorite":false})", true},
        {R"({"is_archived":null,"is_favorite":null,"isFavorite":true})", true},
        {R"({"is_favorite":false,"isFavorite":true})", true},
        {R"({"isFavorite":false})", true},
        {R"({"is_archived":"true"})", false},
        {R"({"is_favorite":1})", false},
        {R"({"is_archived":tru})", false},
        // Algorithm, untrimmed by the reader.
        {R"({"algorithm":"SHA256"})", true},
        {R"({"algorithm":" sha512 "})", true},
        {R"({"algorithm":"md5"})", true},
        {R"({"algorithm":null})", true},
        {R"({"algorithm":1})", false},
        // Custom fields under either spelling; custom_fields wins unless null.
        {R"({"custom_fields":[]})", true},
        {R"({"custom_fields":null,"customFields":[{"id":"a","name":" N ","value":" v ","type":" Password "}]})", true},
        {R"({"custom_fields":[{"id":"b"}],"customFields":[{"id":"a"}]})", true},
        {R"({"customFields":[{"id":"a","type":"LINK"}],"custom_fields":[]})", true},
        {R"({"custom_fields":[null,{"id":null,"name":null,"value":null,"type":null},{}]})", true},
        {R"({"custom_fields":[{"type":"uri"},{"type":"secure"},{"type":"other"}]})", true},
        {R"({"custom_fields":[{"id":"a","value":5}]})", false},
        {R"({"custom_fields":[{"id":"a","value":{"x":[1]}}]})", false},
        {R"({"custom_fields":[{"id":"a","extra":"x"}]})", false},
        {R"({"custom_fields":[{"id":"a","id":"b"}]})", false},
        {R"({"custom_fields":[1]})", false},
        {R"({"custom_fields":"[]"})", false},
        {R"({"custom_fields":{}})", false},
        // Passkeys: an empty credential id drops the entry; fallbacks for names.
        {R"({"passkeys":[]})", true},
        {R"({"passkeys":null})", true},
        {R"({"passkeys":[null,{"credentialId":"  "},{"credentialId":"c","rpId":" rp ","rpName":null,)"
         R"("userName":"u","keyAlgorithm":-257,"signCount":-1,"discoverable":false,"lastUsedAt":"  "}]})",
         true},
        {R"({"passkeys":[{"credentialId":"c","keyAlgorithm":99999999999,"signCount":123456789012,)"
         R"("discoverable":null,"createdAt":" t ","lastUsedAt":null,"privateKey":" k "}]})",
         true},
        {R"({"passkeys":[{"credentialId":"c","keyAlgorithm":null,"signCount":null,"userDisplayName":"D"}]})", true},
        {R"({"passkeys":[{"credential_id":"c"}]})", false},
        {R"({"passkeys":[{"credentialId":"c","signCount":"3"}]})", false},
        {R"({"passkeys":[{"credentialId":"c","keyAlgorithm":1.5}]})", false},
        {R"({"passkeys":"[]"})", false},
        {R"({"passkeys":"[{\"credentialId\":\"c\"}]"})", false},
        {R"({"passkeys":{}})", false},
        // Anything else goes to the tree reader.
        {R"({"extra":1,"name":"a"})", false},
        {R"({"name":"a","name":"b"})", false},
        {R"({"na\u006de":"x"})", false},
        {R"({"name":5})", false},
        {R"({"name":true})", false},
        {R"({"notes":"\ud83d"})", false},
        {R"({"notes":"\ude00"})", false},
        {R"({"notes":"\ud83d\u0041"})", false},
        {R"({"notes":"\x"})", false},
        {R"({"notes":"\u12G4"})", false},
        {"{\"name\":\"\xFF\"}", false},
        {"{\"name\":\"\xC0\xAF\"}", false},
        {"{\"name\":\"\xED\xA0\x80\"}", false},
        {"{\"name\":\"\xF4\x90\x80\x80\"}", false},
        {"{\"name\":\"\xE4\xB8\"}", false},
        {"{\"name\":\"a\x01\"}", false},
        {"{\"name\":\"a\nb\"}", false},
        {"\xEF\xBB\xBF{}", false},
        {"{}x", false},
        {"{} {}", false},
        {"{", false},
        {"", false},
        {"[]", false},
        {"null", false},
        {R"({"name":"a",})", false},
        {R"({,"name":"a"})", false},
        {R"({"name" "a"})", false},
        {R"({"name":"a" "issuer":"b"})", false},
        {R"({"name":"unterminated)", false},
    };
    for (const Case &c : cases)
        expectSameAsTree(QByteArray(c.json), c.taken);
    // The length is given because construction from a C string would stop at the NUL and leave the
    // ten bytes {"name":"a instead of all fourteen.
    expectSameAsTree(QByteArray("{\"name\":\"a\0b\"}", 14), false);
    // The writer's own output has to be taken. If serialize() gained a member that the fast reader
    // refuses, this line would fail instead of such envelopes quietly going through the tree
    // reader.
    expectSameAsTree(sampleEnvelope(), true);
}

// Every cut and many one-byte changes of a full envelope: whatever the fast
// reader makes of them must match the tree reader.
TEST(RecordEnvelopeFastReaderTest, AgreesWithTheTreeReaderOnDamagedEnvelopes)
{
    const QByteArray envelope = sampleEnvelope();
    for (qsizetype length = 0; length < envelope.size(); ++length)
        expectSameAsTree(envelope.left(length));
    // Sized from the literal itself; the last replacement is a NUL byte.
    static constexpr char kReplacements[] = "\"\\,:{}[] n0-.e\x80\xFF\x01\0";
    // The literal holds eighteen characters and sizeof counts nineteen with its terminator, so
    // taking one off keeps the written NUL in the set and drops only the one the language adds.
    const QByteArray replacements(kReplacements, sizeof kReplacements - 1);
    for (qsizetype i = 0; i < envelope.size(); ++i) {
        for (const char c : replacements) {
            if (envelope[i] == c) continue;
            // Starts from the intact envelope each time, so that a text has exactly one changed
            // byte; writing to the copy detaches it and leaves `envelope` as it was.
            QByteArray damaged = envelope;
            damaged[i] = c;
            expectSameAsTree(damaged);
            // Stops after the first mismatch, since the loop tries up to eighteen texts per byte.
            // HasFailure() looks at the whole test, so a failed cut above also ends this loop
            // after its first replacement.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

} // namespace
