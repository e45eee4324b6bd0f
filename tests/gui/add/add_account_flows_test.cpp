/*
 * Drives the ways an account gets into the app (clipboard text, scanned or pictured QR codes,
 * transfer links, manual entry) and checks what is stored, shown or refused. Most tests run the
 * flows object against hooks that note what they were handed and answer from flags on the fixture,
 * so a test sets its flags, runs a flow with runSync and reads the notes back. Where a page must
 * be clicked, the flow is started as a suspended task, the page is driven through the event loop,
 * and only then is the task run to its end. Other tests use the app's own home screen, settings
 * page or guide inside the same window. Stored records are checked against codes computed by a
 * second implementation kept here.
 */
#include "add_account_test_support.h"

#include "app/app_screens.h"
#include "core/localization/app_localizations.h"
#include "core/utils/totp_generator.h"
#include "features/import/migration_guide_dialog.h"
#include "features/import/third_party_migration_sheet.h"
#include "features/settings/settings_screen.h"
#include "features/totp/add/clipboard_import_recognizer.h"
#include "features/totp/edit/record_edit_screen.h"
#include "features/totp/home/home_screen.h"
#include "features/totp/scanner/camera_qr_scanner.h"
#include "features/totp/scanner/qr_code_renderer.h"
#include "features/totp/scanner/qr_scanner_screen.h"

#include "support/async.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include <openssl/hmac.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// The locale is spelled out so that the expected texts do not depend on the language of the
// machine running the tests.
const AppLocalizations kEn(QLocale(QLocale::English, QLocale::UnitedStates));

// Google Authenticator's transfer payload with one account of `type`
// (1 HOTP, 2 TOTP), as the app's export writes it.
QString migrationLink(int type)
{
    // The payload carries the secret as raw bytes, not as base32 text. These 20 hex digits make 10
    // bytes, and the length byte written before them comes from the array's own size.
    const QByteArray secret = QByteArray::fromHex("482e311b19f1873d4a09");
    QByteArray entry;
    entry += char(0x0A);
    entry += char(secret.size());
    entry += secret;
    // The byte before each name is its length, 5 for alice and 7 for Example, and must change with
    // it. The literals are split because a hex escape takes every hex digit that follows: joined
    // to the name, the a of alice or the E of Example would become part of the escape. Text
    // appended this way also ends at its first zero byte, so a zero would have to be appended as a
    // char.
    entry += "\x12\x05"
             "alice";
    entry += "\x1A\x07"
             "Example";
    entry += "\x20\x01"; // SHA-1
    entry += "\x28\x01"; // six digits
    entry += char(0x30);
    entry += char(type);
    QByteArray payload;
    payload += char(0x0A);
    // One byte can hold this length only while the entry stays below 128 bytes, since larger
    // lengths take several bytes in this encoding. Here the entry is 12 + 7 + 9 + 6 = 34 bytes; a
    // much longer secret or name would need a real varint.
    payload += char(entry.size());
    payload += entry;
    // Base64 may contain plus, slash and equals signs, which have meanings of their own in a
    // link's query. Percent-encoding them lets the data come back unchanged when the link is
    // parsed.
    return u"otpauth-migration://offline?data="_s +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(payload.toBase64())));
}

// RFC 6238 with SHA-1, written apart from the app's own generator.
QString independentTotp(const QString &base32, qint64 unixSeconds, int digits = 6, int period = 30)
{
    // Base32 gives five bits per character and a byte is taken out whenever eight have gathered.
    // After two characters there are 10 bits: one byte leaves and 2 bits stay for the next. A
    // 32-character secret thus gives 160 bits, or 20 bytes; bits left over at the end that do not
    // fill a byte are dropped.
    QByteArray key;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : base32) {
        const char16_t u = c.toUpper().unicode();
        int value = -1;
        if (u >= u'A' && u <= u'Z') value = u - u'A';
        if (u >= u'2' && u <= u'7') value = 26 + (u - u'2');
        // Characters outside A to Z and 2 to 7, such as spaces or padding, are skipped and add no
        // bits. Lower case is accepted because the character was raised to upper case above.
        if (value < 0) continue;
        // Used bits are never cleared. They drift out at the top of the unsigned buffer, which is
        // harmless because at most 12 low bits are still wanted at any time and the mask below
        // keeps just the eight being taken.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            key += char((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    // Whole periods since the epoch, rounded down, so that every second of a period gives the same
    // code: with a period of 30, seconds 30 to 59 all give counter 1.
    const quint64 counter = quint64(unixSeconds / period);
    unsigned char message[8];
    // The counter is hashed as eight bytes with the highest first, whatever the byte order of the
    // machine. Counter 1 becomes seven zero bytes followed by a 1.
    for (int i = 7; i >= 0; --i)
        message[7 - i] = (counter >> (8 * i)) & 0xFF;
    unsigned char mac[20];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.constData(), int(key.size()), message, 8, mac, &length);
    // The low four bits of the last byte choose where to read, from 0 to 15, so the four bytes
    // read end at index 18 at the latest and stay within the 20-byte digest. The top bit of the
    // first byte is masked off, which leaves a 31-bit number.
    const int offset = mac[19] & 0x0F;
    const quint32 binary = (quint32(mac[offset] & 0x7F) << 24) | (quint32(mac[offset + 1]) << 16) |
                           (quint32(mac[offset + 2]) << 8) | quint32(mac[offset + 3]);
    // Ten to the power of digits, 1000000 for six, so the remainder keeps the last digits of the
    // number. It fits 32 bits up to nine digits. The result is padded on the left because a
    // remainder of 1234 must read 001234.
    quint32 modulo = 1;
    for (int i = 0; i < digits; ++i)
        modulo *= 10;
    return QString::number(binary % modulo).rightJustified(digits, u'0');
}

