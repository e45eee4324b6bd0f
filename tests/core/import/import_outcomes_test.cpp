// What every road makes of awkward links and files: each row names what is
// stored (with the code a reference generator gives at a fixed time) or what
// is skipped, and the reason the user is shown. The file road (a picked file's
// bytes) and the text road (a paste, read by the same detector) must agree.
#include "core/localization/app_locale_state.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/universal_importer.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/totp_generator.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// 2026-01-01T00:00:00Z: every expected code below was computed for it with oathtool.
constexpr qint64 kOutcomeMillis = 1'767'225'600'000;

// One record that a row expects. Digits and period have no fields of their own, because the code
// covers them: a wrong length or step gives another code. The Aegis entry big, with 8 digits and a
// 60-second period, must give the eight-digit 73667322.
struct StoredAccount
{
    QString name;
    QString secret;
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    QString code; // the record's code at kOutcomeMillis
};

// One input and all that must come of it, written as the file road shows it. An input may hold
// several links or entries, so stored and reasons can both be filled: good accounts are kept while
// bad ones are counted.
struct OutcomeRow
{
    const char *what;
    QString input;
    QString label;
    QList<StoredAccount> stored;
    // Empty when nothing is skipped; entries skipped for the same reason share one line.
    QStringList reasons; // the skipped summary's lines, as shown
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutcomeRow. Without it a failed row would be printed as raw bytes instead of its description.
void PrintTo(const OutcomeRow &row, std::ostream *os)
{
    *os << row.what;
}

// The time is fixed, so the code depends on the record alone. 1,767,225,600 s is a whole multiple
// of both periods in the table (58,907,520 steps of 30 s, 29,453,760 of 60 s), so the moment is
// the very first of its step.
QString codeAt(const TotpRecord &record)
{
    return generateTotpCode(record, QDateTime::fromMSecsSinceEpoch(kOutcomeMillis, Qt::UTC));
}

// Checks one result against one row. It returns void because ASSERT_EQ needs that: a wrong record
// count leaves this function before at() can run past the end, and the caller still goes on to the
// other road.
void expectOutcome(const DetectedImportResult &result, const OutcomeRow &row)
{
    EXPECT_EQ(result.sourceLabel, row.label);
    ASSERT_EQ(result.records.size(), row.stored.size());
    for (qsizetype i = 0; i < row.stored.size(); ++i) {
        SCOPED_TRACE(i);
        const TotpRecord record = result.records.at(i);
        const StoredAccount &account = row.stored.at(i);
        EXPECT_EQ(record.name(), account.name);
        EXPECT_EQ(record.secret(), account.secret);
        EXPECT_EQ(record.algorithm(), account.algorithm);
        EXPECT_EQ(codeAt(record), account.code);
    }
    const QString summary = result.skippedSummary(english());
    // Splitting an empty string gives a list with one empty string, not an empty list, so a result
    // without skips would not equal a row's empty reasons if it were split too.
    EXPECT_EQ(summary.isEmpty() ? QStringList() : summary.split(u'\n'), row.reasons);
}

// Pins the app-wide locale to English around each row and clears the override afterwards, also
// when a check fails, so a row does not depend on the machine's language and leaves nothing behind
// for the next test.
class ImportOutcomes : public ::testing::TestWithParam<OutcomeRow>
{
protected:
    void SetUp() override { AppLocaleState::setOverrideLocale(QLocale(QLocale::English)); }
    void TearDown() override { AppLocaleState::setOverrideLocale(std::nullopt); }
};

TEST_P(ImportOutcomes, FileAndPasteStoreOrSkipWithTheReasonShown)
{
    const OutcomeRow &row = GetParam();
    {
        SCOPED_TRACE("file");
        expectOutcome(ImportFormatDetector::detectAndParseUtf8(row.input.toUtf8(), u"f.txt"_s, english()), row);
    }
    {
        SCOPED_TRACE("paste");
        OutcomeRow pasted = row;
        // A paste has no file name, so its label reads 2FA Text (Text). Labels such as Aegis
        // Authenticator hold no file name and pass through replace unchanged.
        pasted.label.replace(u"(f.txt)"_s, u"(Text)"_s);
        expectOutcome(ImportFormatDetector::detectAndParse(row.input, QString(), english()), pasted);
    }
}

// The reasons as the English texts word them. Summaries and error messages are compared whole, so
// a wording changed in the app must be changed here too.
const QString kAlgorithmReason = u"uses an algorithm the app cannot compute (such as MD5)"_s;
const QString kSteamReason = u"Steam Guard token; the app cannot show Steam codes"_s;
const QString kLinkReason = u"an otpauth link that cannot be read"_s;
const QString kEntryReason = u"an entry with values that cannot be read"_s;

QString oneSkipped(const QString &reason)
{
    return u"1 entry skipped: "_s + reason;
}

// Wraps entries in an Aegis vault without encryption: slots and params are null and db is a plain
// object. The text goes between the brackets as it is, so several entries must bring their own
// commas.
QString aegisWith(const QString &entries)
{
    return u"{\"version\":1,\"header\":{\"slots\":null,\"params\":null},\"db\":{\"version\":2,\"entries\":["_s +
           entries + u"]}}"_s;
}

// Codes can be compared across rows: JBSWY3DPEHPK3PXP with SHA-1, 6 digits and 30 s is 260025 in
// every row, also when written in lower case with spaces. Taking out the spaces leaves the case of
// the stored secret alone. In the row of the split secret, Low:a and d are skipped whole, because
// keeping just the part before the space, such as jbsw, would store an account with wrong codes.
// The link c, on the same line as d, is still kept, and the two skips share one summary line.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportOutcomes,
    ::testing::Values(
        // Hash names: the ways people write the three, and any other skipped.
        OutcomeRow{"hash written SHA-256",
                   u"otpauth://totp/X:hy?secret=4SIUS5UQR13RTXLN4W1RVQTCJH&algorithm=SHA-256\n"_s,
                   u"2FA Text (f.txt)"_s,
                   {{u"hy"_s, u"4SIUS5UQR13RTXLN4W1RVQTCJH"_s, TotpAlgorithm::sha256, u"109743"_s}},
                   {}},
        OutcomeRow{"hash written sha256 and sha-1",
                   u"otpauth://totp/a?secret=4SIUS5UQR13RTXLN4W1RVQTCJH&algorithm=sha256\n"
                   "otpauth://totp/b?secret=4SIUS5UQR13RTXLN4W1RVQTCJH&algorithm=sha-1\n"_s,
                   u"2FA Text (f.txt)"_s,
                   {{u"a"_s, u"4SIUS5UQR13RTXLN4W1RVQTCJH"_s, TotpAlgorithm::sha256, u"109743"_s},
                    {u"b"_s, u"4SIUS5UQR13RTXLN4W1RVQTCJH"_s, TotpAlgorithm::sha1, u"963162"_s}},
                   {}},
        OutcomeRow{"hashes the app cannot compute",
                   u"otpauth://totp/m?secret=JBFHX9CSUMMI2IFV&algorithm=MD5\n"
                   "otpauth://totp/n?secret=JBFHX9CSUMMI2IFV&algorithm=SHA224\n"
                   "otpauth://totp/ok?secret=JBFHX9CSUMMI2IFV\n"_s,
                   u"2FA Text (f.txt)"_s,
                   {{u"ok"_s, u"JBFHX9CSUMMI2IFV"_s, TotpAlgorithm::sha1, u"260025"_s}},
                   {u"2 entries skipped: "_s + kAlgorithmReason}},
        OutcomeRow{
            "Aegis hash names",
            aegisWith(
                uR"({"type":"totp","name":"md","issuer":"I","info":{"secret":"JBSWY3DPEHPK3PXP","algo":"MD5","digits":6,"period":30}},
                      {"type":"totp","name":"big","issuer":"I","info":{"secret":"JBFHX9CSUMMI2IFV","algo":"SHA-512","digits":8,"period":60}})"_s),
            u"Aegis Authenticator"_s,
            {{u"big"_s, u"JBFHX9CSUMMI2IFV"_s, TotpAlgorithm::sha512, u"73667322"_s}},
            {oneSkipped(kAlgorithmReason)}},
        // A raw space inside a link's secret.
        OutcomeRow{"spaces in a secret, one link on its line",
                   u"# my codes\n"
                   "otpauth://totp/Low:a?secret=jbsw y3dp ehpk 3pxp&issuer=Low\n"
                   "  otpauth://totp/Mid:b?secret=GEZD GNBV GY3T QOJQ  \n"_s,
                   u"2FA Text (f.txt)"_s,
                   {{u"a"_s, u"jbswy3dpehpk3pxp"_s, TotpAlgorithm::sha1, u"260025"_s},
                    {u"b"_s, u"GEZDGNBVGY3TQOJQ"_s, TotpAlgorithm::sha1, u"470542"_s}},
                   {}},
        OutcomeRow{"a space in a label, one link on its line",
                   u"otpauth://totp/My Bank:alice?secret=KRSXG5CTMVRXEZLU&issuer=My%20Bank\n"_s,
                   u"2FA Text (f.txt)"_s,
                   {{u"alice"_s, u"KRSXG5CTMVRXEZLU"_s, TotpAlgorithm::sha1, u"777961"_s}},
                   {}},
        OutcomeRow{"a secret split by a space amid other text is never shortened",
                   u"old phone: otpauth://totp/Low:a?secret=jbsw y3dp&issuer=Low and more\n"
                   "otpauth://totp/c?secret=KRSXG5CTMVRXEZLU otpauth://totp/d?secret=GEZD GNBV\n"_s,
                   u"2FA Text (f.txt)"_s,
                   {{u"c"_s, u"KRSXG5CTMVRXEZLU"_s, TotpAlgorithm::sha1, u"777961"_s}},
                   {u"2 entries skipped: "_s + kLinkReason}},
        // Steam without the encoder parameter.
        OutcomeRow{"Steam issuer",
                   u"otpauth://totp/Steam:Sophia?secret=JBFHX9CSUMMI2IFV&issuer=Steam\n"
                   "otpauth://totp/Steam:Leo?secret=JBFHX9CSUMMI2IFV\n"
                   "otpauth://totp/Steamy:Kim?secret=JBFHX9CSUMMI2IFV&issuer=Steamy\n"_s,
                   u"2FA Text (f.txt)"_s,
                   {{u"Kim"_s, u"JBFHX9CSUMMI2IFV"_s, TotpAlgorithm::sha1, u"260025"_s}},
                   {u"2 entries skipped: "_s + kSteamReason}},
        OutcomeRow{
            "Steam issuer in an Aegis export",
            aegisWith(
                uR"({"type":"totp","name":"Sophia","issuer":"steam","info":{"secret":"JBSWY3DPEHPK3PXP","algo":"SHA1","digits":5,"period":30}},
                      {"type":"totp","name":"ok","issuer":"I","info":{"secret":"JBFHX9CSUMMI2IFV","algo":"SHA1","digits":6,"period":30}})"_s),
            u"Aegis Authenticator"_s,
            {{u"ok"_s, u"JBFHX9CSUMMI2IFV"_s, TotpAlgorithm::sha1, u"260025"_s}},
            {oneSkipped(kSteamReason)}},
        // One odd value no longer refuses a whole file.
        OutcomeRow{
            "Aegis with a count written as text and one unreadable entry",
            aegisWith(
                uR"({"type":"totp","name":"txt","issuer":"I","info":{"secret":"JBSWY3DPEHPK3PXP","algo":"SHA1","digits":"6","period":30}},
                      {"type":"totp","name":"odd","issuer":"I","info":{"secret":"JBFHX9CSUMMI2IFV","algo":"SHA1","digits":[6],"period":30}},
                      {"type":"totp","name":"ok","issuer":"I","info":{"secret":"GEZDGNBVGY3TQOJQ","algo":"SHA256","digits":6,"period":30}})"_s),
            u"Aegis Authenticator"_s,
            {{u"txt"_s, u"JBFHX9CSUMMI2IFV"_s, TotpAlgorithm::sha1, u"260025"_s},
             {u"ok"_s, u"GEZDGNBVGY3TQOJQ"_s, TotpAlgorithm::sha256, u"960187"_s}},
            {oneSkipped(kEntryReason)}},
        OutcomeRow{"2FAS with one unreadable service",
                   uR"({"schemaVersion":4,"services":[
                      {"name":"odd","secret":"JBFHX9CSUMMI2IFV","otp":{"tokenType":"TOTP","digits":{"n":6}}},
                      {"name":"ok","secret":"KRSXG5CTMVRXEZLU","otp":{"tokenType":"TOTP","digits":6,"period":30,"algorithm":"SHA512","account":"me"}}]})"_s,
                   u"2FAS Authenticator"_s,
                   {{u"me"_s, u"KRSXG5CTMVRXEZLU"_s, TotpAlgorithm::sha512, u"272839"_s}},
                   {oneSkipped(kEntryReason)}},
        OutcomeRow{"own plaintext payload with one unreadable entry",
                   uR"({"version":"2.0","entries":[
                      {"name":"odd","secret":"JBFHX9CSUMMI2IFV","digits":"six"},
                      {"name":"ok","secret":"JBFHX9CSUMMI2IFV","digits":6,"period":30,"algorithm":"SHA1"}]})"_s,
                   u"Orvane Backup"_s,
                   {{u"ok"_s, u"JBFHX9CSUMMI2IFV"_s, TotpAlgorithm::sha1, u"260025"_s}},
                   {oneSkipped(kEntryReason)}},
        OutcomeRow{"Proton Authenticator export",
                   uR"({"version":1,"entries":[
                      {"id":"a","content":{"id":"a","uri":"otpauth://totp/Proton:kim?secret=GEZDGNBVGY3TQOJQ&issuer=Proton&algorithm=SHA256","entry_type":"Totp","name":"kim"},"note":null},
                      {"id":"b","content":{"id":"b","uri":"steam://JBFHX9CSUMMI2IFV","entry_type":"Steam","name":"game"},"note":null},
                      {"id":"c","content":{"id":"c","uri":"otpauth://totp/x?secret=KRSXG5CTMVRXEZLU","entry_type":"Totp","name":"x"},"note":"desk"}]})"_s,
                   u"Proton Authenticator"_s,
                   {{u"kim"_s, u"GEZDGNBVGY3TQOJQ"_s, TotpAlgorithm::sha256, u"960187"_s},
                    {u"x"_s, u"KRSXG5CTMVRXEZLU"_s, TotpAlgorithm::sha1, u"777961"_s}},
                   {oneSkipped(kSteamReason)}}));

