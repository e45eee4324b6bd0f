/*
 * Drives the home screen widget through real key presses, mouse clicks and coroutine calls, over a
 * real store in a temporary folder but with a faked clock, timers, device host and clipboard. A
 * test usually starts with start(), which fills a DemoSession and then builds the window through
 * open() and show(); tests of the real wiring build the screen with AppScreens instead. Checks
 * then read the widgets, the session's controller or the stored rows. The screen holds a plain
 * pointer to the controller, and the store is process-wide state, so teardown goes window,
 * session, store. A restart is imitated by that same order followed by opening the store on the
 * same folder.
 */
#include "app/app_screens.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/platform/shortcut_keys.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/app/growth_nudge_service.h"
#include "core/services/app/totp_clock_ticker.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_copy_marks.h"
#include "core/services/storage/lmdb_store_copies.h"
#include "core/services/storage/mmkv_storage_backend.h"
#include "core/utils/folder_utils.h"
#include "core/utils/platform_utils.h"
#include "features/account/highlight_review_dialog.h"
#include "features/auth/login_screen.h"
#include "features/backup/backup_flows.h"
#include "features/backup/import_password_dialog.h"
#include "features/import/file_dialogs.h"
#include "features/session/session_controller.h"
#include "features/totp/add/action_card.h"
#include "features/totp/add/empty_vault_guide_view.h"
#include "features/totp/archived/archived_records_screen.h"
#include "features/totp/edit/record_edit_screen.h"
#include "features/totp/home/card/code_strip.h"
#include "features/totp/home/card/copy_button.h"
#include "features/totp/home/card/record_fields_view.h"
#include "features/totp/home/detail/detail_panel.h"
#include "features/totp/home/folders/folder_dialogs.h"
#include "features/totp/home/home_screen.h"
#include "features/totp/home/list/alphabet_index_bar.h"
#include "features/totp/home/list/expanded_card.h"
#include "features/totp/home/list/grouped_record_list.h"
#include "features/totp/home/list/record_list_model.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "gui/toast_text.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/desktop_keys.h"
#include "support/fake_device_host.h"
#include "support/fake_timers.h"
#include "support/wait_until.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds an unsaved record from an empty one. Its id comes from the store once a session saves it,
// so tests look ids up with idOf() afterwards. Calls that leave out the secret share one, so such
// records differ in issuer and name; a test that needs distinct secrets has to pass them, as the
// large-vault test does.
TotpRecord rec(const QString &issuer, const QString &name, const QString &secret = u"JBFHX9CSUMMI2IFV"_s,
               const QString &folder = {})
{
    TotpRecordChanges changes{.name = name, .issuer = issuer, .secret = secret};
    // The folder is set just when one is given. A record without it counts as unclassified, which
    // the folder chip tests rely on for the "unclassified" chip and its count.
    if (!folder.isEmpty()) changes.folder = folder;
    return TotpRecord().copyWith(changes);
}

// Runs what is already queued without waiting for time to pass. processEvents() called outside an
// event loop leaves deferred deletions pending, so they are sent by hand; several rounds are
// needed because a handler or a deletion may post more work. It does not wait for worker threads
// or for timers that are not yet due; steps that depend on those use qWaitFor or
// ASSERT_EVENTUALLY.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Fires the running single-shot timer of `interval` under `root` (the reveal
// and copied timers), instead of waiting for it.
bool fireTimer(QObject *root, int interval)
{
    // The timer is recognised by being active and by its exact interval, and the first match wins.
    // With no match the result is false, which the callers assert on, so a reveal that started no
    // timer fails the test instead of passing unnoticed.
    for (QTimer *timer : root->findChildren<QTimer *>()) {
        if (timer->isActive() && timer->interval() == interval) {
            // Stopping first leaves the timer as a single-shot timer is after it has fired:
            // inactive, with no second timeout later. The signal is then raised by name through
            // the meta-object, which runs the connected slots before the call returns.
            timer->stop();
            QMetaObject::invokeMethod(timer, "timeout");
            return true;
        }
    }
    return false;
}

// Fixture shared by the home screen tests. The store is global, the session owns the controller,
// and the window owns the screen through its widget tree; `home` is a plain pointer that is valid
// while `window` lives. Anything replacing one of these has to let go of what depends on it first.
class HomeScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Platform choices are pinned to Linux so that the tests take the same branches on
        // whatever system runs them. TearDown lifts the override, since it is process-wide.
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        openStore();
        // Secrets go through the host, which marks them for clipboard managers.
        host.answer(u"copySensitiveClipboard"_s, [this](const MethodCall &call) {
            // Writes to the `clipboard` string rather than the system clipboard. guardedWrites
            // counts this host call alone and not the plain writeText below, so a test can tell
            // that a copy went through the guarded route and how often.
            clipboard = call.argument(u"text"_s).toString();
            ++guardedWrites;
            return MethodResult::success(true);
        });
        // The guard service is a process-wide instance, so the fixture swaps in one built on its
        // own fakes. Reads and plain writes use the same `clipboard` string as the host call
        // above, which gives the service one consistent clipboard to look at. Its timers are the
        // fake ones and move when a test calls timers.advance().
        ClipboardGuardService::Dependencies deps;
        deps.timers = timers.factory();
        deps.messenger = host.messenger();
        deps.clipboard.readText = [this] { return clipboard; };
        deps.clipboard.writeText = [this](const QString &text) { clipboard = text; };
        ClipboardGuardService::resetInstanceForTesting(std::move(deps));
        lifecycle.reportApplicationState(Qt::ApplicationActive);
    }

    // Order matters: the toast is reached through a static and may sit in the window, the screen
    // uses the session's controller, and the session uses the store. Each goes before what it
    // depends on. The services and the platform override are reset last so that the next test
    // starts from the defaults.
    void TearDown() override
    {
        AppToast::hide();
        window.reset();
        session.reset();
        ClipboardGuardService::resetInstanceForTesting();
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // Closes the store and opens it on the fixture's folder again. Because the folder stays the
    // same, a second call works as a program restart: what was saved before is read back. The
    // window and the session of the earlier store have to be released before the call.
    void openStore()
    {
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
    }

    // The given records are added to what the store already holds, so after a restart start({})
    // shows just the stored ones. The returned reference, like `home`, ends with the window and
    // must not be used after the next start() or window.reset().
    HomeScreen &start(QList<TotpRecord> records, QSize size = {960, 680})
    {
        DemoSession::Options options;
        options.records = std::move(records);
        session = std::make_unique<DemoSession>(options);
        return open(size);
    }

    // Builds a screen over the session that is already there, for tests that prepare the session
    // themselves, such as the locked vault, or that restart with a new one. The size is the
    // window's; the screen fills it.
    HomeScreen &open(QSize size = {960, 680})
    {
        return show(size, [this] {
            HomeScreen::Options options;
            // The lambda reads `now` at each call instead of copying it, so tickAt() can move the
            // screen's time forward or back after the screen is built.
            options.clock = [this] { return now; };
            options.timers = timers.factory();
            options.lifecycle = &lifecycle;
            return new HomeScreen(session->controller(), window.get(), options);
        });
    }

    // The screen as the app builds it: its real wiring, clock and timers.
    HomeScreen &openAsTheAppDoes()
    {
        // Here the hooks come from the app, so cards and shortcuts open the real sheets, dialogs
        // and editors. The fixture's `now` and `timers` are not handed to this screen; steps that
        // take time have to be waited for.
        return show({960, 680}, [this] { return AppScreens::createHomeScreen(session->controller(), window.get()); });
    }

    // Common path of the functions above: `build` makes the screen while the new window exists but
    // is not yet shown. Assigning `window` destroys the previous one together with its screen.
    HomeScreen &show(QSize size, const std::function<HomeScreen *()> &build)
    {
        window = std::make_unique<QWidget>();
        // The language goes onto the window before the screen is built, so that the first texts
        // are already made in it. A test that wants another language has to set `locale` before
        // calling start() or open().
        AppLocalizationsDelegate::install(window.get(), locale);
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        home = build();
        layout->addWidget(home);
        window->show();
        // Keyboard focus works within the active window. Without this, setFocus() and the
        // hasFocus() checks would depend on whether the desktop happened to activate the test's
        // window.
        QApplication::setActiveWindow(window.get());
        settle();
        return *home;
    }

    // One record in each of the folders Alpha, Beta and Gamma; the folder
    // dialog's counts read the session.
    FolderManagementDialog::Source startWithThreeFolders()
    {
        // Starts the three records on the usual screen and returns what the folder dialog needs.
        // The counts are worked out from the session at each call, not stored, so the returned
        // source must not be used once the fixture's session is gone.
        start({rec(u"A"_s, u"a"_s, u"JBFHX9CSUMMI2IFV"_s, u"Alpha"_s),
               rec(u"B"_s, u"b"_s, u"JBFHX9CSUMMI2IFV"_s, u"Beta"_s),
               rec(u"C"_s, u"c"_s, u"JBFHX9CSUMMI2IFV"_s, u"Gamma"_s)});
        FolderManagementDialog::Source source;
        source.counts = [this] { return HomeViewLogic::folderCounts(session->controller().records()); };
        return source;
    }

    // Moves the clock first and then lets the fake timers run 100 ms, so that the tick which
    // follows reads the new time. The jump in `now` can be of any length or direction; it is not
    // tied to the 100 ms.
    void tickAt(const QDateTime &time)
    {
        now = time;
        timers.advance(std::chrono::milliseconds(100));
        settle();
    }

    // The first record with that issuer wins, so tests give their records different issuers. The
    // result 0 stands for no such record, and tests use it that way: after a replacing import,
    // idOf("Old 0") is expected to be 0.
    qint64 idOf(const QString &issuer)
    {
        for (const TotpRecord &r : session->controller().records()) {
            if (r.issuer() == issuer) return r.id();
        }
        return 0;
    }

    QTemporaryDir dir;
    AppLifecycle lifecycle;
    FakeTimers timers;
    FakeDeviceHost host;
    // Second 59 of the epoch lies in the 30-second step from 30 to 59, with one second left. It is
    // also the first time in the RFC 6238 table used below.
    QDateTime now = QDateTime::fromSecsSinceEpoch(59, Qt::UTC);
    QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates);
    std::unique_ptr<DemoSession> session;
    std::unique_ptr<QWidget> window;
    HomeScreen *home = nullptr;
    QString clipboard;
    int guardedWrites = 0;
};

} // namespace

