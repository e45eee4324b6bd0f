/*
 * Drives the quick fill palette and its options dialog through real key presses and clicks in a
 * shown window, with the host, the clipboard, the timers and the clock replaced by fakes. A test
 * calls start() to build a demo session and a window, then openPalette() to show the palette over
 * `content`, and then reads what reached the fakes: the guarded clipboard, the plain copies or the
 * recorded host calls. Closing is asynchronous, so tests wait for isOpen() to turn false and flush
 * deferred deletions before they open another palette in the same window. The singletons for
 * storage, clipboard guard and autofill are set up anew in SetUp() and reset in TearDown(). The
 * later tests switch language or theme while a dialog or toast is showing and compare its texts
 * before and after.
 */
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/platform/shortcut_keys.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/autofill/desktop_autofill_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/detached_task.h"
#include "core/utils/platform_utils.h"
#include "features/quick_fill/desktop_quick_fill_dialog.h"
#include "features/quick_fill/quick_fill_launcher.h"
#include "features/quick_fill/quick_fill_options.h"
#include "features/session/session_controller.h"
#include "features/totp/home/home_screen.h"
#include "gui/live_switch_checks.h"
#include "gui/toast_text.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/fake_device_host.h"
#include "support/fake_timers.h"
#include "support/wait_until.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <openssl/evp.h>
#include <openssl/hmac.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The palette's clock and the reference code both use this moment, so an expected code cannot
// expire during a test. It lies 7 seconds into a 30-second step.
const QDateTime kQuickFillNow(QDate(2026, 5, 1), QTime(8, 0, 7));

// `changes` carries the optional fields such as password, secret or notes. Issuer and name are
// written last and replace whatever it held for them.
TotpRecord quickFillDemoRecord(const QString &issuer, const QString &name, TotpRecordChanges changes = {})
{
    changes.issuer = issuer;
    changes.name = name;
    return TotpRecord().copyWith(changes);
}

