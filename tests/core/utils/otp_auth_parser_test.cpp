/*
 * Tests how scanned or pasted text becomes a two-factor account. `readOtpAuthUrl` takes the fields
 * as the link gives them, and `parseOtpAuthUrl` also refuses accounts whose codes the app could
 * not show exactly. Refusals arrive as a `FormatException` whose message is in the current
 * language, so the fixture fixes the locale and the tests compare whole messages. An accepted
 * result can be turned into an unsaved record, whose own link must read back into the same fields.
 */
#include "core/utils/otp_auth_parser.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/totp_generator.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kEmpty = u"Scanned QR code content is empty."_s;
const QString kInvalid = u"Invalid 2FA QR code. Please scan a valid otpauth:// TOTP QR code."_s;
const QString kHotp = u"Counter-based HOTP is not supported; only time-based TOTP is supported."_s;
const QString kUnsupported = u"Unsupported 2FA type; only TOTP is supported."_s;
const QString kNoSecret = u"QR code is missing a valid secret parameter."_s;
// Start of every refusal where the link was understood but the account cannot be used; the reason
// follows it.
const QString kCannotAdd = u"This account cannot be added: "_s;
const QString kSteam = kCannotAdd + u"Steam Guard token; the app cannot show Steam codes"_s;

// The messages depend on a locale override that outlives a test, so English is set before each
// test to match the constants above, and the override is removed afterwards.
class OtpAuthParserTest : public ::testing::Test
{
protected:
    void SetUp() override { AppLocaleState::setOverrideLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { AppLocaleState::setOverrideLocale(std::nullopt); }

    // Turns the outcome into one text, so that refusals and acceptances fit in the same table.
    // Only a `FormatException` is caught; any other exception escapes and fails the test.
    static QString failureOf(const QString &input)
    {
        try {
            parseOtpAuthUrl(input);
        } catch (const FormatException &e) {
            return e.message();
        }
        // Marks success and must differ from every real message.
        return u"(accepted)"_s;
    }
};

// One link and the fields expected from it, as `readOtpAuthUrl` returns them before the range
// checks.
struct Accepted
{
    QString input;
    QString name;
    QString issuer;
    QString secret;
    int digits;
    int period;
    TotpAlgorithm algorithm;
};

} // namespace