// A damaged record is named on a banner, kept as stored, and when a kept copy
// of the store holds it readable, the banner offers that copy; a copy taken
// after the damage holds the same bytes and is never offered.
TEST_F(HomeScreenTest, ARecordWhoseRowCannotBeReadIsKeptCountedAndShownOnABanner)
{
    enum class Damage {
        payload,   // the row still parses but its sealed payload does not open
        notARow,   // the stored text is no row at all
        fieldName, // one byte of the payload's field name changed: a row of nothing
    };
    // One way to damage a stored row, with the language the banner is read in. `expected` is
    // compared as the beginning of the banner text, so what follows it, such as an offer to
    // restore, does not have to be spelled out.
    struct Case
    {
        const char *name;
        Damage damage;
        QLocale language;
        QString expected;
        bool copyBeforeDamage; // a start kept a copy of the store before the damage
    };
    const QList<Case> cases{
        {"a changed payload", Damage::payload, QLocale(QLocale::English), u"1 record is damaged and cannot be read"_s,
         true},
        {"a row that is not a row", Damage::notARow, QLocale(QLocale::Chinese, QLocale::China), u"1 条记录已损坏"_s,
         true},
        {"a changed byte in the payload's field name", Damage::fieldName, QLocale(QLocale::English),
         u"1 record is damaged and cannot be read"_s, true},
        {"damage older than every copy", Damage::payload, QLocale(QLocale::English), u"1 record is damaged"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so copies kept by one case cannot serve as an intact copy
        // in the next. The fixture's own store from SetUp is replaced by the first restartStore().
        QTemporaryDir caseDir;
        ASSERT_TRUE(caseDir.isValid());
        // A program restart on this case's folder. Window and session go before the store closes,
        // then the same files are opened again. The assertion makes sure the MMKV store is in use,
        // because the damage below is written straight into its rows.
        auto restartStore = [&] {
            window.reset();
            session.reset();
            AppStorage::resetForTesting();
            runSync(AppStorage::initialize(AppStorageEnvironment::at(caseDir.path())));
            ASSERT_TRUE(AppStorage::usingMmkv());
        };
        restartStore();

        start({rec(u"A"_s, u"a"_s), rec(u"B"_s, u"b"_s), rec(u"C"_s, u"c"_s)});
        const qint64 damagedId = idOf(u"B"_s);
        ASSERT_NE(damagedId, 0);
        // The banner label exists from the start and is merely hidden, so the check reads its
        // visibility, not whether it can be found.
        EXPECT_FALSE(home->findChild<QLabel *>(u"damagedRecordsBanner"_s)->isVisible());
        window.reset();
        session.reset();
        // Starting the store keeps a copy of its state. Doing it here, with all three rows intact,
        // gives the later search something to find; the last case leaves it out, so that no copy
        // holds record B readable.
        if (c.copyBeforeDamage) restartStore();

        {
            // Two ways into the same stored rows: `rows` works with parsed rows, while
            // `rowDatabase` reads and writes the raw text. The first is enough for a payload that
            // does not open; damage to the row's own form has to be written as text.
            MmkvVaultRowStore rows;
            MmkvStorageBackend rowDatabase(AppStorage::mmkvEnvironment()->database(MmkvVaultRowStore::kStoreId));
            const QString key = MmkvVaultRowStore::rowKey(damagedId);
            if (c.damage == Damage::payload) {
                const auto row = runSync(rows.getRow(damagedId));
                ASSERT_TRUE(row);
                // The row keeps its id and its other fields, and the new payload has a sealed
                // text's outline but cannot be opened. So reading fails at decryption and not at
                // parsing.
                runSync(rows.putRow(row->copyWith({.encryptedPayload = u"AAAA:BBBB:CCCC"_s})));
            } else if (c.damage == Damage::notARow) {
                StorageBatch garbled;
                garbled.setString(key, u"{\"id\":"_s);
                ASSERT_TRUE(rowDatabase.commit(garbled).ok());
            } else {
                // The assertion matters because replacing a text that is not there would change
                // nothing: the row would stay intact and the test would be checking an undamaged
                // record.
                std::optional<QString> text = rowDatabase.readString(key).valueOrThrow();
                ASSERT_TRUE(text && text->contains(u"\"encrypted_payload\""_s));
                // 'd' (0x64) to 'e' (0x65): one bit.
                text->replace(u"\"encrypted_payload\""_s, u"\"encrypted_payloae\""_s);
                StorageBatch flipped;
                flipped.setString(key, *text);
                ASSERT_TRUE(rowDatabase.commit(flipped).ok());
            }
        }
        // The next start passes the store's own check and keeps the damaged
        // state as its newest copy.
        restartStore();
        // A new handle is needed, as the restart closed the environment the earlier one came from.
        // The text read here, before a session touches the store, is the reference for the check
        // further down that loading leaves the damaged row alone.
        MmkvStorageBackend rowDatabase(AppStorage::mmkvEnvironment()->database(MmkvVaultRowStore::kStoreId));
        const QString key = MmkvVaultRowStore::rowKey(damagedId);
        const auto stored = rowDatabase.readString(key).valueOrThrow();

        start({});
        // The window speaks the chosen language, as the root view makes it.
        AppLocalizationsDelegate::install(window.get(), c.language);
        // The controller is given the language too, besides the window, so that texts from either
        // side match `expected`.
        runSync(session->controller().setLocale(c.language));
        settle();
        QStringList issuers;
        for (const TotpRecord &r : session->controller().records())
            issuers.append(r.issuer().value_or(QString()));
        issuers.sort();
        EXPECT_EQ(issuers, (QStringList{u"A"_s, u"C"_s}));
        EXPECT_EQ(session->controller().damagedRecordCount(), 1);
        auto *banner = home->findChild<QLabel *>(u"damagedRecordsBanner"_s);
        ASSERT_TRUE(banner);
        // The damaged count is already 1 at this point, but the banner may appear later, so it is
        // waited for up to 10 seconds.
        ASSERT_EVENTUALLY_WITHIN(banner->isVisible(), 10000);
        EXPECT_TRUE(banner->text().startsWith(c.expected)) << banner->text().toStdString();
        // The damaged row is kept exactly as it was stored.
        EXPECT_EQ(rowDatabase.readString(key).valueOrThrow(), stored);

        auto *restore = home->findChild<QPushButton *>(u"btn_restore_damaged_records"_s);
        ASSERT_TRUE(restore);
        if (!c.copyBeforeDamage) {
            // The bytes stored now are compared with each kept copy. The copies taken since the
            // damage hold those same bytes, so none may count as intact, and the restore button
            // stays hidden. The case then drops its window and session through restartStore() and
            // moves on.
            const QHash<qint64, QByteArray> current = session->controller().rowStore().storedRowBytes({damagedId});
            for (const LmdbStoreCopies::Copy &copy : AppStorage::storeCopies())
                EXPECT_FALSE(MmkvVaultRowStore::copyHoldsIntactRows(copy, current)) << copy.path.toStdString();
            EXPECT_FALSE(restore->isVisible());
            restartStore();
            continue;
        }
        // The button appears once a kept copy with a readable row has been found, which can come
        // after the banner itself; hence a wait of its own with a longer limit.
        ASSERT_EVENTUALLY_WITHIN(restore->isVisible(), 20000);
        EXPECT_EQ(restore->text().isEmpty(), false);
        QTest::mouseClick(restore, Qt::LeftButton);
        // The program starts over on the restored store: every record reads.
        restartStore();
        // Started without new records, so the three found here come from the store alone: B is
        // back beside A and C, and nothing counts as damaged any more.
        start({});
        EXPECT_EQ(session->controller().records().size(), 3);
        EXPECT_EQ(session->controller().damagedRecordCount(), 0);
        // The store closes before its folder goes.
        window.reset();
        session.reset();
        AppStorage::resetForTesting();
    }
    window.reset();
    session.reset();
    AppStorage::resetForTesting();
}

// The kept copy that holds a damaged record readable is the only way back to
// it offline: later starts that keep copies of their own (a record added, so
// each state holds as many rows or more) never prune it while the record
// stays damaged, and the restore brings the record back without losing the
// ones added since. Once every row reads again the copy is released.
TEST_F(HomeScreenTest, TheKeptCopyOfADamagedRecordOutlivesLaterStartsUntilItIsRestored)
{
    // Two kinds of damage, run through the same steps: one changed bit inside the sealed payload,
    // where the row still has its form, and a value cut to half its length, where the row's text
    // ends in the middle.
    enum class Damage { flippedPayloadBit, cutValue };
    for (const Damage damage : {Damage::flippedPayloadBit, Damage::cutValue}) {
        SCOPED_TRACE(int(damage));
        QTemporaryDir caseDir;
        ASSERT_TRUE(caseDir.isValid());
        auto restartStore = [&] {
            window.reset();
            session.reset();
            AppStorage::resetForTesting();
            runSync(AppStorage::initialize(AppStorageEnvironment::at(caseDir.path())));
            ASSERT_TRUE(AppStorage::usingMmkv());
        };
        // Sorted, so that the comparisons below do not depend on the order in which the controller
        // lists its records.
        auto issuers = [&] {
            QStringList names;
            for (const TotpRecord &r : session->controller().records())
                names.append(r.issuer().value_or(QString()));
            names.sort();
            return names;
        };
        restartStore();
        start({rec(u"A"_s, u"a"_s), rec(u"B"_s, u"b"_s), rec(u"C"_s, u"c"_s)});
        const qint64 damagedId = idOf(u"B"_s);
        ASSERT_NE(damagedId, 0);
        restartStore(); // keeps the copy of the intact store
        {
            MmkvStorageBackend rowDatabase(AppStorage::mmkvEnvironment()->database(MmkvVaultRowStore::kStoreId));
            const QString key = MmkvVaultRowStore::rowKey(damagedId);
            std::optional<QString> text = rowDatabase.readString(key).valueOrThrow();
            ASSERT_TRUE(text);
            if (damage == Damage::flippedPayloadBit) {
                // One bit of one character of the sealed payload's text.
                const qsizetype at = text->indexOf(u"\"encrypted_payload\":\""_s) + 30;
                // The searched text is 21 characters long, so position 30 after its start is the
                // tenth character of the payload. If the text were not found, indexOf would give
                // -1 and `at` would be 29, which fails here. The change then flips the lowest bit,
                // for example 'A' (0x41) to '@' (0x40).
                ASSERT_GT(at, 30);
                (*text)[at] = QChar(text->at(at).unicode() ^ 0x01);
            } else {
                text->truncate(text->size() / 2);
            }
            StorageBatch damaged;
            damaged.setString(key, *text);
            ASSERT_TRUE(rowDatabase.commit(damaged).ok());
        }
        restartStore(); // keeps the damaged state as the newest copy

        start({});
        EXPECT_EQ(session->controller().damagedRecordCount(), 1);
        // The search for an intact copy runs after the session starts, so the test waits for the
        // controller's answer. A true result shows that the copy from before the damage was found.
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->controller().canRestoreDamagedRecords(); }, 20000));

        // Two more records, each followed by a start: every copy kept now
        // holds as many rows as the intact one, or more.
        for (const QString &issuer : {u"D"_s, u"E"_s}) {
            // Each round restarts the store and then adds one record. The newer copies hold as
            // many rows as the intact one or more, so keeping whichever copy has the most rows
            // would not be enough to preserve it.
            restartStore();
            start({rec(issuer, issuer.toLower())});
            EXPECT_EQ(session->controller().damagedRecordCount(), 1);
            // The search of this start has ended before the next start.
            ASSERT_TRUE(QTest::qWaitFor([&] { return session->controller().canRestoreDamagedRecords(); }, 20000));
        }
        restartStore();
        // More copies than kKept shows that the intact one is held in addition to the usual number
        // and not in place of a newer one.
        EXPECT_GT(AppStorage::storeCopies().size(), LmdbStoreCopies::kKept);

        start({});
        EXPECT_EQ(issuers(), (QStringList{u"A"_s, u"C"_s, u"D"_s, u"E"_s}));
        auto *restore = home->findChild<QPushButton *>(u"btn_restore_damaged_records"_s);
        ASSERT_TRUE(restore);
        ASSERT_TRUE(QTest::qWaitFor([&] { return restore->isVisible(); }, 20000));
        QTest::mouseClick(restore, Qt::LeftButton);

        // The program starts over: every record reads, the ones added since
        // the copy included.
        restartStore();
        start({});
        // The intact copy held A, B and C, without D and E. Finding all five shows that the
        // restore brings the damaged record back into the current store instead of putting the old
        // copy in its place.
        EXPECT_EQ(issuers(), (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s}));
        EXPECT_EQ(session->controller().damagedRecordCount(), 0);
        // Nothing is damaged any more: the copy is no longer held back.
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                for (const LmdbStoreCopies::Copy &copy : AppStorage::storeCopies()) {
                    if (LmdbCopyMarks::isKeptForDamage(copy)) return false;
                }
                return true;
            },
            20000));
        window.reset();
        session.reset();
        AppStorage::resetForTesting();
    }
    window.reset();
    session.reset();
    AppStorage::resetForTesting();
}

TEST_F(HomeScreenTest, DetailCodesMatchTheRfc6238VectorsAtAnInjectedTime)
{
    // RFC 6238 appendix B: the ASCII seeds "1234567890" repeated to the hash's length.
    const QString sha1 = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s;
    // The seeds are written in base32 without padding. Twenty bytes give 32 characters, 32 bytes
    // give 52 (256 bits at 5 bits each is 51.2, rounded up) and 64 bytes give 103 (512 bits is
    // 102.4).
    const QString sha256 = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA"_s;
    const QString sha512 =
        u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA"_s;
    // The published codes have eight digits, so the digit count is set on all three records. The
    // first record sets no algorithm and is checked against the SHA-1 column, which also covers
    // the default.
    QList<TotpRecord> records{
        rec(u"One"_s, u"a"_s, sha1).copyWith({.digits = 8}),
        rec(u"Two"_s, u"b"_s, sha256).copyWith({.digits = 8, .algorithm = TotpAlgorithm::sha256}),
        rec(u"Three"_s, u"c"_s, sha512).copyWith({.digits = 8, .algorithm = TotpAlgorithm::sha512}),
    };
    HomeScreen &screen = start(records);
    // codes[] follows the order of `issuers` below. The seconds left are 30 minus the time modulo
    // 30: 59 leaves a remainder of 29, so 1 second; 1111111109 also leaves 29; 2000000000 leaves
    // 20, so 10 seconds.
    const struct
    {
        qint64 seconds;
        QString codes[3];
        int secondsLeft;
    } vectors[] = {
        {59, {u"94287082"_s, u"46119246"_s, u"90693936"_s}, 1},
        {1111111109, {u"07081804"_s, u"68084774"_s, u"25091201"_s}, 1},
        {2000000000, {u"69279037"_s, u"90698825"_s, u"38618901"_s}, 10},
    };
    const QString issuers[3] = {u"One"_s, u"Two"_s, u"Three"_s};
    for (int i = 0; i < 3; ++i) {
        screen.setSelectedId(idOf(issuers[i]));
        settle();
        // The panel is looked up again after each selection, since the one shown for the previous
        // record may have been replaced. Its strip pointer is then used for this record's three
        // times and no longer.
        auto *panel = window->findChild<DetailPanel *>();
        ASSERT_NE(panel, nullptr);
        CodeStrip *strip = panel->fields()->codeStrip();
        ASSERT_NE(strip, nullptr);
        for (const auto &v : vectors) {
            // When the loop moves to the next record the time jumps back from 2000000000 to 59, so
            // the code has to come from the clock's current value and not from counting ticks.
            // Codes are compared as text, which keeps the leading zero of 07081804 significant.
            tickAt(QDateTime::fromSecsSinceEpoch(v.seconds, Qt::UTC));
            EXPECT_EQ(strip->code(), v.codes[i]) << issuers[i].toStdString() << " at " << v.seconds;
            EXPECT_EQ(strip->timing().secondsLeft, v.secondsLeft);
        }
    }
}

TEST_F(HomeScreenTest, CodesStartMaskedRevealForTenSecondsAndTurnRedAtTheEnd)
{
    HomeScreen &screen = start({rec(u"GitHub"_s, u"octo"_s)});
    screen.setSelectedId(idOf(u"GitHub"_s));
    settle();
    CodeStrip *strip = window->findChild<DetailPanel *>()->fields()->codeStrip();
    // Six asterisks for a six-digit code: the mask is what the strip draws, while code() still
    // returns the real digits, as the copy tests use.
    EXPECT_EQ(strip->shownText(), u"******"_s);
    // The click lands near the left end of the strip, on the code and not on the copy button,
    // because a click on that button copies without revealing.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(40, strip->height() / 2));
    EXPECT_TRUE(strip->isRevealed());
    EXPECT_EQ(strip->shownText().size(), 7); // "123 456"
    // Runs the strip's own reveal timer at once. The assertion also proves that the click started
    // a timer of exactly kRevealMs; without it the code would stay readable.
    ASSERT_TRUE(fireTimer(strip, CodeStrip::kRevealMs));
    EXPECT_FALSE(strip->isRevealed());
    // A second tap before the 10 s masks at once.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(40, strip->height() / 2));
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(40, strip->height() / 2));
    EXPECT_FALSE(strip->isRevealed());
    // The panel's countdown turns red at 5 seconds, not at 6.
    tickAt(QDateTime::fromSecsSinceEpoch(24, Qt::UTC));
    // The period is 30 seconds: at second 24 there are 6 left and the strip is still normal, at
    // second 25 there are 5 left and it turns. The two checks pin the limit from both sides.
    EXPECT_FALSE(strip->isExpiring());
    tickAt(QDateTime::fromSecsSinceEpoch(25, Qt::UTC));
    EXPECT_TRUE(strip->isExpiring());
}