// The app's editor hook: the real editor, which stores the record itself.
QCoro::Task<std::optional<TotpRecord>> openRealEditor(QWidget *context, SessionController *controller,
                                                      QStringList folders, std::optional<TotpRecord> initial)
{
    // The parameters are taken by value because a coroutine keeps its own copies across
    // suspension, where references could dangle. The context and the controller are plain pointers
    // and must outlive the open editor.
    const std::optional<QStringList> existing = folders;
    co_return co_await RecordEditScreen::show(context, *controller, std::move(initial), existing);
}

// A PNG of `text`'s QR code in `dir`; empty when it could not be written.
QString qrPng(const QTemporaryDir &dir, const QString &text)
{
    // The name is fixed, so a second picture in the same directory replaces the first. The file
    // goes with the QTemporaryDir, which the caller must therefore keep until the scanner has read
    // it.
    const QString png = dir.filePath(u"code.png"_s);
    return QrCodeRenderer::render(text, 400).save(png, "PNG") ? png : QString();
}

// The real scanner page whose image picker answers with `png`.
std::function<QCoro::Task<std::optional<QString>>(QWidget *)> scannerPicking(const QString &png)
{
    // Only the picker is replaced; showing the page and reading the picture are left to the real
    // scanner. An empty path would still be answered as a chosen file rather than as a cancelled
    // choice, so the tests assert that the PNG was written before they pass it here.
    return [png](QWidget *context) {
        QrScannerScreen::Dependencies dependencies;
        dependencies.pickImage = [png](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return png; };
        return QrScannerScreen::show(context, std::move(dependencies));
    };
}

// Fixture whose hooks stand in for the editor, the clipboard, the preview and the import. They
// read the fields below through this at the moment they are called, so a test may change a flag or
// the clipboard after the flows were made and see it take effect on the next run. Replacing a hook
// itself is done before makeFlows.
class AddAccountFlowsTest : public AddAccountWindowTest
{
protected:
    void SetUp() override
    {
        AddAccountWindowTest::SetUp();
        // The opening is noted before the answer is chosen, so a cancelled editor still counts as
        // opened. An editor opened without a prefilled record is noted as a default one, which
        // keeps the length of the list equal to the number of openings. Accepting returns the
        // prefilled record unchanged, as a user who saves at once would.
        hooks.editRecord = [this](QWidget *, QStringList folders,
                                  std::optional<TotpRecord> initial) -> QCoro::Task<std::optional<TotpRecord>> {
            editorOpenings.append(initial.value_or(TotpRecord()));
            editorFolders = folders;
            if (!editorAccepts) co_return std::nullopt;
            co_return initial.value_or(TotpRecord());
        };
        hooks.clipboardText = [this] { return clipboard; };
        hooks.reportFailure = [this](const QString &message) { reports.append(message); };
        // The batch is noted before the failure is thrown, so a test can tell an import that was
        // reached and failed from one that was never reached. Nothing is stored here, which is why
        // the controller stays empty after a successful batch too.
        hooks.processDetectedImport = [this](QWidget *, ImportCandidates records, QString label,
                                             QList<ImportSkip> skipped) -> QCoro::Task<> {
            detectedImports.append(records.toList());
            detectedLabel = label;
            detectedSkipped = skipped;
            if (importFails) throw std::runtime_error("Import failed: storage is full");
            co_return;
        };
        // Accepts the whole preview at once and keeps what it was shown. Label and skipped entries
        // go into the same fields as those of the detected import, so they tell what was passed
        // last, not by which road.
        hooks.batchPreview = [this](QWidget *, QList<TotpRecord>, QList<TotpRecord> records, QString label,
                                    QList<ImportSkip> skipped) -> QCoro::Task<std::optional<BatchImportChoice>> {
            previewed = records;
            detectedLabel = label;
            detectedSkipped = skipped;
            co_return BatchImportChoice{records, true};
        };
        // Answers with the number of records it was given and stores none. That number ends up in
        // the success toast, so one previewed record must give the message for 1.
        hooks.importRecords = [this](QList<TotpRecord> records, bool) -> QCoro::Task<int> {
            if (!importFailure.isEmpty()) throw std::runtime_error(importFailure.toStdString());
            co_return int(records.size());
        };
    }

    std::unique_ptr<AddAccountFlows> makeFlows()
    {
        auto flows = std::make_unique<AddAccountFlows>(controller(), window.get(), hooks);
        // The unique_ptr has to be the only owner. A QObject with a parent is also deleted by that
        // parent, so one still attached to the window could be deleted twice.
        flows->setParent(nullptr);
        return flows;
    }

    AddAccountHooks hooks;
    QList<TotpRecord> editorOpenings;
    QStringList editorFolders;
    // False makes the scripted editor answer as if it had been closed without saving.
    bool editorAccepts = true;
    QString clipboard;
    QStringList reports;
    QList<QList<TotpRecord>> detectedImports;
    QString detectedLabel;
    QList<ImportSkip> detectedSkipped;
    // Makes the detected import throw a fixed message. It is separate from importFailure, which
    // acts on the import after the preview and carries its own text.
    bool importFails = false;
    QList<TotpRecord> previewed;
    QString importFailure;
};

} // namespace

