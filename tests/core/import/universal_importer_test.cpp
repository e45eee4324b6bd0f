/*
 * Pins down the importer's text rules on small inline inputs: how CSV is split into rows, which
 * columns a header selects, and where a link in free text ends. The same file covers how passkey
 * QR texts are recognised and what launching one answers. The tests share no state and can run in
 * any order.
 */
#include "core/utils/format_exception.h"
#include "core/utils/import/fido_qr_handler.h"
#include "core/utils/import/universal_importer.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(CsvReader, QuotesLineEndsAndBlankRows)
{
    // All three line ends close a row: \r\n, \n and a lone \r. Inside quotes a comma or line end
    // is data and a doubled quote stands for one. The empty line and the row of blank cells are
    // dropped, leaving three rows.
    const auto rows = UniversalImporter::parseCsv(u"a,\"b,1\",\"say \"\"hi\"\"\"\r\n\r\n , \nx,\"multi\nline\"\ry,z"_s);
    const QList<QStringList> expected{
        {u"a"_s, u"b,1"_s, u"say \"hi\""_s}, {u"x"_s, u"multi\nline"_s}, {u"y"_s, u"z"_s}};
    EXPECT_EQ(rows, expected);
}

TEST(GenericCsv, HeaderAliasesAndErrors)
{
    // "secret" wins over "totp" wherever it stands; "issuer" over "folder".
    auto result = UniversalImporter::parseGenericCsv(
        u"totp,Name,folder,issuer,secret\nIGNORED,alice,F,I,JBFHX9CSUMMI2IFV\n"_s, english());
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records[0].issuer(), u"I"_s);
    EXPECT_EQ(result.records[0].secret(), u"JBFHX9CSUMMI2IFV"_s);

    // Key serves as the secret column, and without an issuer column the folder becomes the issuer.
    result = UniversalImporter::parseGenericCsv(u"Name,Key,folder\nbob,JBFHX9CSUMMI2IFV,Team\n"_s, english());
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records[0].issuer(), u"Team"_s);

    // A header with no rows below it is an error, not an empty result.
    EXPECT_THROW(UniversalImporter::parseGenericCsv(u"secret\n"_s, english()), FormatException);
    try {
        UniversalImporter::parseGenericCsv(u"name,value\na,b\n"_s, english());
        FAIL();
    } catch (const FormatException &error) {
        EXPECT_EQ(error.message(), english().csvMissingSecretColumn());
    }
}

TEST(FreeText, LinksEndAtQuotesAndRepeat)
{
    const QString link = u"otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV"_s;
    // The closing quote and the angle bracket are not part of a link, and a repeated link is
    // returned twice.
    const QStringList links = UniversalImporter::findOtpAuthLinks(u"\""_s + link + u"\" and <"_s + link + u">"_s);
    EXPECT_EQ(links, (QStringList{link, link}));
    EXPECT_TRUE(UniversalImporter::containsOtpAuthLinks(u"xx OTPAUTH://x"_s));
    EXPECT_FALSE(UniversalImporter::containsOtpAuthLinks(u"otpauth:// nothing"_s));
    EXPECT_EQ(UniversalImporter::extractFromText(u"a "_s + link + u" b "_s + link, english()).records.size(), 2);
}

TEST(FidoQrHandler, RecognisedButUnsupportedOnTheDesktop)
{
    EXPECT_TRUE(FidoQrHandler::isFidoPasskeyUri(u"  FIDO:/1234567890abc \n"_s));
    // Refused because nothing follows the slash; the next one because of the space inside, while
    // spaces around the text are allowed.
    EXPECT_FALSE(FidoQrHandler::isFidoPasskeyUri(u"fido:/"_s));
    EXPECT_FALSE(FidoQrHandler::isFidoPasskeyUri(u"fido:/12 34"_s));
    EXPECT_FALSE(FidoQrHandler::isFidoPasskeyUri(u"https://example.com"_s));
    EXPECT_EQ(FidoQrHandler::launchPasskeyQr(u"FIDO:/abc"_s).status, FidoQrLaunchStatus::unsupportedPlatform);
    EXPECT_EQ(FidoQrHandler::launchPasskeyQr(u"https://x"_s).status, FidoQrLaunchStatus::invalidUri);
}

} // namespace
