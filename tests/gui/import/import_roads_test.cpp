// What every road into the vault makes of the same input: a picked file, a
// paste, a file picked for restoring (whose other formats go through the
// preview), a scanned code (the whole input in one QR code) and a picture of
// one QR code per line. Each row names what is stored (its code checked
// against a reference generator written apart from the app's, for the same
// parameters) and what is skipped with the reason shown. A link read among
// others is read exactly as the same link alone, or refused with a reason.

#include "gui/add/add_account_test_support.h"

#include "core/services/backup/import_file_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/totp_generator.h"
#include "features/totp/scanner/qr_code_renderer.h"
#include "features/totp/scanner/qr_image_decoder.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <openssl/hmac.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// A parameterised test sends a row's lines through the roads its mask names and compares each
// outcome with that row. The file and restore roads call the import service and get a result back
// directly; paste, scan and picture drive AddAccountFlows, whose hooks note records and skips in
// the fixture instead of opening a dialog. Both kinds end as a RoadOutcome, which expectRoadStored
// checks for parameters, secrets, codes and reason lines. Expected reasons are built from these
// English strings during static initialisation, so this constant must stay above the ones that
// call it.
const AppLocalizations kRoadsEn(QLocale(QLocale::English, QLocale::UnitedStates));

// 2026-01-01T00:00:00Z.
constexpr qint64 kRoadsSeconds = 1'767'225'600;

