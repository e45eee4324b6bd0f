/*
 * Checks that a list of import candidates gives back the records it was built from, and that
 * reading a file from its UTF-8 bytes ends as reading the same text does. The list tests fill a
 * packed list and a plain record list side by side and compare them through the two helpers, which
 * the reader test uses as well. That test runs each text of a table through both entry points of
 * the detector and compares errors, labels, records and skip counts. The last test follows the
 * progress reports over a long run of links.
 */
#include "core/utils/format_exception.h"
#include "core/utils/import/import_candidates.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/universal_importer.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every field a reader or the preview decides.
void expectSameCandidate(const TotpRecord &actual, const TotpRecord &expected, qsizetype index)
{
    // The checks below do not stop at a mismatch, and they fail on the same source lines for every
    // record; the trace tells which index a failure belongs to.
    SCOPED_TRACE(testing::Message() << "candidate " << index);
    EXPECT_EQ(actual.id(), expected.id());
    EXPECT_EQ(actual.name(), expected.name());
    EXPECT_EQ(actual.issuer(), expected.issuer());
    EXPECT_EQ(actual.secret(), expected.secret());
    EXPECT_EQ(actual.digits(), expected.digits());
    EXPECT_EQ(actual.period(), expected.period());
    EXPECT_EQ(actual.algorithm(), expected.algorithm());
    EXPECT_EQ(actual.notes(), expected.notes());
    EXPECT_EQ(actual.password(), expected.password());
    EXPECT_EQ(actual.folder(), expected.folder());
    EXPECT_EQ(actual.websiteUrl(), expected.websiteUrl());
    EXPECT_EQ(actual.isFavorite(), expected.isFavorite());
    // Custom fields are compared by their number only, not by name, value or type.
    EXPECT_EQ(actual.customFields().size(), expected.customFields().size());
}

void expectSameCandidates(const ImportCandidates &actual, const QList<TotpRecord> &expected)
{
    // The size must be settled first, because the loop indexes both lists up to expected.size().
    // ASSERT_EQ leaves only this helper: the calling test goes on after a mismatch.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        expectSameCandidate(actual.at(i), expected.at(i), i);
}

// One row of arguments in the order that appendTotp and ImportRules::candidate both take, so the
// two sides are built from the same values.
struct PackedValues
{
    QString name;
    QString issuer;
    QString secret;
    int digits;
    int period;
    TotpAlgorithm algorithm;
    QString notes;
};

TEST(ImportCandidates, PackedCandidatesReadAsTheRecordsTheReadersMade)
{
    // The rows mix texts whose UTF-8 length differs from their UTF-16 length with null ones: 张三 is
    // two QChars but six bytes, and the emoji is two QChars and four bytes. A secret with a blank
    // in it must come back with the blank, and a null issuer or note must compare equal too.
    const QList<PackedValues> table = {
        {u"alice@example.com"_s, u"GitHub"_s, u"JBFHX9CSUMMI2IFV"_s, 6, 30, TotpAlgorithm::sha1, u"from text"_s},
        {u"张三"_s, u"微信 · 工作"_s, u"JBFHX9CSUMMI2IFV"_s, 8, 60, TotpAlgorithm::sha512, u"导入"_s},
        {u"no issuer"_s, QString(), u"GEZDGNBV"_s, 6, 10, TotpAlgorithm::sha256, QString()},
        {u"emoji 🔐"_s, u"Ünïcødé"_s, u"JBSW Y3DP"_s, 8, 120, TotpAlgorithm::sha1, u"from text"_s},
    };
    ImportCandidates candidates;
    QList<TotpRecord> expected;
    // Both lists grow in step, so index i means the same candidate in each of them for the rest of
    // the test.
    for (const PackedValues &v : table) {
        candidates.appendTotp(v.name, v.issuer, v.secret, v.digits, v.period, v.algorithm, v.notes);
        expected.append(ImportRules::candidate(v.name, v.issuer, v.secret, v.digits, v.period, v.algorithm, v.notes));
    }
    // A record of a richer kind keeps its place and every field.
    const TotpRecord login = TotpRecord().copyWith(
        {.name = u"site"_s, .password = u"pw"_s, .websiteUrl = u"https://example.com"_s, .folder = u"Work"_s});
    candidates.append(login);
    expected.append(login);
    // A text UTF-8 cannot carry unchanged (a lone surrogate) is kept whole.
    const QString lone = u"bad "_s + QChar(0xD800);
    candidates.appendTotp(lone, u"X"_s, u"JBSWY3DP"_s, 6, 30, TotpAlgorithm::sha1, QString());
    expected.append(ImportRules::candidate(lone, u"X"_s, u"JBSWY3DP"_s, 6, 30, TotpAlgorithm::sha1, QString()));

    expectSameCandidates(candidates, expected);
    // The four table rows at 0 to 3 are packed. The login at 4 and the lone surrogate at 5 are
    // not, although the latter also came in through appendTotp.
    for (qsizetype i = 0; i < candidates.size(); ++i)
        EXPECT_EQ(candidates.isPackedTotp(i), i < table.size()) << i;
    // Iteration has to give the same records in the same order as at(); the count after the loop
    // catches an iterator that stops early.
    qsizetype seen = 0;
    for (const TotpRecord &record : candidates) {
        expectSameCandidate(record, expected.at(seen), seen);
        ++seen;
    }
    EXPECT_EQ(seen, expected.size());
    // A round trip through a plain list and back must not lose or reorder a candidate.
    expectSameCandidates(ImportCandidates(candidates.toList()), expected);
}