TEST_F(HomeScreenTest, CopiesGoThroughTheGuardWithAToastAndAMissingCodeIsNeverCopied)
{
    // The second record's secret is a single base32 character. That carries 5 bits, less than one
    // byte, so there is no key and no code can be computed from it.
    HomeScreen &screen = start({rec(u"GitHub"_s, u"octo"_s), rec(u"Broken"_s, u"b"_s, u"A"_s)});
    screen.setSelectedId(idOf(u"GitHub"_s));
    settle();
    CodeStrip *strip = window->findChild<DetailPanel *>()->fields()->codeStrip();
    QTest::mouseClick(strip->copyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(clipboard, strip->code());
    EXPECT_EQ(guardedWrites, 1);
    EXPECT_FALSE(strip->isRevealed()); // copying while masked leaves it masked
    EXPECT_EQ(currentToastText(), u"GitHub code copied"_s);

    // The keyboard copy with nothing but the screen focused.
    clipboard.clear();
    // With the focus on the screen itself and not on the strip, Ctrl+C has to find the selected
    // record on its own. Clearing the clipboard first makes sure the value seen comes from this
    // copy.
    screen.setFocus();
    QTest::keyClick(&screen, Qt::Key_C, Qt::ControlModifier);
    settle();
    EXPECT_EQ(clipboard, strip->code());

    // A secret that yields no code: an error, and the clipboard keeps what it had.
    screen.setSelectedId(idOf(u"Broken"_s));
    settle();
    // A known value is put in place so that both an overwrite and a clearing would show. The
    // shortcut and the copy button are tried in turn, since they reach the copy in different ways,
    // and neither may touch it or report success.
    clipboard = u"before"_s;
    QTest::keyClick(&screen, Qt::Key_C, Qt::ControlModifier);
    settle();
    EXPECT_EQ(clipboard, u"before"_s);
    EXPECT_NE(currentToastText(), u"Broken code copied"_s);
    CodeStrip *broken = window->findChild<DetailPanel *>()->fields()->codeStrip();
    QTest::mouseClick(broken->copyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(clipboard, u"before"_s);
    EXPECT_FALSE(broken->copyButton()->isCopied());
}

// A record another client made with a code the app cannot compute exactly
// says so where the code would be, copies nothing and keeps its values.
TEST_F(HomeScreenTest, ARecordWhoseCodeCannotBeShownHereSaysSoAndCopiesNothing)
{
    // Seven digits with a period of 5 seconds is a record the app stores but does not compute.
    // Showing a six- or eight-digit code in its place would give the user a wrong code, so the
    // strip has to say so in words.
    HomeScreen &screen = start({rec(u"Seven"_s, u"s"_s).copyWith({.digits = 7, .period = 5})});
    screen.setSelectedId(idOf(u"Seven"_s));
    settle();
    CodeStrip *strip = window->findChild<DetailPanel *>()->fields()->codeStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->shownText(), u"This code cannot be shown here"_s);
    EXPECT_EQ(strip->notShownReason(), u"a code length the app cannot show (only 6 or 8 digits)"_s);
    EXPECT_EQ(strip->code(), u"-------"_s);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(40, strip->height() / 2));
    EXPECT_EQ(strip->shownText(), u"This code cannot be shown here"_s);
    // No copy button or countdown offers what is not there.
    EXPECT_FALSE(strip->copyButton()->isVisibleTo(strip));
    // An ordinary arrow instead of a pointing hand, because a click on the strip does nothing for
    // this record.
    EXPECT_EQ(strip->cursor().shape(), Qt::ArrowCursor);
    clipboard = u"before"_s;
    // The click is sent straight to the hidden button, so being hidden is not enough: the copy
    // itself has to refuse. guardedWrites staying at 0 shows that the request did not get as far
    // as the host.
    QTest::mouseClick(strip->copyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(clipboard, u"before"_s);
    EXPECT_EQ(guardedWrites, 0);
    // Displaying the record must not adjust it to something the app can compute; the digits and
    // period given by the other client are still there for that client to read.
    ASSERT_EQ(session->controller().records().size(), 1);
    EXPECT_EQ(session->controller().records().first().digits(), 7);
    EXPECT_EQ(session->controller().records().first().period(), 5);
}

TEST_F(HomeScreenTest, AHiddenCustomFieldHidesAgainAfterTenSeconds)
{
    TotpRecord withField = rec(u"Vault"_s, u"v"_s)
                               .copyWith({.customFields = QList<VaultCustomField>{VaultCustomField(
                                              u"f1"_s, u"PIN"_s, u"4321"_s, VaultCustomFieldType::hidden)}});
    HomeScreen &screen = start({withField});
    screen.setSelectedId(idOf(u"Vault"_s));
    settle();
    RecordFieldsView *fields = window->findChild<DetailPanel *>()->fields();
    // Revealing is tracked by the field's id, so the check names the field it opened. The timer
    // fired next is found under the fields view by RecordFieldsView::kRevealMs, and hiding has to
    // follow from that timeout alone.
    fields->toggleCustomFieldReveal(u"f1"_s);
    EXPECT_TRUE(fields->isCustomFieldRevealed(u"f1"_s));
    ASSERT_TRUE(fireTimer(fields, RecordFieldsView::kRevealMs));
    EXPECT_FALSE(fields->isCustomFieldRevealed(u"f1"_s));
}

TEST_F(HomeScreenTest, ArrowsEscapeAndTheShortcutTable)
{
    HomeScreen &screen = start({rec(u"Alpha"_s, u"a"_s), rec(u"Bravo"_s, u"b"_s), rec(u"Charlie"_s, u"c"_s)});
    QStringList opened;
    // The hooks are replaced by recorders on the live screen, so the test sees which action a
    // shortcut asks for without opening anything. `opened` collects them in order for the
    // comparison at the end.
    HomeScreenHooks &hooks = screen.hooks();
    hooks.openQuickActions = [&](QWidget *) { opened << u"add"_s; };
    hooks.openSettings = [&](QWidget *) { opened << u"settings"_s; };
    hooks.openImport = [&](QWidget *) { opened << u"import"_s; };
    hooks.openQuickFill = [&](QWidget *) { opened << u"fill"_s; };
    screen.setFocus();
    const qint64 a = idOf(u"Alpha"_s), b = idOf(u"Bravo"_s), c = idOf(u"Charlie"_s);
    // With nothing selected, Down starts at the first record and Up, tried after the Escape below,
    // at the last. In between, Up from Alpha goes round to Charlie, so the selection does not stop
    // at the ends.
    QTest::keyClick(&screen, Qt::Key_Down);
    EXPECT_EQ(screen.selectedId(), a);
    QTest::keyClick(&screen, Qt::Key_Down);
    EXPECT_EQ(screen.selectedId(), b);
    QTest::keyClick(&screen, Qt::Key_Up);
    QTest::keyClick(&screen, Qt::Key_Up);
    EXPECT_EQ(screen.selectedId(), c); // wraps
    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_EQ(screen.selectedId(), std::nullopt);
    QTest::keyClick(&screen, Qt::Key_Up);
    EXPECT_EQ(screen.selectedId(), c);

    // Ctrl+F focuses the search; typing filters; Escape clears and leaves the
    // field, a second Escape clears the selection.
    QTest::keyClick(&screen, Qt::Key_F, Qt::ControlModifier);
    auto *search = window->findChild<QLineEdit *>(u"home_search_field"_s);
    EXPECT_TRUE(search->hasFocus());
    QTest::keyClicks(search, u"brav"_s);
    EXPECT_EQ(screen.shownIds(), QList<qint64>{b});
    QTest::keyClick(search, Qt::Key_Escape);
    // Escape in the search field belongs to the search first. Charlie stays selected, although the
    // filter had hidden it and left Bravo alone in the list; it takes the second Escape, sent to
    // the screen, to clear the selection.
    EXPECT_EQ(screen.searchQuery(), QString());
    EXPECT_FALSE(search->hasFocus());
    EXPECT_EQ(screen.selectedId(), c);
    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_EQ(screen.selectedId(), std::nullopt);

    QTest::keyClick(&screen, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(&screen, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&screen, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(&screen, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&screen, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier); // Alt is never part of an entry
    // Five key presses, four entries: Ctrl+Alt+N added nothing. Comparing the whole list also
    // checks that no shortcut fired twice or opened a different action.
    EXPECT_EQ(opened, (QStringList{u"add"_s, u"settings"_s, u"import"_s, u"fill"_s}));
}

// A locked level-3 shift on a German layout, the keys as the desktop sends
// them (the group switch on each, Ctrl+N as Ctrl+”): the arrows, Escape and
// every Ctrl shortcut of the table act as with nothing locked, also while
// the search field has the keyboard, which neither types the symbols nor
// loses its own Ctrl+A and Ctrl+C.
TEST_F(HomeScreenTest, KeysActAsWithNothingLockedWhileALevelThreeShiftIsLocked)
{
    using namespace desktopkeys;
    // The lookup is process-wide, so the guard on the next line puts the default back however the
    // test ends, including when an assertion returns early.
    ShortcutKeys::setBaseKeyLookup(germanBaseKey);
    const auto noLookup = qScopeGuard([] { ShortcutKeys::setBaseKeyLookup({}); });
    HomeScreen &screen = start({rec(u"Alpha"_s, u"a"_s).copyWith({.password = u"alpha pw"_s}), rec(u"Bravo"_s, u"b"_s),
                                rec(u"Charlie"_s, u"c"_s)});
    QStringList opened;
    HomeScreenHooks &hooks = screen.hooks();
    hooks.openQuickActions = [&](QWidget *) { opened << u"add"_s; };
    hooks.openSettings = [&](QWidget *) { opened << u"settings"_s; };
    hooks.openImport = [&](QWidget *) { opened << u"import"_s; };
    hooks.openQuickFill = [&](QWidget *) { opened << u"fill"_s; };
    const qint64 a = idOf(u"Alpha"_s), b = idOf(u"Bravo"_s), c = idOf(u"Charlie"_s);
    // Keys are sent to the window and not to a chosen widget, so they travel through focus and
    // shortcut handling as they would from the desktop.
    QWindow *desktop = window->windowHandle();
    screen.setFocus();

    // The steps build on each other: each expected selection starts from the one before. With
    // three records the whole list fits on a page, so Page Down from Alpha reaches Charlie and
    // Page Up returns. `home` needs its namespace because the fixture has a member of the same
    // name.
    const struct
    {
        DesktopKey key;
        std::optional<qint64> selected;
    } moves[] = {{down(), a},
                 {down(), b},
                 {up(), a},
                 {end(), c},
                 {desktopkeys::home(), a},
                 {pageDown(), c},
                 {pageUp(), a},
                 {escape(), std::nullopt}};
    for (const auto &move : moves) {
        SCOPED_TRACE(move.key.name);
        send(desktop, move.key);
        EXPECT_EQ(screen.selectedId(), move.selected);
    }

    const struct
    {
        DesktopKey key;
        const char *opens;
    } shortcuts[] = {{ctrlN(), "add"}, {ctrlComma(), "settings"}, {ctrlI(), "import"}, {ctrlShiftL(), "fill"}};
    for (const auto &shortcut : shortcuts) {
        SCOPED_TRACE(shortcut.key.name);
        // Cleared before each shortcut, so the comparison shows exactly what this one key opened;
        // an empty list or a second entry would both fail.
        opened.clear();
        send(desktop, shortcut.key);
        EXPECT_EQ(opened, QStringList{QString::fromLatin1(shortcut.opens)});
    }

    screen.setSelectedId(a);
    settle();
    screen.setFocus();
    // Ctrl+C copies the code and Ctrl+Shift+C the password of the selected record. Both arrive in
    // the fixture's own `clipboard`, as secrets go through the guard.
    send(desktop, ctrlC());
    settle();
    EXPECT_EQ(clipboard, window->findChild<DetailPanel *>()->fields()->codeStrip()->code());
    send(desktop, ctrlShiftC());
    settle();
    EXPECT_EQ(clipboard, u"alpha pw"_s);

    // From the search field.
    send(desktop, ctrlF());
    auto *search = window->findChild<QLineEdit *>(u"home_search_field"_s);
    ASSERT_TRUE(search->hasFocus());
    QTest::keyClicks(search, u"brav"_s);
    // Ctrl+A and Ctrl+C inside the field are the line edit's own editing keys and write to the
    // system clipboard, not through the guard. That is why this check reads QGuiApplication's
    // clipboard, emptied beforehand.
    QGuiApplication::clipboard()->clear();
    send(desktop, ctrlA());
    send(desktop, ctrlC());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"brav"_s);
    opened.clear();
    send(desktop, ctrlN());
    EXPECT_EQ(opened, QStringList{u"add"_s});
    // Ctrl+N acted as a shortcut while the field kept the keyboard: the text is unchanged, so the
    // key's symbol was not typed, and the filter still shows Bravo alone.
    EXPECT_EQ(search->text(), u"brav"_s);
    EXPECT_EQ(screen.shownIds(), QList<qint64>{b});
    send(desktop, escape());
    EXPECT_EQ(screen.searchQuery(), QString());
    EXPECT_FALSE(search->hasFocus());
}

TEST_F(HomeScreenTest, TwoPanesAtTheDefaultWindowAndOneInANarrowPortraitOne)
{
    HomeScreen &wide = start({rec(u"Alpha"_s, u"a"_s)});
    EXPECT_TRUE(wide.isTwoPane());
    EXPECT_EQ(wide.masterWidth(), 340);
    EXPECT_NE(window->findChild<DetailPlaceholder *>(), nullptr);
    EXPECT_TRUE(window->findChild<DetailPlaceholder *>()->isVisible());

    // 839 by 900 is narrower than the two-pane window above and taller than wide. The same screen
    // object has to change its layout while running, without being built again.
    window->resize(839, 900);
    settle();
    EXPECT_FALSE(wide.isTwoPane());
    wide.setSelectedId(idOf(u"Alpha"_s));
    settle();
    // One pane: the selected card expands in place, no detail panel.
    EXPECT_EQ(window->findChild<DetailPanel *>(), nullptr);
    auto *list = window->findChild<GroupedRecordList *>();
    ASSERT_NE(list->expandedCard(), nullptr);
    EXPECT_TRUE(list->expandedCard()->isVisible());
}

// The one-pane layout hangs the selected card on its row; going back to two
// panes, or the rows being rebuilt under it, must leave the list holding no
// card that is gone (a pin after such a resize used to crash the app).
TEST_F(HomeScreenTest, PinningOrArchivingAfterResizesWithASelectionKeepsTheChange)
{
    enum class Act { pin, archive };
    // The first size is the one the window opens with and the rest are applied one after another.
    // 440 by 700 gives one pane and 960 by 680 two, so the cases cover ending in either layout,
    // and starting narrow.
    const struct
    {
        QList<QSize> sizes;
        Act act;
    } cases[] = {
        {{{960, 680}, {440, 700}, {960, 680}}, Act::pin},
        {{{960, 680}, {440, 700}, {960, 680}}, Act::archive},
        {{{960, 680}, {440, 700}}, Act::pin},
        {{{960, 680}, {440, 700}}, Act::archive},
        {{{440, 700}, {960, 680}, {440, 700}, {960, 680}}, Act::pin},
    };
    for (const auto &c : cases) {
        // A store of its own for each case.
        QTemporaryDir caseDir;
        // openStore() would use the fixture's folder, so the store is pointed at the case's folder
        // by hand. The previous case released its window and session at the end of the loop.
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(caseDir.path())));
        HomeScreen &screen =
            start({rec(u"Alpha"_s, u"a"_s), rec(u"Bravo"_s, u"b"_s), rec(u"Charlie"_s, u"c"_s)}, c.sizes.first());
        const qint64 bravo = idOf(u"Bravo"_s);
        screen.setSelectedId(bravo);
        settle();
        // mid(1) skips the size the window was opened with. Settling after each resize lets the
        // layout change and its deferred deletions finish, so the next step meets the list in its
        // final state.
        for (const QSize &size : c.sizes.mid(1)) {
            window->resize(size);
            settle();
        }
        // The record is taken by value from the screen's own index, as the pin and archive actions
        // receive it from a card. A copy stays usable when the action rebuilds the list it came
        // from.
        const std::optional<TotpRecord> target = [&]() -> std::optional<TotpRecord> {
            for (const TotpRecord &r : screen.recordIndex().sorted())
                if (r.id() == bravo) return r;
            return std::nullopt;
        }();
        ASSERT_TRUE(target.has_value());
        if (c.act == Act::pin)
            runSync(screen.toggleFavoriteRecord(*target));
        else
            runSync(screen.archiveRecord(*target));
        settle();
        // The list lays out again after the change and after one more resize.
        window->resize(c.sizes.first());
        // Resizing and refreshing after the change make the list lay out its rows again. A card
        // pointer left over from the earlier layout would be used at this point, which is what the
        // cases are meant to bring out.
        settle();
        screen.refreshView();
        settle();
        if (c.act == Act::pin) {
            EXPECT_EQ(session->controller().activeRecords().size(), 3);
            // Pinning is checked in the controller and on the screen: the record is marked as
            // favourite there, and Bravo moves ahead of Alpha to the first place in the list.
            bool pinned = false;
            for (const TotpRecord &r : session->controller().activeRecords())
                pinned = pinned || (r.id() == bravo && r.isFavorite());
            EXPECT_TRUE(pinned);
            EXPECT_EQ(screen.shownIds().first(), bravo);
        } else {
            EXPECT_EQ(session->controller().activeRecords().size(), 2);
            EXPECT_FALSE(screen.shownIds().contains(bravo));
        }
        AppToast::hide();
        window.reset();
        session.reset();
    }
}

