// VaultRepository against the HTTPS fake: body keys in order, the vault stamp
// and the security parameters it accepts.

#include "api_test_support.h"

#include "core/repositories/totp_repository.h"
#include "core/repositories/vault_repository.h"

using namespace Qt::Literals::StringLiterals;
using namespace apitest;

namespace {

// Signs a fake account in, calls VaultRepository through the client and compares what the fake
// recorded or stored with what was passed in. Where a test needs an odd reply, scriptData puts it
// in place of the fake's own answer. setup() encrypts the vault with a fixed set of strings, and
// calls that the fake answers itself must then present "vh" or "rh" from that set as proof.
class VaultRepositoryTest : public ApiTest
{
protected:
    // The base set-up runs first because the fake and the client come from it. The token has to be
    // on the client before a test calls the repository, and the account id is kept to look up the
    // fake's own vault state afterwards.
    void SetUp() override
    {
        ApiTest::SetUp();
        account = addAlice();
        runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        repo = std::make_unique<VaultRepository>(client.get());
    }

    // The data argument is spliced in as raw JSON text, so "null" yields
    // {"success":true,"data":null} and a JSON string would need its own quotes.
    void scriptData(const std::string &path, const std::string &data)
    {
        fake.scriptFault(path, FakeFault::reply(200, R"({"success":true,"data":)" + data + "}"));
    }

    // Each argument is a different short string, so two swapped arguments would show up in the
    // request body.
    std::optional<qint64> setup(QList<EncryptedRecordItem> items = {})
    {
        return runSync(repo->setupVaultEncryption(u"vs"_s, u"vh"_s, u"rs"_s, u"rh"_s, u"rk"_s, std::move(items)));
    }

