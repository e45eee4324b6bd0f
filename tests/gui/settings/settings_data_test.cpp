/*
 * Drives the settings page as a user would, over a demo session in a temporary folder, and checks
 * what export, import, restore and unarchiving leave in the vault, on disk and on screen. A test
 * opens a store, then usually the page, clicks widgets found by object name and polls the toast or
 * the controller for the outcome. File pickers return paths set by the test, except where the file
 * dialog itself is under test. When a store is reopened within a test, the page must be gone
 * first, because openStore destroys the session the page works on.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/backup/backup_flows.h"
#include "features/backup/backup_progress_panel.h"
#include "features/import/file_dialogs.h"
#include "features/import/import_flow_support.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include "gui/toast_text.h"
#include "support/async.h"
#include "support/demo_session.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace {

// Two active records and one archived. Tests rely on these counts, on cyd being the archived one
// and on ada coming first.
QList<TotpRecord> settingsThreeRecords()
{
    return {
        TotpRecord().copyWith({.name = u"ada@example.com"_s, .issuer = u"GitHub"_s, .secret = u"JBFHX9CSUMMI2IFV"_s}),
        TotpRecord().copyWith({.name = u"bob@example.com"_s, .issuer = u"Google"_s, .secret = u"GEZDGNBVGY3TQOJQ"_s}),
        TotpRecord().copyWith(
            {.name = u"cyd@example.com"_s, .issuer = u"Slack"_s, .secret = u"MFRGGZDFMZTWQ2LK"_s, .isArchived = true}),
    };
}

// `count` distinct records, every tenth archived.
QList<TotpRecord> settingsManyRecords(int count)
{
    static const char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QList<TotpRecord> records;
    for (int i = 0; i < count; ++i) {
        QString secret = u"JBSWY3DP"_s;
        // Writes i as eight base-32 digits, lowest first, so that secrets differ as well as names.
        // For i = 33 the digits are 1, 1 and then zeros, giving the ending BBAAAAAA.
        for (int n = i, k = 0; k < 8; ++k, n /= 32)
            secret += QLatin1Char(kBase32[n % 32]);
        records.append(TotpRecord().copyWith({.name = u"user%1@example.com"_s.arg(i),
                                              .issuer = u"Service %1"_s.arg(i),
                                              .secret = secret,
                                              .isArchived = i % 10 == 0}));
    }
    return records;
}

// Builds a password-protected backup without going through the page, so import tests don't depend
// on the export flow. A failed ASSERT leaves only this helper; the calling test carries on.
void writeSettingsBackup(const QString &path, const QList<TotpRecord> &records, const QString &password)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray payload = BackupRestoreService::buildPayloadJson(records, 1'700'000'000'000, false);
    file.write(BackupRestoreService::encryptAuthenticatedData(QString::fromUtf8(payload), password).toUtf8());
}

// The page over a DemoSession in a temporary store; file dialogs answer
// the test's paths.
class SettingsDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Locale and platform are fixed because the tests compare English texts word for word and
        // must not vary with the machine they run on.
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        window.resize(960, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        // Pages and overlays are looked up below this host, not below the window.
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The path is read when the picker is called, not when it is installed, so a test can set
        // savePath or pickPath at any time before the click that needs it.
        FileDialogs::setSavePicker([this](QWidget *, QString, QString) -> QCoro::Task<std::optional<QString>> {
            const QString path = savePath;
            co_return path;
        });
        FileDialogs::setOpenPicker([this](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
            const QString path = pickPath;
            co_return path;
        });
    }

    void TearDown() override
    {
        AppToast::hide();
        window.close();
        // The condition is never true, so this simply runs the event loop for 30 ms and lets
        // closing work finish.
        waitUntil([] { return false; }, 30);
        // Deferred deletions are carried out here, while the session still exists, so that widgets
        // waiting to be deleted don't outlive the controller they were given.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        session.reset();
        // Pickers, storage and overrides are global to the process. The save and open pickers also
        // capture this fixture, so they must be removed before it is destroyed.
        FileDialogs::setSavePicker({});
        FileDialogs::setOpenPicker({});
        ImportFlowSupport::setVaultUnlocker({});
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setSystemLocaleProvider({});
    }

    // Polls while processing events, which is what lets timers, animations and coroutines move on.
    // Returns false when the time runs out, so callers have to check the result.
    static bool waitUntil(const std::function<bool()> &done, int ms = 20000) { return QTest::qWaitFor(done, ms); }

    // Starts a session on the named subfolder of the temporary folder. Reusing a name without
    // passing records acts as a new start of the program: the controller then shows what was
    // stored there earlier. A different name gives a separate store.
    void openStore(const QString &name, QList<TotpRecord> records = {})
    {
        // The old session goes before the storage below it is reset.
        session.reset();
        AppStorage::resetForTesting();
        QDir(dir.path()).mkpath(name);
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.filePath(name))));
        DemoSession::Options options;
        options.records = std::move(records);
        session = std::make_unique<DemoSession>(options);
    }

    SessionController &controller() { return session->controller(); }

    SettingsScreen *openPage()
    {
        SettingsScreenEnvironment env;
        // Fixed answers keep the page independent of whether the desktop has a tray and of any
        // update policy.
        env.trayAvailable = [] { return true; };
        env.updatePolicy = [] { return false; };
        // The task is kept in the fixture instead of being waited for, because the test goes on to
        // operate the page. Tests that open a second page reset it first.
        showing.emplace(SettingsScreen::show(host, controller(), SettingsPageHooks{}, env));
        SettingsScreen *page = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            page = host->findChild<SettingsScreen *>();
            return page && page->isVisible() && !page->rect().isEmpty();
        }));
        return page;
    }

    // Waits for a visible widget with this object name that already has a size, so a click on it
    // can land. If several match, the last one found wins. After the timeout it records a failure
    // and returns null without ending the test, so a caller that goes on to use the pointer needs
    // its own check.
    template <typename T = QAbstractButton> T *waitFor(const QString &name)
    {
        T *found = nullptr;
        (void)waitUntil([&] {
            const QList<T *> all = host->findChildren<T *>(name);
            found = nullptr;
            for (T *candidate : all)
                if (candidate->isVisible() && !candidate->rect().isEmpty()) found = candidate;
            return found != nullptr;
        });
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // A missing button is reported by waitFor and the click is skipped; the test itself continues.
    void click(const QString &name)
    {
        if (QAbstractButton *button = waitFor(name)) QTest::mouseClick(button, Qt::LeftButton);
    }

    bool toastIs(const QString &text)
    {
        return waitUntil([&] { return currentToastText() == text; });
    }

    // For messages where the test fixes only the beginning and leaves the rest of the text open.
    bool toastStartsWith(const QString &text)
    {
        return waitUntil([&] { return currentToastText().startsWith(text); });
    }

    // Walks through the encrypted export with a password. The caller sets savePath beforehand, to
    // a file that doesn't exist yet, or the wait for the file would end at once. The expected
    // count of 3 ties this helper to settingsThreeRecords().
    void exportWithPasswordThroughThePage(const QString &password)
    {
        click(u"settings_export_tile"_s);
        click(u"btn_export_format_encrypted"_s);
        click(u"btn_export_mode_password"_s);
        waitFor<QLineEdit>(u"field_export_password"_s)->setText(password);
        waitFor<QLineEdit>(u"field_export_password_confirm"_s)->setText(password);
        click(u"btn_export_backup_confirm"_s);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(savePath); }));
        ASSERT_TRUE(toastStartsWith(u"Successfully exported 3 accounts"_s)) << currentToastText().toStdString();
    }

    // Fills in the import dialog and confirms it, but doesn't wait for the outcome; the caller
    // checks the toast. Merge is the dialog's initial choice, so a button is clicked only for
    // overwrite. beforeConfirm runs once the form is complete, directly before the confirming
    // click.
    void importWithPasswordThroughThePage(const QString &path, const QString &password, bool merge,
                                          const std::function<void()> &beforeConfirm = {})
    {
        // A toast left from an earlier step could otherwise be taken for the result of this
        // import.
        AppToast::hide();
        pickPath = path;
        click(u"settings_import_tile"_s);
        waitFor<QLineEdit>(u"field_import_password"_s)->setText(password);
        if (!merge) click(u"btn_import_backup_overwrite"_s);
        if (beforeConfirm) beforeConfirm();
        click(u"btn_import_backup_confirm"_s);
    }

    // The progress panel while it is open (not one closing).
    OverlayEntry *openProgressPanel()
    {
        // A closing panel can still be a child of the host, so being found isn't enough to count
        // as open.
        for (OverlayEntry *entry : host->findChildren<OverlayEntry *>(u"backup_progress_overlay"_s))
            if (entry->isVisible() && !entry->isClosing()) return entry;
        return nullptr;
    }

    // Members are destroyed in reverse order: the pending task goes before the session and the
    // window, and the temporary folder goes last.
    QTemporaryDir dir;
    QWidget window;
    QWidget *host = nullptr;
    std::unique_ptr<DemoSession> session;
    std::optional<QCoro::Task<>> showing;
    QString savePath;
    QString pickPath;
};

// Exports, empties the vault, fails once with a wrong password and then restores from the same
// dialog. The archived flag has to survive the whole trip.
TEST_F(SettingsDataTest, BackupRoundTripThroughThePageKeepsTheArchivedRecordArchived)
{
    openStore(u"first"_s, settingsThreeRecords());
    openPage();
    EXPECT_EQ(waitFor<QLabel>(u"btn_settings_archived_vault_subtitle"_s)->text(), u"1 archived"_s);
    // The test doesn't create the folder "out", so the export has to.
    savePath = dir.filePath(u"out/backup.txt"_s);
    exportWithPasswordThroughThePage(u"correct horse"_s);

    runSync(controller().clearLocalData());
    ASSERT_TRUE(controller().records().isEmpty());

    // A wrong password keeps the dialog open and asks again: the file is not
    // picked a second time.
    int picks = 0;
    // Replaces the fixture's picker with one that also counts its calls. It refers to a local
    // variable, so it must not be called after this test; TearDown removes it.
    FileDialogs::setOpenPicker([this, &picks](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
        ++picks;
        const QString path = pickPath;
        co_return path;
    });
    importWithPasswordThroughThePage(savePath, u"wrong horse"_s, true);
    QLabel *error = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        error = host->findChild<QLabel *>(u"field_import_password_error"_s);
        return error && error->isVisible() && !error->text().isEmpty();
    }));
    EXPECT_FALSE(error->text().contains(u"Exception"_s)) << error->text().toStdString();
    // The import helper hid the previous toast, so an empty text means that the failure is shown
    // in the dialog alone.
    EXPECT_EQ(currentToastText(), QString());
    EXPECT_TRUE(controller().records().isEmpty());
    auto *field = waitFor<QLineEdit>(u"field_import_password"_s);
    ASSERT_TRUE(field);
    // Typed straight into the open dialog. Calling the import helper again would click the tile
    // and pick the file a second time.
    field->setText(u"correct horse"_s);
    click(u"btn_import_backup_confirm"_s);
    EXPECT_EQ(picks, 1);
    ASSERT_TRUE(toastIs(u"Successfully merged and imported 3 accounts"_s)) << currentToastText().toStdString();
    const QList<TotpRecord> restored = controller().records();
    ASSERT_EQ(restored.size(), 3);
    const auto archived =
        std::count_if(restored.begin(), restored.end(), [](const TotpRecord &r) { return r.isArchived(); });
    EXPECT_EQ(archived, 1);
    EXPECT_EQ(controller().archivedRecords().first().name(), u"cyd@example.com"_s);
    EXPECT_TRUE(waitUntil([&] { return waitFor<QLabel>(u"settings_metric_value_2"_s)->text() == u"1 item"_s; }));
}

// Nobody is signed in: a restore or a merge writes records here only, so the
// page must go on saying offline and offering the sign-in.
TEST_F(SettingsDataTest, ARestoreOrMergeWhileSignedOutKeepsTheOfflineBadgeAndTheSignInButton)
{
    const QString path = dir.filePath(u"offline_backup.txt"_s);
    writeSettingsBackup(path, settingsManyRecords(2), u"pw123456"_s);
    const struct
    {
        const char *what;
        bool merge;
        QString done;
    } cases[] = {
        {"overwrite", false, u"Successfully overwritten and restored 2 accounts"_s},
        {"merge", true, u"Successfully merged and imported 2 accounts"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The case name doubles as the store name, so the merge case starts from its own three
        // records and not from what the overwrite left behind.
        openStore(QString::fromLatin1(c.what), settingsThreeRecords());
        // Without these preconditions the badge checks after the import would prove nothing about
        // staying offline.
        ASSERT_FALSE(controller().user().has_value());
        ASSERT_TRUE(controller().isOffline());
        openPage();
        auto *badge = waitFor<QLabel>(u"settings_sync_badge"_s);
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->property("state").toString(), u"offline"_s);
        importWithPasswordThroughThePage(path, u"pw123456"_s, c.merge);
        // Both cases report 2: the backup holds two records, and neither is among the three in the
        // vault.
        ASSERT_TRUE(toastIs(c.done)) << currentToastText().toStdString();
        EXPECT_TRUE(controller().isOffline());
        EXPECT_EQ(badge->property("state").toString(), u"offline"_s);
        EXPECT_EQ(badge->text(), u"● Offline"_s);
        auto *signIn = host->findChild<QAbstractButton *>(u"btn_settings_go_login"_s);
        ASSERT_TRUE(signIn);
        EXPECT_TRUE(signIn->isVisible());

        // The page must be gone before the next round: openStore destroys its session, and
        // openPage would otherwise find the old page under the host. close() may leave the
        // deletion pending, so the posted deletions are run at once.
        showing.reset();
        Overlay::close(host->findChild<SettingsScreen *>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SettingsDataTest, CsvIsWrittenOnlyAfterTheWarningIsConfirmedAndIsOwnerOnly)
{
    openStore(u"first"_s, settingsThreeRecords());
    openPage();
    savePath = dir.filePath(u"out/export.csv"_s);
    click(u"settings_export_tile"_s);
    click(u"btn_export_format_csv"_s);
    ASSERT_TRUE(waitFor(u"btn_csv_export_warning_confirm"_s));
    // While the warning is still open, nothing may have been written.
    EXPECT_FALSE(QFile::exists(savePath));
    click(u"btn_csv_export_warning_confirm"_s);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(savePath); }));
    // 0600: read and write for the owner, nothing for anyone else.
    const QFileDevice::Permissions mode = QFile(savePath).permissions();
    // The User flags describe the access of whoever runs the test and repeat the owner's rights
    // here, so they are masked out. What remains must be exactly the owner's read and write; a
    // group or other bit would make the comparison fail.
    EXPECT_EQ(mode & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(toastStartsWith(u"Successfully exported 3 accounts to CSV"_s)) << currentToastText().toStdString();
}

TEST_F(SettingsDataTest, AegisPlainExportIsImportedThroughThePreview)
{
    // Starting from a single record, a size above 1 below shows that the import added something,
    // without fixing how many entries the test file holds.
    openStore(u"first"_s, {settingsThreeRecords().first()});
    openPage();
    pickPath = QStringLiteral(QZ_TEST_DATA_DIR) + u"/import/aegis_plain.json"_s;
    click(u"settings_import_tile"_s);
    ASSERT_TRUE(waitFor<QLabel>(u"batch_import_source"_s));
    // A plain export needs no password, so the preview has to appear without the password dialog.
    EXPECT_EQ(host->findChild<QLineEdit *>(u"field_import_password"_s), nullptr);
    click(u"btn_import_confirm"_s);
    EXPECT_TRUE(waitUntil([&] { return controller().records().size() > 1; }));
    EXPECT_TRUE(waitUntil([] { return currentToastText().contains(u"Aegis"_s); })) << currentToastText().toStdString();
}

TEST_F(SettingsDataTest, ARestoreWithoutAccountsNeverEmptiesTheVault)
{
    openStore(u"first"_s, settingsThreeRecords());
    const QString empty = dir.filePath(u"empty_backup.txt"_s);
    {
        // The block closes the file, and so flushes it, before the import reads it.
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray payload = BackupRestoreService::buildPayloadJson({}, 1'700'000'000'000, false);
        file.write(BackupRestoreService::encryptAuthenticatedData(QString::fromUtf8(payload), u"pw123456"_s).toUtf8());
    }
    openPage();
    // Overwrite is the mode in which an empty backup could wipe the vault, so the test uses that
    // one and not merge.
    importWithPasswordThroughThePage(empty, u"pw123456"_s, false);
    EXPECT_TRUE(toastIs(u"The backup file holds no accounts; nothing was changed"_s))
        << currentToastText().toStdString();
    EXPECT_EQ(controller().records().size(), 3);
}

// Checks the restored vault twice, once in the running session and once after reopening the same
// store, so records that reach memory but not the disk are noticed.
TEST_F(SettingsDataTest, ALargeOverwriteRestoreReplacesTheVaultAndIsStoredWhole)
{
    openStore(u"large"_s, settingsThreeRecords());
    constexpr int kCount = 1200;
    const QString path = dir.filePath(u"large_backup.txt"_s);
    writeSettingsBackup(path, settingsManyRecords(kCount), u"pw123456"_s);
    openPage();
    AppToast::hide();
    pickPath = path;
    click(u"settings_import_tile"_s);
    waitFor<QLineEdit>(u"field_import_password"_s)->setText(u"pw123456"_s);
    click(u"btn_import_backup_overwrite"_s);
    click(u"btn_import_backup_confirm"_s);
    ASSERT_TRUE(toastIs(u"Successfully overwritten and restored %1 accounts"_s.arg(kCount)))
        << currentToastText().toStdString();
    // The success toast can come before the progress panel has closed, so its closing is waited
    // for separately.
    EXPECT_TRUE(waitUntil([&] {
        for (OverlayEntry *entry : host->findChildren<OverlayEntry *>(u"backup_progress_overlay"_s))
            if (entry->isVisible() && !entry->isClosing()) return false;
        return true;
    }));

    // An ASSERT inside the lambda leaves only the lambda, so the second check runs even if the
    // first one failed. The trace tells which of the two a failure belongs to.
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        const QList<TotpRecord> restored = controller().records();
        ASSERT_EQ(restored.size(), kCount);
        // Every tenth record is archived, starting with index 0: 120 of 1200.
        EXPECT_EQ(controller().archivedRecords().size(), kCount / 10);
        QSet<QString> names;
        for (const TotpRecord &record : restored)
            names.insert(record.name());
        // As many different names as records means none was stored twice in place of another. The
        // missing ada shows that the old vault was replaced, and user1199 that the end of the list
        // arrived.
        EXPECT_EQ(names.size(), kCount);
        EXPECT_FALSE(names.contains(u"ada@example.com"_s));
        EXPECT_TRUE(names.contains(u"user%1@example.com"_s.arg(kCount - 1)));
    };
    check("after the restore");
    // What was written is what a new start reads.
    showing.reset();
    Overlay::close(host->findChild<SettingsScreen *>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No records are passed, so whatever the controller holds now was read from the folder.
    openStore(u"large"_s);
    check("after a new start");
}

TEST_F(SettingsDataTest, AMergeRestoreAddsOnlyNewRecordsInFrontAndKeepsThemAfterANewStart)
{
    openStore(u"merge"_s, settingsThreeRecords());
    const QList<TotpRecord> fresh = settingsManyRecords(2);
    const QString path = dir.filePath(u"merge_backup.txt"_s);
    // Three records go into the file, but ada is already in the vault, so only the two fresh ones
    // count as imported.
    writeSettingsBackup(path, {settingsThreeRecords().first(), fresh.at(0), fresh.at(1)}, u"pw123456"_s);
    openPage();
    importWithPasswordThroughThePage(path, u"pw123456"_s, true);
    ASSERT_TRUE(toastIs(u"Successfully merged and imported 2 accounts"_s)) << currentToastText().toStdString();

    const auto names = [&] {
        QStringList list;
        for (const TotpRecord &record : controller().records())
            list.append(record.name());
        return list;
    };
    // Each added record goes to the front in turn: the last one comes first.
    const QStringList expected = {u"user1@example.com"_s, u"user0@example.com"_s, u"ada@example.com"_s,
                                  u"bob@example.com"_s, u"cyd@example.com"_s};
    QStringList before = names();
    // Only the order of the two added records is fixed. The older ones are compared after sorting,
    // which checks that they are all there without demanding an order among them.
    EXPECT_EQ(before.mid(0, 2), expected.mid(0, 2));
    before.sort();
    QStringList all = expected;
    all.sort();
    EXPECT_EQ(before, all);

    showing.reset();
    Overlay::close(host->findChild<SettingsScreen *>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    openStore(u"merge"_s);
    EXPECT_EQ(names().mid(0, 2), expected.mid(0, 2));
    // Three existing records plus two new ones; a second ada would make it six.
    EXPECT_EQ(controller().records().size(), 5);
}

// A long export or restore shows the progress panel once it has taken a
// moment, and the panel goes when the work is done. The work is held on a
// pool of the test's own (the process's pool also paints) until the panel
// has been seen.
TEST_F(SettingsDataTest, TheProgressPanelShowsWhileALongExportOrRestoreWorks)
{
    const struct
    {
        const char *what;
        bool restore;
        QString message;
        QString done;
    } cases[] = {
        {"export", false, u"Encrypting and exporting the backup…"_s, u"Successfully exported 3 accounts"_s},
        {"restore", true, u"Restoring the backup…"_s, u"Successfully overwritten and restored 2 accounts"_s},
    };
    QThreadPool held;
    // With a single thread, one blocked task is enough to keep all later work on this pool waiting
    // in the queue.
    held.setMaxThreadCount(1);
    BackupFlows::setWorkerPool(&held);
    // Declared after the pool, so it runs first when the test ends: the flows stop pointing at the
    // pool before the pool is destroyed.
    const auto unhook = qScopeGuard([] { BackupFlows::setWorkerPool(nullptr); });
    const QString backup = dir.filePath(u"two_backup.txt"_s);
    writeSettingsBackup(backup, settingsManyRecords(2), u"pw123456"_s);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        openStore(QString::fromLatin1(c.what), settingsThreeRecords());
        openPage();
        AppToast::hide();
        // Starts with nothing available, so the worker's acquire() blocks until the test releases
        // it.
        QSemaphore gate;
        bool holding = false;
        QElapsedTimer clock;
        // Occupies the only worker and starts the clock. It has to run just before the confirming
        // click: the backup work is then queued behind it, and the measured time starts close to
        // the start of the operation.
        const auto hold = [&] {
            held.start([&gate] { gate.acquire(); });
            holding = true;
            clock.start();
        };
        // Whatever happens, the held worker goes before the pool does.
        const auto release = qScopeGuard([&] {
            if (holding) gate.release();
            held.waitForDone();
        });
        if (c.restore) {
            // The hold is handed over as beforeConfirm because the helper clicks confirm itself.
            importWithPasswordThroughThePage(backup, u"pw123456"_s, false, hold);
        } else {
            savePath = dir.filePath(u"out/held.txt"_s);
            click(u"settings_export_tile"_s);
            click(u"btn_export_format_encrypted"_s);
            click(u"btn_export_mode_password"_s);
            waitFor<QLineEdit>(u"field_export_password"_s)->setText(u"correct horse"_s);
            waitFor<QLineEdit>(u"field_export_password_confirm"_s)->setText(u"correct horse"_s);
            hold();
            click(u"btn_export_backup_confirm"_s);
        }

        ASSERT_TRUE(waitUntil([&] { return openProgressPanel() != nullptr; }));
        // Not at once: only after the open delay (a coarse timer may fire up
        // to a twentieth early).
        EXPECT_GE(clock.elapsed(), BackupProgressPanel::kOpenDelayMs * 9 / 10);
        OverlayEntry *panel = openProgressPanel();
        auto *text = panel->findChild<QLabel *>(u"backup_progress_text"_s);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), c.message);
        auto *bar = panel->findChild<QProgressBar *>(u"backup_progress_bar"_s);
        ASSERT_TRUE(bar && bar->isVisible());
        // Nothing counted yet: a busy bar.
        EXPECT_EQ(bar->maximum(), 0);
        // While the worker is held, neither the target file nor the vault may have changed.
        EXPECT_FALSE(QFile::exists(savePath));
        EXPECT_EQ(controller().records().size(), 3);

        // Lets the queued backup work run; from here on the toast and the closing of the panel can
        // be expected.
        gate.release();
        holding = false;
        EXPECT_TRUE(toastStartsWith(c.done)) << currentToastText().toStdString();
        EXPECT_TRUE(waitUntil([&] { return openProgressPanel() == nullptr; }));
        // The overwrite replaces three records by the two from the file; an export changes
        // nothing.
        EXPECT_EQ(controller().records().size(), c.restore ? 2 : 3);

        showing.reset();
        Overlay::close(host->findChild<SettingsScreen *>());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The export round leaves its file behind. With the path still set, the restore round
        // would find it and fail the check that no file exists yet.
        savePath.clear();
    }
}

TEST_F(SettingsDataTest, UnarchivingFromTheArchivedScreenReturnsTheRecordAtOnce)
{
    openStore(u"first"_s, settingsThreeRecords());
    openPage();
    click(u"btn_settings_archived_vault"_s);
    // One record is archived, so there is a single button of this name to click.
    click(u"btn_unarchive_record"_s);
    EXPECT_TRUE(waitUntil([&] { return controller().archivedRecords().isEmpty(); }));
    EXPECT_EQ(controller().activeRecords().size(), 3);
    // The page behind must follow too: its subtitle changes from a count to the empty text. The
    // label is looked up anew on each poll, so the check also holds if the page rebuilds it.
    EXPECT_TRUE(waitUntil([&] {
        auto *label = host->findChild<QLabel *>(u"btn_settings_archived_vault_subtitle"_s);
        return label && label->text() == u"No archived accounts"_s;
    }));
}

// Pages pushed over the window cover all of it: the archived page with
// nothing archived (its wrapped empty text once sized it to a third), and
// the settings page after the window grew (a band of the home screen showed
// above it).
TEST_F(SettingsDataTest, TheArchivedAndSettingsPagesFillTheWindowAlsoAfterItGrows)
{
    openStore(u"first"_s);
    SettingsScreen *page = openPage();
    ASSERT_TRUE(page);
    // True once the opening animation has ended and both the panel and the page inside have the
    // full height of the host. Checking the panel alone would miss a page that is shorter than its
    // panel.
    const auto fills = [&](QWidget *widget) {
        OverlayEntry *entry = OverlayEntry::of(widget);
        return entry && entry->progress() >= 1.0 && entry->panel()->geometry() == host->rect() &&
               widget->height() == host->height();
    };
    EXPECT_TRUE(waitUntil([&] { return fills(page); })) << page->height() << " of " << host->height();

    click(u"btn_settings_archived_vault"_s);
    QWidget *archived = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        archived = host->findChild<QWidget *>(u"settings_archived_page"_s);
        return archived && archived->isVisible();
    }));
    EXPECT_TRUE(waitUntil([&] { return fills(archived); })) << archived->height() << " of " << host->height();

    // The layout has no margins, so the host gets the window's full height. Both pages are open at
    // this point and both have to follow, the covered one included.
    window.resize(960, 900);
    EXPECT_TRUE(waitUntil([&] { return host->height() == 900 && fills(archived) && fills(page); }))
        << page->height() << ", " << archived->height() << " of " << host->height();
    QTest::keyClick(archived, Qt::Key_Escape);
    // A closed page may be hidden first and deleted later, so either state counts as closed.
    EXPECT_TRUE(waitUntil([&] {
        return host->findChild<QWidget *>(u"settings_archived_page"_s) == nullptr ||
               !host->findChild<QWidget *>(u"settings_archived_page"_s)->isVisible();
    }));
    // Grows once more with only the settings page left, which must still follow after another page
    // has been on top of it.
    window.resize(960, 1000);
    EXPECT_TRUE(waitUntil([&] { return host->height() == 1000 && fills(page); }))
        << page->height() << " of " << host->height();
}

// The keyboard: Enter on a focused settings tile opens what a click opens,
// and the CSV warning gives its first focus (and Enter) to the safe choice.
TEST_F(SettingsDataTest, EnterActivatesTheFocusedTileAndTheCsvWarningFocusesCancel)
{
    openStore(u"first"_s, settingsThreeRecords());
    openPage();
    QAbstractButton *archivedTile = waitFor(u"btn_settings_archived_vault"_s);
    ASSERT_TRUE(archivedTile);
    archivedTile->setFocus();
    QTest::keyClick(archivedTile, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        auto *archived = host->findChild<QWidget *>(u"settings_archived_page"_s);
        return archived && archived->isVisible();
    }));
    // Sent to whatever has the focus, as a real key press would be, so this also depends on the
    // archived page having taken the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        auto *archived = host->findChild<QWidget *>(u"settings_archived_page"_s);
        return !archived || !archived->isVisible();
    }));

    savePath = dir.filePath(u"out/enter.csv"_s);
    QAbstractButton *exportTile = waitFor(u"settings_export_tile"_s);
    exportTile->setFocus();
    QTest::keyClick(exportTile, Qt::Key_Return);
    QAbstractButton *csv = waitFor(u"btn_export_format_csv"_s);
    ASSERT_TRUE(csv);
    csv->setFocus();
    // The keypad's Enter is a different key code from Return, which the tiles above were tested
    // with; both have to work.
    QTest::keyClick(csv, Qt::Key_Enter, Qt::KeypadModifier);
    QAbstractButton *confirm = waitFor(u"btn_csv_export_warning_confirm"_s);
    ASSERT_TRUE(confirm);
    QAbstractButton *cancel = waitFor(u"btn_csv_export_warning_cancel"_s);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    // Return goes to the focused cancel button, so the warning has to close without a CSV being
    // written.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !confirm->isVisible(); }));
    EXPECT_FALSE(QFile::exists(savePath));
}

// The real open dialog starts in the documents folder (home without one),
// never the program's working folder, and then where the last file was.
TEST_F(SettingsDataTest, FileDialogsStartAtDocumentsOrHomeThenInTheLastFolderUsed)
{
    // Removes the fixture's picker, so the calls below open the real dialog.
    FileDialogs::setOpenPicker({});
    // The dialog is a top-level window of its own, so it is searched for among those and not under
    // the host.
    const auto shownDialog = []() -> QFileDialog * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) return dialog;
        return nullptr;
    };
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The expected start folder depends on the machine: documents if it is set and really is a
    // folder, otherwise home.
    const QString start = !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
    // The file sits in a folder that differs from the start folder; otherwise the second dialog
    // couldn't show that the last folder was remembered.
    const QString picked = dir.filePath(u"picked/backup.txt"_s);
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"picked"_s));
    {
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // The coroutine runs up to the open dialog and stays pending. Holding the task instead of
    // waiting for it leaves the test free to operate the dialog.
    std::optional<QCoro::Task<std::optional<QString>>> first(FileDialogs::pickOpenFile(host));
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownDialog()) != nullptr; }));
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(start).absolutePath());
    dialog->selectFile(picked);
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog makes its override protected
    ASSERT_TRUE(waitUntil([&] { return first->isReady(); }));
    // The task is already finished, so runSync only takes out its result.
    EXPECT_EQ(runSync(std::move(*first)), std::optional<QString>(picked));

    std::optional<QCoro::Task<std::optional<QString>>> second(FileDialogs::pickOpenFile(host));
    ASSERT_TRUE(waitUntil([&] {
        dialog = shownDialog();
        return dialog != nullptr;
    }));
    // Accepting the first file made its folder the new starting point.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.filePath(u"picked"_s)).absolutePath());
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return second->isReady(); }));
    // Cancelling gives no path at all, which callers can tell apart from a chosen file.
    EXPECT_EQ(runSync(std::move(*second)), std::nullopt);
}

} // namespace