TEST(ClipboardImportRecognizer, RecognisesEachKindOfPastedText)
{
    using Kind = ClipboardImportMatch::Kind;
    const QString link = u"otpauth://totp/Example:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Example"_s;
    const QString twoLinks = u"otpauth://totp/A:one?secret=JBFHX9CSUMMI2IFV&issuer=A\n"
                             "otpauth://totp/B:two?secret=GEZDGNBVGY3TQOJQ&issuer=B"_s;
    // The rows fix the limits for a bare secret, counted once spaces are gone: the grouped
    // lower-case text comes to 16 characters and is accepted, 15 is not, 64 still is and 65 is
    // not. The batch size is read only for a detected import and is 0 elsewhere.
    const struct
    {
        QString text;
        Kind kind;
        QString secret; // of the draft, or of the first batch record
        QString name;
        int batchSize;
    } cases[] = {
        {link, Kind::otpauthLink, u"JBFHX9CSUMMI2IFV"_s, u"alice@example.com"_s, 0},
        {u"  jbsw y3dp ehpk 3pxp \n"_s, Kind::bareSecret, u"JBFHX9CSUMMI2IFV"_s, QString(), 0},
        {u"JBSWY3DPEHPK3PX"_s, Kind::nothing, {}, {}, 0}, // 15 characters
        {QString(65, u'A'), Kind::nothing, {}, {}, 0},    // 65 characters
        {QString(64, u'A'), Kind::bareSecret, QString(64, u'A'), QString(), 0},
        {u""_s, Kind::empty, {}, {}, 0},
        {u"  \n\t "_s, Kind::empty, {}, {}, 0},
        {twoLinks, Kind::detectedImport, u"JBFHX9CSUMMI2IFV"_s, u"one"_s, 2},
        {u"FIDO:/1234567890123456789012345678901234567890"_s, Kind::nothing, {}, {}, 0},
    };
    for (const auto &c : cases) {
        const ClipboardImportMatch match = ClipboardImportRecognizer::recognize(c.text, kEn);
        EXPECT_EQ(match.kind, c.kind) << c.text.toStdString();
        if (c.kind == Kind::otpauthLink || c.kind == Kind::bareSecret) {
            EXPECT_EQ(match.draft.id(), 0);
            EXPECT_EQ(match.draft.secret().value_or(QString()), c.secret);
            EXPECT_EQ(match.draft.name(), c.name);
            // None of the accepted rows names digits, period or algorithm, so these are the
            // defaults: six digits, 30 seconds, SHA-1.
            EXPECT_EQ(match.draft.digits(), 6);
            EXPECT_EQ(match.draft.period(), 30);
            EXPECT_EQ(match.draft.algorithm(), TotpAlgorithm::sha1);
        }
        // A bare secret says nothing of who issued it. The issuer must be absent, not present as
        // an empty text.
        if (c.kind == Kind::bareSecret) {
            EXPECT_FALSE(match.draft.issuer().has_value());
        }
        if (c.kind == Kind::detectedImport) {
            // The size is asserted first because the next lines index into the list. The second
            // secret is written out rather than taken from the row, so another batch row would
            // have to carry the same second link.
            ASSERT_EQ(match.records.size(), c.batchSize);
            EXPECT_EQ(match.records[0].secret().value_or(QString()), c.secret);
            EXPECT_EQ(match.records[1].secret().value_or(QString()), u"GEZDGNBVGY3TQOJQ"_s);
        }
    }
}

TEST_F(AddAccountFlowsTest, ClipboardWithSeveralLinksGoesToTheBatchImportAndAFailureStopsWithAToast)
{
    clipboard = u"otpauth://totp/A:one?secret=JBFHX9CSUMMI2IFV&issuer=A otpauth://totp/B:two?secret=GEZDGNBVGY3TQOJQ"
                " otpauth://hotp/C:three?secret=GEZDGNBVGY3TQOJQ&counter=1"_s;
    auto flows = makeFlows();
    runSync(flows->importFromClipboard());
    ASSERT_EQ(detectedImports.size(), 1);
    EXPECT_EQ(detectedImports[0].size(), 2);
    // The counter-based link travels with the batch, for the preview to name.
    ASSERT_EQ(detectedSkipped.size(), 1);
    EXPECT_EQ(detectedSkipped[0].reason, ImportSkipReason::hotp);
    EXPECT_TRUE(editorOpenings.isEmpty());

    // The same flows object runs again; only the flag has changed. The second noted batch proves
    // that the import was reached, and the toast must carry the text of the exception, which the
    // flow has to catch itself for runSync to return normally.
    importFails = true;
    runSync(flows->importFromClipboard());
    EXPECT_EQ(detectedImports.size(), 2);
    EXPECT_TRUE(editorOpenings.isEmpty());
    EXPECT_EQ(currentToastText(), u"Import failed: storage is full"_s);
    EXPECT_TRUE(controller().records().isEmpty());
}

