// The app's own CSV export read back through the CSV import gives back what
// it wrote, and every row it leaves out is counted.
#include "core/localization/app_locale_state.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/import/import_format_detector.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

TotpRecord csvRoundTripRecord(const TotpRecordChanges &changes)
{
    return TotpRecord().copyWith(changes);
}

TEST(CsvRoundTrip, WhatTheExportWritesTheImportReadsBack)
{
    AppLocaleState::setOverrideLocale(QLocale(QLocale::English));
    const QList<TotpRecord> exported{
        // Values the export guards against spreadsheet formulas, and cells
        // that need quoting.
        csvRoundTripRecord({.name = u"=SUM(A1)"_s,
                            .issuer = u"+Acme, Inc."_s,
                            .secret = u"JBSWY3DPEHPK3PXP"_s,
                            .digits = 8,
                            .period = 60,
                            .algorithm = TotpAlgorithm::sha512,
                            .websiteUrl = u"https://acme.example/login"_s,
                            .notes = u"line one\nline \"two\", three"_s}),
        csvRoundTripRecord({.name = u"-dash"_s, .issuer = u"@home"_s, .secret = u"GEZDGNBVGY3TQOJQ"_s}),
        // A record without a secret (a password the CSV does not carry).
        csvRoundTripRecord({.name = u"vault only"_s,
                            .issuer = u"Shop"_s,
                            .password = u"pw"_s,
                            .websiteUrl = u"https://shop.example"_s,
                            .notes = u"kept"_s}),
    };
    // One row no reader can use, as a hand-edited file may hold.
    const QString csv = BackupRestoreService::buildCsv(exported) + u"broken,X,not-base32!,6,30,SHA1,,\n"_s;

    const DetectedImportResult result = ImportFormatDetector::detectAndParse(csv, u"orvane_totp.csv"_s, english());
    EXPECT_EQ(result.sourceLabel, u"Generic CSV (orvane_totp.csv)"_s);
    expectRecords(result.records,
                  {{u"=SUM(A1)"_s, u"+Acme, Inc."_s, u"JBSWY3DPEHPK3PXP"_s, TotpAlgorithm::sha512, 8, 60,
                    u"line one\nline \"two\", three"_s, std::nullopt, std::nullopt, u"https://acme.example/login"_s},
                   {u"-dash"_s, u"@home"_s, u"GEZDGNBVGY3TQOJQ"_s, TotpAlgorithm::sha1, 6, 30, std::nullopt},
                   {u"vault only"_s, u"Shop"_s, std::nullopt, TotpAlgorithm::sha1, 6, 30, u"kept"_s, std::nullopt,
                    std::nullopt, u"https://shop.example"_s}});
    EXPECT_EQ(result.skippedSummary(english()), u"1 entry skipped: the secret is not valid Base32"_s);

    // A table without a notes column still says where its rows came from.
    const DetectedImportResult plain = ImportFormatDetector::detectAndParse(
        u"name,secret,url\n'=x,JBSWY3DPEHPK3PXP,https://x.example\n"_s, QString(), english());
    expectRecords(plain.records, {{u"=x"_s, std::nullopt, u"JBSWY3DPEHPK3PXP"_s, TotpAlgorithm::sha1, 6, 30,
                                   u"Imported from CSV"_s, std::nullopt, std::nullopt, u"https://x.example"_s}});
    AppLocaleState::setOverrideLocale(std::nullopt);
}

} // namespace
