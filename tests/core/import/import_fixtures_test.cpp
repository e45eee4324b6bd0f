// Every reader against a hand-written export in its app's real shape.
#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/universal_importer.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Pins the app-wide locale to English for the length of each test and clears it afterwards, so
// that no test inherits it from another. The texts the readers use are chosen separately, by the
// argument of each call.
class ImportFixtures : public ::testing::Test
{
protected:
    void SetUp() override { AppLocaleState::setOverrideLocale(QLocale(QLocale::English)); }
    void TearDown() override { AppLocaleState::setOverrideLocale(std::nullopt); }

    // Hands the file's name to the detector along with its content. The name can show up in the
    // source label, as links.txt does in "2FA Text (links.txt)". An exception is not caught here
    // and fails the calling test.
    static DetectedImportResult detect(const char *file)
    {
        return ImportFormatDetector::detectAndParse(fixture(file), QString::fromUtf8(file), english());
    }
};

// Turns the custom fields into tuples, which compare with ==, so one check covers id, name, value,
// type and order of the whole list.
QList<std::tuple<QString, QString, QString, VaultCustomFieldType>> fieldsOf(const TotpRecord &record)
{
    QList<std::tuple<QString, QString, QString, VaultCustomFieldType>> fields;
    for (const VaultCustomField &field : record.customFields())
        fields.append({field.id(), field.name(), field.value(), field.type()});
    return fields;
}

// Short names for the field types keep the expected tables below readable.
constexpr auto text = VaultCustomFieldType::text;
constexpr auto hidden = VaultCustomFieldType::hidden;
constexpr auto url = VaultCustomFieldType::url;

TEST_F(ImportFixtures, AegisPlaintextExport)
{
    const DetectedImportResult result = detect("aegis_plain.json");
    EXPECT_EQ(result.sourceLabel, u"Aegis Authenticator"_s);
    EXPECT_FALSE(result.isEncryptedBackup);
    // The note for an entry that brings none of its own: "legacy" gets it, while alice keeps "work
    // account".
    const QString notes = u"Imported from Aegis Authenticator"_s;
    // A row reads name, issuer, secret, algorithm, digits, period and notes. Longer rows in the
    // tests below go on with folder, password, website address and favourite flag.
    expectRecords(result.records, {
                                      {u"alice@example.com"_s, u"GitHub"_s, u"JBSWY3DPEHPK3PXP"_s, TotpAlgorithm::sha1,
                                       6, 30, u"work account"_s},
                                      {u"legacy"_s, u"Old"_s, u"KRUGS4ZANFZSAYJA"_s, TotpAlgorithm::sha1, 6, 30, notes},
                                  });
    // Every entry that is not imported is named: the HOTP and Steam entries,
    // the 5 s one and the 7-digit one (never brought into range, where every
    // code would be wrong), and the one whose secret is blank.
    ASSERT_EQ(result.skipped.size(), 5);
    // Reasons are checked by index, so their order in the list is part of what is expected, not
    // just their presence.
    EXPECT_EQ(result.skipped[0].reason, ImportSkipReason::hotp);
    EXPECT_EQ(result.skipped[1].reason, ImportSkipReason::steam);
    EXPECT_EQ(result.skipped[2].reason, ImportSkipReason::unsupportedPeriod);
    EXPECT_EQ(result.skipped[3].reason, ImportSkipReason::unsupportedDigits);
    EXPECT_EQ(result.skipped[4].reason, ImportSkipReason::noSecret);
    EXPECT_EQ(result.skippedCount(), 5);
    // The summary has one line per reason, in the order of the list above and each with its own
    // count. The allowed ranges are spelled out in the text, so a change of the limits has to be
    // carried over here.
    EXPECT_EQ(result.skippedSummary(english()).split(u'\n'),
              (QStringList{u"1 entry skipped: counter-based (HOTP) entry; only time-based TOTP is supported"_s,
                           u"1 entry skipped: Steam Guard token; the app cannot show Steam codes"_s,
                           u"1 entry skipped: a time step the app cannot use (only 10 to 120 seconds)"_s,
                           u"1 entry skipped: a code length the app cannot show (only 6 or 8 digits)"_s,
                           u"1 entry skipped: an entry without a 2FA secret"_s}));
}