TEST_F(AddAccountFlowsTest, ClipboardOutcomesShowTheirTextsOrOpenThePrefilledEditor)
{
    auto flows = makeFlows();
    // Each row ends either in a toast or in the editor, never in both. The last row is one
    // character over the limit, 20971521 against 20971520, so it tests the refusal of size and not
    // of content, although it consists of valid base32 letters.
    const struct
    {
        QString clipboard;
        QString toast; // empty: the editor opens
        QString secret;
    } cases[] = {
        {u""_s, kEn.clipboardEmptyNotice(), {}},
        {u"JBSWY3DPEHPK3PX"_s, kEn.noSecretInClipboard(), {}},
        {u"v3:AAAA:BBBB:CCCC:DDDD"_s, kEn.noSecretInClipboard(), {}},
        {u"gezd gnbv gy3t qojq"_s, {}, u"GEZDGNBVGY3TQOJQ"_s},
        // A link whose codes the app cannot show says why, not "no secret".
        {u"otpauth://totp/Site:bob?secret=JBFHX9CSUMMI2IFV&digits=7"_s,
         u"1 entry skipped: a code length the app cannot show (only 6 or 8 digits)"_s,
         {}},
        {u"otpauth://steam/Steam:me?secret=JBFHX9CSUMMI2IFV"_s,
         u"1 entry skipped: Steam Guard token; the app cannot show Steam codes"_s,
         {}},
        {u"otpauth://totp/Site:bob?secret=JBFHX9CSUMMI2IFV&issuer=Site"_s, {}, u"JBFHX9CSUMMI2IFV"_s},
        // An export the app recognises but cannot read says why.
        {u"{\"encrypted\":true,\"encKeyValidation_DO_NOT_EDIT\":\"x\",\"items\":[]}"_s,
         kEn.bitwardenEncryptedAdvice(),
         {}},
        {u"{\"schemaVersion\":4,\"servicesEncrypted\":\"AAAA\"}"_s, kEn.twoFasEncryptedAdvice(), {}},
        {u"{\"a\":"_s + QString(100, u'[') + QString(100, u']') + u"}"_s,
         kEn.invalidJsonPrefix() + kEn.jsonNestedTooDeep(),
         {}},
        // More than an import reads (as for a file) is refused unread.
        {QString(20 * 1024 * 1024 + 1, u'A'), kEn.clipboardTooLarge(), {}},
    };
    for (const auto &c : cases) {
        // Toast and openings outlive a run, so both are cleared for each row. Otherwise a row that
        // showed nothing could pass on the text of the row before.
        AppToast::hide();
        editorOpenings.clear();
        clipboard = c.clipboard;
        runSync(flows->importFromClipboard());
        if (c.toast.isEmpty()) {
            ASSERT_EQ(editorOpenings.size(), 1) << c.clipboard.toStdString();
            EXPECT_EQ(editorOpenings[0].secret().value_or(QString()), c.secret);
        } else {
            EXPECT_TRUE(editorOpenings.isEmpty()) << c.clipboard.toStdString();
            EXPECT_EQ(currentToastText(), c.toast) << c.clipboard.toStdString();
        }
    }
}

// What reading the clipboard itself gave, when it gave no text: the program
// owning it did not answer, or it holds more than an import reads.
TEST_F(AddAccountFlowsTest, AClipboardThatCannotBeReadSaysWhy)
{
    // The fixture's ready-made text is taken away so that the flow has to ask readClipboard, the
    // hook that can also report why there is no text.
    hooks.clipboardText = nullptr;
    const struct
    {
        ClipboardText::Status status;
        QString toast;
    } cases[] = {
        {ClipboardText::Status::unreadable, kEn.clipboardUnreadable()},
        {ClipboardText::Status::tooLarge, kEn.clipboardTooLarge()},
        {ClipboardText::Status::empty, kEn.clipboardEmptyNotice()},
    };
    for (const auto &c : cases) {
        AppToast::hide();
        qint64 askedFor = 0;
        // The limit is noted through a reference to a local of this loop turn, which holds because
        // runSync finishes the flow within the turn. It starts at 0, so the check for 20971520
        // also proves that the hook was called. The flows are made after the hook is set, once for
        // each row.
        hooks.readClipboard = [&askedFor, status = c.status](qint64 maxBytes) -> QCoro::Task<ClipboardText> {
            askedFor = maxBytes;
            co_return ClipboardText{status, {}};
        };
        auto flows = makeFlows();
        runSync(flows->importFromClipboard());
        EXPECT_EQ(askedFor, 20 * 1024 * 1024);
        EXPECT_EQ(currentToastText(), c.toast);
        EXPECT_TRUE(editorOpenings.isEmpty());
        EXPECT_TRUE(detectedImports.isEmpty());
    }
}

// A clipboard message still showing when the language changes is said again
// in the new language.
TEST_F(AddAccountFlowsTest, ClipboardMessagesFollowALanguageSwitchWhileShowing)
{
    auto flows = makeFlows();
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    const struct
    {
        QString clipboard;
        // A pointer to the text's method, not the text, so one row can be asked for its wording in
        // either language.
        QString (AppLocalizations::*toast)() const;
    } cases[] = {
        {u""_s, &AppLocalizations::clipboardEmptyNotice},
        {u"JBSWY3DPEHPK3PX"_s, &AppLocalizations::noSecretInClipboard},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clipboard.toStdString());
        AppToast::hide();
        clipboard = c.clipboard;
        runSync(flows->importFromClipboard());
        ASSERT_EQ(currentToastText(), (kEn.*c.toast)());
        // The flow is not run again between the checks: the toast already on screen has to change
        // its own text. Switching back to English tests the other direction and leaves the window
        // as the next row expects it.
        AppLocalizationsDelegate::install(window.get(), zh.locale());
        EXPECT_EQ(currentToastText(), (zh.*c.toast)());
        AppLocalizationsDelegate::install(window.get(), kEn.locale());
        EXPECT_EQ(currentToastText(), (kEn.*c.toast)());
    }
}