// A lone link (the scan and the one-link paste) follows the same rules, and
// says why it cannot be added.
TEST(ImportOutcomesOneLink, IsReadOrRefusedWithTheSameReason)
{
    // This test has no fixture, so it sets and clears the locale itself. parseOtpAuthUrl is given
    // no texts, so the English message it throws rests on this override. The checks below are not
    // fatal, so a failed one still reaches the reset at the end.
    AppLocaleState::setOverrideLocale(QLocale(QLocale::English));
    const struct
    {
        QString link;
        std::optional<TotpAlgorithm> stored; // none: refused
        QString reason;
    } cases[] = {
        {u"otpauth://totp/X:hy?secret=4SIUS5UQR13RTXLN4W1RVQTCJH&algorithm=SHA-256"_s, TotpAlgorithm::sha256, {}},
        {u"otpauth://totp/Low:a?secret=jbsw y3dp ehpk 3pxp&issuer=Low"_s, TotpAlgorithm::sha1, {}},
        {u"otpauth://totp/m?secret=JBFHX9CSUMMI2IFV&algorithm=MD5"_s, std::nullopt, kAlgorithmReason},
        {u"otpauth://totp/Steam:Sophia?secret=JBFHX9CSUMMI2IFV&issuer=Steam"_s, std::nullopt, kSteamReason},
        {u"otpauth://totp/Steam:Leo?secret=JBFHX9CSUMMI2IFV"_s, std::nullopt, kSteamReason},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        if (c.stored) {
            const TotpRecord record = parseOtpAuthUrl(c.link).toDraftRecord();
            EXPECT_EQ(record.algorithm(), *c.stored);
            // Two codes are enough for the accepted links: the SHA-256 one holds
            // 4SJHB4GSD43FZBAI7C2HLRJGPQ and the SHA-1 one jbsw y3dp ehpk 3pxp. Another accepted
            // link would have to fit this pairing or bring its own code.
            EXPECT_EQ(codeAt(record), *c.stored == TotpAlgorithm::sha256 ? u"109743"_s : u"260025"_s);
            continue;
        }
        try {
            (void)parseOtpAuthUrl(c.link);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining links are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const FormatException &error) {
            EXPECT_EQ(error.message(), u"This account cannot be added: "_s + c.reason);
        }
    }
    AppLocaleState::setOverrideLocale(std::nullopt);
}