TEST_F(ImportFixtures, TwoFasExport)
{
    const DetectedImportResult result = detect("twofas.2fas");
    EXPECT_EQ(result.sourceLabel, u"2FAS Authenticator"_s);
    // Both imported entries are expected to carry this note.
    const QString notes = u"Imported from 2FAS Authenticator"_s;
    expectRecords(result.records,
                  {
                      {u"alice"_s, u"GitHub"_s, u"JBSWY3DPEHPK3PXP"_s, TotpAlgorithm::sha1, 6, 30, notes},
                      {u"Mailbox"_s, u"Mailbox"_s, u"ORSXG5BAMJQXG2LD"_s, TotpAlgorithm::sha1, 6, 30, notes},
                  });
    // HOTP, Steam, a period of 0 and a blank secret are counted; none
    // reaches the code generator.
    ASSERT_EQ(result.skipped.size(), 4);
    // Checked by position as for Aegis. A period of 0 counts as unsupported and is not taken as a
    // request for the usual 30 seconds.
    EXPECT_EQ(result.skipped[0].reason, ImportSkipReason::hotp);
    EXPECT_EQ(result.skipped[1].reason, ImportSkipReason::steam);
    EXPECT_EQ(result.skipped[2].reason, ImportSkipReason::unsupportedPeriod);
    EXPECT_EQ(result.skipped[3].reason, ImportSkipReason::noSecret);
}

TEST_F(ImportFixtures, BitwardenJsonExport)
{
    const DetectedImportResult result = detect("bitwarden.json");
    EXPECT_EQ(result.sourceLabel, u"Bitwarden Vault"_s);
    // Shared by the first login and the secure note, at 0 and 5. The underscore has to come
    // through unchanged.
    const QString folder = u"Work_Stuff"_s;
    // The order of the ten rows matters beyond this call, because the field checks below pick the
    // login, the card and the identity by index 0, 6 and 7. Items without a usable code still
    // carry sha1, 6 and 30, and std::nullopt stands where a row has no value.
    expectRecords(
        result.records,
        {
            // The old passwords follow the notes in a block of their own; the
            // favourite flag stays.
            {u"alice"_s, u"GitHub"_s, u"JBSWY3DPEHPK3PXP"_s, TotpAlgorithm::sha256, 8, 60,
             u"main login\n\n[Password History]\n- 2024-01-02T03:04:05.000Z: OldPass#1\n- OlderPass#2"_s, folder,
             u"S3cret!pass"_s, u"https://github.com"_s, true},
            {u"bob"_s, u"Dropbox"_s, u"MZXW6YTBOI"_s, TotpAlgorithm::sha1, 6, 30, std::nullopt},
            // Steam's own TOTP form is no secret: a plain login, and the Steam token is counted.
            {u"gamer"_s, u"Steam"_s, std::nullopt, TotpAlgorithm::sha1, 6, 30, std::nullopt, std::nullopt,
             u"steam-pass"_s, u"https://store.steampowered.com"_s},
            {u"2FA Account"_s, u"Intranet"_s, u"ORSXG5BAMJQXG2LD"_s, TotpAlgorithm::sha1, 6, 30, std::nullopt,
             std::nullopt, u"pw"_s},
            // A counter-based TOTP is left out; the login itself stays.
            {u"dave"_s, u"Token Bank"_s, std::nullopt, TotpAlgorithm::sha1, 6, 30, std::nullopt, std::nullopt,
             u"pw2"_s},
            {u"Secure Note"_s, std::nullopt, std::nullopt, TotpAlgorithm::sha1, 6, 30, u"door code 1234"_s, folder},
            // The card number is the password.
            {u"Anna Smith (*1111)"_s, u"Travel Card"_s, std::nullopt, TotpAlgorithm::sha1, 6, 30, std::nullopt,
             std::nullopt, u"4111111111111111"_s},
            {u"Ms Anna Smith"_s, u"Passport"_s, std::nullopt},
            {u"Identity"_s, u"Identity"_s, std::nullopt},
            {u"Other Item"_s, std::nullopt, std::nullopt, TotpAlgorithm::sha1, 6, 30, u"ssh key"_s},
        });

    using F = std::tuple<QString, QString, QString, VaultCustomFieldType>;
    // Hidden fields stay hidden, further addresses follow the item's own fields.
    EXPECT_EQ(fieldsOf(result.records[0]),
              (QList<F>{{u"bw_field_0"_s, u"recovery pin"_s, u"4242"_s, hidden},
                        {u"bw_field_1"_s, u"Custom Field"_s, u"plain note"_s, text},
                        {u"bw_field_2"_s, u"console"_s, u"https://console.example.com"_s, url},
                        {u"bw_uri_3"_s, u"Alternative URL"_s, u"https://gist.github.com"_s, url},
                        {u"bw_uri_4"_s, u"Alternative URL"_s, u"https://api.github.com"_s, url}}));
    // Record 6 is the card, whose name ends in the last four digits of its number:
    // 4111111111111111 gives "(*1111)". The number is kept twice, as the password and as a hidden
    // field. Id numbers start at 0 in each record but run on across its groups: the login's own
    // fields take 0 to 2, so its first further address is bw_uri_3.
    EXPECT_EQ(fieldsOf(result.records[6]), (QList<F>{{u"bw_card_0"_s, u"Cardholder"_s, u"Anna Smith"_s, text},
                                                     {u"bw_card_1"_s, u"Brand"_s, u"Visa"_s, text},
                                                     {u"bw_card_2"_s, u"Card Number"_s, u"4111111111111111"_s, hidden},
                                                     {u"bw_card_3"_s, u"Expires"_s, u"4/2030"_s, text},
                                                     {u"bw_card_4"_s, u"CVV"_s, u"123"_s, hidden}}));
    // Record 7 is the identity. Its full name serves as the record's name and is repeated as a
    // field. The two document numbers are hidden, while name, email and phone stay plain text.
    EXPECT_EQ(fieldsOf(result.records[7]), (QList<F>{{u"bw_id_0"_s, u"Full Name"_s, u"Ms Anna Smith"_s, text},
                                                     {u"bw_id_1"_s, u"Email"_s, u"anna@example.com"_s, text},
                                                     {u"bw_id_2"_s, u"Phone"_s, u"+1 555 0100"_s, text},
                                                     {u"bw_id_3"_s, u"ID / SSN"_s, u"X1234567"_s, hidden},
                                                     // The licence the ID did not take is kept beside it.
                                                     {u"bw_id_4"_s, u"License Number"_s, u"D-99"_s, hidden}}));
    // Records and skips are not two halves of the file: gamer and dave each give a login above and
    // a skipped code here. The order follows the items, gamer's Steam token before dave's
    // counter-based one.
    ASSERT_EQ(result.skipped.size(), 2);
    EXPECT_EQ(result.skipped[0].reason, ImportSkipReason::steam);
    EXPECT_EQ(result.skipped[1].reason, ImportSkipReason::hotp);
}

