// Detecting and parsing a 10,000-entry export of every import format, the
// preview's duplicate marks and the merge of 10,000 imported records into a
// vault of 10,000, and an encrypted backup of 10,000 records written and read
// back with its keys already derived (the 60,000-round derivation is a fixed
// cost per file). BM_LargeLinksFile reads the largest file the import accepts:
// 20 MB of 300,000 otpauth links (and a 1 MB one), with the peak memory it
// needed.

#include "core/services/backup/backup_restore_service.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/sync/record_duplicate_index.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/import_format_detector.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kEntries = 10000;

const AppLocalizations &texts()
{
    static const AppLocalizations english{QLocale(QLocale::English)};
    return english;
}

QString n(int i)
{
    return QString::number(i);
}

QString aegisExport()
{
    QStringList entries;
    for (int i = 0; i < kEntries; ++i) {
        entries
            << u"{\"type\":\"totp\",\"uuid\":\"u-"_s + n(i) + u"\",\"name\":\"user"_s + n(i) +
                   u"@example.com\",\"issuer\":\"Service "_s + n(i) +
                   u"\",\"note\":\"\",\"favorite\":false,\"icon\":null,\"info\":{\"secret\":\"JBSWY3DPEHPK3PXP\",\"algo\":\"SHA1\",\"digits\":6,\"period\":30},\"groups\":[]}"_s;
    }
    return u"{\"version\":1,\"header\":{\"slots\":null,\"params\":null},\"db\":{\"version\":3,\"entries\":["_s +
           entries.join(u',') + u"]}}"_s;
}

QString twoFasExport()
{
    QStringList services;
    for (int i = 0; i < kEntries; ++i) {
        services
            << u"{\"name\":\"Service "_s + n(i) +
                   u"\",\"secret\":\"JBSWY3DPEHPK3PXP\",\"updatedAt\":1700000000000,\"otp\":{\"account\":\"user"_s +
                   n(i) +
                   u"\",\"digits\":6,\"period\":30,\"algorithm\":\"SHA1\",\"tokenType\":\"TOTP\",\"source\":\"Link\"},\"order\":{\"position\":"_s +
                   n(i) + u"}}"_s;
    }
    return u"{\"services\":["_s + services.join(u',') + u"],\"groups\":[],\"schemaVersion\":4}"_s;
}

QString bitwardenJson()
{
    QStringList items;
    for (int i = 0; i < kEntries; ++i) {
        items
            << u"{\"id\":\"i-"_s + n(i) + u"\",\"folderId\":\"f1\",\"type\":1,\"name\":\"Site "_s + n(i) +
                   u"\",\"notes\":\"note\",\"fields\":[{\"name\":\"pin\",\"value\":\"1234\",\"type\":1}],\"login\":{\"uris\":[{\"uri\":\"https://site"_s +
                   n(i) + u".example.com\"}],\"username\":\"user"_s + n(i) +
                   u"\",\"password\":\"pw\",\"totp\":\"JBSWY3DPEHPK3PXP\"}}"_s;
    }
    return u"{\"encrypted\":false,\"folders\":[{\"id\":\"f1\",\"name\":\"Work\"}],\"items\":["_s + items.join(u',') +
           u"]}"_s;
}

QString bitwardenCsv()
{
    QString csv =
        u"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"_s;
    for (int i = 0; i < kEntries; ++i) {
        csv += u"Work,,login,Site "_s + n(i) + u",note,\"pin: 1234\",0,https://site.example.com,user"_s + n(i) +
               u",pw,JBSWY3DPEHPK3PXP\n"_s;
    }
    return csv;
}

QString genericCsv()
{
    QString csv = u"name,issuer,secret,digits,period,algorithm\n"_s;
    for (int i = 0; i < kEntries; ++i)
        csv += u"user"_s + n(i) + u",Service,JBSWY3DPEHPK3PXP,6,30,SHA1\n"_s;
    return csv;
}

QString linksText()
{
    QString text;
    for (int i = 0; i < kEntries; ++i)
        text += u"otpauth://totp/Service:user"_s + n(i) + u"?secret=JBSWY3DPEHPK3PXP&issuer=Service\n"_s;
    return text;
}

QByteArray migrationPayload()
{
    QByteArray payload;
    const auto varint = [](QByteArray &out, quint64 v) {
        do {
            unsigned char b = v & 0x7F;
            v >>= 7;
            if (v) b |= 0x80;
            out.append(static_cast<char>(b));
        } while (v);
    };
    for (int i = 0; i < kEntries; ++i) {
        QByteArray account;
        const QByteArray name = (u"Service:user"_s + n(i)).toUtf8();
        account.append('\x0a');
        varint(account, 10);
        account.append("0123456789", 10);
        account.append('\x12');
        varint(account, static_cast<quint64>(name.size()));
        account.append(name);
        account.append("\x20\x01\x28\x01\x30\x02", 6);
        payload.append('\x0a');
        varint(payload, static_cast<quint64>(account.size()));
        payload.append(account);
    }
    return payload;
}