// An own backup whose one entry holds an unreadable value restores the
// others and counts that one, instead of refusing the whole payload; a record
// whose hash the app cannot compute is restored as the vault kept it.
TEST(ImportOutcomesBackup, OneOddEntryIsSkippedWithItsReason)
{
    // Four entries go in. Digits written as the word six and digits given as an object are both
    // unreadable, so odd and tolerant are skipped, while ok and md come back.
    const BackupPayload payload = BackupRestoreService::parsePayloadJson(uR"({"entries":[
            {"name":"odd","secret":"JBFHX9CSUMMI2IFV","digits":"six","password":null},
            {"username":"tolerant","secret":"JBFHX9CSUMMI2IFV","digits":{"n":6}},
            {"name":"ok","secret":"JBFHX9CSUMMI2IFV","digits":6,"period":30,"password":null},
            {"name":"md","secret":"JBFHX9CSUMMI2IFV","algorithm":"MD5","password":null}
        ]})"_s,
                                                                         english());
    ASSERT_EQ(payload.records.size(), 2);
    EXPECT_EQ(payload.records[0].name(), u"ok"_s);
    EXPECT_EQ(payload.records[1].name(), u"md"_s);
    // The hash name is read back as text, since it is none of the three the app computes. The link
    // and Aegis rows above skip such an account; a restore keeps what the vault held.
    EXPECT_EQ(payload.records[1].algorithmText(), u"MD5"_s);
    // Only the skips are filled in: this borrows the import summary to word and group them as the
    // user reads them, here two skips under one reason.
    DetectedImportResult shown;
    shown.skipped = payload.skipped;
    EXPECT_EQ(shown.skippedSummary(english()).split(u'\n'), (QStringList{u"2 entries skipped: "_s + kEntryReason}));
}