// RFC 6238 over the Base32 secret, written apart from the app's generator.
QString referenceCode(const QString &base32, int digits, int period, TotpAlgorithm algorithm)
{
    // Base32 carries 5 bits a character, so bits are gathered until a byte is full. "JB" is 01001
    // 00001: the first eight bits give 0x48 and two bits wait for the next character.
    QByteArray key;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : base32) {
        const char16_t u = c.toUpper().unicode();
        int value = -1;
        if (u >= u'A' && u <= u'Z') value = u - u'A';
        if (u >= u'2' && u <= u'7') value = 26 + (u - u'2');
        // Blanks, padding and any other character outside the alphabet are passed over without
        // touching the bit count.
        if (value < 0) continue;
        // Old bits run off the top of the 32-bit buffer, which does no harm: at most 12 bits are
        // pending here, and the mask below takes just the eight needed.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        // One check per character is enough, since at most 7 bits are left over and 5 are added.
        // Bits left at the end are dropped: 26 characters hold 130 bits, which give 16 bytes and 2
        // unused bits.
        if (bits >= 8) {
            key += char((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    // Whole periods since the epoch: 1767225600 / 30 = 58907520, and with a period of 60 it is
    // 29453760. The period must not be zero.
    const quint64 counter = quint64(kRoadsSeconds / period);
    unsigned char message[8];
    // The counter is hashed as eight bytes, highest first: i = 7 writes the top byte to
    // message[0], i = 0 the lowest to message[7].
    for (int i = 7; i >= 0; --i)
        message[7 - i] = (counter >> (8 * i)) & 0xFF;
    const EVP_MD *md = algorithm == TotpAlgorithm::sha256   ? EVP_sha256()
                       : algorithm == TotpAlgorithm::sha512 ? EVP_sha512()
                                                            : EVP_sha1();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(md, key.constData(), int(key.size()), message, 8, mac, &length);
    // The low four bits of the last MAC byte choose where the four code bytes start. The offset is
    // at most 15, so the last byte read is index 18, inside even the 20 bytes of SHA-1.
    const int offset = mac[length - 1] & 0x0F;
    // The top bit is masked off, so the number is the same whether it is read as signed or
    // unsigned.
    const quint32 binary = (quint32(mac[offset] & 0x7F) << 24) | (quint32(mac[offset + 1]) << 16) |
                           (quint32(mac[offset + 2]) << 8) | quint32(mac[offset + 3]);
    quint64 modulo = 1;
    for (int i = 0; i < digits; ++i)
        modulo *= 10;
    // Leading zeros belong to the code: a remainder of 1234 with six digits becomes "001234".
    return QString::number(binary % modulo).rightJustified(digits, u'0');
}

// One account of a Google transfer payload: field 1 secret, 2 name, 4 hash,
// 5 digit count, 6 kind.
QByteArray transferAccount(const QByteArray &secret, const QByteArray &name, int algorithm, int type)
{
    QByteArray entry;
    entry += char(0x0A);
    entry += char(secret.size());
    entry += secret;
    entry += char(0x12);
    entry += char(name.size());
    entry += name;
    entry += char(0x20);
    entry += char(algorithm);
    entry += "\x28\x01"; // six digits
    entry += char(0x30);
    entry += char(type);
    return entry;
}

QString transferLink(const QList<QByteArray> &accounts)
{
    QByteArray payload;
    for (const QByteArray &account : accounts) {
        // Each account is a length-prefixed field 1 of the payload, again with a one-byte length.
        // A 10-byte secret and a 4-letter name make 24 bytes, far below the limit of 127.
        payload += char(0x0A);
        payload += char(account.size());
        payload += account;
    }
    // Base64 may contain '+', '/' and '=', which have meanings of their own in a query, so the
    // data is percent-encoded before it joins the link.
    return u"otpauth-migration://offline?data="_s +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(payload.toBase64())));
}

// 10 bytes each; their Base32 forms.
const QByteArray kRoadBytesA = QByteArray::fromHex("48656c6c6f21deadbeef"); // JBSWY3DPEHPK3PXP
// The last byte is 0x3a and not the 0x30 of "1234567890", so this secret ends in 2 where kRoadS3
// ends in Q; the two cannot be mistaken for each other.
const QByteArray kRoadBytesB = QByteArray::fromHex("3132333435363738393a"); // GEZDGNBVGY3TQOJ2

// Each road is one bit, so a row can name a set of them: all five make 31, the three text roads 7.
// A new road needs its own power of two, a case in roadName and in through, and a place in the
// test's loop.
enum Road : unsigned { roadFile = 1, roadPaste = 2, roadRestore = 4, roadScan = 8, roadPicture = 16 };
constexpr unsigned kEveryImportRoad = roadFile | roadPaste | roadRestore | roadScan | roadPicture;
constexpr unsigned kTextImportRoads = roadFile | roadPaste | roadRestore;

const char *roadName(Road road)
{
    switch (road) {
    case roadFile:
        return "file";
    case roadPaste:
        return "paste";
    case roadRestore:
        return "restore preview";
    case roadScan:
        return "scan";
    case roadPicture:
        return "picture";
    }
    return "?";
}

// What a stored record must look like. The defaults are six digits, 30 seconds and SHA-1, and they
// are compared too, even for a record without a secret.
struct RoadStoredAccount
{
    QString name;
    QString secret; // compact Base32; empty for a record without a code
    int digits = 6;
    int period = 30;
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    bool codeShown = true; // false: kept as it came, its codes not shown here
};

// One input with its expected outcome. Both lists are compared by position, so stored must be
// sorted by name and shown must follow the order in which the summary gives the reasons.
struct RoadRow
{
    const char *what;
    QStringList lines;
    QList<RoadStoredAccount> stored; // in name order
    QStringList shown;               // the reasons shown, one line per reason
    unsigned roads = kEveryImportRoad;
    // Put between the lines and also after the last one on the roads that take text; the picture
    // road draws each line as its own code and does not use it.
    QString lineEnd = u"\n"_s;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RoadRow;
// failures then name the row by its description.
void PrintTo(const RoadRow &row, std::ostream *os)
{
    *os << row.what;
}

const QString kRoadS1 = u"4SIUS5UQR13RTXLN4W1RVQTCJH"_s;
const QString kRoadS2 = u"JBFHX9CSUMMI2IFV"_s;
const QString kRoadS3 = u"GEZDGNBVGY3TQOJQ"_s;
const QString kRoadS4 = u"KRSXG5CTMVRXEZLU"_s;

// The blank stands after the period's value. A reader that ended the link there would still find
// period 60 but lose digits=8 and produce six-digit codes.
const QString kRoadBob = u"otpauth://totp/X:bob?secret=4SIUS5UQR13RTXLN4W1RVQTCJH&issuer=X&period=60 &digits=8"_s;
const QString kRoadAmy = u"otpauth://totp/Y:amy?secret=JBFHX9CSUMMI2IFV&issuer=Y"_s;
const QString kRoadKim = u"otpauth://totp/Z:kim?secret=GEZDGNBVGY3TQOJQ&issuer=Z"_s;

// Expected lines come from the same localised function the app has for them, so a change of
// wording does not break the rows, while a wrong count or reason does.
QString roadsSkipped(int count, const QString &reason)
{
    return kRoadsEn.importSkippedSummary(count, reason);
}

const QString kRoadLinkReason = kRoadsEn.skipReasonLink();
const QString kRoadHashReason = kRoadsEn.skipReasonAlgorithm();
const QString kRoadKindReason = kRoadsEn.skipReasonKind();
const QString kRoadNoSecretReason = kRoadsEn.skipReasonNoSecret();

// What a road ended with: the records that reached the preview or the editor
// (in name order), and the reasons shown (one line each).
struct RoadOutcome
{
    QList<TotpRecord> stored;
    QStringList shown;
};

// The skips are wrapped in a result so that its own summary code groups and words them. An empty
// summary must become an empty list: splitting an empty string would give one empty line, which
// would not equal a row that expects no reasons.
QStringList roadSummaryLines(const QList<ImportSkip> &left)
{
    DetectedImportResult result;
    result.skipped = left;
    const QString text = result.skippedSummary(kRoadsEn);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

RoadOutcome roadDetectedOutcome(const DetectedImportResult &result)
{
    return {result.records.toList(), roadSummaryLines(result.skipped)};
}

// Stands in for the dialogs around the flows. The hooks capture this fixture and append to its
// members, so a flow has to finish before its outcome is read.
class ImportRoadsTest : public AddAccountWindowTest, public ::testing::WithParamInterface<RoadRow>
{
protected:
    void SetUp() override
    {
        // Toasts are compared with English text, so the locale is fixed before the base fixture
        // sets itself up; TearDown lifts it after the base has finished.
        AppLocaleState::setOverrideLocale(QLocale(QLocale::English));
        AddAccountWindowTest::SetUp();
        hooks.editRecord = [this](QWidget *, QStringList,
                                  std::optional<TotpRecord> initial) -> QCoro::Task<std::optional<TotpRecord>> {
            // An editor opened without a record still counts as one reached, as an empty record,
            // so the size check notices it. Returning nullopt answers as if the user had
            // cancelled.
            reached.append(initial.value_or(TotpRecord()));
            co_return std::nullopt;
        };
        hooks.clipboardText = [this] { return clipboard; };
        hooks.processDetectedImport = [this](QWidget *, ImportCandidates records, QString,
                                             QList<ImportSkip> left) -> QCoro::Task<> {
            reached.append(records.toList());
            reachedSkipped = left;
            co_return;
        };
        hooks.batchPreview = [this](QWidget *, QList<TotpRecord>, QList<TotpRecord> records, QString,
                                    QList<ImportSkip> left) -> QCoro::Task<std::optional<BatchImportChoice>> {
            reached.append(records);
            reachedSkipped = left;
            co_return std::nullopt;
        };
        hooks.importRecords = [](QList<TotpRecord> records, bool) -> QCoro::Task<int> {
            co_return int(records.size());
        };
    }

    void TearDown() override
    {
        AddAccountWindowTest::TearDown();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Reads and then empties what the hooks collected. One test takes several roads with the same
    // fixture, so records, skips or a toast left behind would be counted for the next road.
    RoadOutcome flowOutcome()
    {
        RoadOutcome outcome{reached, roadSummaryLines(reachedSkipped)};
        // Nothing reached the preview: the toast says why.
        if (reached.isEmpty()) {
            const QString toast = currentToastText();
            if (!toast.isEmpty()) outcome.shown = toast.split(u'\n');
        }
        reached.clear();
        reachedSkipped.clear();
        AppToast::hide();
        return outcome;
    }

    // Feeds the row to one road and returns what came out. It has a return value, so it uses
    // EXPECT; GoogleTest's ASSERT macros work only in functions returning void.
    RoadOutcome through(Road road, const RoadRow &row)
    {
        const QString text = row.lines.join(row.lineEnd) + row.lineEnd;
        switch (road) {
        case roadFile: {
            const QString path = dir.filePath(u"codes.txt"_s);
            QFile out(path);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(text.toUtf8());
            // Closing writes out buffered data; the reader opens the same path next and could
            // otherwise see a short file.
            out.close();
            return roadDetectedOutcome(runSync(ImportFileService::readAndDetect(path)));
        }
        case roadRestore:
            return roadDetectedOutcome(runSync(ImportFileService::detectBytes(text.toUtf8(), u"codes.txt"_s)));
        case roadPaste: {
            clipboard = text;
            auto flows = std::make_unique<AddAccountFlows>(controller(), window.get(), hooks);
            runSync(flows->importFromClipboard());
            return flowOutcome();
        }
        case roadScan: {
            auto flows = std::make_unique<AddAccountFlows>(controller(), window.get(), hooks);
            runSync(flows->handleScannedText(text));
            return flowOutcome();
        }
        case roadPicture: {
            // One code per line, side by side on white paper.
            constexpr int kSide = 420;
            // Each code takes a 420-pixel column and is drawn at 400, leaving a 20-pixel gap. Two
            // lines give a sheet of 880 by 460 with codes starting at x = 20 and x = 440.
            QImage sheet(kSide * int(row.lines.size()) + 40, kSide + 40, QImage::Format_RGB32);
            sheet.fill(Qt::white);
            QPainter painter(&sheet);
            for (qsizetype i = 0; i < row.lines.size(); ++i)
                painter.drawImage(20 + int(i) * kSide, 20, QrCodeRenderer::render(row.lines[i], kSide - 20));
            // Painting must end before the image is saved, as the painter is still active on it.
            painter.end();
            const QString png = dir.filePath(u"codes.png"_s);
            EXPECT_TRUE(sheet.save(png, "PNG"));
            const QrFileDecodeResult decoded = runSync(QrImageDecoder::decodeFileOnWorker(png));
            // Checked apart from the import, so a code the decoder missed shows up as that and not
            // just as a missing account.
            EXPECT_EQ(decoded.texts.size(), row.lines.size());
            auto flows = std::make_unique<AddAccountFlows>(controller(), window.get(), hooks);
            runSync(flows->handleScannedText(decoded.text));
            return flowOutcome();
        }
        }
        return {};
    }

    QTemporaryDir dir;
    AddAccountHooks hooks;
    QString clipboard;
    QList<TotpRecord> reached;
    QList<ImportSkip> reachedSkipped;
};

void expectRoadStored(const RoadOutcome &outcome, const RoadRow &row)
{
    QList<TotpRecord> stored = outcome.stored;
    // Roads may deliver records in different orders, so they are sorted before being matched by
    // position. The sort is not stable, so names within a row must differ.
    std::sort(stored.begin(), stored.end(),
              [](const TotpRecord &a, const TotpRecord &b) { return a.name() < b.name(); });
    // Guards the indexing below. A mismatch leaves only this function, skipping the reasons as
    // well, and the test goes on with the next road.
    ASSERT_EQ(stored.size(), row.stored.size());
    const QDateTime at = QDateTime::fromSecsSinceEpoch(kRoadsSeconds, Qt::UTC);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const TotpRecord &record = stored[i];
        const RoadStoredAccount &expected = row.stored[i];
        SCOPED_TRACE(expected.name.toStdString());
        EXPECT_EQ(record.name(), expected.name);
        EXPECT_EQ(record.digits(), expected.digits);
        EXPECT_EQ(record.period(), expected.period);
        EXPECT_EQ(record.algorithm(), expected.algorithm);
        EXPECT_EQ(record.codeShownHere(), expected.codeShown);
        if (expected.secret.isEmpty()) {
            EXPECT_FALSE(record.hasTotp());
            continue;
        }
        // Compared in compact form, so grouping in the stored secret does not matter. A missing
        // secret becomes an empty string and fails the comparison.
        EXPECT_EQ(ImportRules::compactSecret(record.secret().value_or(QString())), expected.secret);
        if (expected.codeShown) {
            EXPECT_EQ(generateTotpCode(record, at),
                      referenceCode(expected.secret, expected.digits, expected.period, expected.algorithm));
        }
    }
    EXPECT_EQ(outcome.shown, row.shown);
}

// Runs the row's roads first, then parses its plain links one by one and holds them against the
// same expectations, so that expected values cannot drift from what a lone link gives.
TEST_P(ImportRoadsTest, EveryRoadStoresTheSameCodesOrSaysWhy)
{
    const RoadRow &row = GetParam();
    for (const Road road : {roadFile, roadPaste, roadRestore, roadScan, roadPicture}) {
        if (!(row.roads & road)) continue;
        SCOPED_TRACE(roadName(road));
        expectRoadStored(through(road, row), row);
    }
    // A link stored from among others holds what the same link alone gives.
    for (const QString &line : row.lines) {
        // Transfer links begin with "otpauth-migration:" and lines with text before the link do
        // not match either, so both are left out here.
        if (!line.startsWith(u"otpauth://"_s)) continue;
        std::optional<OtpAuthData> alone;
        try {
            alone = parseOtpAuthUrl(line);
        } catch (const FormatException &) {
            // A line refused on its own has nothing to compare; the road checks above already
            // cover whether it was skipped with a reason.
            continue;
        }
        for (const RoadStoredAccount &expected : row.stored) {
            // Links are matched to accounts by name. A link whose account the row expects to be
            // skipped finds no match and is not compared.
            if (expected.name != alone->name) continue;
            SCOPED_TRACE(line.toStdString());
            EXPECT_EQ(alone->digits, expected.digits);
            EXPECT_EQ(alone->period, expected.period);
            EXPECT_EQ(alone->algorithm, expected.algorithm);
            EXPECT_EQ(ImportRules::compactSecret(alone->secret), expected.secret);
        }
    }
}

// Wraps entries, given as comma-separated JSON objects, in an export whose header has null slots
// and params and whose db is a readable object.
QString roadsAegisExport(const QString &entries)
{
    return u"{\"version\":1,\"header\":{\"slots\":null,\"params\":null},\"db\":{\"version\":2,\"entries\":["_s +
           entries + u"]}}"_s;
}

// Skips with the same reason share one line: the Aegis row has a missing, an empty and a blank
// secret and expects a single line counting 3. The same link text can end differently by its
// surroundings: a secret split by a blank is joined to 32 characters when the link starts its
// line, but refused after "old: ". In the last row "login" is kept without a code, "seven" is kept
// with its codes not shown, and "nothing" is skipped.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportRoadsTest,
    ::testing::Values(
        RoadRow{"a blank before a later parameter, among other links",
                {kRoadBob, kRoadAmy},
                {{u"amy"_s, kRoadS2}, {u"bob"_s, kRoadS1, 8, 60}},
                {}},
        RoadRow{"a blank before a later parameter, another link on its line",
                {kRoadBob + u" "_s + kRoadAmy, kRoadKim},
                {{u"amy"_s, kRoadS2}, {u"kim"_s, kRoadS3}},
                {roadsSkipped(1, kRoadLinkReason)}},
        RoadRow{"a blank in a label and a quote in a value, each link alone on its line",
                {u"otpauth://totp/My Bank:kim?secret=GEZDGNBVGY3TQOJQ&issuer=My%20Bank&digits=8"_s,
                 u"otpauth://totp/Shop:joe?secret=KRSXG5CTMVRXEZLU&issuer=Joe\"s Shop&algorithm=SHA256"_s},
                {{u"joe"_s, kRoadS4, 6, 30, TotpAlgorithm::sha256}, {u"kim"_s, kRoadS3, 8}},
                {}},
        RoadRow{"a quote in a value amid other text",
                {u"code: otpauth://totp/Shop:joe?secret=KRSXG5CTMVRXEZLU&issuer=Joe\"s&algorithm=SHA256"_s, kRoadAmy},
                {{u"amy"_s, kRoadS2}},
                {roadsSkipped(1, kRoadLinkReason)}},
        RoadRow{"a secret split by a blank after a full group",
                {u"old: otpauth://totp/S:sam?issuer=S&secret=JBFHX9CSUMMI2IFV GEZDGNBVGY3TQOJQ"_s,
                 u"otpauth://totp/T:tia?issuer=T&secret=JBFHX9CSUMMI2IFV GEZDGNBVGY3TQOJQ"_s},
                {{u"tia"_s, kRoadS2 + kRoadS3}},
                {roadsSkipped(1, kRoadLinkReason)}},
        RoadRow{"words of prose after a complete link",
                {u"my GitHub: otpauth://totp/G:gus?secret=KRSXG5CTMVRXEZLU for work"_s,
                 u"otpauth://totp/Y:amy?issuer=Y&secret=JBFHX9CSUMMI2IFV (old phone)"_s},
                {{u"amy"_s, kRoadS2}, {u"gus"_s, kRoadS4}},
                {}},
        RoadRow{"lines ended by carriage returns alone",
                {kRoadAmy, u"otpauth://totp/Q:zed?secret=GEZDGNBVGY3TQOJQ&issuer=Q&algorithm=SHA512"_s},
                {{u"amy"_s, kRoadS2}, {u"zed"_s, kRoadS3, 6, 30, TotpAlgorithm::sha512}},
                {},
                kEveryImportRoad,
                u"\r"_s},
        RoadRow{"a transfer link with a hash value and a kind the reader does not know",
                {transferLink({transferAccount(kRoadBytesA, "nine", 9, 2), transferAccount(kRoadBytesA, "wide", 2, 2),
                               transferAccount(kRoadBytesB, "odd", 1, 3)}),
                 kRoadKim},
                {{u"kim"_s, kRoadS3}, {u"wide"_s, kRoadS2, 6, 30, TotpAlgorithm::sha256}},
                {roadsSkipped(1, kRoadHashReason), roadsSkipped(1, kRoadKindReason)}},
        RoadRow{
            "Aegis entries without a secret",
            {roadsAegisExport(
                uR"({"type":"totp","name":"ok","issuer":"I","info":{"secret":"JBSWY3DPEHPK3PXP","algo":"SHA1","digits":6,"period":30}},
                        {"type":"totp","name":"none","issuer":"I","info":{"algo":"SHA1","digits":6,"period":30}},
                        {"type":"totp","name":"empty","issuer":"I","info":{"secret":"","digits":6,"period":30}},
                        {"type":"totp","name":"blank","issuer":"I","secret":"   "})"_s)},
            {{u"ok"_s, kRoadS2}},
            {roadsSkipped(3, kRoadNoSecretReason)},
            kTextImportRoads},
        RoadRow{"2FAS services without a secret",
                {uR"({"schemaVersion":4,"services":[
                    {"name":"ok","secret":"GEZDGNBVGY3TQOJQ","otp":{"tokenType":"TOTP","digits":6,"period":30}},
                    {"name":"none","otp":{"tokenType":"TOTP"}},
                    {"name":"empty","secret":"","otp":{"tokenType":"TOTP"}}]})"_s},
                {{u"ok"_s, kRoadS3}},
                {roadsSkipped(2, kRoadNoSecretReason)},
                kTextImportRoads},
        RoadRow{"the app's own payload in the clear",
                {uR"({"version":"2.0","entries":[
                    {"name":"seven","secret":"JBFHX9CSUMMI2IFV","digits":7,"period":30,"password":null},
                    {"name":"login","secret":null,"password":"pw","website_url":"https://example.com"},
                    {"name":"ok","secret":"GEZDGNBVGY3TQOJQ","algorithm":"SHA512","password":null},
                    {"name":"nothing"}]})"_s},
                {{u"login"_s, {}},
                 {u"ok"_s, kRoadS3, 6, 30, TotpAlgorithm::sha512},
                 {u"seven"_s, kRoadS2, 7, 30, TotpAlgorithm::sha1, false}},
                {roadsSkipped(1, kRoadNoSecretReason)},
                kTextImportRoads}));

} // namespace