TEST_F(HomeScreenTest, CtrlCAfterClickingASearchResultCopiesItsCode)
{
    HomeScreen &screen = start({rec(u"GitHub"_s, u"octo"_s), rec(u"Google"_s, u"g"_s)});
    auto *search = window->findChild<QLineEdit *>(u"home_search_field"_s);
    auto *list = window->findChild<GroupedRecordList *>();
    const auto clickFirstCard = [&] {
        QListView *view = list->view();
        // Row 0 of the filtered list is the only match. The click goes to the centre of the card's
        // rectangle inside the row, as the delegate draws it, so that it hits the card and not the
        // space around it.
        const QRect row = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list->delegate()->cardRect(row, 0).center());
        settle();
    };
    QTest::keyClick(&screen, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(search, u"git"_s);
    ASSERT_EQ(screen.shownIds(), QList<qint64>{idOf(u"GitHub"_s)});
    clickFirstCard();
    ASSERT_EQ(screen.selectedId(), idOf(u"GitHub"_s));
    EXPECT_FALSE(search->hasFocus());
    EXPECT_EQ(screen.searchQuery(), u"git"_s);
    // The key goes to whatever has the focus after the click. The search text is still there, so
    // if the field had kept the focus, Ctrl+C would have been its own copy command and not the
    // record's code.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    settle();
    CodeStrip *strip = window->findChild<DetailPanel *>()->fields()->codeStrip();
    EXPECT_EQ(clipboard, strip->code());
}

TEST_F(HomeScreenTest, TheDetailPanelSpeaksTheWindowsLanguageFromItsFirstBuild)
{
    // Collects the labels under `root` that contain a character from U+4E00 to U+9FFF, once per
    // label. Hidden labels are included, so a text made in the wrong language is found even before
    // it is shown.
    const auto cjkIn = [](QWidget *root) {
        QStringList found;
        for (QLabel *label : root->findChildren<QLabel *>()) {
            for (const QChar c : label->text())
                if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) {
                    found << label->text();
                    break;
                }
        }
        return found;
    };
    const TotpRecord full =
        rec(u"GitHub"_s, u"octo"_s).copyWith({.password = u"pw"_s, .websiteUrl = u"github.com"_s, .notes = u"note"_s});
    HomeScreen &screen = start({full, rec(u"Google"_s, u"g"_s).copyWith({.password = u"pw2"_s})});
    // Going from one record to another and back makes the panel change between records with
    // different rows: GitHub has a website and notes, Google just a password. The first pass
    // covers the panel's first build, the later ones its changes.
    for (const QString &issuer : {u"GitHub"_s, u"Google"_s, u"GitHub"_s}) {
        screen.setSelectedId(idOf(issuer));
        settle();
        auto *panel = window->findChild<DetailPanel *>();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(cjkIn(panel), QStringList()) << issuer.toStdString();
    }
}

TEST_F(HomeScreenTest, TheRoundAddButtonCoversNoRowOfTheSelectedRecord)
{
    // Password, website and notes are filled in so that the record shows its optional rows and
    // takes up as much height as it can, which is when the button would be most likely to cover
    // one.
    const TotpRecord full =
        rec(u"GitHub"_s, u"octo"_s).copyWith({.password = u"pw"_s, .websiteUrl = u"github.com"_s, .notes = u"note"_s});
    for (const QSize size : {QSize(960, 680), QSize(440, 700)}) {
        HomeScreen &screen = start({full}, size);
        screen.setSelectedId(idOf(u"GitHub"_s));
        settle();
        auto *fab = window->findChild<QPushButton *>(u"fab_quick_actions"_s);
        // Both rectangles are mapped to the screen's coordinates, since the button and the rows
        // have different parents and their own positions could not be compared. With two panes the
        // rows are in the detail panel, with one pane in the list.
        const QRect fabRect(fab->mapTo(&screen, QPoint(0, 0)), fab->size());
        QWidget *rows = screen.isTwoPane() ? static_cast<QWidget *>(window->findChild<DetailPanel *>())
                                           : static_cast<QWidget *>(window->findChild<GroupedRecordList *>());
        ASSERT_NE(rows, nullptr);
        const QRect rowsRect(rows->mapTo(&screen, QPoint(0, 0)), rows->size());
        EXPECT_FALSE(rowsRect.intersects(fabRect)) << size.width();
    }
}

// The empty vault's guide scrolls its last card clear of the round add
// button, in both languages, in the default and the narrow window.
TEST_F(HomeScreenTest, TheRoundAddButtonLeavesTheGuidesLastCardClickable)
{
    for (const QLocale &language :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Chinese, QLocale::China)}) {
        for (const QSize size : {QSize(960, 680), QSize(440, 700)}) {
            SCOPED_TRACE(language.name().toStdString() + " " + std::to_string(size.width()));
            window.reset();
            session.reset();
            openStore();
            // Set before start(), because the texts are made while the screen is built. The
            // language matters here, as longer texts wrap onto more lines and push the cards down.
            locale = language;
            HomeScreen &screen = start({}, size);
            auto *guide = window->findChild<QScrollArea *>(u"empty_vault_guide"_s);
            ASSERT_NE(guide, nullptr);
            // Scrolled to the very end, where the last card is as high as it can get. If the guide
            // left no room below it, the card would still lie under the button here and the user
            // could not bring it clear.
            guide->verticalScrollBar()->setValue(guide->verticalScrollBar()->maximum());
            settle();
            auto *fab = window->findChild<QPushButton *>(u"fab_quick_actions"_s);
            const QRect fabRect(fab->mapTo(&screen, QPoint(0, 0)), fab->size());
            for (const char *name : {"guide_google_migration", "guide_third_party_import", "guide_offline_backup"}) {
                auto *card = window->findChild<ActionCard *>(QString::fromLatin1(name));
                ASSERT_NE(card, nullptr) << name;
                const QRect cardRect(card->mapTo(&screen, QPoint(0, 0)), card->size());
                EXPECT_FALSE(cardRect.intersects(fabRect)) << name;
            }
        }
    }
}

// The app's own wiring: Ctrl+N opens the quick actions, whose Add card opens
// the editor. Each overlay takes the keyboard, keeps Tab inside itself, closes
// on Escape without touching the screen behind, and gives the keyboard back so
// that the screen's shortcuts work at once.
TEST_F(HomeScreenTest, OverlaysTakeTheKeyboardKeepItAndGiveItBack)
{
    // The session is prepared by hand because start() would build the screen with the fixture's
    // fakes and without the app's hooks; these overlays need the real ones.
    DemoSession::Options options;
    options.records = {rec(u"Alpha"_s, u"a"_s), rec(u"Bravo"_s, u"b"_s)};
    session = std::make_unique<DemoSession>(options);
    HomeScreen *screen = &openAsTheAppDoes();
    const qint64 alpha = idOf(u"Alpha"_s);
    screen->setSelectedId(alpha);
    screen->setFocus();
    settle();

    QWidget *host = OverlayLayer::hostFor(screen);
    const auto top = [host] { return OverlayEntry::topOf(host); };
    // True just when an overlay is open and the focus is on it or inside it. With no overlay or no
    // focus it is false, so a sheet that failed to open cannot pass as one that holds the
    // keyboard.
    const auto focusInTop = [&] {
        QWidget *focus = QApplication::focusWidget();
        return top() && focus && (focus == top() || top()->isAncestorOf(focus));
    };
    const auto focusInScreen = [&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == screen || screen->isAncestorOf(focus));
    };

    QTest::keyClick(screen, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() != nullptr; }, 5000));
    EXPECT_TRUE(focusInTop());
    // Checked after each Tab and not just at the end, because the focus could slip to the screen
    // behind and come back into the sheet within the eight steps.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(focusInTop()) << "tab " << i;
    }
    // A key that still reaches the screen behind goes to the overlay.
    QTest::keyClick(window->findChild<QLineEdit *>(u"home_search_field"_s), Qt::Key_Tab);
    EXPECT_TRUE(focusInTop());
    EXPECT_EQ(screen->searchQuery(), QString());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() == nullptr; }, 5000));
    // On the screen itself Escape clears the selection. Alpha still being selected shows that the
    // key was used up by the overlay and did not also reach the screen.
    EXPECT_EQ(screen->selectedId(), alpha);
    ASSERT_TRUE(focusInScreen());

    // The shortcut works at once; Enter on the Add card opens the editor with
    // its first field ready for typing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() != nullptr; }, 5000));
    auto *add = top()->findChild<ActionCard *>(u"action_add_credential"_s);
    ASSERT_NE(add, nullptr);
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() && top()->findChild<RecordEditScreen *>(); }, 5000));
    // Whatever the opening left for later (the closed sheet, a form rebuilt
    // with the folder list) is gone, and a field of the editor still has
    // the keyboard.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QWidget *first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    // inherits() also accepts a class derived from QLineEdit, so the check asks for a field that
    // takes typing without naming the editor's own field class.
    EXPECT_TRUE(first->inherits("QLineEdit")) << first->metaObject()->className();
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(top()->findChild<RecordEditScreen *>()->isAncestorOf(first));
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(focusInTop()) << "editor tab " << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() == nullptr; }, 5000));
    EXPECT_EQ(screen->selectedId(), alpha);
    EXPECT_TRUE(focusInScreen());
    settle();
}

namespace {

// One route through the editor. `reviewPrompt` has to agree with `records`: the prompt asks from
// three records on, so a case with two expects none. `narrow` picks the window size and with it
// which menu button is clicked.
struct EditThenKeysCase
{
    const char *name;
    int records;       // the review prompt asks from three records on
    bool reviewPrompt; // it shows after the save and is closed with Escape
    bool narrow;       // one pane: the menu button is the card's own, in the list
};

// GoogleTest finds this function by its name and argument type when it prints a parameter. Without
// it the struct would be shown as raw bytes in a failing test's output.
void PrintTo(const EditThenKeysCase &c, std::ostream *out)
{
    *out << c.name;
}

// Adds a fresh GrowthNudgeService to the home fixture. The service is a process-wide instance, so
// what one case did to the review prompt could otherwise decide whether it shows in the next; it
// is therefore reset both before and after a case.
class EditThenKeysTest : public HomeScreenTest, public ::testing::WithParamInterface<EditThenKeysCase>
{
protected:
    void SetUp() override
    {
        HomeScreenTest::SetUp();
        GrowthNudgeService::resetInstanceForTesting();
    }
    void TearDown() override
    {
        HomeScreenTest::TearDown();
        GrowthNudgeService::resetInstanceForTesting();
    }
};

} // namespace