// RFC 6238 with SHA-1, 6 digits, 30 s, computed here without the app's code.
QString quickFillReferenceCode(const QByteArray &key, const QDateTime &at)
{
    // Whole 30-second steps since the epoch: 59 s gives 1 and 60 s gives 2, so times within one
    // step share a code.
    quint64 counter = static_cast<quint64>(at.toSecsSinceEpoch() / 30);
    unsigned char message[8];
    // The counter is hashed as eight bytes with the highest first, hence the filling from the end.
    // A counter of 0x0102 puts 0x02 into message[7], 0x01 into message[6] and zeros before them.
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.constData(), static_cast<int>(key.size()), message, sizeof message, digest, &length);
    // The low four bits of the last byte give 0 to 15. A SHA-1 digest has 20 bytes, so the four
    // bytes read from there end at index 18 at the latest.
    const int offset = digest[length - 1] & 0x0f;
    // Masking the top bit leaves a 31-bit number, so the sign of the shifted int plays no part in
    // the remainder.
    const quint32 binary =
        ((digest[offset] & 0x7f) << 24) | (digest[offset + 1] << 16) | (digest[offset + 2] << 8) | digest[offset + 3];
    // Leading zeros belong to the code: a value of 5000042 leaves 42 and becomes "000042".
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// Holds the fakes and the objects under test. Lambdas given to the fakes and to the singletons
// capture `this`, so TearDown() has to reset those singletons before the members go.
class DesktopQuickFillDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Code that depends on the platform takes its Linux branch here, whichever system runs the
        // tests.
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        // Storage starts empty in a temporary directory, so switches stored by one test do not
        // reach the next, and the defaults can be checked.
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
        // Stands in for the host's guarded copy. Since `guardedWrites` is raised here and nowhere
        // else, it tells a guarded copy from a plain one.
        host.answer(u"copySensitiveClipboard"_s, [this](const MethodCall &call) {
            clipboard = call.argument(u"text"_s).toString();
            ++guardedWrites;
            return MethodResult::success(true);
        });
        ClipboardGuardService::Dependencies deps;
        // With fake timers a test moves the guard's time forward itself instead of waiting for it.
        deps.timers = timers.factory();
        deps.messenger = host.messenger();
        // Reads and writes go to the same string that the host answer above fills, so the guard
        // finds on the clipboard what was copied through the host.
        deps.clipboard.readText = [this] { return clipboard; };
        deps.clipboard.writeText = [this](const QString &text) { clipboard = text; };
        ClipboardGuardService::resetInstanceForTesting(std::move(deps));
        DesktopAutofillService::resetInstanceForTesting(host.messenger());
    }

    void TearDown() override
    {
        AppToast::hide();
        // A test may end with the palette open, or with the window already reset, so both are
        // looked up before closing.
        if (QWidget *entry = window ? window->findChild<QWidget *>(u"desktop_quick_fill_overlay"_s) : nullptr)
            Overlay::close(entry->findChild<DesktopQuickFillDialog *>());
        // isOpen() is static. A palette still counted as open would carry over into the next test.
        EXPECT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
        // The window goes before the session, because widgets in it were given a reference to the
        // session's controller.
        window.reset();
        session.reset();
        // Drops the instances that hold the fake messenger and, in the guard's case, lambdas on
        // this fixture.
        DesktopAutofillService::resetInstanceForTesting();
        ClipboardGuardService::resetInstanceForTesting();
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // Each record covers one case: GitHub has a user name and a password with outer blanks and
    // non-ASCII letters, Amazon has a secret but no password, Bank has neither and an empty name,
    // and Dropbox has a password made of blanks. The list is deliberately not in the order the
    // palette shows.
    static QList<TotpRecord> sample()
    {
        return {
            quickFillDemoRecord(u"GitHub"_s, u"alice@example.com"_s, {.password = u"  p@ss 密码 Ä "_s}),
            quickFillDemoRecord(u"Amazon"_s, u"carol"_s, {.secret = u"JBFHX9CSUMMI2IFV"_s}),
            quickFillDemoRecord(u"Bank"_s, u""_s, {.notes = u"branch"_s}),
            quickFillDemoRecord(u"Dropbox"_s, u"dave"_s, {.password = u"   "_s}),
        };
    }

    // Builds the session and a window in `locale`. A test that calls it again first resets the
    // window and then the session, so that the old widgets do not outlive their controller. A
    // failed assertion in here leaves this function but not the calling test.
    void start(QList<TotpRecord> records = sample(), QLocale locale = QLocale(QLocale::English))
    {
        DemoSession::Options options;
        options.records = std::move(records);
        session = std::make_unique<DemoSession>(options);
        window = std::make_unique<QWidget>();
        AppLocalizationsDelegate::install(window.get(), locale);
        window->resize(960, 680);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content = new QWidget(window.get());
        layout->addWidget(content);
        window->show();
        // The search field can take the focus only in an active window, and openPalette() waits
        // for that focus.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Opens the palette and waits until it can take keys. It needs start() first, and returns null
    // when no palette appears, so callers assert on the result.
    DesktopQuickFillDialog *openPalette()
    {
        DesktopQuickFillDialog::Dependencies deps;
        deps.clock = [] { return kQuickFillNow; };
        // Plain copies are collected in a list of their own and leave `clipboard` untouched, so a
        // test can tell which way a text took.
        deps.copyPlain = [this](const QString &text) { plainCopies.append(text); };
        // Records whether the palette was already closed, gone or hidden when unlocking was asked
        // for. A call made while it still shows counts as too early.
        deps.unlockVault = [this](QWidget *, SessionController &) -> QCoro::Task<> {
            // Opened only once the palette is gone.
            if (!DesktopQuickFillDialog::isOpen() || window->findChild<DesktopQuickFillDialog *>() == nullptr ||
                !window->findChild<DesktopQuickFillDialog *>()->isVisible())
                ++unlockCalls;
            else
                ++unlockCallsTooEarly;
            co_return;
        };
        // The check is replaced just for locked tests; otherwise the palette keeps its default
        // one.
        if (locked) deps.vaultLocked = [] { return true; };
        // The task of show() lasts as long as the palette is open, so it runs detached; awaiting
        // it here would hold up the keys that close the palette.
        startDetached(DesktopQuickFillDialog::show(content, session->controller(), deps), "test palette");
        DesktopQuickFillDialog *palette = nullptr;
        // A fatal assertion returns without a value, which this function's return type does not
        // allow, so it sits in a lambda. Its failure ends the lambda alone, hence the null check
        // that follows.
        [&] { ASSERT_EVENTUALLY((palette = window->findChild<DesktopQuickFillDialog *>()) != nullptr); }();
        // While the vault is locked the search field is disabled and cannot get the focus, so
        // there is nothing to wait for.
        if (palette && !locked) {
            auto *search = palette->findChild<QLineEdit *>(u"desktop_quick_fill_search"_s);
            [&] { ASSERT_EVENTUALLY(search->hasFocus()); }();
        }
        return palette;
    }

    QLineEdit *search(DesktopQuickFillDialog *palette)
    {
        return palette->findChild<QLineEdit *>(u"desktop_quick_fill_search"_s);
    }

    // The issuers in the order of the palette's rows; a record without an issuer gives an empty
    // string.
    QStringList rowIssuers(const DesktopQuickFillDialog *palette)
    {
        QStringList issuers;
        for (int i = 0; i < palette->model().count(); ++i)
            issuers.append(palette->model().recordAt(i).issuer().value_or(QString()));
        return issuers;
    }

    // Brings a record to the first row, which a filter selects, by typing its issuer. The keys are
    // added to whatever the field holds, so the field should be empty beforehand.
    void selectIssuer(DesktopQuickFillDialog *palette, const QString &issuer)
    {
        QTest::keyClicks(search(palette), issuer);
        ASSERT_EQ(rowIssuers(palette).value(0), issuer);
    }

    QTemporaryDir dir;
    FakeDeviceHost host;
    FakeTimers timers;
    // The fake clipboard, written by the guarded host copy and by the guard itself, for instance
    // when it clears.
    QString clipboard;
    int guardedWrites = 0;
    QStringList plainCopies;
    int unlockCalls = 0;
    int unlockCallsTooEarly = 0;
    // Read by openPalette() when it is called, so a test sets it before opening.
    bool locked = false;
    std::unique_ptr<DemoSession> session;
    std::unique_ptr<QWidget> window;
    // Owned by `window`, and replaced by the next start(); it must not be used after
    // window.reset().
    QWidget *content = nullptr;
};

} // namespace

// The keys go to the search field throughout: the arrows move the selection in the list while
// letters narrow it.
TEST_F(DesktopQuickFillDialogTest, FilterKeepsMatchesAndArrowsWrap)
{
    start();
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    // Sorted by issuer, unlike the order in sample().
    EXPECT_EQ(rowIssuers(palette), (QStringList{u"Amazon"_s, u"Bank"_s, u"Dropbox"_s, u"GitHub"_s}));

    QTest::keyClick(search(palette), Qt::Key_Up); // from the first row to the last
    EXPECT_EQ(palette->model().currentIndex(), 3);
    QTest::keyClick(search(palette), Qt::Key_Down); // and back to the first
    EXPECT_EQ(palette->model().currentIndex(), 0);
    QTest::keyClick(search(palette), Qt::Key_Down);
    EXPECT_EQ(palette->model().currentIndex(), 1);

    QTest::keyClicks(search(palette), u"git"_s);
    EXPECT_EQ(rowIssuers(palette), QStringList{u"GitHub"_s});
    // Row 1 was selected before the filter; with a single match left the selection has to return
    // to row 0.
    EXPECT_EQ(palette->model().currentIndex(), 0);

    // The field still holds "git", so the query is now "gitzzz" and matches nothing.
    QTest::keyClicks(search(palette), u"zzz"_s);
    auto *empty = palette->findChild<QLabel *>(u"desktop_quick_fill_empty"_s);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), u"No matching credentials found"_s);
    QTest::keyClick(search(palette), Qt::Key_Return); // nothing to act on
    EXPECT_TRUE(DesktopQuickFillDialog::isOpen());
    EXPECT_EQ(guardedWrites, 0);
}

