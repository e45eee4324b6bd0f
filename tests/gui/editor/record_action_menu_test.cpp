// A record's action menu opened from the home screen over a real session:
// which items it offers, and that each choice closes the menu before it runs
// once, down to the stored records.
#include "editor_session_fixture.h"

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/session/session_controller.h"
#include "features/totp/home/home_screen.h"
#include "features/totp/home/menu/action_menu_sheet.h"
#include "gui/toast_text.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/fake_timers.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Expected texts are built for the same locale that SetUp installs on the window, so label, button
// and toast comparisons do not depend on the machine's language.
const AppLocalizations kEn(QLocale(QLocale::English, QLocale::UnitedStates));

// Only the credential id and the site are given. The delete warning counts the passkeys and lists
// their sites, so these two are enough here.
PasskeyCredential passkey(const char *credential, const char *rp)
{
    return PasskeyCredential::fromJson(nlohmann::ordered_json{{"credentialId", credential}, {"rpId", rp}});
}

// Closing an overlay can leave widgets waiting on deleteLater(), and processEvents() alone does
// not reliably deliver those deletions, so they are sent explicitly. Several rounds are run
// because handling one event or deletion may post the next.
void settleMenu()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the real HomeScreen over a DemoSession, but with hooks in place of the fullscreen, QR and
// editor views. A test opens a menu with openMenu(), clicks, waits for the task with
// waitFinished(), and then reads `openings` or the session's records.
class RecordActionMenuTest : public EditorSessionFixture
{
protected:
    // The order matters: the base fixture sets up the store before the session is made, the
    // session exists before HomeScreen takes its controller, and the hooks are in place before the
    // window is shown.
    void SetUp() override
    {
        EditorSessionFixture::SetUp();
        lifecycle.reportApplicationState(Qt::ApplicationActive);

        DemoSession::Options options;
        // The three records cover the cases the tests need: octo has a secret and an issuer,
        // teller has neither, and alice holds three passkeys on two sites because a.com appears
        // twice.
        options.records = {
            TotpRecord().copyWith({.name = u"octo"_s, .issuer = u"GitHub"_s, .secret = u"JBFHX9CSUMMI2IFV"_s}),
            // A password-only entry, pinned, without an issuer.
            TotpRecord().copyWith(
                {.name = u"teller"_s, .issuer = u"   "_s, .isFavorite = true, .password = u"hunter2"_s}),
            TotpRecord().copyWith({.name = u"alice"_s,
                                   .issuer = u"Keys"_s,
                                   .secret = u"GEZDGNBVGY3TQOJQ"_s,
                                   .passkeys = QList<PasskeyCredential>{passkey("1", "a.com"), passkey("2", "b.com"),
                                                                        passkey("3", "a.com")}}),
        };
        session = std::make_unique<DemoSession>(options);

        window = std::make_unique<QWidget>();
        AppLocalizationsDelegate::install(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        window->resize(960, 680);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        HomeScreen::Options homeOptions;
        // Clock and timers come from the same FakeTimers, so the time the screen reads and the
        // timers it starts cannot drift apart.
        homeOptions.clock = [this] { return timers.now(); };
        homeOptions.timers = timers.factory();
        homeOptions.lifecycle = &lifecycle;
        // The window owns the screen as its parent; `home` is a plain pointer that dangles once
        // the window is reset.
        home = new HomeScreen(session->controller(), window.get(), homeOptions);
        layout->addWidget(home);
        HomeScreenHooks hooks;
        // The hooks only note the call. No view is opened, so a finished menu task leaves nothing
        // on top of the home screen.
        hooks.openFullscreen = [this](QWidget *, const TotpRecord &record) { opened(u"fullscreen"_s, record); };
        hooks.openQrCode = [this](QWidget *, const TotpRecord &record) { opened(u"qr"_s, record); };
        // The co_return makes this lambda a coroutine. A QCoro task starts running at the call and
        // nothing is awaited here, so opened() has run before the caller gets the task; nullopt
        // hands back no edited record.
        hooks.openEditor = [this](QWidget *, QStringList,
                                  std::optional<TotpRecord> initial) -> QCoro::Task<std::optional<TotpRecord>> {
            opened(u"edit"_s, initial.value_or(TotpRecord()));
            co_return std::nullopt;
        };
        home->setHooks(std::move(hooks));
        window->show();
        QApplication::setActiveWindow(window.get());
        // The tests read isVisible() and send keys and clicks, which need a window that is really
        // on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settleMenu();
    }

    void TearDown() override
    {
        // The task handles go first, while the window and session that the tasks were started on
        // still exist; the base class then destroys both.
        running.clear();
        EditorSessionFixture::TearDown();
    }

    // What a hook opened, and whether the menu was still open at that moment.
    void opened(const QString &what, const TotpRecord &record)
    {
        // Looks only at the topmost overlay entry on the home screen's host. This runs inside the
        // hook call, since by the time a test could look the menu would be gone in either case.
        OverlayEntry *top = OverlayEntry::topOf(OverlayLayer::hostFor(home));
        const bool menuOpen = top && top->findChild<ActionMenuSheet *>() != nullptr;
        openings.append({what, record.id(), menuOpen});
    }

    // Reads the controller afresh on every call, so a call after an action sees the changed
    // record, archived ones included. The first match wins, so names must be unique. An unknown
    // name fails the test but still returns an empty record, and the caller runs on.
    TotpRecord named(const QString &name) const
    {
        for (const TotpRecord &r : session->controller().records())
            if (r.name() == name) return r;
        ADD_FAILURE() << "no record " << name.toStdString();
        return {};
    }

    // Waits until no widget of type T named `name` (any name when empty) is
    // left from a closing overlay.
    template <typename T> bool waitGone(const QString &name = {})
    {
        return QTest::qWaitFor(
            [&] {
                // findChild() still finds a widget that is closed but not yet deleted, so each
                // poll first flushes the pending deletions.
                settleMenu();
                return name.isEmpty() ? window->findChild<T *>() == nullptr : window->findChild<T *>(name) == nullptr;
            },
            3000);
    }

    // Starts the menu's task without awaiting it, because it cannot finish until the test clicks
    // or presses Escape. The result is null if no sheet appeared, so callers check it before use.
    ActionMenuSheet *openMenu(const QString &name)
    {
        EXPECT_TRUE(waitGone<ActionMenuSheet>()) << "a menu left open";
        running.push_back(home->showActionMenu(named(name).id()));
        settleMenu();
        return window->findChild<ActionMenuSheet *>();
    }

    // Looks at the newest task only. Tests therefore wait for one menu to finish before they open
    // the next; with no task started the answer is true.
    bool finished() const { return running.empty() || running.back().isReady(); }

    bool waitFinished()
    {
        // qWaitFor keeps the event loop turning, which the suspended task needs in order to
        // resume.
        return QTest::qWaitFor([&] { return finished(); }, 3000);
    }

    struct Opening
    {
        QString what;
        qint64 id;
        bool menuStillOpen;
    };

    // HomeScreen holds a pointer to `lifecycle` and a clock that reads `timers`. These members are
    // destroyed before the base class's `window`, so TearDown has to close the window first.
    AppLifecycle lifecycle;
    FakeTimers timers{QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)};
    HomeScreen *home = nullptr;
    QList<Opening> openings;
    std::vector<QCoro::Task<>> running;
};

} // namespace