// The account name is the label's part after its last colon, so "a:b:carol" gives "carol". If that
// is blank the issuer stands in, and without an issuer the default name. The part before the colon
// is not taken as the issuer: "Acme:bob" alone leaves it empty. An escaped colon splits the label
// too, so the split follows the decoding, which happens once: "x%25y" gives "x%y".
TEST_F(OtpAuthParserTest, ReadsLinksAndBareSecrets)
{
    const auto sha1 = TotpAlgorithm::sha1;
    // A plus sign is a space in the query but stays a plus in the label, so "a+b" gives the issuer
    // "a b" and the name "a+b". Of two secrets the first counts. A missing period means 30, but an
    // empty, negative, non-numeric or too large one reads as 0, so that the later range check can
    // refuse it. A bare secret is put in capitals and loses spaces and padding, while a secret in
    // a link keeps its case.
    const Accepted cases[] = {
        // Bare secrets.
        {u"JBSW Y3DP EHPK 3PXP"_s, u"2FA Account"_s, u""_s, u"JBFHX9CSUMMI2IFV"_s, 6, 30, sha1},
        {u"  jbswy3dpehpk3pxp====\n"_s, u"2FA Account"_s, u""_s, u"JBFHX9CSUMMI2IFV"_s, 6, 30, sha1},
        {u"JBSWY3DP"_s, u"2FA Account"_s, u""_s, u"JBSWY3DP"_s, 6, 30, sha1},
        // Labels.
        {u"otpauth://totp/Acme:bob?secret=JBFHX9CSUMMI2IFV"_s, u"bob"_s, u""_s, u"JBFHX9CSUMMI2IFV"_s, 6, 30, sha1},
        {u"otpauth://totp/Acme:bob?secret=JBFHX9CSUMMI2IFV&issuer=Acme%20Inc"_s, u"bob"_s, u"Acme Inc"_s,
         u"JBFHX9CSUMMI2IFV"_s, 6, 30, sha1},
        {u"otpauth://totp/a:b:carol?secret=ABC"_s, u"carol"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/?secret=ABC&issuer=Acme"_s, u"Acme"_s, u"Acme"_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp?secret=ABC"_s, u"2FA Account"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/Acme:%20?secret=ABC&issuer=+Acme+"_s, u"Acme"_s, u"Acme"_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/Acme%20Co:Bob%20Smith?secret=ABC"_s, u"Bob Smith"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/Acme Co:bob smith?secret=ABC"_s, u"bob smith"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/%E5%BC%A0%E4%B8%89?secret=ABC"_s, u"张三"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/张三?secret=ABC&issuer=%E9%93%B6%E8%A1%8C"_s, u"张三"_s, u"银行"_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/a+b?secret=ABC&issuer=a+b"_s, u"a+b"_s, u"a b"_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/Acme%3Abob?secret=ABC"_s, u"bob"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        {u"otpauth://totp/x%25y?secret=ABC"_s, u"x%y"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        // Scheme and host in any case.
        {u"OTPAUTH://TOTP/x?secret=ABC"_s, u"x"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        {u"OtpAuth://ToTp/x?secret=ABC"_s, u"x"_s, u""_s, u"ABC"_s, 6, 30, sha1},
        // The secret loses white space but keeps its case and is not checked here.
        {u"otpauth://totp/x?secret=jbsw+Y3DP%20ehpk%093PXP"_s, u"x"_s, u""_s, u"jbswY3DPehpk3PXP"_s, 6, 30, sha1},
        {u"otpauth://totp/x?secret=1234%2B"_s, u"x"_s, u""_s, u"1234+"_s, 6, 30, sha1},
        {u"otpauth://totp/x?secret=FIRST&secret=SECOND"_s, u"x"_s, u""_s, u"FIRST"_s, 6, 30, sha1},
        // Digits and period are kept as written (0 for what is no number);
        // parseOtpAuthUrl and the importers judge them, nothing clamps.
        {u"otpauth://totp/x?secret=A&digits=8"_s, u"x"_s, u""_s, u"A"_s, 8, 30, sha1},
        {u"otpauth://totp/x?secret=A&digits=7"_s, u"x"_s, u""_s, u"A"_s, 7, 30, sha1},
        {u"otpauth://totp/x?secret=A&digits=10"_s, u"x"_s, u""_s, u"A"_s, 10, 30, sha1},
        {u"otpauth://totp/x?secret=A&digits=eight"_s, u"x"_s, u""_s, u"A"_s, 0, 30, sha1},
        {u"otpauth://totp/x?secret=A&period=5"_s, u"x"_s, u""_s, u"A"_s, 6, 5, sha1},
        {u"otpauth://totp/x?secret=A&period=600"_s, u"x"_s, u""_s, u"A"_s, 6, 600, sha1},
        {u"otpauth://totp/x?secret=A&period=60"_s, u"x"_s, u""_s, u"A"_s, 6, 60, sha1},
        {u"otpauth://totp/x?secret=A&period=soon"_s, u"x"_s, u""_s, u"A"_s, 6, 0, sha1},
        {u"otpauth://totp/x?secret=A&period=-5"_s, u"x"_s, u""_s, u"A"_s, 6, 0, sha1},
        {u"otpauth://totp/x?secret=A&period=99999999999999999999999"_s, u"x"_s, u""_s, u"A"_s, 6, 0, sha1},
        {u"otpauth://totp/x?secret=A&period=9223372036854775807"_s, u"x"_s, u""_s, u"A"_s, 6, 0, sha1},
        {u"otpauth://totp/x?secret=A&period="_s, u"x"_s, u""_s, u"A"_s, 6, 0, sha1},
        {u"otpauth://totp/x?secret=A&algorithm=sha256"_s, u"x"_s, u""_s, u"A"_s, 6, 30, TotpAlgorithm::sha256},
        {u"otpauth://totp/x?secret=A&algorithm=SHA512"_s, u"x"_s, u""_s, u"A"_s, 6, 30, TotpAlgorithm::sha512},
        {u"otpauth://totp/x?secret=A&algorithm=SHA-256"_s, u"x"_s, u""_s, u"A"_s, 6, 30, TotpAlgorithm::sha256},
        {u"otpauth://totp/x?secret=A&algorithm=MD5"_s, u"x"_s, u""_s, u"A"_s, 6, 30, sha1},
        {u"otpauth://totp/x?secret=A&digits=8&period=60&algorithm=SHA256#frag"_s, u"x"_s, u""_s, u"A"_s, 8, 60,
         TotpAlgorithm::sha256},
    };
    for (const Accepted &c : cases) {
        // Names the input in the message of each failed check below.
        SCOPED_TRACE(c.input.toStdString());
        // Declared outside the assertion, whose statement runs in a block of its own, so that the
        // checks below can use it.
        OtpAuthData data;
        ASSERT_NO_THROW(data = readOtpAuthUrl(c.input)) << failureOf(c.input).toStdString();
        EXPECT_EQ(data.name, c.name);
        EXPECT_EQ(data.issuer, c.issuer);
        EXPECT_EQ(data.secret, c.secret);
        EXPECT_EQ(data.digits, c.digits);
        EXPECT_EQ(data.period, c.period);
        EXPECT_EQ(data.algorithm, c.algorithm);
        // A hash the app cannot compute is marked, never taken for SHA-1.
        EXPECT_EQ(data.algorithmSupported, !c.input.contains(u"MD5"_s));
    }
}

// Texts refused before the digits, the period or the alphabet of a link's secret are judged.
TEST_F(OtpAuthParserTest, RefusesWithItsOwnMessages)
{
    // The type is judged before the secret. "otpauth:totp/x" has no host, so its type is
    // unsupported although the scheme is right, while a port of 99999999 makes the whole address
    // invalid. Parameter names are case-sensitive, so "Secret" counts as missing, and a secret of
    // white space alone is empty once that is removed. A bare text with a "1" fails because Base32
    // has no such digit.
    const std::pair<QString, QString> cases[] = {
        {u""_s, kEmpty},
        {u" \n\t\ufeff"_s, kEmpty},
        {u"JBSWY3D"_s, kInvalid}, // seven Base32 characters are no bare secret
        {u"JBSWY3D1EHPK3PXP"_s, kInvalid},
        {u"https://example.com/?secret=ABC"_s, kInvalid},
        {u"otpauth2://totp/x?secret=ABC"_s, kInvalid},
        {u"otpauth://totp:99999999/x?secret=ABC"_s, kInvalid},
        {u"otpauth://hotp/x?secret=ABC&counter=1"_s, kHotp},
        {u"OTPAUTH://HOTP/x?secret=ABC"_s, kHotp},
        {u"otpauth://steam/x?secret=ABC"_s, kSteam},
        {u"otpauth://other/x?secret=ABC"_s, kUnsupported},
        {u"otpauth:totp/x?secret=ABC"_s, kUnsupported},
        {u"otpauth://totp/x"_s, kNoSecret},
        {u"otpauth://totp/x?secret="_s, kNoSecret},
        {u"otpauth://totp/x?secret=+%20%09"_s, kNoSecret},
        {u"otpauth://totp/x?Secret=ABC"_s, kNoSecret},
        {u"otpauth://totp/x?issuer=Acme"_s, kNoSecret},
    };
    for (const auto &[input, message] : cases)
        EXPECT_EQ(failureOf(input), message) << input.toStdString();
}

// A scanned, pasted or new account whose codes the app could not show
// exactly is refused with its reason; nothing is brought into range (an
// Aegis 7-digit SHA-256 account once showed 993814 for 9993814).
TEST_F(OtpAuthParserTest, RefusesAccountsWhoseCodesItCannotShow)
{
    const QString digits = kCannotAdd + u"a code length the app cannot show (only 6 or 8 digits)"_s;
    const QString period = kCannotAdd + u"a time step the app cannot use (only 10 to 120 seconds)"_s;
    const QString secret = kCannotAdd + u"the secret is not valid Base32"_s;
    // Valid by itself, so each addition below is the one cause of its refusal.
    const QString base = u"otpauth://totp/Acme:bob?secret=JBFHX9CSUMMI2IFV&issuer=Acme"_s;
    // The order of the checks shows where two could apply: a Steam entry with 5 digits is refused
    // as Steam and not for its length. 121 is one second past the longest step, and a length of
    // "six" arrives as 0. The secret "A" uses a legal letter but carries only 5 bits, less than
    // one byte.
    const std::pair<QString, QString> cases[] = {
        {base + u"&digits=7&algorithm=SHA256&period=20"_s, digits},
        {base + u"&digits=5"_s, digits},
        {base + u"&digits=10"_s, digits},
        {base + u"&digits=six"_s, digits},
        {base + u"&period=5"_s, period},
        {base + u"&period=121"_s, period},
        {base + u"&period=0"_s, period},
        {base + u"&encoder=steam&digits=5"_s, kSteam},
        {u"otpauth://totp/x?secret=A"_s, secret},
        {u"otpauth://totp/x?secret=JBCQP8DG3JKA2BEQ"_s, secret},
        // The edges of the supported ranges pass.
        {base + u"&digits=8&period=10"_s, u"(accepted)"_s},
        {base + u"&digits=6&period=120"_s, u"(accepted)"_s},
    };
    for (const auto &[input, message] : cases)
        EXPECT_EQ(failureOf(input), message) << input.toStdString();
}

TEST_F(OtpAuthParserTest, RefusesALabelThatIsNotUtf8)
{
    // Neither FF nor FE can occur in UTF-8, and in the second link C3 needs a continuation byte,
    // which 28 is not. Both must end in the same message, whatever its wording.
    const QString message = failureOf(u"otpauth://totp/%FF%FE?secret=ABC"_s);
    EXPECT_NE(message, u"(accepted)"_s);
    EXPECT_EQ(failureOf(u"otpauth://totp/%C3%28?secret=ABC"_s), message);
    // A query value that is not UTF-8 is read; the secret is then refused as
    // no Base32.
    EXPECT_NO_THROW(readOtpAuthUrl(u"otpauth://totp/x?secret=%FF"_s));
    EXPECT_EQ(failureOf(u"otpauth://totp/x?secret=%FF"_s), kCannotAdd + u"the secret is not valid Base32"_s);
}

TEST_F(OtpAuthParserTest, SpeaksTheCurrentLanguage)
{
    // Replaces the fixture's English for this test; `TearDown` removes the override again.
    AppLocaleState::setOverrideLocale(QLocale(QLocale::Chinese, QLocale::China));
    const std::pair<QString, QString> cases[] = {
        {u""_s, u"扫描到的二维码内容为空"_s},
        {u"https://x"_s, u"未识别到有效的两步验证 (TOTP) 二维码，请扫描包含 otpauth:// 的有效两步验证二维码"_s},
        {u"otpauth://hotp/x?secret=A"_s, u"暂不支持 HOTP 计数器两步验证，仅支持 TOTP 基于时间的两步验证"_s},
        {u"otpauth://steam/x?secret=A"_s, u"无法添加该账户：Steam 令牌，本应用无法生成 Steam 验证码"_s},
        {u"otpauth://other/x?secret=A"_s, u"不支持的两步验证类型，仅支持 TOTP 两步验证"_s},
        {u"otpauth://totp/x"_s, u"二维码中未包含有效的两步验证密钥 (secret)"_s},
    };
    for (const auto &[input, message] : cases)
        EXPECT_EQ(failureOf(input), message) << input.toStdString();
    // The default name is translated too, for a bare secret and for a link with neither label nor
    // issuer.
    EXPECT_EQ(parseOtpAuthUrl(u"JBFHX9CSUMMI2IFV"_s).name, u"两步验证凭据"_s);
    EXPECT_EQ(readOtpAuthUrl(u"otpauth://totp/?secret=A"_s).name, u"两步验证凭据"_s);
}

TEST_F(OtpAuthParserTest, SurvivesHostileInput)
{
    // Covers very long runs of one character, numbers one step outside the 32-bit range
    // (-2147483649 and 2147483648), incomplete percent escapes, empty query pairs, an unclosed
    // IPv6 bracket and lone surrogates before the scheme.
    const QString hostile[] = {
        u"otpauth://totp/"_s + QString(100000, u'%') + u"?secret=A"_s,
        u"otpauth://totp/x?"_s + QString(50000, u'&') + u"secret=A"_s,
        u"otpauth://totp/x?secret="_s + QString(200000, u'A'),
        u"otpauth://totp/x?secret=A&digits=-2147483649&period=2147483648"_s,
        u"otpauth://totp/%?secret=%&issuer=%G"_s,
        u"otpauth://totp/x?=&&=&secret"_s,
        u"otpauth://[::1/x?secret=A"_s,
        QString(3, QChar(0xD800)) + u"otpauth://totp/x?secret=A"_s,
    };
    for (const QString &input : hostile) {
        // Two outcomes are allowed: a `FormatException`, or a result that meets every check here.
        // Any other exception escapes the handler and fails the test.
        try {
            const OtpAuthData data = parseOtpAuthUrl(input);
            EXPECT_FALSE(data.name.isEmpty());
            EXPECT_FALSE(data.secret.isEmpty());
            EXPECT_TRUE(data.period >= 10 && data.period <= 120);
            // The accepted account must really yield a code. Its length equals the digits only if
            // leading zeros are kept.
            EXPECT_EQ(generateTotpCode(data.toDraftRecord(), QDateTime::fromSecsSinceEpoch(59)).size(), data.digits);
        } catch (const FormatException &) {
        }
    }
}

TEST_F(OtpAuthParserTest, MakesAnUnsavedDraft)
{
    // Digits, period and algorithm all differ from their defaults of 6, 30 and SHA-1, so a
    // parameter lost here or in the link written below would show.
    const TotpRecord draft =
        parseOtpAuthUrl(
            u"otpauth://totp/Acme:bob?secret=JBFHX9CSUMMI2IFV&issuer=Acme&digits=8&period=60&algorithm=SHA512"_s)
            .toDraftRecord();
    // Id 0 and sync version 0, together with the absent times below, mark a record that has not
    // been stored yet.
    EXPECT_EQ(draft.id(), 0);
    EXPECT_EQ(draft.name(), u"bob"_s);
    EXPECT_EQ(draft.issuer(), std::optional<QString>(u"Acme"_s));
    EXPECT_EQ(draft.secret(), std::optional<QString>(u"JBFHX9CSUMMI2IFV"_s));
    EXPECT_EQ(draft.digits(), 8);
    EXPECT_EQ(draft.period(), 60);
    EXPECT_EQ(draft.algorithm(), TotpAlgorithm::sha512);
    EXPECT_FALSE(draft.isArchived());
    EXPECT_FALSE(draft.isFavorite());
    EXPECT_EQ(draft.syncVersion(), 0);
    // What a link cannot supply must stay absent and not become an empty text, hence `has_value`
    // and not a comparison with "".
    for (const auto *text : {&draft.iconKey(), &draft.password(), &draft.clientVersion(), &draft.websiteUrl(),
                             &draft.notes(), &draft.folder(), &draft.encryptedPayload()})
        EXPECT_FALSE(text->has_value());
    EXPECT_FALSE(draft.createdAt().has_value());
    EXPECT_FALSE(draft.updatedAt().has_value());
    EXPECT_FALSE(draft.vaultUpdatedAt().has_value());
    EXPECT_TRUE(draft.customFields().isEmpty());
    EXPECT_TRUE(draft.passkeys().isEmpty());
    EXPECT_TRUE(draft.unknownEnvelopeFields().empty());
    // The link the record writes reads back into the same fields.
    const OtpAuthData again = parseOtpAuthUrl(draft.otpauthUrl());
    EXPECT_EQ(again.name, u"bob"_s);
    EXPECT_EQ(again.issuer, u"Acme"_s);
    EXPECT_EQ(again.secret, u"JBFHX9CSUMMI2IFV"_s);
    EXPECT_EQ(again.digits, 8);
    EXPECT_EQ(again.period, 60);
    EXPECT_EQ(again.algorithm, TotpAlgorithm::sha512);

    // A bare secret names no issuer. The parsed data holds that as an empty text, and the draft
    // turns it into an absent value.
    const TotpRecord bare = parseOtpAuthUrl(u"JBFHX9CSUMMI2IFV"_s).toDraftRecord();
    EXPECT_FALSE(bare.issuer().has_value()); // an empty issuer is no issuer
}