// A Bitwarden item whose 2FA text gives no code the app can show keeps that
// text in a hidden field; the issuer is the one the link names.
TEST(ImportOutcomesBitwarden, ASkippedTotpTextIsKeptWithTheItem)
{
    // Three logins go in and three records must come out, though only the last has a usable code:
    // skipping a code does not skip the item.
    const DetectedImportResult result = ImportFormatDetector::detectAndParse(uR"({"encrypted":false,"items":[
            {"type":1,"name":"Steam","login":{"username":"sophia","password":"pw","totp":"steam://JBFHX9CSUMMI2IFV"}},
            {"type":1,"name":"Seven","login":{"username":"sam","totp":"otpauth://totp/S:sam?secret=JBFHX9CSUMMI2IFV&digits=7"}},
            {"type":1,"name":"Item name","login":{"username":"lee","totp":"otpauth://totp/L:lee?secret=GEZDGNBVGY3TQOJQ&issuer=LinkIssuer"}}
        ]})"_s,
                                                                             QString(), english());
    EXPECT_EQ(result.sourceLabel, u"Bitwarden Vault"_s);
    ASSERT_EQ(result.records.size(), 3);
    // The first two records in item order. The login's user name becomes the record's name, and
    // the kept text must equal the item's totp value to the letter.
    const struct
    {
        QString name;
        QString kept;
    } kept[] = {{u"sophia"_s, u"steam://JBFHX9CSUMMI2IFV"_s},
                {u"sam"_s, u"otpauth://totp/S:sam?secret=JBFHX9CSUMMI2IFV&digits=7"_s}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TotpRecord record = result.records.at(i);
        EXPECT_EQ(record.name(), kept[i].name);
        EXPECT_FALSE(record.hasTotp());
        ASSERT_EQ(record.customFields().size(), 1);
        EXPECT_EQ(record.customFields()[0].value(), kept[i].kept);
        EXPECT_EQ(record.customFields()[0].type(), VaultCustomFieldType::hidden);
        EXPECT_EQ(record.customFields()[0].name(), u"Original 2FA data (not shown here)"_s);
        EXPECT_TRUE(ImportRules::hasKeptTotp(record));
    }
    EXPECT_EQ(result.records.at(0).password(), u"pw"_s);
    const TotpRecord linked = result.records.at(2);
    // The link offers L as the label's prefix and LinkIssuer as its issuer parameter, and the item
    // is called Item name; the parameter wins over both.
    EXPECT_EQ(linked.issuer(), u"LinkIssuer"_s);
    EXPECT_EQ(codeAt(linked), u"470542"_s);
    EXPECT_FALSE(ImportRules::hasKeptTotp(linked));
    // Two reasons give two lines, in the order of the items. Seven digits lie between the two
    // lengths allowed and are refused, not rounded to either.
    EXPECT_EQ(result.skippedSummary(english()).split(u'\n'),
              (QStringList{oneSkipped(kSteamReason),
                           oneSkipped(u"a code length the app cannot show (only 6 or 8 digits)"_s)}));
}

} // namespace
