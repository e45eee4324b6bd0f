// The grant bundle against a second implementation: Python's `cryptography`
// package plays the agent, generates its key and opens what the app sealed.
// Also the refusal of malformed and off-curve keys, the payload and the
// ranking of records for a requested domain.

#include "core/services/ai/ai_grant_crypto_service.h"

#include "config/crypto_constants.h"
#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/strict_base64.h"
#include "core/utils/totp_generator.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// The agent's side, written from the bundle layout alone.
constexpr char kAgentScript[] = R"PY(
import base64, hashlib, hmac, json, sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import padding

if sys.argv[1] == "gen":
    key = ec.generate_private_key(ec.SECP256R1())
    pub = key.public_key()
    un = pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    co = pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint)
    print("%064x" % key.private_numbers().private_value)
    print(base64.b64encode(un).decode())
    print(base64.b64encode(co).decode())
    sys.exit(0)

label = sys.argv[3].encode()
key = ec.derive_private_key(int(sys.argv[2], 16), ec.SECP256R1())
bundle = json.loads(base64.b64decode(sys.stdin.read().strip(), validate=True))
assert bundle["v"] == 1 and bundle["alg"] == "ECDH-P256+AES256-CBC-HMAC", bundle
sender = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), base64.b64decode(bundle["senderPubKey"]))
shared = key.exchange(ec.ECDH(), sender)
assert len(shared) == 32
grant_key = hashlib.sha256(shared + label).digest()
iv_b64, mac_b64, ct_b64 = bundle["ciphertext"].split(":")
iv, mac, ct = base64.b64decode(iv_b64), base64.b64decode(mac_b64), base64.b64decode(ct_b64)
assert len(iv) == 16 and len(mac) == 32
assert hmac.compare_digest(hmac.new(grant_key, iv + ct, hashlib.sha256).digest(), mac), "mac"
dec = Cipher(algorithms.AES(grant_key), modes.CBC(iv)).decryptor()
padded = dec.update(ct) + dec.finalize()
unpad = padding.PKCS7(128).unpadder()
sys.stdout.write((unpad.update(padded) + unpad.finalize()).decode("utf-8"))
)PY";

