/*
 * Checks TotpRecord, the value type for one vault entry: reading it from JSON, writing it as a
 * storage map or a create payload, copying it with changes, and deriving display texts and the
 * otpauth URL. Most tests build a record with fromJson or with the draft helper, then compare
 * getters or the exact dumped text, so key order and null handling are part of what is checked.
 * Reading is strict about types for most fields and lenient for flags, ids and lists. The last
 * test covers the separate parsing and naming of hash algorithms.
 */
#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/utils/json_read.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Builds a record through copyWith on an empty one, so a test names just the fields it cares about
// and the rest keep their defaults. Texts pass through the same cleaning as in any other copy.
TotpRecord draft(const TotpRecordChanges &changes)
{
    return TotpRecord().copyWith(changes);
}

// Holds a value for each key the storage map can carry, in the exact order toJson writes them,
// without spaces between tokens. Tests compare dumps against it, so a new or moved key in toJson
// has to be changed here too. The times carry milliseconds and a Z because that is how they are
// written back.
const char *kFullStorageMap = R"({"id":123,"name":"bob@example.com","issuer":"Acme","secret":"JBSWY3DPEHPK3PXP",)"
                              R"("digits":8,"period":60,"algorithm":"SHA256","icon_key":"acme","is_archived":true,)"
                              R"("is_favorite":true,"password":"pw","client_version":"3.2.1",)"
                              R"("website_url":"https://acme.example","notes":"note","folder":"Work",)"
                              R"("created_at":"2024-01-02T03:04:05.006Z","updated_at":"2024-02-03T04:05:06.007Z",)"
                              R"("custom_fields":[{"id":"f1","name":"PIN","value":"1234","type":"hidden"}],)"
                              R"("passkeys":[{"credentialId":"c1","rpId":"acme.example","rpName":"Acme",)"
                              R"("userHandle":"u1","userName":"bob","userDisplayName":"Bob","keyAlgorithm":-7,)"
                              R"("privateKey":"k","signCount":2,"discoverable":true,"createdAt":"2024-01-01",)"
                              R"("lastUsedAt":null}],"encrypted_payload":"v2:abc","sync_version":9})";

} // namespace

TEST(TotpRecord, DraftDefaults)
{
    const TotpRecord record;
    EXPECT_EQ(record.id(), 0);
    EXPECT_EQ(record.digits(), 6);
    EXPECT_EQ(record.period(), 30);
    EXPECT_EQ(record.algorithm(), TotpAlgorithm::sha1);
    EXPECT_FALSE(record.isArchived() || record.isFavorite());
    EXPECT_TRUE(record.customFields().isEmpty() && record.passkeys().isEmpty());
    // The unknown fields must start as an empty object, not as JSON null, which is what a
    // default-constructed Json would be.
    EXPECT_TRUE(record.unknownEnvelopeFields().is_object() && record.unknownEnvelopeFields().empty());
    EXPECT_EQ(record.syncVersion(), 0);
    EXPECT_FALSE(record.issuer() || record.secret() || record.createdAt() || record.vaultUpdatedAt());
}

TEST(TotpRecord, StorageMapRoundTripsInItsKeyOrder)
{
    const Json map = Json::parse(kFullStorageMap);
    const TotpRecord record = TotpRecord::fromJson(map);
    // Comparing dumps rather than values also catches a changed key order. The second pass shows
    // that the output is stable: reading what was written yields the same text again.
    EXPECT_EQ(record.toJson().dump(), map.dump());
    EXPECT_EQ(TotpRecord::fromJson(record.toJson()).toJson().dump(), map.dump());

    EXPECT_EQ(record.id(), 123);
    EXPECT_EQ(record.algorithm(), TotpAlgorithm::sha256);
    EXPECT_EQ(record.createdAt(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC));
    // Stops the test before the element access below, which would be out of bounds on an empty
    // list.
    ASSERT_EQ(record.customFields().size(), 1);
    EXPECT_EQ(record.customFields()[0].type(), VaultCustomFieldType::hidden);
    ASSERT_EQ(record.passkeys().size(), 1);
    EXPECT_EQ(record.passkeys()[0].userDisplayName(), u"Bob"_s);
    EXPECT_EQ(record.encryptedPayload(), u"v2:abc"_s);
    EXPECT_EQ(record.syncVersion(), 9);
}