// A record with a secret offers all six items; a password-only one has no
// fullscreen or QR item. Pinned records offer Unpin; a blank issuer shows the
// display title over the name.
TEST_F(RecordActionMenuTest, ItemsFollowTheSecretAndThePin)
{
    // Items are compared as a list, so their order counts as well as their presence. The expected
    // title of teller is taken from displayTitle(), because its issuer is only spaces.
    const struct
    {
        QString record;
        QStringList items;
        QString favouriteTitle;
        QString title;
        QString subtitle;
    } cases[] = {
        {u"octo"_s,
         {u"btn_action_menu_edit"_s, u"btn_action_menu_fullscreen"_s, u"btn_action_menu_qr"_s,
          u"btn_action_menu_favorite"_s, u"btn_action_menu_archive"_s, u"btn_action_menu_delete"_s},
         kEn.pinCredential(),
         u"GitHub"_s,
         u"octo"_s},
        {u"teller"_s,
         {u"btn_action_menu_edit"_s, u"btn_action_menu_favorite"_s, u"btn_action_menu_archive"_s,
          u"btn_action_menu_delete"_s},
         kEn.unpinCredential(),
         named(u"teller"_s).displayTitle(),
         u"teller"_s},
    };
    for (const auto &c : cases) {
        ActionMenuSheet *menu = openMenu(c.record);
        ASSERT_NE(menu, nullptr) << c.record.toStdString();
        QStringList shown;
        for (QPushButton *item : menu->findChildren<QPushButton *>()) {
            // The name prefix leaves out other buttons in the sheet, and isVisible() leaves out an
            // item that exists but is hidden.
            if (item->objectName().startsWith(u"btn_action_menu_"_s) && item->isVisible())
                shown.append(item->objectName());
        }
        EXPECT_EQ(shown, c.items) << c.record.toStdString();
        auto *favourite = menu->findChild<QPushButton *>(u"btn_action_menu_favorite"_s);
        ASSERT_NE(favourite, nullptr);
        EXPECT_EQ(favourite->accessibleName(), c.favouriteTitle);
        EXPECT_EQ(menu->findChild<QLabel *>(u"action_menu_title"_s)->text(), c.title);
        EXPECT_EQ(menu->findChild<QLabel *>(u"action_menu_subtitle"_s)->text(), c.subtitle);
        // Escape dismisses and runs nothing.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : menu, Qt::Key_Escape);
        // The task must end before the next round, since finished() would then look at the new
        // task and lose sight of this one.
        ASSERT_TRUE(waitFinished()) << c.record.toStdString();
        settleMenu();
    }
    EXPECT_TRUE(openings.isEmpty());
    // Three active records after both rounds show that Escape neither archived nor deleted one.
    EXPECT_EQ(session->controller().activeRecords().size(), 3);
}