// An edit made through the card's menu and saved: the overlays that opened
// and closed on the way (the menu, the editor, the review prompt) leave the
// keyboard with the home screen, so Ctrl+C copies the selected card's code and
// Ctrl+N opens the quick actions with a card focused, without a click first.
// Keys go to the window as the desktop delivers them, to whatever has the
// focus.
TEST_P(EditThenKeysTest, TheShortcutsWorkAtOnceAfterTheEditorCloses)
{
    const EditThenKeysCase &c = GetParam();
    DemoSession::Options options;
    // Three issuers are enough for the cases below; the loop indexes this list, so a case with
    // more records would need more names.
    const QStringList issuers = {u"Alpha"_s, u"Bravo"_s, u"Charlie"_s};
    for (int i = 0; i < c.records; ++i)
        options.records.append(rec(issuers.at(i), u"user"_s + QString::number(i)));
    session = std::make_unique<DemoSession>(options);
    HomeScreen *screen = &show(c.narrow ? QSize(440, 700) : QSize(960, 680),
                               [this] { return AppScreens::createHomeScreen(session->controller(), window.get()); });
    const qint64 alpha = idOf(u"Alpha"_s);
    screen->setSelectedId(alpha);
    settle();
    QWidget *host = OverlayLayer::hostFor(screen);
    const auto top = [host] { return OverlayEntry::topOf(host); };
    // Waits until the named button exists in the top overlay, is visible and has a size, then
    // clicks it. The overlays open with a delay, and a click on a button that is not laid out yet
    // would have no point to land on. The variable is filled inside the waited condition.
    const auto clickNamed = [&](const QString &name) {
        QPushButton *button = nullptr;
        ASSERT_EVENTUALLY(top() && (button = top()->findChild<QPushButton *>(name)) && button->isVisible() &&
                          !button->rect().isEmpty());
        QTest::mouseClick(button, Qt::LeftButton);
    };

    QPushButton *more = nullptr;
    ASSERT_EVENTUALLY((more = window->findChild<QPushButton *>(c.narrow ? u"totp_card_more_button"_s
                                                                        : u"totp_detail_more_button"_s)) &&
                      more->isVisible() && !more->rect().isEmpty());
    QTest::mouseClick(more, Qt::LeftButton);
    clickNamed(u"btn_action_menu_edit"_s);
    QLineEdit *name = nullptr;
    ASSERT_EVENTUALLY(top() && (name = top()->findChild<QLineEdit *>(u"input_account_name"_s)) && name->isVisible());
    // Selecting the old name first makes the typed text replace it; otherwise the result would be
    // the old name with "renamed" added, and the check below compares the whole name.
    name->selectAll();
    QTest::keyClicks(name, u"renamed"_s);
    clickNamed(u"btn_save_credential"_s);
    // Reads the controller's records at each call, so it turns true when the save has reached them
    // and not when the button was merely clicked.
    const auto renamed = [this] {
        const QList<TotpRecord> records = session->controller().records();
        return std::any_of(records.cbegin(), records.cend(),
                           [](const TotpRecord &r) { return r.name() == u"renamed"_s; });
    };
    ASSERT_EVENTUALLY(renamed());
    if (c.reviewPrompt) {
        ASSERT_EVENTUALLY(top() && top()->findChild<HighlightReviewDialog *>());
        // Escape is sent to the focused widget, so the prompt has to hold the focus first. Sent
        // too early, the key would go to the widget that had the keyboard before.
        ASSERT_EVENTUALLY(QApplication::focusWidget() && top()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    // No overlay left and the controller idle: the closing and the save have both ended before the
    // keys are tried. Nothing is clicked or focused in between, as the test is about where the
    // keyboard ends up by itself.
    ASSERT_EVENTUALLY(top() == nullptr && !session->controller().isBusy());
    settle();

    QTest::keyClick(window->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    // Exactly one guarded write: the key reached the home screen and the copy ran once. The six
    // characters checked next are a real code's length, with no space between the halves.
    ASSERT_EVENTUALLY(guardedWrites == 1);
    EXPECT_EQ(clipboard.size(), 6);

    QTest::keyClick(window->windowHandle(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EVENTUALLY(top() != nullptr && top()->findChild<ActionCard *>(u"action_add_credential"_s));
    ASSERT_EVENTUALLY(QApplication::focusWidget() && top()->isAncestorOf(QApplication::focusWidget()));
    // An action card has the focus, not merely some widget of the sheet, so Enter or Tab would
    // work on the cards straight away.
    EXPECT_TRUE(QApplication::focusWidget()->inherits("ActionCard"))
        << QApplication::focusWidget()->metaObject()->className();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EVENTUALLY(top() == nullptr);
    settle();
}

INSTANTIATE_TEST_SUITE_P(Roads, EditThenKeysTest,
                         ::testing::Values(EditThenKeysCase{"EditorOnly", 2, false, false},
                                           EditThenKeysCase{"ThenTheReviewPrompt", 3, true, false},
                                           EditThenKeysCase{"OnePaneEditorOnly", 2, false, true},
                                           EditThenKeysCase{"OnePaneThenTheReviewPrompt", 3, true, true}),
                         [](const ::testing::TestParamInfo<EditThenKeysCase> &caseInfo) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores; the case names have to keep to
                             // that and be unique.
                             return std::string(caseInfo.param.name);
                         });

// The control that has the keyboard goes away under it: the card whose menu
// button was focused (the focus came back there when its menu closed) is
// removed by a change from elsewhere and the list rebuilds. The keyboard stays
// with the home screen, so Ctrl+N still opens the quick actions with a card
// focused, and Ctrl+C copies the code of the record selected next.
TEST_F(HomeScreenTest, WhenTheFocusedControlGoesTheKeysStayWithTheScreen)
{
    for (const QSize size : {QSize(960, 680), QSize(440, 700)}) {
        SCOPED_TRACE(std::to_string(size.width()));
        window.reset();
        DemoSession::Options options;
        options.records = {rec(u"Alpha"_s, u"a"_s), rec(u"Bravo"_s, u"b"_s)};
        session = std::make_unique<DemoSession>(options);
        HomeScreen *screen =
            &show(size, [this] { return AppScreens::createHomeScreen(session->controller(), window.get()); });
        // The window's content carries the overlays, as the app's lock guard does.
        OverlayLayer::markHost(window.get());
        screen->setSelectedId(idOf(u"Alpha"_s));
        settle();
        // One pane shows the card in the list with its own menu button, two panes show the one in
        // the detail panel. The widths used are 440 and 960, so the limit of 600 merely tells the
        // two apart.
        const QString moreName = size.width() < 600 ? u"totp_card_more_button"_s : u"totp_detail_more_button"_s;
        QPushButton *more = nullptr;
        ASSERT_EVENTUALLY((more = window->findChild<QPushButton *>(moreName)) && more->isVisible());
        // Stands for the state after the button's menu has closed. The assertion makes sure the
        // button really holds the focus, since the rest of the test is about what happens when the
        // focused widget is deleted.
        more->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), more);

        // Deleted through the controller, not through the screen, as a change from elsewhere would
        // be. The card and its focused button go away, and the focus has to land on the screen or
        // something inside it.
        runSync(session->controller().deleteRecord(idOf(u"Alpha"_s)));
        settle();
        ASSERT_EVENTUALLY(QApplication::focusWidget() &&
                          (QApplication::focusWidget() == screen || screen->isAncestorOf(QApplication::focusWidget())));

        QWidget *host = OverlayLayer::hostFor(screen);
        QTest::keyClick(window->windowHandle(), Qt::Key_N, Qt::ControlModifier);
        ASSERT_EVENTUALLY(OverlayEntry::topOf(host) != nullptr);
        ASSERT_EVENTUALLY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("ActionCard"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_EVENTUALLY(OverlayEntry::topOf(host) == nullptr);
        settle();
    }
}

// Rows too small for every letter: the letters with records keep their
// labels, and a letter without records jumps to the nearest that has some.
TEST(AlphabetIndexBarLabels, LettersWithRecordsComeFirstAndEmptyLettersJumpToTheNearest)
{
    QStringList letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters << QString(QLatin1Char(c));
    letters << u"#"_s;
    AlphabetIndexBar bar;
    // 27 letters in a height of 216 pixels leave 8 pixels for a row, too little to label each one.
    // The check that labelStep() is above 1 confirms that the bar is in that crowded state.
    bar.resize(22, 27 * 8);
    bar.setLetters(letters, {u"A"_s, u"M"_s, u"S"_s});
    ASSERT_GT(bar.labelStep(), 1);
    const QStringList shown = bar.labelledLetters();
    for (const QString &letter : {u"A"_s, u"M"_s, u"S"_s})
        EXPECT_TRUE(shown.contains(letter)) << letter.toStdString();
    // Neighbouring labels stay at least labelStep() letters apart, so the labels given to A, M and
    // S do not end up overlapping those around them.
    for (qsizetype i = 1; i < shown.size(); ++i)
        EXPECT_GE(letters.indexOf(shown[i]) - letters.indexOf(shown[i - 1]), bar.labelStep());

    QStringList jumps;
    QObject::connect(&bar, &AlphabetIndexBar::letterSelected, [&](const QString &letter) { jumps << letter; });
    // The rows are centred in the bar's height, so half the height left over is added before
    // counting rows. If a row is 8 pixels high, nothing is left over and the centre of B, at index
    // 1, is at 1.5 times 8, which is 12.
    const auto rowCentre = [&](const QString &letter) {
        const double top = (bar.height() - bar.rowHeight() * double(letters.size())) / 2;
        return QPoint(11, int(top + (double(letters.indexOf(letter)) + 0.5) * bar.rowHeight()));
    };
    for (const QString &letter : {u"B"_s, u"L"_s, u"Z"_s, u"M"_s}) {
        QTest::mousePress(&bar, Qt::LeftButton, {}, rowCentre(letter));
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, rowCentre(letter));
    }
    // B is one letter from A and eleven from M, so it goes to A. L is one before M. Z has no
    // letter with records after it and falls back to S. M has records and selects itself.
    EXPECT_EQ(jumps, (QStringList{u"A"_s, u"M"_s, u"S"_s, u"M"_s}));
}

TEST_F(HomeScreenTest, TheCodeRowKeepsItsHeightWhenTheAccountHasNoPassword)
{
    for (const QSize size : {QSize(960, 680), QSize(440, 700)}) {
        HomeScreen &screen = start({rec(u"GitHub"_s, u"octo"_s), rec(u"Other"_s, u"o"_s)}, size);
        screen.setSelectedId(idOf(u"GitHub"_s));
        settle();
        QList<CodeStrip *> strips;
        // Strips that exist but are not shown are left out; exactly one has to remain, in the
        // panel or in the expanded card. Its height must equal its size hint, so the room left by
        // the absent password row does not stretch it.
        for (CodeStrip *strip : window->findChildren<CodeStrip *>())
            if (strip->isVisible()) strips << strip;
        ASSERT_EQ(strips.size(), 1) << size.width();
        EXPECT_EQ(strips.first()->height(), strips.first()->sizeHint().height()) << size.width();
    }
}

TEST_F(HomeScreenTest, SearchNoMatchAndClearSearchKeepTheFolderFilter)
{
    HomeScreen &screen = start({rec(u"GitHub"_s, u"octo"_s, u"JBFHX9CSUMMI2IFV"_s, u"Work"_s),
                                rec(u"Google"_s, u"me"_s).copyWith({.notes = u"backup codes in drawer"_s})});
    auto *search = window->findChild<QLineEdit *>(u"home_search_field"_s);
    // "drawer" appears in Google's notes and in no issuer or account name, so a match shows that
    // the search covers the notes.
    QTest::keyClicks(search, u"drawer"_s);
    EXPECT_EQ(screen.shownIds(), QList<qint64>{idOf(u"Google"_s)});
    search->setText(u"nothing here"_s);
    settle();
    auto *noMatch = window->findChild<QWidget *>(u"home_no_match_view"_s);
    EXPECT_TRUE(noMatch->isVisible());
    EXPECT_EQ(window->findChild<QLabel *>(u"home_no_match_query"_s)->text(),
              u"No credentials matching \"nothing here\""_s);
    // The folder filter is set while the search matches nothing. Clearing the search afterwards
    // must drop the query alone: the list then shows Work's one record and not both.
    screen.setFolderFilter(u"Work"_s);
    QTest::mouseClick(window->findChild<QPushButton *>(u"btn_clear_search"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen.searchQuery(), QString());
    EXPECT_EQ(screen.folderFilter(), u"Work"_s);
    EXPECT_EQ(screen.shownIds(), QList<qint64>{idOf(u"GitHub"_s)});
}

TEST_F(HomeScreenTest, FolderChipsCountAndAVanishedFolderNeverStrandsTheList)
{
    HomeScreen &screen = start(
        {rec(u"A1"_s, u"a"_s, u"JBFHX9CSUMMI2IFV"_s, u"Work"_s), rec(u"A2"_s, u"b"_s, u"JBFHX9CSUMMI2IFV"_s, u"Work"_s),
         rec(u"H1"_s, u"c"_s, u"JBFHX9CSUMMI2IFV"_s, u"Home"_s), rec(u"U1"_s, u"d"_s), rec(u"U2"_s, u"e"_s)});
    // An absent chip gives an empty text, so the endsWith() checks fail with a message instead of
    // the test crashing on a null pointer.
    auto chipText = [&](const char *name) {
        auto *chip = window->findChild<QPushButton *>(QString::fromLatin1(name));
        return chip ? chip->text() : QString();
    };
    EXPECT_TRUE(chipText("folder_chip_all").endsWith(u" 5"_s));
    EXPECT_TRUE(chipText("folder_chip_Home").endsWith(u" 1"_s));
    EXPECT_TRUE(chipText("folder_chip_Work").endsWith(u" 2"_s));
    EXPECT_TRUE(chipText("folder_chip_unclassified").endsWith(u" 2"_s));
    // The tool tip counts the two real folders, Home and Work; the chips for all records and for
    // unclassified ones are not folders.
    EXPECT_EQ(window->findChild<QPushButton *>(u"more_folders_floating_button"_s)->toolTip(), u"All Folders (2)"_s);

    QTest::mouseClick(window->findChild<QPushButton *>(u"folder_chip_Home"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen.folderFilter(), u"Home"_s);
    EXPECT_EQ(screen.shownIds(), QList<qint64>{idOf(u"H1"_s)});
    // The folder's only record goes: the filter goes with it, and the list
    // shows everything instead of a dead end without a Home chip.
    runSync(session->controller().deleteRecord(idOf(u"H1"_s)));
    settle();
    EXPECT_EQ(screen.folderFilter(), std::nullopt);
    EXPECT_EQ(screen.shownIds().size(), 4);
    EXPECT_FALSE(window->findChild<QWidget *>(u"home_no_match_view"_s)->isVisible());
}

TEST_F(HomeScreenTest, AFolderOrderDraggedInTheDialogSurvivesARestart)
{
    const FolderManagementDialog::Source source = startWithThreeFolders();
    {
        FolderManagementDialog dialog(source, std::nullopt, nullptr);
        EXPECT_EQ(dialog.orderedFolders(), (QStringList{u"Alpha"_s, u"Beta"_s, u"Gamma"_s}));
        // The second number is a position between rows counted before the move: 3 lies after the
        // last of three. Alpha is taken out of place 0 and ends at index 2, which gives Beta,
        // Gamma, Alpha. No separate save follows, so the move itself has to store the order.
        dialog.moveFolder(0, 3);
        EXPECT_EQ(dialog.orderedFolders(), (QStringList{u"Beta"_s, u"Gamma"_s, u"Alpha"_s}));
    }

    // Restart: the store closes and opens again; a new session and screen.
    window.reset();
    session.reset();
    openStore();
    // The session gets no records and no folder order, so what the new screen shows can come from
    // nothing but the reopened store.
    session = std::make_unique<DemoSession>(DemoSession::Options{});
    open();
    QStringList chips;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        // The chip for all records is left out, and mid(12) cuts off "folder_chip_", which has 12
        // characters. Each record here has a folder, so there is no unclassified chip to skip.
        if (button->objectName().startsWith(u"folder_chip_"_s) && button->objectName() != u"folder_chip_all"_s)
            chips << button->objectName().mid(12);
    }
    EXPECT_EQ(chips, (QStringList{u"Beta"_s, u"Gamma"_s, u"Alpha"_s}));
}

TEST_F(HomeScreenTest, PinnedGroupHashGroupAndPinyinLetters)
{
    const QList<TotpRecord> records{
        rec(u"支付宝"_s, u"a"_s),    rec(u"腾讯云"_s, u"b"_s),
        rec(u"1Password"_s, u"c"_s), rec(u"Amazon"_s, u"d"_s).copyWith({.isFavorite = true}),
        rec(u"Bing"_s, u"e"_s),      rec(u"Cloud"_s, u"f"_s),
        rec(u"Dell"_s, u"g"_s),      rec(u"Etsy"_s, u"h"_s),
    };
    start(records);
    // Rows in the model are either headers or records, and recordAt() is used just on rows that
    // are not headers. Row 0 is the header of the pinned group, so the first record is at row 1.
    auto *model = window->findChild<RecordListModel *>();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->isHeader(0));
    EXPECT_EQ(model->letterAt(0), u"★"_s);
    EXPECT_EQ(model->recordAt(1).issuer(), u"Amazon"_s);
    auto letterOf = [&](const QString &issuer) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (!model->isHeader(row) && model->recordAt(row).issuer() == issuer) return model->letterAt(row);
        }
        return QString();
    };
    // Chinese issuers are filed under the first letter of their pinyin: Zhifubao under Z and
    // Tengxunyun under T. A name starting with a digit goes under "#", and that group comes last.
    EXPECT_EQ(letterOf(u"支付宝"_s), u"Z"_s);
    EXPECT_EQ(letterOf(u"腾讯云"_s), u"T"_s);
    EXPECT_EQ(letterOf(u"1Password"_s), u"#"_s);
    EXPECT_EQ(model->recordAt(model->rowCount() - 1).issuer(), u"1Password"_s);
    // Eight records: the letter index shows, "★" first.
    auto *list = window->findChild<GroupedRecordList *>();
    EXPECT_TRUE(list->indexBar()->isVisible());
    // 26 letters, the "#" and the star for the pinned group make 28. The index lists the whole
    // alphabet and not just the letters that have records.
    EXPECT_EQ(list->indexBar()->letters().size(), 28);
    EXPECT_EQ(list->indexBar()->letters().first(), u"★"_s);
}