TEST(TotpRecord, CreatePayloadHasItsOwnKeysInOrder)
{
    const TotpRecord record = TotpRecord::fromJson(Json::parse(kFullStorageMap));
    // Compared with the storage map, the payload leaves out id, both times and sync_version, and
    // writes the icon under iconKey alone. The client version, website and encrypted payload are
    // each written under both spellings with the same value. The expected text is parsed and
    // dumped again, so just content and order count.
    const Json expected =
        Json::parse(R"({"name":"bob@example.com","issuer":"Acme","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":60,)"
                    R"("algorithm":"SHA256","iconKey":"acme","is_archived":true,"is_favorite":true,"password":"pw",)"
                    R"("client_version":"3.2.1","clientVersion":"3.2.1","website_url":"https://acme.example",)"
                    R"("websiteUrl":"https://acme.example","notes":"note","folder":"Work",)"
                    R"("custom_fields":[{"id":"f1","name":"PIN","value":"1234","type":"hidden"}],)"
                    R"("passkeys":[{"credentialId":"c1","rpId":"acme.example","rpName":"Acme",)"
                    R"("userHandle":"u1","userName":"bob","userDisplayName":"Bob","keyAlgorithm":-7,)"
                    R"("privateKey":"k","signCount":2,"discoverable":true,"createdAt":"2024-01-01",)"
                    R"("lastUsedAt":null}],"encrypted_payload":"v2:abc","encryptedPayload":"v2:abc"})");
    EXPECT_EQ(record.toCreatePayload().dump(), expected.dump());

    // Empty custom fields, empty passkeys and an absent encrypted payload are left out altogether,
    // while other unset fields are written as null. The client version is never null: without one
    // the default is written, under both spellings.
    const Json bare = draft({.name = u"n"_s}).toCreatePayload();
    EXPECT_EQ(bare.dump(), R"({"name":"n","issuer":null,"secret":null,"digits":6,"period":30,"algorithm":"SHA1",)"
                           R"("iconKey":null,"is_archived":false,"is_favorite":false,"password":null,)"
                           R"("client_version":"3.3.0","clientVersion":"3.3.0","website_url":null,)"
                           R"("websiteUrl":null,"notes":null,"folder":null})");
    EXPECT_FALSE(bare.contains("id"));
}

TEST(TotpRecord, MinimalRecordWritesNullsAndDefaults)
{
    // The secret loses its outer whitespace and its inner spaces, but an inner tab stays: " AB
    // CD\tEF " becomes "ABCD\tEF". A blank client version turns into the default, and a blank
    // encrypted payload counts as absent, so its key is missing from the map.
    const TotpRecord record =
        draft({.name = u" n "_s, .secret = u" AB CD\tEF "_s, .clientVersion = u"  "_s, .encryptedPayload = u"  "_s});
    EXPECT_EQ(record.toJson().dump(),
              R"({"id":0,"name":"n","issuer":null,"secret":"ABCD\tEF","digits":6,"period":30,"algorithm":"SHA1",)"
              R"("icon_key":null,"is_archived":false,"is_favorite":false,"password":null,"client_version":"3.3.0",)"
              R"("website_url":null,"notes":null,"folder":null,"created_at":null,"updated_at":null})");
}

TEST(TotpRecord, CamelCaseKeysAreAcceptedOnRead)
{
    // Each of these keys appears in its camelCase spelling alone, so none of the results can come
    // from a snake_case fallback.
    const Json map = Json::parse(R"({"name":"n","encryptedPayload":" p ","customFields":[{"name":"x"}],)"
                                 R"("isArchived":true,"isFavorite":true,"clientVersion":"1.0",)"
                                 R"("websiteUrl":"w","iconKey":"i","syncVersion":4})");
    const TotpRecord record = TotpRecord::fromJson(map);
    EXPECT_EQ(record.encryptedPayload(), u"p"_s);
    EXPECT_EQ(record.customFields().size(), 1);
    EXPECT_TRUE(record.isArchived());
    EXPECT_TRUE(record.isFavorite());
    EXPECT_EQ(record.clientVersion(), u"1.0"_s);
    EXPECT_EQ(record.websiteUrl(), u"w"_s);
    EXPECT_EQ(record.iconKey(), u"i"_s);
    EXPECT_EQ(record.syncVersion(), 4);
}