// A large paste is recognised on a worker behind the progress bar the file
// road shows: the flow hands the text over and returns to the event loop at
// once, the bar standing until the worker's answer arrives.
TEST_F(AddAccountFlowsTest, ALargePasteIsReadOnAWorkerBehindTheProgressBar)
{
    // Each link has its own number so that order and completeness can be checked at the end, where
    // entry 5999 must be the last. The assertion on the size guards the test itself: below the
    // threshold the text would not be large enough to call for the bar.
    QString text;
    for (int i = 0; i < 6000; ++i)
        text += u"otpauth://totp/I%1:u%1?secret=JBFHX9CSUMMI2IFV&issuer=I%1\n"_s.arg(i);
    ASSERT_GT(text.size(), ThirdPartyMigrationSheet::kProgressThresholdBytes);
    clipboard = text;
    // Only a visible bar counts, since a hidden one may still exist as a child of the window.
    const auto progressShown = [this] {
        for (QWidget *box : window->findChildren<QWidget *>(u"import_progress"_s))
            if (box->isVisible()) return true;
        return false;
    };
    auto flows = makeFlows();
    // The task starts running at this call and returns at its first suspension. The checks that
    // follow therefore see the flow in the middle, before the event loop has turned; running the
    // loop any earlier would let the answer in and spoil them.
    QCoro::Task<> task = flows->importFromClipboard();
    // Nothing of the worker's answer can have arrived without a turn of the loop.
    EXPECT_FALSE(task.isReady());
    EXPECT_TRUE(progressShown());
    EXPECT_TRUE(detectedImports.isEmpty());
    runSync(std::move(task));
    ASSERT_EQ(detectedImports.size(), 1);
    EXPECT_EQ(detectedImports[0].size(), 6000);
    EXPECT_EQ(detectedImports[0][5999].name(), u"u5999"_s);
    // The bar may leave a little after the flow has finished, so its end is waited for instead of
    // checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !progressShown(); }, 5000));
}

TEST_F(AddAccountFlowsTest, ScannedTextsGetTheirMessageAndNothingWrongIsStored)
{
    auto flows = makeFlows();
    // Cycles through 25 characters up to a length of 4096. The text is long but is neither a link
    // nor a transfer, so it must end in the general message for an invalid code.
    const QString alphanumeric4k = [] {
        QString text;
        for (int i = 0; i < 4096; ++i)
            text.append(u"0123456789ABCDEF $%*+-./:"_s.at(i % 25));
        return text;
    }();
    const struct
    {
        QString scanned;
        QString toast; // empty: the editor opens
        int digits;
        int period;
    } cases[] = {
        // A code the app cannot show exactly is refused, never brought into range.
        {u"otpauth://totp/Site:bob?secret=JBFHX9CSUMMI2IFV&digits=7&period=5"_s,
         u"This account cannot be added: a code length the app cannot show (only 6 or 8 digits)"_s, 0, 0},
        {u"otpauth://totp/Site:bob?secret=JBFHX9CSUMMI2IFV&period=600"_s,
         u"This account cannot be added: a time step the app cannot use (only 10 to 120 seconds)"_s, 0, 0},
        {u"otpauth://totp/Site:bob?secret=JBFHX9CSUMMI2IFV&digits=8&period=60"_s, {}, 8, 60},
        {u"otpauth://hotp/Site:bob?secret=JBFHX9CSUMMI2IFV&counter=1"_s,
         u"Counter-based HOTP is not supported; only time-based TOTP is supported."_s, 0, 0},
        {u"FIDO:/1234567890123456789012345678901234567890"_s, kEn.passkeyQrUseMobileHint(), 0, 0},
        // A code of counter-based accounts only says so, not "no records".
        {migrationLink(1), u"1 entry skipped: counter-based (HOTP) entry; only time-based TOTP is supported"_s, 0, 0},
        {alphanumeric4k, u"Invalid 2FA QR code. Please scan a valid otpauth:// TOTP QR code."_s, 0, 0},
    };
    for (const auto &c : cases) {
        AppToast::hide();
        editorOpenings.clear();
        // The one row that opens the editor is cancelled, so no row may leave a record behind and
        // the check after the loop holds for the whole table.
        editorAccepts = false;
        runSync(flows->handleScannedText(c.scanned));
        if (c.toast.isEmpty()) {
            ASSERT_EQ(editorOpenings.size(), 1) << c.scanned.toStdString();
            EXPECT_EQ(editorOpenings[0].digits(), c.digits);
            EXPECT_EQ(editorOpenings[0].period(), c.period);
        } else {
            EXPECT_TRUE(editorOpenings.isEmpty()) << c.scanned.left(60).toStdString();
            EXPECT_EQ(currentToastText(), c.toast) << c.scanned.left(60).toStdString();
        }
    }
    EXPECT_TRUE(controller().records().isEmpty());
    // Refusals are the user's business, not the crash service's.
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(AddAccountFlowsTest, MigrationLinkGoesThroughThePreviewAndAFailureNeverReportsTheScannedText)
{
    auto flows = makeFlows();
    const QString link = migrationLink(2);
    runSync(flows->handleScannedText(link));
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_EQ(previewed[0].name(), u"alice"_s);
    EXPECT_EQ(detectedLabel, kEn.googleAuthenticator());
    EXPECT_EQ(currentToastText(), kEn.googleMergeSuccess(1));
    EXPECT_TRUE(reports.isEmpty());

    // A failure whose text repeats the payload (as a storage or server error may).
    importFailure = u"could not store "_s + link + u" (secret=JBFHX9CSUMMI2IFV)"_s;
    // The link, its data and a secret are now all part of the error text. The report must drop all
    // three while the toast still tells the user the beginning of the message.
    runSync(flows->handleScannedText(link));
    ASSERT_EQ(reports.size(), 1);
    // The report is searched for the base64 data with its percent-encoding undone, so a payload
    // repeated in decoded form would be found too. Twelve characters are enough to catch one that
    // was cut short.
    const QString data = QUrl::fromPercentEncoding(link.section(u"data="_s, 1).toLatin1());
    EXPECT_TRUE(reports[0].startsWith(u"QR scan or parse failure: "_s));
    EXPECT_FALSE(reports[0].contains(u"otpauth-migration"_s));
    EXPECT_FALSE(reports[0].contains(data.left(12)));
    EXPECT_FALSE(reports[0].contains(u"JBFHX9CSUMMI2IFV"_s));
    // The user still hears why.
    EXPECT_TRUE(currentToastText().startsWith(u"could not store"_s));
}

TEST_F(AddAccountFlowsTest, AnOtpauthQrInAPngOpensThePrefilledEditorAndSavesAWorkingRecord)
{
    QTemporaryDir dir;
    const QString secret = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s;
    const QString link = u"otpauth://totp/ACME%20Co:john.doe%40example.com?secret="_s + secret +
                         u"&issuer=ACME%20Co&algorithm=SHA1&digits=6&period=30"_s;
    const QString png = qrPng(dir, link);
    ASSERT_FALSE(png.isEmpty());

    hooks.scan = scannerPicking(png);
    auto flows = makeFlows();
    // The flow is held unfinished while the test works the page it opened. It is run to its end
    // only after the click, because it waits for the scanner's answer.
    QCoro::Task<> flow = flows->openScanner();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QrScannerScreen *>() != nullptr; }, 5000));
    auto *gallery = window->findChild<QPushButton *>(u"btn_scanner_gallery"_s);
    ASSERT_NE(gallery, nullptr);
    QTest::mouseClick(gallery, Qt::LeftButton);
    runSync(std::move(flow));

    ASSERT_EQ(editorOpenings.size(), 1);
    EXPECT_EQ(editorOpenings[0].issuer().value_or(QString()), u"ACME Co"_s);
    EXPECT_EQ(editorOpenings[0].name(), u"john.doe@example.com"_s);
    const QList<TotpRecord> stored = controller().records();
    ASSERT_EQ(stored.size(), 1) << currentToastText().toStdString();
    EXPECT_EQ(stored[0].secret().value_or(QString()), secret);
    // The times sit at different places in their 30-second step: 59 and 1111111109 are the last
    // second of one, 1234567890 is the first of one and 2000000000 lies inside. A counter rounded
    // the wrong way would show at the edges.
    for (const qint64 seconds : {59LL, 1111111109LL, 1234567890LL, 2000000000LL}) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        EXPECT_EQ(generateTotpCode(stored[0], at), independentTotp(secret, seconds)) << seconds;
    }
}