// Runs the script with python3, feeds it the input and returns its output split into lines. With
// -c the script sees the first of args as sys.argv[1]. A failed assert in the script ends Python
// with a non-zero exit code, which is reported here together with its error output.
QStringList runAgent(const QStringList &args, const QByteArray &input = {})
{
    QProcess python;
    QStringList all{u"-c"_s, QString::fromUtf8(kAgentScript)};
    all += args;
    python.start(u"python3"_s, all);
    // ASSERT cannot be used in a function that returns a value, so the failure is added by hand
    // and an empty list goes back to the caller.
    if (!python.waitForStarted(10000)) {
        ADD_FAILURE() << "python3 did not start";
        return {};
    }
    python.write(input);
    // The script reads its input to the end, so without closing the channel it would wait until
    // the timeout.
    python.closeWriteChannel();
    python.waitForFinished(30000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Each print ends with a newline, so the output of "gen" splits into four entries: three
    // values and an empty last one.
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n');
}

// The private number is kept as 64 hex digits. Both public forms are Base64 of the same point: 65
// bytes uncompressed, 33 bytes compressed.
struct AgentKey
{
    QString privateHex;
    QString uncompressed;
    QString compressed;
};

AgentKey newAgentKey()
{
    // The order of the three lines must match the prints in the script: private number,
    // uncompressed point, compressed point.
    const QStringList lines = runAgent({u"gen"_s});
    // Python did not run properly. The empty key lets a caller stop with its own check instead of
    // reading past the end of the list.
    if (lines.size() < 3) return {};
    return {lines[0], lines[1], lines[2]};
}

// Opens a bundle with the agent's private key. The script derives the grant key from the shared
// secret and the label, checks the MAC over IV and ciphertext, and only then decrypts.
Json openAsAgent(const QString &bundle, const AgentKey &agent)
{
    // The label is taken from the app's own constant, so this test does not notice a change to it,
    // although agents in use would need the same change.
    const QString label = QString::fromLatin1(CryptoConstants::kAiGrantKeyLabel.data(),
                                              qsizetype(CryptoConstants::kAiGrantKeyLabel.size()));
    const QString out = runAgent({u"open"_s, agent.privateHex, label}, bundle.toUtf8()).join(u'\n');
    // Parsing without exceptions turns broken output into a discarded value, which fails the
    // is_object check in the test instead of ending it with an exception.
    return Json::parse(out.toStdString(), nullptr, false);
}

// The name has spaces around it to show that the account is trimmed, and the password has Chinese
// characters to show that the text survives as UTF-8.
TotpRecord githubRecord()
{
    return TotpRecord().copyWith({.name = u"  octo  "_s,
                                  .issuer = u"GitHub"_s,
                                  .secret = u"JBFHX9CSUMMI2IFV"_s,
                                  .password = u"hunter2 密码"_s,
                                  .websiteUrl = u"https://github.com/login"_s,
                                  .notes = u"recovery codes"_s});
}

class AiGrantCryptoTest : public ::testing::Test
{
protected:
    // Fixes the language, because the refusal message is compared as English text and would
    // otherwise follow the machine's locale.
    void SetUp() override { AppLocaleState::setOverrideLocale(QLocale(QLocale::English)); }
    // Removes the override again, so later tests in the same process do not inherit it.
    void TearDown() override { AppLocaleState::setOverrideLocale(std::nullopt); }
    AiGrantCryptoService &service = AiGrantCryptoService::instance();
};

TEST_F(AiGrantCryptoTest, AnIndependentAgentOpensTheSealedGrant)
{
    const AgentKey agent = newAgentKey();
    ASSERT_FALSE(agent.privateHex.isEmpty());
    // The 250 milliseconds show that issuedAt keeps three decimals. The same fixed time goes into
    // the sealing and the expected code, so the two cannot fall into different periods.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 7, 250), Qt::UTC);
    const TotpRecord record = githubRecord();

    // The compressed form carries only X and the parity of Y, so the app has to work out the full
    // point by itself and reach the same secret.
    for (const QString &key : {agent.uncompressed, agent.compressed}) {
        const QString bundle =
            service.sealGrantBundle(key, record, {u" account "_s, u"password"_s, u"totp_code"_s, u"notes"_s}, now);
        const Json payload = openAsAgent(bundle, agent);
        ASSERT_TRUE(payload.is_object());
        // ordered_json keeps the order of insertion, so comparing dumps checks field order too.
        // Notes were requested after totp_code but come before it: the payload has its own order.
        // The scope written as " account " still counts, so scopes are trimmed.
        EXPECT_EQ(payload.dump(), Json({{"issuer", "GitHub"},
                                        {"issuedAt", "2026-03-01T12:00:07.250Z"},
                                        {"account", "octo"},
                                        {"password", "hunter2 密码"},
                                        {"notes", "recovery codes"},
                                        {"totp_code", generateTotpCode(record, now).toStdString()},
                                        {"totp_valid_for_seconds", remainingSecondsForPeriod(30, now)}})
                                      .dump());
    }
}

TEST_F(AiGrantCryptoTest, EveryBundleHasItsOwnKeyAndIv)
{
    const AgentKey agent = newAgentKey();
    // Key, record and scope are the same in both calls, so any difference must come from fresh
    // random values.
    const QString a = service.sealGrantBundle(agent.uncompressed, githubRecord(), {u"account"_s});
    const QString b = service.sealGrantBundle(agent.uncompressed, githubRecord(), {u"account"_s});
    const Json ja = Json::parse(StrictBase64::decode(a).toStdString());
    const Json jb = Json::parse(StrictBase64::decode(b).toStdString());
    EXPECT_NE(ja["senderPubKey"], jb["senderPubKey"]);
    EXPECT_NE(ja["ciphertext"], jb["ciphertext"]);
    // An uncompressed point: one prefix byte, then 32 bytes each for X and Y.
    EXPECT_EQ(StrictBase64::decode(QString::fromStdString(ja["senderPubKey"].get<std::string>())).size(), 65);
}

TEST_F(AiGrantCryptoTest, MalformedAndOffCurveKeysAreRefused)
{
    const AgentKey agent = newAgentKey();
    QByteArray offCurve = StrictBase64::decode(agent.uncompressed);
    // Byte 0 is the prefix, 1 to 32 are X and 33 to 64 are Y, so this flips the lowest bit of Y.
    // Length and prefix stay right, and only a check against the curve can refuse the key.
    offCurve[64] = char(offCurve[64] ^ 0x01); // Y no longer fits X
    QByteArray badPrefix = StrictBase64::decode(agent.uncompressed);
    // Valid prefixes are 4 for the uncompressed form and 2 or 3 for the compressed one.
    badPrefix[0] = 0x05;
    // Has the length and prefix of a compressed point, but an X of all one bits is larger than the
    // field prime of P-256.
    QByteArray xTooBig(33, char(0xFF));
    xTooBig[0] = 0x02;
    const QStringList bad = {
        StrictBase64::encode(offCurve),
        StrictBase64::encode(badPrefix),
        StrictBase64::encode(xTooBig),
        StrictBase64::encode(QByteArray(65, 0)),
        u"not base64!"_s,
        u""_s,
        StrictBase64::encode(StrictBase64::decode(agent.uncompressed).left(64)),
    };
    for (const QString &key : bad) {
        SCOPED_TRACE(key.toStdString());
        try {
            service.sealGrantBundle(key, githubRecord(), {u"password"_s});
            // Reached only if sealing did not throw. Catching by hand, unlike EXPECT_THROW, also
            // gives access to the message.
            ADD_FAILURE() << "sealed for a bad key";
        } catch (const FormatException &e) {
            // Bad Base64, wrong length and a point off the curve all give the same message, so
            // callers need to handle just one case.
            EXPECT_EQ(e.message(), u"Invalid AI ephemeral public key format."_s);
        }
    }
    // Surrounding white space is trimmed, not refused.
    EXPECT_NO_THROW(service.sealGrantBundle(u"  "_s + agent.uncompressed + u"\n"_s, githubRecord(), {}));
}

TEST_F(AiGrantCryptoTest, PayloadCarriesOnlyRequestedScopes)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    // Without a secret there is no code to compute, so the requested totp_code and its validity
    // are left out instead of being sent empty.
    const TotpRecord noTotp = githubRecord().copyWith({.clearSecret = true});
    EXPECT_EQ(service.buildGrantPayload(noTotp, {u"password"_s, u"totp_code"_s}, now).dump(),
              R"({"issuer":"GitHub","issuedAt":"2026-03-01T12:00:00.000Z","password":"hunter2 密码"})");
    // Scopes are matched with exact case, so neither name is known. The 2 remaining fields are
    // issuer and issuedAt, which do not depend on scopes.
    EXPECT_EQ(service.buildGrantPayload(githubRecord(), {u"PASSWORD"_s, u"other"_s}, now).size(), 2u);
}

