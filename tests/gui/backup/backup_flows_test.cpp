/*
 * Runs the backup, restore, CSV export and third-party import flows from start to finish against a
 * real store in a temporary directory, with the system file dialogs replaced by pickers that
 * return paths the test has set. A test opens a store, starts a flow on the window, answers the
 * dialogs or preview by object name, then collects the result with runSync() and checks records,
 * files and toast text. Stores are swapped with openStore() while the window and the written
 * backup stay, which is how an export from one profile is restored into another. The pickers, the
 * locale provider, the platform override and the storage are process-wide, so SetUp and TearDown
 * must set and undo them in pairs.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/platform_utils.h"
#include "features/backup/backup_flows.h"
#include "features/import/batch_import_selection.h"
#include "features/import/file_dialogs.h"
#include "features/import/import_flow_support.h"
#include "features/import/third_party_migration_sheet.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include "gui/toast_text.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/session_idle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A record with every field an export carries.
TotpRecord fullRecord()
{
    // The odd 89 milliseconds make a restore that rounds to whole seconds visible, because the
    // round-trip test compares the creation time in milliseconds.
    const QDateTime created(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    const QDateTime updated(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    return TotpRecord().copyWith({
        .name = u"alice@example.com"_s,
        .issuer = u"GitHub, Inc. \"quoted\""_s,
        .secret = u"JBFHX9CSUMMI2IFV"_s,
        .digits = 8,
        .period = 60,
        .algorithm = TotpAlgorithm::sha512,
        .iconKey = u"github"_s,
        .isArchived = true,
        .isFavorite = true,
        .password = u"pässwörd,\n=1+1"_s,
        .websiteUrl = u"https://github.com/login"_s,
        .notes = u"line one\nline two"_s,
        .folder = u"Work"_s,
        .customFields =
            QList<VaultCustomField>{VaultCustomField(u"f1"_s, u"PIN"_s, u"1234"_s, VaultCustomFieldType::hidden)},
        .createdAt = PreciseDateTime(created),
        .updatedAt = PreciseDateTime(updated),
    });
}

// Holds one window and one temporary directory for the whole test, and one session at a time. The
// path members are the test's way to steer the pickers: change backupPath or pickPath before
// starting a flow, and the picker reads the value when it is called.
class BackupFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The system locale and the operating system are fixed, so that texts and platform choices
        // don't depend on the machine running the tests.
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        openStore(u"first"_s);
        window.resize(960, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The fixture creates only the store folders, not out/, so an export that ends with a file
        // here had to have its folder made along the way.
        backupPath = dir.filePath(u"out/backup.txt"_s);
        // Stands in for the save dialog. It notes the suggested name and MIME type and counts its
        // calls, so a test can show both what was offered and, with a count of zero, that the user
        // was never asked for a place.
        FileDialogs::setSavePicker(
            [this](QWidget *, QString name, QString mime) -> QCoro::Task<std::optional<QString>> {
                suggestedName = name;
                suggestedMime = mime;
                ++savePrompts;
                // Copied first: g++ 12 may move from a member in co_return.
                const QString path = backupPath;
                co_return path;
            });
        FileDialogs::setOpenPicker([this](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            const QString path = pickPath;
            co_return path;
        });
    }

    // The order matters. The controller has to be idle before its session is destroyed, and the
    // session has to go before the storage under it is reset. The pickers capture this fixture, so
    // they are cleared before it dies. Deferred deletes come last, while the window still exists.
    void TearDown() override
    {
        AppToast::hide();
        // The session is null when SetUp stopped at an assertion before opening a store, and
        // TearDown runs even then.
        if (session) waitUntilIdle(session->controller());
        session.reset();
        FileDialogs::setSavePicker({});
        FileDialogs::setOpenPicker({});
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setSystemLocaleProvider({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Switches the profile in mid-test. The old session is dropped before the storage is reset and
    // initialized again, so no controller is left over a closed store. A name not used before
    // gives an empty folder, and thus a fresh profile; records are those the new session starts
    // with.
    void openStore(const QString &name, QList<TotpRecord> records = {})
    {
        session.reset();
        AppStorage::resetForTesting();
        QDir(dir.path()).mkpath(name);
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.filePath(name))));
        DemoSession::Options options;
        options.records = std::move(records);
        session = std::make_unique<DemoSession>(options);
    }

    // Flows show their dialogs after asynchronous steps, so a widget may not exist yet when a test
    // asks for it. This polls for up to 20 seconds while events run. When nothing turns up, the
    // failure names the widget and null is returned, which callers should expect.
    template <typename T = QAbstractButton> T *waitFor(const QString &name)
    {
        T *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = window.findChild<T *>(name)) != nullptr && found->isVisible(); },
                              20000);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    void click(const QString &name)
    {
        // Nothing is clicked when the button never appeared; waitFor() has already recorded the
        // failure.
        if (QAbstractButton *button = waitFor(name)) QTest::mouseClick(button, Qt::LeftButton);
    }

    // Exports the session's records under `password` through the dialog.
    void exportWithPassword(const QString &password)
    {
        auto task = BackupFlows::exportEncryptedBackup(&window, session->controller());
        click(u"btn_export_mode_password"_s);
        waitFor<QLineEdit>(u"field_export_password"_s)->setText(password);
        waitFor<QLineEdit>(u"field_export_password_confirm"_s)->setText(password);
        click(u"btn_export_backup_confirm"_s);
        const std::optional<QString> written = runSync(std::move(task));
        // A cancelled or failed export gives no value, which becomes an empty string here and
        // can't equal the path. Comparing as std::string makes a mismatch readable in the test
        // log.
        ASSERT_EQ(written.value_or(QString()).toStdString(), backupPath.toStdString());
    }

    // Picks `path`, types `password` in the import dialog, merges (or
    // overwrites).
    int importWithPassword(const QString &path, const QString &password, bool merge = true)
    {
        // The path must be set before the flow starts, since the open picker may be called at
        // once. The return value is the flow's count of imported records, with 0 for nothing
        // imported.
        pickPath = path;
        auto task = BackupFlows::importBackup(&window, session->controller());
        if (auto *field = waitFor<QLineEdit>(u"field_import_password"_s)) field->setText(password);
        if (!merge) click(u"btn_import_backup_overwrite"_s);
        click(u"btn_import_backup_confirm"_s);
        return runSync(std::move(task));
    }

    QTemporaryDir dir;
    QWidget window;
    std::unique_ptr<DemoSession> session;
    QString backupPath;
    QString pickPath;
    QString suggestedName;
    QString suggestedMime;
    int savePrompts = 0;
};

TEST_F(BackupFlowsTest, ExportThenRestoreRoundTripsEveryField)
{
    const TotpRecord original = fullRecord();
    // A second record beside it.
    openStore(u"first"_s, {original, DemoSession::sampleRecords().at(1)});
    exportWithPassword(u"correct horse"_s);
    // The backup holds every secret of the vault, so the group and others must not be able to read
    // it. The mask picks out those permission bits and all of them have to be off.
    EXPECT_EQ(QFile(backupPath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), 0);
    EXPECT_TRUE(currentToastText().contains(u"backup.txt"_s)) << currentToastText().toStdString();

    // The restore goes into a different, empty profile, so whatever is read back came from the
    // file and not from records already in the store.
    openStore(u"second"_s);
    EXPECT_EQ(importWithPassword(backupPath, u"correct horse"_s), 2);
    const QList<TotpRecord> restored = session->controller().records();
    ASSERT_EQ(restored.size(), 2);
    // The record is looked up by name, as the order of the restored list is not part of what this
    // test promises.
    const auto it = std::find_if(restored.begin(), restored.end(),
                                 [](const TotpRecord &r) { return r.name() == u"alice@example.com"_s; });
    ASSERT_NE(it, restored.end());
    const TotpRecord &back = *it;
    EXPECT_EQ(back.issuer(), original.issuer());
    EXPECT_EQ(back.secret(), original.secret());
    // Eight digits, 60 seconds and SHA-512 all differ from the 6, 30 and SHA1 that the CSV test
    // shows for a record without these settings. A field lost on the way would therefore come back
    // as the default and fail here.
    EXPECT_EQ(back.digits(), 8);
    EXPECT_EQ(back.period(), 60);
    EXPECT_EQ(back.algorithm(), TotpAlgorithm::sha512);
    EXPECT_EQ(back.iconKey(), original.iconKey());
    EXPECT_TRUE(back.isArchived());
    EXPECT_TRUE(back.isFavorite());
    EXPECT_EQ(back.password(), original.password());
    EXPECT_EQ(back.websiteUrl(), original.websiteUrl());
    EXPECT_EQ(back.notes(), original.notes());
    EXPECT_EQ(back.folder(), original.folder());
    ASSERT_EQ(back.customFields().size(), 1);
    EXPECT_EQ(back.customFields().first().name(), u"PIN"_s);
    EXPECT_EQ(back.customFields().first().value(), u"1234"_s);
    EXPECT_EQ(back.customFields().first().type(), VaultCustomFieldType::hidden);
    ASSERT_TRUE(back.createdAt().has_value());
    // Equal milliseconds show that the time was carried over in the file; a record stamped at the
    // moment of the restore would differ.
    EXPECT_EQ(back.createdAt()->toMSecsSinceEpoch(), original.createdAt()->toMSecsSinceEpoch());
}

// What a user tells twins apart by, one line per record, in an order of
// their own.
std::string twinsAsSeen(const QList<TotpRecord> &records)
{
    // Ids are left out, so the text of one store can be compared with that of another. Sorting the
    // lines makes the comparison independent of list order, while a lost or doubled twin still
    // changes the text.
    QStringList lines;
    for (const TotpRecord &r : records)
        lines << r.name() + u'|' + r.issuer().value_or(QString()) + u'|' + r.secret().value_or(QString()) + u'|' +
                     r.notes().value_or(QString()) + u'|' + (r.isArchived() ? u"archived"_s : u"active"_s);
    lines.sort();
    return lines.join(u'\n').toStdString();
}

// Twins the vault keeps apart (a record, its conflict copy, the same account
// added again with a note of its own) come back apart through the restore:
// merged into a fresh profile, merged into the vault that holds them
// (nothing added or changed) and over it.
TEST_F(BackupFlowsTest, TheRestoreGivesBackTwinsTheVaultKeptApart)
{
    // All three records share issuer and secret, and two share the name as well. A restore that
    // matched accounts on those alone would fold them together and give fewer than three.
    const TotpRecord account =
        TotpRecord().copyWith({.name = u"alice@example.com"_s, .issuer = u"GitHub"_s, .secret = u"JBFHX9CSUMMI2IFV"_s});
    openStore(u"first"_s, {account,
                           account.copyWith({.name = u"alice@example.com (conflict copy)"_s,
                                             .isArchived = true,
                                             .notes = u"edited on the phone"_s}),
                           account.copyWith({.notes = u"the spare key"_s})});
    ASSERT_EQ(session->controller().records().size(), 3);
    const std::string kept = twinsAsSeen(session->controller().records());
    exportWithPassword(u"correct horse"_s);

    openStore(u"second"_s);
    EXPECT_EQ(importWithPassword(backupPath, u"correct horse"_s), 3);
    EXPECT_EQ(twinsAsSeen(session->controller().records()), kept);
    const auto idsOf = [](const QList<TotpRecord> &records) {
        QList<qint64> ids;
        for (const TotpRecord &record : records)
            ids << record.id();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Kept for the second merge. Equal text alone would also be true of records that were deleted
    // and added again, whereas equal ids show they were left in place.
    const QList<qint64> restoredIds = idsOf(session->controller().records());

    EXPECT_EQ(importWithPassword(backupPath, u"correct horse"_s), 0);
    EXPECT_EQ(twinsAsSeen(session->controller().records()), kept);
    EXPECT_EQ(idsOf(session->controller().records()), restoredIds);

    // Overwriting counts all three as imported, where merging the same file counted none, and it
    // must end with the same three twins and not six.
    EXPECT_EQ(importWithPassword(backupPath, u"correct horse"_s, false), 3);
    EXPECT_EQ(twinsAsSeen(session->controller().records()), kept);
}

TEST_F(BackupFlowsTest, WrongPasswordAndTamperedFileAreRefused)
{
    openStore(u"first"_s, {fullRecord()});
    exportWithPassword(u"correct horse"_s);

    // One record is in the store before the refused imports, so a size of 1 afterwards shows both
    // that nothing was added and that nothing was cleared.
    openStore(u"second"_s, {DemoSession::sampleRecords().first()});
    // The dialog stays open with the reason under the field (a new password
    // could be typed there); cancelled, nothing was imported.
    const auto refusedInTheDialog = [&](const QString &path, const QString &password) -> QString {
        pickPath = path;
        // The toast of the export may still be showing. Hiding it makes the later check for an
        // empty toast speak about this import alone: the reason belongs in the dialog and not in a
        // toast.
        AppToast::hide();
        auto task = BackupFlows::importBackup(&window, session->controller());
        if (auto *field = waitFor<QLineEdit>(u"field_import_password"_s)) field->setText(password);
        click(u"btn_import_backup_confirm"_s);
        QLabel *error = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The last dialog may still wait for its deferred delete.
                error = nullptr;
                // Two error labels of the same name can exist when this runs a second time, so
                // every match is looked at and only a visible one with text counts. A plain
                // findChild() could return the label of the closed dialog.
                for (QLabel *label : window.findChildren<QLabel *>(u"field_import_password_error"_s))
                    if (label->isVisible() && !label->text().isEmpty()) error = label;
                return error != nullptr;
            },
            10000));
        const QString reason = error ? error->text() : QString();
        EXPECT_EQ(currentToastText(), QString());
        click(u"btn_import_backup_cancel"_s);
        EXPECT_EQ(runSync(std::move(task)), 0);
        return reason;
    };
    const QString wrong = refusedInTheDialog(backupPath, u"wrong horse"_s);
    // The user should read a sentence, not the name of an internal error type.
    EXPECT_FALSE(wrong.contains(u"Exception"_s)) << wrong.toStdString();
    EXPECT_EQ(session->controller().records().size(), 1);

    // One character of the ciphertext changed: the MAC refuses it.
    QFile file(backupPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype at = bytes.size() - 10;
    // Swapping to 'B' when the byte is 'A', and to 'A' otherwise, changes it whatever it was.
    // Writing a fixed letter could by chance leave the file as it was and make the test pass or
    // fail at random.
    bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
    const QString tampered = dir.filePath(u"tampered.txt"_s);
    QFile out(tampered);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    // The password is the right one this time, so the refusal can come only from the changed byte.
    const QString damaged = refusedInTheDialog(tampered, u"correct horse"_s);
    EXPECT_FALSE(damaged.isEmpty());
    EXPECT_EQ(session->controller().records().size(), 1);
}

TEST_F(BackupFlowsTest, DeviceBoundExportIsRefusedWithTheFallbackIdentifier)
{
    openStore(u"first"_s, {fullRecord()});
    auto task = BackupFlows::exportEncryptedBackup(&window, session->controller());
    // No mode is chosen, so the dialog's initial one is used. An empty password in password mode
    // would have kept the dialog open; here the task ends, with a failure toast and no file.
    click(u"btn_export_backup_confirm"_s);
    EXPECT_FALSE(runSync(std::move(task)).has_value());
    EXPECT_FALSE(QFile::exists(backupPath));
    EXPECT_TRUE(currentToastText().startsWith(u"Failed to export backup: "_s)) << currentToastText().toStdString();
}

TEST_F(BackupFlowsTest, OtherAppsExportGoesThroughThePreview)
{
    openStore(u"first"_s, {DemoSession::sampleRecords().first()});
    // The file is a plain export of another app handed to the restore flow. It has to be
    // recognised and sent to the import preview, so no password field may appear.
    pickPath = QStringLiteral(QZ_TEST_DATA_DIR) + u"/import/aegis_plain.json"_s;
    auto task = BackupFlows::importBackup(&window, session->controller());
    auto *skipped = waitFor<QLabel>(u"batch_import_skipped"_s);
    ASSERT_NE(skipped, nullptr);
    EXPECT_TRUE(skipped->text().contains(u"HOTP"_s)) << skipped->text().toStdString();
    EXPECT_EQ(window.findChild<QLineEdit *>(u"field_import_password"_s), nullptr);
    click(u"btn_import_confirm"_s);
    const int imported = runSync(std::move(task));
    // The exact number depends on the test data; what counts here is that confirming the preview
    // really adds records.
    EXPECT_GT(imported, 0);
    EXPECT_TRUE(currentToastText().contains(u"Aegis"_s)) << currentToastText().toStdString();
}

// The file import, the clipboard and the restore roads all show in the
// preview what the reading left out, with counts that read right.
TEST_F(BackupFlowsTest, ThePreviewNamesWhatEveryRoadLeftOut)
{
    openStore(u"first"_s);
    const QString file = QStringLiteral(QZ_TEST_DATA_DIR) + u"/import/aegis_unsupported.json"_s;
    // Three entries give the plural, while the Steam entry checked further down gives "1 entry",
    // so both forms of the count are covered with one file.
    const QString expected = u"3 entries skipped: a code length the app cannot show (only 6 or 8 digits)"_s;
    // The visible one of its name: a closed preview may linger hidden a moment.
    const auto visible = [this]<typename T>(const QString &name, T *) {
        T *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (T *candidate : window.findChildren<T *>(name))
                    if (candidate->isVisible()) found = candidate;
                return found != nullptr;
            },
            20000);
        return found;
    };
    const auto previewNote = [&] {
        // An absent note gives an empty string, which fails the startsWith() check in the test
        // without a null being used.
        QLabel *note = visible(u"batch_import_skipped"_s, static_cast<QLabel *>(nullptr));
        return note ? note->text() : QString();
    };
    const auto cancel = [&] {
        if (auto *button = visible(u"btn_import_cancel"_s, static_cast<QAbstractButton *>(nullptr)))
            QTest::mouseClick(button, Qt::LeftButton);
    };

    pickPath = file;
    auto picked = ThirdPartyMigrationSheet::importWithAutoDetector(&window, session->controller());
    EXPECT_TRUE(previewNote().startsWith(expected));
    cancel();
    EXPECT_EQ(runSync(std::move(picked)), 0);
    // Removes the cancelled preview before the next road opens its own, so that two sets of
    // widgets with the same names don't pile up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Takes the same file, as pickPath is unchanged, so any difference in the note would come from
    // the restore road itself.
    auto restored = BackupFlows::importBackup(&window, session->controller());
    EXPECT_TRUE(previewNote().startsWith(expected));
    cancel();
    EXPECT_EQ(runSync(std::move(restored)), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The clipboard hands its detection over with the skipped list.
    QFile source(file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The test does the detection itself and passes the result on, so the system clipboard is not
    // needed. The skipped list has to be handed over explicitly, as the flow gets only parsed
    // records and not the text.
    const DetectedImportResult detected =
        ImportFormatDetector::detectAndParse(QString::fromUtf8(source.readAll()), QString());
    auto pasted = ThirdPartyMigrationSheet::processDetectedImport(&window, session->controller(), detected.records,
                                                                  detected.sourceLabel, detected.skipped);
    EXPECT_TRUE(previewNote().contains(u"1 entry skipped: Steam Guard token"_s));
    cancel();
    EXPECT_EQ(runSync(std::move(pasted)), 0);
}

TEST_F(BackupFlowsTest, AFileThatIsNoBackupIsSaidSoWithoutAskingAPassword)
{
    openStore(u"first"_s);
    const QString notes = dir.filePath(u"notes.txt"_s);
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("shopping: milk, bread\nmeeting at 10:30\n");
    file.close();
    pickPath = notes;
    // No dialog is answered here, so the flow has to finish by itself. If it asked for a password,
    // the task would wait for input that never comes.
    EXPECT_EQ(runSync(BackupFlows::importBackup(&window, session->controller())), 0);
    EXPECT_EQ(window.findChild<QLineEdit *>(u"field_import_password"_s), nullptr);
    EXPECT_EQ(currentToastText(), u"The selected file is not a backup of this app."_s);
}

TEST_F(BackupFlowsTest, EmptyAndMissingFilesEndInAToast)
{
    openStore(u"first"_s);
    const QString empty = dir.filePath(u"bom.json"_s);
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These three bytes are the UTF-8 byte order mark. The file is therefore not zero bytes long,
    // yet it holds no text, and must be reported as empty just the same.
    file.write("\xEF\xBB\xBF");
    file.close();
    pickPath = empty;
    EXPECT_EQ(runSync(ThirdPartyMigrationSheet::importWithAutoDetector(&window, session->controller())), 0);
    EXPECT_EQ(currentToastText(), u"Selected file is empty (0 KB)"_s);
}

} // namespace

// Cells a spreadsheet would misread or run: separators, quotes and line
// breaks inside values, and values beginning with a formula character.
QList<TotpRecord> awkwardRecords()
{
    // Between them the two records begin a cell with each of = @ + and -, and the first also holds
    // a comma, quotes and a line break. The second has no notes or website, which shows how
    // missing values are written, and is archived, which shows that archived records are not left
    // out.
    return {
        TotpRecord().copyWith({
            .name = u"Smith, \"Jr\""_s,
            .issuer = u"=HYPERLINK(\"http://evil.example\")"_s,
            .secret = u"JBFHX9CSUMMI2IFV"_s,
            .websiteUrl = u"@SUM(1+1)"_s,
            .notes = u"+1 555\nline \"two\""_s,
        }),
        TotpRecord().copyWith({
            .name = u"-10%"_s,
            .issuer = u"Plain"_s,
            .secret = u"GEZDGNBVGY3TQOJQ"_s,
            .digits = 8,
            .period = 60,
            .algorithm = TotpAlgorithm::sha256,
            .isArchived = true,
        }),
    };
}

QString readText(const QString &path)
{
    // Opened without text mode, so line endings arrive as they were written. A file that can't be
    // opened gives an empty string, which fails the content checks of the callers.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

TEST_F(BackupFlowsTest, CsvExportQuotesAndNeutralisesAwkwardCellsInAnOwnerOnlyFile)
{
    openStore(u"first"_s, awkwardRecords());
    // Set after SetUp installed the save picker, which works because the picker reads the member
    // when it is called.
    backupPath = dir.filePath(u"out/export.csv"_s);
    auto task = BackupFlows::exportPlaintextCsv(&window, session->controller());
    click(u"btn_csv_export_warning_confirm"_s);
    const std::optional<QString> written = runSync(std::move(task));
    ASSERT_EQ(written.value_or(QString()).toStdString(), backupPath.toStdString());

    EXPECT_EQ(suggestedMime, u"text/csv"_s);
    // Only the shape of the suggested name is checked, with eight digits, an underscore and four
    // digits, since the digits themselves are not fixed by the test.
    EXPECT_TRUE(QRegularExpression(u"^orvane_totp_\\d{8}_\\d{4}\\.csv$"_s).match(suggestedName).hasMatch())
        << suggestedName.toStdString();
    const QFileDevice::Permissions mode = QFile(backupPath).permissions();
    EXPECT_EQ(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(mode.testFlag(QFile::ReadOwner) && mode.testFlag(QFile::WriteOwner));

    const QString csv = readText(backupPath);
    const QString header = u"name,issuer,secret,digits,period,algorithm,notes,websiteUrl\n"_s;
    // Two separate steps show here. A cell starting with a formula character gets an apostrophe in
    // front, and a cell with a comma, quote or line break is wrapped in quotes with inner quotes
    // doubled. =HYPERLINK("...") needs both, while @SUM(1+1) has nothing to quote and becomes just
    // '@SUM(1+1). The line break in the notes stays a real one inside the quotes.
    const QString first =
        u"\"Smith, \"\"Jr\"\"\",\"'=HYPERLINK(\"\"http://evil.example\"\")\",JBFHX9CSUMMI2IFV,6,30,SHA1,"
        "\"'+1 555\nline \"\"two\"\"\",'@SUM(1+1)\n"_s;
    // The archived record is exported too.
    const QString second = u"'-10%,Plain,GEZDGNBVGY3TQOJQ,8,60,SHA256,,\n"_s;
    EXPECT_TRUE(csv.startsWith(header)) << csv.toStdString();
    EXPECT_TRUE(csv.contains(first)) << csv.toStdString();
    EXPECT_TRUE(csv.contains(second)) << csv.toStdString();
    // The three parts are each found above, and their lengths add up to the whole file. So there
    // is nothing else in it, such as a byte order mark or an extra row, without the test fixing
    // the order of the records.
    EXPECT_EQ(csv.size(), header.size() + first.size() + second.size());

    EXPECT_TRUE(currentToastText().contains(u"Successfully exported 2 accounts to CSV"_s))
        << currentToastText().toStdString();
    EXPECT_TRUE(currentToastText().contains(u"export.csv"_s)) << currentToastText().toStdString();
}

TEST_F(BackupFlowsTest, CsvExportWritesNothingUnlessTheRiskIsAccepted)
{
    openStore(u"first"_s, awkwardRecords());
    backupPath = dir.filePath(u"out/export.csv"_s);
    // Cancel, then a click beside the dialog.
    auto cancelled = BackupFlows::exportPlaintextCsv(&window, session->controller());
    click(u"btn_csv_export_warning_cancel"_s);
    EXPECT_FALSE(runSync(std::move(cancelled)).has_value());
    auto dismissed = BackupFlows::exportPlaintextCsv(&window, session->controller());
    // The click goes to the topmost overlay, so the dialog has to be up first; otherwise there
    // might be no entry to take it.
    ASSERT_NE(waitFor<QWidget>(u"csv_export_warning_dialog"_s), nullptr);
    OverlayEntry *entry = OverlayEntry::topOf(OverlayLayer::hostFor(&window));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(runSync(std::move(dismissed)).has_value());
    // A refused warning must end the flow before the save dialog, so not even a file name is asked
    // for.
    EXPECT_EQ(savePrompts, 0);
    EXPECT_FALSE(QFile::exists(backupPath));
}

TEST_F(BackupFlowsTest, TheFormatSheetLeadsToTheCsvExport)
{
    // An empty vault gets the warning and no sheet.
    openStore(u"first"_s);
    // Finishes without a click, which shows that an empty vault ends the flow before any choice is
    // offered.
    runSync(BackupFlows::exportBackup(&window, session->controller()));
    EXPECT_EQ(window.findChild<QWidget *>(u"export_format_sheet"_s), nullptr);
    EXPECT_EQ(currentToastText(), u"No records available to export"_s);

    openStore(u"second"_s, awkwardRecords());
    backupPath = dir.filePath(u"out/from_sheet.csv"_s);
    auto choosing = BackupFlows::exportBackup(&window, session->controller());
    click(u"btn_export_format_csv"_s);
    // The sheet's task ends once a format is chosen, before the CSV warning is answered. The
    // export then runs on by itself with no task for the test to hold, so the file's appearance is
    // what it waits for.
    runSync(std::move(choosing));
    click(u"btn_csv_export_warning_confirm"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(backupPath); }, 10000));
    EXPECT_TRUE(readText(backupPath).contains(u"'-10%,Plain"_s));
}

// After the preview, the result toast still names what the reading left out,
// on the file, restore-preview, clipboard and migration-sheet roads alike.
TEST_F(BackupFlowsTest, TheResultToastNamesWhatEveryRoadLeftOut)
{
    const QString file = QStringLiteral(QZ_TEST_DATA_DIR) + u"/import/aegis_unsupported.json"_s;
    const QString skippedLine = u"3 entries skipped: a code length the app cannot show (only 6 or 8 digits)"_s;
    // The confirm button of the shown preview: a closed one may linger hidden.
    const auto confirm = [this] {
        QAbstractButton *shown = nullptr;
        // ASSERT in a lambda returns from the lambda only, so a preview that never shows skips the
        // click and the test goes on with the failure recorded.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QAbstractButton *button : window.findChildren<QAbstractButton *>(u"btn_import_confirm"_s))
                    if (button->isVisible()) shown = button;
                return shown != nullptr;
            },
            20000));
        QTest::mouseClick(shown, Qt::LeftButton);
    };
    // The first line must be exactly the result message, and the skipped line may be any of the
    // lines, because the file leaves out entries for more than one reason and each has its own
    // text.
    const auto expectToast = [](const QString &done, const QString &skipped) {
        const QStringList lines = currentToastText().split(u'\n');
        ASSERT_GE(lines.size(), 2) << currentToastText().toStdString();
        EXPECT_EQ(lines.first(), done);
        EXPECT_TRUE(lines.contains(skipped)) << currentToastText().toStdString();
    };

    {
        SCOPED_TRACE("file");
        // Each road gets its own empty store. In a shared one the record would already be there
        // from the road before, and merging it again would not count as 1.
        openStore(u"file"_s);
        pickPath = file;
        auto task = ThirdPartyMigrationSheet::importWithAutoDetector(&window, session->controller());
        confirm();
        const int imported = runSync(std::move(task));
        ASSERT_EQ(imported, 1);
        expectToast(u"Successfully merged 1 record from Aegis Authenticator"_s, skippedLine);
    }
    {
        SCOPED_TRACE("restore preview");
        openStore(u"restore"_s);
        // The roads through this file end in the same text, so a toast left from the one before
        // would satisfy the check even if this one showed none.
        AppToast::hide();
        pickPath = file;
        auto task = BackupFlows::importBackup(&window, session->controller());
        confirm();
        ASSERT_EQ(runSync(std::move(task)), 1);
        expectToast(u"Successfully merged 1 record from Aegis Authenticator"_s, skippedLine);
    }
    {
        SCOPED_TRACE("clipboard");
        openStore(u"paste"_s);
        AppToast::hide();
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const DetectedImportResult detected =
            ImportFormatDetector::detectAndParse(QString::fromUtf8(source.readAll()), QString());
        auto task = ThirdPartyMigrationSheet::processDetectedImport(&window, session->controller(), detected.records,
                                                                    detected.sourceLabel, detected.skipped);
        confirm();
        ASSERT_EQ(runSync(std::move(task)), 1);
        expectToast(u"Successfully merged 1 record from Aegis Authenticator"_s, skippedLine);
    }
    {
        SCOPED_TRACE("migration sheet");
        openStore(u"google"_s);
        AppToast::hide();
        // One transfer code holding a time-based and a counter-based account.
        QFile links(QStringLiteral(QZ_TEST_DATA_DIR) + u"/import/migration_links.txt"_s);
        ASSERT_TRUE(links.open(QIODevice::ReadOnly));
        QString transfer;
        for (const QString &line : QString::fromUtf8(links.readAll()).split(u'\n'))
            if (line.startsWith(u"otpauth-migration://"_s)) transfer = line.trimmed();
        ASSERT_FALSE(transfer.isEmpty());
        // Replaces the camera scan with a fixed code. The scanner holds its own copy of the text,
        // and since TearDown doesn't clear this hook, the test takes it out again below.
        ThirdPartyMigrationSheet::setQrScanner([transfer](QWidget *) -> QCoro::Task<std::optional<QString>> {
            const QString scanned = transfer;
            co_return scanned;
        });
        auto task = ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(&window, session->controller());
        confirm();
        ASSERT_EQ(runSync(std::move(task)), 1);
        ThirdPartyMigrationSheet::setQrScanner({});
        // Of the two accounts in the code the time-based one is merged, hence 1, and the
        // counter-based one must be named as skipped. This road has its own success message
        // instead of the one naming the source app.
        expectToast(AppLocalizations(QLocale(QLocale::English)).googleMergeSuccess(1),
                    u"1 entry skipped: counter-based (HOTP) entry; only time-based TOTP is supported"_s);
    }
}

// A flow's result toast still showing when the language changes is read
// again in the new one, with what it names (a count, the file, what was
// left out) and its action.
TEST_F(BackupFlowsTest, AResultToastStillShowingFollowsALanguageSwitch)
{
    const QList<ImportSkip> skipped{ImportSkip{ImportSkipReason::hotp, 2}};
    // One flow and how its toast should read. run() leads to the toast, and message() builds the
    // expected text for whichever language it is given, so the same case serves before and after
    // the switch. An empty action means that no button is checked.
    struct Case
    {
        const char *name;
        std::function<void()> run;
        std::function<QString(const AppLocalizations &)> message;
        std::function<QString(const AppLocalizations &)> action;
    };
    const QList<Case> cases{
        {"a CSV export",
         [&] {
             openStore(u"csv"_s, awkwardRecords());
             backupPath = dir.filePath(u"out/export.csv"_s);
             auto task = BackupFlows::exportPlaintextCsv(&window, session->controller());
             click(u"btn_csv_export_warning_confirm"_s);
             ASSERT_TRUE(runSync(std::move(task)).has_value());
         },
         [](const AppLocalizations &t) -> QString { return t.exportedCsvSuccess(2) + u"\nexport.csv"_s; },
         [](const AppLocalizations &t) { return t.openFolder(); }},
        {"an empty vault's export",
         [&] {
             openStore(u"empty"_s);
             runSync(BackupFlows::exportBackup(&window, session->controller()));
         },
         [](const AppLocalizations &t) { return t.noRecordsToExport(); },
         {}},
        {"a source without records",
         [&] {
             openStore(u"source"_s);
             EXPECT_EQ(runSync(ThirdPartyMigrationSheet::processDetectedImport(&window, session->controller(), {},
                                                                               u"Aegis"_s, skipped)),
                       0);
         },
         [&](const AppLocalizations &t) -> QString {
             // The source has no records but a skipped list of two counter-based entries, so the
             // toast has two parts and both have to be read again in the new language.
             return t.noValidRecordsInSource(u"Aegis"_s) + u'\n' + importSkippedText(skipped, t);
         },
         {}},
        {"a restore of a file that is no backup",
         [&] {
             openStore(u"restore"_s);
             QFile file(dir.filePath(u"notes.txt"_s));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("shopping: milk, bread\n");
             file.close();
             pickPath = file.fileName();
             EXPECT_EQ(runSync(BackupFlows::importBackup(&window, session->controller())), 0);
         },
         [](const AppLocalizations &t) { return t.restoreNotABackup(); },
         {}},
    };
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the window in Chinese, so each case has to start by going back to
        // English.
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
        c.run();
        EXPECT_EQ(currentToastText(), c.message(en));
        // The text is compared straight after the switch with no events run in between, so the
        // toast has to update during install() itself.
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::Chinese, QLocale::China));
        EXPECT_EQ(currentToastText(), c.message(zh));
        if (c.action) {
            auto *action = AppToast::current()->findChild<QPushButton *>(u"app_toast_action"_s);
            // Without this stop a missing button would be used as a null pointer on the next line.
            ASSERT_TRUE(action);
            EXPECT_EQ(action->text(), c.action(zh));
        }
        // The next case must be judged by its own toast, not by this one still standing.
        AppToast::hide();
    }
}

// The preview of a Google transfer names the app in the language of the
// moment: a switch while it is open reads the name again.
TEST_F(BackupFlowsTest, TheTransferPreviewNamesTheAppInTheNewLanguage)
{
    openStore(u"google"_s);
    QFile links(QStringLiteral(QZ_TEST_DATA_DIR) + u"/import/migration_links.txt"_s);
    ASSERT_TRUE(links.open(QIODevice::ReadOnly));
    QString transfer;
    for (const QString &line : QString::fromUtf8(links.readAll()).split(u'\n'))
        if (line.startsWith(u"otpauth-migration://"_s)) transfer = line.trimmed();
    // Guards against test data without a transfer link, which would otherwise show up later as an
    // unexplained timeout waiting for the preview.
    ASSERT_FALSE(transfer.isEmpty());
    ThirdPartyMigrationSheet::setQrScanner([transfer](QWidget *) -> QCoro::Task<std::optional<QString>> {
        const QString scanned = transfer;
        co_return scanned;
    });
    // Starts in Chinese and switches to English, the other way round from the toast test, and
    // before the flow starts so that the preview is first built in Chinese.
    AppLocalizationsDelegate::install(&window, QLocale(QLocale::Chinese, QLocale::China));
    auto task = ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(&window, session->controller());
    QLabel *source = waitFor<QLabel>(u"batch_import_source"_s);
    ASSERT_TRUE(source);
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    // The test's code is the second of a transfer of two.
    EXPECT_EQ(source->text(), zh.batchImportSource(zh.importBatchLabel(zh.googleImportLabel(), 2, 2), 1));
    AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
    const AppLocalizations en{QLocale(QLocale::English)};
    // Reads the same label object as before, so the open preview has to change its text in place.
    // The app's name sits inside the batch label, which in turn sits inside the source line; a
    // name stored as finished text would stay Chinese here.
    EXPECT_EQ(source->text(), en.batchImportSource(en.importBatchLabel(en.googleImportLabel(), 2, 2), 1));
    // Cancelling lets the pending task end with 0 imported, so no flow is still running when the
    // scanner is cleared and the fixture torn down.
    click(u"btn_import_cancel"_s);
    EXPECT_EQ(runSync(std::move(task)), 0);
    ThirdPartyMigrationSheet::setQrScanner({});
}