// With many records the selected row is always in view: the arrows (also
// where they wrap), Page Down and Page Up (a page of the rows the list
// shows, stopping at the ends), End and Home. What then acts is that row.
TEST_F(DesktopQuickFillDialogTest, TheSelectedRowIsAlwaysInViewWithManyRecords)
{
    // The three-digit numbers make the order by name equal to the order by number: row 17 is
    // "Service 017" with the password "pw17". The copied password thus tells which row acted.
    QList<TotpRecord> records;
    for (int i = 0; i < 300; ++i)
        records << quickFillDemoRecord(u"Service %1"_s.arg(i, 3, 10, QLatin1Char('0')), u"user%1"_s.arg(i),
                                       {.password = u"pw%1"_s.arg(i)});
    start(records);
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->model().count(), 300);
    QListView *list = palette->listView();
    ASSERT_EVENTUALLY(!palette->rowRect(0).isEmpty());
    // The row's rectangle has to lie wholly inside the viewport; a row cut off at an edge does not
    // count as in view.
    const auto wholeInView = [&](int row) {
        const QRect rect = palette->rowRect(row);
        return rect.isValid() && list->viewport()->rect().contains(rect);
    };
    // Rows that fit completely, rounded down: a viewport of 500 with rows of 60 would give 8. The
    // next check ensures that a page step differs from a single arrow step.
    const int page = list->viewport()->height() / DesktopQuickFillDialog::kRowHeight;
    ASSERT_GT(page, 2);
    // One chain, in which each entry starts where the one before ended. With a page of 6 the
    // selection goes 60, 66, 60, 299, 299, 0, 299, 287, 0, 0, 18, 17. Page keys stop at the ends,
    // while the arrows wrap. A changed or inserted step shifts the expectations after it.
    const struct
    {
        Qt::Key key;
        int times;
        int selected;
    } steps[] = {
        {Qt::Key_Down, 60, 60}, {Qt::Key_PageDown, 1, 60 + page},    {Qt::Key_PageUp, 1, 60},
        {Qt::Key_End, 1, 299},  {Qt::Key_PageDown, 1, 299},          {Qt::Key_Down, 1, 0},
        {Qt::Key_Up, 1, 299},   {Qt::Key_PageUp, 2, 299 - 2 * page}, {Qt::Key_Home, 1, 0},
        {Qt::Key_PageUp, 1, 0}, {Qt::Key_PageDown, 3, 3 * page},     {Qt::Key_Up, 1, 3 * page - 1},
    };
    for (const auto &step : steps) {
        for (int i = 0; i < step.times; ++i)
            QTest::keyClick(search(palette), step.key);
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        EXPECT_EQ(palette->model().currentIndex(), step.selected);
        EXPECT_TRUE(wholeInView(step.selected));
    }
    // The navigation keys left the query empty, so the list was not filtered along the way.
    EXPECT_EQ(search(palette)->text(), QString());
    QTest::keyClick(search(palette), Qt::Key_Return);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    // The row left selected by the last step acts: with a page of 6 that is "pw17".
    EXPECT_EQ(clipboard, u"pw%1"_s.arg(3 * page - 1));
}

TEST_F(DesktopQuickFillDialogTest, EnterCopiesThePasswordAsStoredThroughTheGuard)
{
    start();
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    selectIssuer(palette, u"GitHub"_s);
    QTest::keyClick(search(palette), Qt::Key_Return);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    EXPECT_EQ(clipboard, u"  p@ss 密码 Ä "_s); // not trimmed
    EXPECT_EQ(guardedWrites, 1);
    EXPECT_EQ(currentToastText(), u"Password copied safely"_s);

    // The guard clears after 30 seconds: at 29 the password is still there, and one more second
    // empties the clipboard.
    timers.advance(std::chrono::seconds(29));
    EXPECT_EQ(clipboard, u"  p@ss 密码 Ä "_s);
    timers.advance(std::chrono::seconds(1));
    EXPECT_TRUE(clipboard.isEmpty());
}

TEST_F(DesktopQuickFillDialogTest, CtrlOneCopiesTheUserNamePlainly)
{
    start();
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    selectIssuer(palette, u"GitHub"_s);
    QTest::keyClick(search(palette), Qt::Key_1, Qt::ControlModifier);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    // The user name goes through copyPlain, so no guarded write happens and no clearing is
    // scheduled.
    EXPECT_EQ(plainCopies, QStringList{u"alice@example.com"_s});
    EXPECT_EQ(guardedWrites, 0);
    EXPECT_FALSE(ClipboardGuardService::instance().hasPendingClear());
    EXPECT_EQ(currentToastText(), u"Username copied"_s);
}

TEST_F(DesktopQuickFillDialogTest, TotpOnlyRecordCopiesTheCurrentCodeMasked)
{
    start();
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    selectIssuer(palette, u"Amazon"_s);
    // Enter asks for the password first; this record has none but has a secret, so the current
    // code is copied instead.
    QTest::keyClick(search(palette), Qt::Key_Return);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    // The reference takes the raw key bytes, so the expected value does not rely on how the app
    // reads the stored secret.
    const QString expected = quickFillReferenceCode(QByteArray::fromHex("48656c6c6f21deadbeef"), kQuickFillNow);
    EXPECT_EQ(clipboard, expected);
    // The toast confirms the copy without revealing the code, which the next line checks against
    // the real digits.
    EXPECT_EQ(currentToastText(), u"Copied OTP: ******"_s);
    EXPECT_FALSE(currentToastText().contains(expected));
}