TEST(TotpRecord, KeyPrecedenceFollowsEachPair)
{
    // The order is not the same for every pair: the icon key and the sync version prefer
    // camelCase, while the website, the flags and the client version prefer snake_case. Swapping
    // one order would change which value wins when a map carries both.
    const TotpRecord record = TotpRecord::fromJson(
        Json::parse(R"({"icon_key":"snake","iconKey":"camel","sync_version":1,"syncVersion":2,)"
                    R"("website_url":"snake","websiteUrl":"camel","is_archived":null,"isArchived":true,)"
                    R"("is_favorite":"true","isFavorite":true,"client_version":null,"clientVersion":"c"})"));
    EXPECT_EQ(record.iconKey(), u"camel"_s);
    EXPECT_EQ(record.syncVersion(), 2);
    EXPECT_EQ(record.websiteUrl(), u"snake"_s);
    EXPECT_TRUE(record.isArchived());  // a null first key gives way to the next
    EXPECT_FALSE(record.isFavorite()); // the text true is not the boolean
    EXPECT_EQ(record.clientVersion(), u"c"_s);
    // The first key holds a value, so it decides, even though it is not a boolean; the true under
    // the second key is not consulted.
    EXPECT_FALSE(TotpRecord::fromJson(Json::parse(R"({"is_archived":"true","isArchived":true})")).isArchived());
}

// Values another client wrote are kept as they came (whole numbers, within
// an int): brought into range they would show a wrong code and be written
// back changed. The record says whether its code can be shown here.
TEST(TotpRecord, DigitsAndPeriodFromOutsideAreKeptAsTheyCame)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case
    {
        const char *json;
        int digits;
        int period;
        bool shownHere;
    };
    // Missing or null gives 6 and 30. Fractions are cut toward zero, so 8.9 gives 8 and 29.9 gives
    // 29. Numbers beyond an int stop at its nearest limit instead of wrapping: 1099511627776 gives
    // kMax and -1e300 gives kMin. With 8 digits a period of 29 can be shown and one of 300 cannot,
    // so the period can rule a code out by itself.
    const Case cases[] = {
        {R"({})", 6, 30, true},
        {R"({"digits":7,"period":5})", 7, 5, false},
        {R"({"digits":8.0,"period":300})", 8, 300, false},
        {R"({"digits":8.9,"period":29.9})", 8, 29, true},
        {R"({"digits":19,"period":0})", 19, 0, false},
        {R"({"digits":-1,"period":1099511627776})", -1, kMax, false},
        {R"({"digits":1e300,"period":-1e300})", kMax, kMin, false},
        {R"({"digits":18446744073709551615,"period":18446744073709551615})", kMax, kMax, false},
        {R"({"digits":-9223372036854775808,"period":-9223372036854775808})", kMin, kMin, false},
        {R"({"digits":null,"period":null})", 6, 30, true},
        {R"({"digits":6,"period":120.5})", 6, 120, true},
        {R"({"digits":8,"period":10,"algorithm":"MD5"})", 8, 10, false},
    };
    for (const Case &c : cases) {
        const TotpRecord record = TotpRecord::fromJson(Json::parse(c.json));
        EXPECT_EQ(record.digits(), c.digits) << c.json;
        EXPECT_EQ(record.period(), c.period) << c.json;
        EXPECT_EQ(record.codeShownHere(), c.shownHere) << c.json;
        // The written value must equal the one read, even when no code can be shown for it;
        // otherwise saving a record here would alter it for other clients.
        EXPECT_EQ(record.toJson().at("digits"), c.digits) << c.json;
        EXPECT_EQ(record.toJson().at("period"), c.period) << c.json;
    }
}

