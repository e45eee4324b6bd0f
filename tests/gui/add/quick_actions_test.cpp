/*
 * Checks two ways to add accounts: the quick action sheet, whose task ends with the chosen action
 * or with nullopt, and the guide for an empty vault, whose import cards run replaceable hooks. A
 * sheet test opens the sheet, clicks or presses a key, and takes the result. Before another sheet
 * is opened, deferred deletes are flushed, because the lookup goes by type and could still find
 * the closed one.
 */
#include "add_account_test_support.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/totp/add/action_card.h"
#include "features/totp/add/empty_vault_guide_view.h"
#include "features/totp/add/home_quick_action_sheet.h"

#include "support/async.h"
#include "support/desktop_keys.h"
#include "support/wait_until.h"

#include <QPushButton>
#include <QWindow>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const AppLocalizations kEnQuick(QLocale(QLocale::English, QLocale::UnitedStates));

class QuickActionsTest : public AddAccountWindowTest
{
protected:
    HomeQuickActionSheet *sheet() const { return window->findChild<HomeQuickActionSheet *>(); }
};

// The outer optional is empty until the sheet has answered; the inner one is the answer, empty
// when no action was chosen. Both parameters are taken by value, so the coroutine's frame keeps
// them alive while it waits.
QCoro::Task<> recordQuickAction(QCoro::Task<std::optional<HomeQuickAction>> shown,
                                std::shared_ptr<std::optional<std::optional<HomeQuickAction>>> chosen)
{
    *chosen = co_await std::move(shown);
}

} // namespace

TEST_F(QuickActionsTest, EachCardReturnsExactlyItsOwnAction)
{
    const struct
    {
        const char *card;
        HomeQuickAction action;
    } cases[] = {
        {"action_add_credential", HomeQuickAction::addCredential},
        {"action_scan_qr", HomeQuickAction::scanQr},
        {"action_import_clipboard", HomeQuickAction::importClipboard},
        {"action_random_password", HomeQuickAction::randomPassword},
    };
    for (const auto &c : cases) {
        QCoro::Task<std::optional<HomeQuickAction>> shown = HomeQuickActionSheet::show(window.get());
        // The sheet exists as soon as show() returns its task, with no event loop run in between.
        ASSERT_NE(sheet(), nullptr);
        auto *card = sheet()->findChild<ActionCard *>(QString::fromLatin1(c.card));
        ASSERT_NE(card, nullptr) << c.card;
        // A screen reader gets the title first, then a comma and further text.
        EXPECT_TRUE(card->accessibleName().startsWith(card->title() + u", "_s));
        QTest::mouseClick(card, Qt::LeftButton);
        EXPECT_EQ(runSync(std::move(shown)), c.action) << c.card;
        // processEvents() would not do here: Qt leaves deferred deletes to the event loop unless
        // they are sent by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Enter chooses the focused card also with a level-3 shift locked, which
// comes as the group switch modifier (with the keypad modifier on the
// keypad's Enter).
TEST_F(QuickActionsTest, EnterChoosesTheFocusedCardWhateverLockIsOn)
{
    for (const desktopkeys::DesktopKey &key : {desktopkeys::returnKey(), desktopkeys::keypadEnter()}) {
        SCOPED_TRACE(key.name);
        // Shared with the waiting coroutine, which a sheet left open answers
        // only when the window goes.
        auto chosen = std::make_shared<std::optional<std::optional<HomeQuickAction>>>();
        // Run detached, not with runSync: if the key chooses nothing, the sheet stays open and the
        // wait below fails instead of waiting for an answer that never comes.
        startDetached(recordQuickAction(HomeQuickActionSheet::show(window.get()), chosen), "quick action sheet");
        ASSERT_NE(sheet(), nullptr);
        auto *card = sheet()->findChild<ActionCard *>(u"action_random_password"_s);
        ASSERT_NE(card, nullptr);
        card->setFocus();
        ASSERT_TRUE(card->hasFocus());
        // The key goes to the window and not to the card, so it takes the way of a real key press
        // and depends on the focus checked above.
        desktopkeys::send(window->windowHandle(), key);
        ASSERT_EVENTUALLY(chosen->has_value());
        // The first star opens the shared pointer and the second the outer optional. The inner one
        // is compared with the action.
        EXPECT_EQ(**chosen, HomeQuickAction::randomPassword);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(QuickActionsTest, CloseButtonAndEscapeReturnNoAction)
{
    QCoro::Task<std::optional<HomeQuickAction>> shown = HomeQuickActionSheet::show(window.get());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->findChild<ActionCard *>(u"action_scan_qr"_s)->title(), kEnQuick.scanQrCodeActionTitle());
    QTest::mouseClick(sheet()->findChild<QPushButton *>(u"btn_quick_actions_close"_s), Qt::LeftButton);
    EXPECT_EQ(runSync(std::move(shown)), std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCoro::Task<std::optional<HomeQuickAction>> again = HomeQuickActionSheet::show(window.get());
    ASSERT_NE(sheet(), nullptr);
    QTest::keyClick(sheet(), Qt::Key_Escape);
    EXPECT_EQ(runSync(std::move(again)), std::nullopt);
}

TEST_F(QuickActionsTest, GuideRunsOnImportedOnlyWhenAnImportAddedRecords)
{
    int imported = 0;
    // The hooks capture this by reference, so each click gets the value set just before it.
    int answer = 0;
    EmptyVaultGuideView::Hooks hooks;
    hooks.importFromGoogleAuthenticatorQr = [&](QWidget *) -> QCoro::Task<int> { co_return answer; };
    hooks.showMigrationSheet = [&](QWidget *) -> QCoro::Task<int> { co_return answer; };
    auto *guide = new EmptyVaultGuideView(
        controller(), [&] { ++imported; }, hooks, window.get());
    guide->resize(960, 680);
    guide->show();
    for (ActionCard *card : {guide->googleCard(), guide->thirdPartyCard()}) {
        answer = 0;
        QTest::mouseClick(card, Qt::LeftButton);
        QCoreApplication::processEvents();
        // An import that added nothing must not count, while an answer of 3 below calls the
        // callback once, not three times.
        EXPECT_EQ(imported, 0);
        answer = 3;
        QTest::mouseClick(card, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(imported, 1);
        // Back to zero for the second card, which goes through the same two clicks.
        imported = 0;
    }
    // No picker for rescue files here: the restore ends as cancelled.
    QTest::mouseClick(guide->backupCard(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !currentToastText().isEmpty(); }, 2000));
    EXPECT_EQ(currentToastText(), kEnQuick.backupImportCancelledOrInvalid());
    EXPECT_EQ(imported, 0);
}