TEST_F(DesktopQuickFillDialogTest, NothingToCopyKeepsThePaletteOpen)
{
    // Bank has an empty name, no password and no secret, so each of the three actions finds
    // nothing. Enter reports the missing password, since there is no code to fall back to either.
    const struct
    {
        QString issuer;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString toast;
    } cases[] = {
        {u"Bank"_s, Qt::Key_Return, Qt::NoModifier, u"No password on this item"_s},
        {u"Bank"_s, Qt::Key_1, Qt::ControlModifier, u"No username on this item"_s},
        {u"Bank"_s, Qt::Key_3, Qt::ControlModifier, u"No TOTP code configured"_s},
    };
    start();
    for (const auto &c : cases) {
        DesktopQuickFillDialog *palette = openPalette();
        ASSERT_TRUE(palette);
        selectIssuer(palette, c.issuer);
        QTest::keyClick(search(palette), c.key, c.modifiers);
        EXPECT_EQ(currentToastText(), c.toast);
        EXPECT_TRUE(DesktopQuickFillDialog::isOpen());
        // The failed action left the palette open, so it has to be closed before the next case
        // opens its own.
        QTest::keyClick(search(palette), Qt::Key_Escape);
        ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
        // Without this flush openPalette() could find the old dialog, closed but not yet deleted,
        // in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(guardedWrites, 0);
    EXPECT_TRUE(plainCopies.isEmpty());
}

TEST_F(DesktopQuickFillDialogTest, PasswordOfBlanksIsStillAPassword)
{
    start();
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    selectIssuer(palette, u"Dropbox"_s);
    // Ctrl+2 asks for the password. Three blanks are a value and are copied unchanged; treating
    // them as empty would give a "no password" toast and keep the palette open.
    QTest::keyClick(search(palette), Qt::Key_2, Qt::ControlModifier);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    EXPECT_EQ(clipboard, u"   "_s);
}

TEST_F(DesktopQuickFillDialogTest, CtrlShiftLTwiceOpensOnePalette)
{
    start();
    // This test takes the path from the home screen's shortcut through the launcher, so
    // openPalette() and its fake dependencies are not used.
    auto *home = new HomeScreen(session->controller(), content);
    content->setLayout(new QVBoxLayout);
    content->layout()->addWidget(home);
    HomeScreenHooks hooks;
    SessionController &controller = session->controller();
    hooks.openQuickFill = [&controller](QWidget *context) { QuickFillLauncher::open(context, controller); };
    home->setHooks(std::move(hooks));
    QTest::keyClick(home, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EVENTUALLY(window->findChild<DesktopQuickFillDialog *>() != nullptr);
    // Sent to the home screen directly, although the palette is open, so that the launcher is
    // asked a second time. Processing events afterwards gives a second palette the chance to show
    // up before the count.
    QTest::keyClick(home, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->findChildren<DesktopQuickFillDialog *>().size(), 1);
    EXPECT_TRUE(DesktopQuickFillDialog::isOpen());
}

TEST_F(DesktopQuickFillDialogTest, AutoTypeOnlyWhenOptedInAndSupported)
{
    start();
    // Not opted in: no hint, Ctrl+T does nothing.
    host.answer(u"getDesktopAutofillCapabilities"_s, QVariantMap{{u"autoTypeSupported"_s, true}});
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    auto *footer = palette->findChild<QLabel *>(u"desktop_quick_fill_footer"_s);
    // The footer ends with the copy hints, without a part for typing, because the switch is still
    // off even though the host supports it.
    ASSERT_EVENTUALLY(!palette->autoTypeAvailable() && footer->text().endsWith(u"User/Pass/OTP"_s));
    QTest::keyClick(search(palette), Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(DesktopQuickFillDialog::isOpen());
    EXPECT_TRUE(host.callsOf(u"performAutoType"_s).isEmpty());
    QTest::keyClick(search(palette), Qt::Key_Escape);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Opted in: Ctrl+T closes the palette and asks the host; a refusal is a toast.
    runSync(DesktopAutofillService::instance().setAutoTypeEnabled(true));
    host.answer(u"performAutoType"_s, false);
    palette = openPalette();
    ASSERT_TRUE(palette);
    // Whether typing is available depends on the host's answer, which arrives after the palette
    // opens, so it is waited for before the footer is read.
    ASSERT_EVENTUALLY(palette->autoTypeAvailable());
    footer = palette->findChild<QLabel *>(u"desktop_quick_fill_footer"_s);
    EXPECT_TRUE(footer->text().endsWith(u" · Ctrl+T Type"_s));
    selectIssuer(palette, u"GitHub"_s);
    QTest::keyClick(search(palette), Qt::Key_T, Qt::ControlModifier);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    // The palette closes before the host's refusal is known, so the toast is waited for
    // separately.
    ASSERT_EVENTUALLY_EQ(currentToastText(), u"Auto-Type is unavailable here"_s);
    const auto calls = host.callsOf(u"performAutoType"_s);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].argument(u"username"_s).toString(), u"alice@example.com"_s);
    // The password reaches the host with its outer blanks, as it does when copied.
    EXPECT_EQ(calls[0].argument(u"password"_s).toString(), u"  p@ss 密码 Ä "_s);
}

TEST_F(DesktopQuickFillDialogTest, AutoTypeThatTypedNothingSaysWhy)
{
    // The host's refusals, as its reply carries them, and what the toast says.
    const struct
    {
        const char *name;
        // A plain false gives the general message, while an error is told apart by its code, such
        // as `noTarget` or `focusMoved`.
        MethodResult reply;
        QString english;
        QString chinese;
    } cases[] = {
        {"the session cannot type", MethodResult::success(false), u"Auto-Type is unavailable here"_s,
         u"当前无法触发模拟键入"_s},
        {"opened inside the app, no window to type into", MethodResult::error(u"noTarget"_s, u"no window"_s),
         u"Nothing typed: press Ctrl+Shift+L in the window to fill, then Ctrl+T"_s,
         u"未键入：请在要填写的窗口中按 Ctrl+Shift+L，再按 Ctrl+T"_s},
        {"the hotkey came from this app's own window", MethodResult::error(u"ownWindow"_s, u"ours"_s),
         u"Orvane won't type into its own window: switch to the window to fill, then press Ctrl+Shift+L"_s,
         u"不会键入到 Orvane 自己的窗口：请先切换到要填写的窗口，再按 Ctrl+Shift+L"_s},
        {"the focus moved to another window", MethodResult::error(u"focusMoved"_s, u"moved"_s),
         u"Nothing typed: the window to fill no longer has the focus"_s, u"未键入：要填写的窗口已不在前台"_s},
        {"a modifier was still held", MethodResult::error(u"modifiersHeld"_s, u"held"_s),
         u"Nothing typed: release Ctrl, Shift and Alt, then try again"_s,
         u"未键入：请先松开 Ctrl、Shift、Alt 等按键再试"_s},
        {"stopped part-way", MethodResult::error(u"interrupted"_s, u"stopped"_s),
         u"Typing stopped part-way: the window lost the focus or stopped responding. Check the field"_s,
         u"键入中途停止：目标窗口失去焦点或无响应，请检查已填内容"_s},
    };
    // One window serves a whole language; within it each case opens a new palette and replaces the
    // host's answer.
    for (const bool zh : {false, true}) {
        start(sample(), zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
        runSync(DesktopAutofillService::instance().setAutoTypeEnabled(true));
        host.answer(u"getDesktopAutofillCapabilities"_s, QVariantMap{{u"autoTypeSupported"_s, true}});
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (zh ? " (Chinese)" : " (English)"));
            // A copy of its own for the lambda, which the fake host keeps after this line.
            const MethodResult reply = c.reply;
            host.answer(u"performAutoType"_s, [reply](const MethodCall &) { return reply; });
            DesktopQuickFillDialog *palette = openPalette();
            ASSERT_TRUE(palette);
            ASSERT_EVENTUALLY(palette->autoTypeAvailable());
            selectIssuer(palette, u"GitHub"_s);
            QTest::keyClick(search(palette), Qt::Key_T, Qt::ControlModifier);
            ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
            ASSERT_EVENTUALLY_EQ(currentToastText(), zh ? c.chinese : c.english);
            // Takes the toast away, so that the next case cannot pass or fail on the text of this
            // one.
            AppToast::hide();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        window.reset();
        session.reset();
    }
}

// Caps Lock, Num Lock or a locked level-3 shift leave the palette's keys
// as they are: Qt reports a level-3 shift (held or locked) as the group
// switch modifier and keys of the keypad with the keypad modifier.
TEST_F(DesktopQuickFillDialogTest, KeysActWhateverLockIsOn)
{
    // The level-3 shift alone, the keypad modifier alone, and both together, each added to the
    // keys below.
    const Qt::KeyboardModifiers locks[] = {Qt::GroupSwitchModifier, Qt::KeypadModifier,
                                           Qt::GroupSwitchModifier | Qt::KeypadModifier};
    start();
    runSync(DesktopAutofillService::instance().setAutoTypeEnabled(true));
    host.answer(u"getDesktopAutofillCapabilities"_s, QVariantMap{{u"autoTypeSupported"_s, true}});
    host.answer(u"performAutoType"_s, true);
    for (const Qt::KeyboardModifiers lock : locks) {
        SCOPED_TRACE(lock.toInt());
        // The calls and copies pile up over the passes, so each pass compares with the numbers it
        // started from.
        const qsizetype typedBefore = host.callsOf(u"performAutoType"_s).size();
        const qsizetype copiedBefore = plainCopies.size();
        DesktopQuickFillDialog *palette = openPalette();
        ASSERT_TRUE(palette);
        ASSERT_EVENTUALLY(palette->autoTypeAvailable());
        // Down moves from the first row, Up back; Escape closes.
        QTest::keyClick(search(palette), Qt::Key_Down, lock);
        EXPECT_EQ(palette->model().currentIndex(), 1);
        QTest::keyClick(search(palette), Qt::Key_Up, lock);
        EXPECT_EQ(palette->model().currentIndex(), 0);
        QTest::keyClick(search(palette), Qt::Key_Escape, lock);
        ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The palette closed with Escape cannot be used again; the copy and the typing each need a
        // new one.
        palette = openPalette();
        ASSERT_TRUE(palette);
        selectIssuer(palette, u"GitHub"_s);
        QTest::keyClick(search(palette), Qt::Key_1, Qt::ControlModifier | lock);
        ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
        EXPECT_EQ(plainCopies.size(), copiedBefore + 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        palette = openPalette();
        ASSERT_TRUE(palette);
        ASSERT_EVENTUALLY(palette->autoTypeAvailable());
        selectIssuer(palette, u"GitHub"_s);
        QTest::keyClick(search(palette), Qt::Key_T, Qt::ControlModifier | lock);
        ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
        // The host is called after the palette has closed, so the number of calls is waited for.
        ASSERT_EVENTUALLY_EQ(host.callsOf(u"performAutoType"_s).size(), typedBefore + 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A locked level-3 shift on a layout with symbols at level 3 turns Ctrl+T
// into Ctrl+ŧ: the host's reading of the keymap names the key's letter.
TEST_F(DesktopQuickFillDialogTest, ShortcutsGoByTheKeysLetterWhereTheHostTellsIt)
{
    constexpr quint32 kKeyT = 28; // the X keycode of the T key
    // Answers for the T key alone; 0 means that the letter of a key is not known. The lookup is
    // static, so the test clears it at its end.
    ShortcutKeys::setBaseKeyLookup([](quint32 keycode) { return keycode == kKeyT ? int(Qt::Key_T) : 0; });
    start();
    runSync(DesktopAutofillService::instance().setAutoTypeEnabled(true));
    host.answer(u"getDesktopAutofillCapabilities"_s, QVariantMap{{u"autoTypeSupported"_s, true}});
    host.answer(u"performAutoType"_s, true);
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    ASSERT_EVENTUALLY(palette->autoTypeAvailable());
    selectIssuer(palette, u"GitHub"_s);
    // Ctrl+ŧ on another key is nothing of the palette's.
    const Qt::KeyboardModifiers level3 = Qt::ControlModifier | Qt::GroupSwitchModifier;
    // Both events carry the same symbol and modifiers and differ just in the keycode: 29 here, for
    // which the lookup gives 0, and 28 below, which it names as T. The palette therefore has to go
    // by the key, not by the symbol.
    QKeyEvent elsewhere(QEvent::KeyPress, 0x167, level3, kKeyT + 1, 0x3bc, 0);
    QCoreApplication::sendEvent(search(palette), &elsewhere);
    EXPECT_TRUE(DesktopQuickFillDialog::isOpen());
    EXPECT_TRUE(host.callsOf(u"performAutoType"_s).isEmpty());
    QKeyEvent ctrlT(QEvent::KeyPress, 0x167, level3, kKeyT, 0x3bc, 0);
    QCoreApplication::sendEvent(search(palette), &ctrlT);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    ASSERT_EVENTUALLY_EQ(host.callsOf(u"performAutoType"_s).size(), 1);
    ShortcutKeys::setBaseKeyLookup({});
}

TEST_F(DesktopQuickFillDialogTest, ClickOnARowCopiesThePassword)
{
    start();
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    selectIssuer(palette, u"GitHub"_s);
    QListView *list = palette->listView();
    // Until the list is laid out the rows have no rectangle, and the pill positions are derived
    // from one.
    ASSERT_EVENTUALLY(!palette->rowRect(0).isEmpty());
    const TotpRecord record = palette->model().recordAt(0);
    const auto pills = palette->pillRects(record, palette->rowRect(0));
    // A pill is shown for what the record has: GitHub has a user name and a password but no
    // secret. The click hits the first pill, so the user name is copied, not the password.
    ASSERT_EQ(pills.size(), 2); // User, Pass
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pills[0].second.center());
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    EXPECT_EQ(plainCopies, QStringList{u"alice@example.com"_s});
}

TEST_F(DesktopQuickFillDialogTest, OptionsSwitchesStoreAndTellTheHost)
{
    start();
    // Set before the options open, since these capabilities decide which switches they offer and
    // enable.
    host.answer(u"getDesktopAutofillCapabilities"_s,
                QVariantMap{{u"globalHotkeySupported"_s, true}, {u"autoTypeSupported"_s, true}});
    host.answer(u"setGlobalQuickFillHotkeyEnabled"_s, true);
    showQuickFillOptions(content, session->controller());
    QuickFillOptionsDialog *options = nullptr;
    ASSERT_EVENTUALLY((options = window->findChild<QuickFillOptionsDialog *>()) != nullptr);
    QAbstractButton *hotkey = options->findChild<QAbstractButton *>(u"quick_fill_hotkey_switch"_s);
    QAbstractButton *autoType = options->findChild<QAbstractButton *>(u"quick_fill_auto_type_switch"_s);
    ASSERT_TRUE(hotkey && autoType);
    // With nothing stored yet, the hotkey counts as on and typing as off.
    EXPECT_TRUE(hotkey->isChecked());
    EXPECT_FALSE(autoType->isChecked());
    EXPECT_TRUE(autoType->isEnabled());
    ASSERT_EVENTUALLY(!hotkey->rect().isEmpty());

    QTest::mouseClick(hotkey, Qt::LeftButton);
    // Waits until the switch can be used again after the click; then its state, the call to the
    // host and the stored value are compared.
    ASSERT_EVENTUALLY(hotkey->isEnabled());
    EXPECT_FALSE(hotkey->isChecked());
    ASSERT_EQ(host.callsOf(u"setGlobalQuickFillHotkeyEnabled"_s).size(), 1);
    EXPECT_EQ(host.callsOf(u"setGlobalQuickFillHotkeyEnabled"_s)[0].argument(u"enabled"_s), QVariant(false));
    EXPECT_FALSE(runSync(DesktopAutofillService::instance().isGlobalHotkeyEnabled()));

    QTest::mouseClick(autoType, Qt::LeftButton);
    ASSERT_EVENTUALLY(autoType->isEnabled());
    EXPECT_TRUE(runSync(DesktopAutofillService::instance().isAutoTypeEnabled()));

    // "Open Quick Fill" closes the options and opens the palette.
    QTest::mouseClick(options->findChild<QPushButton *>(u"quick_fill_open_button"_s), Qt::LeftButton);
    ASSERT_EVENTUALLY(window->findChild<DesktopQuickFillDialog *>() != nullptr);
    EXPECT_TRUE(DesktopQuickFillDialog::isOpen());
}

TEST_F(DesktopQuickFillDialogTest, OptionsWithoutHotkeyOrAutoTypeSaySo)
{
    start(sample(), QLocale(QLocale::Chinese, QLocale::China));
    showQuickFillOptions(content, session->controller());
    QuickFillOptionsDialog *options = nullptr;
    ASSERT_EVENTUALLY((options = window->findChild<QuickFillOptionsDialog *>()) != nullptr);
    // The host was given no answer about its capabilities. The hotkey switch is then left out and
    // a note takes its place, while the typing switch stays but is disabled.
    EXPECT_EQ(options->findChild<QAbstractButton *>(u"quick_fill_hotkey_switch"_s), nullptr);
    auto *note = options->findChild<QLabel *>(u"quick_fill_hotkey_unavailable"_s);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), AppLocalizations::forLanguage(true).quickFillGlobalHotkeyUnavailable());
    QAbstractButton *autoType = options->findChild<QAbstractButton *>(u"quick_fill_auto_type_switch"_s);
    ASSERT_TRUE(autoType);
    EXPECT_FALSE(autoType->isEnabled());
    EXPECT_FALSE(autoType->isChecked());
    QTest::mouseClick(options->findChild<QPushButton *>(u"quick_fill_done_button"_s), Qt::LeftButton);
    // Closed counts as either deleted or hidden, because the dialog may exist for a while after it
    // has been closed.
    ASSERT_EVENTUALLY(window->findChild<QuickFillOptionsDialog *>() == nullptr ||
                      !window->findChild<QuickFillOptionsDialog *>()->isVisible());
}

TEST_F(DesktopQuickFillDialogTest, LockedVaultOnlyOffersUnlockAndEscape)
{
    start();
    // Set before openPalette(), which passes the lock state to the palette.
    locked = true;
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    QLineEdit *field = search(palette);
    EXPECT_FALSE(field->isEnabled());
    // The session has four records, but none of them may be listed while the vault is locked.
    EXPECT_EQ(palette->model().count(), 0);
    auto *title = palette->findChild<QLabel *>(u"desktop_quick_fill_locked_title"_s);
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), u"Vault Locked"_s);
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_1, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                         std::pair{Qt::Key_Down, Qt::KeyboardModifiers()}}) {
        // The search field is disabled, so the keys go to the palette itself. None of them may
        // copy anything or close it.
        QTest::keyClick(palette, key, modifiers);
    }
    EXPECT_TRUE(DesktopQuickFillDialog::isOpen());
    EXPECT_EQ(guardedWrites, 0);
    EXPECT_TRUE(plainCopies.isEmpty());

    auto *unlock = palette->findChild<QPushButton *>(u"desktop_quick_fill_unlock"_s);
    ASSERT_TRUE(unlock);
    ASSERT_EVENTUALLY(!unlock->rect().isEmpty());
    QTest::mouseClick(unlock, Qt::LeftButton);
    ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
    // Waiting for the sum ends with the first call of either kind; the next line then tells
    // whether it came after the palette had gone.
    ASSERT_EVENTUALLY_EQ(unlockCalls + unlockCallsTooEarly, 1);
    EXPECT_EQ(unlockCallsTooEarly, 0);
}