TEST_F(ImportFixtures, BitwardenCsvExport)
{
    const DetectedImportResult result = detect("bitwarden.csv");
    EXPECT_EQ(result.sourceLabel, u"Bitwarden CSV"_s);
    // Alice's login comes out with sha1, 6 digits and 30 seconds here, where the JSON fixture
    // gives sha256, 8 and 60, so the two tables cannot share rows. Door's note holds both quotes
    // and a comma, which must survive the splitting into cells. A row without a name is kept as
    // "Unnamed Account".
    expectRecords(result.records,
                  {
                      {u"alice"_s, u"GitHub"_s, u"JBSWY3DPEHPK3PXP"_s, TotpAlgorithm::sha1, 6, 30, u"main login"_s,
                       u"Work_Stuff"_s, u"S3cret!pass"_s, u"https://github.com"_s},
                      {u"bob"_s, u"Dropbox"_s, u"MZXW6YTBOI"_s, TotpAlgorithm::sha1, 6, 30, std::nullopt},
                      {u"gamer"_s, u"Steam"_s, std::nullopt, TotpAlgorithm::sha1, 6, 30, std::nullopt, std::nullopt,
                       u"steam-pass"_s, u"https://store.steampowered.com"_s},
                      {u"Door"_s, std::nullopt, std::nullopt, TotpAlgorithm::sha1, 6, 30, u"code \"1234\", back door"_s,
                       u"Private"_s},
                      {u"Unnamed Account"_s, std::nullopt, std::nullopt},
                  });
    using F = std::tuple<QString, QString, QString, VaultCustomFieldType>;
    // The pin is plain text here, while the JSON fixture marks the same field as hidden, and the
    // id prefix differs as well.
    EXPECT_EQ(fieldsOf(result.records[0]), (QList<F>{{u"bw_csv_0"_s, u"recovery pin"_s, u"4242"_s, text}}));
    // Only the Steam token is counted; gamer's login itself is among the records above.
    ASSERT_EQ(result.skipped.size(), 1);
    EXPECT_EQ(result.skipped[0].reason, ImportSkipReason::steam);
}