TotpRecord site(const QString &name, const QString &issuer, const QString &url, bool archived = false)
{
    TotpRecordChanges c{.name = name, .issuer = issuer, .secret = u"JBFHX9CSUMMI2IFV"_s, .isArchived = archived};
    // An empty url leaves the field unset, so the record counts as having no website at all.
    if (!url.isEmpty()) c.websiteUrl = url;
    return TotpRecord().copyWith(c);
}

TEST_F(AiGrantCryptoTest, RanksRecordsForTheRequestedDomain)
{
    struct Case
    {
        QString domain;
        TotpRecord record;
        int score;
    };
    const std::vector<Case> cases = {
        {u"www.github.com"_s, site(u"a"_s, u""_s, u"https://github.com"_s), 100},
        {u"github.com"_s, site(u"a"_s, u""_s, u"https://gist.github.com/x"_s), 80},
        {u"gist.github.com"_s, site(u"a"_s, u""_s, u"github.com"_s), 80},
        {u"github.com"_s, site(u"a"_s, u"GitHub.com"_s, u""_s), 70},
        {u"github.com"_s, site(u"a"_s, u"my github.com org"_s, u""_s), 50},
        {u"github.com"_s, site(u"a"_s, u"GitHub Enterprise"_s, u""_s), 50},
        {u"go.dev"_s, site(u"a"_s, u"google"_s, u""_s), 0},
        {u"github.com"_s, site(u"me@github.com"_s, u"x"_s, u""_s), 30},
        {u"github.com"_s, site(u"a"_s, u"GitHub.com"_s, u""_s, true), 0},
        // An agent's one- or two-letter "domain" is no site: no substring match.
        {u"a"_s, site(u"alice"_s, u"Amazon"_s, u""_s), 0},
        {u"go"_s, site(u"gopher"_s, u"Google"_s, u""_s), 0},
        {u"go"_s, site(u"x"_s, u"go"_s, u""_s), 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.domain.toStdString() + " / " + c.record.name().toStdString());
        // Scored one record at a time, so no other record can affect the result. An empty list is
        // read as a score of 0.
        const auto scored = service.scoreRecordsForDomain({c.record}, c.domain);
        EXPECT_EQ(scored.isEmpty() ? 0 : scored[0].score, c.score);
    }
}

TEST_F(AiGrantCryptoTest, HintBonusRanksAndWeakMatchesAreNotPreselected)
{
    const TotpRecord hostMatch = site(u"someone"_s, u""_s, u"https://github.com"_s);
    const TotpRecord issuerForHint = site(u"octo"_s, u"github.com"_s, u""_s);
    // By site alone the host match would win with 100 against 70. The hint, compared without case
    // or outer spaces, must add enough to turn that order round.
    const auto ranked = service.matchRecordsForDomain({hostMatch, issuerForHint}, u"github.com"_s, u" OCTO "_s);
    ASSERT_EQ(ranked.size(), 2);
    EXPECT_EQ(ranked[0].name(), u"octo"_s);

    const TotpRecord weak = site(u"me@github.com"_s, u"x"_s, u""_s);
    EXPECT_EQ(service.matchRecordsForDomain({weak}, u"github.com"_s).size(), 1);
    // The name contains the domain, which is worth only 30. Even a hint equal to the name does not
    // get it preselected, though it stays in the list for the user to pick.
    EXPECT_FALSE(service.preselectedRecord({weak}, u"github.com"_s, u"me@github.com"_s).has_value());
    // The strong match is chosen although it comes second in the input, and the weak one beside it
    // does not prevent a choice.
    EXPECT_EQ(service.preselectedRecord({weak, hostMatch}, u"github.com"_s)->name(), u"someone"_s);
}

} // namespace