TEST_F(DesktopQuickFillDialogTest, HostHotkeyOpensThePaletteAndTheSwitchIsPushedAtStart)
{
    start();
    host.answer(u"setGlobalQuickFillHotkeyEnabled"_s, true);
    // Stores the hotkey as switched off, against the default, so that the value pushed below must
    // come from storage.
    runSync(AppStorage::instance().setString(QString(StorageKeys::desktopGlobalQuickFillHotkeyEnabled), u"0"_s));
    auto *home = new QWidget(content);
    QuickFillLauncher::attachGlobalHotkey(home, session->controller());
    ASSERT_EVENTUALLY_EQ(host.callsOf(u"setGlobalQuickFillHotkeyEnabled"_s).size(), 1);
    EXPECT_EQ(host.callsOf(u"setGlobalQuickFillHotkeyEnabled"_s)[0].argument(u"enabled"_s), QVariant(false));

    // Plays the host's part: the message a pressed global hotkey sends to the app.
    const MethodResult reply = runSync(host.messenger()->send(ChannelMessenger::Side::Host, ChannelNames::device(),
                                                              u"onGlobalQuickFillHotkey"_s, QVariant()));
    EXPECT_TRUE(reply.isSuccess());
    ASSERT_EVENTUALLY(window->findChild<DesktopQuickFillDialog *>() != nullptr);
    EXPECT_TRUE(DesktopQuickFillDialog::isOpen());

    // Gone with the screen that attached it.
    delete home;
    // The listener is bound to the lifetime of the widget it was attached with, so a hotkey cannot
    // reach a screen that has been deleted.
    EXPECT_FALSE(DesktopAutofillService::instance().hasHotkeyListener());
}