TEST(TotpRecord, IdReadsNumbersAndDecimalTexts)
{
    const std::pair<Json, qint64> cases[] = {
        {Json(42), 42},
        {Json(42.9), 42},
        {Json(" 42 "), 42},
        {Json("\uFEFF7"), 7},
        {Json("abc"), 0},
        {Json(true), 0},
        {Json("0x1F"), 0},
        {Json("1e3"), 0},
        {Json("99999999999999999999"), 0},
        {Json(1e300), 0},
        {Json(nullptr), 0},
        {Json::array({1}), 0},
        {Json(1700000000000000LL), 1700000000000000LL},
    };
    for (const auto &[value, id] : cases) {
        Json map = {{"id", value}};
        EXPECT_EQ(TotpRecord::fromJson(map).id(), id) << value.dump();
    }
}

TEST(TotpRecord, TextRulesOnRead)
{
    // Blank means different things per field: a blank secret or encrypted payload becomes null,
    // while a blank issuer or password becomes an empty text. In a folder a run of spaces and
    // punctuation turns into a single underscore, so "Work  !  Mail" reads as "Work_Mail". The
    // algorithm is trimmed and read without regard to case.
    const TotpRecord record = TotpRecord::fromJson(
        Json::parse(R"({"secret":"   ","encrypted_payload":"","issuer":"","password":"  ","notes":" n ",)"
                    R"("folder":"Work  !  Mail","algorithm":" sha512 "})"));
    EXPECT_EQ(record.secret(), std::nullopt);
    EXPECT_EQ(record.encryptedPayload(), std::nullopt);
    EXPECT_EQ(record.name(), QString());
    EXPECT_EQ(record.issuer(), QString()); // an empty issuer stays empty, not null
    ASSERT_TRUE(record.issuer().has_value());
    EXPECT_EQ(record.password(), QString());
    EXPECT_EQ(record.notes(), u"n"_s);
    EXPECT_EQ(record.folder(), u"Work_Mail"_s);
    EXPECT_EQ(record.algorithm(), TotpAlgorithm::sha512);

    // With nothing left after cleaning, the folder is null and not an empty text or a lone
    // underscore.
    EXPECT_EQ(TotpRecord::fromJson(Json::parse(R"({"folder":"!?,."})")).folder(), std::nullopt);
    // A text that is no date gives no time instead of failing the read; a number in the same place
    // does fail, as the next test shows.
    EXPECT_EQ(TotpRecord::fromJson(Json::parse(R"({"created_at":"not a date","updated_at":""})")).createdAt(),
              std::nullopt);
}