void detect(benchmark::State &state, const QString &text)
{
    for (auto _ : state) {
        const DetectedImportResult result = ImportFormatDetector::detectAndParse(text, u"bench"_s, texts());
        if (result.records.size() != kEntries) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(result);
    }
}

void BM_DetectAegis(benchmark::State &state)
{
    detect(state, aegisExport());
}
void BM_DetectTwoFas(benchmark::State &state)
{
    detect(state, twoFasExport());
}
void BM_DetectBitwardenJson(benchmark::State &state)
{
    detect(state, bitwardenJson());
}
void BM_DetectBitwardenCsv(benchmark::State &state)
{
    detect(state, bitwardenCsv());
}
void BM_DetectGenericCsv(benchmark::State &state)
{
    detect(state, genericCsv());
}
void BM_DetectLinks(benchmark::State &state)
{
    detect(state, linksText());
}

void BM_GoogleMigrationPayload(benchmark::State &state)
{
    const QString link =
        u"otpauth-migration://offline?data="_s +
        QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(migrationPayload().toBase64())));
    for (auto _ : state) {
        const ImportParseResult result = GoogleMigrationParser::parse(link, texts());
        if (result.records.size() != kEntries) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(result);
    }
}

QList<TotpRecord> vault()
{
    QList<TotpRecord> records;
    for (int i = 0; i < kEntries; ++i) {
        records << TotpRecord().copyWith({.id = 1'700'000'000'000'000 + i,
                                          .name = u"user"_s + n(i) + u"@example.com"_s,
                                          .issuer = u"Service "_s + n(i),
                                          .secret = u"JBSWY3DPEHPK3PXP"_s,
                                          .password = u"pw-"_s + n(i),
                                          .websiteUrl = u"https://example.com"_s,
                                          .notes = u"notes"_s,
                                          .createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000),
                                          .updatedAt = QDateTime::fromMSecsSinceEpoch(1'650'000'000'000)});
    }
    return records;
}

void BM_BackupExportAndRestore(benchmark::State &state)
{
    const QList<TotpRecord> records = vault();
    const QByteArray salt = EnvelopeCipher::randomBytes(16);
    const BackupV3Keys keys = BackupRestoreService::deriveV3Keys(u"bench-password"_s, salt);
    for (auto _ : state) {
        const QByteArray payload = BackupRestoreService::buildPayloadJson(records, 1'700'000'000'000, false);
        const QString sealed = BackupRestoreService::sealV3(payload, keys, salt);
        const std::optional<QString> opened = BackupRestoreService::openV3(sealed, keys);
        if (!opened) state.SkipWithError("did not open");
        const BackupPayload restored = BackupRestoreService::parsePayloadJson(*opened, texts());
        if (restored.records.size() != kEntries) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(restored);
    }
}

// A distinct Base32 secret per number, as real accounts have.
QString secretFor(int i)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString secret = u"JBSWY3DP"_s;
    quint64 v = quint64(i) * 2654435761u + 12345;
    for (int k = 0; k < 8; ++k) {
        secret += QLatin1Char(alphabet[v % 32]);
        v /= 32;
    }
    return secret;
}

TotpRecord account(int i, qint64 id)
{
    return TotpRecord().copyWith({.id = id,
                                  .name = u"user"_s + n(i) + u"@example.com"_s,
                                  .issuer = u"Service "_s + n(i),
                                  .secret = secretFor(i),
                                  .createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000 + i)});
}

// 10,000 records in the vault; 10,000 imported, every other one an account
// the vault already holds.
struct MergeInput
{
    QList<TotpRecord> existing;
    QList<TotpRecord> imported;
};