// The whole way as the app wires it: the picked PNG's link prefills the real
// editor, its save stores the record, and the stored record's codes are the
// ones an independent computation gives.
TEST_F(AddAccountFlowsTest, AScannedPngPrefillsTheRealEditorWhoseSaveStoresAWorkingRecord)
{
    QTemporaryDir dir;
    const QString secret = u"JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI"_s;
    const QString link = u"otpauth://totp/Example%20Bank:jane%40example.com?secret="_s + secret +
                         u"&issuer=Example%20Bank&algorithm=SHA1&digits=8&period=30"_s;
    const QString png = qrPng(dir, link);
    ASSERT_FALSE(png.isEmpty());

    SessionController *session = &controller();
    hooks.editRecord = [session](QWidget *context, QStringList folders, std::optional<TotpRecord> initial) {
        return openRealEditor(context, session, std::move(folders), std::move(initial));
    };
    int notices = 0;
    // The real editor stores the record itself, so this hook only counts. One call and one stored
    // record together show that the flow went on after the save without storing a second copy.
    hooks.persistRecord = [&notices](TotpRecord) -> QCoro::Task<> {
        ++notices;
        co_return;
    };
    hooks.scan = scannerPicking(png);
    auto flows = makeFlows();
    QCoro::Task<> flow = flows->openScanner();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QPushButton *>(u"btn_scanner_gallery"_s); }, 5000));
    QTest::mouseClick(window->findChild<QPushButton *>(u"btn_scanner_gallery"_s), Qt::LeftButton);

    RecordEditScreen *editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = window->findChild<RecordEditScreen *>()) != nullptr; }, 5000));
    // A field that is not found gives a marker text, so the comparison fails with a readable
    // message instead of following a null pointer.
    const auto field = [&](const char *name) {
        auto *edit = editor->findChild<QLineEdit *>(QString::fromLatin1(name));
        return edit ? edit->text() : u"<missing>"_s;
    };
    EXPECT_EQ(field("input_issuer"), u"Example Bank"_s);
    EXPECT_EQ(field("input_account_name"), u"jane@example.com"_s);
    EXPECT_EQ(field("input_secret_key"), secret);
    EXPECT_TRUE(controller().records().isEmpty()) << "nothing is stored before the user saves";
    auto *save = editor->findChild<QPushButton *>(u"btn_save_credential"_s);
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    runSync(std::move(flow));

    EXPECT_EQ(notices, 1);
    const QList<TotpRecord> stored = controller().records();
    ASSERT_EQ(stored.size(), 1) << currentToastText().toStdString();
    EXPECT_EQ(stored[0].digits(), 8);
    EXPECT_EQ(stored[0].issuer().value_or(QString()), u"Example Bank"_s);
    for (const qint64 seconds : {59LL, 1111111109LL, 1234567890LL, 2000000000LL}) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        EXPECT_EQ(generateTotpCode(stored[0], at), independentTotp(secret, seconds, 8)) << seconds;
    }
}