TEST_F(HomeScreenTest, ArchiveWithUndoAndUnarchiveFromTheArchivedScreen)
{
    HomeScreen &screen = start({rec(u"Alpha"_s, u"a"_s), rec(u"Bravo"_s, u"b"_s)});
    const qint64 alpha = idOf(u"Alpha"_s);
    screen.setSelectedId(alpha);
    const QList<TotpRecord> active = session->controller().activeRecords();
    const TotpRecord record =
        *std::find_if(active.begin(), active.end(), [&](const TotpRecord &r) { return r.id() == alpha; });
    runSync(screen.archiveRecord(record));
    settle();
    EXPECT_EQ(screen.selectedId(), std::nullopt);
    EXPECT_EQ(screen.shownIds(), QList<qint64>{idOf(u"Bravo"_s)});
    EXPECT_EQ(currentToastText(), u"Archived Alpha"_s);
    // Undo in the toast brings it back, unselected.
    QPushButton *undo = nullptr;
    for (QPushButton *button : AppToast::current()->findChildren<QPushButton *>())
        undo = button;
    ASSERT_NE(undo, nullptr);
    // Undo is clicked on the toast while the screen stays as it is. It runs asynchronously, so the
    // list is waited for; bringing the record back must not select it again.
    undo->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.shownIds().size() == 2; }, 5000));
    EXPECT_EQ(screen.selectedId(), std::nullopt);

    // Archived again, then restored from the archived screen.
    runSync(session->controller().archiveRecord(alpha));
    ArchivedRecordsScreen archived(session->controller(), window.get());
    EXPECT_EQ(archived.findChild<QLabel *>(u"archived_title"_s)->text(), u"Archived Records (1)"_s);
    // Unarchiving through the archived screen has to update both views, as they share the
    // controller: the title there counts down to 0 and the home list is back at two records.
    runSync(archived.unarchive(session->controller().archivedRecords().first()));
    settle();
    EXPECT_EQ(archived.findChild<QLabel *>(u"archived_title"_s)->text(), u"Archived Records (0)"_s);
    EXPECT_EQ(screen.shownIds().size(), 2);
}

TEST_F(HomeScreenTest, DeletingAsksFirstAndWarnsAboutPasskeys)
{
    // Three passkeys for two sites, a.com twice. The warning has to count credentials but name
    // each site once, which is why it reads 3 passkeys (a.com, b.com).
    auto passkey = [](const char *credential, const char *rp) {
        return PasskeyCredential::fromJson(nlohmann::ordered_json{{"credentialId", credential}, {"rpId", rp}});
    };
    HomeScreen &screen =
        start({rec(u"Alpha"_s, u"a"_s)
                   .copyWith({.passkeys = QList<PasskeyCredential>{passkey("1", "a.com"), passkey("2", "b.com"),
                                                                   passkey("3", "a.com")}})});
    const TotpRecord record = session->controller().activeRecords().first();
    screen.setSelectedId(record.id());
    bool finished = false;
    // The deletion stays suspended until the dialog is answered, so it is started and kept as a
    // task instead of being run with runSync, which would not return before the click. `finished`
    // tells that the coroutine got past the dialog.
    auto run = [&]() -> QCoro::Task<> {
        co_await screen.deleteRecord(record);
        finished = true;
    };
    QCoro::Task<> task = run();
    settle();
    auto *warning = window->findChild<QLabel *>(u"delete_passkey_warning"_s);
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->text().contains(u"3 passkeys (a.com, b.com)"_s));
    // Cancel changes nothing and keeps the selection.
    QTest::mouseClick(window->findChild<QPushButton *>(u"btn_confirm_cancel"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    EXPECT_EQ(screen.selectedId(), record.id());
    EXPECT_EQ(session->controller().activeRecords().size(), 1);
}

TEST_F(HomeScreenTest, AnEncryptedVaultWithoutItsKeyShowsTheLockedView)
{
    // A signed-in user whose end-to-end encrypted vault has no key on this
    // device starts locked.
    LocalVaultRepository repository;
    // The user is saved before the session exists, because the session reads at its start who is
    // signed in. The last argument marks the vault as end-to-end encrypted, and no key is stored
    // beside it, which makes the session start locked.
    runSync(repository.saveUser(AuthUser(7, u"alice"_s, std::nullopt, std::nullopt, std::nullopt, true)));
    DemoSession::Options options;
    options.offline = false;
    session = std::make_unique<DemoSession>(options);
    ASSERT_TRUE(session->controller().isVaultLocked());
    // open() is used because start() would replace the prepared session with one of its own.
    HomeScreen &screen = open();
    QList<bool> unlockCalls;
    // The hook records which way of unlocking was asked for and answers false, as after a
    // cancelled prompt. So the vault stays locked and each of the three actions below meets the
    // same state.
    screen.hooks().unlockVault = [&unlockCalls](QWidget *, bool recovery) -> QCoro::Task<bool> {
        unlockCalls.append(recovery);
        co_return false;
    };
    EXPECT_TRUE(screen.isLocked());
    EXPECT_TRUE(window->findChild<QWidget *>(u"home_locked_vault_view"_s)->isVisible());
    EXPECT_TRUE(window->findChild<QLabel *>(u"home_locked_badge"_s)->isVisible());
    EXPECT_FALSE(window->findChild<QWidget *>(u"folder_filter_bar"_s)->isVisible());
    EXPECT_FALSE(window->findChild<QLineEdit *>(u"home_search_field"_s)->isVisible());
    screen.setFocus();
    QTest::keyClick(&screen, Qt::Key_N, Qt::ControlModifier);
    QTest::mouseClick(window->findChild<QPushButton *>(u"fab_quick_actions"_s), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton *>(u"btn_locked_use_recovery_key"_s), Qt::LeftButton);
    settle();
    // While locked, Ctrl+N and the round button ask to unlock in the normal way instead of adding
    // a record, and the recovery button passes true. The list also shows that none of them asked
    // twice.
    EXPECT_EQ(unlockCalls, (QList<bool>{false, false, true}));
}

TEST_F(HomeScreenTest, AnEmptyVaultShowsTheGuideWhoseCardsRunTheHomeHooksUntilARecordArrives)
{
    HomeScreen &screen = start({});
    auto *guide = window->findChild<QWidget *>(u"empty_vault_guide"_s);
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_FALSE(window->findChild<GroupedRecordList *>()->isVisible());

    // The app hands its hooks over after the screen is built; the guide
    // reads them when a card is tapped.
    QStringList calls;
    // Stands for the number of records a Google migration brings in. It starts at 0, so the first
    // tap imports nothing and must not call onImported; with 4 the second tap does.
    int googleAnswer = 0;
    QList<QWidget *> importedIn;
    HomeScreenHooks &hooks = screen.hooks();
    hooks.importFromGoogleAuthenticatorQr = [&](QWidget *context) -> QCoro::Task<int> {
        calls << u"google"_s;
        EXPECT_TRUE(screen.isAncestorOf(context));
        co_return googleAnswer;
    };
    hooks.showMigrationSheet = [&](QWidget *) -> QCoro::Task<int> {
        calls << u"migration"_s;
        co_return 2;
    };
    hooks.restoreFromOfflineBackup = [&](QWidget *context) -> QCoro::Task<OfflineRestoreOutcome> {
        calls << u"restore"_s;
        EXPECT_TRUE(screen.isAncestorOf(context));
        co_return OfflineRestoreOutcome::restored;
    };
    hooks.onImported = [&](QWidget *context) { importedIn << context; };

    const auto tap = [&](const QString &name) {
        auto *card = window->findChild<ActionCard *>(name);
        ASSERT_NE(card, nullptr) << name.toStdString();
        QTest::mouseClick(card, Qt::LeftButton);
        settle();
    };
    tap(u"guide_google_migration"_s);
    EXPECT_TRUE(importedIn.isEmpty()) << "a migration that imported nothing runs no review prompt";
    googleAnswer = 4;
    tap(u"guide_google_migration"_s);
    tap(u"guide_third_party_import"_s);
    // Two calls, from the second Google tap and from the migration sheet that returned 2. Both
    // pass the home screen itself as the context, although the tap came from a card inside the
    // guide.
    EXPECT_EQ(importedIn, (QList<QWidget *>{&screen, &screen}));
    tap(u"guide_offline_backup"_s);
    ASSERT_TRUE(QTest::qWaitFor([] { return !currentToastText().isEmpty(); }, 2000));
    EXPECT_EQ(currentToastText(), AppLocalizations::of(&screen).selfHealSuccess());
    EXPECT_EQ(calls, (QStringList{u"google"_s, u"google"_s, u"migration"_s, u"restore"_s}));

    // A record saved through the controller replaces the guide with the list.
    const TotpRecord saved = runSync(session->controller().saveRecord(rec(u"GitHub"_s, u"octo"_s)));
    settle();
    EXPECT_FALSE(guide->isVisible());
    EXPECT_TRUE(window->findChild<GroupedRecordList *>()->isVisible());
    EXPECT_EQ(screen.shownIds(), QList<qint64>{saved.id()});

    // Archiving the last one brings the guide back.
    runSync(session->controller().archiveRecord(saved.id()));
    settle();
    EXPECT_TRUE(guide->isVisible());
}

// The empty vault's "Restore from Offline Backup", through the app's own
// hooks, opens the file dialog and restores what the picked file holds: the
// app's rescue copy comes back as records on the list.
TEST_F(HomeScreenTest, TheEmptyVaultsOfflineRestoreReadsThePickedRescueFileIntoTheList)
{
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    // The rescue service asks the host for a device id. The answer stays the same for writing and
    // reading, so both sides work with the same device.
    host.answer(u"getDeviceUniqueId"_s, QVariant(u"device-rescue-1"_s));
    RescueBackupService::Environment environment;
    environment.messenger = host.messenger();
    environment.hasAcceptedPrivacyAgreement = []() -> QCoro::Task<bool> { co_return true; };
    environment.appDocumentsDirectory = [&documents]() -> std::optional<QString> { return documents.path(); };
    const RescueBackupService rescue(environment);
    // The copy is written where a phone keeps it (a desktop keeps none), and
    // read back on this desktop.
    PlatformUtils::setOperatingSystemOverride(u"ios"_s);
    const bool written = runSync(rescue.syncRescueBackup(
        {rec(u"GitHub"_s, u"octo"_s).copyWith({.id = 11}), rec(u"Steam"_s, u"gamer"_s).copyWith({.id = 12})}));
    PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    ASSERT_TRUE(written);
    // The service chooses the place under the documents folder, so the file is searched by its
    // name through the subfolders instead of assuming a path.
    QDirIterator files(documents.path(), {RescueBackupService::fileName()}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(files.hasNext()) << "the rescue copy was written";
    const QString rescuePath = files.next();
    int picks = 0;
    FileDialogs::setOpenPicker([&](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
        ++picks;
        co_return rescuePath;
    });
    // The app's restore flow is given this service as its reader, so the text is opened with the
    // same environment that wrote it. `rescue` is captured by reference; the guard below is
    // declared later and so runs first, which clears the reader before the service is destroyed.
    BackupFlows::setRescueReader([&rescue](QString text) { return rescue.parseEncryptedBackup(std::move(text)); });
    const auto unhook = qScopeGuard([] {
        FileDialogs::setOpenPicker({});
        BackupFlows::setRescueReader({});
    });

    session = std::make_unique<DemoSession>(DemoSession::Options{});
    HomeScreen *screen = &openAsTheAppDoes();

    auto *card = window->findChild<ActionCard *>(u"guide_offline_backup"_s);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isVisible());
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->controller().records().size() == 2; }, 10000))
        << picks << " " << currentToastText().toStdString();
    // The file dialog was asked once: one tap leads to one pick, with no second prompt after the
    // file was read.
    EXPECT_EQ(picks, 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return !currentToastText().isEmpty(); }, 5000));
    EXPECT_EQ(currentToastText(), AppLocalizations::of(screen).selfHealSuccess());
    settle();
    QStringList issuers;
    for (const TotpRecord &record : session->controller().records())
        issuers << record.issuer().value_or(QString());
    issuers.sort();
    EXPECT_EQ(issuers, (QStringList{u"GitHub"_s, u"Steam"_s}));
    EXPECT_FALSE(window->findChild<QWidget *>(u"empty_vault_guide"_s)->isVisible());
    EXPECT_EQ(screen->shownIds().size(), 2);
}

// The same card restores a password backup made in Settings, as Settings'
// Import & Restore does: it asks for the password, asks again after a wrong
// one without a new pick, and the records come back.
TEST_F(HomeScreenTest, TheEmptyVaultsOfflineRestoreTakesAPasswordBackup)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath(u"orvane_backup.txt"_s);
    {
        // The inner scope closes the file and so writes its contents out before the restore flow
        // opens the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QList<TotpRecord> records = {rec(u"GitHub"_s, u"octo"_s), rec(u"Steam"_s, u"gamer"_s)};
        const QByteArray payload = BackupRestoreService::buildPayloadJson(records, 1'700'000'000'000, false);
        file.write(BackupRestoreService::encryptAuthenticatedData(QString::fromUtf8(payload), u"pw123456"_s).toUtf8());
    }
    int picks = 0;
    FileDialogs::setOpenPicker([&](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
        ++picks;
        co_return path;
    });
    const auto unhook = qScopeGuard([] { FileDialogs::setOpenPicker({}); });

    session = std::make_unique<DemoSession>(DemoSession::Options{});
    HomeScreen *screen = &openAsTheAppDoes();
    QWidget *top = screen->window();
    // Finds a named widget that is visible and not inside an overlay that is closing. A dialog on
    // its way out can still be visible for a moment and would otherwise be taken for the current
    // one.
    const auto shown = [top](const QString &name) -> QWidget * {
        for (QWidget *w : top->findChildren<QWidget *>(name))
            if (w->isVisible() && !(OverlayEntry::of(w) && OverlayEntry::of(w)->isClosing())) return w;
        return nullptr;
    };
    QTest::mouseClick(window->findChild<ActionCard *>(u"guide_offline_backup"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"field_import_password"_s) != nullptr; }, 10000));
    auto *field = qobject_cast<QLineEdit *>(shown(u"field_import_password"_s));
    ASSERT_TRUE(field);

    field->setText(u"wrong horse"_s);
    QTest::mouseClick(shown(u"btn_import_backup_confirm"_s), Qt::LeftButton);
    auto *dialog = qobject_cast<ImportPasswordDialog *>(shown(u"import_password_dialog"_s));
    ASSERT_TRUE(dialog);
    // The password is checked asynchronously, so the test waits until the dialog is no longer
    // checking before it judges the result of the wrong one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isChecking(); }, 10000));
    // Still open, with the reason under the field; nothing restored.
    EXPECT_TRUE(dialog->isVisible());
    // The same field object, not one of a new dialog: a wrong password keeps the dialog open, and
    // the file does not have to be picked again. `picks` still being 1 at the end confirms it.
    EXPECT_EQ(shown(u"field_import_password"_s), field);
    EXPECT_TRUE(session->controller().records().isEmpty());

    field->setText(u"pw123456"_s);
    QTest::mouseClick(shown(u"btn_import_backup_confirm"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->controller().records().size() == 2; }, 10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return currentToastText() == AppLocalizations::of(screen).selfHealSuccess(); }, 5000))
        << currentToastText().toStdString();
    EXPECT_EQ(picks, 1);
    settle();
    EXPECT_FALSE(window->findChild<QWidget *>(u"empty_vault_guide"_s)->isVisible());
}