// Each display item closes the menu first and then opens its view over the
// home screen, once, however often the item is clicked while closing.
TEST_F(RecordActionMenuTest, DisplayItemsCloseTheMenuFirstAndRunOnce)
{
    const qint64 octo = named(u"octo"_s).id();
    for (const QString &item : {u"btn_action_menu_fullscreen"_s, u"btn_action_menu_qr"_s, u"btn_action_menu_edit"_s}) {
        // Cleared per item, so the count of one below belongs to this round alone.
        openings.clear();
        ActionMenuSheet *menu = openMenu(u"octo"_s);
        ASSERT_NE(menu, nullptr);
        auto *button = menu->findChild<QPushButton *>(item);
        ASSERT_NE(button, nullptr) << item.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        // No settleMenu() runs between the two clicks, so the button has not been flushed away and
        // the second click really reaches it.
        button->click(); // a second click caught by the closing menu
        ASSERT_TRUE(waitFinished()) << item.toStdString();
        settleMenu();
        // This has to be an ASSERT, as the next lines index openings[0].
        ASSERT_EQ(openings.size(), 1) << item.toStdString();
        EXPECT_EQ(openings[0].id, octo);
        EXPECT_FALSE(openings[0].menuStillOpen) << item.toStdString();
    }
    EXPECT_EQ(openings[0].what, u"edit"_s);
}