TEST_F(AddAccountFlowsTest, APictureOfSeveralCodesImportsEveryOneAndNamesWhatItLeftOut)
{
    auto flows = makeFlows();
    runSync(flows->handleScannedText(u"otpauth://totp/A:one?secret=JBFHX9CSUMMI2IFV&issuer=A\n"
                                     "otpauth://totp/B:two?secret=GEZDGNBVGY3TQOJQ&issuer=B\n"
                                     "otpauth://hotp/C:three?secret=GEZDGNBVGY3TQOJQ&counter=1"_s));
    ASSERT_EQ(detectedImports.size(), 1);
    ASSERT_EQ(detectedImports[0].size(), 2);
    EXPECT_EQ(detectedImports[0][1].name(), u"two"_s);
    // The label counts the codes found in the picture, three, while the batch holds the two that
    // can be imported; the third is told through the skipped list.
    EXPECT_EQ(detectedLabel, u"3 QR codes found in the image"_s);
    ASSERT_EQ(detectedSkipped.size(), 1);
    EXPECT_EQ(detectedSkipped[0].reason, ImportSkipReason::hotp);
    EXPECT_TRUE(editorOpenings.isEmpty());
}

// Google Authenticator's transfer code reaches the import preview on every
// road the app's own home screen offers to the scanner (the quick actions'
// scan, the empty vault's guide card, and the Google row of the migration
// sheet the guide opens), whether the camera sees it or the user picks a
// picture of it in the scanner's file dialog. The scanner is the real page,
// as the app installs it; this machine has no camera, so the camera's
// detection is sent as the scanner would send it.
TEST_F(AddAccountFlowsTest, AGoogleTransferCodeReachesTheImportPreviewOnEveryRoad)
{
    QTemporaryDir dir;
    const QString png = qrPng(dir, migrationLink(2));
    ASSERT_FALSE(png.isEmpty());
    // The scanner is set on the class, not on an object, so it stays in force beyond this test's
    // widgets. It is cleared again at the end.
    ThirdPartyMigrationSheet::setQrScanner([](QWidget *context) { return QrScannerScreen::show(context); });
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    HomeScreen *home = AppScreens::createHomeScreen(controller(), window.get());
    layout->addWidget(home);
    QCoreApplication::processEvents();

    // The shown one of its name: a closed sheet may linger hidden a moment.
    const auto shown = [this]<typename T = QAbstractButton>(const QString &name)->T *
    {
        for (T *candidate : window->findChildren<T *>(name))
            if (candidate->isVisible()) return candidate;
        return nullptr;
    };
    const auto shownDialog = [this]() -> QFileDialog * {
        for (QFileDialog *candidate : window->findChildren<QFileDialog *>())
            if (candidate->isVisible()) return candidate;
        return nullptr;
    };
    // An ASSERT returns from the function it stands in, here the lambda, which must therefore
    // return void. The widget is looked up again for the click, so no pointer is kept from the
    // wait.
    const auto clickWhenShown = [&](const QString &name) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(name) != nullptr; }, 10000)) << name.toStdString();
        QTest::mouseClick(shown(name), Qt::LeftButton);
    };
    const auto shownScanner = [this]() -> QrScannerScreen * {
        // A page that has already given its result may still be on screen while it closes. Leaving
        // it out keeps the next road from sending its code to the scanner of the road before.
        for (QrScannerScreen *candidate : window->findChildren<QrScannerScreen *>())
            if (candidate->isVisible() && !candidate->hasReturnedResult()) return candidate;
        return nullptr;
    };
    // The code reaches the scanner as the camera sees it, or as the picture
    // the user picks in the scanner's file dialog.
    const auto scanTheCode = [&](bool camera) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownScanner() != nullptr; }, 10000));
        if (camera) {
            // The signal is emitted on the scanner inside the page, so everything after detection
            // is the app's own path.
            emit shownScanner()->scanner().detected(migrationLink(2));
        } else {
            clickWhenShown(u"btn_scanner_gallery"_s);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownDialog() != nullptr; }, 10000));
            QFileDialog *dialog = shownDialog();
            dialog->selectFile(png);
            // The slot is called by name because accept is protected in QFileDialog and cannot be
            // called from here directly.
            QMetaObject::invokeMethod(dialog, "accept");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"btn_import_cancel"_s) != nullptr; }, 20000))
            << "the preview of the transfer";
        auto *skipped = shown.operator()<QLabel>(u"batch_import_skipped"_s);
        EXPECT_EQ(skipped, nullptr) << "nothing of a one-account TOTP transfer is left out";
        // Cancelling stores nothing, which keeps the vault empty: the guide card that the next
        // roads start from belongs to an empty vault. The wait for the button to go keeps the next
        // road from taking this preview for its own.
        QTest::mouseClick(shown(u"btn_import_cancel"_s), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"btn_import_cancel"_s) == nullptr; }, 10000));
    };

    // Three roads with two ways of reading the code make six runs on the same home screen, each of
    // which must leave it ready for the next.
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "the camera" : "a picture");
        {
            SCOPED_TRACE("quick actions");
            home->hooks().openQuickActions(home);
            clickWhenShown(u"action_scan_qr"_s);
            scanTheCode(camera);
        }
        {
            SCOPED_TRACE("the empty vault's guide");
            clickWhenShown(u"guide_google_migration"_s);
            scanTheCode(camera);
        }
        {
            SCOPED_TRACE("the migration sheet");
            clickWhenShown(u"guide_third_party_import"_s);
            clickWhenShown(u"btn_migration_google_qr"_s);
            scanTheCode(camera);
        }
    }
    EXPECT_TRUE(controller().records().isEmpty()) << "every preview was cancelled";
    ThirdPartyMigrationSheet::setQrScanner({});
}