    int64_t account = 0;
    std::unique_ptr<VaultRepository> repo;
};

TEST_F(VaultRepositoryTest, SetupSendsItsKeysInOrderAndAnswersTheVaultStamp)
{
    TotpRepository records(client.get());
    // This record is created through the API so that its id is one the server issued; such an id
    // must appear in the body.
    const TotpRecord kept = runSync(records.createRecord(TotpRecord().copyWith({.name = u"kept"_s})));
    // An id this large is left out of the body: the second expected record below starts at
    // sort_order and has no id key.
    const qint64 localId = 1'700'000'000'000'000LL;

    const auto stamp = setup({EncryptedRecordItem(kept.id(), 0, true, u"v1:sealed-a"_s),
                              EncryptedRecordItem(localId, 1, false, u"v1:sealed-b"_s)});
    // The body is compared as text, so key order and spacing count. The 60000 iterations are not
    // an argument of setup(); the repository adds them.
    EXPECT_EQ(fake.lastRequest("/api/vault/setup-encryption")->body,
              R"({"vaultSalt":"vs","vaultAuthHash":"vh","recoverySalt":"rs","recoveryAuthHash":"rh",)"
              R"("recoveryEncryptedKey":"rk","vaultKdfIterations":60000,"initialEncryptedRecords":[)"
              R"({"id":)" +
                  std::to_string(kept.id()) +
                  R"(,"sort_order":0,"is_favorite":true,"encrypted_payload":"v1:sealed-a"},)"
                  R"({"sort_order":1,"is_favorite":false,"encrypted_payload":"v1:sealed-b"}]})");
    EXPECT_EQ(stamp, fake.vaultStamp(account));
    EXPECT_TRUE(fake.vaultSecurity(account).encrypted);
}

TEST_F(VaultRepositoryTest, AReplyWithoutAStampLeavesTheCursorToTheCaller)
{
    // A missing stamp, null data and a number sent as a string all give no value. A floating-point
    // number is accepted and cut, not rounded: 1700000000123.9 becomes 1700000000123.
    const std::pair<std::string, std::optional<qint64>> cases[] = {
        {R"({"isVaultEncrypted":true})", std::nullopt},           {"null", std::nullopt},
        {R"({"vaultUpdatedAt":"1700000000000"})", std::nullopt},  {R"({"vaultUpdatedAt":1.7e12})", 1700000000000},
        {R"({"vaultUpdatedAt":1700000000123.9})", 1700000000123},
    };
    // All three calls that change the encryption state must read the stamp by the same rule, so
    // each case goes through every one of them.
    for (const auto &[data, expected] : cases) {
        scriptData("/api/vault/setup-encryption", data);
        EXPECT_EQ(setup(), expected) << data;
        scriptData("/api/vault/disable-encryption", data);
        EXPECT_EQ(runSync(repo->disableVaultEncryption(u"vh"_s, std::nullopt, {})), expected) << data;
        scriptData("/api/vault/reset-with-recovery", data);
        EXPECT_EQ(runSync(repo->resetWithRecovery(u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, {})), expected)
            << data;
    }
}

TEST_F(VaultRepositoryTest, DisableSendsOnlyTheGivenProofAndTheDecryptedRecords)
{
    setup();
    // Id 77 is sent with the record, while the id 2'000'000'000'000 of the next one is dropped, as
    // in the setup request.
    const TotpRecord plain = TotpRecord().copyWith({.id = 77, .name = u"back"_s, .secret = u"JBFHX9CSUMMI2IFV"_s});
    const TotpRecord local = TotpRecord().copyWith({.id = 2'000'000'000'000LL, .name = u"new"_s});

    const auto stamp = runSync(repo->disableVaultEncryption(
        std::nullopt, u"rh"_s, {DecryptedRecordItem(plain, 0), DecryptedRecordItem(local, 1)}));
    Json first = plain.toCreatePayload();
    first["id"] = 77;
    first["sort_order"] = 0;
    Json second = local.toCreatePayload();
    second["sort_order"] = 1;
    // With nullopt as the first argument there must be no vaultAuthHash key at all, not a null
    // one.
    const Json expected = {{"recoveryAuthHash", "rh"}, {"decryptedRecords", Json::array({first, second})}};
    EXPECT_EQ(fake.lastRequest("/api/vault/disable-encryption")->body, expected.dump());
    EXPECT_EQ(stamp, fake.vaultStamp(account));
    EXPECT_FALSE(fake.vaultSecurity(account).encrypted);

    // The vault was just decrypted, so it is encrypted again before the other proof is tried. An
    // empty record list is still sent, as [].
    setup();
    runSync(repo->disableVaultEncryption(u"vh"_s, std::nullopt, {}));
    EXPECT_EQ(fake.lastRequest("/api/vault/disable-encryption")->body,
              R"({"vaultAuthHash":"vh","decryptedRecords":[]})");
}

TEST_F(VaultRepositoryTest, ResetWithRecoverySendsItsKeysInOrder)
{
    // This stores "rh" in the fake, the recovery proof that the reset below presents.
    setup();
    // The item's id is 0, and the expected record has no id key for it either.
    const auto stamp = runSync(repo->resetWithRecovery(u"rh"_s, u"nvs"_s, u"nvh"_s, u"nrs"_s, u"nrh"_s, u"nrk"_s,
                                                       {EncryptedRecordItem(0, 0, false, u"v1:x"_s)}));
    EXPECT_EQ(fake.lastRequest("/api/vault/reset-with-recovery")->body,
              R"({"recoveryAuthHash":"rh","newVaultSalt":"nvs","newVaultAuthHash":"nvh","newRecoverySalt":"nrs",)"
              R"("newRecoveryAuthHash":"nrh","newRecoveryEncryptedKey":"nrk","vaultKdfIterations":60000,)"
              R"("reEncryptedRecords":[{"sort_order":0,"is_favorite":false,"encrypted_payload":"v1:x"}]})");
    EXPECT_EQ(stamp, fake.vaultStamp(account));
    EXPECT_EQ(fake.vaultSecurity(account).vaultAuthHash, "nvh");

    // The expected error text is the Chinese one, so the locale is set before the failing call.
    AppLocaleState::setOverrideLocale(QLocale(QLocale::Chinese, QLocale::China));
    const ApiException wrong =
        apiFailure(repo->resetWithRecovery(u"bad"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, {}));
    EXPECT_EQ(text(wrong.message()), "恢复密钥错误");
    EXPECT_EQ(wrong.statusCode(), 403);
}

TEST_F(VaultRepositoryTest, PasswordCheckIsTrueOnlyForTheBooleanTrue)
{
    setup();
    EXPECT_TRUE(runSync(repo->verifyVaultPassword(u"vh"_s)));
    EXPECT_EQ(fake.lastRequest("/api/vault/verify-password")->body, R"({"vaultAuthHash":"vh"})");
    EXPECT_FALSE(runSync(repo->verifyVaultPassword(u"other"_s)));
    // None of these may pass as a correct password: the string "true", the number 1, null data, or
    // an array that merely contains true.
    for (const char *data : {R"({"valid":"true"})", R"({"valid":1})", "null", "[true]"}) {
        scriptData("/api/vault/verify-password", data);
        EXPECT_FALSE(runSync(repo->verifyVaultPassword(u"vh"_s))) << data;
    }
}

TEST_F(VaultRepositoryTest, SecurityInfoAcceptsOnlyASaneIterationCount)
{
    setup();
    const VaultSecurityInfoModel info = runSync(repo->getVaultSecurityInfo());
    EXPECT_EQ(info.vaultSalt(), u"vs"_s);
    EXPECT_EQ(info.recoverySalt(), u"rs"_s);
    EXPECT_EQ(info.recoveryEncryptedKey(), u"rk"_s);
    EXPECT_EQ(info.vaultKdfIterations(), 60000);

    // Values from 100000 to 2000000 in these cases are kept, with fractions cut off (150000.7
    // gives 150000). A value outside the limits falls back to 60000 and is not clamped: 2000001
    // gives 60000, not 2000000. 1e300 and 18446744073709551615 do not fit a qint64, so they must
    // be rejected before any conversion. A null camelCase key lets the snake_case one through.
    const std::pair<std::string, qint64> cases[] = {
        {R"({"vault_kdf_iterations":100000})", 100000},
        {R"({"vaultKdfIterations":null,"vault_kdf_iterations":150000.7})", 150000},
        {R"({"vault_kdf_iterations":50000})", 60000},
        {R"({"vaultKdfIterations":59999})", 60000},
        {R"({"vaultKdfIterations":2000000})", 2000000},
        {R"({"vaultKdfIterations":2000001})", 60000},
        {R"({"vaultKdfIterations":1e300})", 60000},
        {R"({"vaultKdfIterations":18446744073709551615})", 60000},
        {R"({"vaultKdfIterations":"100000"})", 60000},
        {R"({})", 60000},
    };
    for (const auto &[data, expected] : cases) {
        scriptData("/api/vault/security-info", data);
        EXPECT_EQ(runSync(repo->getVaultSecurityInfo()).vaultKdfIterations(), expected) << data;
    }

    // The null vaultSalt gives way to vault_salt, and a key absent in both spellings is nullopt,
    // not an empty string.
    scriptData("/api/vault/security-info", R"({"vaultSalt":null,"vault_salt":"snake","recovery_salt":"rs2"})");
    const VaultSecurityInfoModel snake = runSync(repo->getVaultSecurityInfo());
    EXPECT_EQ(snake.vaultSalt(), u"snake"_s);
    EXPECT_EQ(snake.recoverySalt(), u"rs2"_s);
    EXPECT_EQ(snake.recoveryEncryptedKey(), std::nullopt);
}

TEST_F(VaultRepositoryTest, AMalformedSecurityReplyHasABilingualMessage)
{
    for (const bool zh : {false, true}) {
        AppLocaleState::setOverrideLocale(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
        // An array is valid JSON but not the expected object. The reply itself was a 200, so the
        // exception comes from reading it and carries no status code.
        scriptData("/api/vault/security-info", "[]");
        const ApiException e = apiFailure(repo->getVaultSecurityInfo());
        EXPECT_EQ(text(e.message()), zh ? "获取凭证库安全状态响应异常" : "Invalid vault security status response.");
        EXPECT_EQ(e.statusCode(), std::nullopt);
    }
}

} // namespace