namespace {

// One state of the palette to check in both languages. An empty query leaves the search field as
// it is.
struct QuickFillLiveCase
{
    const char *name;
    bool locked;
    QString query;
    // Named widgets and the row each shows; a line edit is read by its accessible name.
    QList<std::pair<QString, std::function<QString(const AppLocalizations &)>>> texts;
};

// Reads the text a user would get from a widget. A button without text, such as an icon button,
// gives its tooltip. A null widget gives "(missing)", so a wrong name shows up as a failed
// comparison instead of a crash.
QString quickFillLiveTextOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget)) return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text().isEmpty() ? button->toolTip() : button->text();
    return widget ? widget->accessibleName() : u"(missing)"_s;
}

} // namespace

// The palette open while the language and the theme switch: every text,
// the footer and a toast still showing included, follows at once.
TEST_F(DesktopQuickFillDialogTest, ThePaletteFollowsALiveLanguageAndThemeSwitch)
{
    const QList<QuickFillLiveCase> cases{
        {"records",
         false,
         {},
         {{u"desktop_quick_fill_search"_s, [](const AppLocalizations &t) { return t.quickFillSearchHint(); }},
          {u"desktop_quick_fill_close"_s, [](const AppLocalizations &t) { return t.quickFillClose(); }},
          {u"desktop_quick_fill_footer"_s, [](const AppLocalizations &t) { return t.quickFillFooter(); }}}},
        {"no match",
         false,
         u"zzz"_s,
         {{u"desktop_quick_fill_empty"_s, [](const AppLocalizations &t) { return t.quickFillNoMatch(); }}}},
        {"locked",
         true,
         {},
         {{u"desktop_quick_fill_locked_title"_s, [](const AppLocalizations &t) { return t.quickFillVaultLocked(); }},
          {u"desktop_quick_fill_unlock"_s,
           [](const AppLocalizations &t) { return buttonLabel(t.quickFillUnlockVault()); }}}},
    };
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    const AppLocalizations en(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const QuickFillLiveCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The pass before ended in the dark theme, so each one starts from light again.
        AppTheme::apply(qApp, AppThemeMode::light);
        locked = c.locked;
        start(sample(), QLocale(QLocale::Chinese, QLocale::China));
        DesktopQuickFillDialog *palette = openPalette();
        ASSERT_TRUE(palette);
        if (!c.query.isEmpty()) QTest::keyClicks(search(palette), c.query);
        for (const auto &[name, text] : c.texts)
            EXPECT_EQ(quickFillLiveTextOf(palette->findChild<QWidget *>(name)), text(zh)) << name.toStdString();

        // The texts are compared right after the switch, without waiting, so they must have been
        // updated by the time it returns.
        liveswitch::switchLanguage(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        for (const auto &[name, text] : c.texts)
            EXPECT_EQ(quickFillLiveTextOf(palette->findChild<QWidget *>(name)), text(en)) << name.toStdString();
        // Also catches texts that the case does not list, such as a label added later that keeps
        // its old language.
        const QStringList chinese = liveswitch::chineseTexts(palette);
        EXPECT_TRUE(chinese.isEmpty()) << chinese.join(u" | "_s).toStdString();
        liveswitch::switchTheme(true);
        const QStringList stale = liveswitch::staleColours(palette, true);
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u" | "_s).toStdString();

        Overlay::close(palette);
        ASSERT_EVENTUALLY(!DesktopQuickFillDialog::isOpen());
        window.reset();
        session.reset();
    }
    // The theme belongs to the whole application, so it is put back for the tests that follow.
    AppTheme::apply(qApp, AppThemeMode::light);
}

