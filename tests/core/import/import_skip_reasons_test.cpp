// No import shows a wrong code and none drops an account without a word:
// whatever cannot be shown exactly is counted with its reason, on every road.
#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/universal_importer.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Reasons = QList<std::pair<ImportSkipReason, int>>;

// Flattens the skips to pairs, which one EXPECT_EQ can compare. The order is kept, so each
// expected list also fixes the order in which the reasons are reported.
Reasons reasonsOf(const QList<ImportSkip> &skipped)
{
    Reasons reasons;
    for (const ImportSkip &entry : skipped)
        reasons.append({entry.reason, entry.count});
    return reasons;
}

// Holds the app-wide locale at English during each test and clears it afterwards, so texts taken
// from that locale do not follow the machine's language.
class ImportSkipReasons : public ::testing::Test
{
protected:
    void SetUp() override { AppLocaleState::setOverrideLocale(QLocale(QLocale::English)); }
    void TearDown() override { AppLocaleState::setOverrideLocale(std::nullopt); }
};

// The export gives one record, with 8 digits and a 60-second period, and seven skips under four
// reasons.
TEST_F(ImportSkipReasons, AnAccountWhoseCodesCannotBeShownIsSkippedNotClamped)
{
    // The 7-digit SHA-256 20 s account once showed 993814 where the true code
    // was 9993814; now it and its kind are named instead.
    const DetectedImportResult result =
        ImportFormatDetector::detectAndParse(fixture("aegis_unsupported.json"), u"a.json"_s, english());
    expectRecords(result.records, {{u"fine"_s, u"Good"_s, u"JBFHX9CSUMMI2IFV"_s, TotpAlgorithm::sha1, 8, 60,
                                    u"Imported from Aegis Authenticator"_s}});
    EXPECT_EQ(reasonsOf(result.skipped), (Reasons{{ImportSkipReason::unsupportedDigits, 3},
                                                  {ImportSkipReason::steam, 1},
                                                  {ImportSkipReason::invalidSecret, 2},
                                                  {ImportSkipReason::unsupportedKind, 1}}));
    // Counts accounts, not reasons: 3 + 1 + 2 + 1 = 7 from a list of four.
    EXPECT_EQ(result.skippedCount(), 7);
    EXPECT_EQ(result.skippedSummary(english()).split(u'\n'),
              (QStringList{u"3 entries skipped: a code length the app cannot show (only 6 or 8 digits)"_s,
                           u"1 entry skipped: Steam Guard token; the app cannot show Steam codes"_s,
                           u"2 entries skipped: the secret is not valid Base32"_s,
                           u"1 entry skipped: a kind of code the app does not support"_s}));
    // The file was parsed with the English texts, yet the summary comes out in Chinese: the
    // language is chosen when the summary is made.
    EXPECT_EQ(result.skippedSummary(chinese()).split(u'\n').first(),
              u"已跳过 3 条：验证码位数本应用无法显示（仅支持 6 位或 8 位）"_s);
}