TEST(TotpRecord, WrongJsonTypesFailTheRead)
{
    // Each map has a value of a type its field does not accept. Numbers given as text are refused
    // too, so "8" for digits throws, although the id accepts decimal texts.
    const char *failing[] = {
        R"({"secret":5})",
        R"({"encrypted_payload":[]})",
        R"({"encryptedPayload":{}})",
        R"({"name":1})",
        R"({"issuer":true})",
        R"({"algorithm":256})",
        R"({"iconKey":1})",
        R"({"icon_key":1})",
        R"({"password":1})",
        R"({"client_version":3})",
        R"({"clientVersion":3})",
        R"({"website_url":1})",
        R"({"websiteUrl":1})",
        R"({"notes":false})",
        R"({"folder":1})",
        R"({"created_at":1700000000})",
        R"({"updated_at":[]})",
        R"({"digits":"8"})",
        R"({"period":"30"})",
        R"({"syncVersion":"1"})",
        R"({"sync_version":true})",
        R"({"vaultUpdatedAt":"5"})",
        // the first present key decides, even when a later one would be fine
        R"({"encrypted_payload":1,"encryptedPayload":"p"})",
    };
    for (const char *json : failing) {
        EXPECT_THROW(TotpRecord::fromJson(Json::parse(json)), JsonTypeError) << json;
    }
    // When the value as a whole is not an object, the read fails with FormatException;
    // JsonTypeError is for a wrong member inside one. Callers that tell the two apart depend on
    // this.
    EXPECT_THROW(TotpRecord::fromJson(Json::array()), FormatException);
    EXPECT_THROW(TotpRecord::fromJson(Json("text")), FormatException);

    // The id, the flags and both lists accept any type and fall back to a default, and null is
    // accepted where a wrong type would throw.
    const char *tolerated[] = {
        R"({"id":{},"is_archived":"yes","is_favorite":1,"custom_fields":"x","passkeys":5})",
        R"({"custom_fields":[1,"a",null,{"name":"ok"}],"passkeys":"{bad"})",
        R"({"secret":null,"digits":null,"created_at":null})",
    };
    for (const char *json : tolerated)
        EXPECT_NO_THROW(TotpRecord::fromJson(Json::parse(json))) << json;
    // Unusable list elements are dropped one by one: of the number, the text, the null and the
    // object, only the object remains.
    EXPECT_EQ(TotpRecord::fromJson(Json::parse(tolerated[1])).customFields().size(), 1);
}

TEST(TotpRecord, VaultStampIsReadButNeverWritten)
{
    // The stamp is cut to whole units, from 1700000000123.7 to 1700000000123. Since toJson leaves
    // it out, it does not survive a round trip through the storage map. The sync version is left
    // out as well here, because it is 0.
    const TotpRecord record = TotpRecord::fromJson(Json::parse(R"({"vaultUpdatedAt":1700000000123.7})"));
    EXPECT_EQ(record.vaultUpdatedAt(), 1700000000123LL);
    EXPECT_FALSE(record.toJson().contains("vaultUpdatedAt"));
    EXPECT_FALSE(record.toJson().contains("sync_version"));
    // Out-of-range numbers give each field its own unset value: null for the optional stamp, 0 for
    // the sync version. They are not clamped as digits and period are.
    EXPECT_EQ(TotpRecord::fromJson(Json::parse(R"({"vaultUpdatedAt":1e40})")).vaultUpdatedAt(), std::nullopt);
    EXPECT_EQ(TotpRecord::fromJson(Json::parse(R"({"syncVersion":-1e40})")).syncVersion(), 0);
}

TEST(TotpRecord, PasskeysFromListOrJsonText)
{
    const Json list = Json::parse(R"([{"credentialId":"a"},{"rpId":"x"},{"credentialId":"b"}])");
    const TotpRecord fromList = TotpRecord::fromJson(Json{{"passkeys", list}});
    // Here the value is a JSON string whose content is the list, and it must read the same as the
    // list itself. The middle element has no credential id and is dropped in both forms.
    const TotpRecord fromText = TotpRecord::fromJson(Json{{"passkeys", list.dump()}});
    ASSERT_EQ(fromList.passkeys().size(), 2);
    EXPECT_EQ(fromList.passkeys(), fromText.passkeys());
    EXPECT_EQ(fromList.passkeys()[1].credentialId(), u"b"_s);
    EXPECT_TRUE(TotpRecord::fromJson(Json{{"passkeys", "not json"}}).passkeys().isEmpty());
}

TEST(TotpRecord, LocalTimesAreWrittenWithoutZone)
{
    // The time is in the zone of the machine, yet the expected text is the same everywhere,
    // because local times are written as their clock reading with no Z or offset.
    const QDateTime local(QDate(2024, 6, 1), QTime(12, 0, 0, 5), Qt::LocalTime);
    const TotpRecord record = draft({.name = u"n"_s, .createdAt = local});
    EXPECT_EQ(record.toJson()["created_at"], "2024-06-01T12:00:00.005");
    const TotpRecord back = TotpRecord::fromJson(record.toJson());
    // A text without a zone has to be read as local time. Reading it as UTC would shift the moment
    // by the machine's offset and break the round trip.
    EXPECT_EQ(back.createdAt()->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(back.createdAt(), local);
}

TEST(TotpRecord, ServiceTimesKeepTheirMicrosecondsInEveryForm)
{
    // Written back as the service wrote them, so that a server time equals its
    // local copy after a round trip through the record map and the row store.
    const std::string created = "2024-01-02T03:04:05.006789Z";
    const std::string updated = "2024-02-03T04:05:06.000001Z";
    // QDateTime resolves milliseconds, so by itself it would keep .006 of .006789. The remaining
    // digits have to travel along with the record's times for the checks below to hold.
    const TotpRecord record =
        TotpRecord::fromJson(Json{{"id", 7}, {"name", "n"}, {"created_at", created}, {"updated_at", updated}});
    EXPECT_EQ(record.toJson()["created_at"], created);
    EXPECT_EQ(record.toJson()["updated_at"], updated);
    EXPECT_EQ(TotpRecord::fromJson(record.toJson()).toJson(), record.toJson());

    // The row takes the times straight from the record, so the microseconds must survive that
    // hand-over as well as the writing.
    const EncryptedVaultRow row(record.id(), 1, 1, record.createdAt(), record.updatedAt(),
                                VaultRowEncryptionMode::device, u"payload"_s, false, std::nullopt);
    EXPECT_EQ(row.toJson()["created_at"], created);
    EXPECT_EQ(row.toJson()["updated_at"], updated);
    // Going through bytes, not the Json value, covers parsing the row's text as well.
    const auto text = QByteArray::fromStdString(row.toJson().dump());
    const auto back = EncryptedVaultRow::fromJsonText(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toJson()["updated_at"], updated);
    // Compares the two times as instants, in addition to the text comparison above.
    EXPECT_TRUE(back->updatedAt()->sameInstant(*record.updatedAt()));

    // Moving to UTC, as the local store does, keeps them as well.
    EXPECT_EQ(IsoDateTime::format(record.updatedAt()->toUTC()), QString::fromStdString(updated));
}

TEST(TotpRecord, DisplayTitleAndSubtitle)
{
    struct Case
    {
        std::optional<QString> issuer;
        QString name;
        QString title;
        QString subtitle;
    };
    // The issuer is the title unless it looks like an account and the name does not; then they
    // swap, as with "x@y" and "Mail". An @ makes a text look like an account, and so do seven
    // digits, but not six or "12345a7". If both look like accounts, the issuer stays the title. A
    // name equal to the issuer apart from case gives no subtitle, and a blank or missing issuer
    // leaves the trimmed name as the title.
    const Case cases[] = {
        {u"x@y"_s, u"Mail"_s, u"Mail"_s, u"x@y"_s},
        {u"x@y"_s, u"m@n"_s, u"x@y"_s, u"m@n"_s},
        {u"+8613800138000"_s, u""_s, u"+8613800138000"_s, u""_s},
        {u"Acme"_s, u"acme"_s, u"Acme"_s, u""_s},
        {u"1234567"_s, u"Bank"_s, u"Bank"_s, u"1234567"_s},
        {u"123456"_s, u"Bank"_s, u"123456"_s, u"Bank"_s},
        {std::nullopt, u" bob "_s, u"bob"_s, u""_s},
        {u"  "_s, u"bob"_s, u"bob"_s, u""_s},
        {u"GitHub"_s, u""_s, u"GitHub"_s, u""_s},
        {u"GitHub"_s, u"bob"_s, u"GitHub"_s, u"bob"_s},
        {u"12345a7"_s, u"n"_s, u"12345a7"_s, u"n"_s},
    };
    for (const Case &c : cases) {
        const TotpRecord record = draft({.name = c.name, .issuer = c.issuer});
        EXPECT_EQ(record.displayTitle(), c.title) << c.issuer.value_or(u"<null>"_s).toStdString();
        EXPECT_EQ(record.displaySubtitle(), c.subtitle) << c.issuer.value_or(u"<null>"_s).toStdString();
    }
    // The issuer is used trimmed; one that is blank after trimming gives way to the name.
    EXPECT_EQ(draft({.name = u"bob"_s, .issuer = u" Acme "_s}).issuerOrName(), u"Acme"_s);
    EXPECT_EQ(draft({.name = u"bob"_s, .issuer = u" "_s}).issuerOrName(), u"bob"_s);
}

TEST(TotpRecord, OtpauthUrl)
{
    // The secret loses its spaces and the trailing tab and U+FEFF but keeps its letter case. The
    // issuer appears twice with different escaping: a space is %20 in the path label and + in the
    // query.
    const TotpRecord record = draft({.name = u"bob"_s, .issuer = u"Acme Co"_s, .secret = u" jbsw Y3DP\t\uFEFF"_s});
    EXPECT_EQ(record.otpauthUrl(),
              u"otpauth://totp/Acme%20Co:bob?secret=jbswY3DP&issuer=Acme+Co&algorithm=SHA1&digits=6&period=30"_s);

    // Without an issuer, both the label prefix with its colon and the issuer parameter are left
    // out, not written empty.
    EXPECT_EQ(
        draft({.name = u"bob"_s, .secret = u"AB"_s, .digits = 8, .period = 60, .algorithm = TotpAlgorithm::sha512})
            .otpauthUrl(),
        u"otpauth://totp/bob?secret=AB&algorithm=SHA512&digits=8&period=60"_s);
    // Without a usable secret there is no URL, and callers get an empty text to test for; a blank
    // secret counts as none.
    EXPECT_EQ(draft({.name = u"bob"_s}).otpauthUrl(), QString());
    EXPECT_EQ(draft({.name = u"bob"_s, .secret = u"  "_s}).otpauthUrl(), QString());

    // Path keeps sub-delimiters, ":" and "@"; "/", "%", "?" and non-ASCII are escaped.
    EXPECT_EQ(draft({.name = u"a@b!$&'()*+,;=/%?#é"_s, .issuer = u"工&"_s, .secret = u"S"_s}).otpauthUrl(),
              u"otpauth://totp/%E5%B7%A5&:a@b!$&'()*+,;=%2F%25%3F%23%C3%A9?secret=S&issuer=%E5%B7%A5%26"
              "&algorithm=SHA1&digits=6&period=30"_s);
}

TEST(TotpRecord, IsValidNeedsContent)
{
    // A record is valid once it holds content. The favorite and archive flags, the folder and the
    // icon just organize an entry and do not count, and neither does a blank name. For lists the
    // presence of an element is enough, even a default-constructed one.
    EXPECT_TRUE(draft({.name = u"n"_s}).isValid());
    EXPECT_FALSE(draft({.isFavorite = true, .folder = u"Work"_s}).isValid());
    EXPECT_FALSE(draft({.name = u"  "_s, .iconKey = u"x"_s, .isArchived = true}).isValid());
    EXPECT_TRUE(draft({.notes = u"n"_s}).isValid());
    EXPECT_TRUE(draft({.customFields = QList<VaultCustomField>{VaultCustomField()}}).isValid());
    EXPECT_TRUE(draft({.passkeys = QList<PasskeyCredential>{PasskeyCredential()}}).isValid());

    const TotpRecord full = TotpRecord::fromJson(Json::parse(kFullStorageMap));
    EXPECT_TRUE(full.hasTotp() && full.hasPassword() && full.hasWebsiteUrl() && full.hasFolder() && full.hasNotes() &&
                full.hasCustomFields() && full.hasPasskeys());
}

TEST(TotpRecord, CopyWithKeepsReplacesAndClears)
{
    const TotpRecord base = TotpRecord::fromJson(Json::parse(kFullStorageMap));

    // Each field gets both a new value and its clear flag, and the flag must win. Fields without a
    // flag here, such as the name, keep the value of the base.
    const TotpRecord cleared = base.copyWith({.issuer = u"New"_s,
                                              .secret = u"S"_s,
                                              .iconKey = u"i"_s,
                                              .password = u"p"_s,
                                              .websiteUrl = u"w"_s,
                                              .notes = u"n"_s,
                                              .folder = u"f"_s,
                                              .encryptedPayload = u"e"_s,
                                              .clearIssuer = true,
                                              .clearSecret = true,
                                              .clearIconKey = true,
                                              .clearPassword = true,
                                              .clearWebsiteUrl = true,
                                              .clearNotes = true,
                                              .clearFolder = true,
                                              .clearEncryptedPayload = true});
    EXPECT_FALSE(cleared.issuer() || cleared.secret() || cleared.iconKey() || cleared.password() ||
                 cleared.websiteUrl() || cleared.notes() || cleared.folder() || cleared.encryptedPayload());
    EXPECT_EQ(cleared.name(), base.name());
    EXPECT_EQ(cleared.clientVersion(), base.clientVersion());

    // An unset optional means keep, not clear, and an invalid QDateTime is treated the same way.
    // That is why the nullable texts need separate clear flags.
    const TotpRecord kept = base.copyWith({.notes = std::nullopt, .createdAt = QDateTime()});
    EXPECT_EQ(kept.notes(), base.notes());
    EXPECT_EQ(kept.createdAt(), base.createdAt());
    EXPECT_EQ(kept.toJson().dump(), base.toJson().dump());

    const QDateTime now(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    // An empty list differs from an unset one: it replaces the custom fields and so removes them.
    // The id is larger than 32 bits, which shows it is not narrowed on the way.
    const TotpRecord changed = base.copyWith({.id = 1000000000001LL,
                                              .digits = 6,
                                              .customFields = QList<VaultCustomField>{},
                                              .unknownEnvelopeFields = Json{{"future", 1}},
                                              .syncVersion = 10,
                                              .updatedAt = now,
                                              .vaultUpdatedAt = 77});
    EXPECT_EQ(changed.id(), 1000000000001LL);
    EXPECT_EQ(changed.digits(), 6);
    EXPECT_TRUE(changed.customFields().isEmpty());
    EXPECT_EQ(changed.unknownEnvelopeFields().dump(), R"({"future":1})");
    EXPECT_EQ(changed.syncVersion(), 10);
    EXPECT_EQ(changed.updatedAt(), now);
    EXPECT_EQ(changed.vaultUpdatedAt(), 77);
    EXPECT_EQ(base.id(), 123); // the original is untouched

    // The unknown fields must remain an object whatever is passed in, so an array is not taken
    // over.
    EXPECT_TRUE(base.copyWith({.unknownEnvelopeFields = Json::array()}).unknownEnvelopeFields().is_object());
}

TEST(TotpAlgorithm, ParseIsCaseInsensitiveAndFallsBackToSha1)
{
    // This parser must return an algorithm for any input, so the unknown "md5" and a missing text
    // both become SHA-1. A caller that has to notice an unsupported name needs
    // readTotpAlgorithmName instead.
    const std::pair<std::optional<QString>, TotpAlgorithm> cases[] = {
        {u"SHA256"_s, TotpAlgorithm::sha256}, {u"sha512"_s, TotpAlgorithm::sha512},
        {u"Sha1"_s, TotpAlgorithm::sha1},     {u"SHA-256"_s, TotpAlgorithm::sha256},
        {u"md5"_s, TotpAlgorithm::sha1},      {std::nullopt, TotpAlgorithm::sha1},
    };
    for (const auto &[text, algorithm] : cases)
        EXPECT_EQ(parseTotpAlgorithm(text), algorithm);
    EXPECT_EQ(totpAlgorithmWireName(TotpAlgorithm::sha512), u"SHA512"_s);
    // The names people write for the three hashes, and none for any other.
    const std::pair<QString, std::optional<TotpAlgorithm>> names[] = {
        {u"SHA1"_s, TotpAlgorithm::sha1},
        {u"sha-1"_s, TotpAlgorithm::sha1},
        {u" HmacSHA1 "_s, TotpAlgorithm::sha1},
        {u"SHA-256"_s, TotpAlgorithm::sha256},
        {u"sha_256"_s, TotpAlgorithm::sha256},
        {u"HMAC-SHA512"_s, TotpAlgorithm::sha512},
        {u"SHA 512"_s, TotpAlgorithm::sha512},
        {u"MD5"_s, std::nullopt},
        {u"SHA224"_s, std::nullopt},
        {u"SHA-3-256"_s, std::nullopt},
        {u"SHA--256"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    // Unlike the parser above, this one reports an unknown name as null. Case, outer spaces, an
    // HMAC prefix and one separator before the size are accepted; a doubled hyphen or the extra
    // part in "SHA-3-256" is not, so that name is not mistaken for SHA-256.
    for (const auto &[name, algorithm] : names)
        EXPECT_EQ(readTotpAlgorithmName(name), algorithm) << name.toStdString();
    // The display name differs from the wire name: it is prefixed with the type and keeps the
    // enumerator's lower case, so the two cannot be interchanged in stored data.
    EXPECT_EQ(totpAlgorithmDisplayName(TotpAlgorithm::sha256), u"TotpAlgorithm.sha256"_s);
}
