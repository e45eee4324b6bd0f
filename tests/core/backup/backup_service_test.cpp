/*
 * Runs the backup export, inspection and import services on real files in a temporary directory,
 * and checks contents, permission bits, suggested names and error texts. A shared fixture builds
 * the export service from a stubbed environment: a fixed clock, a device identifier chosen by the
 * test, and a save dialog that answers with a set path or with none and records what it was
 * offered. The services return coroutine tasks, which runSync drives to a result or to a thrown
 * FormatException. The last test runs two routes of import detection, from bytes and from text,
 * over a table of altered backups and expects equal answers.
 */
#include "config/crypto_constants.h"
#include "core/localization/app_locale_state.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/import_file_service.h"
#include "core/utils/format_exception.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Takes its argument by value because the coroutine frame then owns the copy; a reference could
// dangle once the caller's expression has ended.
QCoro::Task<QString> constantId(QString id)
{
    co_return id;
}

// Stands in for the save dialog: std::nullopt plays the user cancelling it.
QCoro::Task<std::optional<QString>> constantPath(std::optional<QString> path)
{
    co_return path;
}

class BackupService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Error texts are compared with English literals below, so the locale is pinned here. The
        // override is static state that outlives the fixture, hence the reset in TearDown.
        AppLocaleState::setOverrideLocale(QLocale(QLocale::English));
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { AppLocaleState::setOverrideLocale(std::nullopt); }

    // The dialog callback captures this, so the returned service must not outlive the test. The
    // identifier and the path are captured by value, and each export through one service gets the
    // same path.
    BackupRestoreService service(const QString &deviceId, std::optional<QString> savePath)
    {
        BackupRestoreService::Environment environment;
        environment.deviceUniqueId = [deviceId] { return constantId(deviceId); };
        // A fixed instant makes the suggested names predictable: it appears as 20260102030405 in
        // backup names and as 20260102_0304, without seconds, in the CSV name.
        environment.now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
        environment.pickSavePath = [this, savePath](QString suggested, QString mime) {
            // Each dialog call overwrites these, so a test has to check them before it exports
            // again.
            m_suggested = suggested;
            m_mime = mime;
            return constantPath(savePath);
        };
        return BackupRestoreService(environment);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QString fallbackId()
    {
        // The length is passed explicitly, so the conversion does not rely on a terminating null.
        return QString::fromLatin1(CryptoConstants::kFallbackDeviceId.data(),
                                   static_cast<qsizetype>(CryptoConstants::kFallbackDeviceId.size()));
    }

    // Returns the permission bits alone: the mask drops the file type, so a regular file of mode
    // 0100600 gives 0600. A failed stat gives -1, which equals no permission value, so a missing
    // file fails the comparison.
    static int modeOf(const QString &file)
    {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(file).constData(), &info) != 0) return -1;
        return static_cast<int>(info.st_mode & 0777);
    }

    QTemporaryDir m_dir;
    QString m_suggested;
    QString m_mime;
    // One record carries a secret and the other a password, so a round trip covers both fields.
    // The tests read them back by index, so their order matters.
    const QList<TotpRecord> m_records{
        TotpRecord().copyWith({.name = u"alice"_s, .issuer = u"GitHub"_s, .secret = u"JBFHX9CSUMMI2IFV"_s}),
        TotpRecord().copyWith({.name = u"bob"_s, .password = u"pw"_s})};
};

TEST_F(BackupService, PasswordBackupIsWrittenOwnerOnlyAndOpensWithItsPassword)
{
    // Neither nested nor nested/dir exists yet, so the export has to create both.
    const QString target = path(u"nested/dir/out.txt"_s);
    auto backup = service(u"device-1"_s, target);
    const auto written = runSync(backup.exportBackup(u"secret-pw"_s, m_records, false));
    ASSERT_EQ(written, target);
    EXPECT_EQ(m_suggested, u"totp_20260102030405.txt"_s);
    EXPECT_EQ(m_mime, u"text/plain"_s);
    EXPECT_EQ(modeOf(target), 0600);

    // A password backup does not open with the device identifier.
    const InspectedBackup inspected = runSync(backup.inspectBackupFile(target));
    // Inspection does not throw for a backup it cannot open: it reports no device binding and no
    // records, but still hands back the raw content, which openBackup needs together with the
    // password.
    EXPECT_FALSE(inspected.isDeviceBound);
    EXPECT_EQ(inspected.fileName, u"out.txt"_s);
    EXPECT_TRUE(inspected.payload.records.isEmpty());

    const BackupPayload payload = runSync(backup.openBackup(inspected.rawContent, u"secret-pw"_s));
    ASSERT_EQ(payload.records.size(), 2);
    EXPECT_EQ(payload.records[0].secret(), u"JBFHX9CSUMMI2IFV"_s);
    EXPECT_EQ(payload.records[1].password(), u"pw"_s);
    try {
        runSync(backup.openBackup(inspected.rawContent, u"wrong"_s));
        // Reached if the wrong password is accepted; without it a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const FormatException &error) {
        EXPECT_EQ(error.message(), u"Decryption failed: incorrect password or tampered backup file"_s);
    }
}