TEST_F(ImportSkipReasons, EveryJsonReaderJudgesTheSameWay)
{
    // No file name is given, so the detector must tell the format from the JSON alone. Each entry
    // breaks one rule, and the reasons stand in entry order.
    const struct
    {
        const char *json;
        Reasons reasons;
    } cases[] = {
        // 2FAS: a secret that is a JSON number, a period of 0, a Steam token.
        {R"({"schemaVersion":4,"services":[{"name":"N","secret":1234,"otp":{"tokenType":"TOTP"}},)"
         R"({"name":"Z","secret":"JBSWY3DPEHPK3PXP","otp":{"period":0}},)"
         R"({"name":"S","secret":"JBSWY3DPEHPK3PXP","otp":{"tokenType":"STEAM","digits":5}}]})",
         {{ImportSkipReason::invalidSecret, 1},
          {ImportSkipReason::unsupportedPeriod, 1},
          {ImportSkipReason::steam, 1}}},
        // Bitwarden: the logins stay, their unusable codes are named.
        {R"({"items":[{"type":1,"name":"S","login":{"totp":"steam://ABCDEFGHIJ"}},)"
         R"({"type":1,"name":"L","login":{"totp":"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=7"}},)"
         R"({"type":1,"name":"B","login":{"totp":"not base32!"}}]})",
         {{ImportSkipReason::steam, 1},
          {ImportSkipReason::unsupportedDigits, 1},
          {ImportSkipReason::invalidSecret, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const DetectedImportResult result =
            ImportFormatDetector::detectAndParse(QString::fromUtf8(c.json), QString(), english());
        // Holds whether a reader drops the entry or, as with Bitwarden, keeps the login: no record
        // may carry a secret. An empty list passes too, so the reasons have to be checked as well.
        for (const TotpRecord &record : result.records)
            EXPECT_FALSE(record.secret().has_value()) << record.name().toStdString();
        EXPECT_EQ(reasonsOf(result.skipped), c.reasons);
    }
}

TEST_F(ImportSkipReasons, TextReadsMigrationLinksAndSkipsCommentLines)
{
    const DetectedImportResult result =
        ImportFormatDetector::detectAndParse(fixture("migration_links.txt"), u"migration_links.txt"_s, english());
    EXPECT_EQ(result.sourceLabel, u"2FA Text (migration_links.txt)"_s);
    const QString text = u"Imported from text"_s;
    // The account of the migration link, alice, carries its own note, while the plain links give
    // this one. Records are compared by position, so alice must stand between the plain links'
    // accounts and not be moved to the end.
    expectRecords(result.records,
                  {
                      {u"carol"_s, u"GitHub"_s, u"KRUGS4ZANFZSAYJA"_s, TotpAlgorithm::sha1, 6, 30, text},
                      {u"alice"_s, u"Example"_s, u"JBFHX9CSUMMI2IFV"_s, TotpAlgorithm::sha1, 6, 30,
                       u"Imported from Google Authenticator"_s},
                      {u"dan"_s, u"Shop"_s, u"ORSXG5BAMJQXG2LD"_s, TotpAlgorithm::sha1, 6, 30, text},
                  });
    // The counter-based account of the migration link is named; the links in
    // comment lines are no accounts at all.
    EXPECT_EQ(reasonsOf(result.skipped), (Reasons{{ImportSkipReason::hotp, 1}}));

    // Text of comments alone holds no link.
    EXPECT_FALSE(UniversalImporter::containsOtpAuthLinks(
        u"# otpauth://totp/x?secret=JBFHX9CSUMMI2IFV\n  #otpauth-migration://offline?data=AA"_s));
    // With the comment line passed over, no format is left to claim the text, so the detector
    // throws instead of returning an empty result.
    EXPECT_THROW(ImportFormatDetector::detectAndParse(u"# otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"_s, {}, english()),
                 FormatException);
}

TEST_F(ImportSkipReasons, AMigrationCodeSaysWhichOfTheBatchItIs)
{
    // Takes the fifth line of the sample, so adding or removing a line above it breaks this test;
    // the assertion that follows stops it before another kind of line is parsed.
    const QString link = fixture("migration_links.txt").split(u'\n').at(4);
    ASSERT_TRUE(GoogleMigrationParser::isGoogleMigrationUrl(link));
    const ImportParseResult parsed = GoogleMigrationParser::parse(link, english());
    EXPECT_EQ(parsed.batchIndex, 1);
    EXPECT_EQ(parsed.batchSize, 2);
    // batchIndex counts from 0 and the label from 1, so the caller adds one: index 1 with size 2
    // reads batch 2 of 2.
    EXPECT_EQ(english().importBatchLabel(u"Google Authenticator"_s, parsed.batchIndex + 1, parsed.batchSize),
              u"Google Authenticator (batch 2 of 2)"_s);
    EXPECT_EQ(chinese().importBatchLabel(u"Google 身份验证器"_s, 1, 2), u"Google 身份验证器（第 1 批，共 2 批）"_s);
}

TEST_F(ImportSkipReasons, TextLinksThatGiveNoAccountAreCounted)
{
    // Seven links on one line, of which only f is usable. The period of 5 and the secret 1111,
    // whose digit 1 is not in the Base32 alphabet, fail on their values; d has no secret, and the
    // migration link's data cannot be decoded.
    const ImportParseResult result = UniversalImporter::extractFromText(
        u"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&period=5 otpauth://totp/b?secret=1111 "
        "otpauth://steam/c?secret=JBFHX9CSUMMI2IFV otpauth://totp/d otpauth-migration://offline?data=%%% "
        "otpauth://totp/e?secret=JBFHX9CSUMMI2IFV&encoder=steam otpauth://totp/f?secret=JBFHX9CSUMMI2IFV"_s,
        english());
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records[0].name(), u"f"_s);
    // A reason keeps the place where it first came up, and later cases add to its count: the host
    // of c and the encoder of e make 2 for steam, ahead of d and the migration link. The 1 + 1 + 2
    // + 2 skips and the one record account for all seven links.
    EXPECT_EQ(reasonsOf(result.skipped), (Reasons{{ImportSkipReason::unsupportedPeriod, 1},
                                                  {ImportSkipReason::invalidSecret, 1},
                                                  {ImportSkipReason::steam, 2},
                                                  {ImportSkipReason::unreadableLink, 2}}));
}

// English has a separate form for one, so 1 and a larger count are both tried; the Chinese line
// needs no plural.
TEST_F(ImportSkipReasons, CountsReadRightInBothLanguages)
{
    EXPECT_EQ(english().importSkippedSummary(1, u"x"_s), u"1 entry skipped: x"_s);
    EXPECT_EQ(english().importSkippedSummary(2, u"x"_s), u"2 entries skipped: x"_s);
    EXPECT_EQ(chinese().importSkippedSummary(1, u"x"_s), u"已跳过 1 条：x"_s);
    EXPECT_EQ(english().qrCodesFound(1), u"1 QR code found in the image"_s);
    EXPECT_EQ(english().qrCodesFound(3), u"3 QR codes found in the image"_s);
}

} // namespace