const MergeInput &mergeInput()
{
    static const MergeInput input = [] {
        MergeInput in;
        for (int i = 0; i < kEntries; ++i) {
            in.existing << account(i, 1'700'000'000'000'000 + i);
            in.imported << account(i % 2 ? kEntries + i : i, 0);
        }
        return in;
    }();
    return input;
}

// The preview: which imported records the vault already holds.
void BM_PreviewDuplicates(benchmark::State &state)
{
    const MergeInput &in = mergeInput();
    for (auto _ : state) {
        const std::vector<bool> marks = markImportDuplicates(in.existing, in.imported);
        if (std::count(marks.begin(), marks.end(), true) != kEntries / 2) state.SkipWithError("wrong marks");
        benchmark::DoNotOptimize(marks);
    }
}

// The merge: duplicates folded into the vault's records, the rest new.
void BM_MergeImported(benchmark::State &state)
{
    const MergeInput &in = mergeInput();
    for (auto _ : state) {
        const ImportSettlement settled = settleImportedRecords(in.existing, in.imported, true);
        if (settled.fresh.size() != kEntries / 2 || settled.changedIds.size() != kEntries / 2)
            state.SkipWithError("wrong split");
        benchmark::DoNotOptimize(settled);
    }
}

// The same accounts written by another app: issuers in other case, so every
// matched pair's brands go through the catalogue.
void BM_PreviewAndMergeRecased(benchmark::State &state)
{
    static const QList<TotpRecord> imported = [] {
        QList<TotpRecord> list = mergeInput().imported;
        for (TotpRecord &record : list)
            record = record.copyWith({.issuer = record.issuer().value_or(QString()).toLower()});
        return list;
    }();
    const MergeInput &in = mergeInput();
    for (auto _ : state) {
        const std::vector<bool> marks = markImportDuplicates(in.existing, imported);
        const ImportSettlement settled = settleImportedRecords(in.existing, imported, true);
        if (std::count(marks.begin(), marks.end(), true) != kEntries / 2 || settled.fresh.size() != kEntries / 2)
            state.SkipWithError("wrong split");
        benchmark::DoNotOptimize(settled);
    }
}

constexpr int kLargeFileLinks = 300000;
// About 1 MB: the same shape, to see that time and memory grow with the file.
constexpr int kSmallFileLinks = 16000;

// `links` distinct links, one a line, as a text file holds them: 300,000 of
// them are about 20 MB. Built as UTF-8 bytes, as the import reads a file.
QByteArray linksFile(int links)
{
    QByteArray out;
    out.reserve(qsizetype(links) * 64);
    for (int i = 0; i < links; ++i)
        out += "otpauth://totp/Svc:u" + QByteArray::number(i) + "?secret=" + secretFor(i).toLatin1() + "&issuer=Svc\n";
    return out;
}

// Peak resident memory of the process so far, in bytes.
double peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

// Resident memory now, in bytes.
double residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

void reportMemory(benchmark::State &state, double fileBytes, double before)
{
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["start_MB"] = before / 1e6;
    state.counters["peak_MB"] = peakResidentBytes() / 1e6;
    state.counters["peak_per_file_byte"] = peakResidentBytes() / fileBytes;
    state.counters["added_per_file_byte"] = (peakResidentBytes() - before) / fileBytes;
}

// Run each size alone (--benchmark_filter='BM_LargeLinksFile/300000$') for a
// clean peak: the peak covers the process, the file's bytes as read, the
// parse and the candidates the preview gets, as a file import does.
// start_MB is what the process held before the file was made.
void BM_LargeLinksFile(benchmark::State &state)
{
    const int links = int(state.range(0));
    const double before = residentBytes();
    const QByteArray file = linksFile(links);
    for (auto _ : state) {
        const DetectedImportResult result =
            ImportFormatDetector::detectAndParseUtf8(file, u"links.txt"_s, texts(), [](int) {});
        if (result.records.size() != links) state.SkipWithError("wrong count");
        state.counters["candidates_MB"] = double(result.records.heldBytes()) / 1e6;
        benchmark::DoNotOptimize(result);
    }
    reportMemory(state, double(file.size()), before);
}

// The same file pasted (the clipboard's text): read through QString.
void BM_LargeLinksText(benchmark::State &state)
{
    const int links = int(state.range(0));
    const double before = residentBytes();
    const QString text = QString::fromUtf8(linksFile(links));
    for (auto _ : state) {
        const DetectedImportResult result = ImportFormatDetector::detectAndParse(text, u"links.txt"_s, texts());
        if (result.records.size() != links) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(result);
    }
    reportMemory(state, double(text.toUtf8().size()), before);
}

// What the candidates would cost as whole records (how the preview held them
// before they were packed): the peak of the file, the packed candidates and
// all of them made records.
void BM_LargeLinksFileAsRecords(benchmark::State &state)
{
    const int links = int(state.range(0));
    const double before = residentBytes();
    const QByteArray file = linksFile(links);
    for (auto _ : state) {
        const DetectedImportResult result = ImportFormatDetector::detectAndParseUtf8(file, u"links.txt"_s, texts());
        const QList<TotpRecord> records = result.records.toList();
        if (records.size() != links) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(records);
    }
    reportMemory(state, double(file.size()), before);
}

// The preview's duplicate marks for the large file's candidates against a
// vault of 10,000 records (each candidate made a record while checked).
void BM_LargeLinksDuplicates(benchmark::State &state)
{
    const QByteArray file = linksFile(kLargeFileLinks);
    const DetectedImportResult result = ImportFormatDetector::detectAndParseUtf8(file, u"links.txt"_s, texts());
    const MergeInput &in = mergeInput();
    for (auto _ : state) {
        const std::vector<bool> marks = markImportDuplicates(in.existing, result.records);
        benchmark::DoNotOptimize(marks);
    }
}

} // namespace

BENCHMARK(BM_DetectAegis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectTwoFas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectBitwardenJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectBitwardenCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectGenericCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoogleMigrationPayload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeImported)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewAndMergeRecased)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupExportAndRestore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeLinksFile)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(kSmallFileLinks)->Arg(kLargeFileLinks);
BENCHMARK(BM_LargeLinksText)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(kSmallFileLinks)->Arg(kLargeFileLinks);
BENCHMARK(BM_LargeLinksFileAsRecords)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(kLargeFileLinks);
BENCHMARK(BM_LargeLinksDuplicates)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