// The guide's steps that send the user to the settings page name the import
// item as the page itself shows it, in both languages.
TEST_F(AddAccountFlowsTest, TheMigrationGuideNamesTheSettingsItemAsThePageShowsIt)
{
    const struct
    {
        QLocale language;
        QString settings;         // how a step names this app's settings page
        QRegularExpression quote; // how a step quotes the name of an item
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), u"this app's Settings"_s,
         QRegularExpression(u"\"([^\"]+)\""_s)},
        {QLocale(QLocale::Chinese, QLocale::China), u"本 App 设置"_s, QRegularExpression(u"「([^」]+)」"_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.name().toStdString());
        AppLocalizationsDelegate::install(window.get(), c.language);
        // Tray and updates get fixed answers, so these two do not vary with the machine while the
        // page's items are collected.
        SettingsScreenEnvironment env;
        env.trayAvailable = [] { return true; };
        env.updatePolicy = [] { return false; };
        auto *page = new SettingsScreen(controller(), SettingsPageHooks{}, window.get(), env);
        page->setGeometry(window->rect());
        // The qualified name calls the plain QWidget method even if the page class declares a show
        // of its own, which would hide it.
        page->QWidget::show();
        QCoreApplication::processEvents();
        QStringList shownOnThePage;
        // Visibility is asked relative to the page, so items count as shown whatever the state of
        // the widgets above it. Hidden labels are left out: the guide must not name an item the
        // user cannot see.
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisibleTo(page)) shownOnThePage << label->text();

        QCoro::Task<> guide = MigrationGuideDialog::show(window.get());
        // The page stays open underneath the guide, so its own labels are excluded. Otherwise a
        // settings text could pass for a step of the guide.
        const auto stepsToSettings = [&] {
            QStringList steps;
            for (QLabel *label : window->findChildren<QLabel *>())
                if (label->isVisible() && !page->isAncestorOf(label) && label->text().contains(c.settings))
                    steps << label->text();
            return steps;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return stepsToSettings().size() >= 2; }, 5000));
        for (const QString &step : stepsToSettings()) {
            // Only the first quoted name in a step is compared, and captured(1) is that name
            // without its quotation marks, since the page shows it bare.
            const QRegularExpressionMatch named = c.quote.match(step);
            ASSERT_TRUE(named.hasMatch()) << step.toStdString();
            EXPECT_TRUE(shownOnThePage.contains(named.captured(1)))
                << named.captured(1).toStdString() << " is no item of the settings page";
        }
        auto *close = window->findChild<QAbstractButton *>(u"btn_migration_guide_close"_s);
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        runSync(std::move(guide));
        // The page goes before the next language builds its own, so no labels of the old language
        // remain to be found. The posted deletions are then carried out at once, because widgets
        // handed to deleteLater are not removed by just processing events here.
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The notice after a record is added, as the app wires the home screen, is a
// text of the tables: still showing, it follows a language switch.
TEST_F(AddAccountFlowsTest, TheSavedNoticeOfAnAddedRecordFollowsALiveLanguageSwitch)
{
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    HomeScreen *home = AppScreens::createHomeScreen(controller(), window.get());
    layout->addWidget(home);
    QCoreApplication::processEvents();
    // These are the flows that the home screen made for itself, so the fixture's scripted hooks
    // take no part and the real editor opens.
    auto *flows = home->findChild<AddAccountFlows *>();
    ASSERT_NE(flows, nullptr);
    QCoro::Task<> flow = flows->createRecord();
    RecordEditScreen *editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = window->findChild<RecordEditScreen *>()) != nullptr; }, 5000));
    for (const auto &[name, text] : {std::pair{"input_issuer", u"Acme"_s}, std::pair{"input_account_name", u"ann"_s},
                                     std::pair{"input_secret_key", u"JBFHX9CSUMMI2IFV"_s}}) {
        auto *edit = editor->findChild<QLineEdit *>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setText(text);
    }
    QTest::mouseClick(editor->findChild<QPushButton *>(u"btn_save_credential"_s), Qt::LeftButton);
    // Record and toast are awaited together because the notice may come a moment after the record
    // is stored.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller().records().size() == 1 && !currentToastText().isEmpty(); }, 5000));
    // The title is read from the stored record, so the expected notice follows the app's own rule
    // for titles instead of repeating it here.
    const QString title = controller().records().first().displayTitle();
    EXPECT_EQ(currentToastText(), kEn.savedNotice(title));
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    AppLocalizationsDelegate::install(window.get(), zh.locale());
    EXPECT_EQ(currentToastText(), zh.savedNotice(title));
    AppLocalizationsDelegate::install(window.get(), kEn.locale());
    EXPECT_EQ(currentToastText(), kEn.savedNotice(title));
    AppToast::hide();
    runSync(std::move(flow));
}