// Pin, archive and delete change the stored records; deleting a record that
// holds passkeys warns about them first, and only the confirm button deletes.
TEST_F(RecordActionMenuTest, PinArchiveAndDeleteWithThePasskeyWarning)
{
    ActionMenuSheet *menu = openMenu(u"octo"_s);
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->findChild<QPushButton *>(u"btn_action_menu_favorite"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(named(u"octo"_s).isFavorite());
    EXPECT_EQ(currentToastText(), kEn.pinnedSuccess());

    menu = openMenu(u"octo"_s);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->findChild<QPushButton *>(u"btn_action_menu_favorite"_s)->accessibleName(), kEn.unpinCredential());
    QTest::mouseClick(menu->findChild<QPushButton *>(u"btn_action_menu_archive"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(named(u"octo"_s).isArchived());
    // named() still finds the archived record, because it searches all records, while shownIds()
    // covers only what the home screen lists.
    EXPECT_FALSE(home->shownIds().contains(named(u"octo"_s).id()));

    // Id and title are taken now, because named() would report a failure once alice is deleted.
    const qint64 alice = named(u"alice"_s).id();
    const QString aliceTitle = named(u"alice"_s).displayTitle();
    // Cancel has to come first: it leaves alice in place for the second round, whereas a confirmed
    // delete would leave no record to open a menu for.
    for (const bool confirm : {false, true}) {
        // Without this wait the search for the warning below could find the label left from the
        // cancelled round.
        ASSERT_TRUE(waitGone<QLabel>(u"delete_passkey_warning"_s));
        menu = openMenu(u"alice"_s);
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu->findChild<QPushButton *>(u"btn_action_menu_delete"_s), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QLabel *>(u"delete_passkey_warning"_s); }, 3000));
        settleMenu();
        auto *warning = window->findChild<QLabel *>(u"delete_passkey_warning"_s);
        ASSERT_NE(warning, nullptr);
        // Three passkeys are counted but two sites are named: a.com, b.com and a.com again give
        // "a.com, b.com".
        EXPECT_EQ(warning->text(), kEn.deleteRecordPasskeyWarning(3, u"a.com, b.com"_s));
        EXPECT_EQ(window->findChild<ActionMenuSheet *>(), nullptr) << "the menu closed before the question";
        QTest::mouseClick(window->findChild<QPushButton *>(confirm ? u"btn_confirm_delete"_s : u"btn_confirm_cancel"_s),
                          Qt::LeftButton);
        ASSERT_TRUE(waitFinished()) << confirm;
        settleMenu();
        bool stillThere = false;
        // Searches by id instead of calling named(), which would fail the test when the record is
        // rightly gone.
        for (const TotpRecord &r : session->controller().records())
            stillThere = stillThere || r.id() == alice;
        EXPECT_EQ(stillThere, !confirm);
    }
    EXPECT_EQ(currentToastText(), kEn.deletedNotice(aliceTitle));
    EXPECT_TRUE(openings.isEmpty());
}

// Undo pressed while the archive is still being saved: the later intent wins
// and the record stays on the home screen, also in the store.
TEST_F(RecordActionMenuTest, UndoWhileTheArchiveIsSavingLeavesTheRecordUnarchived)
{
    const TotpRecord octo = named(u"octo"_s);
    // The task runs up to its first suspension within this call, so the toast with its undo button
    // is already there on the next line, before the archive has been awaited.
    QCoro::Task<> archiving = home->archiveRecord(octo);
    ASSERT_NE(AppToast::current(), nullptr);
    QPushButton *undo = nullptr;
    for (QPushButton *button : AppToast::current()->findChildren<QPushButton *>())
        undo = button;
    ASSERT_NE(undo, nullptr);
    undo->click();
    // Undo was clicked before this point, so the archive's remaining steps run after it and must
    // not overwrite it.
    runSync(std::move(archiving));
    // runSync() waits for the archive task only; the change made by undo may land later, so it is
    // polled for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !named(u"octo"_s).isArchived(); }, 5000));
    settleMenu();
    EXPECT_FALSE(named(u"octo"_s).isArchived());
    EXPECT_TRUE(home->shownIds().contains(octo.id()));
    // What a restart reads.
    AppToast::hide();
    window.reset();
    home = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DemoSession::Options none;
    // The old session is dropped before the new one is built. A bare assignment would construct
    // the second while the first still had the store open.
    session.reset();
    // The new session is given no records, so named() can find octo only if it was read back from
    // the store.
    session = std::make_unique<DemoSession>(none);
    EXPECT_FALSE(named(u"octo"_s).isArchived());
}
