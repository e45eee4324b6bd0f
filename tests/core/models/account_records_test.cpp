/*
 * Checks how AuthUser, CaptchaConfig and VaultSyncCheckResult are built from JSON by their
 * fromJson readers, and how the first and last are written again. The tests hand small JSON values
 * to a reader and compare the getters; they share no state and can run in any order. Two kinds of
 * bad input are kept apart: a wrong type in a text or number field throws JsonTypeError, while
 * flags and the list of deleted ids fall back to false or leave out what they cannot use.
 */
#include "core/models/auth_user.h"
#include "core/models/captcha_config.h"
#include "core/models/vault_sync_check_result.h"
#include "core/utils/json_read.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

// The flag is the OR of both spellings, so a false under one key cannot hide a true under the
// other. The text "true" and the number 1 read as false, without a throw.
TEST(AuthUser, VaultFlagIsTrueWhenEitherKeyHoldsTheBooleanTrue)
{
    const std::pair<const char *, bool> cases[] = {
        {R"({"isVaultEncrypted":false,"is_vault_encrypted":true})", true},
        {R"({"is_vault_encrypted":true})", true},
        {R"({"isVaultEncrypted":true,"is_vault_encrypted":false})", true},
        {R"({"isVaultEncrypted":"true"})", false},
        {R"({"isVaultEncrypted":1})", false},
        {R"({})", false},
    };
    for (const auto &[json, encrypted] : cases) {
        EXPECT_EQ(AuthUser::fromJson(Json::parse(json)).isVaultEncrypted(), encrypted) << json;
    }
}

TEST(AuthUser, ReadsTrimmedTextsAndDefaults)
{
    const AuthUser empty = AuthUser::fromJson(Json::object());
    EXPECT_EQ(empty.id(), 0);
    EXPECT_EQ(empty.username(), QString());
    EXPECT_EQ(empty.email(), std::nullopt);

    // 12.0 is a whole number written as a float and reads as 12. Trimming removes U+FEFF as well
    // as spaces, so the phone loses both its leading space and its trailing mark.
    const AuthUser user = AuthUser::fromJson(
        Json::parse(R"({"id":12.0,"username":" bob ","email":"","phone":" 13800138000\uFEFF","avatar":null})"));
    EXPECT_EQ(user.id(), 12);
    EXPECT_EQ(user.username(), u"bob"_s);
    ASSERT_TRUE(user.email().has_value());
    EXPECT_EQ(*user.email(), QString()); // an empty text stays empty, not null
    EXPECT_EQ(user.phone(), u"13800138000"_s);
    EXPECT_EQ(user.avatar(), std::nullopt);

    // 1e30 does not fit a 64-bit integer, so the reader gives the default 0 instead of converting
    // it.
    EXPECT_EQ(AuthUser::fromJson(Json::parse(R"({"id":1e30})")).id(), 0);
}