TEST_F(DesktopQuickFillDialogTest, AToastOfThePaletteFollowsALiveLanguageSwitch)
{
    start(sample(), QLocale(QLocale::Chinese, QLocale::China));
    DesktopQuickFillDialog *palette = openPalette();
    ASSERT_TRUE(palette);
    selectIssuer(palette, u"GitHub"_s);
    QTest::keyClick(search(palette), Qt::Key_1, Qt::ControlModifier);
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    // The toast outlives the palette that raised it, so it has to follow the switch without that
    // dialog.
    ASSERT_EVENTUALLY_EQ(currentToastText(), zh.quickFillUsernameCopied());
    liveswitch::switchLanguage(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(currentToastText(), AppLocalizations(QLocale(QLocale::English)).quickFillUsernameCopied());
}

TEST_F(DesktopQuickFillDialogTest, TheOptionsFollowALiveLanguageSwitch)
{
    start(sample(), QLocale(QLocale::Chinese, QLocale::China));
    // The capabilities are given directly, without asking the host. With typing unsupported, the
    // dialog shows the "copy only" text that is checked after the switch.
    DesktopAutofillCapabilities capabilities;
    capabilities.globalHotkeySupported = true;
    capabilities.autoTypeSupported = false;
    auto *options = new QuickFillOptionsDialog(capabilities, true, false, OverlayLayer::hostFor(content));
    OverlayOptions overlay;
    overlay.maxWidth = QuickFillOptionsDialog::kWidth;
    Overlay::open(content, options, overlay);
    // Turns null when the dialog is deleted, so the end of the test can wait for the deletion
    // itself and not just for the closing.
    QPointer<QuickFillOptionsDialog> open(options);
    ASSERT_EVENTUALLY(open->isVisible());
    const QList<std::pair<QString, std::function<QString(const AppLocalizations &)>>> texts{
        {u"quick_fill_options_title"_s, [](const AppLocalizations &t) { return t.quickFillOptionsTitle(); }},
        {u"quick_fill_hotkey_switch"_s,
         [](const AppLocalizations &t) { return t.quickFillGlobalHotkey(u"Ctrl+Shift+L"_s); }},
        {u"quick_fill_auto_type_switch"_s, [](const AppLocalizations &t) { return t.quickFillAutoType(); }},
        {u"quick_fill_extension_note"_s, [](const AppLocalizations &t) { return t.quickFillExtensionNote(); }},
        {u"quick_fill_done_button"_s, [](const AppLocalizations &t) { return buttonLabel(t.quickFillDone()); }},
    };
    // Reads labels and push buttons by their text and other widgets, such as the switches, by
    // their accessible name.
    const auto read = [&](const QString &name) {
        QWidget *widget = open->findChild<QWidget *>(name);
        if (auto *label = qobject_cast<QLabel *>(widget)) return label->text();
        if (auto *button = qobject_cast<QPushButton *>(widget)) return button->text();
        return widget ? widget->accessibleName() : u"(missing)"_s;
    };
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    for (const auto &[name, text] : texts)
        EXPECT_EQ(read(name), text(zh)) << name.toStdString();
    liveswitch::switchLanguage(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
    const AppLocalizations en{QLocale(QLocale::English)};
    for (const auto &[name, text] : texts)
        EXPECT_EQ(read(name), text(en)) << name.toStdString();
    const QStringList shown = liveswitch::shownTexts(open);
    EXPECT_TRUE(shown.contains(en.quickFillAutoTypeCopyOnly())) << shown.join(u" | "_s).toStdString();
    const QStringList chinese = liveswitch::chineseTexts(open);
    EXPECT_TRUE(chinese.isEmpty()) << chinese.join(u" | "_s).toStdString();
    Overlay::close(open);
    ASSERT_EVENTUALLY(!open);
}