TEST_F(HomeScreenTest, WithoutHooksTheGuideImportsNothingAndTheRestoreEndsAsCancelled)
{
    HomeScreen &screen = start({});
    int imported = 0;
    // Just onImported is set, to show that it does not run. The two import cards then do nothing,
    // while the restore card still answers with a toast that says it was cancelled.
    screen.hooks().onImported = [&](QWidget *) { ++imported; };
    QTest::mouseClick(window->findChild<ActionCard *>(u"guide_google_migration"_s), Qt::LeftButton);
    QTest::mouseClick(window->findChild<ActionCard *>(u"guide_third_party_import"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(imported, 0);
    QTest::mouseClick(window->findChild<ActionCard *>(u"guide_offline_backup"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return !currentToastText().isEmpty(); }, 2000));
    EXPECT_EQ(currentToastText(), AppLocalizations::of(&screen).backupImportCancelledOrInvalid());
}

// A large vault replaced by a restore: the list is compared and indexed on a
// worker and shows the restored records once that is done; a change that
// comes while a worker indexes wins over it.
TEST_F(HomeScreenTest, ALargeVaultReplacedByARestoreShowsTheRestoredRecords)
{
    // Counted so that the import and the index take the worker path; with a smaller list the waits
    // below would pass without testing it.
    constexpr int kCount = 2100; // above the size indexed on a worker
    const auto many = [](const QString &prefix) {
        static const char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
        QList<TotpRecord> records;
        for (int i = 0; i < kCount; ++i) {
            // Eight fixed characters followed by the number written in base 32, lowest digit
            // first, so the secrets differ within a list. For 2099 the digits are 19, 1 and 2,
            // which gives "TBC" and then five times "A".
            QString secret = prefix.left(1).toUpper() + u"BSWY3DP"_s;
            for (int n = i, k = 0; k < 8; ++k, n /= 32)
                secret += QLatin1Char(kBase32[n % 32]);
            records.append(rec(prefix + u" %1"_s.arg(i), u"user%1"_s.arg(i), secret));
        }
        return records;
    };
    start({rec(u"Seed"_s, u"seed"_s)});
    // The controller's ids and the screen's ids are compared as sets: the question is whether the
    // screen shows the same records, not in which order.
    const auto activeIds = [this] {
        QSet<qint64> ids;
        for (const TotpRecord &record : session->controller().activeRecords())
            ids.insert(record.id());
        return ids;
    };
    const auto shown = [this] {
        const QList<qint64> ids = home->shownIds();
        return QSet<qint64>(ids.cbegin(), ids.cend());
    };
    runSync(session->controller().importBackupRecords(many(u"Old"_s), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == kCount; }, 30000));

    runSync(session->controller().importBackupRecords(many(u"New"_s), false));
    // The new import replaces the old records at once in the controller, while the screen follows
    // when its worker is done. That is why the first check is immediate and the second one waits.
    ASSERT_EQ(activeIds().size(), kCount);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == activeIds(); }, 30000));
    EXPECT_EQ(idOf(u"Old 0"_s), 0);

    // Two changes in a row: the second list is the one shown.
    runSync(session->controller().importBackupRecords(many(u"Next"_s), false));
    // No wait between the two changes, so the archive arrives while the import's index may still
    // be in work. If that older result were shown last, record 7 would be back in the list and the
    // sets would differ.
    runSync(session->controller().archiveRecord(idOf(u"Next 7"_s)));
    // One fewer than before, 2099, which shows that the archive took effect on the imported list
    // before the screen is compared with it.
    ASSERT_EQ(activeIds().size(), kCount - 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == activeIds(); }, 30000));
}

TEST_F(HomeScreenTest, ThePlaceholderTextsGetTheHeightTheirWrappedLinesNeed)
{
    for (const QLocale &language :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Chinese, QLocale::China)}) {
        locale = language;
        start({rec(u"Alpha"_s, u"a"_s)});
        auto *placeholder = window->findChild<DetailPlaceholder *>();
        ASSERT_NE(placeholder, nullptr);
        const QList<QLabel *> labels = placeholder->findChildren<QLabel *>();
        ASSERT_GE(labels.size(), 3);
        for (QLabel *label : labels) {
            // Labels without word wrap have a fixed single line and no height that depends on
            // their width, so they are left out, as are hidden ones.
            if (!label->isVisible() || !label->wordWrap()) continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->text().toStdString() << " is clipped at width " << label->width();
            EXPECT_TRUE(placeholder->rect().contains(QRect(label->mapTo(placeholder, QPoint()), label->size())));
        }
        auto *tips = window->findChild<QLabel *>(u"desktop_shortcut_tips"_s);
        ASSERT_NE(tips, nullptr);
        EXPECT_TRUE(tips->isVisible());
        // Every sign of the tips is in one of the label's fonts.
        const QString text = tips->text();
        for (const char32_t sign : {U'\u21E7', U'\u2191', U'\u2193'}) {
            ASSERT_TRUE(text.contains(QString::fromUcs4(&sign, 1)));
            bool drawn = false;
            for (const QString &family : tips->font().families()) {
                QFont font(family);
                // Asking for a family that is not installed gives a substitute, so the name is
                // compared first. Only then does the glyph test speak for that family; otherwise a
                // substitute font could hide that the listed ones lack the sign.
                if (QFontInfo(font).family() == family && QFontMetrics(font).inFontUcs4(sign)) drawn = true;
            }
            EXPECT_TRUE(drawn) << "no font of the tips has U+" << std::hex << uint(sign);
        }
        window.reset();
    }
}

TEST_F(HomeScreenTest, TheSearchKeyBadgeSitsInsideTheFieldsRightEnd)
{
    start({rec(u"Alpha"_s, u"a"_s)});
    auto *search = window->findChild<QLineEdit *>(u"home_search_field"_s);
    auto *badge = window->findChild<QLabel *>(u"home_search_key_badge"_s);
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(badge->isVisible());
    // The badge's geometry is relative to its parent and is compared with the field's own
    // rectangle, so it has to be a child of the field. The vertical centres may differ by one
    // pixel, which leaves room for rounding.
    const QRect box = badge->geometry();
    EXPECT_TRUE(search->rect().contains(box));
    EXPECT_GT(box.left(), search->width() / 2);
    EXPECT_NEAR(box.center().y(), search->rect().center().y(), 1);
    // The typed text stops before the badge and the close button.
    EXPECT_GE(search->textMargins().right(), box.width());
    // Once there is text, the close button takes the badge's place at the right end. The two are
    // not shown together, so the text margin checked above has to suffice for one of them at a
    // time.
    QTest::keyClicks(search, u"al"_s);
    auto *close = window->findChild<QPushButton *>(u"btn_close_search"_s);
    EXPECT_TRUE(close->isVisible());
    EXPECT_FALSE(badge->isVisible());
    EXPECT_TRUE(search->rect().contains(close->geometry()));
    EXPECT_GT(close->x(), search->width() / 2);
}

TEST_F(HomeScreenTest, DraggingAFolderShowsWhereItWouldLandAndMovesItOnlyOnRelease)
{
    const FolderManagementDialog::Source source = startWithThreeFolders();
    FolderManagementDialog dialog(source, std::nullopt, nullptr);
    dialog.resize(420, 420);
    // The qualified call picks QWidget's show(), whatever the dialog class itself declares under
    // that name. The dialog needs to be laid out, as the test works with the positions of its
    // rows.
    dialog.QWidget::show();
    settle();
    const auto row = [&](const QString &name) { return dialog.findChild<QWidget *>(u"folder_item_"_s + name); };
    QWidget *alpha = row(u"Alpha"_s);
    QWidget *beta = row(u"Beta"_s);
    QWidget *gamma = row(u"Gamma"_s);
    ASSERT_TRUE(alpha && beta && gamma);
    auto *handle = alpha->findChild<QLabel *>(u"folder_drag_handle"_s);
    ASSERT_NE(handle, nullptr);
    // The pointer over the lower part of a row, as the handle sees it.
    const auto drag = [&](QEvent::Type type, QWidget *over) {
        // Three quarters of the way down a row means a drop after that row. The events all go to
        // the pressed handle, even with the pointer over another row, because the widget that took
        // the press keeps the mouse until the release; its local position is computed from the
        // global one.
        const QPoint global = over->mapToGlobal(QPoint(over->width() / 2, over->height() * 3 / 4));
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(handle->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    const auto markerShown = [&] { return dialog.dropMarker() && dialog.dropMarker()->isVisible(); };

    drag(QEvent::MouseButtonPress, alpha);
    EXPECT_NE(alpha->graphicsEffect(), nullptr) << "the dragged row rises";
    drag(QEvent::MouseMove, alpha);
    EXPECT_FALSE(markerShown()) << "over its own place nothing would move";
    drag(QEvent::MouseMove, gamma);
    ASSERT_TRUE(markerShown());
    // The marker's place is compared with the row's lower edge with a pixel of tolerance. Over
    // Gamma it has to stand after the last row, and over Beta in the gap between Beta and Gamma.
    EXPECT_GE(dialog.dropMarker()->y(), gamma->geometry().bottom() - 1) << "after the last row";
    drag(QEvent::MouseMove, beta);
    ASSERT_TRUE(markerShown());
    EXPECT_GE(dialog.dropMarker()->y(), beta->geometry().bottom() - 1);
    EXPECT_LE(dialog.dropMarker()->geometry().bottom(), gamma->geometry().top() + 1) << "between Beta and Gamma";
    EXPECT_EQ(dialog.orderedFolders(), (QStringList{u"Alpha"_s, u"Beta"_s, u"Gamma"_s}))
        << "nothing moves before the drop";

    drag(QEvent::MouseButtonRelease, beta);
    settle();
    // Released over the lower part of Beta, so Alpha lands directly after Beta. The earlier pass
    // over Gamma left nothing behind: the place at the release decides.
    EXPECT_EQ(dialog.orderedFolders(), (QStringList{u"Beta"_s, u"Alpha"_s, u"Gamma"_s}));
    EXPECT_FALSE(markerShown());
}

TEST_F(HomeScreenTest, EveryFolderChipScrollsWhollyIntoViewBeforeTheManageButton)
{
    const QStringList folders = {u"Personal"_s, u"Work projects"_s, u"Finance"_s, u"Social media"_s,
                                 u"Gaming"_s,   u"Shopping"_s,      u"家庭"_s};
    QList<TotpRecord> records;
    for (const QString &folder : folders)
        records << rec(folder, u"user"_s, u"JBFHX9CSUMMI2IFV"_s, folder);
    // One record without a folder, so that the unclassified chip exists too. It comes last in
    // chipNames and is the one that has to scroll the furthest.
    records << rec(u"Loose"_s, u"user"_s);
    QStringList chipNames = {u"folder_chip_all"_s};
    // The chips' names are put in sorted order, so the strip is scrolled in one direction for the
    // most part and the loop meets the chips from left to right.
    for (const QString &folder : FolderUtils::sortFolders(folders))
        chipNames << u"folder_chip_"_s + folder;
    chipNames << u"folder_chip_unclassified"_s;

    for (const QLocale &language :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Chinese, QLocale::China)}) {
        for (const QSize size : {QSize(440, 700), QSize(960, 680)}) {
            SCOPED_TRACE(language.name().toStdString() + " " + std::to_string(size.width()));
            window.reset();
            session.reset();
            openStore();
            locale = language;
            start(records, size);
            auto *bar = window->findChild<QWidget *>(u"folder_filter_bar"_s);
            ASSERT_NE(bar, nullptr);
            auto *fade = bar->findChild<QWidget *>(u"folder_bar_fade"_s);
            ASSERT_NE(fade, nullptr);
            auto *viewport = bar->findChild<QScrollArea *>()->viewport();

            for (const QString &name : chipNames) {
                // Chips are rebuilt by each tap: look the chip up afresh.
                const auto chip = [&] { return bar->findChild<QPushButton *>(name); };
                ASSERT_NE(chip(), nullptr) << name.toStdString();
                const auto chipRect = [&] { return QRect(chip()->mapTo(bar, QPoint()), chip()->size()); };
                // Turn the mouse wheel over the strip until the chip stands clear.
                for (int notch = 0; notch < 40 && (chipRect().right() >= fade->x() || chipRect().left() < 0); ++notch) {
                    const QPoint at = viewport->rect().center();
                    // 120 is one notch of a usual wheel in Qt's units of an eighth of a degree. A
                    // chip cut off at the left turns the wheel one way, a chip under the fade at
                    // the right the other way; 40 notches are the limit, so a strip that does not
                    // move ends in a failed check and not in an endless loop.
                    const int turn = chipRect().left() < 0 ? 120 : -120;
                    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(viewport, &wheel);
                }
                const int scrolled = bar->findChild<QScrollArea *>()->horizontalScrollBar()->value();
                const QRect shown = chipRect();
                EXPECT_GE(shown.left(), 0) << name.toStdString();
                EXPECT_LT(shown.right(), fade->x()) << name.toStdString() << " stays under the Manage button";
                const QPoint centre = chip()->mapTo(window.get(), chip()->rect().center());
                // Asks the window which widget really lies at the chip's centre. Geometry alone
                // would not notice the fade or the button lying on top of the chip and taking the
                // click.
                QWidget *hit = window->childAt(centre);
                EXPECT_TRUE(hit == chip() || chip()->isAncestorOf(hit)) << name.toStdString();
                QTest::mouseClick(chip(), Qt::LeftButton);
                settle();
                ASSERT_NE(chip(), nullptr);
                EXPECT_TRUE(chip()->isChecked()) << name.toStdString();
                // A bolder selected chip may change the strip's width: only
                // a strip now narrower than the scroll position moves.
                const QScrollBar *after = bar->findChild<QScrollArea *>()->horizontalScrollBar();
                // If the strip stood at 300 and its maximum is now 280, it has to be at 280; with
                // a maximum of 320 it has to stay at 300. So tapping a chip does not throw the
                // strip back to its start, even though the chips are rebuilt.
                EXPECT_EQ(after->value(), std::min(scrolled, after->maximum()))
                    << "the strip stays where it was tapped";
                EXPECT_TRUE(chip()->hasFocus()) << name.toStdString();
            }
        }
    }
}

// Whatever the window's width, and as it changes, the chips show only left of
// the Manage button: the strip is cut at its own edge, never under the button.
TEST_F(HomeScreenTest, TheChipStripEndsBeforeTheManageButtonAtEveryWidth)
{
    QList<TotpRecord> records;
    for (const QString &folder : {u"Personal"_s, u"Work projects"_s, u"Finance"_s, u"Social media"_s, u"家庭"_s})
        records << rec(folder, u"user"_s, u"JBFHX9CSUMMI2IFV"_s, folder);
    for (const QLocale &language :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Chinese, QLocale::China)}) {
        SCOPED_TRACE(language.name().toStdString());
        window.reset();
        session.reset();
        openStore();
        locale = language;
        start(records, QSize(960, 680));
        auto *bar = window->findChild<QWidget *>(u"folder_filter_bar"_s);
        ASSERT_NE(bar, nullptr);
        auto *manage = bar->findChild<QPushButton *>(u"more_folders_floating_button"_s);
        ASSERT_NE(manage, nullptr);
        auto *strip = bar->findChild<QScrollArea *>();
        ASSERT_NE(strip, nullptr);
        // The widths go up and then straight from 1400 back to 440, so the strip has to shrink
        // again as well as grow. The window is resized in place and not built anew.
        for (const int width : {440, 520, 640, 960, 1400, 440}) {
            SCOPED_TRACE(width);
            window->resize(width, 700);
            settle();
            // Both rectangles are mapped to the bar, as the viewport and the button have different
            // parents. QRect's right() is the last pixel inside, so a button flush with the edge
            // ends at width minus 1.
            const QRect button(manage->mapTo(bar, QPoint()), manage->size());
            const QRect shown(strip->viewport()->mapTo(bar, QPoint()), strip->viewport()->size());
            EXPECT_TRUE(manage->isVisible());
            EXPECT_LE(button.right(), bar->width() - 1) << "Manage stands whole";
            EXPECT_GE(shown.width(), 0);
            EXPECT_LT(shown.right(), button.left()) << "the chips' visible area ends before Manage";
            for (QPushButton *chip : strip->widget()->findChildren<QPushButton *>()) {
                if (!chip->isVisible()) continue;
                // The chip's rectangle cut down to the viewport is the part the user can see. A
                // chip may well reach under the button in its own coordinates; what counts is that
                // this part is clipped away.
                const QRect seen = QRect(chip->mapTo(bar, QPoint()), chip->size()) & shown;
                EXPECT_FALSE(seen.intersects(button)) << chip->objectName().toStdString();
            }
            // A narrow window cannot show every chip: the strip scrolls.
            if (width == 440) {
                EXPECT_GT(strip->horizontalScrollBar()->maximum(), 0);
            }
        }
    }
}