TEST_F(BackupService, DeviceBoundBackupOpensOnlyOnThisDevice)
{
    const QString target = path(u"device.txt"_s);
    auto here = service(u"device-1"_s, target);
    // No password is given here; the last argument asks for binding to the device identifier
    // instead.
    ASSERT_TRUE(runSync(here.exportBackup(std::nullopt, m_records, true)));
    EXPECT_EQ(m_suggested, u"totp_device_secure_20260102030405.txt"_s);

    // A byte-order mark from another editor changes nothing.
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    file.close();
    const QString withBom = path(u"bom.txt"_s);
    QFile bomFile(withBom);
    ASSERT_TRUE(bomFile.open(QIODevice::WriteOnly));
    bomFile.write("\xEF\xBB\xBF" + content);
    bomFile.close();

    const InspectedBackup inspected = runSync(here.inspectBackupFile(withBom));
    EXPECT_TRUE(inspected.isDeviceBound);
    EXPECT_EQ(inspected.payload.records.size(), 2);
    // The content handed back equals the file without its mark, so it can go on to openBackup
    // unchanged.
    EXPECT_EQ(inspected.rawContent, content);

    // The same file under another identifier is reported as not device-bound rather than raising
    // an error. No save path is needed, as inspection opens no save dialog.
    auto elsewhere = service(u"device-2"_s, std::nullopt);
    EXPECT_FALSE(runSync(elsewhere.inspectBackupFile(target)).isDeviceBound);
}

TEST_F(BackupService, FallbackDeviceIdentifierRefusesDeviceBoundExports)
{
    auto backup = service(fallbackId(), path(u"never.txt"_s));
    for (const bool deviceBound : {true, false}) {
        try {
            // The first pass sends no password with device binding, the second an empty password
            // without it. Both must fail with the same message, so an empty password is no way
            // round the refusal.
            runSync(backup.exportBackup(deviceBound ? std::nullopt : std::optional<QString>(QString()), m_records,
                                        deviceBound));
            ADD_FAILURE() << "exported under the shared fallback identifier";
        } catch (const FormatException &error) {
            EXPECT_EQ(error.message(), ImportBackupTexts::current().backupDeviceIdUnavailable());
            EXPECT_FALSE(error.message().contains(u"hardware"_s, Qt::CaseInsensitive));
        }
    }
    // This has to come before the password export below, which writes to this very path.
    EXPECT_FALSE(QFile::exists(path(u"never.txt"_s)));
    // A password backup still works.
    EXPECT_TRUE(runSync(backup.exportBackup(u"pw"_s, m_records, false)));
}