TEST(ImportCandidates, CopiesAndAppendsKeepEveryListItsOwn)
{
    ImportCandidates first;
    first.appendTotp(u"a"_s, u"A"_s, u"JBSWY3DP"_s, 6, 30, TotpAlgorithm::sha1, u"one"_s);
    first.append(TotpRecord().copyWith({.name = u"note"_s, .notes = u"text"_s}));
    // Taken before the third append: if the two lists shared their storage for good, the copy
    // would show three candidates instead of two.
    const ImportCandidates copy = first;
    first.appendTotp(u"b"_s, u"B"_s, u"GEZDGNBV"_s, 8, 60, TotpAlgorithm::sha256, u"two"_s);
    EXPECT_EQ(copy.size(), 2);
    ASSERT_EQ(first.size(), 3);

    // Appending a list to itself doubles it, packed and whole alike.
    ImportCandidates twice = first;
    // Source and target are one object here, so append has to cope with a source that grows while
    // it is read. Records 0 to 2 must turn up again at 3 to 5, each with its packed flag.
    twice.append(twice);
    ASSERT_EQ(twice.size(), 6);
    for (qsizetype i = 0; i < 3; ++i) {
        expectSameCandidate(twice.at(i + 3), first.at(i), i);
        EXPECT_EQ(twice.isPackedTotp(i + 3), first.isPackedTotp(i));
    }
    // Index 5 is the second copy of "b", checked against its literal note and not only against the
    // other list.
    EXPECT_EQ(twice.at(5).notes(), u"two"_s);
    EXPECT_EQ(first.size(), 3);

    ImportCandidates moved = std::move(twice);
    EXPECT_EQ(moved.size(), 6);
    EXPECT_TRUE(ImportCandidates().isEmpty());
}

// The texts a file of links may hold, each read from its bytes (a picked
// file) and from text (a paste): the outcome must be the same.
struct BytesCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char *name;
    QString text;
};

class ImportFromBytes : public ::testing::TestWithParam<BytesCase>
{
};

TEST_P(ImportFromBytes, ReadsEveryTextAsTheTextReaderDoes)
{
    const QString &text = GetParam().text;
    QString textError;
    QString bytesError;
    // An optional stays empty when its call throws, which keeps a refusal apart from a result that
    // merely holds no records.
    std::optional<DetectedImportResult> fromText;
    std::optional<DetectedImportResult> fromBytes;
    try {
        fromText = ImportFormatDetector::detectAndParse(text, u"f.txt"_s, english());
    } catch (const FormatException &error) {
        textError = error.message();
    }
    try {
        fromBytes = ImportFormatDetector::detectAndParseUtf8(text.toUtf8(), u"f.txt"_s, english());
    } catch (const FormatException &error) {
        bytesError = error.message();
    }
    EXPECT_EQ(bytesError, textError);
    // Has to be an ASSERT, since the lines below dereference both results. When both are empty,
    // both calls threw with equal messages and nothing is left to compare.
    ASSERT_EQ(fromBytes.has_value(), fromText.has_value());
    if (!fromText) return;
    EXPECT_EQ(fromBytes->sourceLabel, fromText->sourceLabel);
    EXPECT_EQ(fromBytes->isEncryptedBackup, fromText->isEncryptedBackup);
    expectSameCandidates(fromBytes->records, fromText->records.toList());
    ASSERT_EQ(fromBytes->skipped.size(), fromText->skipped.size());
    for (qsizetype i = 0; i < fromText->skipped.size(); ++i) {
        EXPECT_EQ(fromBytes->skipped[i].reason, fromText->skipped[i].reason);
        EXPECT_EQ(fromBytes->skipped[i].count, fromText->skipped[i].count);
    }
}

const QString kLink = u"otpauth://totp/Svc:me?secret=JBFHX9CSUMMI2IFV&issuer=Svc"_s;
// A Google transfer of one account ("Example:alice").
const QString kMigration =
    u"otpauth-migration://offline?data=CioKCkhlbGxvId6tvu8SDUV4YW1wbGU6YWxpY2UaB0V4YW1wbGUgASgBMAIQARgBIAA%3D"_s;