TEST(AuthUser, WrittenMapHoldsTheFlagTwiceAndReadsBack)
{
    const AuthUser user(7, u"alice"_s, u"a@b.c"_s, std::nullopt, u"https://x/a.png"_s, false);
    const Json json = user.copyWith(true).toJson();
    // ordered_json keeps insertion order, so comparing the dump also fixes the key order. A
    // missing phone is written as null, not left out.
    EXPECT_EQ(json.dump(), R"({"id":7,"username":"alice","email":"a@b.c","phone":null,)"
                           R"("avatar":"https://x/a.png","isVaultEncrypted":true,"is_vault_encrypted":true})");
    const AuthUser back = AuthUser::fromJson(json);
    EXPECT_EQ(back.id(), 7);
    EXPECT_EQ(back.username(), u"alice"_s);
    EXPECT_EQ(back.email(), u"a@b.c"_s);
    EXPECT_EQ(back.phone(), std::nullopt);
    EXPECT_EQ(back.avatar(), u"https://x/a.png"_s);
    EXPECT_TRUE(back.isVaultEncrypted());
    EXPECT_FALSE(user.isVaultEncrypted()); // copyWith left the original alone
}

TEST(AuthUser, WrongTypesFail)
{
    // Nothing is converted between types: the id "7" throws although its text is a number.
    for (const char *json :
         {R"({"id":"7"})", R"({"username":1})", R"({"email":true})", R"({"phone":13800138000})", R"({"avatar":{}})"}) {
        EXPECT_THROW(AuthUser::fromJson(Json::parse(json)), JsonTypeError) << json;
    }
    EXPECT_THROW(AuthUser::fromJson(Json::array()), JsonTypeError);
}

TEST(CaptchaConfig, WebViewFlowNeedsVersionTwoAndAPath)
{
    struct Case
    {
        const char *json;
        const char16_t *version;
        bool supported;
    };
    // The version is trimmed but compared with case, so " v2 " passes and "V2" does not. An absent
    // version reads as "unknown", and an empty path counts like a missing one.
    const Case cases[] = {
        {R"({"version":" v2 ","verificationPagePath":"/captcha"})", u"v2", true},
        {R"({"version":"V2","verificationPagePath":"/captcha"})", u"V2", false},
        {R"({"version":"v2","verificationPagePath":""})", u"v2", false},
        {R"({"version":"v2"})", u"v2", false},
        {R"({"version":"v1","verificationPagePath":"/captcha"})", u"v1", false},
        {R"({"verificationPagePath":"/captcha","scene":"sms","captchaId":null})", u"unknown", false},
    };
    for (const Case &c : cases) {
        const CaptchaConfig config = CaptchaConfig::fromJson(Json::parse(c.json));
        EXPECT_EQ(config.version(), QString::fromUtf16(c.version)) << c.json;
        EXPECT_EQ(config.supportsWebViewFlow(), c.supported) << c.json;
    }
    EXPECT_EQ(CaptchaConfig::fromJson(Json::parse(R"({"verificationPagePath":" /p "})")).verificationPagePath(),
              u"/p"_s);
}

TEST(CaptchaConfig, EveryReplyKeyMustBeTextOrNull)
{
    for (const char *key : {"scene", "version", "captchaId", "prefix", "sceneId", "region", "verificationPagePath"}) {
        EXPECT_THROW(CaptchaConfig::fromJson(Json{{key, 1}}), JsonTypeError) << key;
        EXPECT_NO_THROW(CaptchaConfig::fromJson(Json{{key, nullptr}})) << key;
    }
}

TEST(VaultSyncCheckResult, ReadsCamelCaseKeysOnly)
{
    // Fractions are cut, not rounded: 1700000000123.9 gives 1700000000123. In the id list 5.0
    // counts as 5, while the text "4", null and the out-of-range 1e300 are dropped without failing
    // the rest.
    const VaultSyncCheckResult result = VaultSyncCheckResult::fromJson(
        Json::parse(R"({"hasUpdates":true,"vaultUpdatedAt":1700000000123.9,"totalRecords":5,)"
                    R"("deletedIds":[3,"4",5.0,null,1e300,-2]})"));
    EXPECT_TRUE(result.hasUpdates());
    EXPECT_EQ(result.vaultUpdatedAt(), 1700000000123LL);
    EXPECT_EQ(result.totalRecords(), 5);
    EXPECT_EQ(result.deletedIds(), (QList<qint64>{3, 5, -2}));

    const VaultSyncCheckResult snake =
        VaultSyncCheckResult::fromJson(Json::parse(R"({"has_updates":true,"vault_updated_at":9,"deleted_ids":[1]})"));
    EXPECT_FALSE(snake.hasUpdates());
    EXPECT_EQ(snake.vaultUpdatedAt(), 0);
    EXPECT_TRUE(snake.deletedIds().isEmpty());

    // The number 1 is not the boolean true, an object is not a list, and a count out of range
    // becomes 0; none of the three throws.
    EXPECT_FALSE(VaultSyncCheckResult::fromJson(Json::parse(R"({"hasUpdates":1})")).hasUpdates());
    EXPECT_TRUE(VaultSyncCheckResult::fromJson(Json::parse(R"({"deletedIds":{"a":1}})")).deletedIds().isEmpty());
    EXPECT_EQ(VaultSyncCheckResult::fromJson(Json::parse(R"({"totalRecords":1e300})")).totalRecords(), 0);
}

TEST(VaultSyncCheckResult, WrongTypesFail)
{
    for (const char *json : {R"({"vaultUpdatedAt":"1"})", R"({"totalRecords":true})", R"([])"}) {
        EXPECT_THROW(VaultSyncCheckResult::fromJson(Json::parse(json)), JsonTypeError) << json;
    }
    // The same kind of mistake that fails a number field above is tolerated for the flag and the
    // id list.
    EXPECT_NO_THROW(VaultSyncCheckResult::fromJson(Json::parse(R"({"hasUpdates":"yes","deletedIds":"1,2"})")));
}

TEST(VaultSyncCheckResult, WritesMapAndLogText)
{
    const VaultSyncCheckResult result(true, 42, 3, {7, 8});
    EXPECT_EQ(result.toJson().dump(), R"({"hasUpdates":true,"vaultUpdatedAt":42,"totalRecords":3,"deletedIds":[7,8]})");
    EXPECT_EQ(result.toString(),
              u"VaultSyncCheckResult(hasUpdates: true, vaultUpdatedAt: 42, totalRecords: 3, deletedIds: [7, 8])"_s);
    EXPECT_EQ(VaultSyncCheckResult().toString(),
              u"VaultSyncCheckResult(hasUpdates: false, vaultUpdatedAt: 0, totalRecords: 0, deletedIds: [])"_s);
}