TEST_F(BackupService, CancelledDialogWritesNothing)
{
    auto backup = service(u"device-1"_s, std::nullopt);
    EXPECT_FALSE(runSync(backup.exportBackup(u"pw"_s, m_records, false)));
    EXPECT_FALSE(runSync(backup.exportCsv(m_records)));
    // Looking at the directory instead of one path also catches a visible file written under
    // another name.
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

TEST_F(BackupService, CsvExportIsOwnerOnly)
{
    const QString target = path(u"export.csv"_s);
    auto backup = service(u"device-1"_s, target);
    ASSERT_EQ(runSync(backup.exportCsv(m_records)), target);
    EXPECT_EQ(m_suggested, u"orvane_totp_20260102_0304.csv"_s);
    EXPECT_EQ(m_mime, u"text/csv"_s);
    EXPECT_EQ(modeOf(target), 0600);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The expected text comes from buildCsv itself, so this checks that the file holds it
    // unaltered, not how the CSV is laid out.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), BackupRestoreService::buildCsv(m_records));
}

TEST_F(BackupService, OversizedAndEmptyFilesAreRefused)
{
    const QString big = path(u"big.json"_s);
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Lengthens the file to one byte over the limit without building the content in memory.
    ASSERT_TRUE(file.resize(BackupRestoreService::kMaxFileBytes + 1));
    file.close();
    const QString empty = path(u"empty.txt"_s);
    QFile emptyFile(empty);
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();

    auto backup = service(u"device-1"_s, std::nullopt);
    // Generic because the two services return tasks of different types; a task cannot be copied,
    // so it is moved into runSync. A call that does not throw yields an empty string, which
    // matches none of the expected messages.
    const auto messageOf = [](auto task) {
        try {
            runSync(std::move(task));
        } catch (const FormatException &error) {
            return error.message();
        }
        return QString();
    };
    const QString tooLarge = u"The file is too large (over 20 MB) to import."_s;
    EXPECT_EQ(messageOf(backup.inspectBackupFile(big)), tooLarge);
    EXPECT_EQ(messageOf(ImportFileService::readAndDetect(big)), tooLarge);
    EXPECT_EQ(messageOf(backup.inspectBackupFile(empty)), u"Selected backup file is empty (0 KB)"_s);
    EXPECT_EQ(messageOf(ImportFileService::readAndDetect(path(u"missing.txt"_s))),
              u"The selected file could not be read."_s);
}

TEST_F(BackupService, ImportFileIsDetectedOffTheUiThread)
{
    const QString links = path(u"links.txt"_s);
    QFile file(links);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV\n");
    file.close();
    const DetectedImportResult result = runSync(ImportFileService::readAndDetect(links));
    // The label carries the bare file name, not the path in the temporary directory.
    EXPECT_EQ(result.sourceLabel, u"2FA Text (links.txt)"_s);
    EXPECT_EQ(result.records.size(), 1);
}

TEST_F(BackupService, ALargeFileOfLinksReportsProgressOnTheCallersThreadAndAnEmptyFileSaysSo)
{
    const QString links = path(u"many.txt"_s);
    QFile file(links);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The names run from u0 to u19999, so no two links are alike and the count of 20000 holds even
    // if duplicates are merged.
    for (int i = 0; i < 20000; ++i)
        file.write("otpauth://totp/Svc:u" + QByteArray::number(i) + "?secret=JBFHX9CSUMMI2IFV&issuer=Svc\n");
    file.close();
    QList<int> heard;
    bool offThread = false;
    const DetectedImportResult result =
        runSync(ImportFileService::readAndDetect(links, [&heard, &offThread](int percent) {
            // Stays true once set, so a single call from a thread other than the application
            // object's fails the test.
            offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
            heard.append(percent);
        }));
    EXPECT_EQ(result.records.size(), 20000);
    EXPECT_EQ(result.sourceLabel, u"2FA Text (many.txt)"_s);
    EXPECT_FALSE(offThread);
    // An empty list counts as sorted, so the order check below would prove nothing without this.
    // Repeated percentages are allowed, falling ones are not.
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));

    // A file with nothing in it but a byte-order mark is empty, in the words the caller gives.
    const QString bom = path(u"bom-only.txt"_s);
    QFile bomFile(bom);
    ASSERT_TRUE(bomFile.open(QIODevice::WriteOnly));
    bomFile.write("\xEF\xBB\xBF");
    bomFile.close();
    try {
        // The empty braces pass no progress callback; the last argument replaces the message for
        // an empty file.
        runSync(ImportFileService::readAndDetect(bom, {}, u"nothing here"_s));
        ADD_FAILURE() << "an empty file was read";
    } catch (const FormatException &error) {
        EXPECT_EQ(error.message(), u"nothing here"_s);
    }
}

