/*
 * Checks that PasskeyCredential reads lenient JSON, writes one strict form and can be compared,
 * hashed and listed. fromJson takes either key spelling and replaces unusable values with defaults
 * instead of throwing; toJson writes camelCase only, and its output must read back as an equal
 * object. parseList builds on the same element format, takes a list or the JSON text of one, and
 * answers anything else with an empty list.
 */
#include "core/models/passkey_credential.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

TEST(PasskeyCredential, ReadsCamelCaseFirstAndSnakeCaseSecond)
{
    // Both spellings of the credential id are present, and the camelCase one wins although it
    // comes second in the map. The numeric user handle 42 becomes the text "42", -257.9 is cut to
    // -257, and the empty lastUsedAt reads as no value.
    const Json map = Json::parse(R"({
        "credential_id": "snake", "credentialId": " cred-1 ",
        "rp_id": "example.com", "user_name": "alice", "user_handle": 42,
        "key_algorithm": -257.9, "private_key": "pk", "sign_count": 7,
        "discoverable": false, "created_at": "2024-01-01T00:00:00Z", "lastUsedAt": ""
    })");
    const PasskeyCredential passkey = PasskeyCredential::fromJson(map);
    EXPECT_EQ(passkey.credentialId(), u"cred-1"_s);
    EXPECT_EQ(passkey.rpId(), u"example.com"_s);
    EXPECT_EQ(passkey.rpName(), u"example.com"_s); // defaults to the relying-party id
    EXPECT_EQ(passkey.userHandle(), u"42"_s);
    EXPECT_EQ(passkey.userName(), u"alice"_s);
    EXPECT_EQ(passkey.userDisplayName(), u"alice"_s);
    EXPECT_EQ(passkey.keyAlgorithm(), -257);
    EXPECT_EQ(passkey.privateKey(), u"pk"_s);
    EXPECT_EQ(passkey.signCount(), 7);
    EXPECT_FALSE(passkey.discoverable());
    EXPECT_EQ(passkey.createdAt(), u"2024-01-01T00:00:00Z"_s);
    EXPECT_EQ(passkey.lastUsedAt(), std::nullopt);
}

TEST(PasskeyCredential, DefaultsAndBadValuesNeverFail)
{
    // A value of the wrong type acts like a missing one here: "ES256" gives the default -7 and
    // "no" leaves discoverable true. The null display name falls back to the user name, unlike the
    // empty rpName, which is kept.
    const Json map = Json::parse(R"({
        "credentialId": "c", "rpId": "r", "rpName": "", "userName": "u", "userDisplayName": null,
        "keyAlgorithm": "ES256", "signCount": 1e300, "discoverable": "no"
    })");
    const PasskeyCredential passkey = PasskeyCredential::fromJson(map);
    EXPECT_EQ(passkey.rpName(), QString()); // an empty name stays empty
    EXPECT_EQ(passkey.userDisplayName(), u"u"_s);
    EXPECT_EQ(passkey.keyAlgorithm(), -7);
    EXPECT_EQ(passkey.signCount(), 0);
    EXPECT_TRUE(passkey.discoverable());

    // Both numbers are whole but too large: 1e12 exceeds 32 bits and 18446744073709551615 exceeds
    // a signed 64-bit integer. Defaults are used rather than wrapped or clamped values.
    const Json huge = {{"credentialId", "c"}, {"keyAlgorithm", 1e12}, {"signCount", 18446744073709551615ULL}};
    EXPECT_EQ(PasskeyCredential::fromJson(huge).keyAlgorithm(), -7);
    EXPECT_EQ(PasskeyCredential::fromJson(huge).signCount(), 0);
    EXPECT_EQ(PasskeyCredential::fromJson(Json::array()).credentialId(), QString());
}

TEST(PasskeyCredential, WritesTwelveCamelCaseKeysInOrderAndRoundTrips)
{
    const PasskeyCredential passkey(PasskeyCredentialFields{.credentialId = u"id"_s,
                                                            .rpId = u"rp"_s,
                                                            .rpName = u"RP"_s,
                                                            .userHandle = u"h"_s,
                                                            .userName = u"n"_s,
                                                            .userDisplayName = u"N"_s,
                                                            .keyAlgorithm = -8,
                                                            .privateKey = u"k"_s,
                                                            .signCount = 3,
                                                            .discoverable = false,
                                                            .createdAt = u"c"_s,
                                                            .lastUsedAt = std::nullopt});
    EXPECT_EQ(passkey.toJson().dump(),
              R"({"credentialId":"id","rpId":"rp","rpName":"RP","userHandle":"h","userName":"n",)"
              R"("userDisplayName":"N","keyAlgorithm":-8,"privateKey":"k","signCount":3,"discoverable":false,)"
              R"("createdAt":"c","lastUsedAt":null})");
    // Equality has to hold after a round trip, including the unset lastUsedAt, which travels as
    // null.
    EXPECT_EQ(PasskeyCredential::fromJson(passkey.toJson()), passkey);

    const PasskeyCredential used = passkey.copyWith(u"2024-05-01T00:00:00Z"_s);
    EXPECT_EQ(used.lastUsedAt(), u"2024-05-01T00:00:00Z"_s);
    EXPECT_EQ(used.credentialId(), passkey.credentialId());
    EXPECT_FALSE(used == passkey);
    // The set needs a hash that agrees with operator==: the two equal entries collapse and the
    // changed copy stays, so three inputs leave two.
    EXPECT_EQ(QSet<PasskeyCredential>({passkey, passkey, used}).size(), 2);
}

TEST(PasskeyCredential, ParseListAcceptsListsAndJsonTextsOnly)
{
    // An element without a credential id is dropped, as are the number and the text; the two
    // usable ones keep their order.
    const Json list = Json::parse(R"([{"credentialId":"a"}, {"rpId":"no id"}, 5, "x", {"credential_id":"b"}])");
    const auto fromList = PasskeyCredential::parseList(list);
    ASSERT_EQ(fromList.size(), 2);
    EXPECT_EQ(fromList[0].credentialId(), u"a"_s);
    EXPECT_EQ(fromList[1].credentialId(), u"b"_s);

    EXPECT_EQ(PasskeyCredential::parseList(Json(list.dump())), fromList);
    // A leading U+FEFF and outer spaces must be stripped before parsing, or the text would not be
    // accepted as JSON.
    EXPECT_EQ(PasskeyCredential::parseList(Json(" \uFEFF" + list.dump() + " ")), fromList);

    // None of these may throw. The last two nest 100000 lists and must not exhaust the stack; the
    // balanced one is well-formed JSON, but its only element is a list, not an object with a
    // credential id.
    const Json empties[] = {Json(nullptr),
                            Json(""),
                            Json(" [] "),
                            Json("not json"),
                            Json("{\"a\":1}"),
                            Json::object(),
                            Json(12),
                            Json(true),
                            Json(std::string(100000, '[')),
                            Json(std::string(100000, '[') + std::string(100000, ']'))};
    for (const Json &value : empties)
        EXPECT_TRUE(PasskeyCredential::parseList(value).isEmpty());
}
