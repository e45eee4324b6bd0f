/*
 * Pins down which reader gets a text that more than one could claim, and what happens when none
 * fits. A table gives each text with the label, record count and encryption flag expected; a row
 * with an empty label expects the unrecognised-format error instead. Separate tests cover blank
 * and broken JSON, the app's own payload in the clear, and links that give no record but a reason.
 */
#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// 16 bytes, 32 bytes and two cipher blocks in canonical Base64.
const QString kIv = u"AAECAwQFBgcICQoLDA0ODw=="_s;
const QString kMac = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="_s;
// Same value as kMac: 32 bytes serve as a MAC or as two 16-byte blocks, and only the place between
// the colons tells them apart.
const QString kCipher = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="_s;
// 24 Base64 characters with two pads make 16 bytes, the same length as kIv.
const QString kSalt = u"c2FsdHNhbHRzYWx0c2FsdA=="_s;

struct DetectCase
{
    const char *name;
    QString text;
    QString label; // empty: expect the unrecognised-format error
    // The defaults let refused rows stop after the label. A row with a label and 0 records means
    // the format is recognised although nothing is imported.
    qsizetype records = 0;
    bool encrypted = false;
};

// Runs every row under an English app locale and clears the override afterwards.
class DetectionOrder : public ::testing::TestWithParam<DetectCase>
{
protected:
    void SetUp() override { AppLocaleState::setOverrideLocale(QLocale(QLocale::English)); }
    void TearDown() override { AppLocaleState::setOverrideLocale(std::nullopt); }
};

TEST_P(DetectionOrder, PicksTheFirstFittingReader)
{
    const DetectCase &c = GetParam();
    if (c.label.isEmpty()) {
        try {
            ImportFormatDetector::detectAndParse(c.text, QString(), english());
            ADD_FAILURE() << "recognised";
        } catch (const FormatException &error) {
            // The exact message matters, because broken JSON and encrypted exports throw
            // FormatException too and must not pass as unrecognised.
            EXPECT_EQ(error.message(), english().importUnrecognizedFormat());
        }
        // Without this the call below would throw again, this time uncaught.
        return;
    }
    // No file name is passed, so the choice rests on the content, and a text with links is
    // labelled "2FA Text (Text)".
    const DetectedImportResult result = ImportFormatDetector::detectAndParse(c.text, QString(), english());
    EXPECT_EQ(result.sourceLabel, c.label);
    EXPECT_EQ(result.records.size(), c.records);
    EXPECT_EQ(result.isEncryptedBackup, c.encrypted);
}

// Carries a "services" key as well, which marks a 2FAS file in a row of its own below; the Aegis
// reader has to be asked first.
const QString aegis =
    u"{\"db\":{\"entries\":[{\"type\":\"totp\",\"name\":\"a\",\"issuer\":\"b\",\"info\":{\"secret\":\"JBFHX9CSUMMI2IFV\"}}]},\"services\":[]}"_s;

// The encrypted rows differ in their fields: v3 has salt, IV, MAC and cipher, r3 drops the salt,
// and the forms without a prefix have no MAC. They expect 0 records because the text is
// recognised, not opened. The prose rows hold one and two colons, so counting colons is not
// enough. A login_totp in a data cell, not in the header, leaves a table generic.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectionOrder,
    ::testing::Values(
        DetectCase{"aegis_even_with_services", aegis, u"Aegis Authenticator"_s, 1},
        DetectCase{"aegis_behind_a_bom", QChar(0xFEFF) + aegis, u"Aegis Authenticator"_s, 1},
        DetectCase{"twofas", u"{\"services\":[{\"name\":\"X\",\"secret\":\"JBFHX9CSUMMI2IFV\"}]}"_s,
                   u"2FAS Authenticator"_s, 1},
        DetectCase{"bitwarden_beats_entries", u"{\"items\":[{\"type\":2,\"name\":\"n\"}],\"entries\":[]}"_s,
                   u"Bitwarden Vault"_s, 1},
        DetectCase{
            "plaintext_payload",
            u"{\"entries\":[{\"name\":\"a\",\"secret\":\"JBSW Y3DP\",\"period\":60,\"digits\":8},{\"name\":\"\",\"secret\":\"X\"}]}"_s,
            u"Orvane Backup"_s, 2},
        DetectCase{"plaintext_payload_empty", u"{\"entries\":[]}"_s, u"Orvane Backup"_s, 0},
        DetectCase{"own_v3", u"v3:"_s + kSalt + u':' + kIv + u':' + kMac + u':' + kCipher, u"Orvane Encrypted Backup"_s,
                   0, true},
        DetectCase{"own_r3", u"  r3:"_s + kIv + u':' + kMac + u':' + kCipher + u"\n"_s, u"Orvane Encrypted Backup"_s, 0,
                   true},
        DetectCase{"own_three_part", kSalt + u':' + kIv + u':' + kCipher, u"Orvane Encrypted Backup"_s, 0, true},
        DetectCase{"own_two_part", kIv + u':' + kCipher, u"Orvane Encrypted Backup"_s, 0, true},
        DetectCase{"one_colon_prose", u"Note: nothing here"_s, QString()},
        DetectCase{"two_colon_prose", u"time: 10:30"_s, QString()},
        DetectCase{"v3_with_bad_fields", u"v3:a:b:c:d"_s, QString()},
        DetectCase{"otpauth_line", u"otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV"_s, u"2FA Text (Text)"_s, 1},
        DetectCase{"bitwarden_csv_header",
                   u"folder,type,name,login_username,login_totp\n,login,Site,me,JBFHX9CSUMMI2IFV\n"_s,
                   u"Bitwarden CSV"_s, 1},
        DetectCase{"generic_csv_mentioning_login_totp",
                   u"name,secret,note\nalice,JBFHX9CSUMMI2IFV,copied from login_totp\n"_s, u"Generic CSV (Table)"_s, 1},
        DetectCase{"csv_without_secret_column", u"name,value\nalice,bob\n"_s, QString()},
        DetectCase{"unknown_json", u"{\"hello\":\"world\"}"_s, QString()},
        DetectCase{"json_array", u"[1,2,3]"_s, QString()},
        DetectCase{
            // An entry with an odd value is skipped with its reason; the
            // file is still named as what it is.
            "type_error_in_aegis_entry_is_skipped",
            u"{\"db\":{\"entries\":[{\"type\":\"totp\",\"name\":\"a\",\"info\":{\"secret\":\"JBFHX9CSUMMI2IFV\",\"digits\":\"six\"}}]}}"_s,
            u"Aegis Authenticator"_s},
        DetectCase{"garbage", u"\x01\x02 just words"_s, QString()}),
    [](const ::testing::TestParamInfo<DetectCase> &testCase) { return std::string(testCase.param.name); });