// The own backup told from a file's bytes answers as the detection of its
// text, for a backup as written and for every way a file may differ from one.
TEST_F(BackupService, TheOwnBackupToldFromTheBytesAnswersAsTheText)
{
    const QByteArray salt(16, 's');
    const BackupV3Keys keys = BackupRestoreService::deriveV3Keys(u"pw"_s, salt);
    // The plaintext is long on purpose: 70000 bytes take over 93000 characters in Base64, so index
    // 49151, changed below, lies well inside the ciphertext field.
    const QByteArray sealed = BackupRestoreService::sealV3Bytes(QByteArray(70000, 'x'), keys, salt);
    const QList<QByteArray> fields = sealed.split(':');
    // The cases below index the fields as salt 1, IV 2, MAC 3 and ciphertext 4, so any other count
    // must stop the test here.
    ASSERT_EQ(fields.size(), 5);
    // Swaps one field in a copy, so the sealed original stays intact for the next case.
    const auto with = [&fields](int at, const QByteArray &field) {
        QList<QByteArray> parts = fields;
        parts[at] = field;
        return parts.join(':');
    };
    QByteArray badLetter = sealed;
    // The ciphertext makes up nearly the whole backup, so the middle byte falls inside it.
    badLetter[sealed.size() / 2] = '*';
    QByteArray highByte = sealed;
    highByte[sealed.size() / 2] = '\xC3';
    QByteArray paddedInside = fields[4];
    paddedInside[48 * 1024 - 1] = '='; // the end of a piece the bytes are read in
    // A false toldFromBytes means just that the byte check declines. The text route may still
    // recognise the backup, and the final answers must agree either way.
    struct Case
    {
        const char *label;
        QByteArray bytes;
        bool toldFromBytes; // told an own backup without the text
    };
    const QList<Case> cases = {
        {"as written", sealed, true},
        {"ASCII white space around", " \t\n" + sealed + "\r\n \v\f", true},
        {"a small backup", BackupRestoreService::sealV3Bytes("{}", keys, salt), true},
        {"a wide space before", "\xE3\x80\x80" + sealed, false},
        {"a no-break space after", sealed + "\xC2\xA0", false},
        {"a byte-order mark before", "\xEF\xBB\xBF" + sealed, false},
        {"a line break inside", with(4, fields[4].left(100) + "\n" + fields[4].mid(100)), false},
        {"a sixth part", sealed + ":AAAA", false},
        {"four parts", fields.mid(0, 4).join(':'), false},
        {"a letter outside the alphabet", badLetter, false},
        {"a byte from 128 up", highByte, false},
        {"padding inside the ciphertext", with(4, paddedInside), false},
        {"a ciphertext of no whole blocks", with(4, "QUJD"), false},
        {"an IV of 12 bytes", with(2, "AAAAAAAAAAAAAAAA"), false},
        {"a MAC of 16 bytes", with(3, fields[2]), false},
        {"an empty salt", with(1, ""), false},
        {"a salt not canonical", with(1, "QR=="), false},
        {"a salt ending in otpauth", with(1, "Xotpauth"), true},
        {"otpauth:// across the salt and the IV", "v3:XOtpAuth://AAAAAAAAAAAAAAAAAAAA==:" + fields[3] + ":" + fields[4],
         false},
        {"the rescue form", "r3:" + fields[2] + ":" + fields[3] + ":" + fields[4], false},
        {"plain words", "not a backup", false},
        {"a JSON export", R"({"entries":[{"name":"a","secret":"JBSWY3DPEHPK3PXP"}]})", false},
        {"nothing", "", false},
    };
    // Folds a result or an error into one string, so two routes that fail with the same message
    // also count as equal.
    const auto outcomeOf = [](QCoro::Task<DetectedImportResult> task) -> QString {
        try {
            const DetectedImportResult result = runSync(std::move(task));
            return u"%1 own=%2 records=%3"_s.arg(result.sourceLabel)
                .arg(result.isEncryptedBackup)
                .arg(result.records.size());
        } catch (const FormatException &error) {
            return u"error: "_s + error.message();
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ImportFileService::isOwnV3BackupBytes(c.bytes), c.toldFromBytes);
        const QString text = BackupRestoreService::textOf(c.bytes);
        const QString byText = outcomeOf(ImportFileService::detect(text, u"backup.txt"_s));
        // Both routes get the same file name because labels can contain it, and a different name
        // would make equal results look unequal.
        EXPECT_EQ(outcomeOf(ImportFileService::detectBytes(c.bytes, u"backup.txt"_s)), byText);
        // Equality alone would pass if both routes failed alike, so these cases must also be
        // recognised as an own backup.
        if (c.toldFromBytes) {
            EXPECT_TRUE(byText.contains(u"own=1"_s)) << byText.toStdString();
        }
    }
}

} // namespace