TEST_F(HomeScreenTest, TheOfflineBannerKeepsThePagesSideSpace)
{
    for (const QSize size : {QSize(440, 700), QSize(960, 680), QSize(1400, 900)}) {
        SCOPED_TRACE(std::to_string(size.width()));
        window.reset();
        session.reset();
        openStore();
        start({rec(u"A"_s, u"a"_s, u"JBFHX9CSUMMI2IFV"_s, u"Work"_s)}, size);
        // Returns a widget's rectangle in window coordinates. A name that is not found is reported
        // as a failure and gives an empty rectangle, so the comparison fails as well instead of
        // crashing on null.
        const auto box = [&](const char *name) {
            auto *widget = window->findChild<QWidget *>(QString::fromLatin1(name));
            EXPECT_NE(widget, nullptr) << name;
            return widget ? QRect(widget->mapTo(window.get(), QPoint()), widget->size()) : QRect();
        };
        const QRect banner = box("home_offline_banner");
        ASSERT_TRUE(window->findChild<QWidget *>(u"home_offline_banner"_s)->isVisible());
        // The same side space as the search field on the left and the
        // folder bar's Manage button on the right.
        EXPECT_EQ(banner.left(), box("home_search_field").left());
        EXPECT_EQ(banner.right(), box("more_folders_floating_button").right());
    }
}

// The sign-in page and the registration page it leads to, opened from the
// banner of the signed-out home screen, paint the whole window: where the home
// screen shows its banner and list, the page shows its own background.
TEST_F(HomeScreenTest, TheSignInPageOpenedFromTheHomeScreenCoversItWhole)
{
    struct Case
    {
        const char *name;
        AppThemeMode theme;
        bool registration; // the registration page, opened from the sign-in page
    };
    const QList<Case> cases{
        {"sign-in, light", AppThemeMode::light, false},
        {"sign-in, dark", AppThemeMode::dark, false},
        {"registration, light", AppThemeMode::light, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The theme belongs to the application, not to the window, so it stays in force for later
        // tests; the light theme is put back after the loop.
        AppTheme::apply(qApp, c.theme);
        DemoSession::Options options;
        options.records = {rec(u"Alpha"_s, u"alice@example.com"_s), rec(u"Bravo"_s, u"bob@example.com"_s),
                           rec(u"Charlie"_s, u"carol@example.com"_s)};
        session = std::make_unique<DemoSession>(options);
        openAsTheAppDoes();
        const QColor background = AppTheme::colors(AppTheme::isDark()).background;

        // Points down the left side of the window, outside the page's centred
        // column, where the home screen draws something of its own.
        const QImage before = window->grab().toImage();
        QList<QPoint> covered;
        // Samples ten columns, x from 40 to 184 in steps of 16, in rows 6 pixels apart, and keeps
        // the points where the home screen shows something other than the plain background. Just
        // these can prove that the page covers what was there.
        for (int y = 8; y < before.height() - 8; y += 6) {
            for (int x = 40; x < 200; x += 16) {
                if (before.pixelColor(x, y) != background) covered.append(QPoint(x, y));
            }
        }
        // With few or no points the count at the end would be 0 whatever the page does, so the
        // test first makes sure that it has enough of them.
        ASSERT_GT(covered.size(), 20) << "the home screen shows nothing left of the page's column";

        auto *signIn = window->findChild<QPushButton *>(u"btn_banner_login_sync"_s);
        ASSERT_TRUE(signIn && signIn->isVisible());
        QTest::mouseClick(signIn, Qt::LeftButton);
        LoginScreen *login = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                login = window->findChild<LoginScreen *>();
                return login && login->isVisible() && !login->rect().isEmpty();
            },
            5000));
        // It speaks the window's language, as the home screen does.
        EXPECT_EQ(login->findChild<QPushButton *>(u"tab_password_login"_s)->accessibleName(), u"Password Login"_s);
        if (c.registration) {
            // The registration page takes the place of the sign-in page inside the same
            // LoginScreen, so the position check and the picture below work for both without a new
            // lookup.
            login->openRegistration();
            ASSERT_TRUE(QTest::qWaitFor([&] { return login->currentPage()->objectName() == u"register_screen"_s; }));
        }
        // The page has slid in to fill the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return login->mapTo(window.get(), QPoint(0, 0)) == QPoint(0, 0); }, 5000));
        settle();

        const QImage after = window->grab().toImage();
        // At the kept points the page has to show its own background. A point with another colour
        // means that the home screen's banner or list is still visible through or beside the page.
        int showingThrough = 0;
        for (const QPoint &point : std::as_const(covered)) {
            if (after.pixelColor(point) != background) ++showingThrough;
        }
        EXPECT_EQ(showingThrough, 0) << "of " << covered.size() << " points";

        // The page is closed like a cancelled one before the window goes, so the code waiting for
        // its result ends while the screen and the session are still there.
        if (OverlayEntry *top = OverlayEntry::topOf(OverlayLayer::hostFor(home))) top->finish(std::nullopt);
        settle();
        window.reset();
        session.reset();
    }
    AppTheme::apply(qApp, AppThemeMode::light);
}

namespace {

// Besides the ideographs, two ranges with Chinese punctuation and full-width forms are included,
// so a text whose Chinese part is just a full-width colon or a bracket is noticed too.
bool homeLiveHasCjk(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

// Every text a shown widget under `root` carries: label, button, placeholder,
// tool tip, accessible name.
QStringList homeLiveTexts(QWidget *root)
{
    QStringList texts;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // isVisibleTo(root) asks whether the widget would show if the root did, so a widget inside
        // a hidden view is left out. `root` itself is not among its own children and its texts are
        // not collected.
        if (!widget->isVisibleTo(root)) continue;
        texts << widget->toolTip() << widget->accessibleName();
        if (auto *label = qobject_cast<QLabel *>(widget)) texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) texts << button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) texts << edit->placeholderText();
    }
    texts.removeAll(QString());
    return texts;
}

// The colours of the brightness left that the other one does not share,
// found in a shown widget's own style sheet.
QStringList homeLiveStaleColours(QWidget *root, bool nowDark)
{
    const auto names = [](const AppColors &c) {
        return QStringList{
            c.accentContainer.name(), c.background.name(), c.surfaceVariant.name(), c.text.name(), c.textMuted.name(),
            c.outline.name(),         c.link.name()};
    };
    // Colours that both themes share are skipped, since finding one says nothing about which theme
    // a view was styled for. The style sheet is lowered because QColor::name() gives the #rrggbb
    // form in lower case.
    const QStringList current = names(AppTheme::colors(nowDark));
    QStringList stale;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root)) continue;
        const QString sheet = widget->styleSheet().toLower();
        for (const QString &name : names(AppTheme::colors(!nowDark))) {
            if (!current.contains(name) && sheet.contains(name))
                stale << widget->objectName() + u'(' + QString::fromLatin1(widget->metaObject()->className()) +
                             u"): "_s + name;
        }
    }
    return stale;
}

} // namespace

// The settings page's language picker changes the controller's language and
// the root view installs it: every view alive follows at once, the banner,
// the guide, the folder bar, the detail panel and its placeholder included.
TEST_F(HomeScreenTest, ALanguageSwitchReachesEveryViewAliveAtOnce)
{
    // A state of the screen in which a different set of views is alive. `selected` is empty when
    // no record is chosen; `shown` is checked first, so that a case cannot pass because its views
    // were not on screen.
    struct Case
    {
        const char *name;
        QList<TotpRecord> records;
        QString selected;  // issuer of the record shown in the detail panel
        QStringList shown; // object names that must be on screen
    };
    const QList<Case> cases{
        {"an empty vault with its guide", {}, {}, {u"home_offline_banner"_s, u"empty_vault_guide"_s}},
        {"records, none selected",
         {rec(u"Alpha"_s, u"a"_s, u"JBFHX9CSUMMI2IFV"_s, u"Work"_s), rec(u"Beta"_s, u"b"_s)},
         {},
         {u"home_offline_banner"_s, u"folder_filter_bar"_s, u"totp_detail_placeholder"_s}},
        {"a record in the detail panel",
         {rec(u"Alpha"_s, u"a"_s, u"JBFHX9CSUMMI2IFV"_s, u"Work"_s),
          rec(u"Beta"_s, u"b"_s)
              .copyWith({.password = u"pw-pw-pw"_s, .websiteUrl = u"beta.example"_s, .notes = u"kept"_s})},
         u"Beta"_s,
         {u"home_offline_banner"_s, u"folder_filter_bar"_s, u"totp_detail_panel"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        session.reset();
        openStore();
        start(c.records);
        // The fixture has no root view, so the connection below plays its part. The window is its
        // context object: the connection ends with the window and cannot install a language on one
        // that is gone.
        SessionController &controller = session->controller();
        // The root view's part: the window speaks the controller's language.
        QObject::connect(&controller, &SessionController::changed, window.get(),
                         [this, &controller] { AppLocalizationsDelegate::install(window.get(), controller.locale()); });
        if (!c.selected.isEmpty()) home->setSelectedId(idOf(c.selected));
        settle();
        for (const QString &name : c.shown) {
            auto *widget = window->findChild<QWidget *>(name);
            ASSERT_TRUE(widget && widget->isVisible()) << name.toStdString();
        }

        // A toast still showing follows too.
        home->showSaved(u"Alpha"_s);
        // The picker's language is given without a territory, while the expected texts come from
        // the one for China; both have to lead to the same texts.
        runSync(controller.setLocale(QLocale(QLocale::Chinese)));
        settle();
        const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
        EXPECT_EQ(currentToastText(), zh.savedNotice(u"Alpha"_s));
        // Returns the text of a label or a button, and a note with the name when the widget is
        // neither or is not found, so that the failing comparison says which one it was.
        const auto text = [&](const QString &name) {
            auto *widget = window->findChild<QWidget *>(name);
            if (auto *label = qobject_cast<QLabel *>(widget)) return label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(widget)) return button->text();
            return u"(no %1)"_s.arg(name);
        };
        EXPECT_EQ(text(u"home_offline_banner_title"_s), zh.offlineVault());
        EXPECT_EQ(text(u"btn_banner_login_sync"_s), buttonLabel(zh.loginOrSync()));
        EXPECT_EQ(window->findChild<QLineEdit *>(u"home_search_field"_s)->placeholderText(),
                  zh.searchCredentialsHint());
        if (c.records.isEmpty()) {
            EXPECT_EQ(text(u"empty_vault_title"_s), zh.noRecords());
            EXPECT_EQ(window->findChild<ActionCard *>(u"guide_offline_backup"_s)->title(),
                      zh.restoreFromOfflineBackup());
        } else {
            EXPECT_EQ(text(u"more_folders_floating_button"_s), u"☰ "_s + zh.manageFolders());
            // The chip's text has its count after two spaces; section() takes the part before it,
            // so the check looks at the translated name and not at the number.
            EXPECT_EQ(text(u"folder_chip_all"_s).section(u"  "_s, 0, 0), u"▦ "_s + zh.all());
        }
        if (c.selected.isEmpty() && !c.records.isEmpty()) {
            EXPECT_EQ(text(u"totp_detail_placeholder_title"_s), zh.selectCredentialHint());
        }
        if (!c.selected.isEmpty()) {
            auto *panel = window->findChild<QWidget *>(u"totp_detail_panel"_s);
            EXPECT_EQ(panel->findChild<QWidget *>(u"totp_detail_more_button"_s)->toolTip(), zh.more());
            const QStringList panelTexts = homeLiveTexts(panel);
            EXPECT_TRUE(panelTexts.contains(zh.account())) << panelTexts.join(u" | "_s).toStdString();
            EXPECT_TRUE(panelTexts.contains(zh.copy())) << panelTexts.join(u" | "_s).toStdString();
        }

        // And back: not one text of the screen is left in Chinese.
        runSync(controller.setLocale(QLocale(QLocale::English)));
        settle();
        EXPECT_EQ(currentToastText(), AppLocalizations(locale).savedNotice(u"Alpha"_s));
        AppToast::hide();
        // Going back to English looks at each shown text and not at a few chosen ones. A view that
        // updates in one direction but keeps a text from the Chinese state shows up here by its
        // wording.
        QStringList chinese;
        for (const QString &shown : homeLiveTexts(window.get())) {
            if (homeLiveHasCjk(shown)) chinese << shown;
        }
        EXPECT_TRUE(chinese.isEmpty()) << chinese.join(u" | "_s).toStdString();
        EXPECT_EQ(text(u"btn_banner_login_sync"_s), buttonLabel(AppLocalizations(locale).loginOrSync()));
    }
}

// Dark to light and back: what a view coloured itself follows at once.
TEST_F(HomeScreenTest, AThemeSwitchReachesEveryViewAliveAtOnce)
{
    start({rec(u"Alpha"_s, u"a"_s, u"JBFHX9CSUMMI2IFV"_s, u"Work"_s),
           rec(u"Beta"_s, u"b"_s).copyWith({.websiteUrl = u"beta.example"_s})});
    home->setSelectedId(idOf(u"Beta"_s));
    settle();
    // Each direction runs twice, so a view that follows the first change and then stops listening
    // is found. The order ends with light, which leaves the application's theme as the other tests
    // expect it.
    for (const bool dark : {true, false, true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
        settle();
        // Looks for colours of the theme just left in the style sheets that widgets set for
        // themselves. These are plain text made earlier, so they keep the old colours unless the
        // view writes them again.
        const QStringList stale = homeLiveStaleColours(window.get(), dark);
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u" | "_s).toStdString();
        const AppColors colours = AppTheme::colors(dark);
        auto *chip = window->findChild<QPushButton *>(u"folder_chip_Work"_s);
        ASSERT_TRUE(chip);
        EXPECT_TRUE(chip->styleSheet().contains(colours.surface.name())) << chip->styleSheet().toStdString();
        auto *url = window->findChild<QLabel *>(u"totp_url_text"_s);
        ASSERT_TRUE(url);
        // The link's colour is held in the label's palette and not in a style sheet, so the search
        // above cannot see it; it is read through the role the label draws its text with.
        EXPECT_EQ(url->palette().color(url->foregroundRole()), dark ? QColor(0xFF60A5FA) : QColor(0xFF2563EB));
    }
}