TEST(ImportFormatDetector, EmptyAndBrokenJsonAreFormatErrors)
{
    // Blanks and a byte order mark count as empty text; only the type of the error is checked.
    EXPECT_THROW(ImportFormatDetector::detectAndParse(u" \n\uFEFF "_s, QString(), english()), FormatException);
    try {
        ImportFormatDetector::detectAndParse(u"{not json"_s, QString(), english());
        FAIL();
    } catch (const FormatException &error) {
        // Only the start is compared; what follows the prefix is left open.
        EXPECT_TRUE(error.message().startsWith(u"Invalid JSON format: "_s));
    }
}

// The app's own payload handed over in the clear is read as a restore of
// the backup reads it: every record as the vault kept it, odd code values
// and records without a code included; what gives no record is counted.
TEST(ImportFormatDetector, PlaintextPayloadIsReadAsTheBackupRestoreReadsIt)
{
    // Four entries go in: one complete, one with code values out of range, one login without a
    // secret, and one with nothing but a name.
    const DetectedImportResult result = ImportFormatDetector::detectAndParse(uR"({"entries":[
            {"name":"a","serviceProvider":"S","issuer":"S","secret":"JBSW Y3DP","period":60,"digits":8,"algorithm":"sha256","notes":"n","folder":"Work"},
            {"name":"b","secret":"JBSWY3DP","period":0,"digits":7,"algorithm":"MD5"},
            {"name":"login","secret":null,"password":"pw","website_url":"https://example.com","custom_fields":[{"id":"f","name":"PIN","value":"1234","type":"hidden"}]},
            {"name":"nothing"}
        ]})"_s,
                                                                             QString(), english());
    EXPECT_EQ(result.sourceLabel, u"Orvane Backup"_s);
    ASSERT_EQ(result.records.size(), 3);
    const TotpRecord a = result.records[0];
    EXPECT_EQ(a.id(), 0);
    EXPECT_EQ(a.secret(), u"JBSW Y3DP"_s); // as the record held it; its codes read it without blanks
    EXPECT_EQ(a.issuer(), u"S"_s);
    EXPECT_EQ(a.period(), 60);
    EXPECT_EQ(a.digits(), 8);
    EXPECT_EQ(a.algorithm(), TotpAlgorithm::sha256);
    EXPECT_EQ(a.notes(), u"n"_s);
    EXPECT_EQ(a.folder(), u"Work"_s);
    const TotpRecord b = result.records[1];
    // Seven digits would be skipped from an Aegis or 2FA link import; here the values stay as
    // stored, with "MD5" kept as text, and the record only reports that its code is not shown.
    EXPECT_EQ(b.digits(), 7);
    EXPECT_EQ(b.period(), 0);
    EXPECT_EQ(b.algorithmText(), u"MD5"_s);
    EXPECT_FALSE(b.codeShownHere());
    const TotpRecord login = result.records[2];
    // A null secret makes no code, but the password and the other fields are enough to keep the
    // record.
    EXPECT_FALSE(login.hasTotp());
    EXPECT_EQ(login.password(), u"pw"_s);
    EXPECT_EQ(login.websiteUrl(), u"https://example.com"_s);
    ASSERT_EQ(login.customFields().size(), 1);
    EXPECT_EQ(login.customFields()[0].value(), u"1234"_s);
    // The entry with only a name makes up the difference between four entries and three records.
    ASSERT_EQ(result.skipped.size(), 1);
    EXPECT_EQ(result.skipped[0].reason, ImportSkipReason::noSecret);
}

TEST(ImportFormatDetector, OnlyHotpLinksStillSayWhy)
{
    const DetectedImportResult result = ImportFormatDetector::detectAndParse(
        u"otpauth://hotp/Bank:me?secret=JBFHX9CSUMMI2IFV&counter=1"_s, QString(), english());
    // An empty list without an exception: the links were recognised, so the caller can say why
    // nothing came in.
    EXPECT_TRUE(result.records.isEmpty());
    EXPECT_EQ(result.skippedCount(), 1);
    // The summary is asked for in Chinese although the text was read with English texts, so the
    // language is chosen when the summary is built.
    EXPECT_FALSE(result.skippedSummary(chinese()).isEmpty());
}

} // namespace