// The rows state no expected result, only that both readers agree. They aim at spots where a scan
// over bytes can part from a scan over QChars: a byte order mark and U+3000 take three bytes in
// UTF-8 and U+00A0 takes two. The JSON and CSV rows hold a link inside another format, and the
// last ones hold nothing to import.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportFromBytes,
    ::testing::Values(
        BytesCase{"links_and_comments",
                  kLink + u"\n# "_s + kLink + u"\n  \t# otpauth://totp/C:c?secret=GEZDGNBV\n"_s +
                      u"otpauth://totp/B:b?secret=GEZDGNBV&digits=8&period=60&algorithm=SHA256\n"_s},
        BytesCase{"crlf_and_bom", QChar(0xFEFF) + u"# header\r\n"_s + kLink + u"\r\n\r\n"_s + kLink + u"\r\n"_s},
        BytesCase{"comment_after_unicode_spaces", u"\u3000\u00A0# "_s + kLink + u"\n"_s + kLink},
        BytesCase{"leading_ideographic_space", u"\u3000"_s + kLink},
        BytesCase{"unicode_space_ends_a_link",
                  kLink + u"\u3000otpauth://totp/X:y?secret=GEZDGNBV\u00A0tail"_s + u"\u2028"_s + kLink},
        BytesCase{"links_in_prose_and_markup",
                  u"see <"_s + kLink + u"> and \""_s + kLink + u"\" or `"_s + kLink + u"`; done"_s},
        BytesCase{"upper_case_scheme_and_lone_scheme", u"OTPAUTH://TOTP/A:b?secret=JBFHX9CSUMMI2IFV otpauth://\n"_s},
        BytesCase{"migration_beside_links", kLink + u" "_s + kMigration + u"\n"_s + kMigration},
        BytesCase{"migration_only", kMigration},
        BytesCase{"skipped_kinds", u"otpauth://hotp/H:h?secret=JBFHX9CSUMMI2IFV&counter=1\n"
                                   u"otpauth://steam/S:s?secret=JBFHX9CSUMMI2IFV\n"
                                   u"otpauth://totp/D:d?secret=JBFHX9CSUMMI2IFV&digits=7\n"
                                   u"otpauth://totp/P:p?secret=JBFHX9CSUMMI2IFV&period=300\n"
                                   u"otpauth://totp/Z:z?secret=not-base32!\n"
                                   u"otpauth-migration://offline?data=%%%\n"_s},
        BytesCase{"non_ascii_labels",
                  u"otpauth://totp/%E5%BE%AE%E4%BF%A1:%E5%BC%A0%E4%B8%89?secret=JBFHX9CSUMMI2IFV"_s},
        BytesCase{"json_mentioning_a_link", u"{\"note\":\"otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV\"}"_s},
        BytesCase{"bitwarden_csv_with_links",
                  u"folder,type,name,login_username,login_totp\n,login,Site,me,"_s + kLink + u"\n"_s},
        BytesCase{"csv_header_with_dotted_capital_i",
                  u"name,secret,LOG\u0130N_TOTP\nalice,JBFHX9CSUMMI2IFV,"_s + kLink + u"\n"_s},
        BytesCase{"generic_csv", u"name,secret\nalice,JBFHX9CSUMMI2IFV\n"_s},
        BytesCase{"only_a_commented_link", u"# "_s + kLink + u"\n"_s}, BytesCase{"only_white_space", u" \n\uFEFF \n"_s},
        BytesCase{"empty", QString()}),
    [](const ::testing::TestParamInfo<BytesCase> &testCase) { return std::string(testCase.param.name); });

TEST(ImportFromBytes, ALargeFileOfLinksReportsHowFarItIs)
{
    QByteArray file;
    for (int i = 0; i < 5000; ++i)
        file += "otpauth://totp/Svc:u" + QByteArray::number(i) + "?secret=JBFHX9CSUMMI2IFV&issuer=Svc\n";
    QList<int> heard;
    const DetectedImportResult result = ImportFormatDetector::detectAndParseUtf8(
        file, u"links.txt"_s, english(), [&heard](int percent) { heard.append(percent); });
    ASSERT_EQ(result.records.size(), 5000);
    // Names run from u0 to u4999, so the last index holding the last name shows that the file's
    // order is kept.
    EXPECT_EQ(result.records.at(4999).name(), u"u4999"_s);
    EXPECT_TRUE(result.records.isPackedTotp(0));
    // Fifty reports for 5000 links is a lower bound, about one per hundred links; the exact number
    // is left open.
    ASSERT_GE(heard.size(), 50);
    // Percentages may repeat but never fall, and the last one must be exactly 100.
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_GE(heard.front(), 0);
    EXPECT_EQ(heard.back(), 100);
}

} // namespace