TEST_F(ImportFixtures, GenericCsvTable)
{
    // The table holds otpauth cells, so the detector would read it as text
    // with links; the table reader is called directly.
    const ImportParseResult result = UniversalImporter::parseGenericCsv(fixture("generic.csv"), english());
    // The one imported row keeps its period of 45 seconds: it lies within 10 to 120, so it is
    // neither refused nor rounded to 30 or 60.
    const QString notes = u"Imported from CSV"_s;
    expectRecords(result.records, {
                                      {u"dave"_s, u"Acme"_s, u"ORSXG5BAMJQXG2LD"_s, TotpAlgorithm::sha1, 6, 45, notes},
                                  });
    // 300 s and 5 s periods, a secret with "1" and "8", an HOTP link and a
    // digit count of "six": each is named, none brought into range.
    const QList<std::pair<ImportSkipReason, int>> skipped = {{ImportSkipReason::unsupportedPeriod, 2},
                                                             {ImportSkipReason::invalidSecret, 1},
                                                             {ImportSkipReason::hotp, 1},
                                                             {ImportSkipReason::unsupportedDigits, 1}};
    // Equal reasons are merged, so five refused entries make a list of four, with the two periods
    // counted together. The size is asserted first because the loop indexes result.skipped by the
    // expected length.
    ASSERT_EQ(result.skipped.size(), skipped.size());
    for (qsizetype i = 0; i < skipped.size(); ++i) {
        EXPECT_EQ(result.skipped[i].reason, skipped[i].first) << i;
        EXPECT_EQ(result.skipped[i].count, skipped[i].second) << i;
    }
}

TEST_F(ImportFixtures, FreeTextWithLinks)
{
    const DetectedImportResult result = detect("links.txt");
    // The name in brackets is the file name given to the detector; without one the label ends in
    // "(Text)".
    EXPECT_EQ(result.sourceLabel, u"2FA Text (links.txt)"_s);
    const QString notes = u"Imported from text"_s;
    // Carol's link names no issuer, and none is made up from the account name.
    expectRecords(result.records,
                  {
                      {u"alice"_s, u"GitHub"_s, u"JBSWY3DPEHPK3PXP"_s, TotpAlgorithm::sha1, 6, 30, notes},
                      {u"carol"_s, std::nullopt, u"KRUGS4ZANFZSAYJA"_s, TotpAlgorithm::sha1, 6, 30, notes},
                  });
    // bob's 7 digits, dave's counter and the link without a secret are named.
    ASSERT_EQ(result.skipped.size(), 3);
    EXPECT_EQ(result.skipped[0].reason, ImportSkipReason::unsupportedDigits);
    EXPECT_EQ(result.skipped[1].reason, ImportSkipReason::hotp);
    EXPECT_EQ(result.skipped[2].reason, ImportSkipReason::unreadableLink);
}

// An encrypted fixture with the full message expected in each language.
struct RefusedCase
{
    const char *file;
    QString english;
    QString chinese;
};

TEST_F(ImportFixtures, EncryptedExportsAreRefusedWithAdvice)
{
    // The messages are compared whole, so any change of wording in the app's texts has to be
    // repeated here.
    const RefusedCase cases[] = {
        {"aegis_encrypted.json",
         u"Encrypted Aegis backup file detected. Please export as \"Plaintext JSON\" in Aegis before importing."_s,
         u"检测到加密的 Aegis 备份文件。由于该文件已被主密码加密，请在 Aegis 导出时选择「纯文本 (Plaintext JSON)」格式后再导入。"_s},
        {"twofas_encrypted.2fas",
         u"Encrypted 2FAS backup detected. Please select \"Unencrypted\" format in 2FAS export before importing."_s,
         u"检测到带密码加密的 2FAS 备份文件。请在 2FAS 导出时选择「无密码 / 未加密」格式后再导入。"_s},
        {"bitwarden_encrypted.json",
         u"Encrypted Bitwarden export detected. Please export Bitwarden vault as \".json (unencrypted)\" before importing."_s,
         u"检测到 Bitwarden 加密导出文件。由于该文件经由您的主密码客户端加密，请在 Bitwarden 导出时选择文件格式为「.json (未加密)」后再导入。"_s},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.file);
        // Read once per file and used for both languages.
        const QString content = fixture(c.file);
        // Each set of texts is paired with its message. The app-wide locale stays English
        // throughout, so the Chinese message can only come from the texts passed in.
        for (const auto &[texts, expected] : {std::pair{&english(), c.english}, std::pair{&chinese(), c.chinese}}) {
            try {
                // No file name is given, so the refusal has to rest on the content alone. If the
                // call returns, ADD_FAILURE notes it and the loop goes on to the remaining cases.
                ImportFormatDetector::detectAndParse(content, QString(), *texts);
                ADD_FAILURE() << "accepted an encrypted export";
            } catch (const FormatException &error) {
                EXPECT_EQ(error.message(), expected);
                // The settings flow shows these as advice by these words.
                EXPECT_TRUE((expected.contains(u"Please"_s) && expected.contains(u"importing"_s)) ||
                            expected.contains(u"请在"_s));
            }
        }
    }
}

} // namespace
